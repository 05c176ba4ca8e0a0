// Shared set-up of the settings tests: a fresh registry, the throwing error
// exit and a scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/merror.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/units.hpp"
#include "support/fatal_message.hpp"
#include "support/log_file.hpp"
#include "test_files.hpp"

struct SettingsTest : ::testing::Test {
  std::filesystem::path dir;

  void SetUp() override {
    dir = make_scratch_dir("settings");
    MERROR::install_throwing_handler();
    MPARVELOINC::INITCON();
  }
  void TearDown() override {
    MERROR::set_test_handler(nullptr);
    std::filesystem::remove_all(dir);
  }

  // The message of the fatal exit that `f` reaches, or "<no error>".
  static std::string fatal_message(const std::function<void()>& f) {
    const std::string msg = test_support::fatal_message(f);
    return msg.empty() ? "<no error>" : msg;
  }

  static std::vector<std::string> lines_of(const std::filesystem::path& p) {
    return test_support::lines(slurp(p));
  }

  // The settings as PRINTCONVALUES writes them, written to `name` in dir.
  std::vector<std::string> echo(const std::string& name = "echo.con") {
    const auto p = dir / name;
    units::open(11, p.string());
    MCONIO::PRINTCONVALUES(11);
    units::close(11);
    return lines_of(p);
  }

  static void read_text(const std::string& text) {
    std::istringstream in(text);
    MCONIO::READCONFILE20(in);
  }

  std::filesystem::path write_file(const std::string& name, const std::string& text) {
    const auto p = dir / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

  static MTCON::TGENERAL_CONVAL& at(int pos) { return MPARVELOINC::AllConAt(pos); }
  static int int_at(int pos) {
    std::int32_t v = -12345;
    MTCON::SETVALUES(v, at(pos));
    return v;
  }
  static double real_at(int pos) {
    double v = -12345.0;
    MTCON::SETVALUES(v, at(pos));
    return v;
  }
};
