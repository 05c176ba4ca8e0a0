// A DC borehole log through the executable: the result file of a run with
// analysis has no depth of investigation (its models are radial) and the log
// says so once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/example_job.hpp"
#include "driver/test_files.hpp"

namespace fs = std::filesystem;

TEST(DcBoreholeJob, DepthOfInvestigationIsSkippedWithOneLine) {
  const fs::path dir = make_scratch_dir("dc_borehole_job");
  std::ofstream(dir / "Terrasond.con") << "[TerrasondSettings]\nOutputGen = 1\nDOI = 1\n";
  // Normal logs (A M N B along the axis, m): AM 0.4 and 1.6 m, B and N far.
  std::ofstream(dir / "log.dcp") << "Borehole log\n 25\n 1 1 1 1\n"
                                 << "0 0.4 300 -300 20 0.03\n0 1.6 300 -300 60 0.03\n"
                                 << "0 0.8 300 -300 40 0.03\n";
  // Fluid of 1 Ohm m in a 0.1 m radius, formation of 100 Ohm m (held).
  std::ofstream(dir / "job.mod")
      << "Borehole log\n1 0\n1 1 log.dcp\n1\n2 0 0 0\n 1 0.001\n 80 -1\n 0.1 0.001\n -1 -1\n";
  ASSERT_EQ(run_job(dir, "job.mod Terrasond.con"), 0) << slurp(dir / "job.err");
  const std::string log = slurp(dir / "job.log");
  const std::string line =
      "Depth of investigation skipped: data set   1 is a borehole log (source type 25), whose models are "
      "radial";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line), log.rfind(line));
  EXPECT_TRUE(fs::exists(dir / "job.emo"));
  fs::remove_all(dir);
}
