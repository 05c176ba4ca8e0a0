// Life cycle of the sparse container: creation, appends, finalisation, clearing,
// re-sizing, destruction and the comparison with a dense array.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "smat_test_util.hpp"
#include "sparse/msmat.hpp"

using namespace MSMAT;
using smat_test::fatal_message;
using smat_test::fill;
using smat_test::head;
using V = std::vector<int>;
using D = std::vector<double>;

// A container finalised with no appends gets explicit zeros on the diagonal of its leading square
// part, so the entry count is min(rows, cols). The cases cover tall, wide, square and fully empty
// shapes; 1x0 has a row but no column to hold an entry.
TEST(SmatLifecycle, EmptyMatrixFinalisesToZeroDiagonalOfSquarePart) {
  struct Case {
    int rows, cols, diag;
  };
  for (const Case c : {Case{3, 3, 3}, Case{0, 0, 0}, Case{5, 3, 3}, Case{2, 4, 2}, Case{1, 0, 0}}) {
    TSPARSEMATCONTAINER m;
    SMATCREATE(m, c.rows, c.cols, "E");
    SMATFINALIZE(m);
    SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols);
    ASSERT_EQ(m.nnz, c.diag);
    // An ASSERT rather than an EXPECT, because the loop below indexes RowIdx up to c.rows and
    // would read past a shorter array.
    ASSERT_EQ(m.RowIdx.size(), std::size_t(c.rows + 1));
    EXPECT_EQ(m.Values.size(), std::size_t(c.diag));
    for (int i = 0; i < c.rows; ++i) {
      // RowIdx[i] counts the entries stored above row i. For 5x3 it reads 0, 1, 2, 3, 3, 3, so the
      // two rows below the square part are empty.
      EXPECT_EQ(m.RowIdx[i], std::min(i, c.diag));
      for (int k = m.RowIdx[i]; k < m.RowIdx[i + 1]; ++k) {
        EXPECT_EQ(m.ColIdx[k], i);
        EXPECT_EQ(m.Values[k], 0.0);
        EXPECT_LT(m.ColIdx[k], c.cols);
      }
    }
    EXPECT_EQ(m.RowIdx[c.rows], c.diag);
    EXPECT_TRUE(m.IsCSR && m.IsFinalized && m.IsSorted);
  }
}

TEST(SmatLifecycle, FinaliseGroupsRowsSortsColumnsAndCutsArrays) {
  TSPARSEMATCONTAINER m;
  const double a = 1.5, b = -2.0, c = 3.25, d = 4.0;
  // The entries arrive out of order in both row and column, and row 1 gets none. Finalising has to
  // move each value with its indices: row 0 becomes columns 1, 4 with b, d, and row 2 becomes
  // columns 0, 6 with c, a. The empty row shows as the repeated 2 in RowIdx.
  fill(m, 3, 8, {{2, 6, a}, {0, 1, b}, {2, 0, c}, {0, 4, d}});
  SMATFINALIZE(m);
  EXPECT_EQ(m.nnz, 4);
  EXPECT_EQ(head(m.RowIdx, 4), (V{0, 2, 2, 4}));
  EXPECT_EQ(head(m.ColIdx, 4), (V{1, 4, 0, 6}));
  EXPECT_EQ(head(m.Values, 4), (D{b, d, c, a}));
  EXPECT_EQ(m.Values.size(), 4u);
  EXPECT_EQ(m.ColIdx.size(), 4u);
  EXPECT_EQ(m.RowIdx.size(), 4u);
  EXPECT_EQ(m.Values.capacity(), 4u);  // no spare capacity kept
}

// Finalising does not sum entries that share a position. Both stay stored, next to each other, and
// both count in nnz.
TEST(SmatLifecycle, DuplicatesAreKeptAdjacent) {
  TSPARSEMATCONTAINER m;
  fill(m, 2, 5, {{1, 3, 1.0}, {1, 0, 2.0}, {1, 3, 5.0}, {0, 2, 7.0}, {1, 4, 9.0}});
  SMATFINALIZE(m);
  EXPECT_EQ(m.nnz, 5);
  EXPECT_EQ(head(m.ColIdx, 5), (V{2, 0, 3, 3, 4}));
  // Row 0 takes slot 0 and row 1 starts with column 0 in slot 1, so the two entries of column 3
  // are in slots 2 and 3. They are sorted before the comparison because their order relative to
  // each other is not part of the contract.
  D dup{m.Values[2], m.Values[3]};
  std::sort(dup.begin(), dup.end());
  EXPECT_EQ(dup, (D{1.0, 5.0}));
}

TEST(SmatLifecycle, AppendAfterFinaliseIsRefusedAndRefinaliseChangesNothing) {
  TSPARSEMATCONTAINER m;
  fill(m, 3, 3, {{0, 0, 1.0}, {2, 1, 2.0}});
  SMATFINALIZE(m);
  const auto before = smat_test::stored(m);
  int status = -1;
  SMATADD_REAL(m, 9.0, 1, 1, status);
  EXPECT_EQ(status, kSMatRefusedCSR);
  // A refused append still clears IsFinalized although nothing was stored. A caller that ignores
  // the status therefore has to finalise again, which the end of this test shows to leave the
  // entries as they were.
  EXPECT_FALSE(m.IsFinalized);
  const double vals[] = {1.0};
  const int rows[] = {1}, cols[] = {1};
  // Resetting the status keeps the code left by the single append from satisfying the check on the
  // batch append.
  status = -1;
  SMATADDVALUES(m, vals, rows, cols, 1, status);
  EXPECT_EQ(status, kSMatRefusedCSR);
  EXPECT_EQ(m.nnz, 2);
  SMATFINALIZE(m);
  EXPECT_TRUE(m.IsFinalized);
  EXPECT_EQ(smat_test::stored(m), before);
}

TEST(SmatLifecycle, SingleAppendGrowsToTwiceCountPlusThree) {
  TSPARSEMATCONTAINER m;
  SMATCREATE(m, 10, 10, "G", false, false, 0);
  EXPECT_EQ(m.capacity(), SMatInitialSize);
  int status;
  for (int k = 0; k < SMatInitialSize; ++k) SMATADD_REAL(m, 1.0, k % 10, k % 7, status);
  EXPECT_EQ(m.capacity(), SMatInitialSize);
  // The arrays are exactly full here, so this append triggers growth from the current count: 2 *
  // 1000000 + 3 = 2000003.
  SMATADD_REAL(m, 1.0, 0, 0, status);
  EXPECT_EQ(m.capacity(), 2000003);
  EXPECT_EQ(m.nnz, 1000001);

  TSPARSEMATCONTAINER s;
  fill(s, 5, 5, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 4, 1}});
  SMATFINALIZE(s);
  // Clearing drops the entries and returns to coordinate form but keeps the arrays, which
  // finalising had cut to 5. Five appends then fit without growth, and the sixth gives 2 * 5 + 3 =
  // 13.
  SMATCLEAR(s);
  EXPECT_FALSE(s.IsCSR);
  EXPECT_EQ(s.nnz, 0);
  EXPECT_EQ(s.capacity(), 5);
  for (int k = 0; k < 5; ++k) SMATADD_REAL(s, 1.0, k, 0, status);
  EXPECT_EQ(s.capacity(), 5);
  SMATADD_REAL(s, 1.0, 0, 1, status);
  EXPECT_EQ(s.capacity(), 13);
}

TEST(SmatLifecycle, BatchSkipsMinusOneAndGrowsGeometrically) {
  TSPARSEMATCONTAINER m;
  SMATCREATE(m, 4, 4, "G", false, false, 3);
  int status = -1;
  const double v1[] = {1, 2, 3, 4};
  // A -1 in either index drops that entry without an error. The second and third are skipped,
  // leaving (0,0) = 1 and (3,3) = 4, yet room is reserved for all four.
  const int r1[] = {0, -1, 2, 3}, c1[] = {0, 1, -1, 3};
  SMATADDVALUES(m, v1, r1, c1, 4, status);
  EXPECT_EQ(status, kSMatDone);
  EXPECT_EQ(m.nnz, 2);
  EXPECT_EQ(m.capacity(), 4);  // the old count + the whole batch
  const int r2[] = {1, 1, 2, 2}, c2[] = {0, 1, 2, 3};
  SMATADDVALUES(m, v1, r2, c2, 4, status);
  EXPECT_EQ(m.nnz, 6);
  EXPECT_EQ(m.capacity(), 7);  // 2 * 2 + 3 exceeds the 6 needed
  SMATFINALIZE(m);
  EXPECT_EQ(smat_test::stored(m), (std::vector<std::tuple<int, int, double>>{
                                      {0, 0, 1}, {1, 0, 1}, {1, 1, 2}, {2, 2, 3}, {2, 3, 4}, {3, 3, 4}}));

  // Many one-entry batches re-allocate only a logarithmic number of times.
  TSPARSEMATCONTAINER g;
  SMATCREATE(g, 1, 1, "G", false, false, 1);
  int reallocations = 0;
  const double one[] = {1.0};
  const int zero[] = {0};
  for (int k = 0; k < 100000; ++k) {
    const auto cap = g.capacity();
    SMATADDVALUES(g, one, zero, zero, 1, status);
    // Each growth takes capacity c to 2c + 3, so from 1 it runs 5, 13, 29 and so on, passing
    // 100000 at the 15th step. Growing only to the size needed would re-allocate on nearly every
    // call.
    reallocations += g.capacity() != cap;
  }
  EXPECT_EQ(g.nnz, 100000);
  EXPECT_LE(reallocations, 20);
}

TEST(SmatLifecycle, ZeroBasedContainerRefusesBatches) {
  TSPARSEMATCONTAINER m;
  // The flag is set before creation because SMATCREATE leaves it alone, unlike the other flags.
  m.ZeroBased = true;
  SMATCREATE(m, 2, 3, "SModelSP");
  EXPECT_TRUE(m.ZeroBased);
  int status;
  SMATADD_REAL(m, 5.0, 1, 0, status);  // column 0 is the caller's own column
  EXPECT_EQ(status, kSMatDone);
  EXPECT_EQ(m.ColIdx[0], 0);
  const double v[] = {1};
  const int r[] = {0}, c[] = {1};
  // The batch append ends the run here instead of reporting through status, so callers with
  // zero-based containers must append entry by entry.
  EXPECT_EQ(fatal_message([&] { SMATADDVALUES(m, v, r, c, 1, status); }),
            "0 indexed matrices not supported. Error in SMatAddValues");
}

TEST(SmatLifecycle, CreateResetsFlagsAndFreesOldArrays) {
  TSPARSEMATCONTAINER m;
  EXPECT_FALSE(SMATEXISTS(m));
  // A negative size request falls back to SMatInitialSize.
  SMATCREATE(m, 2, 2, "first", false, false, -5);
  EXPECT_EQ(m.capacity(), SMatInitialSize);
  EXPECT_TRUE(SMATEXISTS(m));
  m.ZeroBased = true;
  m.SortOnFinalize = false;
  m.Transposed = true;
  SMATFINALIZE(m);
  // Creating over a live container replaces its arrays and puts Transposed and SortOnFinalize back
  // to their defaults. The name is cut to 256 characters.
  SMATCREATE(m, 3, 4, std::string(300, 'x'), true, false, 7);
  EXPECT_EQ(m.Name.size(), 256u);
  EXPECT_TRUE(m.ZeroBased);
  EXPECT_TRUE(m.SortOnFinalize && m.IsCSR && m.CreatedAsCSR);
  EXPECT_FALSE(m.IsFinalized || m.Transposed || m.IsSorted);
  EXPECT_EQ(m.capacity(), 7);
  EXPECT_EQ(m.RowIdx, (smat_vector<int>(4, 0)));
  SMATDESTROY(m);
  EXPECT_FALSE(SMATEXISTS(m));
  EXPECT_EQ(m.nRows, 0);
  EXPECT_TRUE(m.ZeroBased);
  EXPECT_EQ(m.Name, std::string(256, 'x'));
}

TEST(SmatLifecycle, ClearOfCompressedCreationKeepsFormAndEmptiesRows) {
  TSPARSEMATCONTAINER m;
  SMATCREATE(m, 2, 2, "C", true, false, 2);
  // In compressed creation the caller writes the arrays directly and must set nnz as well. These
  // row pointers give each row one entry, on the diagonal.
  m.RowIdx = {0, 1, 2};
  m.ColIdx[0] = 0;
  m.ColIdx[1] = 1;
  m.Values[0] = 3;
  m.Values[1] = 4;
  m.nnz = 2;
  SMATFINALIZE(m);
  SMATCLEAR(m);
  EXPECT_TRUE(m.IsCSR);
  EXPECT_FALSE(m.IsFinalized);
  EXPECT_EQ(m.nnz, 0);
  SMATFINALIZE(m);  // a valid empty matrix, not stale row pointers
  int pos;
  // With the old row pointers, (1,1) would still be found at position 1. Position -1 means not
  // stored, so finalising a container created as compressed adds no zero diagonal either.
  EXPECT_EQ(SMATGETVALUE_REAL(m, 1, 1, pos), 0.0);
  EXPECT_EQ(pos, -1);
}

TEST(SmatLifecycle, ClearResetsSortedSoRefilledRowsAreSearchable) {
  TSPARSEMATCONTAINER m;
  fill(m, 1, 6, {{0, 0, 1}, {0, 1, 2}, {0, 2, 3}});
  SMATFINALIZE(m);
  EXPECT_TRUE(m.IsSorted);
  SMATCLEAR(m);
  EXPECT_FALSE(m.IsSorted);
  int status;
  // The columns arrive unsorted, and each value encodes its column, so a lookup that lands on the
  // wrong entry is visible. A stale IsSorted would make the sort skip this row.
  for (int c : {5, 1, 4, 0, 3, 2}) SMATADD_REAL(m, 10.0 + c, 0, c, status);
  for (int c = 0; c < 6; ++c) {
    int pos;
    EXPECT_EQ(SMATGETVALUE_REAL(m, 0, c, pos), 10.0 + c) << c;
  }
}

TEST(SmatLifecycle, RowCountOfCoordinateForm) {
  TSPARSEMATCONTAINER m;
  fill(m, 0, 3, {});
  // The row count may change while entries are in coordinate form, which makes row 3 valid for the
  // append below. After finalising, RowIdx has a fixed length of rows + 1 and the same call is
  // fatal.
  SMATRESCALENOROWS(m, 4);
  int status;
  SMATADD_REAL(m, 2.0, 3, 2, status);
  SMATFINALIZE(m);
  EXPECT_EQ(m.RowIdx, (smat_vector<int>{0, 0, 0, 0, 1}));
  EXPECT_EQ(fatal_message([&] { SMATRESCALENOROWS(m, 7); }),
            "Enable to rescale rowcount in sparse matrix for CSR format");
}

TEST(SmatLifecycle, RescaleKeepsContents) {
  TSPARSEMATCONTAINER m;
  fill(m, 3, 3, {{0, 0, 1}, {1, 2, 2}});
  // This changes the array length, not the matrix shape or its entries.
  SMATRESCALE(m, 50);
  EXPECT_EQ(m.capacity(), 50);
  EXPECT_EQ(m.nnz, 2);
  SMATFINALIZE(m);
  EXPECT_EQ(smat_test::stored(m), (std::vector<std::tuple<int, int, double>>{{0, 0, 1}, {1, 2, 2}}));
}

TEST(SmatLifecycle, SortTrustsItsFlag) {
  TSPARSEMATCONTAINER m;
  fill(m, 1, 3, {{0, 2, 1}, {0, 0, 2}});
  m.SortOnFinalize = false;
  SMATFINALIZE(m);
  const auto before = head(m.ColIdx, 2);
  // With the flag set, the sort returns without looking at the columns. Code that reorders entries
  // must clear IsSorted, or later sorts do nothing.
  m.IsSorted = true;  // stale
  SMATSORTCOLINDICES(m);
  EXPECT_EQ(head(m.ColIdx, 2), before);
  m.IsSorted = false;
  SMATSORTCOLINDICES(m);
  EXPECT_EQ(head(m.ColIdx, 2), (V{0, 2}));
  EXPECT_EQ(head(m.Values, 2), (D{2, 1}));
}

TEST(SmatLifecycle, ComplexContainers) {
  TSPARSEMATCONTAINER m;
  SMATCREATE(m, 3, 2, "Z", false, true);
  SMATFINALIZE(m);  // the zero diagonal, complex
  EXPECT_EQ(m.nnz, 2);
  EXPECT_EQ(m.CValues.size(), 2u);
  EXPECT_TRUE(m.Values.empty());
  EXPECT_EQ(m.CValues[1], std::complex<double>(0.0));
  int status, pos;
  EXPECT_EQ(fatal_message([&] { SMATADD_REAL(m, 1.0, 0, 0, status); }),
            "SMatAdd_real only works for real matrices");
  EXPECT_EQ(fatal_message([&] { SMATGETVALUE_REAL(m, 0, 0, pos); }),
            "SMatGetValue_real only works for real matrices");
  EXPECT_EQ(fatal_message([&] { SMATRESETVALSLT(m, 0.0, 1.0); }),
            "SMatResetValsLT only works for real matrices");
  TSPARSEMATCONTAINER c;
  EXPECT_EQ(fatal_message([&] { SMATCREATECOPY(m, c); }), "SMatCreateCopy only works for real matrices");
  std::vector<int> idx(3);
  // Row 2 lies below the square part of this 3x2 matrix and has no diagonal entry, hence -1.
  SMATGETDIAGIDX_TYPE(m, idx);  // locating entries serves complex containers
  EXPECT_EQ(idx, (V{0, 1, -1}));
}

TEST(SmatLifecycle, CompareToDenseCompares) {
  TSPARSEMATCONTAINER m;
  fill(m, 2, 3, {{0, 1, 2.0}, {1, 2, NAN}, {1, 0, -1.0}});
  // column-major 2 x 3 with leading dimension 3
  D dense{0, -1, 99, 2, 0, 99, 0, NAN, 99};
  int status = -1;
  SMATCOMPARETODENSE(m, dense.data(), 2, 3, 3, status);
  EXPECT_EQ(status, 0);
  // Index 4 is row 1, column 1, a position the matrix does not store. Even 1e-300 there counts as
  // a difference, so the comparison has no tolerance, while NaN against NaN matches and the
  // padding values of 99 are not read as entries.
  dense[4] = 1e-300;
  SMATCOMPARETODENSE(m, dense.data(), 2, 3, 3, status);
  EXPECT_EQ(status, 1);
  dense[4] = 0;
  SMATCOMPARETODENSE(m, dense.data(), 3, 3, 3, status);
  EXPECT_EQ(status, 1);
}

TEST(SmatLifecycle, EntryChecksRefuseBadIndicesAndDuplicates) {
  SMatCheckEntries = true;
  TSPARSEMATCONTAINER m;
  SMATCREATE(m, 2, 2, "A");
  int status;
  SMATADD_REAL(m, 1.0, 0, 2, status);
  EXPECT_EQ(status, kSMatRefusedCheck);
  SMATADD_REAL(m, 1.0, 2, 0, status);
  EXPECT_EQ(status, kSMatRefusedCheck);
  SMATADD_REAL(m, 1.0, 1, 1, status);
  EXPECT_EQ(status, kSMatDone);
  SMATADD_REAL(m, 2.0, 1, 1, status);
  EXPECT_EQ(status, kSMatRefusedCheck);
  EXPECT_EQ(m.nnz, 1);
  // The switch is global, so leaving it on would make later tests in the same process run with
  // entry checks.
  SMatCheckEntries = false;
}

TEST(SmatLifecycle, VerboseLinesOnStandardOutput) {
  SMatVerbose = true;
  testing::internal::CaptureStdout();
  {
    TSPARSEMATCONTAINER m;
    SMATCREATE(m, 2, 3, "A   ", false, false, 1);
    int status;
    SMATADD_REAL(m, 1.0, 0, 0, status);
    SMATADD_REAL(m, 1.0, 1, 1, status);  // grows to 5
    SMATCLEAR(m);
    // From here on messages carry the suffix _T, except the one on destruction, which prints the
    // plain name.
    m.Transposed = true;
    SMATFINALIZE(m);
    SMATADD_REAL(m, 1.0, 0, 0, status);  // refused
  }                                      // end of life: destroyed
  const std::string out = testing::internal::GetCapturedStdout();
  SMatVerbose = false;
  EXPECT_EQ(out.rfind(" Matrix A: Created\n Rows=           2 Cols=           3\n", 0), 0u) << out;
  EXPECT_NE(out.find(" Matrix A: New array length=           5, "), std::string::npos) << out;
  EXPECT_NE(out.find(" Matrix A: Cleared\n"), std::string::npos);
  EXPECT_NE(out.find(" Matrix A_T: Cannot call SMatAdd when matrix has been converted to CSR form.\n"),
            std::string::npos);
  // The destruction line is 21 characters long, so this requires it to be the very last output.
  EXPECT_EQ(out.size() - out.rfind(" Matrix A: Destroyed\n"), 21u);
}
