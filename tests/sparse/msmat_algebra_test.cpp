// Sum, product and transposes of sparse containers, and the row-merge kernels.
#include <gtest/gtest.h>

#include <omp.h>

#include <complex>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "driver/run_flags.hpp"
#include "smat_test_util.hpp"
#include "sparse/msmat.hpp"
#include "sparse/msmathelper.hpp"

using namespace MSMAT;
using smat_test::accumulated;
using smat_test::DenseAlgebra;
using smat_test::fatal_message;
using smat_test::fill;
using smat_test::stored;
using smat_test::Triplet;
using V = std::vector<int>;
using D = std::vector<double>;
using Entries = std::vector<std::tuple<int, int, double>>;

namespace {

// The 3 x 3 pair of the sum: K (1,1)=2, (2,3)=1 and M (1,1)=3, (3,2)=4 (1-based).
void sum_pair(TSPARSEMATCONTAINER& k, TSPARSEMATCONTAINER& m) {
  fill(k, 3, 3, {{0, 0, 2}, {1, 2, 1}}, "K");
  fill(m, 3, 3, {{0, 0, 3}, {2, 1, 4}}, "M");
}

// The product pair: K 2 x 3 (1,1)=2, (1,3)=1, (2,2)=3; M 3 x 2 (1,2)=4, (2,1)=1, (3,1)=5.
void product_pair(TSPARSEMATCONTAINER& k, TSPARSEMATCONTAINER& m) {
  fill(k, 2, 3, {{0, 0, 2}, {0, 2, 1}, {1, 1, 3}}, "K");
  fill(m, 3, 2, {{0, 1, 4}, {1, 0, 1}, {2, 0, 5}}, "M");
}

// Both factors and the result are column-major, as the vectors from accumulated are: element (i,
// j) of an m-row matrix is at i + j * m.
D dense_product(const D& a, const D& b, int m, int k, int n) {
  D c(std::size_t(m) * n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int l = 0; l < k; ++l)
      for (int i = 0; i < m; ++i) c[i + j * m] += a[i + l * m] * b[l + j * k];
  return c;
}

// The comparison is strict, so a column stored twice in a row fails just as a descending pair
// does.
bool rows_strictly_ascending(const TSPARSEMATCONTAINER& m) {
  for (int i = 0; i < m.nRows; ++i)
    for (int k = m.RowIdx[i] + 1; k < m.RowIdx[i + 1]; ++k)
      if (m.ColIdx[k] <= m.ColIdx[k - 1]) return false;
  return true;
}

// A random real matrix in coordinate form: empty rows and columns (every tenth),
// duplicate positions; with unsorted, SortOnFinalize off (rows stay as the
// conversion leaves them).
void random_matrix(TSPARSEMATCONTAINER& m, int rows, int cols, int entries, unsigned seed, bool unsorted,
                   const char* name) {
  // A generator seeded by the caller gives the same matrix on each run, so a failing seed can be
  // repeated.
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> r(0, rows - 1), c(0, cols - 1);
  std::uniform_real_distribution<double> v(-1.0, 1.0);
  SMATCREATE(m, rows, cols, name);
  m.SortOnFinalize = !unsorted;
  int status;
  for (int e = 0; e < entries; ++e) {
    int i = r(gen), j = c(gen);
    if (i % 10 == 3 || j % 10 == 7) continue;
    const double x = v(gen);
    SMATADD_REAL(m, x, i, j, status);
    // The copy has -0.5 times the value, so adding both gives x / 2 while keeping just the later
    // one gives -x / 2. A routine that treats duplicates in the wrong way therefore shows up in
    // the numbers.
    if (e % 7 == 0) SMATADD_REAL(m, -0.5 * x, i, j, status);  // a duplicate
  }
}

void expect_dense_near(const D& got, const D& want, const std::string& what) {
  // ASSERT leaves only this helper, not the test that called it; the caller goes on to its next
  // check.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t p = 0; p < got.size(); ++p) ASSERT_NEAR(got[p], want[p], 1e-13) << what << " " << p;
}

std::string long_name(char c, int n) { return std::string(std::size_t(n), c); }

// Runs one row merge on finalised operands into arrays of `capacity` entries.
template <class Merge>
Entries run_merge(Merge merge, TSPARSEMATCONTAINER& a, TSPARSEMATCONTAINER& b, int ncol, int capacity,
                  std::size_t* length = nullptr) {
  // Both operands are finalised before the spans are taken, since the spans point straight into
  // their arrays and are cut to nnz and nRows + 1 entries.
  SMATFINALIZE(a);
  SMATFINALIZE(b);
  smat_vector<double> cv(static_cast<std::size_t>(capacity));
  smat_vector<int> cj(static_cast<std::size_t>(capacity));
  std::vector<int> ci(std::size_t(a.nRows) + 1);
  int nnz = -1;
  merge(std::span<const double>(a.Values.data(), a.nnz), std::span<const int>(a.ColIdx.data(), a.nnz),
        std::span<const int>(a.RowIdx.data(), a.nRows + 1), ncol,
        std::span<const double>(b.Values.data(), b.nnz), std::span<const int>(b.ColIdx.data(), b.nnz),
        std::span<const int>(b.RowIdx.data(), b.nRows + 1), cv, cj, std::span<int>(ci), nnz);
  // The merge may enlarge cv and cj as it runs, so the size read afterwards shows how far they
  // grew. The two must stay equal in length.
  if (length) *length = cv.size();
  EXPECT_EQ(cj.size(), cv.size());
  Entries out;
  // Entries are collected in stored order, without sorting, so that the tests can check the order
  // in which the merge writes columns. The count found through the row pointers must agree with
  // nnz.
  for (int i = 0; i < a.nRows; ++i)
    for (int k = ci[i]; k < ci[i + 1]; ++k) out.emplace_back(i, cj[k], cv[k]);
  EXPECT_EQ(int(out.size()), nnz);
  return out;
}

}  // namespace

// ---- sum ---------------------------------------------------------------------------

TEST(SmatSum, WorkedCaseOnTheTwoPassPath) {
  TSPARSEMATCONTAINER k, m, c;
  sum_pair(k, m);
  c.ZeroBased = true;  // a reused container becomes an ordinary matrix
  SMATASUMB(k, m, c);
  EXPECT_EQ(c.Name, "K+M");
  EXPECT_EQ(c.nnz, 3);
  // The shared position (0, 0) gives 2 + 3 = 5; the other two entries occur in one operand each
  // and are carried over.
  EXPECT_EQ(stored(c), (Entries{{0, 0, 5.0}, {1, 2, 1.0}, {2, 1, 4.0}}));
  EXPECT_EQ(c.RowIdx, (smat_vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(c.Values.size(), 3u);  // sized exactly
  EXPECT_TRUE(c.IsCSR && c.CreatedAsCSR && c.SortOnFinalize);
  // The sum leaves its result unfinalised, although the call does finalise its operands.
  EXPECT_FALSE(c.IsFinalized || c.IsSorted || c.ZeroBased || c.Transposed || c.IsComplex);
  EXPECT_TRUE(k.IsFinalized && m.IsFinalized);

  // A position whose values cancel stays stored.
  TSPARSEMATCONTAINER p, q;
  fill(p, 2, 2, {{0, 1, 2.0}}, "P");
  fill(q, 2, 2, {{0, 1, -2.0}, {1, 0, 1.0}}, "Q");
  SMATASUMB(p, q, c);
  // 2.0 + (-2.0) leaves an explicit 0.0 at (0, 1): the pattern is the union of the operands'
  // patterns, whatever the values are.
  EXPECT_EQ(stored(c), (Entries{{0, 1, 0.0}, {1, 0, 1.0}}));
}

TEST(SmatSum, NamesOfTransposedAndLongOperands) {
  struct Case {
    bool ta, tb;
    const char* name;
  };
  for (const Case cs :
       {Case{true, false, "K_T+M"}, Case{false, true, "K+M_T"}, Case{true, true, "K_T+M_T"}}) {
    TSPARSEMATCONTAINER k, m, c;
    sum_pair(k, m);
    // Set after filling, so the arrays are unchanged and the flag can show only in the name of the
    // result.
    k.Transposed = cs.ta;
    m.Transposed = cs.tb;
    SMATASUMB(k, m, c);
    EXPECT_EQ(c.Name, cs.name);
  }
  TSPARSEMATCONTAINER k, m, c;
  fill(k, 1, 1, {{0, 0, 1}}, long_name('a', 200).c_str());
  fill(m, 1, 1, {{0, 0, 1}}, long_name('b', 200).c_str());
  SMATASUMB(k, m, c);
  // Names end at 256 characters: 200 of the first, one for the sign, and the 55 that still fit of
  // the second.
  EXPECT_EQ(c.Name, long_name('a', 200) + "+" + long_name('b', 55));
  SMATAMULTB(k, m, c);
  EXPECT_EQ(c.Name, long_name('a', 200) + "*" + long_name('b', 55));
}

TEST(SmatSum, DensePathStoresEveryPosition) {
  // The dense path is in use for as long as this object lives.
  DenseAlgebra dense;
  TSPARSEMATCONTAINER k, m, c;
  sum_pair(k, m);
  SMATASUMB(k, m, c);
  EXPECT_EQ(c.Name, "");
  // All 3 x 3 positions are stored, zeros included, so nnz is 9 and not the 3 of the two-pass
  // path. The result also has no name.
  EXPECT_EQ(c.nnz, 9);
  EXPECT_TRUE(c.IsSorted && c.IsFinalized && c.IsCSR);
  // Column-major: the 4 of (2, 1) is at 2 + 1 * 3 = 5 and the 1 of (1, 2) at 1 + 2 * 3 = 7.
  EXPECT_EQ(accumulated(c), (D{5, 0, 0, 0, 0, 4, 0, 1, 0}));
}

TEST(SmatSum, RowMergeOrderAndGrowth) {
  // Row 1 of A holds columns 2 and 5, of B columns 1 and 5 (1-based): 2, 5, 1.
  TSPARSEMATCONTAINER a, b;
  fill(a, 1, 6, {{0, 1, 1.0}, {0, 4, 2.0}});
  fill(b, 1, 6, {{0, 0, 3.0}, {0, 4, 4.0}});
  // A's columns are written first in their own order and B adds to them where they match (2 + 4 =
  // 6). Columns found only in B follow, so the row ends up unsorted.
  EXPECT_EQ(run_merge(MSMATHELPER::SMATHELPERASUMB, a, b, 6, 1),
            (Entries{{0, 1, 1.0}, {0, 4, 6.0}, {0, 0, 3.0}}));

  // Three entries each in other columns: the arrays run 1, 5, 13 and stay at 13.
  fill(a, 1, 6, {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}});
  fill(b, 1, 6, {{0, 3, 1}, {0, 4, 1}, {0, 5, 1}});
  std::size_t length = 0;
  EXPECT_EQ(run_merge(MSMATHELPER::SMATHELPERASUMB, a, b, 6, 1, &length).size(), 6u);
  // Each growth step is twice the length plus 3: 1, then 5, then 13. Six entries do not fit in 5
  // but do in 13; the two entries of the next case stop at 5.
  EXPECT_EQ(length, 13u);
  fill(a, 1, 6, {{0, 0, 1}});
  fill(b, 1, 6, {{0, 3, 1}});
  EXPECT_EQ(run_merge(MSMATHELPER::SMATHELPERASUMB, a, b, 6, 1, &length).size(), 2u);
  EXPECT_EQ(length, 5u);
}

// ---- product ---------------------------------------------------------------------

TEST(SmatProduct, WorkedCaseOnEveryPath) {
  TSPARSEMATCONTAINER k, m, c;
  product_pair(k, m);
  c.ZeroBased = true;
  SMATAMULTB(k, m, c);
  EXPECT_EQ(c.Name, "K*M");
  // Row 0 gets 2 * 4 = 8 in column 1 and 1 * 5 = 5 in column 0; row 1 gets 3 * 1 = 3 in column 0.
  // The two-pass path returns each row with ascending columns.
  EXPECT_EQ(stored(c), (Entries{{0, 0, 5.0}, {0, 1, 8.0}, {1, 0, 3.0}}));
  EXPECT_EQ(c.RowIdx, (smat_vector<int>{0, 2, 3}));
  EXPECT_EQ(c.Values.size(), 3u);
  EXPECT_EQ(c.ColIdx.size(), 3u);
  EXPECT_FALSE(c.IsSorted || c.IsFinalized || c.ZeroBased);
  EXPECT_TRUE(c.IsCSR && c.CreatedAsCSR && c.SortOnFinalize);

  SMATAMULTB(k, m, c, true);  // AssumeSorted marks the result ready
  EXPECT_TRUE(c.IsSorted && c.IsFinalized);
  EXPECT_EQ(c.nnz, 3);

  k.Transposed = true;  // the name only: the arrays multiply as stored
  m.Transposed = true;
  SMATAMULTB(k, m, c);
  EXPECT_EQ(c.Name, "K_T*M_T");
  EXPECT_EQ(stored(c), (Entries{{0, 0, 5.0}, {0, 1, 8.0}, {1, 0, 3.0}}));

  // The row merge stores row 1 as column 2 (8) before column 1 (5).
  EXPECT_EQ(run_merge(MSMATHELPER::SMATHELPERAMULTB, k, m, 2, 1),
            (Entries{{0, 1, 8.0}, {0, 0, 5.0}, {1, 0, 3.0}}));
  {
    // The inner scope limits the dense path to this block. There the result has all 2 x 2
    // positions, with the zero at (1, 1) stored too.
    DenseAlgebra dense;
    SMATAMULTB(k, m, c, true);
    EXPECT_EQ(c.Name, "");
    EXPECT_EQ(c.nnz, 4);
    EXPECT_TRUE(c.IsSorted && c.IsFinalized);
    EXPECT_EQ(accumulated(c), (D{5, 3, 8, 0}));
  }
}

TEST(SmatProduct, EmptyProductAndFirstReachedOrder) {
  // No entry of A meets a stored row of B: nnz 0, empty arrays, pointers all 0.
  TSPARSEMATCONTAINER a, b, c;
  fill(a, 2, 3, {{0, 2, 1.0}, {1, 2, 2.0}});
  // B is set up directly in row form: row 0 has the single entry and rows 1 and 2 are empty. Both
  // rows of A refer to row 2 of B only, so nothing is multiplied.
  SMATCREATE(b, 3, 4, "B", true, false, 1);
  b.RowIdx = smat_vector<int>{0, 1, 1, 1};
  b.ColIdx[0] = 1;
  b.Values[0] = 1.0;
  b.nnz = 1;
  SMATAMULTB(a, b, c);
  EXPECT_EQ(c.nnz, 0);
  EXPECT_TRUE(c.Values.empty() && c.ColIdx.empty());
  EXPECT_EQ(c.RowIdx, (smat_vector<int>{0, 0, 0}));

  // Row 1 of A in columns 1, 2; row 1 of B column 5, row 2 columns 3, 5: 5, 3.
  fill(a, 1, 2, {{0, 0, 1.0}, {0, 1, 1.0}});
  fill(b, 2, 6, {{0, 4, 1.0}, {1, 2, 2.0}, {1, 4, 3.0}});
  // Column 4 is reached first through row 0 of B and then gains 1 * 3 from row 1, giving 1 + 3 =
  // 4. Column 2 is first met in row 1 and so is stored second, with 1 * 2 = 2.
  EXPECT_EQ(run_merge(MSMATHELPER::SMATHELPERAMULTB, a, b, 6, 1), (Entries{{0, 4, 4.0}, {0, 2, 2.0}}));
}

TEST(SmatProduct, RowMergeGrowsPastTheInitialCapacity) {
  // 1001 x 1 times 1 x 1000: 1,001,000 entries from a capacity of 1,000,000.
  TSPARSEMATCONTAINER a, b;
  SMATCREATE(a, 1001, 1, "A", false, false, 1001);
  SMATCREATE(b, 1, 1000, "B", false, false, 1000);
  int status;
  for (int i = 0; i < 1001; ++i) SMATADD_REAL(a, 1.0, i, 0, status);
  for (int j = 0; j < 1000; ++j) SMATADD_REAL(b, 2.0, 0, j, status);
  std::size_t length = 0;
  EXPECT_EQ(run_merge(MSMATHELPER::SMATHELPERAMULTB, a, b, 1000, SMatInitialSize, &length).size(), 1001000u);
  // One growth step is enough: 2 * 1,000,000 + 3.
  EXPECT_EQ(length, 2000003u);
}

// ---- every path against a dense reference ----------------------------------------

class SmatAlgebraRandom : public testing::TestWithParam<int> {};

// Compares the two-pass routines, the row merges and the dense path with plain dense arithmetic,
// once with one thread and once with four.
TEST_P(SmatAlgebraRandom, EveryPathMatchesTheDenseReference) {
  const int threads = GetParam();
  SMAT_SKIP_OPENMP_UNDER_TSAN(threads);
  smat_test::LowThreads low(threads);
  omp_set_num_threads(threads);
  for (unsigned seed = 1; seed <= 4; ++seed) {
    // Both sorted (the linear merge), one or both unsorted (marker and sort).
    const bool unsorted = seed % 2 == 0;
    // Large enough for the parallel two-pass loops, small enough for dense checks.
    TSPARSEMATCONTAINER a, b, g, c;
    // Odd seeds make every operand sorted. Seed 2 leaves A and G unsorted beside a sorted B, and
    // seed 4 leaves all three unsorted, so the sum meets both the mixed and the fully unsorted
    // case.
    random_matrix(a, 120, 90, 4000, seed, unsorted, "A");
    random_matrix(b, 120, 90, 5000, seed + 10, seed == 4, "B");
    random_matrix(g, 90, 70, 3000, seed + 20, unsorted, "G");
    SMATFINALIZE(a);
    SMATFINALIZE(b);
    SMATFINALIZE(g);
    // accumulated adds up repeated positions, so the reference counts duplicates in the operands
    // by their sum.
    const D da = accumulated(a), db = accumulated(b), dg = accumulated(g);
    D sum = da;
    for (std::size_t p = 0; p < sum.size(); ++p) sum[p] += db[p];
    const D prod = dense_product(da, dg, 120, 90, 70);

    SMATASUMB(a, b, c);
    expect_dense_near(accumulated(c), sum, "two-pass sum");
    // Must hold even for unsorted operands with duplicates: the two-pass result has each column
    // once per row, in ascending order.
    EXPECT_TRUE(rows_strictly_ascending(c));
    EXPECT_EQ(c.Values.size(), std::size_t(c.nnz));
    SMATAMULTB(a, g, c);
    expect_dense_near(accumulated(c), prod, "two-pass product");
    EXPECT_TRUE(rows_strictly_ascending(c));
    EXPECT_EQ(c.Values.size(), std::size_t(c.nnz));

    // A start capacity of 1 forces the arrays to grow many times on the way. The merged entries
    // are then loaded into a fresh container so that they can be compared in dense form like the
    // other results.
    Entries e = run_merge(MSMATHELPER::SMATHELPERASUMB, a, b, 90, 1);
    TSPARSEMATCONTAINER r;
    std::vector<Triplet> t;
    for (const auto& [i, j, v] : e) t.push_back({i, j, v});
    fill(r, 120, 90, t);
    SMATFINALIZE(r);
    expect_dense_near(accumulated(r), sum, "row-merge sum");
    t.clear();
    for (const auto& [i, j, v] : run_merge(MSMATHELPER::SMATHELPERAMULTB, a, g, 70, 1))
      t.push_back({i, j, v});
    fill(r, 120, 70, t);
    SMATFINALIZE(r);
    expect_dense_near(accumulated(r), prod, "row-merge product");
  }
  // The dense path converts duplicates the way SMATTODENSE does (the later one
  // stays), so it is checked on duplicate-free operands.
  DenseAlgebra dense;
  TSPARSEMATCONTAINER a, b, c;
  random_matrix(a, 40, 30, 300, 5, true, "A");
  random_matrix(b, 30, 20, 300, 6, false, "B");
  SMATFINALIZE(a);
  SMATFINALIZE(b);
  // Without this step a duplicate pair x and -x / 2 would count as x / 2 in the reference, while
  // the dense conversion would keep only one of the two values.
  SMATFILTER(a);
  SMATFILTER(b);
  SMATAMULTB(a, b, c);
  expect_dense_near(accumulated(c), dense_product(accumulated(a), accumulated(b), 40, 30, 20),
                    "dense product");
  EXPECT_EQ(c.nnz, 40 * 20);
  TSPARSEMATCONTAINER a2;
  random_matrix(a2, 40, 30, 300, 7, false, "A2");
  SMATFINALIZE(a2);
  SMATFILTER(a2);
  SMATASUMB(a, a2, c);
  D want = accumulated(a);
  const D d2 = accumulated(a2);
  for (std::size_t p = 0; p < want.size(); ++p) want[p] += d2[p];
  expect_dense_near(accumulated(c), want, "dense sum");
}
INSTANTIATE_TEST_SUITE_P(Threads, SmatAlgebraRandom, testing::Values(1, 4));

TEST(SmatProduct, CallersThreadCountIsKept) {
  SMAT_SKIP_OPENMP_UNDER_TSAN(4);
  smat_test::LowThreads low(4);
  for (bool dense : {false, true}) {
    const bool old = UseDenseAlgebra;
    UseDenseAlgebra = dense;
    // 3 differs from the 4 used for the guard above, so a product that set its own count and did
    // not put the caller's back would be noticed.
    omp_set_num_threads(3);
    TSPARSEMATCONTAINER a, b, c;
    random_matrix(a, 50, 40, 500, 1, false, "A");  // finalised (and sorted) inside
    random_matrix(b, 40, 30, 500, 2, false, "B");
    SMATAMULTB(a, b, c);
    EXPECT_EQ(omp_get_max_threads(), 3) << dense;
    // Put back by hand. A failed EXPECT does not leave the loop, so this line is still reached
    // after a mismatch.
    UseDenseAlgebra = old;
  }
}

// ---- refused operands ---------------------------------------------------------------

TEST(SmatAlgebraErrors, ShapeMismatchEndsTheRun) {
  TSPARSEMATCONTAINER a, b, c;
  fill(a, 2, 3, {{0, 0, 1}}, "K");
  fill(b, 3, 3, {{0, 0, 1}}, "M");
  b.Transposed = true;  // the names show no "_T"
  testing::internal::CaptureStdout();
  EXPECT_EQ(fatal_message([&] { SMATASUMB(a, b, c); }), "Matrix K,M: dimension mismatch error in SMatAsumB");
  const std::string out = testing::internal::GetCapturedStdout();
  for (const char* line : {" Matrix K,M: dimension mismatch error in SMatAsumB\n", " iA rows=           2\n",
                           " iB rows=           3\n", " iA cols=           3\n", " iB cols=           3\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
  testing::internal::CaptureStdout();
  // With the operands swapped the product is 3 x 3 times 2 x 3, so the inner sizes 3 and 2
  // disagree.
  EXPECT_EQ(fatal_message([&] { SMATAMULTB(b, a, c); }),
            "Matrix M,K: dimension mismatch error in SMatAmultB");
  EXPECT_NE(
      testing::internal::GetCapturedStdout().find(" Matrix M,K: dimension mismatch error in SMatAmultB"),
      std::string::npos);
  DenseAlgebra dense;  // the dense paths stop before reading the smaller operand
  // Only the fact that the run ends is checked here; the capture keeps the printed report out of
  // the test output.
  testing::internal::CaptureStdout();
  EXPECT_NE(fatal_message([&] { SMATASUMB(a, b, c); }), "");
  EXPECT_NE(fatal_message([&] { SMATAMULTB(b, a, c); }), "");
  testing::internal::GetCapturedStdout();
}

TEST(SmatAlgebraErrors, BadColumnsAndComplexOperands) {
  TSPARSEMATCONTAINER a, b, c, z;
  auto corrupt = [](TSPARSEMATCONTAINER& m, int col) {
    // The matrix is finalised before the index is overwritten, so the call under test finds it in
    // row form with the bad column already in place.
    SMATFINALIZE(m);
    m.ColIdx[0] = col;
  };
  // The two nearest invalid columns of a 3-column matrix: one past the last and one before the
  // first. The operands are refilled on each turn because the previous one left M damaged.
  for (int col : {3, -1}) {
    fill(a, 3, 3, {{0, 0, 1}}, "K");
    fill(b, 3, 3, {{0, 1, 1}, {1, 1, 1}}, "M");
    corrupt(b, col);
    EXPECT_EQ(fatal_message([&] { SMATASUMB(a, b, c); }),
              "Matrix K,M: column index out of range in SMatAsumB");
    EXPECT_EQ(fatal_message([&] { SMATAMULTB(a, b, c); }), "Memory corruption error in SMatHelperAMultB");
    // As the left factor, M's column number selects a row of the other operand, so a bad one would
    // read outside that operand's row pointers.
    EXPECT_EQ(fatal_message([&] { SMATAMULTB(b, a, c); }),  // as a column of A
              "Memory corruption error in SMatHelperAMultB");
    EXPECT_EQ(fatal_message([&] { SMATGETTRANSPOSE(b, c); }),
              "Matrix M: transposition error in SMatGetTranspose");
  }
  // The row merges refuse them as well; a negative column of B is reported first.
  fill(a, 1, 2, {{0, 0, 1}});
  fill(b, 2, 2, {{0, 1, 1}});
  corrupt(b, 2);
  EXPECT_EQ(fatal_message([&] { run_merge(MSMATHELPER::SMATHELPERAMULTB, a, b, 2, 1); }),
            "Memory corruption error in SMatHelperAMultB");
  // Passing b twice gives matching shapes, so the bad column 2 in a 2-column matrix is what ends
  // the run.
  EXPECT_EQ(fatal_message([&] { run_merge(MSMATHELPER::SMATHELPERASUMB, b, b, 2, 1); }),
            "Column index out of range in SMatHelperAsumB");
  corrupt(b, -1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(fatal_message([&] { run_merge(MSMATHELPER::SMATHELPERAMULTB, a, b, 2, 1); }),
            "Memory corruption error in SMatHelperAMultB");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" Hmmm           1           0\n Hmmm2           1           0\n"
                     "           0\n Hmmm3           1           0\n"),
            std::string::npos)
      << out;

  // Z has no entries: being complex is enough to be refused, on either side of the operation.
  SMATCREATE(z, 2, 2, "Z", false, true);
  fill(a, 2, 2, {{0, 0, 1}}, "K");
  EXPECT_EQ(fatal_message([&] { SMATASUMB(a, z, c); }), "SMatAsumB only works for real matrices");
  EXPECT_EQ(fatal_message([&] { SMATAMULTB(z, a, c); }), "SMatAmultB only works for real matrices");
  EXPECT_EQ(fatal_message([&] { SMATGETTRANSPOSE(z, c); }), "SMatGetTranspose only works for real matrices");
}

TEST(SmatAlgebra, VerboseSumReportsItsTime) {
  TSPARSEMATCONTAINER k, m, c;
  sum_pair(k, m);
  SMATFINALIZE(k);
  SMATFINALIZE(m);
  SMatVerbose = true;
  testing::internal::CaptureStdout();
  SMATASUMB(k, m, c);
  // The flag is global, so it is cleared before the check and later tests in this process stay
  // quiet.
  SMatVerbose = false;
  EXPECT_NE(testing::internal::GetCapturedStdout().find(" Object=K+M, Matrix sum: Elapsed time="),
            std::string::npos);
}

// ---- transposes -------------------------------------------------------------------

TEST(SmatTranspose, EmptyTrailingColumnsAndTheRoundTrip) {
  TSPARSEMATCONTAINER g;
  // Columns 3 and 4 have no entries, so the transpose ends in two empty rows. Their row pointers
  // must still be filled in with the total, 5, or a loop over the rows would read stale bounds.
  fill(g, 3, 5, {{0, 2, 1.0}, {0, 0, 2.0}, {1, 1, 3.0}, {2, 0, 4.0}, {2, 2, 5.0}}, "G");
  SMATFINALIZE(g);
  // Taken after finalising, so the order within rows can be compared exactly at the end of the
  // round trip.
  const Entries before = stored(g);
  SMATTRANSPOSE(g);
  EXPECT_EQ(g.nRows, 5);
  EXPECT_EQ(g.nCols, 3);
  EXPECT_TRUE(g.Transposed);
  EXPECT_FALSE(g.IsSorted || g.IsFinalized);
  EXPECT_EQ(g.RowIdx.size(), 6u);
  EXPECT_EQ(g.RowIdx[3], 5);
  EXPECT_EQ(g.RowIdx[4], 5);
  EXPECT_EQ(g.RowIdx[5], 5);
  int count = -1;
  SMATGETROWNNZS(g, 4, count, false);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(stored(g), (Entries{{0, 0, 2.0}, {0, 2, 4.0}, {1, 1, 3.0}, {2, 0, 1.0}, {2, 2, 5.0}}));
  // Column 7 does not exist in the 5 x 3 transpose. The call has to notice this before it changes
  // the shape, flag or pointers, because the same matrix is repaired and used again below.
  const std::string msg = fatal_message([&] {
    g.ColIdx[0] = 7;  // the transposition error names the transposed matrix
    SMATTRANSPOSE(g);
  });
  EXPECT_EQ(msg, "Matrix G_T: transposition error in SMatTranspose");
  EXPECT_EQ(g.nRows, 5);  // left as it was
  EXPECT_TRUE(g.Transposed);
  EXPECT_EQ(g.RowIdx.size(), 6u);
  // The first stored entry is (0, 0), so 0 undoes the damage and the second transposition can run.
  g.ColIdx[0] = 0;
  SMATTRANSPOSE(g);
  SMATFINALIZE(g);
  EXPECT_EQ(g.nRows, 3);
  EXPECT_EQ(g.nCols, 5);
  // The flag flips with each transposition in place, so two of them clear it again.
  EXPECT_FALSE(g.Transposed);
  EXPECT_EQ(stored(g), before);
}

TEST(SmatTranspose, ComplexInPlaceAndLeadingEmptyColumns) {
  using C = std::complex<double>;
  TSPARSEMATCONTAINER z;
  SMATCREATE(z, 2, 4, "Z", true, true, 3);
  z.RowIdx = smat_vector<int>{0, 2, 3};
  z.ColIdx = smat_vector<int>{3, 1, 1};
  z.CValues = smat_vector<C>{C(1, 2), C(3, 4), C(5, 6)};
  z.nnz = 3;
  // Row 0 was given as columns 3, 1; sorting has to move the complex values along with their
  // columns.
  SMATFINALIZE(z);
  SMATTRANSPOSE(z);
  SMATFINALIZE(z);
  EXPECT_TRUE(z.IsComplex);
  EXPECT_EQ(z.RowIdx, (smat_vector<int>{0, 0, 2, 2, 3}));  // columns 1 and 3 empty
  EXPECT_EQ(z.ColIdx, (smat_vector<int>{0, 1, 0}));
  // The values move without being conjugated: C(3, 4) from (0, 1) is now at (1, 0) with its sign
  // unchanged.
  EXPECT_EQ(z.CValues, (smat_vector<C>{C(3, 4), C(5, 6), C(1, 2)}));
}

TEST(SmatTranspose, CopyOfUnsortedRowsWithDuplicatesAndNames) {
  TSPARSEMATCONTAINER a, at;
  fill(a, 1, 4, {{0, 3, 4.0}, {0, 1, 2.0}}, "A");
  a.SortOnFinalize = false;
  at.ZeroBased = true;
  SMATGETTRANSPOSE(a, at);
  EXPECT_EQ(at.Name, "A_T");
  EXPECT_EQ(at.nRows, 4);
  EXPECT_EQ(at.nCols, 1);
  EXPECT_EQ(at.RowIdx, (smat_vector<int>{0, 0, 1, 1, 2}));
  EXPECT_EQ(stored(at), (Entries{{1, 0, 2.0}, {3, 0, 4.0}}));
  // Unlike the transposition in place, the copy does not set Transposed; it shows its origin
  // through the "_T" in its name.
  EXPECT_FALSE(at.IsFinalized || at.Transposed || at.ZeroBased);

  // Unsorted rows and a repeated position: ascending columns, both copies kept.
  fill(a, 3, 3, {{2, 2, 1.0}, {2, 0, 2.0}, {0, 1, 3.0}, {0, 0, 4.0}, {2, 0, 5.0}}, "");
  a.SortOnFinalize = false;
  SMATGETTRANSPOSE(a, at);
  EXPECT_EQ(at.Name, "_T");
  EXPECT_FALSE(rows_strictly_ascending(at));  // the repeated (0, 2) stays twice
  EXPECT_EQ(at.nnz, 5);
  for (int i = 0; i < at.nRows; ++i)
    for (int k = at.RowIdx[i] + 1; k < at.RowIdx[i + 1]; ++k) EXPECT_LE(at.ColIdx[k - 1], at.ColIdx[k]);
  // The repeated entry adds up to 2 + 5 = 7 at (0, 2), which is element 0 + 2 * 3 = 6.
  EXPECT_EQ(accumulated(at), (D{4, 3, 0, 0, 0, 0, 7, 0, 1}));

  // Names are cut at 256 characters: after 255 there is room for the "_" but not the "T", and
  // after 256 for neither.
  for (int n : {255, 256}) {
    fill(a, 1, 1, {{0, 0, 1.0}}, long_name('g', n).c_str());
    SMATGETTRANSPOSE(a, at);
    EXPECT_EQ(at.Name, n == 255 ? long_name('g', 255) + "_" : long_name('g', 256));
  }
}

TEST(SmatTranspose, RandomInPlaceEqualsTheCopy) {
  TSPARSEMATCONTAINER a, at;
  random_matrix(a, 70, 130, 2000, 9, true, "A");
  // The copy has to come first, since the next call overwrites a with its own transpose.
  SMATGETTRANSPOSE(a, at);
  SMATTRANSPOSE(a);
  // The matrix was made with sorting off. Turning it on makes finalising put both results in
  // ascending column order, which the element-by-element comparison of ColIdx relies on.
  a.SortOnFinalize = true;
  SMATFINALIZE(a);
  SMATFINALIZE(at);
  EXPECT_EQ(a.nRows, at.nRows);
  expect_dense_near(accumulated(a), accumulated(at), "in place against copy");
  EXPECT_EQ(smat_test::head(a.ColIdx, a.nnz), smat_test::head(at.ColIdx, at.nnz));
}
