#include "numerics/normal_equations.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "driver/mparallel.hpp"
#include "driver/units.hpp"
#include "numerics/krylov_fixtures.hpp"

namespace {

using Mat = std::vector<double>;  // column-major, leading dimension = rows
using krylov_test::max_rel_diff;

// Jacobian m x n whose column u is non-zero on one contiguous stretch per block
// of data rows (a band that moves with u, some columns empty in a block), and
// the stretch table of it, found as the caller does (|g| > 1e-100).
struct Jacobian {
  int m, n, nblocks;
  Mat g;
  std::vector<int> range;  // 2 x n x nblocks, 1-based, 0 = empty
  std::vector<int> block_first, block_last;
};

Jacobian banded_jacobian(int m, int n, int nblocks, int width, unsigned seed) {
  Jacobian j{m,  n, nblocks, Mat(std::size_t(m) * n, 0.0), std::vector<int>(std::size_t(2) * n * nblocks, 0),
             {}, {}};
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int rows_per_block = m / nblocks;
  for (int b = 0; b < nblocks; ++b) {
    const int f = b * rows_per_block;
    const int l = (b == nblocks - 1) ? m - 1 : f + rows_per_block - 1;
    j.block_first.push_back(f);
    j.block_last.push_back(l);
    const int len = l - f + 1;
    for (int c = 0; c < n; ++c) {
      if ((c + b) % 7 == 3) continue;  // empty in this block
      const int start = f + int(double(c) / n * std::max(1, len - width)) + int(gen() % 5);
      const int stop = std::min(l, start + width - 1 - int(gen() % 7));
      for (int r = start; r <= stop; ++r) j.g[std::size_t(c) * m + r] = u(gen);
    }
  }
  for (int b = 0; b < nblocks; ++b) {
    for (int c = 0; c < n; ++c) {
      int* rr = &j.range[2 * (std::size_t(c) + std::size_t(n) * b)];
      for (int r = j.block_first[b]; r <= j.block_last[b]; ++r) {
        if (std::fabs(j.g[std::size_t(c) * m + r]) > 1e-100) {
          if (rr[0] == 0) rr[0] = r + 1;
          rr[1] = r + 1;
        }
      }
    }
  }
  return j;
}

// Naive G^T C^-1 G.
Mat naive_normal(const Jacobian& j, const std::vector<double>& var) {
  Mat p(std::size_t(j.n) * j.n, 0.0);
  for (int c = 0; c < j.n; ++c)
    for (int l = 0; l < j.n; ++l) {
      double s = 0.0;
      for (int r = 0; r < j.m; ++r)
        s += j.g[std::size_t(l) * j.m + r] / var[r] * j.g[std::size_t(c) * j.m + r];
      p[std::size_t(c) * j.n + l] = s;
    }
  return p;
}

struct LowCount {  // sets the low thread count for a test and restores it
  int saved = MPARALLEL::NCPUsLow;
  explicit LowCount(int n) { MPARALLEL::NCPUsLow = n; }
  ~LowCount() { MPARALLEL::NCPUsLow = saved; }
};

}  // namespace

// G^T C^-1 G by MATGTC_1SPARSE and MATGGSPARSE, on the dense path for 1 and for N
// threads (identical to the bit) and on the compressed-row path, against the
// naive product (tolerance: rounding of sums of ~60 terms).
TEST(NormalEquations, NormalMatrixOnBothPathsEqualsNaiveProduct) {
  const Jacobian j = banded_jacobian(600, 97, 3, 60, 4u);
  std::vector<double> var(j.m);
  for (int r = 0; r < j.m; ++r) var[r] = 0.5 + 0.01 * (r % 13);
  Mat a(std::size_t(j.n) * j.m, 7.0);
  MATGTC_1SPARSE(j.g.data(), var.data(), a.data(), j.m, j.n, j.range.data(), j.nblocks);
  for (int r = 0; r < j.m; ++r)
    for (int c = 0; c < j.n; ++c)
      ASSERT_EQ(a[std::size_t(r) * j.n + c], j.g[std::size_t(c) * j.m + r] / var[r]);

  const Mat ref = naive_normal(j, var);
  Mat p1(std::size_t(j.n) * j.n, -1.0);
  {
    LowCount low(1);
    MATGGSPARSE(a.data(), j.g.data(), p1.data(), j.n, j.m, j.range.data(), j.nblocks);
  }
  EXPECT_LT(max_rel_diff(p1, ref), 1e-13);
  for (int threads : {3, omp_get_num_procs()}) {
    LowCount low(threads);
    omp_set_num_threads(2);
    Mat pn(std::size_t(j.n) * j.n, -1.0);
    MATGGSPARSE(a.data(), j.g.data(), pn.data(), j.n, j.m, j.range.data(), j.nblocks);
    EXPECT_EQ(omp_get_max_threads(), 2);  // the caller's count is back
    EXPECT_EQ(pn, p1) << threads;
  }

  for (int threads : {1, omp_get_num_procs()}) {
    LowCount low(threads);
    Mat pc(std::size_t(j.n) * j.n, -1.0);
    testing::internal::CaptureStdout();
    matgg_compressed_rows(a.data(), j.g.data(), pc.data(), j.n, j.m);
    units::flush(units::kConsole);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " counting nonzero elements\n converting matrices\n"
              " multiplying matrices\n converting result\n");
    EXPECT_LT(max_rel_diff(pc, ref), 1e-13) << threads;
  }
}

TEST(NormalEquations, StretchOverlapRules) {
  // m = 4, n = 3; one block. Item 0 covers rows 1..2, item 1 rows 2..4 (they
  // share row 2 only), item 2 is empty.
  const int m = 4, n = 3;
  Mat a(std::size_t(n) * m), b(std::size_t(m) * n);
  for (std::size_t k = 0; k < a.size(); ++k) a[k] = 1.0 + k;
  for (std::size_t k = 0; k < b.size(); ++k) b[k] = 2.0 + k;
  const std::vector<int> range{1, 2, 2, 4, 0, 0};
  Mat p(std::size_t(n) * n, -1.0);
  LowCount low(2);
  MATGGSPARSE(a.data(), b.data(), p.data(), n, m, range.data(), 1);
  auto A = [&](int i, int k) { return a[std::size_t(k) * n + i]; };
  auto B = [&](int k, int i) { return b[std::size_t(i) * m + k]; };
  EXPECT_EQ(p[0], A(0, 0) * B(0, 0) + A(0, 1) * B(1, 0));  // P(0,0)
  EXPECT_EQ(p[3], A(0, 1) * B(1, 1));                      // P(0,1): row 2 only
  EXPECT_EQ(p[1], A(1, 1) * B(1, 0));                      // P(1,0)
  EXPECT_EQ(p[2], 0.0);                                    // empty item
  EXPECT_EQ(p[6], 0.0);
  MATGGSPARSE(a.data(), b.data(), p.data(), n, m, range.data(), 0);
  EXPECT_EQ(p, Mat(std::size_t(n) * n, 0.0));  // no block: P = 0

  // MATGTC_1SPARSE writes nothing for a stretch whose last index is 0.
  const std::vector<int> half{2, 0, 1, 4, 0, 0};
  Mat g(std::size_t(m) * n, 1.0), out(std::size_t(n) * m, 5.0);
  const std::vector<double> var(m, 2.0);
  MATGTC_1SPARSE(g.data(), var.data(), out.data(), m, n, half.data(), 1);
  for (int r = 0; r < m; ++r) {
    EXPECT_EQ(out[std::size_t(r) * n + 0], 0.0);
    EXPECT_EQ(out[std::size_t(r) * n + 1], 0.5);
    EXPECT_EQ(out[std::size_t(r) * n + 2], 0.0);
  }
}

// A NaN or an infinity in the Jacobian reaches only the entries of P whose
// overlap holds it; the rows worked beside it in a tile keep their values.
TEST(NormalEquations, NonFiniteEntriesStayInTheirOverlap) {
  // 12 items in one block, item j covering rows j+1 .. j+4 of the inner 16.
  const int m = 16, n = 12;
  std::vector<int> range;
  for (int j = 0; j < n; ++j) range.insert(range.end(), {j + 1, j + 4});
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double value;
    int k, i;  // B(k, i), k inside the stretch of item i
  } cases[] = {{nan, 5, 3}, {inf, 9, 7}, {-inf, 4, 4}, {nan, 11, 10}};
  for (const Case& c : cases) {
    Mat a(std::size_t(n) * m), b(std::size_t(m) * n);
    for (std::size_t k = 0; k < a.size(); ++k) a[k] = 1.0 + 0.5 * double(k % 7);
    for (std::size_t k = 0; k < b.size(); ++k) b[k] = 2.0 - 0.25 * double(k % 5);
    b[std::size_t(c.i) * m + c.k] = c.value;
    Mat p(std::size_t(n) * n, -1.0);
    LowCount low(1);
    MATGGSPARSE(a.data(), b.data(), p.data(), n, m, range.data(), 1);
    for (int l = 0; l < n; ++l)
      for (int i = 0; i < n; ++i) {
        double want = 0.0;
        for (int k = std::max(l, i); k <= std::min(l, i) + 3; ++k)
          want += a[std::size_t(k) * n + l] * b[std::size_t(i) * m + k];
        const double got = p[std::size_t(i) * n + l];
        if (std::isnan(want)) {
          EXPECT_TRUE(std::isnan(got)) << l << "," << i;
        } else {
          EXPECT_EQ(got, want) << "P(" << l << "," << i << ") with B(" << c.k << "," << c.i
                               << ") = " << c.value;
        }
      }
  }
}

TEST(NormalEquations, MatrixVectorProductOverRowStretches) {
  const int nrow = 5, ncol = 4;
  Mat g(std::size_t(nrow) * ncol);
  for (std::size_t k = 0; k < g.size(); ++k) g[k] = std::sin(1.0 + k);
  const std::vector<double> v{1.0, -2.0, 0.5, 3.0};
  std::vector<int> full(2 * nrow);
  for (int i = 0; i < nrow; ++i) {
    full[2 * i] = 1;
    full[2 * i + 1] = ncol;
  }
  std::vector<double> y(nrow, 9.0);
  MATGVSPARSE(g.data(), v.data(), y.data(), nrow, ncol, full.data(), 1);
  for (int i = 0; i < nrow; ++i) {
    double s = 0.0;
    for (int k = 0; k < ncol; ++k) s += g[std::size_t(k) * nrow + i] * v[k];
    EXPECT_DOUBLE_EQ(y[i], s);
  }
  // Two blocks: row 0 split into columns 1..2 and 3..4; row 1 empty.
  std::vector<int> two(2 * nrow * 2, 0);
  two[0] = 1, two[1] = 2, two[2 * nrow + 0] = 3, two[2 * nrow + 1] = 4;
  MATGVSPARSE(g.data(), v.data(), y.data(), nrow, ncol, two.data(), 2);
  EXPECT_DOUBLE_EQ(y[0], (g[0] * v[0] + g[5] * v[1]) + (g[10] * v[2] + g[15] * v[3]));
  EXPECT_EQ(y[1], 0.0);
}

TEST(NormalEquations, WeightedMisfit) {
  const double a[2] = {1.0, 2.0}, b[2] = {0.0, 0.0};
  struct Case {
    double var[2];
    int n;
    double norm, maxdev;
  };
  const Case cases[] = {
      {{1.0, 4.0}, 2, 1.0, 2.0},
      {{1.0, 0.0}, 2, std::sqrt(0.5), 2.0},  // tiny variance: skipped, still counted
      {{1.0, 4.0}, 1, 1.0, 1.0},
  };
  for (const Case& c : cases) {
    double norm = 0.0, maxdev = 0.0;
    VEKNORMWEIGHT(a, b, c.var, norm, maxdev, 2.0, c.n);
    EXPECT_DOUBLE_EQ(norm, c.norm);
    EXPECT_EQ(maxdev, c.maxdev);
  }
  double norm = 0.0, maxdev = 0.0;
  VEKNORMWEIGHT(a, b, cases[0].var, norm, maxdev, 2.0, 0);
  EXPECT_EQ(maxdev, -1.0);
  EXPECT_TRUE(std::isnan(norm));
}

TEST(NormalEquations, CorrelationMatrix) {
  Mat c{4.0, 2.0, 2.0, 9.0};
  MATGNORMAL(c.data(), 2);
  EXPECT_EQ(c[0], 1.0);
  EXPECT_DOUBLE_EQ(c[1], 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(c[2], 1.0 / 3.0);
  EXPECT_EQ(c[3], 1.0);
  Mat d{-4.0, 2.0, 2.0, 9.0};
  MATGNORMAL(d.data(), 2);
  EXPECT_EQ(d[0], -1.0);
  EXPECT_DOUBLE_EQ(d[1], 1.0 / 3.0);
}
