// Whole runs of the laterally constrained TEM example through the executable:
// the files each iteration count writes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/test_files.hpp"

namespace fs = std::filesystem;

namespace {

class InversionJob : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_scratch_dir("inversion_job");
    fs::copy(fs::path(TERRASOND_SOURCE_DIR) / "examples" / "tem-lci", dir, fs::copy_options::recursive);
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

  int run() {
    const std::string cmd = "cd '" + dir.string() + "' && '" + TERRASOND_EXE +
                            "' job.mod > stdout.txt 2> stderr.txt";
    const int raw = std::system(cmd.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  bool has(const std::string& name) { return fs::exists(dir / name); }
  int forward_files() {
    int n = 0;
    for (int s = 1; s <= 5; ++s) n += has("job0000" + std::to_string(s) + ".fwr");
    return n;
  }

  fs::path dir;
};

TEST_F(InversionJob, ForwardOnlyRunWritesTheForwardFilesAlone) {
  set_nite(-5);
  EXPECT_EQ(run(), 0) << slurp(dir / "job.log");
  EXPECT_EQ(forward_files(), 5);
  EXPECT_FALSE(has("job.emo"));
  EXPECT_FALSE(has("job.err"));
  const std::string log = slurp(dir / "job.log");
  EXPECT_NE(log.find("-> Number of threads set to "), std::string::npos);
  EXPECT_NE(log.find("-> Forward response - computation time:"), std::string::npos);
  EXPECT_EQ(log.find("-> Iteration #"), std::string::npos);
  // The forward file of a set holds the response of the a-priori model in the
  // layout of its data file: it reads back as a data file.
  const std::string fwr = slurp(dir / "job00003.fwr");
  EXPECT_EQ(fwr.rfind("Central loop sounding 3\n", 0), 0u);
}

// The quasi-Newton inversion is not part of this build: selecting it fails
// with its name instead of passing for a finished job.
TEST_F(InversionJob, QuasiNewtonRunEndsNamingItsRoutine) {
  settings("SolverType = 100\n");
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(slurp(dir / "job.err"),
            "Routine MBFGSINV::BFGSINV is not available in this run.\nFatal error in program Terrasond\n");
}

}  // namespace
