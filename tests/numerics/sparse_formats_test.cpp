/*
 * Checks sparse matrix conversions, skyline storage and matrix-vector products against dense
 * column-major arrays built by plain loops. Fixed seeds produce triplets, and the outputs are
 * summed back to dense form, so the order of entries within a row matters only where a test asks
 * for it. Small integer values let the conversion tests compare exactly, while the products on the
 * random matrix need a tolerance. In the round trip the steps are chained: the rows made by COICSR
 * feed both CSRCSC2 and TRANSP, so an early failure spreads to later checks. Indices and row
 * pointers are zero-based, but the row numbers returned in ierr count from one.
 */
#include "numerics/sparse_formats.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

namespace {

using cd = std::complex<double>;

// Coordinate matrix with small integer values, so that every sum of
// duplicates is exact whatever its order.
struct Coo {
  int nrow = 0, ncol = 0;
  std::vector<int> rows, cols;
  std::vector<double> vals;
};

// Builds nnz triplets in random order, repeatable for a given seed. Both dimensions must be at
// least 1, because the distributions run from 0 to the dimension minus one.
Coo random_coo(int nrow, int ncol, int nnz, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> r(0, nrow - 1), c(0, ncol - 1), v(-9, 9);
  Coo m{nrow, ncol, {}, {}, {}};
  for (int k = 0; k < nnz; ++k) {
    int i = r(rng), j = c(rng);
    // TRANSP returns the number of columns it finds occupied, so without an entry in the far
    // corner the sizes could shrink during a round trip.
    if (k == 0) {
      i = nrow - 1;
      j = ncol - 1;
    }  // last row and column occupied
    // Triplets 3, 10, 17 and so on repeat the position of the one before, but draw their own
    // value. The 1 x 1 case with three triplets never gets here, yet all its entries share
    // position (0, 0) anyway.
    if (k % 7 == 3 && k > 0) {
      i = m.rows[k - 1];
      j = m.cols[k - 1];
    }  // a duplicate
    m.rows.push_back(i);
    m.cols.push_back(j);
    int x = v(rng);
    // No single triplet is zero, but duplicates can still cancel: 4 and -4 at one position leave a
    // zero in the dense sum.
    m.vals.push_back(x == 0 ? 1.0 : double(x));
  }
  return m;
}

// Column-major dense accumulation (duplicates add).
template <class T>
std::vector<T> accumulate(int nrow, int ncol, const T* a, const int* ja, const int* ia) {
  // The size is computed in size_t so that the product of two int dimensions cannot overflow int.
  std::vector<T> d(std::size_t(nrow) * ncol, T(0));
  for (int i = 0; i < nrow; ++i)
    for (int k = ia[i]; k < ia[i + 1]; ++k) d[i + std::size_t(ja[k]) * nrow] += a[k];
  return d;
}

// Takes an nrow x ncol column-major array and returns the ncol x nrow one, whose leading dimension
// is therefore ncol.
template <class T>
std::vector<T> transposed(const std::vector<T>& d, int nrow, int ncol) {
  std::vector<T> t(d.size());
  for (int i = 0; i < nrow; ++i)
    for (int j = 0; j < ncol; ++j) t[j + std::size_t(i) * ncol] = d[i + std::size_t(j) * nrow];
  return t;
}

// The reference for the conversions: it works from the triplets alone and calls none of the
// functions under test.
std::vector<double> direct_accumulation(const Coo& m) {
  std::vector<double> d(std::size_t(m.nrow) * m.ncol, 0.0);
  for (std::size_t k = 0; k < m.vals.size(); ++k) d[m.rows[k] + std::size_t(m.cols[k]) * m.nrow] += m.vals[k];
  return d;
}

// Equal neighbours count as sorted, so duplicate entries in a row pass.
bool rows_ascending(int nrow, const int* ja, const int* ia) {
  for (int i = 0; i < nrow; ++i)
    if (!std::is_sorted(ja + ia[i], ja + ia[i + 1])) return false;
  return true;
}

}  // namespace

// A random coordinate matrix taken through every layout and back equals the
// direct accumulation of its triplets.
TEST(SparseFormats, RoundTripsThroughEveryLayout) {
  for (auto [nrow, ncol, nnz] : {std::tuple{7, 5, 30}, std::tuple{40, 60, 500}, std::tuple{1, 1, 3}}) {
    const Coo m = random_coo(nrow, ncol, nnz, 1000 + nnz);
    const std::vector<double> D = direct_accumulation(m);

    // COOCSR: rows keep the input order of their triplets.
    std::vector<double> a(nnz);
    std::vector<int> ja(nnz), ia(nrow + 1);
    COOCSR(nrow, nnz, m.vals.data(), m.rows.data(), m.cols.data(), a.data(), ja.data(), ia.data());
    EXPECT_EQ(ia[0], 0);
    EXPECT_EQ(ia[nrow], nnz);
    EXPECT_EQ(accumulate(nrow, ncol, a.data(), ja.data(), ia.data()), D);
    {
      // seen[i] counts the triplets of row i met so far, so p is the slot triplet t must take if
      // input order is kept. The third triplet of a row starting at 10 belongs at 12.
      std::vector<int> seen(nrow, 0);
      for (int t = 0; t < nnz; ++t) {
        const int i = m.rows[t], p = ia[i] + seen[i]++;
        EXPECT_EQ(ja[p], m.cols[t]);
        EXPECT_EQ(a[p], m.vals[t]);
      }
    }

    // COICSR in place from the triplets.
    std::vector<double> a2 = m.vals;
    // ia2 goes in holding nnz row indices and comes out holding nrow + 1 pointers, so it needs
    // room for the longer of the two: 30 for the 7 x 5 case. The -3 in work shows that the
    // workspace need not be cleared first.
    std::vector<int> ja2 = m.cols, ia2 = m.rows, work(nrow + 1, -3);
    ia2.resize(std::max(nnz, nrow + 1));
    COICSR(nrow, nnz, 1, a2.data(), ja2.data(), ia2.data(), work.data());
    // The pointers must match those of COOCSR exactly, but the entries are compared only as sums,
    // since the in-place method may order a row differently.
    EXPECT_EQ(std::vector<int>(ia2.begin(), ia2.begin() + nrow + 1), ia);
    EXPECT_EQ(accumulate(nrow, ncol, a2.data(), ja2.data(), ia2.data()), D);

    // CSRCSC2: the transpose with ascending rows.
    std::vector<double> ta(nnz);
    std::vector<int> tja(nnz), tia(ncol + 1);
    CSRCSC2(nrow, ncol, 1, 0, a2.data(), ja2.data(), ia2.data(), ta.data(), tja.data(), tia.data());
    EXPECT_TRUE(rows_ascending(ncol, tja.data(), tia.data()));
    EXPECT_EQ(accumulate(ncol, nrow, ta.data(), tja.data(), tia.data()), transposed(D, nrow, ncol));
    // And back: the sorted form of the original.
    std::vector<double> sa(nnz);
    std::vector<int> sja(nnz), sia(nrow + 1);
    // The dimensions swap places, because the input is now the ncol x nrow transpose.
    CSRCSC2(ncol, nrow, 1, 0, ta.data(), tja.data(), tia.data(), sa.data(), sja.data(), sia.data());
    EXPECT_TRUE(rows_ascending(nrow, sja.data(), sia.data()));
    EXPECT_EQ(accumulate(nrow, ncol, sa.data(), sja.data(), sia.data()), D);

    // TRANSP in place, twice (the last row and column are occupied, so the
    // sizes come back).
    std::vector<int> tw(nnz), ia3 = ia2;
    // The same array holds the pointers of both shapes in turn, so it is sized for the longer: 61
    // entries for 40 x 60, although the original needs only 41.
    ia3.resize(std::max(nrow, ncol) + 1);
    std::vector<double> a3 = a2;
    std::vector<int> ja3 = ja2;
    // nc is both input and output: it goes in as the column limit and comes back as the number of
    // columns found.
    int nc = ncol, ierr = -1;
    TRANSP(nrow, nc, a3.data(), ja3.data(), ia3.data(), tw.data(), ierr);
    ASSERT_EQ(ierr, 0);
    ASSERT_EQ(nc, ncol);
    EXPECT_EQ(accumulate(ncol, nrow, a3.data(), ja3.data(), ia3.data()), transposed(D, nrow, ncol));
    int nr = nrow;
    TRANSP(ncol, nr, a3.data(), ja3.data(), ia3.data(), tw.data(), ierr);
    ASSERT_EQ(ierr, 0);
    ASSERT_EQ(nr, nrow);
    EXPECT_EQ(accumulate(nrow, ncol, a3.data(), ja3.data(), ia3.data()), D);

    // Dense and back: DNSCSR gives ascending rows without zeros.
    const int ldd = nrow + 2;
    // The two padding rows hold 7, so a conversion that read past nrow or stepped by nrow instead
    // of ldd would pick up wrong values.
    std::vector<double> dense(std::size_t(ldd) * ncol, 7.0);
    for (int j = 0; j < ncol; ++j)
      for (int i = 0; i < nrow; ++i) dense[i + std::size_t(j) * ldd] = D[i + std::size_t(j) * nrow];
    // Counted from the dense sums and not taken from nnz, because duplicates merge and may cancel.
    // DNSCSR thus gets exactly the room it needs.
    const int nz = int(std::count_if(D.begin(), D.end(), [](double v) { return v != 0.0; }));
    std::vector<double> da(nz);
    std::vector<int> dja(nz), dia(nrow + 1);
    DNSCSR(nrow, ncol, nz, dense.data(), ldd, da.data(), dja.data(), dia.data(), ierr);
    ASSERT_EQ(ierr, 0);
    EXPECT_EQ(dia[nrow], nz);
    EXPECT_TRUE(rows_ascending(nrow, dja.data(), dia.data()));
    // Starting from 5 shows two things at once: CSRDNS must clear the positions without an entry,
    // and must leave the padding rows alone.
    std::vector<double> back(std::size_t(ldd) * ncol, 5.0);
    CSRDNS(nrow, ncol, da.data(), dja.data(), dia.data(), back.data(), ldd, ierr);
    ASSERT_EQ(ierr, 0);
    for (int j = 0; j < ncol; ++j)
      for (int i = 0; i < ldd; ++i)
        EXPECT_EQ(back[i + std::size_t(j) * ldd], i < nrow ? D[i + std::size_t(j) * nrow] : 5.0);
  }
}

TEST(SparseFormats, ComplexTwins) {
  const int n = 30, nnz = 200;
  const Coo m = random_coo(n, n, nnz, 77);
  std::vector<cd> a(nnz);
  // Both parts are whole numbers, so sums stay exact. The k % 3 term keeps the imaginary part from
  // being a fixed multiple of the real part.
  for (int k = 0; k < nnz; ++k) a[k] = cd(m.vals[k], -2.0 * m.vals[k] + k % 3);
  std::vector<cd> D(std::size_t(n) * n, 0.0);
  for (int k = 0; k < nnz; ++k) D[m.rows[k] + std::size_t(m.cols[k]) * n] += a[k];
  std::vector<int> ja = m.cols, ia = m.rows, work(n + 1);
  ia.resize(std::max(nnz, n + 1));
  COICSR_COMPLEX(n, nnz, 1, a.data(), ja.data(), ia.data(), work.data());
  EXPECT_EQ(accumulate(n, n, a.data(), ja.data(), ia.data()), D);
  std::vector<int> tw(nnz);
  int nc = n, ierr = -1;
  TRANSP_COMPLEX(n, nc, a.data(), ja.data(), ia.data(), tw.data(), ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(accumulate(n, n, a.data(), ja.data(), ia.data()), transposed(D, n, n));
  TRANSP_COMPLEX(n, nc, a.data(), ja.data(), ia.data(), tw.data(), ierr);
  EXPECT_EQ(accumulate(n, n, a.data(), ja.data(), ia.data()), D);
}

TEST(SparseFormats, EmptyMatricesAndPatternOnlyJobs) {
  std::vector<int> ia(5, 9), work(5);
  COICSR(4, 0, 1, nullptr, nullptr, ia.data(), work.data());
  EXPECT_EQ(ia, (std::vector<int>(5, 0)));
  std::vector<int> ia2(4, 9);
  COOCSR(3, 0, nullptr, nullptr, nullptr, nullptr, nullptr, ia2.data());
  EXPECT_EQ(ia2, (std::vector<int>(4, 0)));
  // Three pointers are enough even though nc starts at 5: no column is occupied, so the transpose
  // has no rows and only the first pointer is checked.
  std::vector<int> ia3{0, 0, 0};
  int nc = 5, ierr = -1;
  TRANSP(2, nc, nullptr, nullptr, ia3.data(), nullptr, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(nc, 0);
  EXPECT_EQ(ia3[0], 0);

  // job != 1: the pattern moves, the values stay.
  std::vector<double> a{1, 2, 3};
  // Row 0 owns one triplet (column 1) and row 1 owns two, giving pointers 0, 1, 3. Column 1
  // therefore moves to the front of ja, while a keeps its order.
  std::vector<int> ja{0, 1, 0}, rows{1, 0, 1, 9};
  std::vector<int> w(3);
  COICSR(2, 3, 0, a.data(), ja.data(), rows.data(), w.data());
  EXPECT_EQ(a, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(std::vector<int>(rows.begin(), rows.begin() + 3), (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(ja[0], 1);
}

TEST(SparseFormats, TransposeShrinksAndRejects) {
  // 2 x 4 with the last two columns empty: the transpose has 2 rows.
  std::vector<double> a{1, 2, 3};
  // The two spare pointers make room for the four rows the transpose could have. The matrix is (0,
  // 1), (2, 3) in its first two columns.
  std::vector<int> ja{1, 0, 1}, ia{0, 1, 3, -1, -1}, work(3);
  int nc = 4, ierr = -1;
  TRANSP(2, nc, a.data(), ja.data(), ia.data(), work.data(), ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(nc, 2);
  EXPECT_EQ(accumulate(2, 2, a.data(), ja.data(), ia.data()), (std::vector<double>{0, 1, 2, 3}));
  // A column index beyond ncol: ierr = that column count, nothing changes.
  std::vector<double> b{1, 2};
  // Column index 5 needs six columns, so 6 is reported against the limit of 3.
  std::vector<int> jb{0, 5}, ib{0, 1, 2, 0, 0, 0, 0}, wb(2);
  const auto b0 = b;
  const auto jb0 = jb, ib0 = ib;
  nc = 3;
  TRANSP(2, nc, b.data(), jb.data(), ib.data(), wb.data(), ierr);
  EXPECT_EQ(ierr, 6);
  EXPECT_EQ(nc, 3);
  EXPECT_EQ(b, b0);
  EXPECT_EQ(jb, jb0);
  EXPECT_EQ(ib, ib0);
}

TEST(SparseFormats, DenseConversionStatus) {
  // 3 x 2, column-major with ldd 3: rows (1, 0), (-0, NaN), (2, 3).
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> dense{1.0, -0.0, 2.0, 0.0, nan, 3.0};
  std::vector<double> a(4, -1);
  std::vector<int> ja(4, -1), ia(4, -1);
  int ierr = -1;
  // Negative zero equals zero and is dropped, whereas NaN differs from zero and is kept. The rows
  // thus hold 1, 1 and 2 entries.
  DNSCSR(3, 2, 4, dense.data(), 3, a.data(), ja.data(), ia.data(), ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(ia, (std::vector<int>{0, 1, 2, 4}));
  EXPECT_EQ(ja, (std::vector<int>{0, 1, 0, 1}));
  EXPECT_TRUE(std::isnan(a[1]));
  // Room for two entries: row 3 does not fit, the pointers of rows 1-2 are valid.
  std::fill(ia.begin(), ia.end(), -1);
  DNSCSR(3, 2, 2, dense.data(), 3, a.data(), ja.data(), ia.data(), ierr);
  EXPECT_EQ(ierr, 3);
  EXPECT_EQ(ia[0], 0);
  EXPECT_EQ(ia[1], 1);
  EXPECT_EQ(ia[2], 2);

  // CSRDNS: a column beyond ncol in row 2; row 1 is complete. Duplicates: the
  // later entry wins.
  const std::vector<double> v{4, 5, 6, 7};
  const std::vector<int> jv{1, 1, 0, 2}, iv{0, 2, 4};
  std::vector<double> out(4, 9.0);
  CSRDNS(2, 2, v.data(), jv.data(), iv.data(), out.data(), 2, ierr);
  EXPECT_EQ(ierr, 2);
  EXPECT_EQ(out[0 + 2 * 1], 5.0);
  EXPECT_EQ(out[1 + 2 * 0], 6.0);
}

namespace {

// Lower triangle of the skyline (imod 2 pointers) as a dense n x n array.
std::vector<double> skyline_to_dense(int n, const std::vector<double>& sky, const std::vector<int>& diag) {
  std::vector<double> d(std::size_t(n) * n, 0.0);
  for (int i = 0; i < n; ++i) {
    // Each row is a contiguous run ending at its diagonal, so it starts just after the previous
    // diagonal. With diagonals at 0, 2 and 5, row 2 occupies positions 3 to 5, and position 3 maps
    // to column 2 - (5 - 3) = 0.
    const int start = i > 0 ? diag[i - 1] + 1 : 0;
    for (int p = start; p <= diag[i]; ++p) d[i + std::size_t(i - (diag[i] - p)) * n] = sky[p];
  }
  return d;
}

}  // namespace

TEST(SparseFormats, SkylineOfADiagonalMatrix) {
  const int n = 4;
  const std::vector<double> a{1, 2, 3, 4};
  const std::vector<int> ja{0, 1, 2, 3}, ia{0, 1, 2, 3, 4};
  std::vector<double> sky(7, -1);
  std::vector<int> p(n + 1, -1);
  std::int64_t ierr = -1;
  // A length of -1 asks only for the size: ierr returns the number of places needed and sky is not
  // written.
  CSRSSK(n, 0, a.data(), ja.data(), ia.data(), sky.data(), p.data(), -1, ierr);
  EXPECT_EQ(ierr, 7);  // 2n - 1: a zero inserted before every diagonal after the first
  EXPECT_EQ(p, (std::vector<int>{0, 1, 2, 3, 4}));  // unwidened
  EXPECT_EQ(sky, std::vector<double>(7, -1));
  struct Case {
    int imod;
    std::vector<int> pointers;
  } cases[] = {{0, {0, 1, 3, 5, 7}}, {1, {1, 2, 4, 6, 8}}, {2, {0, 2, 4, 6, 7}}};
  // The stored values are the same in all three modes and only the pointers differ. Mode 0 gives
  // row starts, mode 1 the same plus one, and mode 2 the diagonal positions followed by the total
  // length.
  for (const Case& c : cases) {
    CSRSSK(n, c.imod, a.data(), ja.data(), ia.data(), sky.data(), p.data(), 7, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(p, c.pointers) << c.imod;
    EXPECT_EQ(sky, (std::vector<double>{1, 0, 2, 0, 3, 0, 4}));
  }
}

// Rows without an entry at or left of the diagonal get a zero diagonal (and
// the widening zero), so that every row has a diagonal position.
TEST(SparseFormats, SkylineKeepsTheDiagonalInEveryRow) {
  // 3 x 3: row 0 (5, 1, .), row 1 only (., ., 7) right of its diagonal, row 2 (2, ., 6).
  const std::vector<double> a{5, 1, 7, 2, 6, 9};
  const std::vector<int> ja{0, 1, 2, 0, 2, 2}, ia{0, 2, 3, 6};
  std::int64_t ierr = -1;
  std::vector<int> p(4);
  CSRSSK(3, 2, a.data(), ja.data(), ia.data(), nullptr, p.data(), -1, ierr);
  EXPECT_EQ(ierr, 6);  // widths 1, 2 (widened), 3
  std::vector<double> sky(6, -1);
  CSRSSK(3, 2, a.data(), ja.data(), ia.data(), sky.data(), p.data(), 6, ierr);
  ASSERT_EQ(ierr, 0);
  // Rows of width 1, 2 and 3 put the diagonals at 0, 2 and 5, and the last pointer is the total of
  // 6.
  EXPECT_EQ(p, (std::vector<int>{0, 2, 5, 6}));
  // Later duplicate (2, 2) = 9 wins over 6; the right-of-diagonal entries vanish.
  EXPECT_EQ(sky, (std::vector<double>{5, 0, 0, 2, 0, 9}));
}

TEST(SparseFormats, SkylineOfARandomSymmetricMatrix) {
  const int n = 50;
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> band(0, 12), v(1, 9);
  std::vector<double> D(std::size_t(n) * n, 0.0);
  for (int i = 0; i < n; ++i) {
    D[i + std::size_t(i) * n] = 100;
    const int lo = std::max(0, i - band(rng));
    // A row gets at most one entry left of its diagonal, mirrored above it, so the columns between
    // must be filled with zeros. Every fifth row, or one that draws band 0, has only its diagonal
    // there and tests the widening.
    if (lo < i && i % 5 != 0) D[i + std::size_t(lo) * n] = D[lo + std::size_t(i) * n] = v(rng);
  }
  std::vector<double> a;
  std::vector<int> ja, ia{0};
  for (int i = 0; i < n; ++i) {
    for (int j = n - 1; j >= 0; --j)  // descending columns: order does not matter
      if (D[i + std::size_t(j) * n] != 0) {
        a.push_back(D[i + std::size_t(j) * n]);
        ja.push_back(j);
      }
    ia.push_back(int(a.size()));
  }
  std::int64_t total = 0;
  std::vector<int> p(n + 1);
  // The first call finds the length, which then sizes sky for the second call.
  CSRSSK(n, 2, a.data(), ja.data(), ia.data(), nullptr, p.data(), -1, total);
  std::vector<double> sky(total);
  std::int64_t ierr = -1;
  CSRSSK(n, 2, a.data(), ja.data(), ia.data(), sky.data(), p.data(), total, ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(p[n], total);
  EXPECT_EQ(p[0], 0);
  // Even a row with nothing but its diagonal takes two places, so neighbouring diagonals are at
  // least two apart.
  for (int i = 1; i < n; ++i) EXPECT_GE(p[i] - p[i - 1], 2);
  const std::vector<double> L = skyline_to_dense(n, sky, p);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      EXPECT_EQ(L[i + std::size_t(j) * n], j <= i ? D[i + std::size_t(j) * n] : 0.0);
}

TEST(SparseProducts, AgreeWithDenseProductsAtAnyThreadCount) {
  const int n = 300, nnz = 4000;
  const Coo m = random_coo(n, n, nnz, 9);
  std::vector<double> a(nnz);
  std::vector<int> ja(nnz), ia(n + 1);
  COOCSR(n, nnz, m.vals.data(), m.rows.data(), m.cols.data(), a.data(), ja.data(), ia.data());
  // Leave row 3 empty.
  const int removed = ia[4] - ia[3];
  a.erase(a.begin() + ia[3], a.begin() + ia[4]);
  ja.erase(ja.begin() + ia[3], ja.begin() + ia[4]);
  // Both erase calls need the old ia[4], so the pointers are shifted only afterwards. Starting at
  // 4 makes ia[4] equal ia[3], which is how an empty row is stored.
  for (int i = 4; i <= n; ++i) ia[i] -= removed;
  const std::vector<double> D = accumulate(n, n, a.data(), ja.data(), ia.data());
  std::vector<double> x(n);
  for (int i = 0; i < n; ++i) x[i] = std::sin(0.37 * i) + 0.1;
  std::vector<double> ax(n, 0.0), atx(n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      ax[i] += D[i + std::size_t(j) * n] * x[j];
      atx[j] += D[i + std::size_t(j) * n] * x[i];
    }
  // The thread count outlives this test, so it is saved and put back. The checks in between are
  // all EXPECT, which do not return early and skip the restore.
  const int threads_before = omp_get_max_threads();
  std::vector<double> y1;
  for (int threads : {1, 3, 8}) {
    omp_set_num_threads(threads);
    // The 42s show that AMUX overwrites y: the empty row 3 must become 0, and the extra last
    // element must survive.
    std::vector<double> y(n + 1, 42.0);
    AMUX(n, x.data(), y.data(), a.data(), ja.data(), ia.data());
    // The dense sums add duplicates first and run in column order, so rounding can differ. The 1
    // in the bound keeps it usable when the exact value is near zero.
    for (int i = 0; i < n; ++i) EXPECT_NEAR(y[i], ax[i], 1e-12 * (1 + std::abs(ax[i])));
    EXPECT_EQ(y[3], 0.0);
    EXPECT_EQ(y[n], 42.0);
    if (y1.empty()) y1 = y;
    else EXPECT_EQ(y, y1);  // each row is summed by one thread in one order
  }
  omp_set_num_threads(threads_before);
  std::vector<double> yt(n + 1, 42.0);
  // ATMUX scatters each row over the result, so leftover 42s would show up in the sums if y were
  // not cleared first.
  ATMUX(n, x.data(), yt.data(), a.data(), ja.data(), ia.data());
  for (int i = 0; i < n; ++i) EXPECT_NEAR(yt[i], atx[i], 1e-12 * (1 + std::abs(atx[i])));
  EXPECT_EQ(yt[n], 42.0);

  // A diagonal matrix: both products agree; n = 0 writes nothing.
  const std::vector<double> dv{2, -1, 0.5};
  const std::vector<int> dj{0, 1, 2}, di{0, 1, 2, 3};
  const double xv[3] = {1, 2, 3};
  double y_a[3], y_t[3];
  AMUX(3, xv, y_a, dv.data(), dj.data(), di.data());
  ATMUX(3, xv, y_t, dv.data(), dj.data(), di.data());
  // Each result is a single product, so no summation order is involved and exact equality is fair.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(y_a[i], y_t[i]);
  double untouched = 5.0;
  AMUX(0, xv, &untouched, dv.data(), dj.data(), di.data());
  ATMUX(0, xv, &untouched, dv.data(), dj.data(), di.data());
  EXPECT_EQ(untouched, 5.0);
}
