// A malformed MRS data file through the executable: the run ends with status 1,
// the message in the ".err" file and the log keeping the reader's opening line.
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

// The numbers of a line.
std::vector<double> numbers(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

TEST(MrsJob, ExampleSoundingIsInverted) {
  const fs::path dir = make_scratch_dir("mrs_example");
  fs::copy(fs::path(TERRASOND_SOURCE_DIR) / "examples" / "mrs-sounding", dir, fs::copy_options::recursive);
  ASSERT_EQ(run_job(dir), 0);
  std::istringstream ite(slurp(dir / "job.ite"));
  std::string line, last;
  while (std::getline(ite, line))
    if (!line.empty()) last = line;
  const std::vector<double> misfit = numbers(last);
  ASSERT_GE(misfit.size(), 3u);
  EXPECT_GT(misfit[2], 0.7);
  EXPECT_LT(misfit[2], 1.3);
  // The last parameter row and the coupled analysis (the second row after its head).
  std::istringstream emo(slurp(dir / "job.emo"));
  std::vector<std::string> lines;
  while (std::getline(emo, line)) lines.push_back(line);
  std::size_t head = 0;
  while (head < lines.size() && lines[head].find("Analysis: apriori") == std::string::npos) ++head;
  ASSERT_LT(head + 2, lines.size());
  const std::vector<double> final_row = numbers(lines[head - 1]), coupled = numbers(lines[head + 2]);
  ASSERT_GE(final_row.size(), 10u);
  ASSERT_GE(coupled.size(), 9u);
  // Parameters: 3 resistivities, 3 W, 3 T2* (the parameter row starts with the
  // iteration number).
  for (const auto& [col, truth] : {std::pair{4, 0.30}, std::pair{7, 0.20}}) {
    const double a = coupled[static_cast<std::size_t>(col)];
    EXPECT_LT(std::abs(std::log(final_row[static_cast<std::size_t>(col) + 1] / truth)),
              3.0 * std::log(1.0 + a))
        << col;
  }
  fs::remove_all(dir);
}

}  // namespace
