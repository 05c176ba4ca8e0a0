// Whole runs of half-space jobs with one value the forward cannot compute:
// the run ends with status 1 before computing, the ".err" holds the reader's
// message and the ".log" is whole (settings echo, start-up, the message last).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/example_job.hpp"
#include "driver/test_files.hpp"

namespace fs = std::filesystem;

namespace {

class RefusedValueRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_scratch_dir("refused_value_run");
    put("Terrasond.con", "[TerrasondSettings]\nOutputGen = 1\n");
    put("job.mod", "Job\n1 0\n1 1 a.tem\n-1\n1 0 0 0\n 100 0.5\n");
  }
  void TearDown() override { fs::remove_all(dir); }

  void put(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }

  // Runs the job and checks the status, the ".err" and the ".log" for `message`.
  void refused(const std::string& message, const std::string& args = "job.mod") {
    ASSERT_EQ(run_job(dir, args), 1);
    ASSERT_TRUE(fs::exists(dir / "job.err"));
    EXPECT_EQ(slurp(dir / "job.err").substr(0, message.size() + 1), message + "\n");
    const std::string log = slurp(dir / "job.log");
    EXPECT_TRUE(log.starts_with(" [TerrasondSettings]\n")) << log;
    EXPECT_NE(log.find("\nStartThread              ="), std::string::npos) << log;
    EXPECT_NE(log.find("\nInitOpenMP complete\n"), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with("\n" + message + "\nFatal error in program Terrasond\n")) << log;
    EXPECT_FALSE(fs::exists(dir / "job00001.fwr"));
  }

  fs::path dir;
};

TEST_F(RefusedValueRun, GateTimeZero) {
  put("a.tem", "Loop\n12 3\n0 0 0 0 0 0\n50\n1 1 1\n1\n0\n0 181.9 0.05 0 0\n1e-4 1.2 0.05 0 0\n");
  refused("Gate time must be a finite number larger than 0 in line 8 of the file. Data file: " +
          (dir / "a.tem").string());
}

TEST_F(RefusedValueRun, SystemResponseWithoutSamples) {
  put("a.tem",
      "Polygon\n73 3\n0 0 0 0 0 0\n4 400\n-10 -10\n10 -10\n10 10\n-10 10\n1 1 1\n5 1\n0\n1e-5 3.2e-4 0.05 0 "
      "0\n");
  put("job.ssr", "Responses\n1\n1\n\n\n");
  refused("System response no. 1 has no samples in line 10 of the file. Data file: " +
          (dir / "a.tem").string());
}

// A mesh file whose first block breaks at item 9 (row 4 of the elevations).
TEST_F(RefusedValueRun, MeshFileBrokenInTheFirstBlock) {
  put("a.tem", "Loop\n12 3\n0 0 0 0 0 0\n50\n1 1 1\n1\n0\n1e-4 1.2 0.05 0 0\n");
  put("job.msh", "3 5\n0 5 10\n0 0 0\n0 5 10\n0 0 0\n0 0 0\n-1 -1 -1\n-3 -3 -3\n-6 x -6\n");
  refused("Error reading line    9 in file job.msh", "job.mod Terrasond.con job.msh");
  EXPECT_NE(slurp(dir / "job.log").find("\nMesh file                   :job.msh\n"), std::string::npos);
}

}  // namespace
