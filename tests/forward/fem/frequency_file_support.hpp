// Shared set-up of the frequency-domain and magnetotelluric tests: a fresh
// data-set container and data table, the log in a file, a scratch folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/merror.hpp"
#include "driver/run_flags.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"

namespace fd_test {

namespace fs = std::filesystem;

struct Fatal {
  std::string message;  // "" when the body returned
  int level = 0;
};

template <class F>
Fatal fatal(F&& body) {
  MERROR::TestHandler previous = MERROR::test_handler();
  MERROR::install_throwing_handler();
  Fatal r;
  try {
    body();
  } catch (const MERROR::FatalError& e) { r = {e.what(), e.level}; }
  MERROR::set_test_handler(std::move(previous));
  return r;
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ts_fd_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    MDATA::Dat = MDATA::TDAT{};
    MEMINV::MEMINVRELEASE();
    MEMINV::NMaxData = 2;  // small, so that reading grows the table
    MEMINV::MEMINVINITMEMORY();
    savedLog_ = MERROR::LogUnit;
    ASSERT_TRUE(units::open(kLog, (dir_ / "log.txt").string()));
    MERROR::LogUnit = kLog;
    MVOXELVARIABLES::VoxelMode = false;
  }
  void TearDown() override {
    units::close(kLog);
    MERROR::LogUnit = savedLog_;
    MVOXELVARIABLES::VoxelMode = false;
    MEMINV::MEMINVRELEASE();
    MDATA::Dat = MDATA::TDAT{};
    fs::remove_all(dir_);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  int add_set(const std::string& name, int mtype = 1) {
    MDATA::ALLOCATETDAT(MDATA::Dat);
    const int n = MDATA::Dat.NDSAlloc;
    std::string f = path(name);
    f.resize(256, ' ');
    MDATA::Dat.DataSet[n - 1].DataFile = f;
    MDATA::Dat.SetModel(1, n) = 1;
    MDATA::Dat.SetModel(2, n) = mtype;
    return n;
  }

  // Writes `text` as a new set's file and reads it with `reader(set)` as the
  // input stage does (NDataT raised afterwards).
  template <class Reader>
  int read(Reader reader, const std::string& text, const std::string& name, int mtype = 1) {
    const int n = add_set(name, mtype);
    std::ofstream(path(name)) << text;
    reader(n);
    MDATA::Dat.NDataT += MDATA::Dat.DataSet[n - 1].NData;
    return n;
  }
  template <class Reader>
  std::string read_fails(Reader reader, const std::string& text, const std::string& name, int mtype = 1) {
    const Fatal f = fatal([&] { read(reader, text, name, mtype); });
    if (!f.message.empty()) { EXPECT_EQ(f.level, 1); }
    return f.message;
  }

  std::string log() const {
    units::flush(kLog);
    std::ifstream in(dir_ / "log.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static constexpr int kLog = 48;
  fs::path dir_;
  int savedLog_ = 6;
};

}  // namespace fd_test
