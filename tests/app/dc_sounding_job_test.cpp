// One-dimensional DC and DC/IP jobs through the executable: the forward column
// of the result file keeps the sign of the forward, and a DC/IP set of DC lines
// only ends the run naming its file and line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/example_job.hpp"
#include "driver/test_files.hpp"

namespace fs = std::filesystem;

namespace {

TEST(DcSoundingJob, ResultFileKeepsTheSignOfTheForward) {
  // M farther from A than N: negative potentials (V/A), data given positive.
  const fs::path dir = make_scratch_dir("dc_sounding_sign");
  std::ofstream(dir / "Terrasond.con") << "[TerrasondSettings]\nOutputGen = 1\n";
  std::ofstream(dir / "s.dcp") << "Negative potentials\n 22\n 0 0 0 1\n"
                               << "0 20 10 30 0.1 0.03\n0 25 12 30 0.1 0.03\n0 40 20 50 0.1 0.03\n";
  std::ofstream(dir / "job.mod") << "Signs\n1 0\n1 1 s.dcp\n1\n2 0 0 0\n 100 -1\n 30 -1\n 10 -1\n -1 -1\n";
  ASSERT_EQ(run_job(dir, "job.mod Terrasond.con"), 0) << slurp(dir / "job.err");
  // The data lines of the result file: Ax Mx Nx Bx, datum, STD, set, then the iterations.
  std::vector<std::vector<double>> rows;
  bool data = false;
  for (const std::string& l : test_support::lines(slurp(dir / "job.emo"))) {
    if (contains(l, "Inp_Data")) data = true;
    else if (data && numbers(l).size() == 9) rows.push_back(numbers(l));
    else if (data) break;
  }
  ASSERT_EQ(rows.size(), 3u);
  for (const std::vector<double>& r : rows) {
    EXPECT_LT(r[7], 0.0);
    EXPECT_LT(r[8], 0.0);
  }
  fs::remove_all(dir);
}

TEST(DcSoundingJob, DcipSetOfDcLinesOnlyIsRefused) {
  const fs::path dir = make_scratch_dir("dcip_sounding_dc_only");
  std::ofstream(dir / "Terrasond.con") << "[TerrasondSettings]\nOutputGen = 1\n";
  std::ofstream(dir / "s.dcp") << "DC lines only\n 272\n 1 1 1\n 0\n 1\n 0 0 0.0 0.0\n 0\n"
                               << "-10 -1 1 10 100 0.03 1 1 1\n-20 -1 1 20 100 0.03 2 1 1\n";
  std::ofstream(dir / "job.mod")
      << "DC only\n1 0\n1 11 s.dcp\n-1\n1 0 0 0\n 100 -1\n 20 -1\n 0.1 0.001\n 0.5 0.001\n";
  ASSERT_EQ(run_job(dir, "job.mod Terrasond.con"), 1);
  const std::string err = slurp(dir / "job.err");
  EXPECT_NE(
      err.find("Error reading data line   9, the DC/IP data end without a gate line (DC data only take a "
               "DC data file). DCIP data file: " +
               (dir / "s.dcp").string()),
      std::string::npos)
      << err;
  fs::remove_all(dir);
}

}  // namespace
