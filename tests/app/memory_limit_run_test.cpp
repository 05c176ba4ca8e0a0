// Runs through the executable under an address-space limit ("ulimit -v"): each
// ends with status 1, a message naming memory in the ".err" file and on
// standard error, within seconds, and no abort or signal.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/example_job.hpp"
#include "driver/test_files.hpp"

namespace fs = std::filesystem;

namespace {

// Runs the executable with `args` in `dir` under "ulimit -v <kb>" (0: no
// limit) and standard input from `input`; the exit status, -1 on a signal.
int run_limited(const fs::path& dir, const std::string& args, long kb,
                const std::string& input = "/dev/null") {
  const std::string limit = kb > 0 ? "ulimit -v " + std::to_string(kb) + " && " : "";
  const std::string cmd = "cd '" + dir.string() + "' && " + limit + "exec '" + TERRASOND_EXE + "' " + args +
                          " < " + input + " > stdout.txt 2> stderr.txt";
  const int status = std::system(("sh -c \"" + cmd + "\"").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct MemoryLimitRun : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    // The sanitizers reserve terabytes of address space: no limit can be set.
    if (kSanitized) GTEST_SKIP() << "sanitizer build";
    dir = make_scratch_dir("memory_limit_run");
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }
};

// The shipped 3D examples under 128 MB: refused by the memory check of their
// grids (before, both aborted in std::terminate while their grids were set up).
TEST_F(MemoryLimitRun, ShippedThreeDExamplesEndNamingMemory) {
  for (const char* example : {"voxel-tem3d", "tem3d-block"}) {
    SCOPED_TRACE(example);
    fs::remove_all(dir);
    copy_example(dir, example);
    ASSERT_EQ(run_limited(dir, "job.vox", 131072), 1);
    ASSERT_TRUE(fs::exists(dir / "job.err"));
    const std::string err = slurp(dir / "job.err");
    // The check's refusal here; where a machine maps less at the start, a
    // later allocation's failure ("Not enough memory while ...").
    EXPECT_TRUE(err.starts_with("Not enough memory")) << err;
    EXPECT_TRUE(contains(slurp(dir / "stderr.txt"), err)) << slurp(dir / "stderr.txt");
  }
}

// The DC/IP section's forward under 97 MB: the thread count lowered to the
// stacks that fit, then the run ends naming memory, or completes (before, a
// segmentation fault while the threads were bound, on a machine of many cores).
TEST_F(MemoryLimitRun, ThreadsThatDoNotFitTheLimitAreNotStarted) {
  copy_example(dir, "dcip-2d");
  const int status = run_limited(dir, "homogeneous.mod Terrasond.con section.msh", 99328);
  ASSERT_TRUE(status == 0 || status == 1) << status << ": " << slurp(dir / "stderr.txt");
  if (status == 1) {
    const std::string err = slurp(dir / "homogeneous.err");
    EXPECT_TRUE(contains(err, "memory")) << err;
  }
}

// A sheet system of 80 x 80 cells on one thread (10.5 GB, within the physical
// memory of the machines the tests run on) under 8 GB: refused at its model
// line naming the limit (before, the check against the physical memory alone
// let it run to the limit and abort).
TEST_F(MemoryLimitRun, TheSheetSystemIsCheckedAgainstTheLimit) {
  copy_example(dir, "sheet-tem");
  std::string model = slurp(dir / "job.mod"), con = slurp(dir / "Terrasond.con");
  const std::size_t at = model.find("2 1 8 3"), ncpus = con.find("NCPUs = 4");
  ASSERT_NE(at, std::string::npos);
  ASSERT_NE(ncpus, std::string::npos);
  std::ofstream(dir / "job.mod") << model.replace(at, 7, "2 1 80 80");
  std::ofstream(dir / "Terrasond.con") << con.replace(ncpus, 9, "NCPUs = 1");
  ASSERT_EQ(run_limited(dir, "job.mod", 8L << 20), 1);
  const std::string err = slurp(dir / "job.err");
  EXPECT_TRUE(
      err.starts_with("Not enough memory: the sheet system of 1 sheet(s) of 80 x 80 cells (12800 "
                      "unknowns, 1 threads) needs 9.77 GB, the process may allocate "))
      << err;
  EXPECT_TRUE(contains(err, "GB (ulimit -v). Model file: job.mod, line ")) << err;
}

// The file-name prompt reads at most the readers' line length: an input
// without line ends is refused (before, it grew without bound).
TEST_F(MemoryLimitRun, ThePromptReadsNoMoreThanALine) {
  ASSERT_EQ(run_limited(dir, "", 1L << 20, "/dev/zero"), 1);
  EXPECT_TRUE(
      contains(slurp(dir / "stderr.txt"), "Line 1 of file standard input is longer than 65536 characters"))
      << slurp(dir / "stderr.txt");
}

}  // namespace
