// Whole runs of the laterally constrained TEM example through the executable:
// the files each iteration count writes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/example_job.hpp"
#include "driver/test_files.hpp"

namespace fs = std::filesystem;

namespace {

class InversionJob : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_scratch_dir("inversion_job");
    copy_example(dir, "tem-lci");
  }
  void TearDown() override { fs::remove_all(dir); }

  // The example's model file with its iteration count replaced by `nite`.
  void set_nite(int nite) {
    std::string text = slurp(dir / "job.mod");
    const std::string line = "\n30\n";
    const std::size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, line.size(), "\n" + std::to_string(nite) + "\n");
    std::ofstream(dir / "job.mod") << text;
  }
  // The example's configuration with `lines` (key = value) added.
  void settings(const std::string& lines) { std::ofstream(dir / "Terrasond.con", std::ios::app) << lines; }

  int run() { return run_job(dir); }
  bool has(const std::string& name) { return fs::exists(dir / name); }
  int forward_files() {
    int n = 0;
    for (int s = 1; s <= 5; ++s) n += has("job0000" + std::to_string(s) + ".fwr");
    return n;
  }

  fs::path dir;
};

// Which files the iteration count writes: forward-data files for -99..0, the
// result file (with the analysis of the a-priori model) for 0 and -100 and less.
TEST_F(InversionJob, IterationCountChoosesTheFiles) {
  struct Case {
    int nite;
    int forward_files;
    bool result;
  };
  for (const Case& c : {Case{-5, 5, false}, Case{0, 5, true}, Case{-100, 0, true}}) {
    SCOPED_TRACE(c.nite);
    TearDown();  // a fresh copy of the example for each case
    SetUp();
    set_nite(c.nite);
    EXPECT_EQ(run(), 0) << slurp(dir / "job.err");
    EXPECT_EQ(forward_files(), c.forward_files);
    EXPECT_EQ(has("job.emo"), c.result);
    EXPECT_FALSE(has("job.err"));
    const std::string log = slurp(dir / "job.log");
    EXPECT_TRUE(contains(log, "-> Number of threads set to "));
    EXPECT_TRUE(contains(log, "-> Forward response - computation time:"));
    EXPECT_FALSE(contains(log, "-> Iteration #"));
    EXPECT_EQ(contains(log, "\n-> Analysis\n"), c.result);
    if (c.forward_files > 0) {
      // The forward file of a set holds the response of the a-priori model in
      // the layout of its data file: it reads back as a data file.
      EXPECT_EQ(slurp(dir / "job00003.fwr").rfind("Central loop sounding 3\n", 0), 0u);
    }
  }
}

// A matrix file request without iterations switches the analysis on; the
// constraint matrix of a re-weighted model set is built for it although no
// iteration follows.
TEST_F(InversionJob, MatrixFileOfAnAnalysisOnlyRun) {
  set_nite(0);
  std::string mod = slurp(dir / "job.mod");
  mod.replace(mod.find("\n5 2\n"), 5, "\n5 2 -1 0.5 -1\n");  // vertical re-weighting
  std::ofstream(dir / "job.mod") << mod;
  settings("OutputCov = 1\nCalcAnalysis = 0\n");
  ASSERT_EQ(run(), 0) << slurp(dir / "job.err");
  ASSERT_TRUE(has("job.emm"));
  EXPECT_FALSE(contains(slurp(dir / "job.log"), "-Turned off in .con file"));
  const std::string emm = slurp(dir / "job.emm");
  const std::size_t b = emm.find("B matrix");
  ASSERT_NE(b, std::string::npos);
  std::istringstream in(emm.substr(b));
  std::string title;
  std::getline(in, title);
  int rows = 0, cols = 0;
  in >> rows >> cols;
  EXPECT_EQ(rows, 25);
  EXPECT_EQ(cols, 25);
  double sum = 0.0;
  for (int k = 0; k < rows * cols; ++k) {
    double v = 0.0;
    in >> v;
    sum += std::abs(v);
  }
  EXPECT_GT(sum, 0.0);
}

// Per-iteration result files carry the not-computed marker 1000 where the final
// file has the analysis (zeros, before, read as no uncertainty).
TEST_F(InversionJob, PerIterationResultFileMarksTheAnalysisNotComputed) {
  set_nite(2);
  settings("EmoWriteIte = 1\n");
  ASSERT_EQ(run(), 0) << slurp(dir / "job.err");
  ASSERT_TRUE(has("job.ems"));
  ASSERT_TRUE(has("job.emo"));
  std::istringstream in(slurp(dir / "job.ems"));
  int models = 0;
  for (std::string line; std::getline(in, line);) {
    if (!contains(line, "Analysis: apriori/coupled/uncoupled")) continue;
    ++models;
    std::string apriori, coupled, uncoupled;
    std::getline(in, apriori);
    std::getline(in, coupled);
    std::getline(in, uncoupled);
    for (const std::string& l : {coupled, uncoupled}) {
      std::istringstream v(l);
      int n = 0;
      for (double x; v >> x; ++n) EXPECT_EQ(x, 1000.0) << l;  // not computed
      EXPECT_EQ(n, 11);
    }
  }
  EXPECT_EQ(models, 5);
}

// One depth-prior line without its lateral value among lines with one drops
// the lateral depth constraints of every model: said once on the console,
// naming the line and its model; with every lateral value given, nothing is said.
TEST_F(InversionJob, DepthPriorWithoutItsLateralValueIsSaid) {
  set_nite(-1);
  const std::string none = "\n -1 -1\n", given = "\n -1 -1 0.1\n";
  std::string text = slurp(dir / "job.mod");
  for (std::size_t at = 0; (at = text.find(none, at)) != std::string::npos;)
    text.replace(at, none.size(), given);
  std::ofstream(dir / "job.mod") << text;
  ASSERT_EQ(run(), 0) << slurp(dir / "job.err");
  EXPECT_FALSE(contains(slurp(dir / "stdout.txt"), "WARNING: depth-prior line"));
  // Model 2's first depth-prior line (line 23) with a prior and no lateral value.
  const std::size_t first = text.find(given, text.find("\n3 50 0 0\n"));
  ASSERT_NE(first, std::string::npos);
  text.replace(first, given.size(), "\n 60 -1\n");
  std::ofstream(dir / "job.mod") << text;
  ASSERT_EQ(run(), 0) << slurp(dir / "job.err");
  const std::string said =
      "-> WARNING: depth-prior line 23 (model 2) has no lateral value: the lateral depth constraints of "
      "every "
      "model are dropped\n";
  const std::string out = slurp(dir / "stdout.txt");
  EXPECT_TRUE(contains(out, said)) << out;
  EXPECT_EQ(out.find(said), out.rfind(said));
}

// The sampler's need for the analysis is checked before any forward: the run
// ends at its start, before the work it would lose.
TEST_F(InversionJob, SamplerWithoutAnalysisEndsTheRun) {
  set_nite(0);
  settings("MCMCType = 1\nCalcAnalysis = 0\n");
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(slurp(dir / "job.err"),
            "Model analysis must be calculated for thisMCMC type.\nFatal error in program Terrasond\n");
  EXPECT_FALSE(contains(slurp(dir / "job.log"), "-> Analysis"));
  EXPECT_FALSE(has("job.emo"));
}

// DOI settings the final result file would refuse end the run before the
// inversion, with the same messages: no iteration line, no result file.
TEST_F(InversionJob, BadDoiSettingsEndTheRunAtItsStart) {
  struct Case {
    const char* settings;
    const char* message;
  } cases[] = {
      {"DOI = 1\nDOINLayers = 2\n",
       "Number of layers for penetration depth calculations must be 3 or more Error in subroutine "
       "PenDepthNewThick"},
      {"DOI = 1\nDOIDepthN = 0\n", "DOIDepthN must be greater than 0 Error in subroutine PenDepthNewThick"},
      {"DOI = 1\nDOIDepth1 = -1\n", "DOIDepth1 must be greater than 0 Error in subroutine PenDepthNewThick"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    TearDown();
    SetUp();
    settings(c.settings);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(slurp(dir / "job.err"), std::string(c.message) + "\nFatal error in program Terrasond\n");
    EXPECT_FALSE(contains(slurp(dir / "job.log"), "-> Iteration #  1"));
    EXPECT_FALSE(has("job.emo"));
  }
}

// Quasi-Newton runs (SolverType 100 to 104) of the example: what each setting
// and iteration count gives.
TEST_F(InversionJob, QuasiNewtonRuns) {
  struct Case {
    const char* what;
    int nite;
    std::string settings;
    int status;
    const char* log;  // a line the log holds ("" none)
    int forward_files;
    bool result, ems, ite_lines;
  };
  const Case cases[] = {
      // The start model comes back, and the log says so before the run.
      {"no line search", 30, "SolverType = 100\n", 0,
       "\n-> WARNING: SolverType 100 takes no line search: the model does not move, so the run stops after "
       "its first iteration with the start model (\"Model change reached tolerance\" then means that no "
       "step was taken)\n",
       0, true, false, true},
      {"bad line search", 30, "SolverType = 105\n", 1, "", 0, false, false, false},
      {"bad first step", 30, "SolverType = 103\nBFGSInitStepLength = 0\n", 1, "", 0, false, false, false},
      {"iteration count 0", 0, "SolverType = 103\n", 0, "BFGS inversion iteration no.:            0", 5, true,
       false, true},
      {"iteration count -5", -5, "SolverType = 103\n", 0, "", 5, false, false, true},
      {"iteration count -100", -100, "SolverType = 103\n", 0, "", 0, false, false, true},
      {"per-iteration files", 2, "SolverType = 103\nEmoWriteIte = 1\nDOI = 1\n", 0, "", 0, true, true, true},
      {"no iteration log", 2, "SolverType = 103\nOutputGen = 0\n", 0, "", 0, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    set_nite(c.nite);
    settings(c.settings);
    EXPECT_EQ(run(), c.status) << slurp(dir / "job.err");
    const std::string log = slurp(dir / "job.log");
    if (*c.log) {
      EXPECT_TRUE(contains(log, c.log)) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    }
    EXPECT_EQ(forward_files(), c.forward_files);
    EXPECT_EQ(has("job.emo"), c.result);
    EXPECT_EQ(has("job.ems"), c.ems);
    const std::string ite = has("job.ite") ? slurp(dir / "job.ite") : "";
    EXPECT_EQ(contains(ite, "#Ite"), c.ite_lines) << ite;
    if (c.ems) {
      // The per-iteration file without the depth of investigation, the final one with it.
      EXPECT_FALSE(contains(slurp(dir / "job.ems"), "Depth Of Investigation (DOI)"));
      EXPECT_TRUE(contains(slurp(dir / "job.emo"), "Depth Of Investigation (DOI)"));
    }
  }
  EXPECT_EQ(slurp(dir / "job.err"), "");
  TearDown();
  SetUp();
  settings("SolverType = 105\n");
  run();
  EXPECT_EQ(
      slurp(dir / "job.err"),
      "BFGS: Line search type not valid. In confile write LineSearch type 101 to 104\nFatal error in program "
      "Terrasond\n");
  // The setting's help text: 1 is the adjoint-state gradient of 3D transient
  // problems; a run without 3D grids has no 3D misfit gradient and still ends
  // normally, the gradient entry logged.
  TearDown();
  SetUp();
  settings("SolverType = 103\nBFGSUseAdjointState = 1\n");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(slurp(dir / "job.err"), "");
  EXPECT_TRUE(contains(slurp(dir / "job.log"), " -> 3D TEM dJ/dm calculation"));
  TearDown();
  SetUp();
  settings("SolverType = 103\nBFGSInitStepLength = -1\n");
  run();
  EXPECT_EQ(slurp(dir / "job.err"),
            "BFGSInitStepLength must be greater than 0, or -2\nFatal error in program Terrasond\n");
}

}  // namespace
