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

  explicit ExampleRun(const std::string& tag, const std::string& settings = "") {
    dir = make_scratch_dir("inversion_example_" + tag);
    fs::remove_all(dir);
    copy_example(dir, "tem-lci");
    std::ofstream(dir / "Terrasond.con", std::ios::app) << settings;
    status = run_job(dir);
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

TEST(InversionExample, ConvergesToTheTrueModel) {
  const ExampleRun run("converges");
  ASSERT_EQ(run.status, 0) << run.file("job.err");
  const std::string log = run.file("job.log"), ite = run.file("job.ite"), emo = run.file("job.emo");
  ASSERT_FALSE(emo.empty());
  for (const char* s :
       {"-> Number of threads set to", "-> Iteration #", "Relative norm change:", "-> Analysis"})
    EXPECT_TRUE(contains(log, s)) << s;

  expect_falls_to_the_noise(log, ite);

  // Every sounding's resistivities and thicknesses within three coupled
  // deviations of the truth, each deviation a computed one.
  const std::vector<ModelResult> models = emo_models(emo);
  ASSERT_EQ(models.size(), 5u);
  const std::vector<double> truth = {kTrueRes[0], kTrueRes[1], kTrueRes[2], kTrueThick[0], kTrueThick[1]};
  for (std::size_t m = 0; m < models.size(); ++m) {
    SCOPED_TRACE("model " + std::to_string(m + 1));
    expect_within_analysis(models[m], truth);
  }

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

}  // namespace
