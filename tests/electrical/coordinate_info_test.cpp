/*
 * Checks that MIPRETRIEVECOORDINATEINFO gets the electrode positions of a set by reading its data
 * file a second time. The fixture's coords first loads a set through the DC, SIP or DC/IP reader,
 * then asks for the first n numbers of its data. The file therefore has to stay as it was between
 * the two steps, and the second test breaks this on purpose to see the fatal message.
 */
#include "electrical/coordinate_info.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "electrical/dc_data_file.hpp"
#include "electrical/dcip_data_file.hpp"
#include "electrical/electrical_file_support.hpp"
#include "electrical/sip_data_file.hpp"
#include "model/mdata.hpp"
#include "model/mglobalids.hpp"

namespace {

using elec_test::fatal;
using MDATA::Dat;

class CoordinateInfoTest : public elec_test::ElectricalFileTest {
 protected:
  void TearDown() override {
    MGLOBALIDS::RESETGLOBALIDS();
    ElectricalFileTest::TearDown();
  }
  // Reads the set with `reader`, then its first n numbers per datum, row by row.
  std::vector<std::vector<double>> coords(const std::function<void(int)>& reader, const std::string& text,
                                          int n, int dtype, int model = 1) {
    const int k = read_with(
        [&](int s) {
          // Set numbers count from 1 and the vector from 0. The type is entered before the reader
          // runs.
          Dat.DataSet[static_cast<std::size_t>(s - 1)].DType = dtype;
          reader(s);
        },
        text, "a.dat", model);
    last_ = k;
    const MDATA::TDATASET& h = Dat.DataSet[static_cast<std::size_t>(k - 1)];
    // Both ends of the range belong to the set: data 1 to 2 are 2 rows.
    const int rows = h.IDataLast - h.IDataFirst + 1;
    // Filled with -1, so a number left unwritten does not pass for a plain 0.
    std::vector<double> c(static_cast<std::size_t>(rows * n), -1.0);
    MIPRETRIEVECOORDINATEINFO(k, c, h.IDataFirst, h.IDataLast, n);
    std::vector<std::vector<double>> out(static_cast<std::size_t>(rows));
    // c is stored column by column: with 2 rows, the second number of the first row is c[0 + 1 *
    // 2] = c[2].
    for (int j = 0; j < rows; ++j)
      for (int col = 0; col < n; ++col)
        out[static_cast<std::size_t>(j)].push_back(c[static_cast<std::size_t>(j + col * rows)]);
    return out;
  }
  int last_ = 0;
};

using Rows = std::vector<std::vector<double>>;

TEST_F(CoordinateInfoTest, RowsHoldTheNumbersOfTheirOwnLines) {
  // DC set of type 24 (distances and -z stored), "%" lines in between.
  EXPECT_EQ(coords([](int s) { READDCPDATAFILE(s); },
                   "DC\n24\n1 1 1 1\n% xA yA zA\n0 0 -1 30 40 -1 60 80 0 90 0 0 80 0.05\n  % removed\n"
                   "1 2 -3 4 5 -6 7 8 -9 10 11 -12 80 0.05\n",
                   12, MDATA::kDTypeDC),
            (Rows{{0, 0, -1, 30, 40, -1, 60, 80, 0, 90, 0, 0}, {1, 2, -3, 4, 5, -6, 7, 8, -9, 10, 11, -12}}));
  // SIP with two filters: the first datum on line 8.
  EXPECT_EQ(
      coords([](int s) { READSIPDATAFILE(s); },
             "SIP\n272\n2\n1 1 3e5\n0\n1 1 3e5\n0\n0 10 20 30 1 100 0.02 0 1\n%\n5 15 25 35 1 100 0.02 0 2\n",
             4, MDATA::kDTypeSIP),
      (Rows{{0, 10, 20, 30}, {5, 15, 25, 35}}));
  // DC/IP: the IP datum of the removed DC line is dropped without a "%", and
  // the rows after it still get their own lines.
  EXPECT_EQ(coords([](int s) { READDCIPDATAFILE(s); },
                   "DCIP\n273\n1 1 1\n0\n0\n0\n"
                   "0 0 10 0 20 0 30 0 100 0.02 1 1 1\n"
                   "% 1 0 11 0 21 0 31 0 100 0.02 2 1 1\n"
                   "2 0 12 0 22 0 32 0 100 0.02 3 1 1\n"
                   "3 0 13 0 23 0 33 0 5 0.02 2 1 1 0.01\n"
                   "4 0 14 0 24 0 34 0 5 0.02 1 1 1 0.01\n"
                   "5 0 15 0 25 0 35 0 5 0.02 3 1 1 0.01\n",
                   8, MDATA::kDTypeDCIP),
            (Rows{{0, 0, 10, 0, 20, 0, 30, 0},
                  {2, 0, 12, 0, 22, 0, 32, 0},
                  {4, 0, 14, 0, 24, 0, 34, 0},
                  {5, 0, 15, 0, 25, 0, 35, 0}}));
}

TEST_F(CoordinateInfoTest, AChangedFileEndsTheRun) {
  const std::string text = "DC\n22\n1 1 1\n0 10 20 30 100 0.02\n5 15 25 35 100 0.02\n";
  // This first retrieval has to work; it is run for the set it loads, whose number stays in last_.
  coords([](int s) { READDCIPDATAFILE(s); }, text, 4, MDATA::kDTypeDC, 2);
  const int k = last_;
  std::vector<double> c(8);
  const std::string message = "Error re-reading electrode coordinates in file " + path("a.dat");
  // The unnamed stream closes at the end of the statement, so the shortened text is on disk before
  // the next call.
  std::ofstream(path("a.dat")) << "DC\n22\n1 1 1\n0 10 20 30 100 0.02\n";  // ends early
  EXPECT_EQ(fatal([&] { MIPRETRIEVECOORDINATEINFO(k, c, 1, 2, 4); }).message, message);
  std::ofstream(path("a.dat")) << "DC\n22\n1 1 1\n0 10 20 30 100 0.02\n5 15\n";  // too few numbers
  EXPECT_EQ(fatal([&] { MIPRETRIEVECOORDINATEINFO(k, c, 1, 2, 4); }).message, message);
  std::filesystem::remove(path("a.dat"));
  EXPECT_EQ(fatal([&] { MIPRETRIEVECOORDINATEINFO(k, c, 1, 2, 4); }).message, message);
  // No rows or no numbers: the file is not needed.
  EXPECT_EQ(fatal([&] { MIPRETRIEVECOORDINATEINFO(k, c, 2, 1, 4); }).message, "");
  // The file is already gone here, so the empty message shows that it was not needed.
  EXPECT_EQ(fatal([&] { MIPRETRIEVECOORDINATEINFO(k, c, 1, 2, -1); }).message, "");
}

}  // namespace
