// The MRS data-file reader and the pulse-moment table.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver/mparveloinc.hpp"
#include "forward/tem/tem_file_support.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "model/mmrs_loops.hpp"
#include "model/mrspulsemoments.hpp"
#include "model/mtmodid.hpp"
#include "mrs/inputmrs.hpp"
#include "mrs/mmrsprocedures.hpp"
#include "mrs/mrs_records.hpp"
#include "mrs/mrs_settings.hpp"

namespace {

using MEMINV::DataTable;

// The items of a one-loop file, one string per item (each may span lines).
struct MrsText {
  std::vector<std::string> items{
      "MRS sounding",
      "72 0",
      "1 2 0",
      "4",
      "-25 -25\n25 -25\n25 25\n-25 25",
      "60 2",
      "0.04",
      "1",
      "2000",
      "293.15",
      "0.01 1e-7 1e-8 0.5 1.5 1\n0.02 9e-8 1e-8 0.5 1.5 1\n0.01 2e-7 1e-8 2 1.5 1"};
  // Every item, the last included, ends with a newline, so an empty item becomes a blank line
  // instead of vanishing.
  std::string text() const {
    std::string s;
    for (const auto& i : items) s += i + "\n";
    return s;
  }
  // The same file with item i replaced (or, with `cut`, ending before it).
  std::string with(std::size_t i, const std::string& item, bool cut = false) const {
    // The change is made on a copy, so one `t` can serve a whole table of cases.
    MrsText t = *this;
    // With `cut`, item i and those after it are dropped and the `item` argument is ignored.
    if (cut) t.items.resize(i);
    else t.items[i] = item;
    return t.text();
  }
};

// Items of the one-loop file: 0 label, 1 type and flag, 2 position, 3 corner
// count, 4 corners, 5 angles, 6 pulse, 7 turns, 8 frequency, 9 temperature, 10 data.
MrsText two_loops() {
  // Items 1 and 2 are changed before the insertion and the turns after it, so each index refers to
  // the layout at that moment.
  MrsText t;
  t.items[1] = "72 1";
  t.items[2] = "0 0 0\n10 0 0";
  t.items.insert(t.items.begin() + 5, {"6", "0 0\n20 0\n20 10\n10 10\n0 10\n0 5"});
  t.items[9] = "1 2";
  return t;
}

// Fixture that writes a text to a file, registers it as a data set and runs the reader on it.
// Tests read the outcome from the global MDATA, MMRS and MEMINV records, or use `fails` to get the
// fatal message.
class MrsFileTest : public tem_test::TemFileTest {
 protected:
  // The MRS records are global and would otherwise carry loops from one test into the next; the
  // base class then does its own cleanup.
  void TearDown() override {
    mrs_test::MrsRecords::clear();
    TemFileTest::TearDown();
  }
  // Returns the 1-based set number, so the set's header is DataSet[n - 1].
  int read_mrs(const std::string& text, const std::string& name = "a.mrs") {
    const int n = add_set(name);
    MDATA::Dat.NDS = n;
    // The stream is a temporary destroyed at the end of this statement, which flushes and closes
    // the file before the reader opens it.
    std::ofstream(path(name)) << text;
    READMRSDATAFILE(n);
    // The running total moves past this set's rows, as a following set starts behind them: after a
    // set of 3 data the next one begins at row 4.
    MDATA::Dat.NDataT += MDATA::Dat.DataSet[static_cast<std::size_t>(n - 1)].NData;
    return n;
  }
  // Gives an empty string when the text is accepted, so a table can list accepted and refused
  // inputs side by side. The level is checked when there is a message to go with it.
  std::string fails(const std::string& text, const std::string& name = "a.mrs") {
    const tem_test::Fatal f = tem_test::fatal([&] { read_mrs(text, name); });
    if (!f.message.empty()) { EXPECT_EQ(f.level, 1); }
    return f.message;
  }
  // Starts with a space because it is appended directly to the message text.
  std::string mrs_suffix(const std::string& name = "a.mrs") const { return " MRS data file: " + path(name); }
};

TEST_F(MrsFileTest, EveryMalformedItemEndsTheRunWithItsText) {
  const MrsText t;
  const MrsText two = two_loops();
  struct Case {
    std::string text, message;
  };
  const std::string wires = "Error reading the number of wire definitions or loop area for SourceType 72.";
  const Case cases[] = {
      {"", "Error reading label line."},
      {t.with(1, "72"), "Error reading source type and/or 2 loops flag."},
      {"MRS sounding\n72 0\n0 0\n",
       "Error reading source type and/or 2 loops flag."},  // the file ends inside item 3
      {t.with(2, "0 x 0"), "Error reading line of Loop coordinates."},
      {t.with(3, "x"), wires},
      {t.with(3, "0"), wires},
      {t.with(3, "-2"), wires},
      {t.with(3, "4000000"), "Error reading wire end points for SourceType 72."},  // more corners than lines
      {t.with(4, "-25 -25\n25 a\n25 25\n-25 25"), "Error reading wire end points for SourceType 72."},
      {t.with(5, "60 x"), "Error reading Earth field inclination and/or declination."},
      {t.with(6, "x"), "Error reading Transmitter pulse length."},
      {t.with(6, "0"), "Error reading Transmitter pulse length."},
      {t.with(7, "x"), "Error reading Nturns"},
      {t.with(7, "0"), "Error reading Nturns"},
      {t.with(8, "x"), "Error reading Larmor frequency."},
      {t.with(8, "0"), "Error reading Larmor frequency."},
      {t.with(8, "-2000"), "Error reading Larmor frequency."},
      {t.with(8, "nan"), "Error reading Larmor frequency."},
      {t.with(9, "x"), "Error reading Temperature"},
      {t.with(9, "-1"), "Error reading Temperature"},
      {t.with(9, "", true), "Error reading Temperature"},
      {t.with(10, "0.01 1e-7 1e-8 0.5 1.5 x"), "Error reading data line in line 14 of the file."},
      // The file's line, past a removed datum, not the datum's number.
      {t.with(10, "0.01 1e-7 1e-8 0.5 1.5 1\n% 0.02 1 1 1 1 1\n0.01 nan 1e-8 0.5 1.5 1"),
       "Error reading data line in line 16 of the file."},
      {t.with(10, "0.01 1e-7 0 0.5 1.5 1"), "Negative STD found!"},
      {t.with(10, "0.01 1e-7 1e-8 0.5 1.5 4.5"), "MRS component code must be 0 to 4."},
      {t.with(10, "0.01 1e-7 1e-8 0.5 1.5 -0.5"), "MRS component code must be 0 to 4."},
      {two.with(9, "1 0"), "Error reading Nturns"},
      {two.with(9, "1 x"), "Error reading Nturns"},
      // One count: the next line's Larmor frequency is not the receiver's.
      {two.with(9, "2000"),
       "The turn-count line of a two-loop file must hold two numbers (transmitter and receiver) in line 19 "
       "of the file."},
      {two.with(5, "3"), "Error in the loop shape..."},
  };
  for (const Case& c : cases) {
    // A fresh data record for each case, so sets registered by the previous cases do not remain in
    // it.
    MDATA::Dat = MDATA::TDAT{};
    EXPECT_EQ(fails(c.text), c.message + mrs_suffix()) << c.text;
  }
  // Five transmitter corners: no loop shape the grids know.
  MDATA::Dat = MDATA::TDAT{};
  MrsText five = t;
  // The count and the corner list change together. With the count alone at 5, four corner lines
  // would be followed directly by the angles line.
  five.items[3] = "5";
  five.items[4] += "\n-30 0";
  EXPECT_EQ(fails(five.text()), "Error in the loop shape..." + mrs_suffix());
  MDATA::Dat = MDATA::TDAT{};
  // The reader is called directly because `read_mrs` would create the file; here the set is
  // registered and nothing is written.
  EXPECT_EQ(tem_test::fatal([&] { READMRSDATAFILE(add_set("none.mrs")); }).message,
            "Error open data file." + mrs_suffix("none.mrs"));
}

// Each bound is read at its value (accepted) and just beyond it (refused with
// its line). Lines: 3 position, 5-8 corners, 9 angles, 10 pulse length, 12
// Larmor frequency, 14 the first data line.
TEST_F(MrsFileTest, ValuesTheKernelCannotComputeAreRefusedWithTheirLine) {
  const MrsText t;
  const MrsText two = two_loops();
  struct Case {
    std::string text, message;  // "" accepted
  };
  const std::string coordinate = "Each loop coordinate must lie between -1.0E+04 m and 1.0E+04 m";
  const std::string corner = "Each wire end point must lie between -1.0E+04 m and 1.0E+04 m";
  const std::string moment = "The pulse moment must lie between 0 (not included) and 1.0E+06 A s";
  const std::string offset = "The frequency offset must lie between -1.0E+05 Hz and 1.0E+05 Hz";
  const std::string row = " 1e-7 1e-8 0.5 1.5 1";  // after the time
  const std::string oblique = "The wires of the loop must run along x or y";
  const std::string elongated =
      "The longer side of a one-loop data set's loop must not exceed 1.05 times the shorter";
  // Builds the expected text with the line where the value stands. Checks on the loop as a whole
  // name the line of its last corner: 8 in the one-loop text, 9 for the transmitter and 16 for the
  // receiver in the two-loop text.
  const auto at = [](const std::string& m, int line) {
    return m + " in line " + std::to_string(line) + " of the file.";
  };
  const Case cases[] = {
      {t.with(2, "1e4 -1e4 -1e4"), ""},
      {t.with(2, "0 0 -10000.01"), at(coordinate, 3)},
      {two.with(2, "0 0 0\n10 0 1.0001e4"), at(coordinate, 4)},
      {t.with(4, "-1e4 -1e4\n1e4 -1e4\n1e4 1e4\n-1e4 1e4"), ""},
      {t.with(4, "-25 -25\n10000.01 -25\n25 25\n-25 25"), at(corner, 6)},
      {t.with(4, "-25 -25\n-25 -1e300\n25 25\n-25 25"), at(corner, 6)},
      {t.with(4, "0 0\n0 0\n0 0\n0 0"), at("Two consecutive corners of the loop have the same coordinates "
                                           "(distance < 1 cm)",
                                           6)},
      {t.with(4, "-25 -25\n25 -25\n25 25\n-25 -25.001"),
       at("The last and the first corner of the loop have the same coordinates (distance < 1 cm)", 8)},
      {t.with(4, "0 0\n10 0\n20 0.001\n30 0"),
       at("The corners of the loop lie on one line (the loop encloses "
          "no area)",
          8)},
      {t.with(4, "0 0\n10 0\n20 0.02\n30 0"), at(oblique, 8)},  // 2 cm off the line
      {t.with(4, "-25 -25\n25 -25.001\n25 25\n-25 25"), at(oblique, 8)},
      {t.with(4, "0 -35.36\n35.36 0\n0 35.36\n-35.36 0"), at(oblique, 8)},
      {t.with(4, "-26.25 -25\n26.25 -25\n26.25 25\n-26.25 25"), ""},
      {t.with(4, "0 0\n50 0\n50 52.5\n0 52.5"), ""},
      {t.with(4, "0 0\n50 0\n50 52.6\n0 52.6"), at(elongated, 8)},
      {t.with(4, "-25 -26.3\n25 -26.3\n25 26.3\n-25 26.3"), at(elongated, 8)},
      {two.with(4, "-50 -25\n50 -25\n50 25\n-50 25"), ""},  // separate loops take rectangles
      {two.with(4, "-25 -25\n25 -25\n25 25.5\n-25 25"), at(oblique, 9)},
      {two.with(5, "6\n0 0\n20 0\n20 10\n10 10\n0 10\n0.5 5"), at(oblique, 16)},
      {t.with(4, "0 0\n0 10\n0 20\n10 10"), at("The loop side taken from the first wires is 0", 8)},
      {t.with(5, "90 0"), ""},
      {t.with(5, "-90 0"), ""},
      {t.with(5, "90.001 0"), at("The inclination must lie between -90 degrees and 90 degrees", 9)},
      {t.with(5, "1e300 0"), at("The inclination must lie between -90 degrees and 90 degrees", 9)},
      {t.with(6, "100"), ""},
      {t.with(6, "100.001"), at("The pulse length must not exceed 1.0E+02 s", 10)},
      {t.with(8, "1e5"), ""},
      {t.with(8, "100000.01"), at("The Larmor frequency must not exceed 1.0E+05 Hz", 12)},
      {t.with(8, "1e300"), at("The Larmor frequency must not exceed 1.0E+05 Hz", 12)},
      {t.with(9, "200"), ""},
      {t.with(9, "400"), ""},
      {t.with(9, "199.99"), at("The temperature must lie between 200 K and 400 K", 13)},
      {t.with(9, "1e6"), at("The temperature must lie between 200 K and 400 K", 13)},
      {t.with(9, "1e300"), at("The temperature must lie between 200 K and 400 K", 13)},
      {t.with(10, "0" + row), ""},  // the initial amplitude
      {t.with(10, "-1e-9" + row), at("The time must not be negative", 14)},
      {t.with(10, "0.01 1e-7 1e-8 1e6 -1e5 1"), ""},
      {t.with(10, "0.01 1e-7 1e-8 1e6 1e5 1\n0.01 1e-7 1e-8 1.000001e6 1.5 1"), at(moment, 15)},
      {t.with(10, "0.01 1e-7 1e-8 0 1.5 1"), at(moment, 14)},
      {t.with(10, "0.01 1e-7 1e-8 -0.5 1.5 1"), at(moment, 14)},
      {t.with(10, "0.01 1e-7 1e-8 1e300 1.5 1"), at(moment, 14)},
      {t.with(10, "0.01 1e-7 1e-8 0.5 1.00001e5 1"), at(offset, 14)},
      {t.with(10, "1e300 1e-7 1e-8 0.5 1.5 1"), ""},  // a late time decays to 0
      {t.with(10, "inf" + row), "Error reading data line in line 14 of the file."},
  };
  for (const Case& c : cases) {
    MDATA::Dat = MDATA::TDAT{};
    // An accepted case expects a bare empty string, so the file suffix must not be added to it.
    EXPECT_EQ(fails(c.text), c.message.empty() ? "" : c.message + mrs_suffix()) << c.text;
  }
}

// The grids lay 32 (shallow) and 22 (deep) sinh-spaced samples over a half side
// from a first step of at least 5 cm: a side must exceed 3.2 m. The reader's
// bound is the grids' own: the smallest accepted side makes both grids, the
// refused one makes none.
TEST_F(MrsFileTest, LoopsTooSmallForTheSamplingAreRefusedWithTheirLine) {
  // Needs a name: an unnamed temporary would be destroyed at the end of this line, before the
  // sample counts are changed below.
  const mrs_test::GridSettings keep;
  OrgConValues::NSampInShallow = 32;
  OrgConValues::NSampInDeep = 22;
  // Takes the half side as text, so the file holds exactly the digits given: "1.6" makes a square
  // of side 3.2 m centred on the origin.
  const auto square = [](const std::string& h) {
    return "-" + h + " -" + h + "\n" + h + " -" + h + "\n" + h + " " + h + "\n-" + h + " " + h;
  };
  // The side is passed as text because the message prints it in short form, such as "0.1" or "2".
  const auto too_small = [](const std::string& side, int line) {
    return "The loop side of " + side +
           " m is too small for the 32 samples of a half side (NSampInShallow, NSampInDeep): it must exceed "
           "3.2 m in line " +
           std::to_string(line) + " of the file.";
  };
  const MrsText t;
  const MrsText two = two_loops();
  struct Case {
    std::string text, message;  // "" accepted
  };
  // The bound is strict. A half side of 1.6 m holds 1.6 / 0.05 = 32 first steps, which is not more
  // than 32 samples, while 1.61 m holds 32.2 and passes. In the receiver case the x side of 20 m
  // is long enough and the y side of 2 m is what fails.
  const Case cases[] = {
      {t.with(4, square("1.6")), too_small("3.2", 8)},
      {t.with(4, square("1.61")), ""},
      {t.with(4, square("0.05")), too_small("0.1", 8)},
      // Separate loops: each side of each loop, the receiver's y side here.
      {two.with(6, "0 0\n20 0\n20 2\n10 2\n0 2\n0 1"), too_small("2", 16)},
      {two.with(4, square("1")), too_small("2", 9)},
  };
  for (const Case& c : cases) {
    MDATA::Dat = MDATA::TDAT{};
    EXPECT_EQ(fails(c.text), c.message.empty() ? "" : c.message + mrs_suffix()) << c.text;
  }
  std::vector<double> x, z;
  // Calls the grid builders without the reader, to tie its limit to theirs. At 3.2 m the shallow
  // grid, with its 32 samples, is the first to refuse.
  for (double side : {3.22, 3.2}) {
    const tem_test::Fatal f = tem_test::fatal([&] {
      MMRSPROCEDURES::MAKEXYZVECSHALLOW(side, 1, {}, x, z);
      MMRSPROCEDURES::MAKEXYZVECDEEP(side, 1, x);
    });
    // Both sides of the comparison use the same literal, so 3.2 > 3.2 is false without any
    // rounding doubt.
    EXPECT_EQ(f.message.empty(), side > 3.2) << side << f.message;
  }
  // The first step is side/800 unless the 0.05 m floor is larger, so a half side never holds more
  // than 400 first steps. For this 50 m loop it is 25 / 0.0625 = 400, and 400 samples cannot fit
  // whatever the side.
  OrgConValues::NSampInDeep = 400;
  MDATA::Dat = MDATA::TDAT{};
  EXPECT_EQ(fails(t.text()),
            "NSampInShallow and NSampInDeep must be below 400 (the samples of a half loop side), not 400" +
                mrs_suffix());
}

TEST_F(MrsFileTest, OneLoopFileGivesItsLoopFieldAndPulseMoments) {
  MrsText t;
  t.items[2] = "1\n2\n0 extra";  // values spread over lines, leftovers ignored
  t.items[10] =
      "0.01 1e-7 1e-8 0.5 1.5 1\n% 0.015 1 1 0.5 1 1\n   % indented\n0.02 9e-8 1e-8 0.5 1.5 1\n"
      "0.01 2e-7 1e-8 2 1.5 1\n0.03 1 1 0.5 1 1.4";
  const int n = read_mrs(t.text());
  const auto& tx = MMRS::MRSLoops[0];
  EXPECT_EQ(tx.X, 1.0);
  EXPECT_EQ(tx.Y, 2.0);
  ASSERT_EQ(tx.NWires, 4);
  // Column n runs from corner n back to corner 1.
  EXPECT_EQ(tx.Wires(1, 4), -25.0);
  EXPECT_EQ(tx.Wires(2, 4), 25.0);
  EXPECT_EQ(tx.Wires(3, 4), -25.0);
  EXPECT_EQ(tx.Wires(4, 4), -25.0);
  EXPECT_EQ(tx.Wires(3, 1), 25.0);
  EXPECT_EQ(MDATA::Dat.WireLoop[0].Wires(3, 2), 25.0);
  EXPECT_EQ(tx.NTurns, 1);
  EXPECT_EQ(MMRS::TwoLoops[0], 0);
  const auto& e = MMRS::EarthField[0];
  EXPECT_EQ(e.Inclination, 60.0);
  EXPECT_EQ(e.Declination, 2.0);
  // The file gives no field strength; it follows from the Larmor frequency. 2000 Hz divided by the
  // proton's gyromagnetic ratio of about 42.58 MHz/T is about 4.697e-05 T.
  EXPECT_EQ(e.B0, 4.697392554653957e-05);
  // Stored with a negative sign although the file holds 2000.
  EXPECT_EQ(e.FLarmor, -2000.0);
  EXPECT_EQ(MMRS::SetPulseLength[0], 0.04);
  EXPECT_EQ(MMRS::SetTemperature[0], 293.15);
  EXPECT_EQ(MDATA::Dat.SetPar(1, n), 72.0);
  // q 0.5 (two data), 2 (one), 0.5 again (one): three pulse moments.
  EXPECT_EQ(tx.NQ, 3);
  EXPECT_EQ(tx.QValue, (std::vector<double>{0.5, 2.0, 0.5}));
  EXPECT_EQ(tx.QCount, (std::vector<int>{2, 1, 1}));
  // Each first index is the previous one plus its count: 1, then 1 + 2 = 3, then 3 + 1 = 4.
  EXPECT_EQ(tx.QFirst, (std::vector<int>{1, 3, 4}));
  const auto& h = MDATA::Dat.DataSet[0];
  EXPECT_EQ(h.NData, 4);
  EXPECT_EQ(h.IDataLast, 4);
  // Row 2 is the datum at 0.02, as removed lines take up no row in the table.
  EXPECT_EQ(DataTable(2, 1), 0.02);
  // The component code is kept as read, not rounded to a whole number.
  EXPECT_EQ(DataTable(4, 6), 1.4);
  // Zero-based, so this is the fourth kept datum. Its entry is the line in the file, which counts
  // the removed lines too.
  EXPECT_EQ(MEMINV::DataFileLine[3], 21);
  EXPECT_NE(
      log().find("Reading MRS data file       :" + path("a.mrs") +
                 "\n  MRS data\n  Num. of data in this set  :   4\n  Num. of data removed by % :   2\n"),
      std::string::npos)
      << log();
}

TEST_F(MrsFileTest, TwoLoopFileKeepsItsReceiverAndFlag) {
  // A nonzero flag of either sign means two loops. TwoLoopsFlag keeps the number from the file
  // while TwoLoops is reduced to 1.
  for (const char* flag : {"2", "-1"}) {
    MDATA::Dat = MDATA::TDAT{};
    // The checks below look at entry 0, which has to come from this pass and not from the previous
    // flag.
    MMRS::MRSLoops.clear();
    MrsText t = two_loops();
    t.items[1] = std::string("72 ") + flag;
    read_mrs(t.text());
    EXPECT_EQ(MMRS::TwoLoopsFlag[0], std::stoi(flag));
    EXPECT_EQ(MMRS::TwoLoops[0], 1);
    const auto& rx = MMRS::RxLoops[0];
    EXPECT_EQ(rx.X, 10.0);
    ASSERT_EQ(rx.NWires, 6);
    // Wire 6 closes the loop from corner 6 at (0, 5) to corner 1 at (0, 0).
    EXPECT_EQ(rx.Wires(3, 6), 0.0);
    EXPECT_EQ(rx.Wires(4, 6), 0.0);
    EXPECT_EQ(rx.Wires(1, 6), 0.0);
    EXPECT_EQ(rx.Wires(2, 6), 5.0);
    EXPECT_EQ(rx.NTurns, 2);
    EXPECT_EQ(MMRS::MRSLoops[0].NTurns, 1);
    EXPECT_EQ(MMRS::MRSLoops[0].NQ, 2);
  }
}

TEST_F(MrsFileTest, TheDataEndAtABlankOrShortLine) {
  MrsText t;
  t.items[10] = "0.01 1e-7 1e-8 0.5 1.5 1\n\n0.02 9e-8 1e-8 0.5 1.5 x";
  read_mrs(t.text());
  EXPECT_EQ(MDATA::Dat.DataSet[0].NData, 1);
  EXPECT_NE(log().find("-> WARNING: too few values at line    15, later lines ignored. MRS data file: " +
                       path("a.mrs") + "\n   data kept before it:       1"),
            std::string::npos);
  // A data line cut to three values with data after it: refused with its line.
  MDATA::Dat = MDATA::TDAT{};
  t.items[10] = "0.01 1e-7 1e-8 0.5 1.5 1\n0.02 9e-8 1e-8\n0.03 8e-8 1e-8 0.5 1.5 1";
  EXPECT_EQ(fails(t.text(), "d.mrs"),
            "A data line must hold six numbers (time, amplitude, STD, pulse moment, frequency offset, "
            "component), not 3 in line 15 of the file." +
                mrs_suffix("d.mrs"));
  // Nothing after the short line: no warning.
  MDATA::Dat = MDATA::TDAT{};
  // Four values and then blank lines: the short line ends the data quietly, as nothing is lost
  // behind it. The separate file name keeps the log search below from matching the earlier a.mrs
  // warning.
  t.items[10] = "0.01 1e-7 1e-8 0.5 1.5 1\n0.02 9e-8 1e-8 0.5\n\n";
  read_mrs(t.text(), "b.mrs");
  EXPECT_EQ(MDATA::Dat.DataSet[0].NData, 1);
  EXPECT_EQ(log().find("WARNING: too few values at line    15, later lines ignored. MRS data file: " +
                       path("b.mrs")),
            std::string::npos);
  // A file ending after the temperature holds no data.
  MDATA::Dat = MDATA::TDAT{};
  // With no rows before this set and none in it, its last index must come out as 0.
  MDATA::Dat.NDataT = 0;
  read_mrs(t.with(10, "", true), "c.mrs");
  EXPECT_EQ(MDATA::Dat.DataSet[0].NData, 0);
  EXPECT_EQ(MDATA::Dat.DataSet[0].IDataLast, 0);
}

TEST_F(MrsFileTest, AFileLargerThanTheTableKeepsEarlierRows) {
  MrsText t;
  read_mrs(t.text());  // 3 rows in a table of 2: grown once
  std::string rows;
  // Amplitudes 1 to 40 identify the rows: after the 3 of the first file, row 43 must hold 40.
  for (int i = 0; i < 40; ++i) rows += "0.01 " + std::to_string(i + 1) + " 1e-8 0.5 1.5 1\n";
  t.items[10] = rows;
  const int n = read_mrs(t.text(), "b.mrs");
  EXPECT_EQ(MDATA::Dat.DataSet[static_cast<std::size_t>(n - 1)].IDataFirst, 4);
  // Rows of the first file must survive the growth of the table caused by the second.
  EXPECT_EQ(DataTable(1, 2), 1e-7);
  EXPECT_EQ(DataTable(3, 2), 2e-7);
  EXPECT_EQ(DataTable(43, 2), 40.0);
  // A lower bound, since the table may grow by more than the rows at hand.
  EXPECT_GE(MEMINV::NMaxData, 43);
}

TEST_F(MrsFileTest, PulseMomentsAreNumberedAcrossSets) {
  // q3 is the next double above 2.0, so the test fails if pulse moments are matched with a
  // tolerance instead of exactly.
  const double q1 = 0.5, q2 = 2.0, q3 = std::nextafter(2.0, 3.0);  // one ulp apart
  const auto data = [](const std::vector<double>& qs) {
    std::string s;
    for (double q : qs) {
      char b[64];
      // Seventeen significant digits bring a double back unchanged. With fewer, q3 would be
      // written as 2 and merge with q2.
      std::snprintf(b, sizeof b, "0.01 1 1e-8 %.17g 1.5 1\n", q);
      s += b;
    }
    return s;
  };
  MrsText t;
  MPARVELOINC::INITCON();  // the settings registry the descriptors read
  MTMODID::ModTypeID.assign(1, {});
  MTMODID::MTMODIDINIT(MTMODID::ModTypeID[0], 134);
  // A non-MRS set first, then (q1, q2, q1) and (q2, q3).
  add_set("x.tem");
  // An empty row range for this set, so the MRS rows start at 1.
  MDATA::Dat.DataSet[0].IDataLast = 0;
  // Equal neighbours form one run, so these four data give three runs: row 1, rows 2 to 3, and row
  // 4. The next file adds rows 5 and 6.
  t.items[10] = data({q1, q2, q2, q1});
  read_mrs(t.text());
  t.items[10] = data({q2, q3});
  read_mrs(t.text(), "b.mrs");
  // Runs after the sets are read, because numbers are given by first appearance across them.
  MMRSPROCEDURES::MMRSINITQ();
  const auto& q = MMRS::Q;
  EXPECT_EQ(q.NTotal, 3);
  EXPECT_EQ(q.Value, (std::vector<double>{q1, q2, q3}));
  // QID takes the set and the run within it, both from 1, and gives the number of the value in
  // Q.Value.
  EXPECT_EQ(q.QID(2, 1), 1);
  EXPECT_EQ(q.QID(2, 2), 2);
  EXPECT_EQ(q.QID(2, 3), 1);  // a repeated q keeps its number
  EXPECT_EQ(q.QID(3, 1), 2);
  EXPECT_EQ(q.QID(3, 2), 3);
  // Set 3 has two runs; the unused third place holds 0, which is not a valid number.
  EXPECT_EQ(q.QID(3, 3), 0);
  EXPECT_EQ(q.QID(1, 1), 0);  // the non-MRS set
  // First and Last are rows of the common data table, not positions within the set: set 3 starts
  // at row 5.
  EXPECT_EQ(q.First(2, 2), 2);
  EXPECT_EQ(q.Last(2, 2), 3);
  EXPECT_EQ(q.Last(2, 3), 4);
  EXPECT_EQ(q.First(3, 1), 5);
  EXPECT_EQ(q.Last(3, 2), 6);
  const auto& id = MTMODID::ModTypeID[0];
  // One extra parameter for each distinct value, not for each run, with ParType counting up from
  // 101.
  ASSERT_EQ(id.ExtraPar.size(), 3u);
  EXPECT_EQ(id.ExtraPar[0].ParType, 101);
  EXPECT_EQ(id.ExtraPar[2].ParType, 103);

  // More distinct values than any set's count: Value grows.
  MDATA::Dat = MDATA::TDAT{};
  MMRS::MRSLoops.clear();
  t.items[10] = data({1, 2});
  read_mrs(t.text());
  t.items[10] = data({3, 4});
  read_mrs(t.text(), "b.mrs");
  // A second call must replace the earlier table: the result holds four values and nothing of q1
  // to q3.
  MMRSPROCEDURES::MMRSINITQ();
  EXPECT_EQ(MMRS::Q.Value, (std::vector<double>{1, 2, 3, 4}));

  // No MRS data: an empty table and no shifts.
  MDATA::Dat = MDATA::TDAT{};
  MMRS::MRSLoops.clear();
  add_set("x.tem");
  // Set by hand, because `add_set` is used here without `read_mrs`, which otherwise updates the
  // count.
  MDATA::Dat.NDS = 1;
  MMRSPROCEDURES::MMRSINITQ();
  EXPECT_EQ(MMRS::Q.NTotal, 0);
  EXPECT_TRUE(MMRS::Q.Value.empty());
  // The descriptors left by the previous call must be removed as well, not just the values.
  EXPECT_TRUE(MTMODID::ModTypeID[0].ExtraPar.empty());
  // This test filled the global list itself, so it also empties it.
  MTMODID::ModTypeID.clear();
}

}  // namespace
