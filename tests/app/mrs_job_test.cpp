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

// Lateral ties between an MRS model and a resistivity-only neighbour: the MRS
// model's water contents have no partner, refused at reading naming both models
// (before, the run ended after its first forward with a message naming none);
// tied the other way, every parameter has its partner.
TEST(MrsJob, LateralTiesToAModelWithoutTheKindAreRefused) {
  const fs::path dir = make_scratch_dir("mrs_lateral_kinds");
  fs::copy_file(fs::path(TERRASOND_SOURCE_DIR) / "examples/mrs-sounding/data.mrs", dir / "data.mrs");
  fs::copy_file(fs::path(TERRASOND_SOURCE_DIR) / "examples/dc-ves/sounding.dcp", dir / "sounding.dcp");
  std::ofstream(dir / "Terrasond.con") << "[TerrasondSettings]\nOutputGen = 1\n";
  const auto mrs = [](int x) {
    std::string m = "3 " + std::to_string(x) + " 0 0\n";
    for (const char* v : {"100", "0.1", "0.1"})
      m += std::string(" ") + v + " -1 99 0.5\n " + v + " -1 99 0.5\n " + v + " -1 0.5\n";
    return m + " 5 -1 99 0.5\n 20 -1 0.5\n -1 -1\n -1 -1\n";
  };
  const auto dc = [](int x) {
    return "3 " + std::to_string(x) +
           " 0 0\n 100 -1 99 0.5\n 100 -1 99 0.5\n 100 -1 0.5\n 5 -1 99 0.5\n 20 -1 0.5\n -1 -1\n -1 -1\n";
  };
  std::ofstream(dir / "a.mod") << "MRS then DC\n2 2\n1 131 data.mrs\n2 1 sounding.dcp\n-1\n"
                               << mrs(0) << dc(50);
  std::ofstream(dir / "b.mod") << "DC then MRS\n2 2\n1 1 sounding.dcp\n2 131 data.mrs\n-1\n"
                               << dc(0) << mrs(50);
  EXPECT_EQ(run_job(dir, "a.mod"), 1);
  EXPECT_EQ(slurp(dir / "a.err"),
            "Model 1 (model type 131) is tied laterally to model 2 (model type 1), which has no parameter of "
            "type 21 (parameter 4 of model 1): lateral constraints tie parameters of one type. Model file: "
            "a.mod\nFatal error in program Terrasond\n");
  EXPECT_EQ(run_job(dir, "b.mod"), 0) << slurp(dir / "b.err");
  fs::remove_all(dir);
}

}  // namespace
