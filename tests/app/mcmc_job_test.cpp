// The sampler after the laterally constrained TEM inversion, through the
// executable.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/example_job.hpp"
#include "driver/test_files.hpp"

namespace fs = std::filesystem;

namespace {

int run_with(const fs::path& dir, const std::string& con) {
  const std::string cmd = "cd '" + dir.string() + "' && '" + TERRASOND_EXE + "' job.mod " + con +
                          " > stdout.txt 2> stderr.txt";
  const int raw = std::system(cmd.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A result file without its first eight lines (version, times and dates).
std::string result_body(const fs::path& file) {
  std::string text = slurp(file);
  std::size_t at = 0;
  for (int i = 0; i < 8 && at != std::string::npos; ++i) at = text.find('\n', at) + 1;
  return at == std::string::npos ? "" : text.substr(at);
}

// The rows of a sample file, one vector of values each.
std::vector<std::vector<double>> sample_rows(const fs::path& file) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(slurp(file));
  for (std::string l; std::getline(in, l);) {
    std::istringstream w(l);
    rows.emplace_back();
    for (double x; w >> x;) rows.back().push_back(x);
  }
  return rows;
}

// mcmc.con: MCMCType 4, 2000 proposals, a proposer refresh every 1000. The
// result file is that of the inversion alone: the inverted model with its own
// analysis, not the analysis of a chain state.
TEST(McmcJob, SamplesAfterTheInversion) {
  const fs::path dir = make_scratch_dir("mcmc_job");
  copy_example(dir);
  ASSERT_EQ(run_with(dir, "Terrasond.con"), 0) << slurp(dir / "job.err");
  const std::string inverted = result_body(dir / "job.emo");
  ASSERT_FALSE(inverted.empty());
  ASSERT_EQ(run_with(dir, "mcmc.con"), 0) << slurp(dir / "job.err");
  EXPECT_EQ(result_body(dir / "job.emo"), inverted);
  std::istringstream in(slurp(dir / "job.mcmc"));
  int rows = 0;
  for (std::string l; std::getline(in, l); ++rows) {
    std::istringstream w(l);
    std::vector<double> v;
    for (double x; w >> x;) v.push_back(x);
    ASSERT_EQ(v.size(), 27u) << rows;  // 5 models of 5 parameters, the data and total norms
    for (int p = 0; p < 25; ++p) {
      const bool thickness = p % 5 >= 3;
      EXPECT_GE(v[p], 0.1) << rows << " " << p;  // MinRes, MinThick
      EXPECT_LE(v[p], thickness ? 500.0 : 2e4) << rows << " " << p;
    }
  }
  EXPECT_EQ(rows, 1999);
  const std::string log = slurp(dir / "job.log");
  EXPECT_EQ(count(log, "-> Starting MCMC analysis\n"), 1);
  EXPECT_EQ(count(log, "   Updating proposer ...\n"), 2);
  EXPECT_EQ(count(log, "   MCMC analysis done\n      Accepted proposes  :"), 1);
  // The proposers' factor comes from the normal matrix, positive definite.
  EXPECT_EQ(count(log, "not positive definite"), 0);
  EXPECT_FALSE(fs::exists(dir / "job.emm"));
  fs::remove_all(dir);
}

// The chain starts at the inverted model (data misfit 0.84): the first
// proposal passes the Metropolis test or the row repeats the start. The
// uniform proposer's default step (0.1 in ln units at each of 25 parameters)
// lands near misfit 4, which the test refuses.
TEST(McmcJob, TheChainStartsAtTheInvertedModel) {
  for (const char* type : {"1", "4"}) {
    SCOPED_TRACE(type);
    const fs::path dir = make_scratch_dir("mcmc_job");
    copy_example(dir);
    std::ofstream(dir / "chain.con") << "[TerrasondSettings]\nOutputGen = 1\nMCMCType = " << type
                                     << "\nMCMCNoProps = 100\nMCMCNoUpdateProps = 1000\n";
    ASSERT_EQ(run_with(dir, "chain.con"), 0) << slurp(dir / "job.err");
    const auto rows = sample_rows(dir / "job.mcmc");
    ASSERT_EQ(rows.size(), 99u);
    for (const auto& r : rows) {
      ASSERT_EQ(r.size(), 27u);
      EXPECT_LT(r[25], 1.0);  // data misfit
    }
    fs::remove_all(dir);
  }
}

// A type-6 chain whose burn-in never ends (a one-sounding DC inversion, whose
// uniform steps of 1 in ln units never come back below a total of 1.5) fails
// after the result file of the inversion has been written.
TEST(McmcJob, AnUnfinishedBurnInFailsAndKeepsTheResultFile) {
  const fs::path dir = make_scratch_dir("mcmc_job");
  copy_example(dir, "dc-ves");
  ASSERT_EQ(run_with(dir, "Terrasond.con"), 0) << slurp(dir / "job.err");
  const std::string inverted = result_body(dir / "job.emo");
  std::ofstream(dir / "burn.con") << slurp(dir / "Terrasond.con")
                                  << "MCMCType = 6\nMCMCNoProps = 500\nMCMCNoUpdateProps = 250\n";
  EXPECT_EQ(run_with(dir, "burn.con"), 1);
  const std::string message = "Burn in was not completed within 10000 iterations and execution stopped";
  EXPECT_EQ(slurp(dir / "job.err"), message + "\nFatal error in program Terrasond\n");
  EXPECT_EQ(result_body(dir / "job.emo"), inverted);
  EXPECT_TRUE(slurp(dir / "job.mcmc").empty());
  fs::remove_all(dir);
}

// Settings the sampler cannot use stop the run before the first iteration.
TEST(McmcJob, UnusableSettingsStopBeforeTheIterations) {
  struct Case {
    const char* settings;
    const char* message;
  } cases[] = {{"MCMCType = 7\n", "MCMCType must lie between 0 and 6."},
               {"MCMCType = 4\nMCMCNoUpdateProps = 0\n", "MCMCNoUpdateProps must be at least 1."},
               {"MCMCType = 4\nCalcAnalysis = 0\n", "Model analysis must be calculated for thisMCMC type."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    const fs::path dir = make_scratch_dir("mcmc_job");
    copy_example(dir);
    std::ofstream(dir / "bad.con") << "[TerrasondSettings]\nOutputGen = 1\n" << c.settings;
    EXPECT_EQ(run_with(dir, "bad.con"), 1);
    EXPECT_EQ(slurp(dir / "job.err"), std::string(c.message) + "\nFatal error in program Terrasond\n");
    EXPECT_EQ(slurp(dir / "job.log").find("-> Iteration #"), std::string::npos);
    fs::remove_all(dir);
  }
}

}  // namespace
