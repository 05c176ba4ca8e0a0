// Dispersion jobs through the executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/example_job.hpp"
#include "driver/test_files.hpp"

namespace fs = std::filesystem;

namespace {

// A refused dispersion file ends the run with status 1: the message in the
// ".err", the log keeping the reader's first line before it.
TEST(SwdJob, RefusedDataFileEndsTheRun) {
  const fs::path dir = make_scratch_dir("swd_job");
  std::ofstream(dir / "Terrasond.con") << "[TerrasondSettings]\nOutputGen = 1\n";
  std::ofstream(dir / "job.mod") << "SWD\n1 0\n1 4 a.swd\n10\n2 0 0 0\n 200 0.5\n 400 0.5\n1800\n2000\n0.3\n"
                                    "0.3\n 10 -1\n 10 -1\n";
  std::ofstream(dir / "a.swd") << "Curve\n1 1 1\n5 350 0.02 1\n8 300 0.02 2\n";
  EXPECT_EQ(run_job(dir), 1);
  const std::string message = "Number of Modes cannot exceed   1. SWD data file: " + (dir / "a.swd").string();
  EXPECT_EQ(slurp(dir / "job.err"), message + "\nFatal error in program Terrasond\n");
  const std::string log = slurp(dir / "job.log");
  const std::size_t reading = log.find("Reading SWD data file       :" + (dir / "a.swd").string() + "\n");
  EXPECT_NE(reading, std::string::npos) << log;
  EXPECT_GT(log.find(message), reading);
  fs::remove_all(dir);
}

}  // namespace
