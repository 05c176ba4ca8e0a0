// The dispersion data-file reader and the wavenumber / phase-velocity
// conversion on files written to a scratch folder.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "driver/orgconvalues.hpp"
#include "driver/string_helpers.hpp"
#include "forward/tem/tem_file_support.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "swd/inputswd.hpp"

namespace {

using tem_test::fatal;

class SwdFileTest : public tem_test::TemFileTest {
 protected:
  // Writes `text` as a new set's file and reads it as the input does.
  int read_swd(const std::string& text, const std::string& name = "a.swd") {
    const int n = add_set(name, 4);
    std::ofstream(path(name)) << text;
    READSWDDATAFILE(n);
    MDATA::Dat.NDataT += MDATA::Dat.DataSet[n - 1].NData;
    return n;
  }
  std::string fails(const std::string& text) {
    const tem_test::Fatal f = fatal([&] { read_swd(text); });
    if (!f.message.empty()) { EXPECT_EQ(f.level, 1); }
    return f.message;
  }
  std::string tail() const { return ". SWD data file: " + path("a.swd"); }
  static double at(int row, int col) { return MEMINV::DataTable(row, col); }
};

const char* const kFlags = "0 1 1 !Inp, Out, Inv (0->wavenumber,1->phase vel.)\n";

TEST_F(SwdFileTest, EveryRefusalNamesTheFile) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "Error reading label line"},
      {"L\n", "Error reading data transform parameters"},
      {"L\n1 1\n", "Error reading data transform parameters"},
      {"L\n1.0 1 1\n", "Error reading data transform parameters"},
      {"L\n2 1 1\n", "Input data transform # must be 0 or 1"},
      {"L\n1 -1 1\n", "Output data transform # must be 0 or 1"},
      {"L\n1 1 2\n", "Inversion data transform # must be 0 or 1"},
      {"L\n1 1 1\n5 300 0.05\n", "Error reading data line   1 in line 3 of the file"},
      {"L\n1 1 1\n5 300 0.05 1\n6 x 0.05 1\n", "Error reading data line   2 in line 4 of the file"},
      {"L\n1 1 1\n5 300 0 1\n", "Negative STD found in data set number   1"},
      {"L\n1 1 1\n5 300 -0.1 1\n", "Negative STD found in data set number   1"},
      {"L\n1 1 1\n5 300 nan 1\n", "Negative STD found in data set number   1"},
      {"L\n1 1 1\n5 300 0.05 2\n", "Number of Modes cannot exceed   1"},
      {"L\n1 1 1\n5 300 0.05 1.5\n", "Number of Modes cannot exceed   1"},
      {"L\n1 1 1\n5 300 0.05 1\n5 300 0.05 0\n",
       "Mode number not a whole number of 1 or more at data line   2"},
      {"L\n1 1 1\n5 300 0.05 -1\n", "Mode number not a whole number of 1 or more at data line   1"},
      {"L\n1 1 1\n5 300 0.05 0.5\n", "Mode number not a whole number of 1 or more at data line   1"},
      {"L\n1 1 1\n0 300 0.05 1\n", "Frequency not greater than 0 at data line   1"},
      {"L\n1 1 1\n-5 300 0.05 1\n", "Frequency not greater than 0 at data line   1"},
      {"L\n1 1 1\nnan 300 0.05 1\n", "Frequency not greater than 0 at data line   1"},
      {"L\n1 1 1\ninf 300 0.05 1\n", "Number not finite at data line   1"},
      {"L\n1 1 1\n5 nan 0.05 1\n", "Number not finite at data line   1"},
      {"L\n1 1 1\n5 300 inf 1\n", "Number not finite at data line   1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MDATA::Dat = MDATA::TDAT{};
    EXPECT_EQ(fails(c.text), c.message + tail());
  }
  MDATA::Dat = MDATA::TDAT{};
  EXPECT_EQ(fatal([&] { READSWDDATAFILE(add_set("none.swd")); }).message,
            "Error open file. SWD data file: " + path("none.swd"));
}

// The bounds of what the inversion weighs (an STD of 1e-12 or more, data of
// 1e-100 to 1e100 in absolute value, as wavenumbers and as phase velocities),
// each at its value (accepted) and just beyond it (refused with the file line).
// A repeated frequency is valid.
TEST_F(SwdFileTest, ValuesTheInversionCannotWeighAreRefusedWithTheirLine) {
  struct Case {
    const char* data;  // lines 3 and 4
    std::string message;
  };
  const std::string datum = "The absolute value of the datum must lie between 1.0E-100 and 1.0E+100 in line ";
  const std::string std_line = "The STD must not be smaller than 1.0E-12 in line ";
  const std::string converted =
      "The datum converted between wavenumber and phase velocity (2 pi f / datum) must lie between 1.0E-100 "
      "and "
      "1.0E+100 in absolute value in line ";
  const Case cases[] = {
      {"5 300 1e-12 1\n5 1e100 0.05 1\n", ""},
      {"5 -1e100 0.05 1\n1e-101 1e-100 0.05 1\n", ""},
      {"5 300 0.05 1\n6 300 9.99e-13 1\n", std_line + "4 of the file"},
      {"5 300 1e-300 1\n", std_line + "3 of the file"},
      {"5 300 0.05 1\n6 1.0001e100 0.05 1\n", datum + "4 of the file"},
      {"5 1e300 0.05 1\n", datum + "3 of the file"},
      {"5 -0.9999e-100 0.05 1\n", datum + "3 of the file"},
      {"1e308 300 0.05 1\n", converted + "3 of the file"},
      {"1e-100 300 0.05 1\n", converted + "3 of the file"},
      {"1 6.283185307179586e-100 0.05 1\n", ""},  // 2 pi f / datum = 1e100
      {"1 6.28318530717958e-100 0.05 1\n", converted + "3 of the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    MDATA::Dat = MDATA::TDAT{};
    EXPECT_EQ(fails(std::string("L\n") + kFlags + c.data), c.message.empty() ? "" : c.message + tail());
  }
}

// The search walks from the highest frequency's root down to the lowest's in at
// most 1e8 steps of SWDSearchStep: data whose wavenumbers span more (2000 1/m
// at the default step) are refused at the highest frequency's line, whichever
// comes first, as wavenumbers and as phase velocities.
TEST_F(SwdFileTest, DataBeyondTheReachOfTheSearchAreRefusedWithTheirLine) {
  const double step = OrgConValues::SWDSearchStep;
  OrgConValues::SWDSearchStep = 2e-5;
  const std::string span = "The data span wavenumbers from ";
  const std::string walk =
      ", more than the dispersion search walks in 1e8 steps of SWDSearchStep (2e-05 1/m), 2000 1/m in line ";
  const struct {
    std::string text, message;
  } cases[] = {
      {std::string("L\n") + kFlags + "5 0.5 0.05 1\n10 2000.4 0.05 1\n", ""},
      {std::string("L\n") + kFlags + "5 0.5 0.05 1\n10 2000.6 0.05 1\n",
       span + "0.5 1/m (5 Hz) to 2000.6 1/m (10 Hz)" + walk + "4 of the file"},
      {"L\n1 1 1\n2e5 507.22 0.02 1\n3.51 500 0.02 1\n",
       span + "0.044108 1/m (3.51 Hz) to 2477.5 1/m (200000 Hz)" + walk + "3 of the file"},
      {"L\n1 1 1\n1e5 507.22 0.02 1\n3.51 500 0.02 1\n", ""},  // 1238.8 1/m
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    MDATA::Dat = MDATA::TDAT{};
    EXPECT_EQ(fails(c.text), c.message.empty() ? "" : c.message + tail());
  }
  OrgConValues::SWDSearchStep = step;
}

TEST_F(SwdFileTest, FlagsDataAndRemovedLines) {
  struct Case {
    std::string text;
    int flags[3];
    int ndata, removed;
  } cases[] = {
      {std::string("L\n") + kFlags + "5 0.05 0.02 1\n  % 6 0.05 0.02 1\n%7 1 1 1\n8 0.06 0.03 1 99\n",
       {0, 1, 1},
       2,
       2},
      {"L\n0 1\n1\n5 0.05 0.02 1\n", {0, 1, 1}, 1, 0},                   // flags over two lines
      {"L\n1,0,1\n5 300 0.02 1\n\n6 300 0.02 1\n", {1, 0, 1}, 1, 0},     // a blank line ends the data
      {"L\n1 1 1\n", {1, 1, 1}, 0, 0},                                   // no data
      {"L\n1 1 1\n% 5 300 0.02 1\n   %\n", {1, 1, 1}, 0, 2},             // removed lines only
      {"L\n1 1 1\n5 300 0.02 1\n   \n6 300 0.02 1\n", {1, 1, 1}, 1, 0},  // blanks only end it too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MDATA::Dat = MDATA::TDAT{};
    const int n = read_swd(c.text);
    const MDATA::TDATASET& s = MDATA::Dat.DataSet[n - 1];
    for (int j = 0; j < 3; ++j) EXPECT_EQ(MDATA::Dat.SetPar(swd_rows::kTransIn + j, n), c.flags[j]);
    EXPECT_EQ(s.NData, c.ndata);
    EXPECT_EQ(s.IDataFirst, 1);
    EXPECT_EQ(s.IDataLast, c.ndata);
    EXPECT_EQ(trimmed(s.Label), "L");
  }
  // The first case's rows: five numbers keep four, file lines kept.
  MDATA::Dat = MDATA::TDAT{};
  read_swd(cases[0].text);
  EXPECT_EQ(at(1, 1), 5.0);
  EXPECT_EQ(at(1, 2), 0.05);
  EXPECT_EQ(at(1, 3), 0.02);
  EXPECT_EQ(at(1, 4), 1.0);
  EXPECT_EQ(at(2, 1), 8.0);
  EXPECT_EQ(at(2, 3), 0.03);
  EXPECT_EQ(at(2, 5), 0.0);
  EXPECT_EQ(MEMINV::DataFileLine[1], 6);
  EXPECT_NE(log().find("Reading SWD data file       :" + path("a.swd") +
                       "\n  SWD data\n  Num. of data in this set  :  1\n  Num. of data removed by % :  0\n"
                       "  Input data transform      :  1\n  Output data transform     :  1\n"
                       "  Inversion data transform  :  1\n"),
            std::string::npos)
      << log();
}

// The table starts with 2 rows: the second set grows it twice, and the first
// set's rows keep their values.
TEST_F(SwdFileTest, GrowthKeepsEarlierSets) {
  read_swd("A\n1 1 1\n1 101 0.01 1\n2 102 0.02 1\n", "a.swd");
  std::string b = "B\n1 1 1\n";
  for (int j = 1; j <= 6; ++j) b += std::to_string(10 + j) + " 20" + std::to_string(j) + " 0.03 1\n";
  const int n = read_swd(b, "b.swd");
  EXPECT_GE(MEMINV::NMaxData, 8);
  EXPECT_EQ(MDATA::Dat.DataSet[n - 1].IDataFirst, 3);
  EXPECT_EQ(MDATA::Dat.DataSet[n - 1].IDataLast, 8);
  EXPECT_EQ(at(1, 2), 101.0);
  EXPECT_EQ(at(2, 1), 2.0);
  EXPECT_EQ(at(2, 3), 0.02);
  EXPECT_EQ(at(8, 1), 16.0);
  EXPECT_EQ(at(8, 2), 206.0);
}

TEST_F(SwdFileTest, ConversionIsItsOwnInverse) {
  const int n = read_swd("L\n0 1 1\n5 0.05 0.02 1\n7 0 0.02 1\n");
  CONVERTSWDDATA(n, 0);
  EXPECT_EQ(at(1, 2), 628.3185307179585);  // (2π·5) / 0.05
  EXPECT_EQ(at(2, 2), 0.0);                // left for the input's zero check
  EXPECT_EQ(at(1, 1), 5.0);
  EXPECT_EQ(at(1, 3), 0.02);
  CONVERTSWDDATA(n, 1);
  EXPECT_NEAR(at(1, 2), 0.05, 0.05 * 1e-15);

  const int empty = read_swd("E\n0 1 1\n", "e.swd");
  MEMINV::MEMINVINCREASEMEMORY();
  MEMINV::DataTable(3, 2) = 42.0;  // the row behind the sets is not the empty set's
  CONVERTSWDDATA(empty, 0);
  EXPECT_EQ(at(3, 2), 42.0);
  EXPECT_EQ(fatal([&] { CONVERTSWDDATA(1, 2); }).message,
            "Wrong setting of Mode, must be 0 or 1, SWD dataset   1");
}

}  // namespace
