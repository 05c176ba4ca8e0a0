// Whole runs with one setting changed: a setting the run cannot use ends it
// before any data are read, naming the setting and the configuration file; a
// value outside a setting's limits is said and left unused; a start model
// outside its bounds is moved into them before its first forward, so that the
// iteration-0 rows of the result files all belong to the clamped model.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/example_job.hpp"
#include "driver/test_files.hpp"

namespace fs = std::filesystem;

namespace {

class SettingsCheckRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_scratch_dir("settings_check_run");
    copy_example(dir, "dc-ves");
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs job.mod with "t.con" holding `lines` after the defaults of the example.
  int run_with(const std::string& lines, const std::string& model = "job.mod") {
    for (const char* ext : {".err", ".log", ".ite", ".emo"}) fs::remove(dir / ("job" + std::string(ext)));
    std::ofstream(dir / "t.con") << "[TerrasondSettings]\nOutputGen = 1\n" << lines;
    return run_job(dir, model + " t.con");
  }

  fs::path dir;
};

TEST_F(SettingsCheckRun, UnusableSettingsEndTheRunBeforeTheData) {
  struct Case {
    std::string lines;
    std::string setting;  // the setting the message names first
  };
  std::vector<Case> cases = {
      {"MaxStep = nan\n", "MaxStep"},
      {"DampInit = inf\n", "DampInit"},
      {"DampInit = 1e400\n", "DampInit"},
      {"DampInit = nan\n", "DampInit"},
      {"MaxRes = inf\n", "MaxRes"},
      {"RelNormChange = nan\n", "RelNormChange"},
      {"MinRes = 1000\nMaxRes = 10\n", "MinRes"},
      {"MaxRes = 0.05\n", "MinRes"},
      {"MaxRes = -5\n", "MaxRes"},
      {"SolverType = 101\nBFGSLinesearchDelta = 0.95\n", "BFGSLinesearchDelta"},
      {"SolverType = 101\nBFGSLinesearchSigma = 2\n", "BFGSLinesearchSigma"},
      {"MCMCType = 1\nMCMCStepFactor = 0\n", "MCMCStepFactor"},
      {"MCMCType = 1\nMCMCStepFactor = -1\n", "MCMCStepFactor"},
      {"MCMCType = 1\nMCMCMaxRelWeight = 0\n", "MCMCMaxRelWeight"},
  };
  for (const char* n : {"1", "0", "-5"})
    cases.push_back({std::string("MCMCType = 1\nMCMCNoProps = ") + n + "\n", "MCMCNoProps"});
  for (const char* t : {"0", "14", "-5", "1", "12", "99", "13", "2", "11", "16"})
    cases.push_back({std::string("Solver3DType = ") + t + "\n", "Solver3DType"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(run_with(c.lines), 1);
    const std::string err = slurp(dir / "job.err");
    EXPECT_TRUE(err.starts_with("The setting " + c.setting + " = ")) << err;
    EXPECT_TRUE(contains(err, ". Configuration file: t.con\nFatal error in program Terrasond\n")) << err;
    EXPECT_EQ(slurp(dir / "stderr.txt"), err);
    EXPECT_FALSE(contains(slurp(dir / "stdout.txt"), "Reading the input data"));
    EXPECT_FALSE(fs::exists(dir / "job.log"));
    EXPECT_FALSE(fs::exists(dir / "job.ite"));
    EXPECT_FALSE(fs::exists(dir / "job.emo"));
  }
}

// The edges of the checks run as the defaults do; a value outside the limits
// of its setting is said once, on the console and in the log, and not used.
TEST_F(SettingsCheckRun, EdgesRunAndValuesOutsideTheLimitsAreSaid) {
  // The rows of the ".ite" without their times.
  const auto norms = [&] {
    std::vector<std::vector<double>> rows = ite_rows(slurp(dir / "job.ite"));
    for (std::vector<double>& r : rows) r.erase(r.begin() + 1);
    return rows;
  };
  ASSERT_EQ(run_with(""), 0);
  const std::vector<std::vector<double>> defaults = norms();
  ASSERT_GE(defaults.size(), 3u);
  ASSERT_EQ(
      run_with(
          "Solver3DType = 10\nSolver3DAbsTol = 0\nMCMCNoProps = 1\nBFGSLinesearchDelta = 0.95\nMinC = 0.1\n"
          "MaxC = 0.1000001\nRelNormChangeB = 0\nReUseG = 7\n"),
      0);
  EXPECT_EQ(norms(), defaults);
  const std::string said =
      "-> WARNING: the setting ReUseG = 7 lies outside its limits 0 .. 1 and is not used; the run uses 1. "
      "Configuration file: t.con\n";
  const std::string out = slurp(dir / "stdout.txt"), log = slurp(dir / "job.log");
  EXPECT_EQ(out.find(said), out.rfind(said));
  EXPECT_NE(out.find(said), std::string::npos);
  EXPECT_NE(log.find(said), std::string::npos);
  EXPECT_TRUE(contains(log, "\nReUseG                   =            1"));

  // The edges of the quasi-Newton and sampler checks run to their result files.
  for (const char* lines :
       {"SolverType = 101\nBFGSLinesearchDelta = 1e-9\nBFGSLinesearchSigma = 0.999999\nBFGSTolModel = 0\n",
        "MCMCType = 1\nMCMCNoProps = 2\nMCMCStepFactor = 1e-9\nMCMCMaxRelWeight = 1e-9\n"}) {
    SCOPED_TRACE(lines);
    EXPECT_EQ(run_with(lines), 0);
    EXPECT_TRUE(fs::exists(dir / "job.emo"));
    EXPECT_FALSE(fs::exists(dir / "job.err"));
  }
}

// A 50 ohm-m bound on the example's 100 ohm-m start: the result files' row 0 is
// that of a run started at 50 ohm-m (parameters, forward column and misfit).
TEST_F(SettingsCheckRun, ClampedStartIsTheModelOfIterationZero) {
  std::string start = slurp(dir / "job.mod");
  for (std::size_t p; (p = start.find(" 100 -1")) != std::string::npos;) start.replace(p, 7, " 50 -1");
  std::ofstream(dir / "start50.mod") << start;
  ASSERT_EQ(run_with("MaxRes = 60\nNCPUs = 1\n", "start50.mod"), 0);
  const std::vector<double> reference = ite_rows(slurp(dir / "start50.ite")).at(0);
  const std::string reference_emo = slurp(dir / "start50.emo");

  ASSERT_EQ(run_with("MaxRes = 50\nNCPUs = 1\n"), 0);
  const std::string out = slurp(dir / "stdout.txt");
  const std::string said =
      "-> WARNING: start model outside its bounds: 3 values of Res. moved into 0.1 .. 50\n";
  EXPECT_NE(out.find(said), std::string::npos) << out;
  EXPECT_EQ(out.find(said), out.rfind(said));
  const std::vector<double> row0 = ite_rows(slurp(dir / "job.ite")).at(0);
  EXPECT_EQ(row0[2], reference[2]);  // data misfit, 23.5449
  EXPECT_NEAR(row0[2], 23.5449, 1e-4);
  const std::string emo = slurp(dir / "job.emo");
  EXPECT_TRUE(contains(emo, "\n       0    5.000E+01  5.000E+01  5.000E+01  5.000E+00  2.000E+01\n"));
  // The last forward column (Ite#000) of the first data line.
  const auto first_data = [](const std::string& text) {
    const std::size_t h = text.find("Ite#000");
    const std::size_t b = text.find('\n', h) + 1;
    return numbers(text.substr(b, text.find('\n', b) - b)).back();
  };
  EXPECT_EQ(first_data(emo), first_data(reference_emo));
  EXPECT_EQ(first_data(emo), 50.0);

  // The quasi-Newton run says the same and starts from the same model.
  ASSERT_EQ(run_with("MaxRes = 50\nNCPUs = 1\nSolverType = 101\n"), 0);
  const std::string qn = slurp(dir / "stdout.txt");
  EXPECT_NE(qn.find(said), std::string::npos) << qn;
  EXPECT_EQ(qn.find(said), qn.rfind(said));
  EXPECT_EQ(ite_rows(slurp(dir / "job.ite")).at(0)[2], reference[2]);
}

TEST_F(SettingsCheckRun, VoxelProjectRefusesADimensionalityItCannotRun) {
  const fs::path vox = make_scratch_dir("settings_check_vox");
  copy_example(vox, "voxel-lci");
  std::string text = slurp(vox / "job.vox");
  text.replace(text.find("\n1 1 1 1 5 lci.mod\n"), 19, "\n1 7 1 1 5 lci.mod\n");
  std::ofstream(vox / "job.vox") << text;
  EXPECT_EQ(run_job(vox, "job.vox"), 1);
  EXPECT_EQ(slurp(vox / "job.err"),
            "wrong setting in section 3, line     7: Dimensionality 7 must be 1, 2 or 3. Error in .vox file: "
            "job.vox\nFatal error in program Terrasond\n");
  fs::remove_all(vox);
}

}  // namespace
