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

// mcmc.con: MCMCType 4, 2000 proposals, a proposer refresh every 1000.
TEST(McmcJob, SamplesAfterTheInversion) {
  const fs::path dir = make_scratch_dir("mcmc_job");
  copy_example(dir);
  ASSERT_EQ(run_with(dir, "mcmc.con"), 0) << slurp(dir / "job.err");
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
  EXPECT_FALSE(fs::exists(dir / "job.emm"));
  ASSERT_TRUE(fs::exists(dir / "job.emo"));
  EXPECT_GE(fs::last_write_time(dir / "job.emo"), fs::last_write_time(dir / "job.mcmc"));
  fs::remove_all(dir);
}

// Settings the sampler cannot use stop the run before the first iteration.
TEST(McmcJob, UnusableSettingsStopBeforeTheIterations) {
  struct Case {
    const char* settings;
    const char* message;
  } cases[] = {{"MCMCType = 7\n", "MCMCType must lie between 0 and 6."},
               {"MCMCType = 4\nMCMCNoUpdateProps = 0\n", "MCMCNoUpdateProps must be at least 1."}};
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
