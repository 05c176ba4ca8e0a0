// The laterally constrained TEM example run end to end: a misfit that only
// falls, a stop test before the iteration bound, the true model within the
// coupled analysis of the result, and the same numbers at 1 and at N threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/example_job.hpp"
#include "driver/test_files.hpp"
#include "support/log_file.hpp"

namespace fs = std::filesystem;

namespace {

// The true model of the example (truemodel.mod): resistivities (ohm-m) and
// thicknesses (m), the same under every sounding.
constexpr double kTrueRes[3] = {100.0, 10.0, 300.0};
constexpr double kTrueThick[2] = {20.0, 40.0};

// One run of the example in its own folder.
struct ExampleRun {
  fs::path dir;
  int status = -1;

  explicit ExampleRun(const std::string& tag, const std::string& settings = "",
                      const std::string& example = "tem-lci", const std::string& args = "job.mod",
                      const std::string& con = "Terrasond.con") {
    dir = make_scratch_dir("inversion_example_" + tag);
    fs::remove_all(dir);
    copy_example(dir, example);
    std::ofstream(dir / con, std::ios::app) << settings;
    status = run_job(dir, args);
  }
  ~ExampleRun() { fs::remove_all(dir); }
  std::string file(const std::string& name) const { return slurp(dir / name); }
};

// The text with the clock readings of the run removed (timing lines of the log
// tables, the run-time and date lines of the result file, the iteration times).
std::string without_clocks(const std::string& text, bool ite) {
  std::string out;
  const std::vector<std::string> l = test_support::lines(text);
  for (std::size_t i = 0; i < l.size(); ++i) {
    if (i > 0 && (contains(l[i - 1], "Time (HH:MM:SS)") || contains(l[i - 1], "Total run time") ||
                  contains(l[i - 1], "Model file name")))
      continue;
    std::string line = l[i];
    if (ite && !contains(line, "#Ite") && line.size() > 16) line.replace(6, 10, 10, ' ');
    out += line + "\n";
  }
  return out;
}

// Every sounding's resistivities and thicknesses within three coupled
// deviations of the truth, each deviation a computed one.
void expect_true_model_within_analysis(const std::string& emo) {
  const std::vector<ModelResult> models = emo_models(emo);
  ASSERT_EQ(models.size(), 5u);
  const std::vector<double> truth = {kTrueRes[0], kTrueRes[1], kTrueRes[2], kTrueThick[0], kTrueThick[1]};
  for (std::size_t m = 0; m < models.size(); ++m) {
    SCOPED_TRACE("model " + std::to_string(m + 1));
    expect_within_analysis(models[m], truth);
  }
}

TEST(InversionExample, ConvergesToTheTrueModel) {
  const ExampleRun run("converges");
  ASSERT_EQ(run.status, 0) << run.file("job.err");
  const std::string log = run.file("job.log"), ite = run.file("job.ite"), emo = run.file("job.emo");
  ASSERT_FALSE(emo.empty());
  for (const char* s :
       {"-> Number of threads set to", "-> Iteration #", "Relative norm change:", "-> Analysis"})
    EXPECT_TRUE(contains(log, s)) << s;

  expect_falls_to_the_noise(log, ite);

  expect_true_model_within_analysis(emo);

  // The file ends with the depth of investigation: one block per sounding,
  // each closed by its relative depths.
  const std::size_t doi = emo.find("Depth Of Investigation (DOI)");
  ASSERT_NE(doi, std::string::npos);
  std::size_t blocks = 0;
  for (std::size_t at = emo.find("DOI relative", doi); at != std::string::npos;
       at = emo.find("DOI relative", at + 1))
    ++blocks;
  EXPECT_EQ(blocks, 5u);
  const std::vector<std::string> tail = test_support::lines(emo.substr(emo.rfind("DOI relative")));
  ASSERT_GE(tail.size(), 2u);
  double rel_high = 0.0, rel_low = 0.0;
  ASSERT_EQ(std::sscanf(tail[1].c_str(), "%lf %lf", &rel_high, &rel_low), 2) << tail[1];
  EXPECT_GT(rel_high, 0.0);
  EXPECT_LE(rel_high, rel_low);
}

// The square-loop example: approximate forward responses and derivatives from
// the fast tables in the first stages, full responses at the end.
TEST(InversionExample, SquareLoopWithApproximateStages) {
  const ExampleRun run("square_approx", "", "tem-square-approx");
  ASSERT_EQ(run.status, 0) << run.file("job.err");
  const std::string log = run.file("job.log"), out = run.file("stdout.txt");
  EXPECT_TRUE(contains(log, "-> Initialization for Fast Approx. Modeling"));
  // Each progress heading on a line of its own, the time after the last.
  EXPECT_TRUE(contains(log, " side derivatives\n-> FA Derivatives - computation time: "));
  EXPECT_FALSE(contains(log, "derivatives-> FA"));
  EXPECT_FALSE(contains(out, "fast approximate modeling is deactivated"));
  // The last forward response of the run is a full one.
  const std::size_t last_fa = log.rfind("-> FA ");
  const std::size_t last_full = log.rfind("-> Forward response");
  ASSERT_NE(last_full, std::string::npos);
  EXPECT_GT(last_full, last_fa);
  const std::vector<std::vector<double>> rows = ite_rows(run.file("job.ite"));
  ASSERT_GE(rows.size(), 3u);
  EXPECT_GT(rows.back()[2], 0.7);
  EXPECT_LT(rows.back()[2], 1.3);
  expect_true_model_within_analysis(run.file("job.emo"));
}

// The quasi-Newton inversion of the same data (job-bfgs.mod with bfgs.con,
// Wolfe line search): a final message, zero analysis values, the damped
// result within three of its coupled deviations, and the same iteration log
// at one thread and at four.
TEST(InversionExample, QuasiNewtonMatchesTheDampedResult) {
  const ExampleRun damped("damped_reference");
  const ExampleRun qn("quasi_newton", "NCPUs = 1\n", "tem-lci", "job-bfgs.mod bfgs.con", "bfgs.con");
  const ExampleRun qn4("quasi_newton4", "NCPUs = 4\n", "tem-lci", "job-bfgs.mod bfgs.con", "bfgs.con");
  ASSERT_EQ(damped.status, 0);
  ASSERT_EQ(qn.status, 0) << qn.file("job-bfgs.err");
  ASSERT_EQ(qn4.status, 0);
  const std::string log = qn.file("job-bfgs.log");
  EXPECT_TRUE(contains(log, "BFGS inversion terminated: Objective function change reached tolerance") ||
              contains(log, "BFGS inversion terminated: Model change reached tolerance") ||
              contains(log, "BFGS inversion terminated: Maximum number of iteration were reached."));
  const std::vector<ModelResult> ref = emo_models(damped.file("job.emo"));
  const std::vector<ModelResult> got = emo_models(qn.file("job-bfgs.emo"));
  ASSERT_EQ(ref.size(), 5u);
  ASSERT_EQ(got.size(), 5u);
  for (std::size_t m = 0; m < got.size(); ++m)
    for (int k = 0; k < 5; ++k) {
      SCOPED_TRACE("model " + std::to_string(m + 1) + " parameter " + std::to_string(k + 1));
      const std::size_t i = static_cast<std::size_t>(k);
      ASSERT_GE(got[m].coupled.size(), 5u);
      EXPECT_EQ(got[m].coupled[i], 1000.0);  // this mode computes no analysis: the marker
      EXPECT_LE(std::abs(std::log(got[m].par[i] / ref[m].par[i])), 3.0 * std::log(1.0 + ref[m].coupled[i]));
    }
  EXPECT_EQ(without_clocks(qn.file("job-bfgs.ite"), true), without_clocks(qn4.file("job-bfgs.ite"), true));
}

// An approximate-derivative phase that converges restarts the quasi-Newton
// minimiser once with full derivatives; the iterations go on counting.
TEST(InversionExample, QuasiNewtonRestartsWithFullDerivatives) {
  const ExampleRun run("square_restart", "SolverType = 103\nNApproxDeriv = 2\nBFGSTolObjective = 0.3\n",
                       "tem-square-approx");
  ASSERT_EQ(run.status, 0) << run.file("job.err");
  const std::string log = run.file("job.log");
  const std::size_t first = log.find("Changes to full derivatives\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("Changes to full derivatives", first + 1), std::string::npos);
  std::vector<int> iterations;
  for (const std::string& l : test_support::lines(log))
    if (contains(l, "BFGS inversion iteration no.:"))
      iterations.push_back(static_cast<int>(numbers(l.substr(31))[0]));
  ASSERT_GE(iterations.size(), 4u);
  for (std::size_t k = 0; k < iterations.size(); ++k) EXPECT_EQ(iterations[k], static_cast<int>(k));
  const std::vector<std::vector<double>> rows = ite_rows(run.file("job.ite"));
  ASSERT_EQ(rows.size(), iterations.size());
  for (std::size_t k = 0; k < rows.size(); ++k) EXPECT_EQ(rows[k][0], static_cast<double>(k));
}

// The accept/reject sequence and every printed number of the ".ite" and ".emo"
// files are the same at one thread and at several.
TEST(InversionExample, SameResultAtOneAndManyThreads) {
  const int many = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
  const ExampleRun one("one_thread", "NCPUs = 1\n");
  const ExampleRun all("many_threads", "NCPUs = " + std::to_string(many) + "\n");
  ASSERT_EQ(one.status, 0);
  ASSERT_EQ(all.status, 0);
  EXPECT_EQ(without_clocks(one.file("job.ite"), true), without_clocks(all.file("job.ite"), true));
  EXPECT_EQ(without_clocks(one.file("job.emo"), false), without_clocks(all.file("job.emo"), false));
  auto decisions = [](const std::string& log) {
    std::string d;
    for (const std::string& l : test_support::lines(log))
      if (contains(l, "damping continued") || contains(l, "Model not updated") ||
          contains(l, "MaxStep factor"))
        d += l + "\n";
    return d;
  };
  EXPECT_EQ(decisions(one.file("job.log")), decisions(all.file("job.log")));
}

// The five soundings as independent models (constraint width 0): the bit
// analysis has no constraint matrices to read and each bit is its model alone,
// so its result file equals the full analysis's (before, the run ended in an
// assertion after the last iteration, without a result file).
TEST(InversionExample, IndependentSoundingsTakeTheBitAnalysis) {
  const auto run = [](const std::string& tag, int type) {
    const fs::path dir = make_scratch_dir("inversion_example_independent_" + tag);
    fs::remove_all(dir);
    copy_example(dir, "tem-lci");
    std::string mod = slurp(dir / "job.mod");
    mod.replace(mod.find("\n5 2\n"), 5, "\n5 0\n");
    std::ofstream(dir / "job.mod") << mod;
    std::ofstream(dir / "Terrasond.con", std::ios::app) << "CoupledAnalysisType = " << type << "\n";
    const int status = run_job(dir);
    const std::string emo = slurp(dir / "job.emo");
    fs::remove_all(dir);
    EXPECT_EQ(status, 0) << tag;
    return without_clocks(emo, false);
  };
  const std::string bit = run("bit", 1);
  ASSERT_FALSE(bit.empty());
  EXPECT_EQ(bit, run("full", 0));
}

}  // namespace
