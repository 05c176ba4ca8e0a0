// Transient data files: the blocks, the whole-file checks, synthetic system
// responses, ".da2" sections, and damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/line_reader.hpp"
#include "driver/orgconvalues.hpp"
#include "support/log_file.hpp"
#include "tem_file_support.hpp"

namespace {

using namespace tem_test;
using MDATA::Dat;
using MEMINV::DataTable;

// The unchanged Parts text is the baseline that RefusedFiles and several later tests alter block
// by block. One run checks three results of a read: the set's own record, its numbered parameters
// and shared table rows, and the log text.
TEST_F(TemFileTest, WorkedExample) {
  const int n = read(Parts{}.text());
  const MDATA::TDATASET& info = Dat.DataSet[0];
  // One data line of the example starts with a percent sign. It takes no table row and is not in
  // NData, and the log counts it apart as one datum removed. Row 2 of the table is therefore the
  // second kept line, at 4e-5 s.
  EXPECT_EQ(info.NData, 2);
  EXPECT_EQ(info.IDataFirst, 1);
  EXPECT_EQ(info.IDataLast, 2);
  // The label is padded to a fixed 4096 characters. "Example sounding" has 16, so comparing 17
  // also checks that the padding is blanks.
  EXPECT_EQ(info.Label.substr(0, 17), "Example sounding ");
  EXPECT_EQ(info.Label.size(), 4096u);
  EXPECT_DOUBLE_EQ(Dat.SetPar(4, n), 1e-5);
  // The latest time is measured from the start of the ramp, not from time zero: 4e-5 s for the
  // last datum plus 1e-5 s of ramp before zero gives 5e-5 s.
  EXPECT_DOUBLE_EQ(Dat.SetPar(5, n), 5e-5);
  EXPECT_EQ(Dat.SetPar(6, n), -1.0);
  EXPECT_EQ(Dat.SetPar(21, n), 3.0);
  EXPECT_EQ(Dat.SetPar(2, n), 20.0);
  EXPECT_EQ(DataTable(2, 1), 4e-5);
  EXPECT_EQ(DataTable(2, 2), 2.2e-5);
  // The table columns follow the data line: time, datum, relative standard deviation, waveform
  // number, filter number. Column 5 is thus the filter number.
  EXPECT_EQ(DataTable(2, 5), 1.0);
  EXPECT_FALSE(Dat.GateSet[0].FiniteGates);
  const MDATA::TFILTERSET& f = Dat.FilterSet[0];
  ASSERT_EQ(f.Filters.size(), 1u);
  EXPECT_EQ(f.Filters[0].LowPassFreq, std::vector<double>{3e5});
  EXPECT_EQ(f.Filters[0].LowPassType, std::vector<std::int16_t>{0});
  EXPECT_TRUE(f.Filters[0].HighPassFreq.empty());
  EXPECT_EQ(log(), "Reading TDEM data file      :" + path("a.tem") +
                       "\n"
                       "  Time domain data\n"
                       "  Num. of data in this set  :  2\n"
                       "  Num. of data removed by % :  1\n"
                       "  Source type,field polar.  : 14  3\n"
                       "  Input data transform      :  1\n"
                       "  Output data transform     :  1\n"
                       "  Inversion data transform  :  1\n");
}

// Every rule of the blocks and of the whole-file checks that refuses a file:
// the blocks not named are those of the example.
TEST_F(TemFileTest, RefusedFiles) {
  // The two strings have equal text but separate buffers. The loop below recognises the model type
  // 7 case by comparing the header pointer with poly7.c_str(), so merging them into one string
  // would read every polygon case as type 7.
  const std::string poly = kPolygonHeader;
  const std::string poly7 = kPolygonHeader;  // read for a model of type 7
  // One waveform with one sub waveform, given as T0 T1 A0 A1: the amplitude falls from 1 at -1e-5
  // s to 0 at time zero. The front gate cases using it therefore measure their distance from a
  // ramp that ends at 0.
  const char* ramp = "3 1\n1 -1e-5 0 1 0\n";
  // A single pulse is given by its count alone. With more pulses the period and one sign per pulse
  // follow, which is why the case "3 0.04 1 -1" below, one sign short, is refused.
  const char* syn = "6 1\n1\n2 -1e-3 0 0 1 0 1e-5 1 0\n";
  // The pointers choose what replaces a block of the example, and a null pointer keeps it. The
  // message is stored without the file name ending, which the loop adds because each case has its
  // own file name.
  struct Case {
    const char* header;
    const char* waves;
    const char* filters;
    const char* data;
    std::string message;
  };
  const char* H = nullptr;  // the example's block
  const Case cases[] = {
      // Header lines.
      {"L\n", "", "", "", "Error reading source type or field polarization."},
      {"L\n14 3.0\n", H, H, H, "Error reading source type or field polarization."},
      {"L\n14 9\n", H, H, H, "Receiver polarization not supported"},
      {"L\n10 3\n", H, H, H, "Source type not supported"},
      {"L\n12 8\n", H, H, H, "Source Type must be 7 or 72 for Field polarization 8."},
      {"L\n73 1\n", H, H, H, "Field polarization must be 3 for source type 73."},
      {"L\n31 4\n", H, H, H, "Source 31 (TEMPEST) only for magnetic fields (field type 1,2 or 3)"},
      {"L\n2 5\n", H, H, H,
       "Source 1 and 2 (hor. mag. dipole) only for magnetic fields (field type 1,2 or 3)"},
      {"L\n14 3\n", "", "", "", "Error reading Tx and Rx"},
      {"L\n14 3\n0 0 x 0 0 0\n", H, H, H, "Error reading Tx and Rx coordinates."},
      {"L\n31 3\n0 0 -120 -100 0 -50 0 0\n", H, H, H, "Error reading Tx and Rx coordinates or Loop Angle"},
      // A raised electric source's Ez (its ends' charge has no bound in time).
      {"L\n8 6\n0 0 -1e-3 0 150 0\n", H, H, H,
       "Field polarization 6 (Ez) of source type 8 needs the source on the ground (Tx z = 0, here -0.001 m) "
       "in "
       "line 3 of the file."},
      {"L\n13 3\n0 0 0 0.99 0 0\n20\n1 1 1\n", H, H, H,
       "Separation between Tx and Rx is too small. Must be larger than 1m."},
      {"L\n14 1\n0 0 0 0 0 0\n20\n1 1 1\n", H, H, H,
       "Only the magnetic z-component (RxType=3)can be calculated for the in-loop configuration."},
      {"L\n12 3\n0 0 0.5 0 0 0\n20\n1 1 1\n", H, H, H,
       "The Tx can not be in the ground for any of the loop sources."},
      {"L\n14 3\n0 0 0 0.2 0 5\n20\n1 1 1\n", H, H, H, "The Rx and the Tx must be at the same coordinates."},
      {"L\n7 3\n0 0 0 0 0 0\n20 x\n", H, H, H, "Error reading LoopSideX or LoopSideY."},
      {"L\n14 3\n0 0 0 0 0 0\nx\n", H, H, H, "Error reading LoopRadius."},
      {"L\n1 3\n0 0 0 100 0 0\n", "", "", "", "End of the data file where the loop size line is expected."},
      {"L\n72 3\n0 0 0 0 0 0\n2 100\n", H, H, H,
       "The number of wires forming the loop must be >=3for SourceType 72"},
      {"L\n72 3\n0 0 0 0 0 0\n3 0\n", H, H, H, "The loop area must be >0 m2 for SourceType 72"},
      {"L\n72 3\n0 0 0 0 0 0\n3.0 100\n", H, H, H,
       "Error reading the number of wire definitions or loop area for SourceType 72."},
      {"L\n72 3\n0 0 0 0 0 0\n3 100\n0 0\n0.003 0.004\n", H, H, H,
       "Two consecutive points of the Tx loop have the same coordinates (distance < 1 cm)."},
      {"L\n72 3\n0 0 0 0 0 0\n3 100\n0 0\n10 0\n", "", "", "",
       "Error reading wire end points for SourceType 72."},
      {"L\n7 7\n0 0 0 0 0 0\n10 10\n3 3 4\n", H, H, H,
       "Data transform outside interval [0..4](interval [0..3] for receiver polarization 7)."},
      {"L\n14 3\n0 0 0 0 0 0\n20\n-0.6 0 0\n", H, H, H,
       "Data transform outside interval [0..4](interval [0..3] for receiver polarization 7)."},
      {"L\n31 3\n0 0 -120 -100 0 -50 0 0 0.05\n1\n1 1 1\n", H, H, H,
       "Data transform has to be either 0 or 2 forsource type 31 (TEMPEST)."},
      {"L\n14 3\n0 0 0 0 0 0\n20\n1 x 1\n", H, H, H, "Error reading data transform parameters."},
      // Sizes and offsets the field grid holds.
      {"L\n12 3\n0 0 0 0 0 0\n1e300\n1 1 1\n", H, H, H,
       "The loop radius 1e+300 m must not exceed 100000 m in line 4 of the file."},
      {"L\n7 3\n0 0 0 0 0 0\n40 2e5\n1 1 1\n", H, H, H,
       "Each loop side 200000 m must not exceed 100000 m in line 4 of the file."},
      {"L\n3 3\n5 5 0 5 5 -1\n0\n1 1 1\n", H, H, H,
       "The horizontal distance 0 m between the dipole transmitter and the receiver must lie between 0.00016 "
       "and 794000 m in line 3 of the file."},
      // Waveform block.
      {H, "", "", "", "Error reading waveform definiton."},
      {H, "3\n", H, H, "Error reading waveform definiton."},
      {H, "2 1\n1 -1e-5 0 1 0\n", H, H, "Waveform type not implemented."},
      {H, "7\n", H, H, "Waveform type not implemented."},
      {H, "5\n", H, H, "Error reading system response definitions."},
      {H, "5 0\n", H, H, "Error in file  1 which references non-existing system response."},
      {H, "5 1\n", H, H, "Error in file  1 which references non-existing system response."},
      {H, "3 1\n1 0 0 1 0\n", H, H, "Waveform times must increase (T1>T0) in waveform  1 subwaveform  1."},
      {H, "3 1\n2 -1e-4 0 0 1\n", H, H, "Error reading sub waveform definitions."},
      {H, "3 1\n0\n", H, H, "N sub waveform must be >= 1."},
      {H, "3 1\n16385 65540*1\n", H, H, "More sub waveforms than a line holds in waveform  1."},
      {H, "6 2\n", H, H, "Wave type 6 only accepts 1 and only 1 waveform"},
      {H, "6 1\n21 0.04\n", H, H, "Wave type 6 only accepts up to 20 pulses/waves"},
      {H, "6 1\n3 0.04 1 -1\n", H, H, "Error reading waveform definiton."},
      {H, "6 1\n\n", H, H, "Error reading synthetic SR definition."},
      // Filter block.
      {H, H, "", "", "Error reading the number of filters."},
      {H, H, "x\n", H, "Error reading the number of filters."},
      {H, H, "0 1\n", H, "Error you must have a filter to enable frontgate."},
      {H, H, "1 0 1.0\n1 1.5 3e5\n0\n", H, "Error the damping factor for Gaussian LP filter has to be <=1"},
      {H, H, "1 0 1.0\n2 1 3e5\n0\n", H, "Error reading filter definitions before front gate."},
      {H, H, "1 0 1.0\n1 1 3e5\n", "", "Error reading filter definitions before front gate."},
      {H, H, "1 1 1.0\n1 1 3e5\n0\n1e-7\n3 1 1e5 1 1e5 1 1e5\n0\n", H,
       "The number of LP filters after the front gate must be 1 or 2, filter #  1"},
      {H, H, "1 1 1.0\n1 1 3e5\n0\n1e-7\n0\n0\n", H,
       "The number of LP filters after the front gate must be 1 or 2, filter #  1"},
      {H, H, "1 1 1.0\n1 1 3e5\n0\n1e-7\n1 1 1e5\n1 1 1e3\n", H,
       "The number of HP filters after the front gate must be 0, filter #  1"},
      {H, H, "1 1 1.0\n1 1 3e5\n0\n1e-7\n1 1\n", "", "Error reading filter definitions after front gate."},
      // Data lines.
      {H, H, H, "1e-5 3.2e-4 0 1 1\n", "Negative STD found in data set number   1"},
      {H, H, H, "1e-5 3.2e-4 0.05 1.5 1\n", "Waveform specified but not defined."},
      {H, "4 1\n1 -1e-5 0 1 0\n", H, "1e-5 3.2e-4 0.05 0 1\n", "Waveform specified but not defined."},
      {H, H, H, "% 1e-5 3.2e-4 0.05 1 1\n1e-5 3.2e-4 0.05 1 2\n",
       "Filter specified in data line   1 but not defined in header section."},
      {H, H, H, "1e-5 3.2e-4 0.05 1 -0.6\n",
       "Filter specified in data line   1 but not defined in header section."},
      {H, H, H, "1e-5 3.2e-4 0.05 1\n", "Error reading data line   1 in line 11 of the file."},
      {H, H, H, "1e-5 3.2e-4 0.05 1 x\n", "Error reading data line   1 in line 11 of the file."},
      {H, H, H, "% 1e-5 3.2e-4 0.05 1 1\n$\n", "No data found in data set number   1"},
      // Checks of the whole file.
      {H, syn, H, H, "Synthetic SR only for source type 73."},
      {poly7.c_str(), "0\n", H, H,
       "Source type 73 is only valid for the quasi static where the electric permittivity is set "
       "to zero. The model type therefore cannot be 7."},
      {H, "3 2\n1 -1e-5 0 1 0\n1 -1e-5 0 1 0\n", H, H, "We only accept 0 or 1 waveform per TEM file."},
      {H, H, "2\n1 1 3e5\n0\n1 1 3e5\n0\n", H, "Only 0 or 1 filter."},
      {H, "3 1\n1 -1e-5 2e-5 1 0\n", H, "3e-5 1 0.05 1 1\n1e-5 1 0.05 1 1\n",
       "End of ramp time T1 for waveform  1 subwaveform  1 must be smaller than than any gate time "
       "(T1<t_n)."},
      {H, "3 1\n1 2e-5 3e-5 1 0\n", H, "1e-5 1 0.05 1 1\n",
       "Begin of ramp time T0 for waveform  1 subwaveform  1 must be smaller than than any gate "
       "time (T0<t_n)."},
      {H, "3 1\n1 -1e-5 2e-6 1 0\n", H, "1e-5 1 0.05 1 1 1e-6 2e-5\n",
       "End of ramp time T1 for waveform  1 subwaveform  1 must be smaller than than any gate open "
       "time (T1<t_n)."},
      {H, ramp, H, "1e-5 1 0.05 1 1 2e-5 3e-5\n",
       "Gate center time must be between open and close gate times for all gates"},
      {H, "0\n", "0\n", "1e-5 1 0.05 0 0 2e-5 1e-6\n",
       "Gate center time must be between open and close gate times for all gates"},
      {H, ramp, "1 1 1.0\n1 1 3e5\n0\n2e-5\n1 1 1e5\n0\n", "1e-5 1 0.05 1 1\n",
       "Front Gate time for Front Gate  1 must be less than any gate times (FGTime<t_n)."},
      {H, "3 1\n1 -1e-5 1e-6 1 0\n", "1 1 1.0\n1 1 3e5\n0\n5e-7\n1 1 1e5\n0\n", "1e-5 1 0.05 1 1\n",
       "Front Gate time for Front Gate  1 must be larger than the last ramp time for ramp number  "
       "1."},
      {H, ramp, "1 1 1.0\n1 1 3e5\n0\n1e-7\n1 1 1e5\n0\n", "1e-5 1 0.05 1 1\n",
       "Distance between Front Gate time and ramp time must be larger than 1.e-07 s. Error ocurs "
       "for Front Gate  1 and ramp number  1."},
      {"L\n123 3\n0 0 0 0 0 0\n20\n1 1 1\n", "0\n", "1 0 1.0\n1 1 3e5\n1 1 10\n", "1e-5 1 0.05 0 1\n",
       "High pass filters cannot be used with Wtype 6."},
      {H, "0\n", "1 1 1.0\n1 1 3e5\n0\n1e-7\n1 1 1e5\n0\n", "1e-5 1 0.05 0 1\n",
       "When modelling a Front Gate the number of filters and the number of wave forms must be the "
       "same."},
      {H, H, "1 0 1.0\n1 1 0\n0\n", H, "Error in filter def #  1. Zero or negative cut off freq."},
      {H, H, "1 0 1.0\n1 -1 3e5\n1 -1 10\n", H, "Error in filter def #  1. Filter order mustbe 1."},
      {H, "3 1\n1 -2e-5 -1e-5 1 0\n", "1 1 1.0\n1 1 3e5\n0\n5e-6\n1 2 1e5\n0\n", H,
       "Error in filter def #  1. Filter order mustbe 1."},
      {poly.c_str(), syn, "1 1 1.0\n1 1 3e5\n0\n0\n1 1 1e5\n0\n", H,
       "Front Gate time must be larger then 0."},
      {poly.c_str(), syn, "0\n", H, "Wtype 6 works only with NFilters = 1."},
      {poly.c_str(), syn, "1 1 1.0\n1 1 3e5\n0\n1e-7\n1 1 1e5\n0\n", H,
       "Front gate cannot be used together with synthetic system response - wtype = 6."},
      {poly.c_str(), syn, "1\n3 1 1e5 1 2e5 1 3e5\n0\n", H, "Wtype 6 works only for 1 or 2 lowpass filters."},
  };
  // The counter makes a new file name for each case and also identifies the case in a failure
  // report, so inserting a case renumbers those after it.
  int k = 0;
  for (const Case& c : cases) {
    Parts p;
    if (c.header) p.header = c.header;
    if (c.waves) p.waves = c.waves;
    if (c.filters) p.filters = c.filters;
    if (c.data) p.data = c.data;
    // Messages carry the number of the data set and the row in the common table. Without this
    // reset, the second case would already be data set 2, and texts such as "data set number   1"
    // would no longer match.
    MDATA::Dat = MDATA::TDAT{};
    const std::string name = "case" + std::to_string(++k) + ".tem";
    // This compares pointers, not text: it is true just for the case built from poly7 itself.
    const int mtype = c.header == poly7.c_str() ? 7 : 1;
    EXPECT_EQ(read_fails(p.text(), name, mtype), c.message + suffix(name)) << "case " << k;
  }
  // The log keeps the opening line of the file and the message.
  const std::string text = log();
  // The log is not reopened between cases, so it still holds the opening line of the first case
  // after the last one has been read.
  EXPECT_NE(text.find("Reading TDEM data file      :" + path("case1.tem")), std::string::npos);
  EXPECT_NE(text.find("Error in filter def #  1. Zero or negative cut off freq. Data file: "),
            std::string::npos)
      << text;
}

TEST_F(TemFileTest, OwnFileOpenAndVoxelRuns) {
  // The set is registered under a name for which no file was written. READTDEMDATAFILE gets no
  // reader here and so has to open the file itself, which is the path that fails.
  const int n = add_set("missing.tem");
  EXPECT_EQ(fatal([&] { READTDEMDATAFILE(n); }).message, "Error open file." + suffix("missing.tem"));
  // Searching backwards from position 0 can match at the very start alone, so this requires the
  // opening line to be logged first, before the failed open is reported.
  EXPECT_EQ(log().rfind("Reading TDEM data file      :" + path("missing.tem") + "\n", 0), 0u);
  // A voxel run reads its own files without the opening line and the summary.
  units::close(kLog);
  // The lines logged for the missing file must be gone before the voxel run, since the last check
  // expects a log with nothing in it.
  ASSERT_TRUE(units::open(kLog, (dir_ / "log.txt").string()));
  MVOXELVARIABLES::VoxelMode = true;
  read(Parts{}.text());
  // The mode is a global, so it is set back before anything else reads a file.
  MVOXELVARIABLES::VoxelMode = false;
  EXPECT_EQ(log(), "");
}

// Numbers are printed in fixed widths, two places for the set and three for the data row, as the
// padded texts in RefusedFiles show. This test takes both one digit past their width: 100 and
// 1000.
TEST_F(TemFileTest, MessagesWidenNumbersThatDoNotFit) {
  // Data set 100 and data row 1000: the numbers stay readable.
  for (int s = 1; s < 100; ++s) add_set();
  // With 99 sets already added, the one that read_fails reads is number 100. No system response is
  // loaded, so the reference to response 1 is refused with that number in the text.
  Parts p;
  p.waves = "5 1\n";
  EXPECT_EQ(read_fails(p.text()),
            "Error in file 100 which references non-existing system "
            "response." +
                suffix());
  // The row in the message continues the rows of earlier sets: 999 rows taken plus the first line
  // of this file gives 1000. The line number stays 11, because it counts within the file.
  MDATA::Dat.NDataT = 999;
  p = Parts{};
  p.data = "1e-5 3.2e-4 0.05 1 x\n";
  EXPECT_EQ(read_fails(p.text()), "Error reading data line 1000 in line 11 of the file." + suffix());
}

TEST_F(TemFileTest, HeaderValues) {
  Parts p;
  // A polygon of four points whose fourth equals the first closes on itself;
  // the receiver angle of a six-number line stays 0.
  p.header = "P\n72 8\n0 0 -1 5 5 0\n4 250\n0 0\n100 0 ! a comment\n0 5\n0 0\n-0.4 0 2.4\n";
  p.waves = "0\n";
  p.filters = "0\n";
  p.data = "1e-5 1 0.05 0 0\n";
  int n = read(p.text());
  // This refers into Dat, to which the next read adds another set. It is used up to that read, and
  // the later checks index Dat again with the new n.
  const MDATA::TWIRELOOP& g = Dat.WireLoop[n - 1];
  EXPECT_EQ(g.LoopArea, 250.0);
  ASSERT_EQ(g.Wires.extent(1), 4);
  // Each wire holds the x and y of its start, then of its end, and the last one returns to the
  // first point. Here that closing wire has zero length and is accepted, whereas RefusedFiles
  // shows two successive listed points 5 mm apart (0.003, 0.004) being refused.
  const double wires[4][4] = {{0, 0, 100, 0}, {100, 0, 0, 5}, {0, 5, 0, 0}, {0, 0, 0, 0}};
  for (int i = 1; i <= 4; ++i)
    for (int r = 1; r <= 4; ++r) EXPECT_EQ(g.Wires(r, i), wires[i - 1][r - 1]) << i << r;
  EXPECT_EQ(g.Geometry[tem_geometry::kRxAng], 0.0);
  // Parameters 10 to 15 hold the six coordinates in the order of their line, transmitter before
  // receiver. Number 12 is the third value, -1, and number 15, checked further down, is the sixth,
  // -50.
  EXPECT_EQ(Dat.SetPar(12, n), -1.0);
  // Transforms are kept as read, fraction included, while the range check goes by the nearest
  // whole number: -0.4 counts as 0 and passes, but -0.6 in RefusedFiles counts as -1 and is
  // refused. Code that uses these parameters must round them too.
  EXPECT_EQ(Dat.SetPar(22, n), -0.4);
  EXPECT_EQ(Dat.SetPar(24, n), 2.4);
  // The rotated dipole: angles and primary-field uncertainty; transforms 2.4 0 2.
  p.header = "R\n31 3\n0 0 -120 -100 0 -50 10 -5 0.03\n\n2.4 0 2\n";
  // The line in the place of the loop size is blank here because source 31 takes no size from it,
  // but it must still be present. Without it the transform line would be taken in its place. The
  // input transform 2.4 counts as 2, one of the two values this source allows.
  n = read(p.text(), "b.tem");
  EXPECT_EQ(Dat.WireLoop[n - 1].Geometry[tem_geometry::kTxPitch], 10.0);
  EXPECT_EQ(Dat.WireLoop[n - 1].Geometry[tem_geometry::kTxRoll], -5.0);
  EXPECT_EQ(Dat.WireLoop[n - 1].Geometry[tem_geometry::kPrimaryFieldRelStd], 0.03);
  EXPECT_EQ(Dat.SetPar(15, n), -50.0);
  // The loop-size line of a rectangular loop runs on into the next line.
  p.header = "Q\n7 3\n0 0 0 0 0 0\n40\n30\n3 3 4\n";
  n = read(p.text(), "c.tem");
  EXPECT_EQ(Dat.SetPar(2, n), 40.0);
  EXPECT_EQ(Dat.SetPar(3, n), 30.0);
  EXPECT_EQ(Dat.SetPar(24, n), 4.0);
  // In-loop receiver in the ground 5 cm from the centre; circular loop at 1 m.
  for (const char* h : {"I\n14 3\n0 0 0 0.05 0 5\n20\n1 1 1\n", "I\n13 3\n0 0 0 1 0 0\n20\n1 1 1\n"}) {
    // These are the accepted sides of two distance limits whose refused sides are in RefusedFiles:
    // 0.05 m against 0.2 m for source 14, and 1 m against 0.99 m for source 13. A receiver at
    // exactly 1 m is still allowed.
    p.header = h;
    EXPECT_EQ(fatal([&] { read(p.text(), "d.tem"); }).message, "") << h;
  }
}

// One number in the file encodes both the kind of a low-pass filter and its parameter. Values
// within a tiny tolerance of a whole number from 0 up give type 0, fractions between 0 and 1 give
// type 1 and are kept as the damping, and -1 gives type 2. Other fractions above 1 are refused.
TEST(TemFilters, LowPassKinds) {
  struct Case {
    double x;
    bool ok;
    int type;
    double order;
  };
  // The near-whole cases pin the tolerance: 1.000000001 is taken as 1, while 2.999 is too far from
  // 3 and is refused.
  const Case cases[] = {{1.000000001, true, 0, 1.0},  {1.0, true, 0, 1.0},   {0.0, true, 0, 0.0},
                        {3.0000000001, true, 0, 3.0}, {0.5, true, 1, 0.5},   {-1.0, true, 2, -1.0},
                        {1.5, false, 0, 0.0},         {2.999, false, 0, 0.0}};
  for (const Case& c : cases) {
    // No case expects -9, so a call that reports success without setting the type fails the check.
    std::int16_t type = -9;
    double order = 0.0;
    ASSERT_EQ(lowpass_filter_type(c.x, type, order), c.ok) << c.x;
    if (!c.ok) continue;
    EXPECT_EQ(type, c.type) << c.x;
    // The comparison is exact on purpose: a near-whole input has to come back as the whole number
    // itself, not as the value read.
    EXPECT_EQ(order, c.order) << c.x;
  }
}

TEST_F(TemFileTest, FilterBlock) {
  const int n = add_set();
  // The block is followed by a marker line that must be the next line read, so reading one line
  // too few or too many fails here rather than in a later block. The result is returned as a copy,
  // while every call reads into the same set n. The later blocks thus also check that values of
  // the previous one are replaced.
  auto block = [&](const std::string& text) {
    std::istringstream in(text + "NEXT\n");
    ldio::LineReader unit(in);
    READTEMFILTERS(unit, n, "f.tem");
    std::string rest;
    unit.next(rest);
    EXPECT_EQ(rest, "NEXT") << text;  // positioned after the block
    return Dat.FilterSet[n - 1];
  };
  // "2 1": two filter sets with the front gate on, the scale kept at 1.
  MDATA::TFILTERSET f = block(
      "2 1 ! count, front gate\n2 1 3.0e5 0.5 2.0e5\n1 0.5 10\n0\n0\n1e-6\n\n2e-6 s\n"
      "1 1 1e5\n0\n2 1 1e5 1 2e5\n0\n");
  // The text first gives a low-pass and a high-pass line for each filter set, then one front gate
  // time per set, then another low-pass and high-pass line per set for the filters after the gate.
  // The blank line between the two times is skipped, and the "s" after 2e-6 is ignored.
  EXPECT_EQ(f.NFilters, 2);
  EXPECT_TRUE(f.UseFrontG);
  EXPECT_EQ(f.FrontGScale, 1.0);
  EXPECT_EQ(f.Filters[0].LowPassType, (std::vector<std::int16_t>{0, 1}));
  EXPECT_EQ(f.Filters[0].LowPassParam, (std::vector<double>{1.0, 0.5}));
  EXPECT_EQ(f.Filters[0].LowPassFreq, (std::vector<double>{3e5, 2e5}));
  // An order of 0.5 gets through because this test calls the block reader alone. The rule that the
  // order must be 1 belongs to the checks of the whole file, which run after the blocks have been
  // read.
  EXPECT_EQ(f.Filters[0].HighPassOrder, std::vector<double>{0.5});  // stored as read
  EXPECT_TRUE(f.Filters[1].LowPassFreq.empty());
  EXPECT_EQ(f.FrontGTime, (std::vector<double>{1e-6, 2e-6}));
  EXPECT_EQ(f.LPFiltersFG[1].NCutOff, 2);
  EXPECT_EQ(f.LPFiltersFG[1].FCutOff, (std::vector<double>{1e5, 2e5}));
  EXPECT_EQ(f.HPFiltersFG[1].NCutOff, 0);
  // The count alone; the front-gate form with a scale; "0 2" reads no sets.
  f = block("1\n1 -1 3e5\n0\n");
  EXPECT_FALSE(f.UseFrontG);
  EXPECT_EQ(f.Filters[0].LowPassType, std::vector<std::int16_t>{2});
  f = block("0 2\n");
  EXPECT_EQ(f.NFilters, 0);
  // A flag of 2 turns the front gate on just as 1 does. With a count of 0 nothing follows the
  // first line, not even gate times.
  EXPECT_TRUE(f.UseFrontG);
  f = block("1 0 0.5\n0\n0\n");
  // The scale is the third number of the line and is taken even though the flag before it switches
  // the front gate off.
  EXPECT_EQ(f.FrontGScale, 0.5);
  EXPECT_TRUE(f.Filters[0].LowPassFreq.empty());
}

TEST_F(TemFileTest, WaveformBlock) {
  const int n = add_set();
  // As in FilterBlock, the marker line shows that the block reader stops exactly at its end, and
  // every call reads into the same set n.
  auto block = [&](const std::string& text) {
    std::istringstream in(text + "NEXT\n");
    ldio::LineReader unit(in);
    READTEMWAVES(unit, n, "w.tem");
    std::string rest;
    unit.next(rest);
    EXPECT_EQ(rest, "NEXT") << text;
    return Dat.WaveSet[n - 1];
  };
  MDATA::TWAVESET w = block("1 5\n");
  EXPECT_EQ(w.Wtype, 1);
  // Type 1 has no waveform lines, so the 5 after it is not used as a count and the marker line is
  // next. Parameter 21 repeats the waveform type.
  EXPECT_EQ(w.NWaves, 0);
  EXPECT_EQ(Dat.SetPar(21, n), 1.0);
  w = block("3 1\n2 -1e-4 0 0 1 0 1e-6 1 0 !NSubWaves, T0_1,T1_1,A0_1,A1_1\n");
  ASSERT_EQ(w.Waveforms.size(), 1u);
  // The numbers after the count come in groups of four, T0 T1 A0 A1, and are split into one vector
  // per quantity. The first group rises from 0 to 1 between -1e-4 s and 0, the second falls back
  // to 0 by 1e-6 s. Each sub waveform also gets its own spline workspace.
  EXPECT_EQ(w.Waveforms[0].T0, (std::vector<double>{-1e-4, 0.0}));
  EXPECT_EQ(w.Waveforms[0].T1, (std::vector<double>{0.0, 1e-6}));
  EXPECT_EQ(w.Waveforms[0].A0, (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(w.Waveforms[0].A1, (std::vector<double>{1.0, 0.0}));
  EXPECT_EQ(w.Waveforms[0].SplineWork.size(), 2u);
  w = block("6 1\n3 0.04 1 -1 1\n1 0 1e-3 1 1\n");
  EXPECT_EQ(w.NSynSRPulses, 3);
  EXPECT_EQ(w.SynSRPeriod, 0.04);
  EXPECT_EQ(w.SynSRSignpattern[1], -1.0);
  // The sign pattern has more places than the three pulses given, and the unused ones are zero.
  EXPECT_EQ(w.SynSRSignpattern[3], 0.0);
  // A type 5 block refers to a response by number, so the count has to cover that number before
  // the block is read. With no response loaded, RefusedFiles gets an error for the same kind of
  // line.
  Dat.NSysResp = 2;
  w = block("5 2\n");
  EXPECT_EQ(w.SRID, 2);
  EXPECT_EQ(w.NWaves, 0);
}

TEST_F(TemFileTest, DataLinesAndGates) {
  Parts p;
  p.waves = "0\n";
  p.filters = "0\n";
  // Gate times on every line of a set longer than 1000 data; the table grows.
  std::string lines;
  for (int k = 1; k <= 1500; ++k) {
    const double t = 1e-5 * k;
    std::ostringstream l;
    // Seventeen significant digits bring a double back unchanged from text, which the exact
    // comparisons below depend on.
    l.precision(17);
    l << t << " 1e-9 0.05 0 0 " << 0.9 * t << " " << 1.1 * t << "\n";
    lines += l.str();
  }
  p.data = lines;
  int n = read(p.text());
  const MDATA::TGATESET& g = Dat.GateSet[n - 1];
  ASSERT_TRUE(g.FiniteGates);
  EXPECT_EQ(g.GateOpen.size(), 1500u);
  EXPECT_EQ(g.GateCloseIdx.size(), 1500u);
  // The product is grouped as in the loop, 1.1 times the finished time. Another grouping could
  // round differently and fail an exact comparison.
  EXPECT_EQ(g.GateClose[1499], 1.1 * (1e-5 * 1500));
  // With finite gates the earliest time is the opening of the first gate, 0.9e-5 s, rather than
  // its centre at 1e-5 s.
  EXPECT_EQ(Dat.SetPar(4, n), 0.9 * 1e-5);
  EXPECT_GE(MEMINV::NMaxData, 1500);
  EXPECT_EQ(DataTable(1500, 1), 1e-5 * 1500);
  EXPECT_NE(log().find("  Modelling finite length gates\n"), std::string::npos);
  // Only the last line without gate times: no finite gates, but the times
  // keep the extent the gates gave them; the next set starts after the first.
  p.data = "1e-5 1 0.05 0 0 5e-6 2e-5\n2e-5 1 0.05 0 0\n   $\n9 9 9 9 9\n";
  n = read(p.text(), "b.tem");
  EXPECT_FALSE(Dat.GateSet[n - 1].FiniteGates);
  EXPECT_TRUE(Dat.GateSet[n - 1].GateOpen.empty());
  EXPECT_EQ(Dat.SetPar(4, n), 5e-6);
  EXPECT_EQ(Dat.SetPar(5, n), 2e-5);
  // Rows are numbered on across sets: the first file filled 1 to 1500, so this one starts at 1501.
  EXPECT_EQ(Dat.DataSet[n - 1].IDataFirst, 1501);
  // The "$" ends the data even with blanks before it. The line of nines after it is not read and
  // does not count.
  EXPECT_EQ(Dat.DataSet[n - 1].NData, 2);
}

// Gate times must lie in the output grid of both filter densities' transforms,
// 10^(k/P) / (2 pi) for k from -7 P to 6 P (densities 10 and 14), less the
// forward's widening 10^(4/P) at each end: 4.00e-8 to 6.34e4 s. Beyond it the
// spline of the transient leaves the grid ("Spline index out of high range",
// from 1.4e5 s at density 10). Each end is read at its value and just beyond.
TEST_F(TemFileTest, GateTimesBeyondTheTransformsGridAreRefusedWithTheirLine) {
  // The densities are globals that decide the allowed time range. They are fixed here so the
  // limits do not depend on other settings, and set back at the end.
  const int low = OrgConValues::FDenseCSLow, high = OrgConValues::FDenseCSHigh;
  OrgConValues::FDenseCSLow = 10;
  OrgConValues::FDenseCSHigh = 14;
  const double two_pi = 6.283185307179586;
  // The widening 10^(4/P) is larger for the smaller density, so P = 10 sets both limits: 10^0.4 is
  // about 2.51, against 1.93 for P = 14. The lower end is 1.59e-8 * 2.51 = 4.00e-8 s and the upper
  // 1.59e5 / 2.51 = 6.34e4 s.
  const double lo = 1e-7 / two_pi * std::pow(10.0, 0.4), hi = 1e6 / two_pi / std::pow(10.0, 0.4);
  const auto t = [](double v) {
    std::ostringstream s;
    // Fewer digits could round a limit to its other side, or make the cases shifted by one part in
    // 1e12 equal to the limit itself.
    s.precision(17);
    s << v;
    return s.str();
  };
  // The message shows the limits rounded to three digits, but the check uses the full values: the
  // lower one is about 3.998e-8 s, so a time slightly below the printed 4.00E-08 is still
  // accepted.
  const std::string range = " must lie between 4.00E-08 s and 6.34E+04 s in line ";
  struct Case {
    std::string data, message;
  };
  const Case cases[] = {
      {t(lo) + " 1 0.05 0 0\n" + t(hi) + " 1 0.05 0 0\n", ""},
      {"1e-5 1 0.05 0 0\n" + t(hi * (1 + 1e-12)) + " 1 0.05 0 0\n", "Gate time" + range + "9"},
      {"1e300 1 0.05 0 0\n", "Gate time" + range + "8"},
      {t(lo * (1 - 1e-12)) + " 1 0.05 0 0\n", "Gate time" + range + "8"},
      {"1e-5 1 0.05 0 0 " + t(lo) + " 2e-5\n", ""},
      {"1e-5 1 0.05 0 0 9e-6 7e4\n", "Each gate open and close time" + range + "8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    Parts p;
    p.waves = "0\n";
    p.filters = "0\n";
    p.data = c.data;
    MDATA::Dat = MDATA::TDAT{};
    EXPECT_EQ(read_fails(p.text()), c.message.empty() ? "" : c.message + " of the file." + suffix());
  }
  // The loop uses expectations that do not end the test, so a failed case still gets to these two
  // lines.
  OrgConValues::FDenseCSLow = low;
  OrgConValues::FDenseCSHigh = high;
}

// The front gate widens the time range by the gate time.
TEST_F(TemFileTest, FrontGateTimeRange) {
  Parts p;
  p.waves = "3 1\n1 -1e-3 0 1 0\n";
  p.filters = "1 1 1.0\n1 1 3e5\n0\n2e-7\n1 1 1e5\n0\n";
  p.data = "1e-5 1 0.05 1 1\n1e-2 1 0.05 1 1\n";
  const int n = read(p.text());
  // The front gate at 2e-7 s lies before the first datum at 1e-5 s and becomes the lower end. It
  // has to be more than 1e-7 s after the ramp end, here at 0, or the file is refused.
  EXPECT_DOUBLE_EQ(Dat.SetPar(4, n), 2e-7);
  // The upper end is again counted from the ramp start at -1e-3 s: 1e-2 + 1e-3 = 1.1e-2 s.
  EXPECT_DOUBLE_EQ(Dat.SetPar(5, n), 1e-2 + 1e-3);
  EXPECT_NE(log().find("  Modelling front gate\n"), std::string::npos);
}

TEST_F(TemFileTest, SyntheticResponsesAreShared) {
  Parts p;
  p.header = kPolygonHeader;
  p.waves = "6 1\n2 0.04 1 -1\n2 -1e-3 0 0 1 0 1e-5 1 0\n";
  p.data = "2e-5 1 0.05 1 1\n4e-5 1 0.05 1 1\n";
  // The number of responses is held both in Dat and in MSYSRESPCONV, and both are set to 1 so that
  // the first synthetic response gets number 2.
  Dat.NSysResp = 1;  // one response of the ".ssr" file
  MSYSRESPCONV::SETNSYSRESP(1);
  // Both files have the same waveform and filters, so the second finds the response of the first
  // instead of adding one, and the total stays at 2.
  const int a = read(p.text(), "a.tem");
  const int b = read(p.text(), "b.tem");
  EXPECT_EQ(Dat.WaveSet[a - 1].SRID, 2);
  EXPECT_EQ(Dat.WaveSet[b - 1].SRID, 2);
  EXPECT_EQ(MSYSRESPCONV::NSysResp, 2);
  EXPECT_TRUE(fs::exists(dir_ / "SynSRID02.txt"));
  // Another period: a new response with the same samples, no new file or slot.
  p.waves = "6 1\n2 0.02 1 -1\n2 -1e-3 0 0 1 0 1e-5 1 0\n";
  const int c = read(p.text(), "c.tem");
  EXPECT_EQ(Dat.WaveSet[c - 1].SRID, 3);
  EXPECT_EQ(MSYSRESPCONV::GETSYSTEMRESPONSEPERIOD(3), 0.02);
  std::vector<double> t2, v2, t3, v3;
  // Asking for more than 10 samples first keeps the equality checks below from passing on empty
  // vectors.
  ASSERT_GT(MSYSRESPCONV::GETSYSRESP(2, t2, v2), 10);
  MSYSRESPCONV::GETSYSRESP(3, t3, v3);
  EXPECT_EQ(t3, t2);
  EXPECT_EQ(v3, v2);
  EXPECT_FALSE(fs::exists(dir_ / "SynSRID03.txt"));
  // A slot keeps the number of the set that first used a configuration, and an unused slot is 0.
  // Slot 1 is still free although response 3 exists, since a change of period alone takes no slot.
  EXPECT_EQ(Dat.SynSRSets[0], a);
  EXPECT_EQ(Dat.SynSRSets[1], 0);
  // The file holds one line per sample.
  std::ifstream in(dir_ / "SynSRID02.txt");
  int lines = 0;
  for (std::string s; std::getline(in, s);) ++lines;
  EXPECT_EQ(lines, MSYSRESPCONV::SysResp[1].N);
  // Up to 20 distinct configurations; the 21st is refused.
  for (int k = 2; k <= 20; ++k) {
    // The cut-offs run from 102000 to 120000 Hz, 19 new configurations. Together with the one
    // already stored they fill the 20 slots exactly, so 5e5 Hz below is the first that finds no
    // room.
    p.filters = "1\n1 1 " + std::to_string(1e5 + 1e3 * k) + "\n0\n";
    read(p.text(), "k" + std::to_string(k) + ".tem");
  }
  EXPECT_EQ(Dat.SynSRSets[19], Dat.NDSAlloc);
  p.filters = "1\n1 1 5e5\n0\n";
  EXPECT_EQ(read_fails(p.text(), "z.tem"),
            "More than 20 different waveform and filter configuration used  in mod file with "
            "synthetic SR. This is not possible." +
                suffix("z.tem"));
}

TEST_F(TemFileTest, Da2SectionsReadInTurn) {
  Parts p;
  // The "$" is what separates the sections: reading stops there and leaves the reader at the label
  // of the next one. The blank line before it is skipped.
  p.data = "1e-5 3.2e-4 0.05 1 1\n\n$\n";
  Parts q;
  q.header = "Second sounding\n14 3\n0 0 0 0 0 0\n30\n1 1 1\n";
  q.data = "2e-5 1e-4 0.05 1 1\n3e-5 1e-4 0.05 1 1\n";
  std::istringstream in("da2 title\n" + p.text() + q.text());
  ldio::LineReader unit(in);
  std::string title;
  // The title belongs to the container file, not to a section. The caller has to take it off
  // first, or it would be read as the first label.
  unit.next(title);
  const int a = add_set("da2"), b = add_set("da2");
  READTDEMDATAFILE(a, &unit);
  // READTDEMDATAFILE does not add its rows to the running total, so the caller does it between
  // sections. Without this step the second section would start at row 1 again and overwrite the
  // first, instead of starting at row 2.
  Dat.NDataT += Dat.DataSet[a - 1].NData;
  READTDEMDATAFILE(b, &unit);
  EXPECT_EQ(Dat.DataSet[a - 1].NData, 1);
  EXPECT_EQ(Dat.DataSet[b - 1].NData, 2);
  EXPECT_EQ(Dat.DataSet[b - 1].Label.substr(0, 15), "Second sounding");
  EXPECT_EQ(Dat.SetPar(2, b), 30.0);
  EXPECT_EQ(Dat.DataSet[b - 1].IDataFirst, 2);
  // When a reader is passed in, neither the opening line nor the summary is logged.
  EXPECT_EQ(log(), "");
}

// Every prefix and every line replaced by a word of a valid file with a
// polygon loop, finite gates and the front gate: no crash; a cut before the
// data, and any replaced line but the label, ends with a message.
TEST_F(TemFileTest, DamagedFilesEndWithAMessage) {
  Parts p;
  p.header = "Damaged\n72 3\n0 0 0 0 0 0\n4 1e4\n-50 -50\n50 -50\n50 50\n-50 50\n3 3 3\n";
  p.waves = "3 1\n1 -1e-5 0 1 0\n";
  p.filters = "1 1 1.0\n1 1 3e5\n0\n1e-6\n1 1 1e5\n0\n";
  p.data = "1e-5 3.2e-4 0.05 1 1 9e-6 1.1e-5\n% removed\n4e-5 2.2e-5 0.05 1 1 3e-5 5e-5\n$\n";
  // The undamaged text must read without an error, otherwise the failures below would say nothing
  // about the damage.
  ASSERT_EQ(fatal([&] { read(p.text(), "valid.tem"); }).message, "");
  const std::vector<std::string> lines = test_support::lines(p.text());
  // The data block is the last 4 of 21 lines, so this is 17, the zero-based index of the first
  // data line. A cut at 17 keeps all the blocks and no data and must still fail. Longer prefixes
  // hold at least one datum and may be valid, so no message is required of them.
  const std::size_t first_data = lines.size() - 4;
  int k = 0;
  for (std::size_t cut = 0; cut < lines.size(); ++cut) {
    std::string prefix;
    for (std::size_t i = 0; i < cut; ++i) prefix += lines[i] + "\n";
    const Fatal f = fatal([&] { read(prefix, "t" + std::to_string(++k) + ".tem"); });
    if (cut <= first_data) { EXPECT_NE(f.message, "") << "cut " << cut; }
  }
  // The loop starts at 1 because any text is a valid label. The removed line and the closing "$"
  // are replaced as well: "word" has no leading percent sign or "$", so it is read as a data line
  // and refused.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string text;
    for (std::size_t j = 0; j < lines.size(); ++j) text += (j == i ? "word" : lines[j]) + "\n";
    const Fatal g = fatal([&] { read(text, "r" + std::to_string(++k) + ".tem"); });
    EXPECT_NE(g.message, "") << "line " << i + 1;
  }
}

}  // namespace
