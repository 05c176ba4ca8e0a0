// Matrix measures and the sparse inverse.
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "smat_test_util.hpp"
#include "sparse/msmat.hpp"

using namespace MSMAT;
using smat_test::fatal_message;
using smat_test::fill;
using smat_test::stored;
using smat_test::Triplet;
using D = std::vector<double>;
using V = std::vector<int>;
using Entries = std::vector<std::tuple<int, int, double>>;

namespace {

// Tridiagonal 2, -1 of order n (with a scaled diagonal entry when asked).
void tridiagonal(TSPARSEMATCONTAINER& m, int n, const char* name = "T") {
  std::vector<Triplet> t;
  for (int i = 0; i < n; ++i) {
    t.push_back({i, i, 2.0});
    if (i > 0) t.push_back({i, i - 1, -1.0});
    if (i + 1 < n) t.push_back({i, i + 1, -1.0});
  }
  fill(m, n, n, t, name);
}

void dense_fill(TSPARSEMATCONTAINER& m, int n, const std::vector<double>& rowmajor) {
  std::vector<Triplet> t;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (rowmajor[i * n + j] != 0.0) t.push_back({i, j, rowmajor[i * n + j]});
  fill(m, n, n, t, "N");
}

// Finalised entries of an inverse result as a row-major dense array.
D dense_rows(TSPARSEMATCONTAINER& m) {
  SMATFINALIZE(m);
  D d(std::size_t(m.nRows) * m.nCols, 0.0);
  for (const auto& [i, j, v] : stored(m)) d[std::size_t(i) * m.nCols + j] = v;
  return d;
}

// Normal matrix of a laterally constrained set: `soundings` models of `layers`
// layers (2 layers - 1 parameters each), a dense data block per model, vertical
// ties between consecutive parameters, every parameter tied to the same one of
// the next model (at the distance of one model's parameter count) and a prior on
// the diagonal. Row-major dense copy in `dense`.
void laterally_constrained(TSPARSEMATCONTAINER& m, D& dense, int soundings, int layers, unsigned seed) {
  const int p = 2 * layers - 1, n = soundings * p;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> v(-1, 1);
  dense.assign(std::size_t(n) * n, 0.0);
  auto add = [&](int i, int j, double x) { dense[std::size_t(i) * n + j] += x; };
  auto tie = [&](int i, int j, double w) { add(i, i, w), add(j, j, w), add(i, j, -w), add(j, i, -w); };
  for (int s = 0; s < soundings; ++s) {
    const int o = s * p;
    for (int r = 0; r < 3 * p; ++r) {  // data rows of this model: G^T G
      D g(static_cast<std::size_t>(p));
      for (double& x : g) x = v(gen);
      for (int a = 0; a < p; ++a)
        for (int b = 0; b < p; ++b) add(o + a, o + b, g[a] * g[b]);
    }
    for (int k = 0; k + 1 < p; ++k) tie(o + k, o + k + 1, 2.0);
    if (s + 1 < soundings)
      for (int k = 0; k < p; ++k) tie(o + k, o + p + k, 1.5);
    for (int k = 0; k < p; ++k) add(o + k, o + k, 0.25);
  }
  std::vector<Triplet> t;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (dense[std::size_t(i) * n + j] != 0.0) t.push_back({i, j, dense[std::size_t(i) * n + j]});
  fill(m, n, n, t, "N");
}

// Inverse of a dense row-major matrix by Gauss-Jordan elimination with partial
// pivoting in extended precision.
D dense_inverse(const D& a, int n) {
  std::vector<long double> w(std::size_t(n) * 2 * n, 0.0L);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) w[std::size_t(i) * 2 * n + j] = a[std::size_t(i) * n + j];
    w[std::size_t(i) * 2 * n + n + i] = 1.0L;
  }
  for (int c = 0; c < n; ++c) {
    int piv = c;
    for (int r = c + 1; r < n; ++r)
      if (std::abs(w[std::size_t(r) * 2 * n + c]) > std::abs(w[std::size_t(piv) * 2 * n + c])) piv = r;
    for (int k = 0; k < 2 * n; ++k) std::swap(w[std::size_t(c) * 2 * n + k], w[std::size_t(piv) * 2 * n + k]);
    const long double d = w[std::size_t(c) * 2 * n + c];
    for (int k = 0; k < 2 * n; ++k) w[std::size_t(c) * 2 * n + k] /= d;
    for (int r = 0; r < n; ++r) {
      const long double f = w[std::size_t(r) * 2 * n + c];
      if (r == c || f == 0.0L) continue;
      for (int k = 0; k < 2 * n; ++k) w[std::size_t(r) * 2 * n + k] -= f * w[std::size_t(c) * 2 * n + k];
    }
  }
  D inv(std::size_t(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) inv[std::size_t(i) * n + j] = double(w[std::size_t(i) * 2 * n + n + j]);
  return inv;
}

}  // namespace

// ---- measures ---------------------------------------------------------------------

TEST(SmatMeasures, DiagonalDominance) {
  SMAT_SKIP_OPENMP_UNDER_TSAN(4);
  for (int threads : {1, 4}) {
    smat_test::LowThreads low(threads);
    double dd = -1;
    TSPARSEMATCONTAINER m;
    fill(m, 3, 3, {{0, 0, 2.0}, {1, 1, -3.0}, {2, 2, 1.0}});
    SMATGETDIAGONALDOMINANT(m, dd);
    EXPECT_EQ(dd, 0.0);
    for (int n : {5, 12, 40}) {
      tridiagonal(m, n);
      SMATGETDIAGONALDOMINANT(m, dd);
      EXPECT_NEAR(dd, 2.0 * (n - 1) / (n - 2), 1e-14) << n << " at " << threads;
    }
    // Two rows: the divisor would be 0 and counts as 1.
    tridiagonal(m, 2);
    SMATGETDIAGONALDOMINANT(m, dd);
    EXPECT_EQ(dd, 1.0);
  }
  // Real against complex at 5 rows: divisors 1.5 and 1.
  TSPARSEMATCONTAINER r, z;
  tridiagonal(r, 5);
  SMATFINALIZE(r);
  SMATCREATE(z, 5, 5, "Z", true, true, int(r.nnz));
  std::copy_n(r.RowIdx.begin(), 6, z.RowIdx.begin());
  for (int k = 0; k < r.nnz; ++k) {
    z.ColIdx[k] = r.ColIdx[k];
    z.CValues[k] = std::complex<double>(0.6 * r.Values[k], 0.8 * r.Values[k]);
  }
  z.nnz = r.nnz;
  double dr, dz;
  SMATGETDIAGONALDOMINANT(r, dr);
  SMATGETDIAGONALDOMINANT(z, dz);
  EXPECT_NEAR(dr, 4.0 / 1.5, 1e-14);
  EXPECT_NEAR(dz, 4.0, 1e-6);

  // A zero or missing diagonal: 50 for its block only, in this call only.
  smat_test::LowThreads one(1);
  TSPARSEMATCONTAINER m;
  tridiagonal(m, 6);
  SMATFINALIZE(m);
  m.Values[0] = 0.0;
  double dd;
  SMATGETDIAGONALDOMINANT(m, dd);
  EXPECT_EQ(dd, 50.0 / 2.0);
  fill(m, 6, 6, {{0, 1, 1.0}, {1, 1, 1.0}, {2, 2, 1.0}, {3, 3, 1.0}, {4, 4, 1.0}, {5, 5, 1.0}});
  SMATGETDIAGONALDOMINANT(m, dd);  // row 0 stores no diagonal
  EXPECT_EQ(dd, 50.0 / 2.0);
  tridiagonal(m, 6);
  SMATGETDIAGONALDOMINANT(m, dd);  // no mark left over from the call before
  EXPECT_NEAR(dd, 2.0 * 5 / 4, 1e-14);
}

TEST(SmatMeasures, DiagonalDominanceAgreesAcrossThreadCounts) {
  SMAT_SKIP_OPENMP_UNDER_TSAN(4);
  TSPARSEMATCONTAINER m;
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> v(0.1, 1.0);
  std::vector<Triplet> t;
  for (int i = 0; i < 2000; ++i) {
    t.push_back({i, i, 5.0 + v(gen)});
    t.push_back({i, (i * 7 + 3) % 2000 == i ? (i + 1) % 2000 : (i * 7 + 3) % 2000, v(gen)});
  }
  fill(m, 2000, 2000, t);
  double d1, d4;
  {
    smat_test::LowThreads low(1);
    SMATGETDIAGONALDOMINANT(m, d1);
  }
  {
    smat_test::LowThreads low(4);
    SMATGETDIAGONALDOMINANT(m, d4);
  }
  EXPECT_NEAR(d1, d4, 1e-14 * d1);
}

TEST(SmatMeasures, SpanSymmetryUpperTriangleAndDiagonalPerType) {
  TSPARSEMATCONTAINER m;
  fill(m, 3, 8, {{0, 2, 1}, {0, 6, 1}, {0, 4, 1}, {2, 0, 1}, {2, 1, 1}});  // row 1 empty
  SMATFINALIZE(m);
  EXPECT_EQ(SMATFINDMAXCOLDIF(m), 5);

  struct Case {
    double mirror;
    bool symmetric;
  };
  for (const Case c : {Case{1.0 + 1e-11, true}, Case{1.0 + 1e-9, false}}) {
    fill(m, 2, 2, {{0, 0, 3.0}, {0, 1, 1.0}, {1, 0, c.mirror}, {1, 1, 3.0}});
    SMATFINALIZE(m);
    EXPECT_EQ(SMATISASYMMETRIC(m), c.symmetric) << c.mirror;
  }
  fill(m, 2, 2, {{0, 0, 3.0}, {0, 1, 0.0}});
  SMATFINALIZE(m);
  EXPECT_TRUE(SMATISASYMMETRIC(m));
  fill(m, 2, 2, {{0, 0, 3.0}, {0, 1, 1e-300}});
  SMATFINALIZE(m);
  EXPECT_FALSE(SMATISASYMMETRIC(m));
  fill(m, 2, 2, {{0, 0, 3.0}});
  m.SortOnFinalize = false;
  SMATFINALIZE(m);
  EXPECT_EQ(fatal_message([&] { SMATISASYMMETRIC(m); }),
            "Input matrices for sMatIsASymmetric have to be sorted");

  fill(m, 3, 3,
       {{0, 0, 1}, {0, 1, 2}, {0, 2, 3}, {1, 0, 4}, {1, 1, 5}, {1, 2, 6}, {2, 0, 7}, {2, 1, 8}, {2, 2, 9}});
  SMATFINALIZE(m);
  SMATGETUPPERTRIANGULAR(m);
  EXPECT_EQ(m.nnz, 6);
  EXPECT_EQ(smat_test::head(m.RowIdx, 4), (V{0, 3, 5, 6}));
  EXPECT_EQ(stored(m), (Entries{{0, 0, 1}, {0, 1, 2}, {0, 2, 3}, {1, 1, 5}, {1, 2, 6}, {2, 2, 9}}));

  fill(m, 3, 3, {{0, 0, 5e-4}, {1, 1, 2e5}, {2, 2, 3.0}});
  D maxd(4, -1.0);
  int missing = 7;
  SMATGETMAXDIAGPERTYPE(m, V{1, 2, 2}, maxd, missing);
  EXPECT_EQ(maxd, (D{0.001, 3.0, 1e-4, 1e-4}));
  EXPECT_EQ(missing, -1);
  fill(m, 3, 3, {{0, 0, 5e-4}, {1, 0, 2.0}, {2, 2, 3.0}});
  SMATGETMAXDIAGPERTYPE(m, V{1, 2, 2}, maxd, missing);
  EXPECT_EQ(maxd, (D{0.001, 1e-4, 1e-4, 1e-4}));
  EXPECT_EQ(missing, 1);
  fill(m, 1, 1, {{0, 0, 1.0}});
  EXPECT_EQ(fatal_message([&] { SMATGETMAXDIAGPERTYPE(m, V{5}, maxd, missing); }),
            "Parameter type 5 of row 1 is outside 1..4 in SMatGetMaxDiagPerType");
}

// ---- inverse ------------------------------------------------------------------------

TEST(SmatInvert, SmallCasesInBothModes) {
  for (bool parallel : {false, true}) {
    TSPARSEMATCONTAINER a, r;
    int status = 99;
    dense_fill(a, 2, {4, 2, 2, 3});
    SMATINVERT(a, r, status, 1, parallel);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(r.Name, "N^-1");
    EXPECT_FALSE(r.IsFinalized);
    EXPECT_EQ(dense_rows(r), (D{0.375, -0.25, -0.25, 0.5}));
    SMATINVERT(a, r, status, 0, parallel);
    SMATFINALIZE(r);
    EXPECT_EQ(stored(r), (Entries{{0, 0, 0.375}, {1, 1, 0.5}}));
    SMATINVERT(a, r, status, -1, parallel);
    EXPECT_EQ(r.nnz, 0);
    EXPECT_EQ(status, 0);

    dense_fill(a, 3, {2, 0, 0, 0, 4, 0, 0, 0, 5});
    SMATINVERT(a, r, status, 2, parallel);
    SMATFINALIZE(r);
    EXPECT_EQ(stored(r), (Entries{{0, 0, 0.5}, {1, 1, 0.25}, {2, 2, 0.2}}));

    // Singular: every kept entry carries the marker, status -1 in both modes.
    dense_fill(a, 2, {1, 1, 1, 1});
    SMATINVERT(a, r, status, 1, parallel);
    EXPECT_EQ(status, -1);
    const double marker = parallel ? 1e100 : 1000.0;
    EXPECT_EQ(dense_rows(r), (D{marker, marker, marker, marker}));

    // Only one triangle stored: column 2 fails.
    fill(a, 2, 2, {{0, 0, 2.0}, {0, 1, 1.0}, {1, 1, 2.0}}, "N");
    SMATINVERT(a, r, status, 1, parallel);
    EXPECT_EQ(status, -1);
    SMATFINALIZE(r);
    EXPECT_EQ(stored(r), (Entries{{0, 0, 0.5}, {1, 1, marker}}));

    // No (1,1) entry, and the empty matrix: nothing solved.
    fill(a, 2, 2, {{0, 1, 1.0}, {1, 1, 2.0}}, "N");
    SMATINVERT(a, r, status, 1, parallel);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(r.nnz, 0);
    SMATCREATE(a, 0, 0, "E", true, false, 1);
    SMATINVERT(a, r, status, 1, parallel);
    EXPECT_EQ(status, -1);
  }
}

TEST(SmatInvert, ClosedFormsWholeAndBanded) {
  const int n = 50;
  TSPARSEMATCONTAINER t, r;
  tridiagonal(t, n);
  int status;
  for (int w : {n, 3}) {
    SMATINVERT(t, r, status, w, true);
    EXPECT_EQ(status, 0);
    const D inv = dense_rows(r);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const double want = std::abs(i - j) > w ? 0.0
                                                : double(std::min(i, j) + 1) * (n - std::max(i, j)) / (n + 1);
        ASSERT_NEAR(inv[std::size_t(i) * n + j], want, 1e-12) << i << "," << j << " w=" << w;
      }
  }
  // The Pascal matrix has an integer inverse.
  TSPARSEMATCONTAINER p;
  dense_fill(p, 4, {1, 1, 1, 1, 1, 2, 3, 4, 1, 3, 6, 10, 1, 4, 10, 20});
  SMATINVERT(p, r, status, 3, false);
  EXPECT_EQ(status, 0);
  const D want{4, -6, 4, -1, -6, 14, -11, 3, 4, -11, 10, -3, -1, 3, -3, 1};
  const D got = dense_rows(r);
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-10) << k;
}

TEST(SmatInvert, ParallelEqualsSequentialAtAnyThreadCount) {
  SMAT_SKIP_OPENMP_UNDER_TSAN(4);
  // A random symmetric diagonally dominant matrix.
  const int n = 300;
  std::mt19937 gen(9);
  std::uniform_int_distribution<int> off(1, 12);
  std::uniform_real_distribution<double> v(-1, 1);
  std::vector<Triplet> t;
  for (int i = 0; i < n; ++i) {
    t.push_back({i, i, 30.0});
    const int j = i + off(gen);
    if (j < n) {
      const double x = v(gen);
      t.push_back({i, j, x});
      t.push_back({j, i, x});
    }
  }
  TSPARSEMATCONTAINER a, seq, par;
  fill(a, n, n, t);
  int s1, s2;
  omp_set_num_threads(3);
  const int saved = MPARALLEL::NCPU;
  for (int w : {20, n}) {  // the band and the whole inverse
    SMATINVERT(a, seq, s1, w, false);
    const D want = dense_rows(seq);
    for (int threads : {1, 4}) {
      MPARALLEL::NCPU = threads;  // the parallel mode runs on the run's full count
      SMATINVERT(a, par, s2, w, true);
      EXPECT_EQ(s1, 0);
      EXPECT_EQ(s2, 0);
      EXPECT_EQ(dense_rows(par), want) << threads;
      EXPECT_EQ(omp_get_max_threads(), 3);
    }
  }
  MPARALLEL::NCPU = saved;
}

TEST(SmatInvert, BandOfLaterallyConstrainedSetsAgainstDenseInverse) {
  struct Case {
    int soundings, layers, half_width;
  };
  // The band of one model's parameter count (ties at its edge), narrower and
  // wider bands, and a band one short of the whole matrix.
  for (const Case c : {Case{3, 5, 9}, Case{4, 5, 9}, Case{6, 5, 9}, Case{5, 5, 4}, Case{5, 5, 20},
                       Case{3, 5, 25}, Case{6, 1, 1}}) {
    for (bool parallel : {false, true}) {
      TSPARSEMATCONTAINER a, r;
      D dense;
      laterally_constrained(a, dense, c.soundings, c.layers, 7u + unsigned(c.soundings));
      const int n = a.nRows;
      const D want = dense_inverse(dense, n);
      int status = 99;
      SMATINVERT(a, r, status, c.half_width, parallel);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(r.Name, "N^-1");
      const D got = dense_rows(r);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          const std::size_t k = std::size_t(i) * n + j;
          if (std::abs(i - j) > c.half_width) {
            ASSERT_EQ(got[k], 0.0) << i << "," << j;
          } else {
            ASSERT_LE(std::abs(got[k] - want[k]), 1e-12 * std::abs(want[k]))
                << c.soundings << " soundings, w " << c.half_width << ": " << i << "," << j;
          }
        }
    }
  }
}

TEST(SmatInvert, FailingColumnsOfABandCarryTheMarker) {
  // A parameter without data, ties or prior: a zero pivot, and only its own
  // column fails (its solve leaves 1 there and A x is 0); every other column
  // is the inverse of the matrix without it.
  const int p = 9, soundings = 4, lone = 2 * p + 4;
  for (bool parallel : {false, true}) {
    TSPARSEMATCONTAINER a, r;
    D dense;
    laterally_constrained(a, dense, soundings, 5, 3u);
    const int n = a.nRows;
    std::vector<Triplet> t;
    D rest;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const double x = i == lone || j == lone ? 0.0 : dense[std::size_t(i) * n + j];
        if (x != 0.0 || (i == lone && j == lone)) t.push_back({i, j, x});
        if (i != lone && j != lone) rest.push_back(x);
      }
    fill(a, n, n, t, "N");
    const D want = dense_inverse(rest, n - 1);
    int status = 99;
    SMATINVERT(a, r, status, p, parallel);
    EXPECT_EQ(status, -1);
    const D got = dense_rows(r);
    const double marker = parallel ? 1e100 : 1000.0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const double g = got[std::size_t(i) * n + j];
        if (std::abs(i - j) > p || ((i == lone) != (j == lone))) {
          ASSERT_EQ(g, 0.0) << i << "," << j;
        } else if (i == lone) {
          ASSERT_EQ(g, marker);
        } else {
          const double w = want[std::size_t(i - (i > lone)) * (n - 1) + (j - (j > lone))];
          ASSERT_LE(std::abs(g - w), 1e-12 * std::abs(w)) << i << "," << j;
        }
      }
  }

  // One triangle entry missing: the factor sees the lower triangle, the check
  // the whole matrix, and exactly the columns whose dense residual exceeds 0.1
  // fail (the dense residual of each column against the lower triangle's
  // inverse). Dropped: an upper entry of a data block, and the lower half of a
  // lateral tie that starts its row, so that its upper half lies outside the
  // factor's profile.
  for (const auto& [gi, gk] : std::vector<std::pair<int, int>>{{20, 22}, {30, 21}})
    for (bool parallel : {false, true}) {
      TSPARSEMATCONTAINER a, r;
      D dense;
      laterally_constrained(a, dense, 5, 5, 11u);
      const int n = a.nRows;
      D checked = dense;
      checked[std::size_t(gi) * n + gk] = 0.0;
      D factored(checked.size());
      for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k)
          factored[std::size_t(i) * n + k] = checked[std::size_t(std::max(i, k)) * n + std::min(i, k)];
      const D z = dense_inverse(factored, n);
      std::vector<bool> fails(std::size_t(n), false);
      int failing = 0;
      for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
          double res = i == j ? -1.0 : 0.0;
          for (int k = 0; k < n; ++k) res += checked[std::size_t(i) * n + k] * z[std::size_t(k) * n + j];
          ASSERT_GT(std::abs(std::abs(res) - 0.1), 0.01) << "too close to the tolerance: " << i << "," << j;
          if (std::abs(res) > 0.1) fails[std::size_t(j)] = true;
        }
        failing += fails[std::size_t(j)];
      }
      ASSERT_GT(failing, 0);
      ASSERT_LT(failing, n);
      std::vector<Triplet> t;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          if (checked[std::size_t(i) * n + j] != 0.0) t.push_back({i, j, checked[std::size_t(i) * n + j]});
      fill(a, n, n, t, "N");
      int status = 99;
      SMATINVERT(a, r, status, 9, parallel);
      EXPECT_EQ(status, -1);
      const D got = dense_rows(r);
      for (int i = 0; i < n; ++i)
        for (int j = std::max(0, i - 9); j <= std::min(n - 1, i + 9); ++j) {
          const double g = got[std::size_t(i) * n + j], w = z[std::size_t(i) * n + j];
          // Passing columns that the bound does not clear are solved: their
          // error is relative to the column's scale.
          const double scale = std::sqrt(z[std::size_t(i) * (n + 1)] * z[std::size_t(j) * (n + 1)]);
          if (fails[std::size_t(j)]) ASSERT_EQ(g, parallel ? 1e100 : 1000.0) << i << "," << j;
          else ASSERT_LE(std::abs(g - w), 1e-12 * scale) << i << "," << j;
        }
    }
}

TEST(SmatInvert, NearlySingularBandMatchesTheWholeInverse) {
  // A nearly singular 2 x 2 block (its determinant at rounding level) beside a
  // chain: the factor's rounding spoils its columns beyond the tolerance. The
  // band keeps exactly the entries (and markers) of the whole inverse.
  const int n = 40;
  std::vector<Triplet> t;
  for (int i = 0; i < n; ++i) {
    t.push_back({i, i, i == 20 ? 0.7 : (i == 21 ? 0.77 * 0.77 / 0.7 + 3e-16 : 3.0)});
    if (i + 1 < n && i != 19 && i != 21) {
      const double x = i == 20 ? 0.77 : -0.5;
      t.push_back({i, i + 1, x});
      t.push_back({i + 1, i, x});
    }
  }
  for (bool parallel : {false, true}) {
    TSPARSEMATCONTAINER a, whole, band;
    fill(a, n, n, t, "N");
    int s1 = 99, s2 = 99;
    SMATINVERT(a, whole, s1, n, parallel);
    SMATINVERT(a, band, s2, 4, parallel);
    EXPECT_EQ(s1, -1);
    EXPECT_EQ(s2, -1);
    const D w = dense_rows(whole), b = dense_rows(band);
    const double marker = parallel ? 1e100 : 1000.0;
    int marked = 0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const std::size_t k = std::size_t(i) * n + j;
        if (std::abs(i - j) > 4) {
          ASSERT_EQ(b[k], 0.0);
        } else {
          ASSERT_EQ(b[k] == marker, w[k] == marker) << i << "," << j;
          marked += b[k] == marker;
        }
      }
    EXPECT_GT(marked, 0);
    EXPECT_LT(marked, n * 9 - 20);
  }
}
