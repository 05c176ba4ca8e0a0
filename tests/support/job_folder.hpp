// Test support of the job area and the areas above it: a scratch folder for a
// model file and its data files, read by the input driver with the run's
// records reset before and after, the log in a file of the folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "driver/clocks.hpp"
#include "driver/mconio.hpp"
#include "driver/merror.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/run_flags.hpp"
#include "driver/run_state.hpp"
#include "driver/units.hpp"
#include "forward/tem/msysrespconv.hpp"
#include "job/input.hpp"
#include "job/mcalcfields.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"
#include "support/fatal_message.hpp"
#include "support/log_file.hpp"
#include "support/threads.hpp"

namespace test_support {

class JobFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MPARVELOINC::INITCON();
    MCONIO::INITORGCONVALUES();
    MERROR::install_throwing_handler();
    dir_ = std::filesystem::temp_directory_path() /
           ("ts_input_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    saved_mod_ = MMODEL::Mod;
    mod_ = MMODEL::TMOD{};
    MMODEL::Mod = &mod_;
    MDATA::Dat = MDATA::TDAT{};
    MTMODID::ModTypeID.clear();
    MSYSRESPCONV::SETNSYSRESP(0);
    SheetModelling = false;
    UseDenseAlgebra = false;
    MVOXELVARIABLES::VoxelMode = false;
    RunTimes = TRUNTIMES{};
    saved_log_ = MERROR::LogUnit;
    ASSERT_TRUE(units::open(kLog, (dir_ / "log.txt").string()));
    MERROR::LogUnit = kLog;
    saved_dir_ = ModelDir;
    ModelDir = dir_.string() + "/";
  }
  void TearDown() override {
    set_threads(1);
    units::close(kLog);
    MERROR::LogUnit = saved_log_;
    ModelDir = saved_dir_;
    MMODEL::Mod = saved_mod_;
    MEMINV::MEMINVRELEASE();
    MSYSRESPCONV::SETNSYSRESP(0);
    MDATA::Dat = MDATA::TDAT{};
    MTMODID::ModTypeID.clear();
    SheetModelling = false;
    UseDenseAlgebra = false;
    MVOXELVARIABLES::VoxelMode = false;
    std::filesystem::remove_all(dir_);
    MERROR::set_test_handler(nullptr);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void put(const std::string& name, const std::string& text) {
    std::filesystem::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name) << text;
  }
  // Reads the model file `name` (in the scratch folder unless absolute).
  void input(const std::string& name = "job.mod") {
    mod_.ModelFile = name.starts_with("/") ? name : path(name);
    if (mod_.ModelFile.size() < 256) mod_.ModelFile.resize(256, ' ');
    INPUT();
  }
  std::string fails(const std::string& name = "job.mod") {
    return fatal_message([&] { input(name); });
  }
  std::string suffix(const std::string& name = "job.mod") const { return " Model file: " + path(name); }
  std::string log() const { return unit_text(kLog, dir_ / "log.txt"); }

  // The forward response of every datum of the job read, for the parameters x.
  std::vector<double> forward(std::span<const double> x) {
    std::vector<double> f(static_cast<std::size_t>(MDATA::Dat.NDataT), -1.0);
    int aux = 0;
    MCALCFIELDS::FORWARDRESP(f, x, MDATA::Dat.NDataT, mod_.NParT, aux, false);
    return f;
  }

  static constexpr int kLog = 47;
  std::filesystem::path dir_;
  MMODEL::TMOD mod_;
  MMODEL::TMOD* saved_mod_ = nullptr;
  int saved_log_ = 6;
  std::string saved_dir_;
};

}  // namespace test_support
