// A malformed MRS data file through the executable: the run ends with status 1,
// the message in the ".err" file and the log keeping the reader's opening line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/example_job.hpp"
#include "driver/test_files.hpp"

namespace fs = std::filesystem;

namespace {

TEST(MrsJob, MalformedFileEndsTheRunWithItsMessage) {
  const fs::path dir = make_scratch_dir("mrs_job");
  std::ofstream(dir / "Terrasond.con") << "[TerrasondSettings]\nOutputGen = 1\n";
  std::ofstream(dir / "job.mod") << "MRS job\n1 0\n1 131 bad.mrs\n10\n";
  std::ofstream(dir / "bad.mrs")
      << "MRS sounding\n72 0\n0 0 0\n4\n-25 -25\n25 -25\n25 25\n-25 25\n60 2\n0.04\n1\n"
         "0\n293.15\n";
  EXPECT_EQ(run_job(dir), 1);
  const std::string message = "Error reading Larmor frequency. MRS data file: " + (dir / "bad.mrs").string();
  EXPECT_EQ(slurp(dir / "job.err"), message + "\nFatal error in program Terrasond\n");
  const std::string log = slurp(dir / "job.log");
  EXPECT_NE(log.find("Reading MRS data file       :" + (dir / "bad.mrs").string() + "\n\n" + message),
            std::string::npos)
      << log;
  fs::remove_all(dir);
}

}  // namespace
