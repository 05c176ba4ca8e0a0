// Dispersion jobs through the executable.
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

// A set of wavenumbers (input transform 0) modelled forward: its ".fwr" holds
// wavenumbers too, so read back as data it has the misfit of its 5-digit
// rounding against STD 0.02, where phase velocities read as wavenumbers give
// hundreds.
TEST(SwdJob, AWavenumberSetReadsBackAsTheDataItModels) {
  const fs::path dir = make_scratch_dir("swd_job");
  std::ofstream(dir / "Terrasond.con") << "[TerrasondSettings]\nOutputGen = 1\nDOI = 0\n";
  auto model = [&](const char* file, int iterations) {
    std::ofstream(dir / "job.mod") << "SWD\n1 0\n1 4 " << file << "\n"
                                   << iterations
                                   << "\n2 0 0 0\n 200 0.5\n 400 0.5\n1800\n2000\n0.3\n0.3\n 10 -1\n 10 -1\n";
  };
  std::ofstream(dir / "w.swd") << "w\n0 1 1\n 5 0.1 0.02 1\n 20 0.5 0.02 1\n";
  model("w.swd", -1);
  ASSERT_EQ(run_job(dir), 0) << slurp(dir / "stdout.txt");
  const std::string fwr = slurp(dir / "job00001.fwr");
  std::istringstream in(fwr);
  std::string label, flags, line;
  std::getline(in, label);
  std::getline(in, flags);
  std::vector<double> k;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    double f = 0, v = 0;
    if (w >> f >> v) k.push_back(v);
  }
  ASSERT_EQ(k.size(), 2u) << fwr;
  EXPECT_LT(k[0], 1.0) << fwr;  // rad/m: about 0.1 at 5 Hz, 0.68 at 20 Hz
  EXPECT_LT(k[1], 1.0) << fwr;
  fs::copy_file(dir / "job00001.fwr", dir / "back.swd");
  model("back.swd", 1);  // row 0 of the ".ite": the misfit of the modelling earth
  ASSERT_EQ(run_job(dir), 0) << slurp(dir / "stdout.txt");
  std::istringstream ite(slurp(dir / "job.ite"));
  std::getline(ite, line);
  std::getline(ite, line);
  std::istringstream w(line);
  double it = -1, seconds = 0, data = 1e9;
  w >> it >> seconds >> data;
  EXPECT_EQ(it, 0);
  EXPECT_LT(data, 0.01) << slurp(dir / "job.ite");
  fs::remove_all(dir);
}

}  // namespace

namespace {

// The words of the line `offset` lines after the first line of `text` that
// starts with `key` (after blanks).
std::vector<double> numbers_after(const std::string& text, const std::string& key, int offset) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find_first_not_of(' ') == std::string::npos ||
        lines[i].compare(lines[i].find_first_not_of(' '), key.size(), key) != 0)
      continue;
    std::istringstream w(lines[i + offset]);
    std::vector<double> v;
    for (double x; w >> x;) v.push_back(x);
    return v;
  }
  return {};
}

// The frequencies (first column of the data lines) of a dispersion file.
std::vector<double> frequencies(const fs::path& file) {
  std::istringstream in(slurp(file));
  std::vector<double> f;
  std::string line;
  for (int skip = 0; skip < 2 && std::getline(in, line); ++skip) {}
  for (double v; std::getline(in, line);)
    if (std::istringstream(line) >> v) f.push_back(v);
  return f;
}

// The dispersion example: its data on the frequencies of its template, the
// data fitted to their noise and the velocities of layers 1 and 2 within three
// analysis values of the true model.
TEST(SwdJob, DispersionExample) {
  const fs::path dir = make_scratch_dir("swd_example");
  fs::copy(fs::path(TERRASOND_SOURCE_DIR) / "examples" / "swd-dispersion", dir, fs::copy_options::recursive);
  const std::vector<double> made = frequencies(dir / "sounding.swd"),
                            planned = frequencies(dir / "template.swd");
  ASSERT_EQ(made.size(), 20u);
  ASSERT_EQ(made.size(), planned.size());
  for (std::size_t i = 0; i < made.size(); ++i) EXPECT_EQ(made[i], planned[i]) << i;
  ASSERT_EQ(run_job(dir), 0) << slurp(dir / "stdout.txt");
  const std::string ite = slurp(dir / "job.ite");
  std::istringstream in(ite);
  std::string last;
  for (std::string l; std::getline(in, l);) last = l;
  std::istringstream w(last);
  double ite_no = 0, seconds = 0, data = 0;
  w >> ite_no >> seconds >> data;
  // 20 data with their noise, 5 free parameters: the misfit of a fit to the
  // noise is about sqrt(15/20) = 0.87, spread about 1/sqrt(40) = 0.16 by the
  // noise drawn; within two spreads of it.
  EXPECT_GT(data, 0.55) << ite;
  EXPECT_LT(data, 1.3) << ite;
  const std::string emo = slurp(dir / "job.emo");
  const std::vector<double> coupled = numbers_after(emo, "Analysis: apriori", 2);
  const std::vector<double> final_row = numbers_after(emo, "Analysis: apriori", -1);
  ASSERT_GE(coupled.size(), 2u) << emo;
  ASSERT_EQ(final_row.size(), 6u) << emo;  // iteration, Vs 1..3, thicknesses 1..2
  const double truth[] = {200, 350};
  for (int l = 0; l < 2; ++l)
    EXPECT_LT(std::abs(std::log(final_row[1 + l] / truth[l])), 3 * std::log(1 + coupled[l])) << l;
  fs::remove_all(dir);
}

}  // namespace
