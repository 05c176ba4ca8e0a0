/*
 * Feeds small SIP data texts to READSIPDATAFILE and checks what lands in the shared state: the set
 * records in MDATA::Dat, the rows of MEMINV::DataTable, the line numbers in MEMINV::DataFileLine
 * and the log. The fixture turns a text into a named file and gives back either a set number or
 * the message of the fatal end. Successive reads append to the same Dat, so tests that need a
 * fresh start clear it first.
 */
#include "electrical/sip_data_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "driver/merror.hpp"
#include "driver/string_helpers.hpp"
#include "electrical/electrical_file_support.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"

namespace {

using elec_test::fatal;
using MDATA::Dat;
using MEMINV::DataTable;

// Binds the generic file helpers of the base class to the SIP reader, so the tests deal only in
// file texts, set numbers and messages.
class SipFileTest : public elec_test::ElectricalFileTest {
 protected:
  // Returns the 1-based set number, hence the n - 1 in the tests' vector accesses. `model` is the
  // model the set belongs to; its dimension decides whether columns 4 to 7 receive distances or
  // coordinates.
  int read(const std::string& text, int model = 1, const std::string& name = "a.sip") {
    return read_with([](int n) { READSIPDATAFILE(n); }, text, name, model);
  }
  std::string read_fails(const std::string& text, const std::string& name = "a.sip") {
    return fails_with([](int n) { READSIPDATAFILE(n); }, text, name);
  }
  // The ending shared by the reader's fatal messages; the expected texts in the case tables leave
  // it out and have it appended at the comparison.
  std::string suffix(const std::string& name = "a.sip") const { return ". SIP data file: " + path(name); }
};

// Header, one filter, the writer's column line, three data and a removed one.
const std::string kFile =
    "SIP line\n272 !Source type\n1 !NFilters\n1 1 3e5\n0\n"
    " %     xA      xM      xN      xB    Freq(Hz)Data   RelSTD TransID  FilterID \n"
    "0 10 20 30 1.0 100 0.02 0 1\n"
    "0 20 40 60 10 5 0.03 1 1 extra values ignored\n"
    "  % 0 10 20 30 1.0 100 0.02 0 1\n"
    "0,10,20,1e3,0.5,50,0.05,2,1\n";

// Model 1 is one-dimensional here, so electrode positions are reduced to distances and their
// extremes are kept as set parameters.
TEST_F(SipFileTest, OneDimensionalSetStoresDistancesFactorAndRanges) {
  const int n = read(kFile);
  const MDATA::TDATASET& h = Dat.DataSet[n - 1];
  EXPECT_EQ(trimmed(h.Label), "SIP line");
  EXPECT_EQ(h.NData, 3);
  EXPECT_EQ(h.IDataFirst, 1);
  EXPECT_EQ(h.IDataLast, 3);
  EXPECT_EQ(Dat.SetPar(1, n), 272);
  EXPECT_EQ(Dat.FilterSet[n - 1].NFilters, 1);
  // Columns: frequency, datum, STD, the distances AM, BM, AN, BN, the geometric factor, TransID,
  // FilterID. The factor is 6.2831854 / (1/AM - 1/BM - 1/AN + 1/BN); for electrodes 0 10 20 30 the
  // sum is 0.1 - 0.05 - 0.05 + 0.1 = 0.1.
  const double rows[3][10] = {
      {1.0, 100, 0.02, 10, 20, 20, 10, 6.2831854 / 0.1, 0, 1},
      {10, 5, 0.03, 20, 40, 40, 20, 6.2831854 / 0.05, 1, 1},
      {0.5, 50, 0.05, 10, 990, 20, 980, 6.2831854 / (1 / 10.0 - 1 / 990.0 - 1 / 20.0 + 1 / 980.0), 2, 1},
  };
  for (int i = 1; i <= 3; ++i)
    for (int c = 1; c <= 10; ++c) EXPECT_DOUBLE_EQ(DataTable(i, c), rows[i - 1][c - 1]) << i << " " << c;
  // The reader's 6.2831854 is 2 pi rounded to eight digits: 62.831854 here against 62.8318531 with
  // full pi. Putting in a more exact constant would change stored factors and fail this line.
  EXPECT_NE(DataTable(1, 8), 20 * 3.141592653589793);  // the factor's constant as written
  // Parameters 4 and 5 are the smallest and largest electrode distance over the set, 6 and 7 the
  // smallest and largest frequency. The 990 is BM of the last datum, 1000 - 10.
  EXPECT_EQ(Dat.SetPar(4, n), 10);
  EXPECT_EQ(Dat.SetPar(5, n), 990);
  EXPECT_EQ(Dat.SetPar(6, n), 0.5);
  EXPECT_EQ(Dat.SetPar(7, n), 10);
  // File lines are counted with removed ones included: the column line is 6 and the removed datum
  // 9, so the data sit on 7, 8 and 10.
  EXPECT_EQ(MEMINV::DataFileLine[0], 7);
  EXPECT_EQ(MEMINV::DataFileLine[1], 8);
  EXPECT_EQ(MEMINV::DataFileLine[2], 10);
  EXPECT_EQ(log(), "Reading SIP data file       :" + path("a.sip") + "\n");

  // A second set, of a two-dimensional model, keeps the coordinates and the
  // distance start values; its data follow the first set's.
  const int m = read(kFile, 2, "b.sip");
  EXPECT_EQ(Dat.DataSet[m - 1].IDataFirst, 4);
  const double coords[4] = {0, 10, 20, 30};
  for (int c = 4; c <= 7; ++c) EXPECT_EQ(DataTable(4, c), coords[c - 4]);
  EXPECT_DOUBLE_EQ(DataTable(4, 8), 6.2831854 / 0.1);
  // The minimum starts huge and the maximum tiny so that any distance would replace them; with
  // coordinates stored no distance is taken and both stay. The frequency range is still gathered.
  EXPECT_EQ(Dat.SetPar(4, m), 1e200);
  EXPECT_EQ(Dat.SetPar(5, m), 1e-200);
  EXPECT_EQ(Dat.SetPar(6, m), 0.5);

  // Header lines only: an empty set.
  const int e = read("empty\n272\n0\n", 1, "c.sip");
  // Two sets of three data precede, so the first index is 7 and the last 6: a loop from first to
  // last runs zero times.
  EXPECT_EQ(Dat.DataSet[e - 1].NData, 0);
  EXPECT_EQ(Dat.DataSet[e - 1].IDataFirst, 7);
  EXPECT_EQ(Dat.DataSet[e - 1].IDataLast, 6);
}

TEST_F(SipFileTest, FilterCountLine) {
  const std::string filters = "1 1 3e5\n0\n2 2 1e5 0.5 2e4\n1 1 10\n";
  const int n = read("two filters\n272\n2 !NFilters\n" + filters + "0 10 20 30 1 100 0.02 0 2\n");
  EXPECT_EQ(Dat.FilterSet[n - 1].NFilters, 2);
  EXPECT_EQ(Dat.FilterSet[n - 1].Filters[1].LowPassFreq[1], 2e4);
  EXPECT_EQ(MEMINV::DataFileLine[0], 8);
  // A second number on the NFilters line is what triggers the front gate refusal; trailing text
  // such as "!NFilters" is accepted.
  struct Case {
    std::string line3;
    std::string message;
  } cases[] = {
      {"2 1 1e-5", "Front Gate Filter definition , as in TEM files, is forbidden in SIP (line 3)"},
      {"2 1", "Front Gate Filter definition , as in TEM files, is forbidden in SIP (line 3)"},
      {"", "Error reading NFilters line in file"},
      {"two", "Error reading NFilters line in file"},
  };
  for (const Case& c : cases) {
    // Drops whatever an earlier case registered, so every case is read as the first set.
    MDATA::Dat = MDATA::TDAT{};
    EXPECT_EQ(read_fails("label\n272\n" + c.line3 + "\n" + filters), c.message + suffix()) << c.line3;
  }
}

// Messages are compared in full, including the padding of the line number to five places.
TEST_F(SipFileTest, EveryRefusalEndsWithItsMessage) {
  // Data from line 4; line 12 is the one under test.
  std::string head = "label\n272\n0\n";
  // Seven data and one removed line bring the tested line to 12. A blank line there is an error,
  // unlike a removed one.
  for (int l = 4; l <= 11; ++l) head += l == 5 ? "% removed\n" : "0 10 20 30 1 100 0.02 0 1\n";
  // The equipotential case is not an exact zero: AM and AN are both 10, but B at 1e6 leaves about
  // -2e-11 of the sum, which must still be refused. "nan" and "inf" parse as numbers and reach the
  // finiteness check, while "x" fails as unreadable.
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "Error reading header line in file"},
      {"label\n", "Error reading ST line in file"},
      {"label\nST\n", "Error reading ST line in file"},
      {"label\n272\n", "Error reading NFilters line in file"},
      {"label\n11\n0\n", "Source type 11 at line 2 is not one of 272, 273, 274 for SIP data in file"},
      {"label\n275\n0\n", "Source type 275 at line 2 is not one of 272, 273, 274 for SIP data in file"},
      {head + "0 10 -10 1e6 1 100 0.02 0 1\n",
       "Electrodes M and N lie on one equipotential of A and B (an infinite geometric factor) at line    12 "
       "in "
       "file"},
      {head + "0 10 20 30 1 100 0.02 0\n", "Error reading data at line    12 in file"},
      {head + "\n0 10 20 30 1 100 0.02 0 1\n", "Error reading data at line    12 in file"},
      {head + "0 10 20 30 1 100 x 0 1\n", "Error reading data at line    12 in file"},
      {head + "0 10 20 30 -1 100 0.02 0 1\n", "Negative frequency found    12 in file"},
      {head + "0 10 20 30 0 100 0.02 0 1\n",
       "The frequency must be a finite number larger than 0 in line 12 of the file"},
      {head + "0 10 20 30 1 100 0 0 1\n",
       "The STD must be a finite number larger than 0 in line 12 of the file"},
      {head + "0 10 20 30 nan 100 0.02 0 1\n",
       "Each electrode position, frequency, datum and STD must be a finite number in line 12 of the file"},
      {head + "0 10 inf 30 1 100 0.02 0 1\n",
       "Each electrode position, frequency, datum and STD must be a finite number in line 12 of the file"},
      {head + "0 10 20 30 1 100 nan 0 1\n",
       "Each electrode position, frequency, datum and STD must be a finite number in line 12 of the file"},
      {head + "0 10 20 30 1 -100 0.02 0 1\n", "Negative Amplitude(ohm.m) found    12 in file"},
      {head + "0 10 20 30 1 0 0.02 1 1\n",
       " Product of amplitude(ohm) and geometric factor is neagtive     12 in file"},
      {head + "0 10 20 30 1 -1 0.02 1 1\n",
       " Product of amplitude(ohm) and geometric factor is neagtive     12 in file"},
      {head + "0 0 20 30 1 100 0.02 0 1\n", "Two electrodes at same position at line    12 in file"},
      {head + "0 10 20 20 1 100 0.02 3 1\n", "Two electrodes at same position at line    12 in file"},
      {head + "0 10 10 30 1 100 0.02 3 1\n", "Two electrodes at same position at line    12 in file"},
      {head + "0 10 20 0 1 100 0.02 3 1\n", "Two electrodes at same position at line    12 in file"},
      {head + "0 10 20 30 1 100 0.02 9 1\n", "TransID must be 0, 1, 2, 3 or 4 at line    12 in file"},
      {head + "0 10 20 30 1 100 0.02 2.5 1\n", "TransID must be 0, 1, 2, 3 or 4 at line    12 in file"},
      {head + "0 10 20 30 1 100 0.02 nan 1\n", "TransID must be 0, 1, 2, 3 or 4 at line    12 in file"},
  };
  for (const Case& c : cases) {
    MDATA::Dat = MDATA::TDAT{};
    EXPECT_EQ(read_fails(c.text), c.message + suffix()) << c.text;
  }
  const std::string open_message = missing_file_message([](int n) { READSIPDATAFILE(n); }, "nowhere.sip");
  EXPECT_EQ(open_message, "Error open file" + suffix("nowhere.sip"));
  // The "Reading" line is logged before the open is tried, so it appears even for a missing file.
  const std::string tail = "Reading SIP data file       :" + path("nowhere.sip") + "\n\n" + open_message +
                           "\n" + MERROR::kFatalLine + "\n";
  const std::string all = log();
  // The min keeps the start position from wrapping below zero when the log is shorter than the
  // tail; the comparison then fails instead of substr throwing.
  EXPECT_EQ(all.substr(all.size() - std::min(all.size(), tail.size())), tail);
}

// Counterparts of the refusals: a zero datum passes with TransID 0 but not with 1, where the
// product of datum and factor must be positive.
TEST_F(SipFileTest, AcceptedValues) {
  const int n = read(
      "edge\n272\n0\n"
      "0 10 20 30 0.5 0 0.02 0 1\n"  // zero datum
      "0 20 10 30 1 -1 0.02 1 1\n"   // negative datum, negative factor
      "0 10 20 30 1 -1 0.02 3 1\n"   // other components are not checked
      "0 10 20 30 2 -1 0.02 4 1\n");
  EXPECT_EQ(Dat.DataSet[n - 1].NData, 4);
  // Swapping M and N gives 0.05 - 0.1 - 0.1 + 0.05 = -0.1, a factor near -62.8, so the datum -1
  // has a positive product.
  EXPECT_LT(DataTable(2, 8), 0);
  EXPECT_EQ(DataTable(4, 9), 4);
  EXPECT_EQ(Dat.SetPar(6, n), 0.5);
}

TEST_F(SipFileTest, LineNumbersPastFiveDigitsArePrintedInFull) {
  std::string text = "label\n272\n0\n";
  for (int l = 4; l <= 100003; ++l) text += "%\n";
  EXPECT_EQ(read_fails(text + "1 2\n"), "Error reading data at line 100004 in file" + suffix());
}

// kFile offers a filter block, a removed line and both blank- and comma-separated data for the
// damage to hit.
TEST_F(SipFileTest, DamagedFilesEndWithAMessage) {
  EXPECT_GT(damaged_copies([](int n) { READSIPDATAFILE(n); }, kFile), 0);
}

}  // namespace
