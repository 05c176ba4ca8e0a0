// Forward-data files of hand-filled sets, compared with their expected text.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "model/mmrs_loops.hpp"
#include "theo_data_fixture.hpp"

namespace theo_test {
namespace {

using MDATA::Dat;
using MOUTPUTTHEODATA::WRITETHEODATA;
using test_support::fatal_message;

// One filter of one first-order low-pass cut-off at 300 kHz.
void one_lowpass(int n) {
  // Set numbers start at 1 while the container starts at 0, hence n - 1. NFilters must agree with
  // the length of Filters. The high-pass lists are left alone, which is why the expected DC/IP and
  // SIP files show a bare 0 on the line after the low-pass cut-off.
  auto& f = Dat.FilterSet[n - 1];
  f.NFilters = 1;
  f.Filters.resize(1);
  f.Filters[0].LowPassParam = {1.0};
  f.Filters[0].LowPassFreq = {3e5};
}

// Text that closes both the low-pass and the high-pass line of a FEM file. The blank after "(Hz)"
// belongs to the expected text, so trimming it would break the comparison.
std::string fem_comment() {
  return "             !LP/HP: NCutOff (0->no filter), FOrder(1,NCutOff), FCutOff(1,NCutOff) (Hz) ";
}

// Four sets of different types go through one WRITETHEODATA call. Each set lands in the file
// numbered after its place in the container, so the order of the hand_set calls decides which
// fwr(k) holds which type.
TEST_F(TheoDataTest, FrequencyDomainFiles) {
  // FEM: polygon loop at UTM coordinates, a low-pass list of 20 cut-offs.
  const int fem = hand_set(MDATA::kDTypeFEM, "FEM polygon",
                           {{1, 72}, {10, 512300.25}, {11, 1.5}, {22, 2}, {23, 2}},
                           {{{1000.0, 2.5e-3, 0.05, 1, 3, 0, 0}}, {{2000.0, -1.25e-3, -0.02, 1, 3, 0, 0}}});
  auto& g = Dat.WireLoop[fem - 1];
  g.LoopArea = 100.0;
  // Four rows by three wires, addressed from 1. Just rows 1 and 2 are filled, with the x and y of
  // each wire's begin point, and these are the two numbers on each wire line of the expected file.
  g.Wires.assign({4, 3});
  const double pts[3][2] = {{0, 0}, {10, 0}, {0, 20}};
  for (int i = 1; i <= 3; ++i) {
    g.Wires(1, i) = pts[i - 1][0];
    g.Wires(2, i) = pts[i - 1][1];
  }
  auto& f = Dat.FilterSet[fem - 1];
  f.NFilters = 1;
  f.Filters.resize(1);
  // Orders are stored as reals but appear in the file as integers: 1.0 becomes "   1" and the
  // high-pass 2.0 becomes "   2".
  f.Filters[0].LowPassParam.assign(20, 1.0);
  f.Filters[0].LowPassFreq.assign(20, 1e5);
  f.Filters[0].HighPassOrder = {2.0};
  f.Filters[0].HighPassFreq = {30.0};
  // HEM: the comment on the first line only, a negative STD kept with its sign.
  hand_set(MDATA::kDTypeHEM, "HEM", {{10, 0}, {11, 0}, {12, -30}, {13, 7.9}, {14, 0}, {15, -30}},
           {{{900.0, 250.0, -1.0, 7.9, 1, 1, 3}}, {{7200.0, 120.0, 0.05, 7.9, 2, 1, 3}}});
  // MT and surface waves.
  hand_set(MDATA::kDTypeMT, "MT", {{20, 2}}, {{{0.1, 250.0, -0.05, 2}}});
  hand_set(MDATA::kDTypeSWD, "SWD", {{22, 1}, {23, 1}, {24, 1}}, {{{12.5, 310.0, 0.03, 0}}});
  WRITETHEODATA();
  // The count and all 20 pairs must stay on a single line: 4 characters for the count plus 20
  // times 12 for order and frequency, 244 in all before the comment text starts. A writer that
  // wraps long records would fail here.
  std::string lp = "  20";
  for (int k = 0; k < 20; ++k) lp += "   1 1.00E+05";
  // The second STD is stored as -0.02 but expected as 2.00E-02, so a FEM file drops the sign,
  // unlike the HEM file below. Header rows 10 and 11 supply the first two positions, and rows 22
  // and 23 the input and output codes.
  EXPECT_EQ(slurp(fwr(1)),
            "FEM polygon\n"
            " 512300.25     1.50     0.00     0.00     0.00     0.00 !Tx X, Y, Z, Rx X, Y, Z\n"
            "   3     100.00                                 !NWires, Loop Area\n"
            "     0.00     0.00                               !Wire begin points (x0,y0), first point to "
            "last point\n"
            "    10.00     0.00                               !Wire begin points (x0,y0), first point to "
            "last point\n"
            "     0.00    20.00                               !Wire begin points (x0,y0), first point to "
            "last point\n"
            "   2   2                      !Inp/out: Inp, Out (0->H,2->B,4->rhoa)\n"
            "   1                          !NFilters (0->no filters at all, else 1,2...) \n" +
                lp + fem_comment() + "\n   1   2 3.00E+01" + fem_comment() + "\n" +
                " 1.000E+03  2.50000E-03 5.00E-02  1  3  0  0\n"
                " 2.000E+03 -1.25000E-03 2.00E-02  1  3  0  0\n");
  EXPECT_EQ(slurp(fwr(2)),
            "HEM\n"
            "     0.00     0.00   -30.00     7.90     0.00   -30.00 !Tx X, Y, Z, Rx X, Y, Z\n"
            " 9.0000E+02  2.500E+02 -1.000E+00 7.900E+00  1  1  3     "
            "!Freq, DataVal, DataValStd, CoilSep, DataType,SourceType(1), ReceiverType(1-3)\n"
            " 7.2000E+03  1.200E+02 5.000E-02 7.900E+00  2  1  3\n");
  // Header row 20 gives the polarization line. The STD goes in as -0.05 and comes out as 5.00E-02,
  // without its sign.
  EXPECT_EQ(slurp(fwr(3)),
            "MT\n   2                          !Field polarization, 1->Ex/Hy, 2->Ey/Hx\n"
            " 1.000E-01  2.500E+02 5.00E-02  2\n");
  EXPECT_EQ(slurp(fwr(4)),
            "SWD\n   1   1   1                  !Inp, Out, Inv (0->wavenumber,1->phase vel.)\n"
            "   12.50  3.1000E+02  3.00E-02  0\n");
}

TEST_F(TheoDataTest, MagneticResonanceFile) {
  const int n = hand_set(MDATA::kDTypeMRS, "MRS sounding", {{1, 72}},
                         {{{0.04, 1.5e-7, 2e-8, 0.25, 1.5, 0}}, {{0.08, -7.5e-8, 2e-8, 0.25, 1.5, 2}}});
  // A second MRS set with its own pulse length and temperature.
  const int m = hand_set(MDATA::kDTypeMRS, "MRS second", {{1, 72}}, {{{0.04, 1e-7, 2e-8, 0.5, 0.0, 1}}});
  // The MMRS lists are indexed by set number minus 1, so they are sized by the last set number,
  // after both sets exist. The reference tx below points into MRSLoops and would dangle if that
  // list were resized later in the test.
  MMRS::MRSLoops.assign(static_cast<std::size_t>(m), {});
  MMRS::RxLoops.assign(static_cast<std::size_t>(m), {});
  MMRS::EarthField.assign(static_cast<std::size_t>(m), {});
  MMRS::TwoLoopsFlag.assign(static_cast<std::size_t>(m), 0);
  auto& tx = MMRS::MRSLoops[0];
  tx.X = 10.0;
  tx.NTurns = 2;
  tx.NWires = 2;
  tx.Wires.assign({4, 2});
  tx.Wires(1, 1) = -25.0;
  tx.Wires(2, 1) = 0.0;
  tx.Wires(1, 2) = 25.0;
  // A y value such as "   0.00" takes seven characters. "1234.50" needs all seven for its digits,
  // so the expected line grows by one character to keep a blank between x and y.
  tx.Wires(2, 2) = 1234.5;  // wider than its field
  // The first two values share one line of the file, and the fourth is expected as 912.50, without
  // its sign.
  MMRS::EarthField[0] = {65.0, 2.5, 0.0, -912.5};
  MMRS::SetPulseLength = {0.04, 0.08};
  MMRS::SetTemperature = {283.15, 300.0};
  // Entries 0 and 1 of the lists above belong to the two sets only if the sets are numbered one
  // after the other.
  ASSERT_EQ(m, n + 1);
  WRITETHEODATA();
  EXPECT_EQ(slurp(fwr(1)),
            " MRS sounding\n"
            "  72     0\n"
            "  1.00000000E+01  0.00000000E+00  0.00000000E+00\n"
            "  2\n"
            " -25.00   0.00\n"
            "  25.00 1234.50\n"
            "  65.00   2.50\n"
            "   0.04\n"
            "  2\n"
            "   912.50\n"
            "  283.15\n"
            "  4.0000E-02   1.5000E-07   2.0000E-08   2.5000E-01   1.5000E+00  0\n"
            "  8.0000E-02  -7.5000E-08   2.0000E-08   2.5000E-01   1.5000E+00  2\n");
  // Entry 1 of the pulse lengths and temperatures must reach the second file. A writer that used
  // entry 0 for both sets would give 0.04 and 283.15 here.
  const std::string second = slurp(fwr(2));
  EXPECT_NE(second.find("\n   0.08\n"), std::string::npos) << second;
  EXPECT_NE(second.find("\n  300.00\n"), std::string::npos) << second;
  // The fixture's TearDown does not touch these run-wide lists, so they are emptied here to keep
  // them out of later tests.
  MMRS::MRSLoops.clear();
  MMRS::RxLoops.clear();
  MMRS::EarthField.clear();
  MMRS::TwoLoopsFlag.clear();
  MMRS::SetPulseLength.clear();
  MMRS::SetTemperature.clear();
}

// DC: spacings from memory (20, 21), electrode positions re-read (22..25).
TEST_F(TheoDataTest, DirectCurrentFiles) {
  // This set keeps the fixture's "none.dat", which is never created: source type 20 has to be
  // written without opening a data file.
  hand_set(MDATA::kDTypeDC, "Schlumberger", {{1, 20}, {22, 1}, {23, 1}, {24, 1}},
           {{{10.0, 100.0, 0.05, 10.0}}});
  const int b = hand_set(MDATA::kDTypeDC, "Profile", {{1, 22}, {22, 0}, {23, 0}, {24, 0}},
                         {{{0, -12.5, -0.05}}, {{0, 8.25, 0.04}}});
  // Positions come from this file and values from memory. The file says 9 and 8 where the forward
  // response is -12.5 and 8.25, so a mix-up would show in the expected text. The indented % line
  // must not be counted as a datum, or the second line would get positions 5 to 35.
  Dat.DataSet[b - 1].DataFile = path("p.dcp");
  std::ofstream(path("p.dcp")) << "Profile\n22\n0 0 0\n0 10 20 30 9 0.05\n   % 5 15 25 35 1 1\n"
                                  "512300.5 512310.5 512320.5 512330.5 8 0.04\n";
  WRITETHEODATA();
  EXPECT_EQ(slurp(fwr(1)),
            "Schlumberger\n"
            "  20                          !SourceType "
            "(20->Sch,21->Wen,22->Wen(x),23->Wen(x,y),24->Wen(x,y,z),25->Log)\n"
            "   1   1   1   0              !Inp, Out, Inv (0->pot,1->rhoa), OutputMidPoint\n"
            "   10.00  1.0000E+02 5.00E-02\n");
  EXPECT_EQ(slurp(fwr(2)),
            "Profile\n"
            "  22                          !SourceType "
            "(20->Sch,21->Wen,22->Wen(x),23->Wen(x,y),24->Wen(x,y,z),25->Log)\n"
            "   0   0   0   0              !Inp, Out, Inv (0->pot,1->rhoa), OutputMidPoint\n"
            "    0.0   10.0   20.0   30.0  -1.2500E+01 -5.00E-02\n"
            " 512300.5 512310.5 512320.5 512330.5  8.2500E+00 4.00E-02\n");
}

// Forward data that are not finite are never written: no file of any set.
TEST_F(TheoDataTest, NonFiniteForwardDataWriteNoFile) {
  hand_set(MDATA::kDTypeMT, "MT", {{20, 2}}, {{{0.1, 250.0, -0.05, 2}}});
  const int swd = hand_set(MDATA::kDTypeSWD, "SWD", {{22, 1}, {23, 1}, {24, 1}},
                           {{{12.5, 310.0, 0.03, 0}}, {{25.0, 320.0, 0.03, 0}}});
  // IDataFirst counts from 1 and FwrData from 0, so the unshifted index hits the second datum of
  // the set. Set 1 is finite and would be written first, so its missing file shows that the check
  // covers all sets before any output begins.
  MEMINV::FwrData[std::size_t(Dat.DataSet[swd - 1].IDataFirst)] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(fatal_message([] { WRITETHEODATA(); }),
            "Forward response is not finite: NaN at datum 2 of data set 2 (file: " + path("none.dat") +
                "), model 1");
  EXPECT_FALSE(fs::exists(fwr(1)));
  EXPECT_FALSE(fs::exists(fwr(2)));
}

TEST_F(TheoDataTest, DirectCurrentStops) {
  // Type 26 is not one the DC writer handles. The stop message names just the routine, so the
  // number itself is looked for in the log. The file placed beforehand must survive the stop.
  hand_set(MDATA::kDTypeDC, "Unsupported", {{1, 26}}, {});
  std::ofstream(fwr(1)) << "old\n";
  EXPECT_EQ(fatal_message([] { WRITETHEODATA(); }), "Error in subroutine WriteDCDataFile");
  EXPECT_NE(log().find("SourceType=26 not implemented\n"), std::string::npos);
  EXPECT_EQ(slurp(fwr(1)), "old\n");

  // A fresh container makes the next set number 1 again, so the three stops below concern fwr(1)
  // as well.
  Dat = MDATA::TDAT{};
  MDATA::Dat.NDataT = 0;
  // Two data of source type 22, hence two position lines of four values each are needed. The same
  // set serves all three stops, and only the data file changes between them.
  const int b = hand_set(MDATA::kDTypeDC, "Short", {{1, 22}}, {{{0, 1, 0.1}}, {{0, 1, 0.1}}});
  Dat.DataSet[b - 1].DataFile = path("s.dcp");
  std::ofstream(path("s.dcp")) << "Short\n22\n0 0 0\n0 10 20\n";
  EXPECT_EQ(fatal_message([] { WRITETHEODATA(); }),
            "Too few values in line 4 of data file: " + path("s.dcp"));
  // The line is now complete, but it serves only the first datum and the file ends before the
  // second.
  std::ofstream(path("s.dcp")) << "Short\n22\n0 0 0\n0 10 20 30\n";
  EXPECT_EQ(fatal_message([] { WRITETHEODATA(); }),
            "Data file ended before all its data were re-read: " + path("s.dcp"));
  fs::remove(path("s.dcp"));
  EXPECT_EQ(fatal_message([] { WRITETHEODATA(); }), "Can not open data file to re-read: " + path("s.dcp"));
  EXPECT_FALSE(fs::exists(units::staged_name(fwr(1))));
}

// DC/IP profile: three DC data, the second with two IP gates; a wave count
// of 0 in the data file (no wave lines), gate modelling switched on there, and
// removed lines (also indented) between the data lines.
class DcIpFile : public TheoDataTest {
 protected:
  // DC data come first in the table and the gates after them. Columns 9 and 10 hold the first and
  // last index of a datum's gates, and a last below the first means none: datum 1 has 4 to 3
  // (empty), datum 2 has 4 to 5, datum 3 has 6 to 5 (empty). For a gate row, column 1 is its time.
  int make(int stype) {
    const int n = hand_set(MDATA::kDTypeDCIP, "DCIP line", {{1, stype}, {22, 0}, {23, 0}, {24, 0}},
                           {{{0, 1.5, 0.03, 0, 0, 0, 0, 0, 4, 3, 0, 1, 1}},
                            {{0, -2.5, 0.03, 0, 0, 0, 0, 0, 4, 5, 0, 1, 1}},
                            {{0, 3.5, -0.03, 0, 0, 0, 0, 0, 6, 5, 0, 1, 1}},
                            {{1e-3, 0.25, 0.1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
                            {{2e-3, 0.125, 0.1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}}});
    Dat.DataSet[n - 1].DataFile = path("d.dcp");
    // The unremoved lines after the header match the table rows one to one: three DC lines, then
    // the positions of datum 2 repeated for its two gates.
    std::ofstream(path("d.dcp"))
        << "DCIP line\n"
        << stype
        << "\n0 0 0\n1 !NFilters\n1 1 3e5\n0\n0 !NWaves\n1\n"
           "%  heading\n0 1 2 3 0 0 0\n  % 9 9 9 9 0 0 0\n1 2 3 4 0 0 0\n2 3 4 5 0 0 0\n"
           "1 2 3 4 0 0 0\n1 2 3 4 0 0 0\n";
    one_lowpass(n);
    // Memory holds one wave while the file just written says 0. The expected output has NWaves 1,
    // so the wave header is taken from memory, and the file's own count is needed only to find
    // where its data lines begin.
    Dat.IPWaveSet[n - 1].NWaves = 1;
    Dat.IPWaveSet[n - 1].Waves.resize(1);
    return n;
  }
};

// The gate lines carry 2 in the RhoaLine column, the number of the DC datum they refer to, and end
// with their time. The file is expected to say ModelG=0 even though the data file had 1, and the
// negative STD of the third datum keeps its sign.
TEST_F(DcIpFile, LinesInReaderOrder) {
  make(272);
  WRITETHEODATA();
  const std::string tail = "         1         1";
  EXPECT_EQ(
      slurp(fwr(1)),
      "DCIP line\n"
      " 272                          !SourceType (272->4-electrodes on profile mode,273->4-electrodes mode, "
      "274->4-electrodes in layered halfspace, 275->4-electrodes on 2D mesh)\n"
      "   0   0   0                  !Inp, Out, Inv (0->pot,1->rhoa)\n"
      "   1                          !NFilters\n"
      "   1   1.0000000E+00   3.0000000E+05\n"
      "   0\n"
      "   1                          !NWaves\n"
      "   0   0  0.0000E+00  0.0000E+00\n"
      "   0                          !ModelG=0 -> No Gates Modeling\n"
      "%     xA      xM      xN      xB        Res/Char         STD  RhoaLine  FilterID    WaveID\n"
      "    0.00    1.00    2.00    3.00   1.5000000E+00  3.0000E-02         1" +
          tail +
          "\n"
          "    1.00    2.00    3.00    4.00  -2.5000000E+00  3.0000E-02         2" +
          tail +
          "\n"
          "    2.00    3.00    4.00    5.00   3.5000000E+00  -3.0000E-02         3" +
          tail +
          "       !Time\n"
          "    1.00    2.00    3.00    4.00   2.5000000E-01  1.0000E-01         2" +
          tail +
          "  1.0000E-03\n"
          "    1.00    2.00    3.00    4.00   1.2500000E-01  1.0000E-01         2" +
          tail + "  2.0000E-03\n");
}

TEST_F(DcIpFile, StopsKeepTheOldFile) {
  const int n = make(276);  // no reader gives it
  std::ofstream(fwr(1)) << "old\n";
  EXPECT_EQ(fatal_message([] { WRITETHEODATA(); }), "Error in subroutine WriteDCIPDataFile");
  EXPECT_NE(log().find("SourceType = 276 not implemented\n"), std::string::npos);
  EXPECT_EQ(slurp(fwr(1)), "old\n");
  // A valid source type lets the same set get past the first stop and reach the check of the gate
  // indices.
  Dat.SetPar(1, n) = 272;
  // Datum 2 now claims gates 4 to 9 in a set of five data.
  MEMINV::DataTable(2, 10) = 9;  // past the set's last datum
  EXPECT_EQ(fatal_message([] { WRITETHEODATA(); }), "IP data references outside data set 1");
  EXPECT_EQ(slurp(fwr(1)), "old\n");
  EXPECT_FALSE(fs::exists(units::staged_name(fwr(1))));
}

// SIP: positions after the data file's filter lines, the heading and removed
// lines skipped; every datum gets a deviate, AddNoise2Scr 2 doubles the spread.
TEST_F(TheoDataTest, SpectralIpFile) {
  // Columns 9 and 10 of a SIP row are the TransID and FilterID of the file, unlike in a DC/IP row,
  // where they are gate indices.
  const int n = hand_set(
      MDATA::kDTypeSIP, "SIP", {{1, 272}},
      {{{1.0, 10.0, 0.01, 0, 0, 0, 0, 0, 1, 1}}, {{10.0, 9.5, -0.01, 0, 0, 0, 0, 0, 1, 1}}});
  Dat.DataSet[n - 1].DataFile = path("s.sip");
  std::ofstream(path("s.sip")) << "SIP\n272\n1\n1 1 3e5\n0\n %  heading\n0 1 2 3 1 10 0.01\n% 5 5 5 5 1 1 1\n"
                                  "0 1 2 3 10 9.5 0.01\n";
  one_lowpass(n);
  // Written with the noise setting at 0, so the values must equal the forward response exactly.
  WRITETHEODATA();
  const std::string data1 =
      "    0.00    1.00    2.00    3.00   1.0000000E+00   1.0000000E+01 1.0000E-02         1         1\n";
  EXPECT_EQ(slurp(fwr(1)),
            "SIP\n 272                          !Source type\n   1                          !NFilters\n"
            "   1   1.0000000E+00   3.0000000E+05\n   0\n"
            " %     xA      xM      xN      xB    Freq(Hz)Data   RelSTD TransID  FilterID \n" +
                data1 +
                "    0.00    1.00    2.00    3.00   1.0000000E+01   9.5000000E+00 -1.0000E-02         1      "
                "   1\n");
  OrgConValues::AddNoise2Scr = 2;
  // GASDEV keeps state between calls, so it is reset before the write and again before the test
  // draws its own deviate. Both sequences then start at the same point.
  RESETGASDEV();
  // The log keeps growing over both writes. Searching from this offset makes sure the noise
  // messages come from the second one.
  const std::size_t before = log().size();
  WRITETHEODATA();
  // The seed that the fixture's fixed clock of 12.345 s leads to, as the log line checked below
  // confirms. The first deviate drawn from it belongs to the first datum.
  int idum = -1234;
  RESETGASDEV();
  const float g = 2.0f * GASDEV(idum);
  const auto text = slurp(fwr(1));
  // The heading with its line end is 78 characters, so skipping 80 starts two characters into the
  // data line. Adding 48 gives offset 50 of that line, where the last 14 characters of the 16-wide
  // data field lie: four positions of 8 and a frequency of 16 take offsets 0 to 47, and the field
  // runs from 48 to 63.
  const std::string first = text.substr(text.find(" %     xA") + 80);
  // The STD is relative: response 10.0 with STD 0.01 gives 10 * (1 + g * 0.01), so a g of 1.5
  // would be written as 10.15.
  EXPECT_EQ(first.substr(48, 14), ffmt::ES(10.0 * (1.0 + static_cast<double>(g) * 0.01), 14, 7));
  EXPECT_NE(log().substr(before).find("Random generator initialized with IDum :     -1234\n"),
            std::string::npos);
  EXPECT_NE(log().substr(before).find("Gaussian dist. noise added to fwr file(s)"), std::string::npos);
}

}  // namespace
}  // namespace theo_test
