// Element, row, column and diagonal access of the sparse container.
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <vector>

#include "smat_test_util.hpp"
#include "sparse/msmat.hpp"

using namespace MSMAT;
using smat_test::fatal_message;
using smat_test::fill;
using V = std::vector<int>;
using D = std::vector<double>;

// Checks the three search modes on one row: mode 0 wants the exact column and gives -1 if it is
// missing, mode 1 gives the first entry at or after the column, and mode -1 the last entry at or
// before it.
TEST(SmatAccess, RowSearchModes) {
  // Row 2 holds columns 1, 4, 8 at positions 6, 7, 8 (rows 0 and 1 hold 3 each).
  TSPARSEMATCONTAINER m;
  fill(m, 4, 10,
       {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {1, 0, 1}, {1, 5, 1}, {1, 9, 1}, {2, 8, 9}, {2, 1, 2}, {2, 4, 5}});
  // Row 2 was filled in the order 8, 1, 4, so the expected positions 6, 7, 8 hold only once
  // finalising has sorted the row.
  SMATFINALIZE(m);
  struct Case {
    int col, mode, pos;
  };
  // Column 3 is not stored: mode 0 gives -1, while mode 1 moves up to column 4 at position 7.
  // Column 5 with mode -1 falls back to that same position, and column 11, beyond the matrix
  // width, falls back to the last entry at position 8.
  for (const Case c : {Case{4, 0, 7}, Case{8, 0, 8}, Case{1, 0, 6}, Case{3, 0, -1}, Case{3, 1, 7},
                       Case{0, 1, 6}, Case{5, -1, 7}, Case{11, -1, 8}, Case{4, 1, 7}, Case{4, -1, 7}}) {
    int pos = -99;
    SMATLOCATECSRIDX_TYPE(m, 2, c.col, pos, c.mode);
    EXPECT_EQ(pos, c.pos) << "col " << c.col << " mode " << c.mode;
  }
  for (int mode : {0, 1, -1}) {
    // The -99 start value shows that the search writes pos itself, also when there is nothing to
    // find.
    int pos = -99;
    SMATLOCATECSRIDX_TYPE(m, 3, 0, pos, mode);  // empty row
    EXPECT_EQ(pos, -1);
  }
}

TEST(SmatAccess, GetValueFinalisesAndUpdateReplaces) {
  TSPARSEMATCONTAINER m;
  fill(m, 3, 4, {{2, 3, 7.0}, {0, 1, 2.0}, {2, 0, -1.0}});
  int pos = -99;
  // The matrix is still in the form fill left it, so this first read has to finalise it. Row 0
  // then takes position 0 and row 2 holds columns 0 and 3 at positions 1 and 2, which is why pos
  // is 2.
  EXPECT_EQ(SMATGETVALUE_REAL(m, 2, 3, pos), 7.0);
  EXPECT_EQ(pos, 2);
  EXPECT_TRUE(m.IsFinalized && m.IsSorted);
  EXPECT_EQ(SMATGETVALUE_REAL(m, 1, 1, pos), 0.0);  // empty row
  EXPECT_EQ(pos, -1);
  EXPECT_EQ(SMATGETVALUE_REAL(m, 0, 2, pos), 0.0);
  EXPECT_EQ(pos, -1);
  // Overwrites the stored -1.0 instead of adding to it (a sum would read back as 3.5), and the
  // sparsity pattern stays the same, so the matrix remains finalised.
  SMATUPDATECSR(m, 4.5, 2, 0, pos);
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(SMATGETVALUE_REAL(m, 2, 0, pos), 4.5);
  EXPECT_TRUE(m.IsFinalized);
}

TEST(SmatAccess, ReciprocalDiagonalAndEmptyMatrix) {
  TSPARSEMATCONTAINER m;
  fill(m, 2, 2, {{0, 0, 2.0}, {1, 1, -4.0}, {1, 0, 3.0}});
  D inv(2);
  SMATGETINVDIAG_REAL(m, inv);
  EXPECT_EQ(inv, (D{0.5, -0.25}));
  // A 0 x 0 matrix must pass through every diagonal and block routine with empty output vectors,
  // including the checked form of the diagonal read.
  TSPARSEMATCONTAINER e;
  fill(e, 0, 0, {});
  D none;
  std::vector<int> idx;
  std::vector<std::array<int, 2>> blocks, range;
  SMATGETDIAG_REAL(e, none, true);
  SMATGETINVDIAG_REAL(e, none);
  SMATGETDIAGIDX_TYPE(e, idx);
  SMATGETBLOCKROWIDX(e, blocks, range);
  EXPECT_EQ(e.nnz, 0);
  // One element for a matrix of two rows: the size is refused with a message, not cut to fit.
  D shortd(1);
  EXPECT_EQ(fatal_message([&] { SMATGETDIAG_REAL(m, shortd); }),
            "Output array allocation too small in SMatGetDiag_real");
}

TEST(SmatAccess, UpdateOfMissingEntryNamesMatrixAndIndices) {
  TSPARSEMATCONTAINER g;
  fill(g, 5, 20, {{0, 0, 1.0}}, "G");
  int pos;
  // The message counts from 1, so row 2 and column 11 appear as 3 and 12, each right-aligned in a
  // field of eleven characters.
  EXPECT_EQ(fatal_message([&] { SMATUPDATECSR(g, 1.0, 2, 11, pos); }),
            "Error updating values in sparse matrix G. The value with indices"
            "          3         12 was not initialized. Error in subroutine SMatUpdateCSR.");
  // pos has no start value here, so the failed search must have set it to -1 before the run was
  // ended.
  EXPECT_EQ(pos, -1);
}

TEST(SmatAccess, RowListingsAndZeroBasedColumnZero) {
  TSPARSEMATCONTAINER s;
  s.ZeroBased = true;
  fill(s, 2, 5, {{0, 4, 1.0}, {0, 0, 3.0}, {0, 1, 0.5}}, "SModelSP");
  int pos;
  EXPECT_EQ(SMATGETVALUE_REAL(s, 0, 0, pos), 3.0);  // the caller's column 0
  for (bool positive : {true, false}) {
    int n = -1;
    SMATGETROWNNZS(s, 0, n, positive);
    // Three entries are stored but two are counted: column 0 of a zero-based table is left out for
    // either value of the flag, though SMATGETVALUE_REAL can still read it.
    EXPECT_EQ(n, 2);
    V idx(2, -7);
    SMATGETROWNNZINDICES(s, 0, idx, positive);
    EXPECT_EQ(idx, (V{1, 4}));
  }
  TSPARSEMATCONTAINER m;
  // Holds a negative value and an explicit zero. With the flag true only columns 0 and 2 (values
  // 2.0 and 4.0) count; with it false all four stored entries do, the zero included.
  fill(m, 2, 6, {{0, 5, -1.0}, {0, 0, 2.0}, {0, 3, 0.0}, {0, 2, 4.0}});
  int n = -1;
  SMATGETROWNNZS(m, 0, n, true);
  EXPECT_EQ(n, 2);
  V idx(4, -7);
  SMATGETROWNNZINDICES(m, 0, idx, true);
  // Only the first two elements are written; the rest of a longer vector keeps its old content.
  EXPECT_EQ(idx, (V{0, 2, -7, -7}));
  SMATGETROWNNZS(m, 0, n, false);
  EXPECT_EQ(n, 4);
  SMATGETROWNNZINDICES(m, 0, idx, false);
  EXPECT_EQ(idx, (V{0, 2, 3, 5}));
  SMATGETROWNNZS(m, 1, n, false);
  EXPECT_EQ(n, 0);
  // The one-call listing sizes the vector to the count, an empty row included.
  V cols(3, -7);
  EXPECT_EQ(SMATGETROWNNZCOLUMNS(m, 0, cols, true), 2);
  EXPECT_EQ(cols, (V{0, 2}));
  EXPECT_EQ(SMATGETROWNNZCOLUMNS(m, 0, cols, false), 4);
  EXPECT_EQ(cols, (V{0, 2, 3, 5}));
  EXPECT_EQ(SMATGETROWNNZCOLUMNS(m, 1, cols, false), 0);
  EXPECT_TRUE(cols.empty());
  EXPECT_EQ(SMATGETROWNNZCOLUMNS(s, 0, cols, true), 2);  // column 0 of a zero-based table is not listed
  EXPECT_EQ(cols, (V{1, 4}));
}

TEST(SmatAccess, ColumnVector) {
  TSPARSEMATCONTAINER m;
  fill(m, 4, 3, {{0, 1, 5.0}, {2, 1, 6.0}, {2, 0, 1.0}, {3, 2, 2.0}});
  D vec(6, 9.0);
  int first = -9, last = -9;
  // With the last argument true each value lands at its row number, and the whole vector is
  // cleared first, even past the four rows. first and last come back as 3 and 0, not as the rows 0
  // and 2 that hold the entries.
  SMATGETCOLVECTOR(m, 1, first, last, vec, true);
  EXPECT_EQ(vec, (D{5, 0, 6, 0, 0, 0}));
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, 0);
  std::fill(vec.begin(), vec.end(), 9.0);
  // With false the values are packed at the front in row order, 5 then 6, and the remainder is
  // again zero.
  SMATGETCOLVECTOR(m, 1, first, last, vec, false);
  EXPECT_EQ(vec, (D{5, 6, 0, 0, 0, 0}));
}

class SmatDiag : public testing::TestWithParam<int> {};

TEST_P(SmatDiag, DiagonalsPositionsAndBlocks) {
  SMAT_SKIP_OPENMP_UNDER_TSAN(GetParam());
  smat_test::LowThreads threads(GetParam());
  const int max_threads = omp_get_max_threads();
  const int n = 40;
  TSPARSEMATCONTAINER m;
  std::vector<smat_test::Triplet> t;
  // Builds three bands: a diagonal of alternating sign that is missing wherever i % 7 is 3 (rows
  // 3, 10, 17, 24, 31, 38), one two columns to the right and one five to the left.
  for (int i = 0; i < n; ++i) {
    if (i % 7 != 3) t.push_back({i, i, i % 2 ? -(i + 1.0) : i + 1.0});
    if (i + 2 < n) t.push_back({i, i + 2, 0.5});
    if (i >= 5) t.push_back({i, i - 5, 0.25});
  }
  fill(m, n, n, t);
  // Three elements too long on purpose: diag[n] must still be 7.0 after the call.
  D diag(n + 3, 7.0);
  SMATGETDIAG_REAL(m, diag);
  std::vector<int> idx(n);
  SMATGETDIAGIDX_TYPE(m, idx);
  for (int i = 0; i < n; ++i) {
    const double want = i % 7 == 3 ? 0.0 : (i % 2 ? -(i + 1.0) : i + 1.0);
    EXPECT_EQ(diag[i], want) << i;
    if (i % 7 == 3) {
      EXPECT_EQ(idx[i], -1);
    } else {
      ASSERT_GE(idx[i], 0);
      EXPECT_EQ(m.ColIdx[idx[i]], i);
    }
  }
  EXPECT_EQ(diag[n], 7.0);
  // With checking on, the smallest diagonal value is reported, -40 at one-based row 40, although
  // row 2 already holds -2.
  EXPECT_EQ(fatal_message([&] { SMATGETDIAG_REAL(m, diag, true); }),
            "Critical failure in SMatGetDiag_real, matrix-diagonal is -40.000000000000000 at 40");
  // Of the six missing diagonal entries the last is named, row 38 counted from 1 as 39, with one
  // thread as with four.
  EXPECT_EQ(fatal_message([&] {
              D inv(n);
              SMATGETINVDIAG_REAL(m, inv);
            }),
            "Critical failure in SMatGetInvDiag_real, matrix-diagonal is 0 at     39");

  // Blocks rows 0-9, 10-24, 25-39: per row the range of columns inside the block.
  const std::vector<std::array<int, 2>> blocks{{0, 9}, {10, 24}, {25, 39}};
  std::vector<std::array<int, 2>> range(n, {-5, -5});
  SMATGETBLOCKROWIDX(m, blocks, range);
  for (const auto& b : blocks)
    for (int i = b[0]; i <= b[1]; ++i) {
      // lo and hi are positions in ColIdx, not column numbers. Row 10 stores columns 5 and 12, and
      // only 12 lies in block 10-24, so both ends are the position of that one entry.
      int lo = INT32_MAX, hi = -1;
      for (int k = m.RowIdx[i]; k < m.RowIdx[i + 1]; ++k)
        if (m.ColIdx[k] >= b[0] && m.ColIdx[k] <= b[1]) lo = std::min(lo, k), hi = std::max(hi, k);
      if (hi < 0) {  // no entry inside the block: an empty range
        EXPECT_LT(range[i][1], range[i][0]) << i;
        continue;
      }
      EXPECT_EQ(range[i][0], lo) << i;
      EXPECT_EQ(range[i][1], hi) << i;
    }
  EXPECT_EQ(omp_get_max_threads(), max_threads);  // every saved count restored
}

INSTANTIATE_TEST_SUITE_P(Threads, SmatDiag, testing::Values(1, 4));
