/*
 * Checks the DC data reader READDCPDATAFILE and the conversion CONVERTDCPDATA. The fixture hands a
 * text to the reader as a new set, and the tests then look in two places: the set's header values
 * in Dat, and its data rows in MEMINV's DataTable and DataFileLine. Sets share those rows, and a
 * later set continues the numbering of the earlier ones, so loops over cases reset Dat to begin
 * again at set 1 and datum 1. Bad input is checked by its complete fatal message, and conversions
 * are run forth and back.
 */
#include "electrical/dc_data_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "driver/line_reader.hpp"
#include "driver/merror.hpp"
#include "driver/run_flags.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "electrical/electrical_file_support.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"

namespace {

using elec_test::fatal;
using MDATA::Dat;
using MEMINV::DataTable;

constexpr double kPi = 3.141592653589793;

class DcpFileTest : public elec_test::ElectricalFileTest {
 protected:
  // Returns the number of the new set, counted from 1; its header is Dat.DataSet[n - 1], while
  // SetPar takes n itself.
  int read(const std::string& text, const std::string& name = "a.dcp") {
    return read_with([](int n) { READDCPDATAFILE(n); }, text, name);
  }
  std::string read_fails(const std::string& text, const std::string& name = "a.dcp") {
    return fails_with([](int n) { READDCPDATAFILE(n); }, text, name);
  }
  // The common ending of the reader's fatal messages, with the path of this test's own copy of the
  // file.
  std::string suffix(const std::string& name = "a.dcp") const { return ". DC data file: " + path(name); }
  // Row i of DataTable, columns 1..11.
  static std::vector<double> row(int i) {
    std::vector<double> r;
    for (int c = 1; c <= 11; ++c) r.push_back(DataTable(i, c));
    return r;
  }
};

// Rounded to float before it is widened, which is not the same number as the double 1.5e-4. The
// smallest distance is compared exactly, so the rounding has to match.
const double kBuried = double(1.5e-4f);

// One fixture per source type: the stored rows (columns 1..11, unwritten
// columns 0) and the distance range.
TEST_F(DcpFileTest, EachSourceTypeStoresItsColumnsAndDistanceRange) {
  struct Case {
    const char* text;
    // For type 22 the line gives A, M, N, B: 0 10 20 30 stores MN/2 = (20 - 10) / 2 = 5 in column
    // 1, AM 10, BM 20, AN 20, BN 10 in columns 4 to 7, and the positions after A in columns 9 to
    // 11. Type 24 keeps depths there instead, with the sign of z turned: z = -10 is stored as 10.
    std::vector<std::vector<double>> rows;
    // Expected smallest and largest electrode distance, SetPar rows 4 and 5. For type 21 the
    // spacing 2a counts too: a = 20 makes the largest 40.
    double dmin, dmax;
  } cases[] = {
      {"Sch\n20\n1 1 1 1\n10 100 0.05\n30 120 0.04 ! comment\n",
       {{10, 100, 0.05, 10, 0, 0, 0, 0, 0, 0, 0}, {30, 120, 0.04, 30, 0, 0, 0, 0, 0, 0, 0}},
       10,
       30},
      {"Wen\n21\n0 1 0 2\n5, 0.1, 0.05\n20 0.2 0.05\n",
       {{5, 0.1, 0.05, 5, 10, 0, 0, 0, 0, 0, 0}, {20, 0.2, 0.05, 20, 40, 0, 0, 0, 0, 0, 0}},
       5,
       40},
      // MN/2; B at 1e6 leaves the largest distance alone.
      {"Wen(x)\n22\n1 1 1 2\n0 10 20 30 50 0.05\n0 10 20 1e6 60 0.05\n",
       {{5, 50, 0.05, 10, 20, 20, 10, 0, 10, 20, 30},
        {5, 60, 0.05, 10, 1e6 - 10, 20, 1e6 - 20, 0, 10, 20, 1e6}},
       10,
       20},
      // AN/2 of horizontal distances.
      {"Wen(x,y)\n23\n1 1 1 3\n0 0 3 4 6 8 9 12 70 0.05\n", {{5, 70, 0.05, 5, 10, 10, 5, 0, 0, 0, 0}}, 5, 10},
      // A above M: the horizontal distance is kept as 1.5e-4, the abscissa
      // (MB/2) is three-dimensional, the depths are stored.
      {"Wen(x,y,z)\n24\n1 1 1 4\n0 0 0  0 0 -10  30 40 -10  60 80 0  80 0.05\n",
       {{std::sqrt(10100.0) / 2, 80, 0.05, kBuried, 100, 50, 50, 0, 10, 10, 0}},
       kBuried,
       100},
      // Along a borehole a distance of 1e5 and more counts for the largest.
      {"Log\n25\n1 1 1 1\n0 5 10 2e5 90 0.05\n",
       {{1e5, 90, 0.05, 5, 199995, 10, 199990, 0, 5, 10, 2e5}},
       5,
       199995},
      {"26\n26\n1 1 1 1\n0 10 20 30 95 0.05 1 2 3 4\n", {{15, 95, 0.05, 10, 20, 20, 10, 1, 2, 3, 4}}, 10, 20},
  };
  for (const Case& c : cases) {
    MDATA::Dat = MDATA::TDAT{};
    MEMINV::MEMINVRELEASE();
    // Set between the release and the new allocation, so the table starts with room for one datum
    // and the cases with two rows need it to grow during the read.
    MEMINV::NMaxData = 1;
    MEMINV::MEMINVINITMEMORY();
    const int n = read(c.text);
    // The type follows from the place in the array, so the cases must stay in the order 20 to 26,
    // and the loop must take c by reference for the pointer difference to hold.
    const int stype = 20 + static_cast<int>(&c - cases);
    SCOPED_TRACE(stype);
    ASSERT_EQ(Dat.DataSet[n - 1].NData, static_cast<int>(c.rows.size()));
    for (std::size_t k = 0; k < c.rows.size(); ++k) {
      const std::vector<double> got = row(static_cast<int>(k) + 1);
      for (int col = 0; col < 11; ++col)
        EXPECT_DOUBLE_EQ(got[col], c.rows[k][col]) << "row " << k << " col " << col + 1;
      EXPECT_EQ(MEMINV::DataFileLine[k], 4 + static_cast<int>(k));
    }
    EXPECT_EQ(Dat.SetPar(1, n), stype);
    EXPECT_EQ(Dat.SetPar(4, n), c.dmin);
    EXPECT_EQ(Dat.SetPar(5, n), c.dmax);
    EXPECT_EQ(trimmed(Dat.DataSet[n - 1].Label),
              std::string(c.text).substr(0, std::string(c.text).find('\n')));
  }
  // The transforms and the mid-point of the last file.
  EXPECT_EQ(Dat.SetPar(22, 1), 1);
  EXPECT_EQ(Dat.SetPar(23, 1), 1);
  EXPECT_EQ(Dat.SetPar(24, 1), 1);
  EXPECT_EQ(Dat.SetPar(21, 1), 1);
}

TEST_F(DcpFileTest, RemovedLinesEndOfDataContinuedTransformsAndSummary) {
  // The transform line runs on; "%" lines (one indented) are counted; the
  // blank line ends the data, the lines after it are not read.
  const std::string text =
      "Profile 1\n22 !SourceType\n0 1 0\n2\n% 0 1 2 3 1 0.1\n0 10 20 30 0.5 0.05\n   % 1 2 3 4 5 0.1\n"
      "0 20 40 60 0.25 0.05\n\n% 0 1 2 3 1 0.1\nbad line\n";
  const int n = read(text);
  const MDATA::TDATASET& h = Dat.DataSet[n - 1];
  EXPECT_EQ(h.NData, 2);
  EXPECT_EQ(h.IDataFirst, 1);
  EXPECT_EQ(h.IDataLast, 2);
  EXPECT_EQ(DataTable(2, 2), 0.25);
  EXPECT_EQ(MEMINV::DataFileLine[0], 6);
  EXPECT_EQ(MEMINV::DataFileLine[1], 8);
  // The values 0 1 0 2 go to rows 22, 23, 24 and 21: the mid-point comes last in the file but has
  // the lowest row.
  EXPECT_EQ(Dat.SetPar(21, n), 2);
  EXPECT_EQ(Dat.SetPar(22, n), 0);
  EXPECT_EQ(Dat.SetPar(23, n), 1);
  // The text has three "%" lines, but the last one follows the blank line that ends the data, so
  // the count is 2.
  EXPECT_EQ(log(), "Reading DCP data file       :" + path("a.dcp") +
                       "\n  DC data\n"
                       "  Num. of data in this set  :  2\n"
                       "  Num. of data removed by % :  2\n"
                       "  Source type               : 22\n"
                       "  Input data transform      :  0\n"
                       "  Output data transform     :  1\n"
                       "  Inversion data transform  :  0\n"
                       "  Output mid-point          :  2\n");

  // A second set numbers its data after the first; "$" ends it; an empty
  // set is no electrode error.
  const int m = read("second\n20\n1 1 1 1\n5 1 0.1\n$\n6 1 0.1\n", "b.dcp");
  EXPECT_EQ(Dat.DataSet[m - 1].IDataFirst, 3);
  EXPECT_EQ(Dat.DataSet[m - 1].NData, 1);
  const int e = read("empty\n20\n1 1 1 1\n   \n", "c.dcp");
  EXPECT_EQ(Dat.DataSet[e - 1].NData, 0);
  EXPECT_EQ(Dat.DataSet[e - 1].IDataFirst, 4);
  // An empty set has its last datum one before its first, so last - first + 1 gives 0 here as
  // well.
  EXPECT_EQ(Dat.DataSet[e - 1].IDataLast, 3);
}

TEST_F(DcpFileTest, LargeSetsGrowTheTableAndWidenTheSummary) {
  std::string text = "big\n20\n1 1 1 1\n";
  for (int k = 1; k <= 1200; ++k) text += std::to_string(k) + " 1 0.1\n";
  const int n = read(text);
  EXPECT_EQ(Dat.DataSet[n - 1].NData, 1200);
  EXPECT_GE(MEMINV::NMaxData, 1200);
  // The spacing of datum k is k itself, so a row lost or shifted while the table grows would show
  // here.
  EXPECT_EQ(DataTable(1200, 4), 1200);
  EXPECT_EQ(MEMINV::DataFileLine[1199], 1203);
  // Counts are padded to three places, as in "  2" above; 1200 needs four and must not be cut.
  EXPECT_NE(log().find("  Num. of data in this set  :1200\n"), std::string::npos);
}

TEST_F(DcpFileTest, VoxelRunLogsNothing) {
  MVOXELVARIABLES::VoxelMode = true;
  read("v\n20\n1 1 1 1\n5 1 0.1\n");
  // The flag is global and has to be put back, or later tests would find an empty log.
  MVOXELVARIABLES::VoxelMode = false;
  EXPECT_EQ(log(), "");
}

TEST_F(DcpFileTest, Da2SectionsReadBackToBack) {
  std::istringstream da2(
      "first\n20\n1 1 1 1\n5 1 0.1\n10 2 0.1\n\n$\n"
      "second\n22\n1 1 1 1\n0 10 20 30 3 0.1\n$\nnext set's label\n");
  // One reader serves both sections, so the second call goes on where the first one stopped.
  ldio::LineReader unit(da2);
  for (const char* name : {"x.da2", "x.da2"}) {
    const int n = add_set(name);
    READDCPDATAFILE(n, &unit);
    // The reader is called directly here, so the test adds the data to the total itself before the
    // second set is numbered from 3.
    Dat.NDataT += Dat.DataSet[n - 1].NData;
  }
  EXPECT_EQ(trimmed(Dat.DataSet[1].Label), "second");
  EXPECT_EQ(Dat.DataSet[1].IDataFirst, 3);
  EXPECT_EQ(DataTable(3, 2), 3);
  // Lines are counted through the whole stream, not per section: the first section takes 7 lines,
  // the second has 3 before its datum, which gives 11.
  EXPECT_EQ(MEMINV::DataFileLine[2], 11);
  std::string line;
  // The "$" line must be consumed along with its section, even when a blank line has already ended
  // the data. Otherwise "$" would be taken for the next label.
  ASSERT_TRUE(unit.next(line));
  EXPECT_EQ(line, "next set's label");
  EXPECT_EQ(log(), "");
}

TEST_F(DcpFileTest, EveryRefusalEndsWithItsMessage) {
  // Messages stand here without their common ending. Some cases turn on geometry: 0 10 -10 1e6 has
  // AM = AN = 10 with B far away, so M and N see the same potential; in the type 23 case M (5, -3)
  // and N (5, 3) mirror each other across the line from A to B. For type 21 the limit applies to
  // 2a, hence 2e+300 from an input of 1e300.
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "Error reading label line"},
      {"label\n", "Error reading source type"},
      {"label\nxx\n", "Error reading source type"},
      {"label\n19\n", "Source type # not defined"},
      {"label\n27\n", "Source type # not defined"},
      {"label\n20\n1 1 1\n", "Error reading data transform parameters"},
      {"label\n20\n1 1 x 1\n", "Error reading data transform parameters"},
      {"label\n20\n2 1 1 1\n", "Input data transform # must be 0 or 1"},
      {"label\n20\n1 -1 1 1\n", "Output data transform # must be 0 or 1"},
      {"label\n20\n1 1 2 1\n", "Inversion data transform # must be 0 or 1"},
      {"label\n20\n1 1 1 0\n", "Mid-point must be must be between 1 or 4"},
      {"label\n20\n1 1 1 5\n", "Mid-point must be must be between 1 or 4"},
      {"label\n20\n1 1 1 /\n", "Mid-point must be must be between 1 or 4"},
      {"label\n22\n1 1 1 1\n0 10 20 30 1 0.1\n0 10 20 30 1\n",
       "Error reading data line   2 in line 5 of the file"},
      {"label\n22\n1 1 1 1\n0 10 20 30 1 x\n", "Error reading data line   1 in line 4 of the file"},
      {"label\n22\n1 1 1 1\n0 10 20 30 1,,0.1\n", "Error reading data line   1 in line 4 of the file"},
      {"label\n20\n1 1 1 1\n5 1 0.1\n5e5 1 0.1\n",
       "The largest electrode distance 500000 m must not exceed 200000 m in line 5 of the file"},
      {"label\n21\n1 1 1 1\n1e300 1 0.1\n",
       "The largest electrode distance 2e+300 m must not exceed 200000 m in line 4 of the file"},
      {"label\n20\n1 1 1 1\n5 1 0\n", "Negative STD found in data set number   1"},
      {"label\n20\n1 1 1 1\n5 1 -0.1\n", "Negative STD found in data set number   1"},
      {"label\n22\n1 1 1 1\n0 0 20 30 1 0.1\n", "Two electrodes at same position   1"},
      {"label\n22\n1 1 1 1\n0 1e5 2e5 3e5 1 0.1\n", "Two electrodes at same position   1"},
      {"label\n22\n1 1 1 1\n0 10 10 30 1 0.1\n", "Electrodes M and N lie at one point in line 4 of the file"},
      {"label\n22\n1 1 1 1\n0 10 -10 1e6 1 0.1\n",
       "Electrodes M and N lie on one equipotential of A and B (an infinite geometric factor) in line 4 of "
       "the "
       "file"},
      {"label\n23\n1 1 1 1\n0 0 5 -3 5 3 10 0 1 0.1\n",
       "Electrodes M and N lie on one equipotential of A and B (an infinite geometric factor) in line 4 of "
       "the "
       "file"},
      {"label\n23\n1 1 1 1\n0 5 10 0 20 0 0 5 1 0.1\n",
       "Electrodes A and B lie at one point in line 4 of the file"},
      {"label\n24\n1 1 1 1\n0 0 -5 0 0 -5 30 0 -10 60 0 0 80 0.05\n",
       "Electrodes A and M lie at one point in line 4 of the file"},
      {"label\n24\n1 1 1 1\n0 0 0 10 0 2 20 0 -10 60 0 0 80 0.05\n",
       "Electrode M lies above the surface (z > 0) in line 4 of the file"},
  };
  for (const Case& c : cases) {
    // With Dat emptied the set read is number 1 again, as the messages expect.
    MDATA::Dat = MDATA::TDAT{};
    EXPECT_EQ(read_fails(c.text), c.message + suffix()) << c.text;
  }
  const std::string open_message = missing_file_message([](int n) { READDCPDATAFILE(n); }, "nowhere.dcp");
  EXPECT_EQ(open_message, "Error open file" + suffix("nowhere.dcp"));
}

TEST_F(DcpFileTest, SetNumbersAndOrdinalsPastThreeDigitsArePrintedInFull) {
  read("one\n20\n1 1 1 1\n5 1 0.1\n");
  // The set read just before is number 1, so this one is reported as 2.
  EXPECT_EQ(read_fails("two\n22\n1 1 1 1\n0 0 10 30 1 0.1\n", "b.dcp"),
            "Two electrodes at same position   2" + suffix("b.dcp"));
  MDATA::Dat = MDATA::TDAT{};
  for (int k = 1; k < 1000; ++k) MDATA::ALLOCATETDAT(Dat);
  std::string text = "big\n20\n1 1 1 1\n";
  for (int k = 1; k < 1000; ++k) text += "5 1 0.1\n";
  EXPECT_EQ(read_fails(text + "5 1\n"), "Error reading data line 1000 in line 1003 of the file" + suffix());
  MDATA::Dat = MDATA::TDAT{};
  // 999 sets are added first, so the one read next is number 1000.
  for (int k = 1; k < 1000; ++k) MDATA::ALLOCATETDAT(Dat);
  EXPECT_EQ(read_fails("big\n20\n1 1 1 1\n5 1 0\n"), "Negative STD found in data set number 1000" + suffix());
}

// The real exit: status 1, the message in the ".err" file, and the log keeps
// the opening line before the message.
TEST_F(DcpFileTest, FatalExitWritesErrFileAndLog) {
  expect_real_exit([](int n) { READDCPDATAFILE(n); }, "b.dcp", "label\n22\n1 1 1 1\n0 0 20 30 1 0.1\n",
                   "Two electrodes at same position   1" + suffix("b.dcp"),
                   "Reading DCP data file       :" + path("b.dcp"));
}

TEST_F(DcpFileTest, DamagedFilesEndWithAMessage) {
  // The texts differ in what damage can hit: a "%" line among three-dimensional positions,
  // transforms spread over two lines with a closing "$", and the four extra numbers of type 26.
  const std::string files[] = {
      "Profile\n24\n1 1 1 4\n0 0 0 0 0 -10 30 40 -10 60 80 0 80 0.05\n% x\n1 0 0 1 0 -10 31 40 -10 61 80 0 "
      "81 0.05\n",
      "Log\n25\n0 1\n0 1\n0 5 10 2e5 90 0.05\n$\n",
      "26\n26\n1 1 1 1\n0 10 20 30 95 0.05 1 2 3 4\n",
  };
  for (const std::string& f : files) EXPECT_GT(damaged_copies([](int n) { READDCPDATAFILE(n); }, f), 0);
}

// Conversion: K per source type, only the datum changes.
TEST_F(DcpFileTest, ConversionUsesEachSourceTypesFactor) {
  struct Case {
    const char* text;
    // For 0 10 20 30 the sum 1/AM - 1/BM - 1/AN + 1/BN is 0.1 - 0.05 - 0.05 + 0.1 = 0.1, so K is 2
    // pi / 0.1 = 20 pi in the half-space and 4 pi / 0.1 = 40 pi in the whole space. Type 20 uses 2
    // pi L^2, and type 26 has factor 1, so its datum keeps its value.
    double k;  // geometric factor of the datum
  } cases[] = {
      {"Wen\n21\n0 1 0 1\n10 0.1 0.05\n", 2 * kPi * 10},
      {"Wen(x)\n22\n0 1 0 1\n0 10 20 30 0.1 0.05\n", 20 * kPi},
      {"Wen(x,y)\n23\n0 1 0 1\n0 0 6 8 12 16 18 24 0.1 0.05\n", 20 * kPi},
      {"Sch\n20\n0 1 0 1\n100 0.1 0.05\n", 2 * kPi * 1e4},
      // Whole-space factors: on the surface twice the half-space one; down a
      // borehole the same distances give the same factor.
      {"Wen(x,y,z)\n24\n0 1 0 1\n0 0 0 10 0 0 20 0 0 30 0 0 0.1 0.05\n", 40 * kPi},
      {"Wen(x,y,z)\n24\n0 1 0 1\n0 0 0 0 0 -10 0 0 -20 0 0 -30 0.1 0.05\n", 40 * kPi},
      {"Log\n25\n0 1 0 1\n0 10 20 30 0.1 0.05\n", 40 * kPi},
      {"26\n26\n0 1 0 1\n0 10 20 30 0.1 0.05 1 2 3 4\n", 1.0},
  };
  for (const Case& c : cases) {
    MDATA::Dat = MDATA::TDAT{};
    const int n = read(c.text);
    SCOPED_TRACE(c.text);
    // Mode 0 multiplies by K and mode 1 divides by it: with K = 20 pi, 0.1 becomes 2 pi and then
    // 0.1 again. Column 3 has to stay the same both ways.
    CONVERTDCPDATA(n, 0);
    EXPECT_NEAR(DataTable(1, 2), 0.1 * c.k, 1e-9 * c.k);
    EXPECT_EQ(DataTable(1, 3), 0.05);
    CONVERTDCPDATA(n, 1);
    EXPECT_NEAR(DataTable(1, 2), 0.1, 1e-15);
    EXPECT_EQ(DataTable(1, 3), 0.05);
  }
  // Only the set's own rows change.
  MDATA::Dat = MDATA::TDAT{};
  read("Wen\n21\n0 1 0 1\n10 0.1 0.05\n");
  // This second set is stored in row 2. Converting it must leave row 1 at 0.1, while row 2 becomes
  // 0.1 * 2 pi * 10 = 2 pi.
  const int n = read("Wen\n21\n0 1 0 1\n10 0.1 0.05\n", "b.dcp");
  CONVERTDCPDATA(n, 0);
  EXPECT_EQ(DataTable(1, 2), 0.1);
  EXPECT_DOUBLE_EQ(DataTable(2, 2), 2 * kPi);
  // A mode other than 0 or 1 ends the run; the number in the message is the set, not the mode.
  EXPECT_EQ(fatal([&] { CONVERTDCPDATA(1, 2); }).message,
            "Wrong setting of Mode, must be 0 or 1, DCP dataset   1");
}

}  // namespace
