// Dense conversions, copies, NUMA redistribution and the dense matrix table.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

#include "../driver/test_files.hpp"
#include "driver/units.hpp"
#include "smat_test_util.hpp"
#include "sparse/msmat.hpp"

using namespace MSMAT;
using smat_test::fill;
using smat_test::head;
using V = std::vector<int>;
using D = std::vector<double>;

namespace {

// Writes m through a unit and returns the file's text. The process number in the file name keeps
// test processes running at the same time apart.
std::string write_table(TSPARSEMATCONTAINER& m, const std::string& title) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("smat_table_" + std::to_string(::getpid()) + ".emm");
  const int unit = 12;
  // EXPECT rather than ASSERT, since an ASSERT can only be used in a function returning void.
  EXPECT_TRUE(units::open(unit, path.string()));
  SMATWRITE(unit, m, title);
  // The unit is closed before the file is read back, so that the text is complete.
  units::close(unit);
  std::string text = slurp(path);
  std::filesystem::remove(path);
  return text;
}

}  // namespace

// Expected lines: data/gen_table_reference.f90 (gfortran, 2I8 and (1X,ES15.8)),
// except that a three-digit exponent keeps its letter (ES16.8E3), so that
// other programs read the value as a number.
TEST(SmatTable, DenseTableLayout) {
  TSPARSEMATCONTAINER m;
  // Unsorted appends: the table is written after sorting the rows.
  fill(m, 3, 3, {{0, 2, -2.5e-120}, {0, 0, 1.5}, {2, 1, 1e100}, {2, 0, -0.000123456789}});
  m.SortOnFinalize = false;
  // The trailing blanks of the title are not written.
  EXPECT_EQ(write_table(m, "G matrix (Jacobian), last iteration   "),
            "G matrix (Jacobian), last iteration\n"
            "       3       3\n"
            "  1.50000000E+00  0.00000000E+00 -2.50000000E-120\n"
            "  0.00000000E+00  0.00000000E+00  0.00000000E+00\n"
            " -1.23456789E-04  1.00000000E+100  0.00000000E+00\n");
  // Writing is not read-only: it finalises and sorts the matrix, even with SortOnFinalize off.
  EXPECT_TRUE(m.IsFinalized && m.IsSorted);

  TSPARSEMATCONTAINER e;
  // Nine digits do not fit the eight-column field, which is then filled with asterisks. With no
  // rows, nothing follows the size line.
  fill(e, 0, 123456789, {});
  EXPECT_EQ(write_table(e, "B matrix (BtCc-1B), last iteration"),
            "B matrix (BtCc-1B), last iteration\n"
            "       0********\n");

  TSPARSEMATCONTAINER c;
  fill(c, 2, 1, {{1, 0, 42.0}});
  EXPECT_EQ(write_table(c, "col"), "col\n       2       1\n  0.00000000E+00\n  4.20000000E+01\n");

  // A stored -0.0 is a zero: led by a blank like every value of zero or more.
  TSPARSEMATCONTAINER z;
  fill(z, 1, 2, {{0, 0, -0.0}, {0, 1, -1e-300}});
  EXPECT_EQ(write_table(z, "z"), "z\n       1       2\n  0.00000000E+00 -1.00000000E-300\n");
}

TEST(SmatDense, ToDenseLaterDuplicateWinsAndToSparseModes) {
  TSPARSEMATCONTAINER m;
  fill(m, 2, 3, {{1, 2, 4.0}, {0, 1, 1.0}, {0, 1, 2.0}});
  m.SortOnFinalize = false;
  SMATFINALIZE(m);
  // The filler -9 shows that cells without an entry are set to zero, not left alone.
  D dense(6, -9.0);
  SMATTODENSE(m, dense);
  // the later of the two (0, 1) entries in storage order stays
  const double later = m.ColIdx[0] == 1 ? m.Values[1] : m.Values[0];
  // The dense array is stored by columns with 2 rows: (0,1) is at 0 + 1 * 2 = 2 and (1,2) at 1 + 2
  // * 2 = 5.
  EXPECT_EQ(dense, (D{0, 0, later, 0, 0, 4.0}));

  TSPARSEMATCONTAINER z;
  const D zeros(6, 0.0);
  // With the last argument true, zeros are stored as well, so all 6 cells become entries, three
  // per row.
  SMATTOSPARSE(z, zeros.data(), 2, 3, 2, true);
  EXPECT_EQ(z.nnz, 6);
  EXPECT_EQ(head(z.RowIdx, 3), (V{0, 3, 6}));
  EXPECT_EQ(head(z.ColIdx, 6), (V{0, 1, 2, 0, 1, 2}));
  EXPECT_TRUE(z.IsFinalized && z.IsSorted && z.IsCSR);

  // A 2 x 3 section (leading dimension 3) holding NaN, -0 and ordinary values.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each column occupies three places and only the first two belong to the section; a 77 among the
  // entries would mean that the leading dimension was ignored. Both kinds of zero are dropped, and
  // 1, NaN and 3 remain.
  const D sec{1.0, -0.0, 77, nan, 0.0, 77, 0.0, 3.0, 77};
  TSPARSEMATCONTAINER s;
  SMATTOSPARSE(s, sec.data(), 2, 3, 3, false, "S");
  EXPECT_EQ(s.Name, "S");
  EXPECT_EQ(s.nnz, 3);
  EXPECT_EQ(smat_test::stored(s).size(), 3u);
  int pos;
  // NaN compares unequal even to itself, so the lookup is tested with isnan.
  EXPECT_TRUE(std::isnan(SMATGETVALUE_REAL(s, 0, 1, pos)));
  EXPECT_EQ(SMATGETVALUE_REAL(s, 1, 2, pos), 3.0);
  EXPECT_EQ(SMATGETVALUE_REAL(s, 1, 0, pos), 0.0);
  // A lookup that finds no entry returns 0.0 and sets the position to -1, which tells it from a
  // stored zero.
  EXPECT_EQ(pos, -1);
}

TEST(SmatCopy, CopiesAreExactAndIndependent) {
  TSPARSEMATCONTAINER src;
  fill(src, 4, 5, {{0, 4, 1}, {1, 1, 2}, {3, 0, 3}, {3, 2, 4}});
  // Rescaling the source to 100 first shows that the copy is sized by its 4 entries and not by the
  // room in the source.
  SMATRESCALE(src, 100);
  TSPARSEMATCONTAINER copy;
  SMATCREATECOPY(src, copy);
  EXPECT_EQ(smat_test::stored(copy), smat_test::stored(src));
  EXPECT_EQ(copy.Values.size(), 4u);
  EXPECT_EQ(copy.Name, "A");
  EXPECT_TRUE(copy.IsFinalized && copy.IsSorted && !copy.SortOnFinalize);
  int pos;
  // Changing (1,1) in the copy while the source still reads 2.0 shows that the two share no
  // values.
  SMATUPDATECSR(copy, 99.0, 1, 1, pos);
  EXPECT_EQ(SMATGETVALUE_REAL(src, 1, 1, pos), 2.0);

  struct Case {
    int rows;
    std::vector<std::tuple<int, int, double>> want;
  };
  // The row counts cover no rows, a cut after row 1, a cut after the empty row 2, and more rows
  // than the source's 4, where the added rows stay empty. The column count is kept throughout.
  for (const auto& c : {Case{0, {}}, Case{2, {{0, 4, 1}, {1, 1, 2}}}, Case{3, {{0, 4, 1}, {1, 1, 2}}},
                        Case{6, {{0, 4, 1}, {1, 1, 2}, {3, 0, 3}, {3, 2, 4}}}}) {
    TSPARSEMATCONTAINER part;
    SMATCREATEPARTIALCOPY(src, part, c.rows);
    EXPECT_EQ(part.nRows, c.rows);
    EXPECT_EQ(part.nCols, 5);
    EXPECT_TRUE(part.IsFinalized);
    EXPECT_EQ(smat_test::stored(part), c.want) << c.rows;
  }
  // A leading block without entries stays empty: no diagonal is invented.
  TSPARSEMATCONTAINER tail, part;
  // The only entry lies in row 5, beyond the four rows copied, so all five row offsets must be
  // zero.
  fill(tail, 6, 2, {{5, 1, 1.0}});
  SMATCREATEPARTIALCOPY(tail, part, 4);
  EXPECT_EQ(part.nnz, 0);
  EXPECT_EQ(head(part.RowIdx, 5), (V{0, 0, 0, 0, 0}));
}

class SmatNuma : public testing::TestWithParam<int> {};

TEST_P(SmatNuma, RedistributionKeepsEveryLookup) {
  SMAT_SKIP_OPENMP_UNDER_TSAN(GetParam());
  smat_test::LowThreads threads(GetParam());
  TSPARSEMATCONTAINER m;
  std::vector<smat_test::Triplet> t;
  // Columns start at i % 5 and step by 37, so rows hold 8 or 9 entries, and each value names its
  // cell.
  for (int i = 0; i < 300; ++i)
    for (int j = i % 5; j < 300; j += 37) t.push_back({i, j, i * 1000.0 + j});
  fill(m, 300, 300, t);
  SMATFINALIZE(m);
  const auto before = smat_test::stored(m);
  SMATDISTRIBUTEFORNUMA(m);
  EXPECT_EQ(smat_test::stored(m), before);
  // After redistribution the arrays have no spare room: 300 + 1 row offsets and exactly nnz
  // values.
  EXPECT_EQ(m.RowIdx.size(), 301u);
  EXPECT_EQ(std::int64_t(m.Values.size()), m.nnz);
  D dense(300 * 300);
  SMATTODENSE(m, dense);
  int status;
  // Expanding to dense and comparing back checks the whole matrix, empty cells included; the loop
  // below then goes through the lookup of single entries.
  SMATCOMPARETODENSE(m, dense.data(), 300, 300, 300, status);
  EXPECT_EQ(status, 0);
  for (const auto& e : t) {
    int pos;
    EXPECT_EQ(SMATGETVALUE_REAL(m, e.row, e.col, pos), e.value);
  }
}

// The same checks run with one thread and with four, so the result may not depend on how the rows
// are shared out.
INSTANTIATE_TEST_SUITE_P(Threads, SmatNuma, testing::Values(1, 4));
