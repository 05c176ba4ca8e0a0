// Shared set-up of the transient data-file tests: a fresh data-set container
// and data table, an empty response table, the log in a file and the model
// directory in a scratch folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/merror.hpp"
#include "driver/run_flags.hpp"
#include "driver/run_state.hpp"
#include "driver/units.hpp"
#include "forward/tem/msysrespconv.hpp"
#include "forward/tem/tem_data_file.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "support/log_file.hpp"

namespace tem_test {

namespace fs = std::filesystem;

struct Fatal {
  std::string message;  // "" when the body returned
  int level = 0;
};

// Runs `body` under the throwing handler of the fatal exit.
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

// The example sounding: an in-loop system with one ramp and one low-pass filter.
struct Parts {
  std::string header = "Example sounding\n14 3\n0 0 0 0 0 0\n20\n1 1 1\n";
  std::string waves = "3 1\n1 -1e-5 0 1 0\n";
  std::string filters = "1 0 1.0\n1 1 3e5\n0\n";
  std::string data = "1e-5 3.2e-4 0.05 1 1\n% 2e-5 9.1e-5 0.05 1 1\n4e-5 2.2e-5 0.05 1 1\n$\n";
  std::string text() const { return header + waves + filters + data; }
};

// Header of a square polygon loop of 100 m sides (source type 73, Hz).
inline const std::string kPolygonHeader =
    "Polygon loop\n73 3\n0 0 0 0 0 0\n4 1e4\n-50 -50\n50 -50\n50 50\n-50 50\n3 3 3\n";

class TemFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ts_tem_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    MDATA::Dat = MDATA::TDAT{};
    MEMINV::MEMINVRELEASE();
    MEMINV::NMaxData = 2;  // small, so that reading grows the table
    MEMINV::MEMINVINITMEMORY();
    MSYSRESPCONV::SETNSYSRESP(0);
    savedLog_ = MERROR::LogUnit;
    ASSERT_TRUE(units::open(kLog, (dir_ / "log.txt").string()));
    MERROR::LogUnit = kLog;
    savedDir_ = ModelDir;
    ModelDir = dir_.string() + "/";
    MVOXELVARIABLES::VoxelMode = false;
  }
  void TearDown() override {
    units::close(kLog);
    MERROR::LogUnit = savedLog_;
    ModelDir = savedDir_;
    MEMINV::MEMINVRELEASE();
    MSYSRESPCONV::SETNSYSRESP(0);
    MDATA::Dat = MDATA::TDAT{};
    fs::remove_all(dir_);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Adds a data set reading `name` for a model of type `mtype`.
  int add_set(const std::string& name = "a.tem", int mtype = 1) {
    MDATA::ALLOCATETDAT(MDATA::Dat);
    const int n = MDATA::Dat.NDSAlloc;
    std::string f = path(name);
    f.resize(256, ' ');
    MDATA::Dat.DataSet[n - 1].DataFile = f;
    MDATA::Dat.SetModel(1, n) = 1;
    MDATA::Dat.SetModel(2, n) = mtype;
    return n;
  }

  // Writes `text` as a new set's file and reads it as the input stage does
  // (FirstDatum from the data so far, then the count).
  int read(const std::string& text, const std::string& name = "a.tem", int mtype = 1) {
    const int n = add_set(name, mtype);
    std::ofstream(path(name)) << text;
    READTDEMDATAFILE(n);
    MDATA::Dat.NDataT += MDATA::Dat.DataSet[n - 1].NData;
    return n;
  }
  // The message of a failing read, with the level checked.
  std::string read_fails(const std::string& text, const std::string& name = "a.tem", int mtype = 1) {
    const Fatal f = fatal([&] { read(text, name, mtype); });
    if (!f.message.empty()) { EXPECT_EQ(f.level, 1); }
    return f.message;
  }
  std::string suffix(const std::string& name = "a.tem") const { return " Data file: " + path(name); }

  std::string log() const { return test_support::unit_text(kLog, dir_ / "log.txt"); }

  static constexpr int kLog = 48;
  fs::path dir_;
  int savedLog_ = 6;
  std::string savedDir_;
};

}  // namespace tem_test
