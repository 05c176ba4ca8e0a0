// Set-up of the forward-data file tests: a scratch folder holding the model
// file name, a fresh data-set container and data table, the log in a file, a
// fixed seed clock and the noise setting restored afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data_rows.hpp"
#include "driver/merror.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/run_flags.hpp"
#include "driver/run_state.hpp"
#include "driver/units.hpp"
#include "forward/tem/msysrespconv.hpp"
#include "forward/tem/tem_data_file.hpp"
#include "inversion/output/theo_data.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "numerics/special_functions.hpp"
#include "support/fatal_message.hpp"

namespace theo_test {

namespace fs = std::filesystem;

inline double g_clock_seconds = 12.345;
inline double fixed_clock() { return g_clock_seconds; }

using output_test::Row;

class TheoDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ts_fwr_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    MDATA::Dat = MDATA::TDAT{};
    MEMINV::MEMINVRELEASE();
    MEMINV::NMaxData = 4;
    MEMINV::MEMINVINITMEMORY();
    MSYSRESPCONV::SETNSYSRESP(0);
    savedLog_ = MERROR::LogUnit;
    ASSERT_TRUE(units::open(kLog, (dir_ / "log.txt").string()));
    MERROR::LogUnit = kLog;
    savedDir_ = ModelDir;
    ModelDir = dir_.string() + "/";
    MVOXELVARIABLES::VoxelMode = false;
    savedMod_ = MMODEL::Mod;
    mod_.ModelFile = path("a.mod");
    mod_.ModelFile.resize(256, ' ');
    MMODEL::Mod = &mod_;
    savedNoise_ = OrgConValues::AddNoise2Scr;
    OrgConValues::AddNoise2Scr = 0;
    g_clock_seconds = 12.345;
    MOUTPUTTHEODATA::set_seed_clock(&fixed_clock);
    RESETGASDEV();
  }
  void TearDown() override {
    units::close(kLog);
    MERROR::LogUnit = savedLog_;
    ModelDir = savedDir_;
    MMODEL::Mod = savedMod_;
    OrgConValues::AddNoise2Scr = savedNoise_;
    MOUTPUTTHEODATA::set_seed_clock(nullptr);
    MEMINV::MEMINVRELEASE();
    MSYSRESPCONV::SETNSYSRESP(0);
    MDATA::Dat = MDATA::TDAT{};
    fs::remove_all(dir_);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string fwr(int set) const {
    std::string n = std::to_string(set);
    return path("a" + std::string(5 - n.size(), '0') + n + ".fwr");
  }

  static std::string slurp(const std::string& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string log() const {
    units::flush(kLog);
    return slurp((dir_ / "log.txt").string());
  }

  // Registers a set of data type `dtype` whose data file is `file`.
  int add_set(int dtype, const std::string& file) {
    MDATA::ALLOCATETDAT(MDATA::Dat);
    const int n = MDATA::Dat.NDSAlloc;
    MDATA::Dat.NDS = n;
    std::string f = path(file);
    f.resize(256, ' ');
    MDATA::Dat.DataSet[n - 1].DataFile = f;
    MDATA::Dat.DataSet[n - 1].DType = dtype;
    MDATA::Dat.SetModel(1, n) = 1;
    MDATA::Dat.SetModel(2, n) = 1;
    return n;
  }

  // Reads `text` as a transient set, as the input stage does, and takes its
  // data (in the inversion transform) as the forward response.
  int read_tem(const std::string& text, const std::string& file) {
    const int n = add_set(MDATA::kDTypeTEM, file);
    std::ofstream(path(file)) << text;
    READTDEMDATAFILE(n);
    const auto& s = MDATA::Dat.DataSet[n - 1];
    CONVERTTDEMDATA(n, s.IDataFirst);
    MDATA::Dat.NDataT += s.NData;
    for (int i = s.IDataFirst; i <= s.IDataLast; ++i)
      MEMINV::FwrData[static_cast<std::size_t>(i - 1)] = MEMINV::DataTable(i, 2);
    return n;
  }

  // A hand-filled set: label, header rows (row, value) and data rows; the
  // forward response is column 2 of each row.
  int hand_set(int dtype, const std::string& label, const std::vector<std::pair<int, double>>& header,
               const std::vector<Row>& rows) {
    const int n = add_set(dtype, "none.dat");
    auto& s = MDATA::Dat.DataSet[n - 1];
    s.Label.replace(0, label.size(), label);
    output_test::fill_set(n, header, rows);
    for (int i = s.IDataFirst; i <= s.IDataLast; ++i)
      MEMINV::FwrData[static_cast<std::size_t>(i - 1)] = MEMINV::DataTable(i, 2);
    return n;
  }

  static constexpr int kLog = 48;
  fs::path dir_;
  int savedLog_ = 6;
  std::string savedDir_;
  MMODEL::TMOD mod_;
  MMODEL::TMOD* savedMod_ = nullptr;
  int savedNoise_ = 0;
};

}  // namespace theo_test
