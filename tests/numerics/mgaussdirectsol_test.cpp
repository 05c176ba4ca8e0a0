#include "numerics/mgaussdirectsol.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

#include "numerics/krylov_fixtures.hpp"
#include "numerics/sparse_formats.hpp"

using MGAUSSDIRECTSOL::SKYFAC;
using MGAUSSDIRECTSOL::SKYSOL;

namespace {

std::vector<double> solve(const std::vector<int>& diag, const std::vector<double>& factor,
                          const std::vector<double>& b) {
  const int n = int(b.size());
  std::vector<double> x(n, -99.0);
  SKYSOL(n, diag.empty() ? 0 : diag[n - 1] + 1, diag.data(), factor.data(), b.data(), x.data());
  return x;
}

// Random sparse symmetric positive definite n x n matrix (dense, column-major)
// with a varying profile: some rows reach far left, some hold only the diagonal.
std::vector<double> random_spd(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> v(-1.0, 1.0);
  std::uniform_int_distribution<int> reach(0, 25);
  std::vector<double> A(std::size_t(n) * n, 0.0);
  for (int i = 0; i < n; ++i) {
    if (i % 9 == 4) continue;
    const int lo = std::max(0, i - reach(rng));
    for (int j = lo; j < i; ++j)
      if (j == lo || (j + i) % 3 == 0) A[i + std::size_t(j) * n] = A[j + std::size_t(i) * n] = v(rng);
  }
  for (int i = 0; i < n; ++i) {  // diagonal dominance
    double s = 0;
    for (int j = 0; j < n; ++j) s += std::abs(A[i + std::size_t(j) * n]);
    A[i + std::size_t(i) * n] = s + 0.5 + v(rng) * 0.25;
  }
  return A;
}

struct Skyline {
  std::vector<double> values;
  std::vector<int> diag;  // imod 2 pointers, n + 1 entries
};

Skyline to_skyline(const std::vector<double>& A, int n) {
  const krylov_test::Csr m = krylov_test::csr_from_dense(A, n);
  Skyline s;
  s.diag.resize(n + 1);
  std::int64_t total = 0, ierr = -1;
  CSRSSK(n, 2, m.a.data(), m.ja.data(), m.ia.data(), nullptr, s.diag.data(), -1, total);
  s.values.resize(total);
  CSRSSK(n, 2, m.a.data(), m.ja.data(), m.ia.data(), s.values.data(), s.diag.data(), total, ierr);
  EXPECT_EQ(ierr, 0);
  return s;
}

}  // namespace

TEST(Skyline, TwoByTwoExample) {
  // Rows (4, 2), (2, 3): A = U^T D U with D = (4, 2), u12 = 0.5.
  std::vector<double> v{4, 2, 3};
  const std::vector<int> diag{0, 2};
  SKYFAC(2, 3, diag.data(), v.data());
  EXPECT_EQ(v, (std::vector<double>{4, 0.5, 2}));
  EXPECT_EQ(solve(diag, v, {1, 0}), (std::vector<double>{0.375, -0.25}));
  EXPECT_EQ(solve(diag, v, {0, 1}), (std::vector<double>{-0.25, 0.5}));
}

TEST(Skyline, SmallAndDegenerateCases) {
  // n = 1: nothing to factorise; x = b / a11.
  std::vector<double> one{4};
  const std::vector<int> d1{0};
  SKYFAC(1, 1, d1.data(), one.data());
  EXPECT_EQ(one[0], 4.0);
  EXPECT_EQ(solve(d1, one, {2}), (std::vector<double>{0.5}));
  EXPECT_EQ(solve(d1, {0.0}, {2}), (std::vector<double>{2}));

  // Diagonal matrix in the widened layout: the inserted zeros stay zero.
  std::vector<double> dg{2, 0, 4, 0, 8};
  const std::vector<int> dd{0, 2, 4};
  SKYFAC(3, 5, dd.data(), dg.data());
  EXPECT_EQ(dg, (std::vector<double>{2, 0, 4, 0, 8}));
  EXPECT_EQ(solve(dd, dg, {1, 1, 1}), (std::vector<double>{0.5, 0.25, 0.125}));

  // A column of height 1 after the first (not made by CSRSSK, still accepted):
  // rows (2, 0, 1), (0, 3, 0), (1, 0, 5); column 1 holds only its diagonal.
  std::vector<double> h1{2, 3, 1, 0, 5};
  const std::vector<int> dh{0, 1, 4};
  SKYFAC(3, 5, dh.data(), h1.data());
  const std::vector<double> x = solve(dh, h1, {3, 6, 6});
  EXPECT_NEAR(x[0], 1.0, 1e-15);
  EXPECT_NEAR(x[1], 2.0, 1e-15);
  EXPECT_NEAR(x[2], 1.0, 1e-15);

  // Trailing zeros of b: the skipped back-substitution columns change nothing.
  const std::vector<double> xs = solve(dh, h1, {2, 0, 0});
  EXPECT_NEAR(xs[0], 2 * 5.0 / 9.0, 1e-15);
  EXPECT_EQ(xs[1], 0.0);
  EXPECT_NEAR(xs[2], -2.0 / 9.0, 1e-15);
}

// Every non-zero pivot, negative ones included, is divided by in the
// factorisation and in the solve alike, so indefinite symmetric systems are
// solved; a zero pivot is skipped in both.
TEST(Skyline, PivotsOfEitherSign) {
  struct Case {
    std::vector<double> values;  // upper triangle by columns
    std::vector<int> diag;
    std::vector<double> b, x;
  } cases[] = {
      {{-2}, {0}, {1}, {-0.5}},
      {{1, 2, 1}, {0, 2}, {1, 0}, {-1.0 / 3.0, 2.0 / 3.0}},   // rows (1, 2), (2, 1)
      {{-2, 1, 3}, {0, 2}, {1, 1}, {-2.0 / 7.0, 3.0 / 7.0}},  // rows (-2, 1), (1, 3)
      {{4, 2, 3}, {0, 2}, {1, 0}, {0.375, -0.25}},
  };
  for (auto& c : cases) {
    const int n = int(c.b.size());
    SKYFAC(n, int(c.values.size()), c.diag.data(), c.values.data());
    const std::vector<double> x = solve(c.diag, c.values, c.b);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], c.x[i], 1e-15) << "n " << n << " b1 " << c.b[0];
  }
  // A row without entries: CSRSSK gives it a zero diagonal, which both skip.
  const std::vector<double> a{4, 1, 1, 5};
  const std::vector<int> ja{0, 2, 0, 2}, ia{0, 2, 2, 4};
  std::vector<int> p(4);
  std::vector<double> sky(6);
  std::int64_t ierr = -1;
  CSRSSK(3, 2, a.data(), ja.data(), ia.data(), sky.data(), p.data(), 6, ierr);
  ASSERT_EQ(ierr, 0);
  SKYFAC(3, 6, p.data(), sky.data());
  const std::vector<double> x = solve(p, sky, {5, 7, 6});
  EXPECT_EQ(x[1], 7.0);
  EXPECT_NEAR(x[0], 1.0, 1e-15);
  EXPECT_NEAR(x[2], 1.0, 1e-15);
}

// A random sparse SPD system solved to rounding accuracy, and its inverse
// column by column from many threads with one shared factor.
TEST(Skyline, RandomSpdSystemsFromManyThreads) {
  const int n = 200;
  const std::vector<double> A = random_spd(n, 11);
  Skyline s = to_skyline(A, n);
  const int length = s.diag[n - 1] + 1;
  SKYFAC(n, length, s.diag.data(), s.values.data());

  std::vector<double> xtrue(n), b(n, 0.0);
  for (int i = 0; i < n; ++i) xtrue[i] = std::cos(0.1 * i) + 0.01 * i;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) b[i] += A[i + std::size_t(j) * n] * xtrue[j];
  const std::vector<double> x = solve(s.diag, s.values, b);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], xtrue[i], 1e-13 * (1 + std::abs(xtrue[i])));

  // Columns of the inverse: serial reference, then 1 and 6 threads.
  std::vector<double> ref(std::size_t(n) * n);
  for (int j = 0; j < n; ++j) {
    std::vector<double> e(n, 0.0);
    e[j] = 1.0;
    SKYSOL(n, length, s.diag.data(), s.values.data(), e.data(), ref.data() + std::size_t(j) * n);
  }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double r = 0;
      for (int k = 0; k < n; ++k) r += A[i + std::size_t(k) * n] * ref[k + std::size_t(j) * n];
      ASSERT_NEAR(r, i == j ? 1.0 : 0.0, 1e-13);
    }
  for (int threads : {1, 6}) {
    std::vector<double> inv(std::size_t(n) * n, 0.0);
#pragma omp parallel num_threads(threads)
    {
      std::vector<double> e(n, 0.0), xj(n);
#pragma omp for schedule(dynamic, 3)
      for (int j = 0; j < n; ++j) {
        e[j] = 1.0;
        SKYSOL(n, length, s.diag.data(), s.values.data(), e.data(), xj.data());
        e[j] = 0.0;
        std::copy(xj.begin(), xj.end(), inv.begin() + std::size_t(j) * n);
      }
    }
    EXPECT_EQ(inv, ref) << threads;
  }
}
