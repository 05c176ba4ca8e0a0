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
  SMATINVERT(a, seq, s1, 20, false);
  const D want = dense_rows(seq);
  omp_set_num_threads(3);
  for (int threads : {1, 4}) {
    smat_test::LowThreads low(threads);
    SMATINVERT(a, par, s2, 20, true);
    EXPECT_EQ(s1, 0);
    EXPECT_EQ(s2, 0);
    EXPECT_EQ(dense_rows(par), want) << threads;
    EXPECT_EQ(omp_get_max_threads(), 3);
  }
}
