// One-dimensional DC and DC/IP jobs through the executable: the forward column
// of the result file keeps the sign of the forward, and a DC/IP set of DC lines
// only ends the run naming its file and line; a model without data is carried
// by its lateral constraints or refused.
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

// Three soundings, the middle one's data set empty (its header only). Tied to
// its neighbours, it follows them (before, the damping held it at its start
// values, and with tight ties its neighbours too), and its analysis lines and
// DOI say that no data gave them; independent, it is refused.
TEST(DcSoundingJob, ModelWithoutDataFollowsItsTiesOrIsRefused) {
  for (const int width : {2, 0}) {
    SCOPED_TRACE(width);
    const fs::path dir = make_scratch_dir("dc_sounding_no_data");
    copy_example(dir, "dc-ves");
    std::ofstream(dir / "Terrasond.con", std::ios::app) << "CalcAnalysis = 2\n";
    fs::copy_file(dir / "sounding.dcp", dir / "s3.dcp");
    std::ofstream(dir / "s2.dcp") << test_support::lines(slurp(dir / "sounding.dcp"))[0]
                                  << "\n  20\n   1   1   1   1\n";
    std::ofstream mod(dir / "job.mod");
    mod << "No data in the middle\n3 " << width << "\n1 1 sounding.dcp\n2 1 s2.dcp\n3 1 s3.dcp\n30\n";
    for (int m = 0; m < 3; ++m)
      mod << "3 " << 50 * m
          << " 0 0\n 100 -1 99 0.1\n 100 -1 99 0.1\n 100 -1 0.1\n 5 -1 99 0.1\n 20 -1 0.1\n -1 -1\n -1 -1\n";
    mod.close();
    const int status = run_job(dir);
    if (width == 0) {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(slurp(dir / "job.err")
                    .rfind("Model 2 has no data: its data set is empty, and no lateral "
                           "constraint ties it to a model with data. Model file: job.mod",
                           0),
                0u)
          << slurp(dir / "job.err");
    } else {
      ASSERT_EQ(status, 0) << slurp(dir / "job.err");
      EXPECT_TRUE(contains(slurp(dir / "stdout.txt"),
                           "Model 2 has no data: its parameters tied only by lateral "
                           "constraints are left undamped"));
      const std::vector<ModelResult> models = emo_models(slurp(dir / "job.emo"));
      ASSERT_EQ(models.size(), 3u);
      // The second layer (truth 20 ohm-m) has moved far from its start of 100
      // in the soundings with data; the middle one sits within its ties.
      ASSERT_GE(models[1].par.size(), 5u);
      for (std::size_t k = 0; k < 5; ++k)
        EXPECT_LT(std::abs(std::log(models[1].par[k] / models[0].par[k])), 0.3) << k;
      EXPECT_LT(models[1].par[1], 50.0);
      // The analysis lines (coupled, uncoupled) and the DOI pair lines of each
      // model: marked for the middle one alone.
      const std::vector<std::string> l = test_support::lines(slurp(dir / "job.emo"));
      std::vector<std::string> coupled, uncoupled, doi;
      for (std::size_t i = 0; i + 1 < l.size(); ++i) {
        if (contains(l[i], "Analysis: apriori/coupled/uncoupled") && i + 3 < l.size()) {
          coupled.push_back(l[i + 2]);
          uncoupled.push_back(l[i + 3]);
        }
        if (contains(l[i], "  DOI absolute") || contains(l[i], "  DOI relative")) doi.push_back(l[i + 1]);
      }
      ASSERT_EQ(coupled.size(), 3u);
      ASSERT_EQ(doi.size(), 6u);
      for (std::size_t m = 0; m < 3; ++m) {
        SCOPED_TRACE(m + 1);
        EXPECT_EQ(coupled[m].ends_with("  ! no data: from the constraints alone"), m == 1) << coupled[m];
        EXPECT_EQ(uncoupled[m].ends_with("  ! no data: from the priors alone"), m == 1) << uncoupled[m];
        for (std::size_t k : {2 * m, 2 * m + 1})
          EXPECT_EQ(doi[k].ends_with("  ! no data: not computed"), m == 1) << doi[k];
        // The values stand where they were: 11 analysis fields before the mark.
        EXPECT_EQ(numbers(coupled[m].substr(0, coupled[m].find('!'))).size(), 11u);
      }
    }
    fs::remove_all(dir);
  }
}

// A bound that holds the trial models (the truth has a 25 m second layer over
// 20 ohm-m) is said once on the console by kind and bound, besides the log's
// line for every value.
TEST(DcSoundingJob, TrialHeldAtABoundIsSaidOnce) {
  struct Case {
    const char* setting;
    const char* said;
  };
  for (const Case& c : {Case{"MaxThick = 10", "1 value of Thk. at the upper bound 10 (every one in the log)"},
                        Case{"MinRes = 30", "value of Res. at the lower bound 30"}}) {
    SCOPED_TRACE(c.setting);
    const fs::path dir = make_scratch_dir("dc_sounding_bounds");
    copy_example(dir, "dc-ves");
    std::ofstream(dir / "Terrasond.con", std::ios::app) << c.setting << "\n";
    ASSERT_EQ(run_job(dir), 0) << slurp(dir / "job.err");
    const std::string out = slurp(dir / "stdout.txt");
    const std::string head = "-> WARNING: trial model of iteration ";
    const std::size_t at = out.find(head);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(head, at + 1), std::string::npos) << out;
    EXPECT_TRUE(contains(out.substr(at, out.find('\n', at) - at), c.said)) << out;
    fs::remove_all(dir);
  }
}

}  // namespace
