// Norm tables of the run log and the iteration log, column by column.
#include "inversion/mwrite2screen.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

#include "driver/merror.hpp"
#include "driver/run_flags.hpp"
#include "driver/units.hpp"

namespace {

// Checks the text of the norm tables by running the writers against real files and comparing what
// lands there. Before each test the fixture opens a run log and an iteration log in a scratch
// folder and points the global unit numbers at them; afterwards it closes both and resets those
// globals. The tests fill a norm by hand, call a writer, then read the file back. Because the
// units and the voxel flag are global, a test that changes them affects whatever runs next.
struct NormTables : ::testing::Test {
  std::filesystem::path dir;
  void SetUp() override {
    // Process id plus test name keeps test processes running side by side out of each other's
    // folders.
    dir = std::filesystem::temp_directory_path() /
          ("normtables_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    units::open(MERROR::kLogFileUnit, (dir / "run.log").string());
    units::open(MERROR::kIteFileUnit, (dir / "run.ite").string());
    MERROR::LogUnit = MERROR::kLogFileUnit;
    MERROR::IteUnit = MERROR::kIteFileUnit;
  }
  void TearDown() override {
    units::close(MERROR::kLogFileUnit);
    units::close(MERROR::kIteFileUnit);
    MERROR::LogUnit = units::kConsole;
    MERROR::IteUnit = 0;
    std::filesystem::remove_all(dir);
  }
  std::string read(const char* name, int unit) {
    // The unit is still open here, so buffered lines must reach the disk before a second stream
    // reads the file.
    units::flush(unit);
    std::ifstream in(dir / name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

// The two oversized norms have a count of 0, so they show up in the table as 999.9999 but add
// nothing to the total.
MNORM::TNORM plain() {
  MNORM::TNORM n;
  n.Data = 1.5;
  n.NData = 10;
  n.Apriori = 1234.5;  // capped
  n.NApriori = 0;
  n.Vertical = 999.9999;  // not below the cap
  n.NVertical = 0;
  n.Horizontal = 0.25;
  n.NHorizontal = 10;
  return n;
}

TEST_F(NormTables, LogTableOfAPlainNorm) {
  MNORM::TNORM n = plain();
  const std::vector<double> model(3, 1.0);
  MWRITE2SCREEN::WRITE2SCREEN(model, model, n, 3);  // only the norm is read
  // The writer stores the total in the norm passed to it: (22.5 + 0.625) / 20 = 1.15625, whose
  // root prints as 1.0753.
  EXPECT_DOUBLE_EQ(n.Total, std::sqrt((10 * 2.25 + 10 * 0.0625) / 20));
  EXPECT_EQ(read("run.log", MERROR::kLogFileUnit),
            "-> Norm:      Data  Apriori    Vert.   Horiz.    Depth    Total\n"
            "            1.5000 999.9999 999.9999   0.2500   0.0000   1.0753\n");
}

TEST_F(NormTables, LogTableOfADcIpNorm) {
  MNORM::TNORMDCIP n;
  n.Data = 2.0;
  n.NData = 2;
  n.DataDC = 1.0;
  n.NDataDC = 1;
  n.AprioriDC = 0.5;
  n.HorizontalDC = std::numeric_limits<double>::quiet_NaN();  // prints capped; TotalDC falls to 0
  n.DataIP = 3.0;
  n.NDataIP = 1;
  n.HorizontalIP = 2000.0;
  // The expected overall total 2.2361 is sqrt((1·1² + 1·3²) / 2), the DC and IP data norms
  // weighted by their counts; Data = 2.0 alone would give 2.
  MWRITE2SCREEN::WRITE2SCREEN(n);
  EXPECT_EQ(read("run.log", MERROR::kLogFileUnit),
            "-> Norm:      Data  Apriori    Vert.   Horiz.    Depth    Total\n"
            "            2.0000   0.0000   0.0000   0.0000   0.0000   2.2361\n"
            "     DC:      Data  Apriori    Vert.   Horiz.             Total\n"
            "            1.0000   0.5000   0.0000 999.9999            0.0000\n"
            "     IP:      Data  Apriori    Vert.   Horiz.             Total\n"
            "            3.0000   0.0000   0.0000 999.9999            3.0000\n");
}

// A voxel run keeps every constraint in one norm: both tables head it "RCon".
TEST_F(NormTables, VoxelRunsHeadTheConstraintNormAsOne) {
  MVOXELVARIABLES::VoxelMode = true;
  MNORM::TNORM n = plain();
  MWRITE2SCREEN::WRITE2SCREEN(n);
  MWRITE2SCREEN::WRITESHORTLOGINFO(n, 0, 0.0);
  // The fixture does not reset this flag; left on, it would change the headings in later tests of
  // the same process.
  MVOXELVARIABLES::VoxelMode = false;
  const std::string log = read("run.log", MERROR::kLogFileUnit), ite = read("run.ite", MERROR::kIteFileUnit);
  EXPECT_EQ(log.substr(0, log.find('\n')), "-> Norm:      Data  Apriori     RCon   Horiz.    Depth    Total");
  EXPECT_EQ(ite.substr(0, ite.find('\n')),
            " #Ite   IteTime      Data   Apriori      RCon    Horiz.     Depth     Total");
}

TEST_F(NormTables, IterationLog) {
  MNORM::TNORM n = plain();
  MWRITE2SCREEN::WRITESHORTLOGINFO(n, 0, 0.0);
  // Recomputing would give sqrt((2.5 + 0.625) / 20) = 0.3953, so 1.0753 in row 12 shows that the
  // total from the first call was kept.
  n.Data = 0.5;                                                // i > 0 prints the stored total
  // 3.25 is an exact tie in binary and prints as 3.2, rounded to the even digit.
  MWRITE2SCREEN::WRITESHORTLOGINFO(n, 12, 3.25, false, true);  // the flags are not read
  EXPECT_EQ(read("run.ite", MERROR::kIteFileUnit),
            " #Ite   IteTime      Data   Apriori     Vert.    Horiz.     Depth     Total\n"
            "    0       0.0    1.5000  999.9999  999.9999    0.2500    0.0000    1.0753\n"
            "   12       3.2    0.5000  999.9999  999.9999    0.2500    0.0000    1.0753\n");

  MNORM::TNORMDCIP d;
  d.DataDC = 1.25;
  d.DataIP = 1e6;
  // Iteration 0 writes a heading again, below the rows already in the file, hence the search for a
  // substring instead of a full comparison.
  MWRITE2SCREEN::WRITESHORTLOGINFO(d, 0, 0.0);
  const std::string all = read("run.ite", MERROR::kIteFileUnit);
  EXPECT_NE(all.find("     Total    DataDC    DataIP\n"
                     "    0       0.0    0.0000    0.0000    0.0000    0.0000    0.0000    0.0000"
                     "    1.2500  999.9999\n"),
            std::string::npos)
      << all;

  // Without an iteration log nothing is written.
  MERROR::IteUnit = 0;
  // Only the global is cleared; the file stays open under its own unit number, so it can still be
  // read and compared.
  MWRITE2SCREEN::WRITESHORTLOGINFO(n, 13, 1.0);
  EXPECT_EQ(read("run.ite", MERROR::kIteFileUnit), all);
}

}  // namespace
