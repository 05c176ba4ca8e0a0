// FEM and HEM data files: stored header, filters and rows, the geometry lines
// chosen by the source code, ".da2" sections, the log, and every refusal with
// its exact text.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "driver/line_reader.hpp"
#include "forward/fem/fem_data_file.hpp"
#include "forward/fem/hem_data_file.hpp"
#include "frequency_file_support.hpp"

namespace {

// The reader is called with one argument here and with a stream as its second in
// HemSectionsOfAStream. The shared helpers take a plain one-argument function, as they do for
// READFEMDATAFILE, so this wrapper fixes the one-argument form.
void read_hem_own(int set) { READHEMDATAFILE(set); }

// The failing reads use one fixed file name per format, so a test can rebuild the end of each
// message with path("a.fem") or path("a.hem").
class FemFileTest : public fd_test::FileTest {
 protected:
  // Returns the set number, which counts from 1; the records of the set are therefore at index set
  // - 1.
  int fem(const std::string& text, const std::string& name = "a.fem") {
    return read(READFEMDATAFILE, text, name);
  }
  std::string fem_fails(const std::string& text) { return read_fails(READFEMDATAFILE, text, "a.fem"); }
  int hem(const std::string& text, const std::string& name = "a.hem") {
    return read(read_hem_own, text, name);
  }
  std::string hem_fails(const std::string& text) { return read_fails(read_hem_own, text, "a.hem"); }
};

// The coordinate line has six numbers and no source code, so the loop sides "40 0" must follow it.
// After the transforms "0 0" and the filter count 1 come a low-pass and a high-pass line, each a
// count followed by pairs of order and cut-off: "2 1 3.0e5 2 2.0e5" gives orders 1 and 2 at 3e5
// and 2e5.
const std::string kFemHeader = "Loop sounding\n0 0 0 100 0 0\n40 0\n0 0\n1\n2 1 3.0e5 2 2.0e5\n1 1 10\n";

TEST_F(FemFileTest, FemFileStoresHeaderFiltersAndRows) {
  // This set fills row 1 of the data table, so the set under test must start at row 2; a reader
  // that restarted at row 1 would fail the IDataFirst check.
  fem("First\n0 0 0 50 0 0 7\n0 0\n0\n1000 1 1 3 0 3 3\n", "first.fem");
  // The four rows differ in form: the first has trailing text, the second is removed by a % behind
  // leading blanks, the third uses commas. The empty line ends the data, so the 8000 row is not
  // read and two rows remain.
  const int set = fem(
      kFemHeader +
      "1000 1e-3 1e-5 3 1 3 3 comment\n  % 2000 1 1 3 1 3 3\n4000,2,1,6,0,3,1\n\n8000 1 1 3 1 3 3\n");
  const MDATA::TDAT& dat = MDATA::Dat;
  const MDATA::TDATASET& info = dat.DataSet[set - 1];
  EXPECT_EQ(info.NData, 2);
  EXPECT_EQ(info.IDataFirst, 2);
  EXPECT_EQ(info.IDataLast, 3);
  // Rows 10 to 15 of SetPar hold the six coordinates in file order, so row 13 is the receiver's x.
  EXPECT_EQ(dat.SetPar(13, set), 100.0);
  EXPECT_EQ(dat.SetPar(2, set), 40.0);
  EXPECT_EQ(dat.SetPar(4, set), 1000.0);
  // 4000 comes from the last stored row; 8000 here would mean that reading went on past the empty
  // line.
  EXPECT_EQ(dat.SetPar(5, set), 4000.0);
  // Table row 3 is the second stored row of this set, the one with commas: data type 6 in column
  // 4, receiver 1 in column 7.
  EXPECT_EQ(MEMINV::DataTable(3, 4), 6.0);
  EXPECT_EQ(MEMINV::DataTable(3, 7), 1.0);
  const MDATA::TFILTERSET& fs = dat.FilterSet[set - 1];
  ASSERT_EQ(fs.NFilters, 1);
  EXPECT_FALSE(fs.UseFrontG);
  const MDATA::TINSTRUMENTFILTERSET& f = fs.Filters[0];
  EXPECT_EQ(f.LowPassParam, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(f.LowPassFreq, (std::vector<double>{3.0e5, 2.0e5}));
  EXPECT_EQ(f.LowPassType, (std::vector<std::int16_t>{0, 0}));
  EXPECT_EQ(f.HighPassFreq, (std::vector<double>{10.0}));
  // Source code 7: no loop-size line, rows 2 and 3 keep their start values.
  EXPECT_EQ(dat.SetPar(2, 1), 0.0);
  const std::string expect = "Reading FEM data file       :" + path("a.fem") +
                             "\nFreuency domain data (FEM)\nNum. of data in this set  :2\n"
                             "Num. of data removed by % :1\n";
  const std::string text = log();
  // Only the tail is compared, because reading first.fem has already written to the same log.
  EXPECT_EQ(text.substr(text.size() - expect.size()), expect);
}

TEST_F(FemFileTest, FemPolygonWiresRunOnOverLines) {
  // "4 1e4" gives four wires and the loop area. Each wire needs four numbers, x and y of both
  // ends, and the first wire is split over two lines, so the four wires take five lines.
  const int set = fem(
      "Polygon\n0 0 0 0 0 0 72\n4 1e4\n-50 -50\n50 -50\n50 -50 50 50\n50 50 -50 50\n-50 50 -50 -50\n"
      "0 0\n0\n10 1 1 3 0 72 3\n");
  const MDATA::TWIRELOOP& g = MDATA::Dat.WireLoop[set - 1];
  EXPECT_EQ(g.LoopArea, 1e4);
  // The first index of Wires is the coordinate and the second the wire. Elements 3 and 4 of wire 1
  // come from the continuation line "50 -50".
  EXPECT_EQ(g.Wires(3, 1), 50.0);
  EXPECT_EQ(g.Wires(4, 1), -50.0);
  EXPECT_EQ(g.Wires(4, 4), -50.0);
  EXPECT_EQ(MDATA::Dat.DataSet[set - 1].NData, 1);
}

TEST_F(FemFileTest, FemRefusals) {
  const std::string dip = "L\n0 0 0 100 0 0 7\n0 0\n0\n";
  // Stops after the filter count 1; each case adds its own low-pass and high-pass lines.
  const std::string filt = "L\n0 0 0 100 0 0 7\n0 0\n1\n";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "Error reading label line."},
      {"L\n0 0 0 100\n", "Error reading Tx and Rx coordinates."},
      {"L\n0 0 0 100 0 0\n", "Error reading LoopSideX or LoopSideY."},
      {"L\n0 0 0 0 0 0 72\nx 1\n",
       "Error reading the number of wire definitions or loop area for SourceType 72."},
      {"L\n0 0 0 0 0 0 72\n2 100\n0 0 1 1\n", "Error reading wire end points for SourceType 72."},
      {"L\n0 0 0 100 0 0 7\nH B\n", "Error reading data transform parameters (H, B or Rhoa)."},
      {"L\n0 0 0 100 0 0 7\n0 1\n", "Magntic field transform must be 0 or 2 (H or B)."},
      {"L\n0 0 0 100 0 0 7\n2.0000001 0\n", "Magntic field transform must be 0 or 2 (H or B)."},
      {"L\n0 0 0 100 0 0 7\n0 0\n", "Error reading number of filters."},
      {filt + "1 1 1e5\n", "Error reading filter definition."},
      {filt + "2 1 1e5\n0\n", "Error reading filter definition."},
      {dip + "1000 1 1 3 0 3\n", "Error reading data line 1 in line 5 of the file."},
      {dip + "1000 1 0 3 0 3 3\n", "Negative STD found in data set number 1"},
      {filt + "1 1 1e5\n0\n1000 1 1 3 2 3 3\n",
       "Filter specified in data line 1 but not defined in header section."},
      {dip + "1000 1 1 3 0 10 3\n", "Source type # not defined."},
      {dip + "1000 1 1 3 0 1 3\n", "Source type not implemented in subroutine CalcFEM"},
      {dip + "1000 1 1 3 0 123 3\n", "Source type not implemented in subroutine CalcFEM"},
      {dip + "1000 1 1 3 0 13 3\n1000 1 1 0 0 13 3\n",
       "Data type ID in data line 2 must be between 0 and 4."},
      {dip + "1000 1 1 8 0 3 3\n", "Data type ID in data line 1 must be between 0 and 4."},
      {dip + "1000 1 1 5 0 4 1\n",
       "Data type ID in data line 1 must be between 1 and 4 for source types 4 and 5."},
      {dip + "1000 1 1 3 0 3 7\n", "Field polarization must be 1..6."},
      {dip + "1000 1 1 3 0 13 3\n1000 1 1 3 0 12 3\n",
       "Different transmitters are not supported for non-dipole transmitters (TxID>6)."},
      {dip + "1000 1 1 3 0 3 3\n1000 1 1 3 0 13 3\n",
       "Non-dipole transmitters cannot be used together with dipole transmitters (TxID=1..6)."},
      {filt + "1 0 1e5\n0\n1000 1 1 3 1 3 3\n", "Error in filter def # 1. Zero or negative order."},
      {filt + "0\n1 1 0\n1000 1 1 3 1 3 3\n", "Error in filter def # 1. Zero or negative cut off freq."},
      // A dipole receiver at its transmitter, or beyond the field grid.
      {"L\n5 5 0 5 5 -1 7\n0 0\n0\n1000 1 1 5 0 3 3\n",
       "The horizontal distance 0 m between the dipole transmitter and the receiver must lie between 0.00016 "
       "and 794000 m in line 2 of the file."},
      {"L\n0 0 0 1e6 0 0 7\n0 0\n0\n1000 1 1 3 0 4 1\n",
       "The horizontal distance 1e+06 m between the dipole transmitter and the receiver must lie between "
       "0.00016 and 794000 m in line 2 of the file."},
      {dip + "1000 1 1 3 0 3 3\n1000 1 1 5 0 3 2\n",
       "The free-space field of source type 3 has no component 2 at the receiver, so data type ID 5 (a ratio "
       "to it) is undefined in line 6 of the file."},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty record, so set and row numbers in a message do not depend on
    // the cases before it.
    MDATA::Dat = MDATA::TDAT{};
    // The file text is streamed because many cases share a message and only the text tells which
    // one failed.
    EXPECT_EQ(fem_fails(c.text), c.message + " FEM data file: " + path("a.fem")) << c.text;
  }
  MDATA::Dat = MDATA::TDAT{};
  // The set is registered under a name for which no file is written, so the open itself fails.
  const int set = add_set("missing.fem");
  EXPECT_EQ(fd_test::fatal([&] { READFEMDATAFILE(set); }).message,
            "Error open file. FEM data file: " + path("missing.fem"));
}

TEST_F(FemFileTest, HemFileStoresRowsAndLogs) {
  const int set = hem(
      "Flight\n0 0 -30 0 0 -30\n900 100 5 7.9 5 3 3\n% 900 1 1 7.9 6 3 3\n900,50,5,7.9,6,3,3\n\n"
      "7000 1 1 7.9 5 3 3\n");
  const MDATA::TDAT& dat = MDATA::Dat;
  EXPECT_EQ(dat.DataSet[set - 1].NData, 2);
  EXPECT_EQ(dat.SetPar(12, set), -30.0);
  EXPECT_EQ(MEMINV::DataTable(2, 2), 50.0);
  EXPECT_EQ(MEMINV::DataTable(2, 4), 7.9);
  const std::string expect = "Reading HEM data file       :" + path("a.hem") +
                             "\nFrequency Domain EM data (HEM)\nNum. of data in this set  :2\n"
                             "Num. of data removed by % :1\n";
  // The whole log can be compared here, as this is the first read of the test.
  EXPECT_EQ(log(), expect);
  // Coils at the surface are in the air.
  hem("Flight\n0 0 0 0 0 0\n900 1 1 7.9 5 3 3\n", "b.hem");
}

TEST_F(FemFileTest, HemSectionsOfAStream) {
  // The first section has an empty line before its "$" and the second has none; both forms must
  // end a section.
  std::istringstream da2(
      "First flight\n0 0 -30 0 0 -30\n900 100 5 7.9 5 3 3\n900 50 5 7.9 6 3 3\n\n$\n"
      "Second flight\n0 0 -40 0 0 -40\n% 900 1 1 7.9 6 3 3\n5000 10 1 7.9 5 1 1\n$\nNext set\n");
  // Both reads share this one reader, so the second starts where the first stopped.
  ldio::LineReader unit(da2);
  const int a = add_set("job.da2"), b = add_set("job.da2");
  READHEMDATAFILE(a, &unit);
  // The reader leaves the running total to its caller. Set b starts at the total plus one, 2 + 1 =
  // 3; without this line it would start at row 1, over the rows of set a.
  MDATA::Dat.NDataT += MDATA::Dat.DataSet[a - 1].NData;
  READHEMDATAFILE(b, &unit);
  const MDATA::TDAT& dat = MDATA::Dat;
  EXPECT_EQ(dat.DataSet[a - 1].NData, 2);
  EXPECT_EQ(dat.DataSet[b - 1].NData, 1);
  EXPECT_EQ(dat.DataSet[b - 1].IDataFirst, 3);
  EXPECT_EQ(trimmed(dat.DataSet[b - 1].Label), "Second flight");
  EXPECT_EQ(dat.SetPar(12, b), -40.0);
  EXPECT_EQ(MEMINV::DataTable(3, 1), 5000.0);
  std::string rest;
  // The second read must consume its own "$" and nothing after it, or the next set in the stream
  // would lose its label.
  ASSERT_TRUE(unit.next(rest));
  EXPECT_EQ(rest, "Next set");
  EXPECT_EQ(log(), "");
}

TEST_F(FemFileTest, VoxelRunsLogNothing) {
  // Must be set before the reads, since the log lines are written during them.
  MVOXELVARIABLES::VoxelMode = true;
  fem("L\n0 0 0 100 0 0 7\n0 0\n0\n1000 1 1 3 0 3 3\n");
  hem("Flight\n0 0 -30 0 0 -30\n900 100 5 7.9 5 3 3\n");
  EXPECT_EQ(log(), "");
}

TEST_F(FemFileTest, HemRefusals) {
  const std::string head = "L\n0 0 -30 0 0 -30\n";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "Error reading label line."},
      {"L\n0 0 -30 0 0\n", "Error reading coordinates of the Tx and/or the Rx"},
      {"L\n0 0 -30 0 0 0.5\n", "Tx and Rx z-coordinates must be negative - they must be in the air"},
      {"L\n0 0 1 0 0 -30\n", "Tx and Rx z-coordinates must be negative - they must be in the air"},
      {head + "900 1 1 7.9 5 3\n", "Error reading data line 1 in line 3 of the file."},
      {head + "900 1 0 7.9 5 3 3\n", "Negative STD found in data set number 1"},
      {head + "900 1 1 7.9 1 3 3\n",
       "Data transform must be Rhoa (0), Phase (2), Real PPM (5) or Imag PPM (6)"},
      {head + "900 1 1 7.9 5 4 3\n", "Source must be 1 (HMDx) or 2 (HMDy) or 3 (VMD)"},
      {head + "900 1 1 7.9 5 3 4\n", "Rx must be 1..3 (magnetic x,y,z)"},
      {head + "900 1 1 0 5 3 3\n",
       "The coil separation 0 m must lie between 0.00016 and 794000 m in line 3 of the file."},
      // A vertical dipole's field has no y component beside it: no ppm of it.
      {head + "900 1 1 7.9 2 3 3\n900 1 1 7.9 5 3 2\n",
       "The free-space field of source 3 has no component 2 at this receiver, so data transform 5 (a ratio "
       "to it) is undefined in line 4 of the file."},
  };
  for (const auto& c : cases) {
    MDATA::Dat = MDATA::TDAT{};
    EXPECT_EQ(hem_fails(c.text), c.message + " HEM data file: " + path("a.hem")) << c.text;
  }
  MDATA::Dat = MDATA::TDAT{};
  const int set = add_set("missing.hem");
  EXPECT_EQ(fd_test::fatal([&] { READHEMDATAFILE(set); }).message,
            "Error open file. HEM data file: " + path("missing.hem"));
}

}  // namespace
