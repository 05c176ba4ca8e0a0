#include "numerics/dense_solve.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "numerics/blas_lapack.hpp"
#include "numerics/krylov_fixtures.hpp"
#include "numerics/memsparsesolver.hpp"

namespace {

using Mat = std::vector<double>;  // column-major, leading dimension = rows
using krylov_test::max_rel_diff;

Mat random_matrix(int n, unsigned seed, double diag_boost = 0.0) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Mat a(std::size_t(n) * n);
  for (double& v : a) v = u(gen);
  for (int i = 0; i < n; ++i) a[std::size_t(i) * n + i] += diag_boost;
  return a;
}

Mat hilbert(int n) {
  Mat h(std::size_t(n) * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) h[std::size_t(j) * n + i] = 1.0 / (i + j + 1);
  return h;
}

double binom(int n, int k) {
  double r = 1.0;
  for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
  return r;
}

// Closed-form inverse of the Hilbert matrix (integers).
Mat hilbert_inverse(int n) {
  Mat h(std::size_t(n) * n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      const double b = binom(i + j - 2, i - 1);
      h[std::size_t(j - 1) * n + (i - 1)] = ((i + j) % 2 ? -1.0 : 1.0) * (i + j - 1) *
                                            binom(n + i - 1, n - j) * binom(n + j - 1, n - i) * b * b;
    }
  return h;
}

// Reference solution through LAPACK dgesv.
Mat lapack_solve(Mat a, Mat b, int n, int nrhs) {
  std::vector<int> ipiv(n);
  int info = 0;
  dgesv_(&n, &nrhs, a.data(), &n, ipiv.data(), b.data(), &n, &info);
  EXPECT_EQ(info, 0);
  return b;
}

Mat identity(int n) {
  Mat x(std::size_t(n) * n, 0.0);
  for (int i = 0; i < n; ++i) x[std::size_t(i) * n + i] = 1.0;
  return x;
}

struct PathGuard {  // restores the LU path after a test that switched it off
  ~PathGuard() { MEMSPARSESOLVER::UseLU = true; }
};

}  // namespace

// Inverse and solve on the LU path against LAPACK and the closed-form Hilbert
// inverse. Tolerances: a few units of eps times the condition number
// (random 120 x 120: ~1e3; Hilbert 7: 4.8e8).
TEST(MatG1, InverseAndSolveMatchLapack) {
  const int n = 120;
  const Mat a = random_matrix(n, 1u);
  Mat work = a, x(std::size_t(n) * n, -3.0);
  int ierr = 5;
  MATG_1(work.data(), x.data(), n, n, 1, ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_LT(max_rel_diff(x, lapack_solve(a, identity(n), n, n)), 1e-11);

  const int ns = 3;
  Mat b(std::size_t(n) * ns);
  for (std::size_t k = 0; k < b.size(); ++k) b[k] = std::cos(0.1 * k);
  work = a;
  Mat xs = b;
  MATG_1(work.data(), xs.data(), ns, n, -1, ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_LT(max_rel_diff(xs, lapack_solve(a, b, n, ns)), 1e-11);

  const int nh = 7;
  Mat h = hilbert(nh), xh(std::size_t(nh) * nh);
  MATG_1(h.data(), xh.data(), nh, nh, 1, ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_LT(max_rel_diff(xh, hilbert_inverse(nh)), 1e-6);
  EXPECT_LT(max_rel_diff(xh, lapack_solve(hilbert(nh), identity(nh), nh, nh)), 1e-6);
}

TEST(MatG1, SingularMatricesAreReported) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    int n;
    Mat a;  // column-major
  };
  const Case cases[] = {
      {"1 x 1 zero", 1, {0.0}},
      {"row 3 all zero", 3, {1.0, 2.0, 0.0, 4.0, 5.0, 0.0, 7.0, 8.0, 0.0}},
      {"rank one", 2, {1.0, 2.0, 2.0, 4.0}},
      {"zero column", 3, {1.0, 2.0, 3.0, 0.0, 0.0, 0.0, 4.0, 5.0, 7.0}},
      {"NaN column", 2, {1.0, 2.0, nan, nan}},
  };
  for (const Case& c : cases) {
    Mat a = c.a, x(std::size_t(c.n) * c.n, 9.0);
    int ierr = 0;
    MATG_1(a.data(), x.data(), c.n, c.n, 1, ierr);
    EXPECT_EQ(ierr, -1) << c.what;
    EXPECT_EQ(x, identity(c.n)) << c.what;
  }
  // An all-zero row is found before anything changes.
  Mat a = cases[1].a, x(9);
  int ierr = 0;
  MATG_1(a.data(), x.data(), 3, 3, 1, ierr);
  EXPECT_EQ(a, cases[1].a);
  // 1 x 1: the reciprocal.
  Mat one{4.0}, xo{0.0};
  MATG_1(one.data(), xo.data(), 1, 1, 1, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(xo[0], 0.25);
}

TEST(Ludcmp, PivotRules) {
  // Column 0 candidates 1 and -1 weigh the same (row scales 1): the later row
  // wins. A NaN column keeps its own row as pivot and is reported singular.
  Mat a{1.0, -1.0, 1.0, 1.0};
  int piv[2] = {-1, -1};
  double scale[2];
  int ierr = 5;
  LUDCMP(a.data(), 2, piv, scale, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(piv[0], 1);
  EXPECT_EQ(a[0], -1.0);  // row 1 moved up

  const double nan = std::numeric_limits<double>::quiet_NaN();
  Mat b{1.0, 2.0, nan, nan};
  LUDCMP(b.data(), 2, piv, scale, ierr);
  EXPECT_EQ(ierr, -1);
  EXPECT_EQ(piv[1], 1);
}

TEST(MatG1, ArgumentErrorsEndTheRun) {
  MERROR::install_throwing_handler();
  Mat a = identity(3), x(9);
  int ierr = 0;
  struct Case {
    int ns, nr, mode;
    const char* message;
  };
  const Case cases[] = {
      {2, 3, 1, "** ERROR: Mode and NR,NS not consistant in MatG_1."},
      {3, 3, 0, "** Error: Wrong mode setting in MatG_1."},
      {3, 3, 2, "** Error: Wrong mode setting in MatG_1."},
  };
  for (bool lu : {true, false}) {
    PathGuard restore;
    MEMSPARSESOLVER::UseLU = lu;
    for (const Case& c : cases) {
      try {
        MATG_1(a.data(), x.data(), c.ns, c.nr, c.mode, ierr);
        ADD_FAILURE() << "no error for mode " << c.mode;
      } catch (const MERROR::FatalError& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
        EXPECT_EQ(e.level, 1);
      }
    }
  }
  MERROR::set_test_handler(nullptr);
}

// The iterative path gives the LU path's inverse and solutions, for 1 and for N
// threads of the preparation scan; the caller's thread count survives.
TEST(MatG1, IterativePathMatchesLu) {
  PathGuard restore;
  const int n = 80;
  // A dense non-symmetric matrix and a sparse SPD one (tridiagonal plus corners).
  Mat sparse(std::size_t(n) * n, 0.0);
  for (int i = 0; i < n; ++i) {
    sparse[std::size_t(i) * n + i] = 4.0;
    if (i > 0) sparse[std::size_t(i - 1) * n + i] = sparse[std::size_t(i) * n + i - 1] = -1.0;
  }
  sparse[std::size_t(n - 1) * n] = sparse[n - 1] = -0.5;
  const Mat mats[] = {random_matrix(n, 9u, 8.0), sparse};
  const int saved_low = MPARALLEL::NCPUsLow;
  for (int threads : {1, 4}) {
    MPARALLEL::NCPUsLow = threads;
    for (const Mat& m : mats) {
      MEMSPARSESOLVER::UseLU = true;
      Mat a = m, xlu(std::size_t(n) * n);
      int ierr = 5;
      MATG_1(a.data(), xlu.data(), n, n, 1, ierr);
      ASSERT_EQ(ierr, 0);
      MEMSPARSESOLVER::UseLU = false;
      omp_set_num_threads(3);
      a = m;
      Mat xit(std::size_t(n) * n);
      MATG_1(a.data(), xit.data(), n, n, 1, ierr);
      EXPECT_EQ(omp_get_max_threads(), 3);
      ASSERT_EQ(ierr, 0);
      EXPECT_LT(max_rel_diff(xit, xlu), 1e-8) << threads;
      EXPECT_EQ(a, m);  // no zero diagonal: unchanged

      Mat b(std::size_t(n) * 2);
      for (std::size_t k = 0; k < b.size(); ++k) b[k] = 1.0 + std::sin(0.3 * k);
      Mat xs = b;
      MATG_1(a.data(), xs.data(), 2, n, -1, ierr);
      ASSERT_EQ(ierr, 0);
      EXPECT_LT(max_rel_diff(xs, lapack_solve(m, b, n, 2)), 1e-8) << threads;
    }
  }
  MPARALLEL::NCPUsLow = saved_low;
}

// A zero or tiny diagonal: the row scaling of the iterative road blows its row
// up, and a result that does not solve the caller's system must not pass. Both
// roads give the inverse to rounding accuracy.
TEST(MatG1, ZeroAndTinyDiagonalInverses) {
  PathGuard restore;
  struct Case {
    const char* what;
    Mat a;  // column-major (the matrices are symmetric)
  } cases[] = {
      {"zero diagonal", {0, 1, 0, 1, 2, 1, 0, 1, 3}},
      {"tiny diagonal", {1e-30, 1, 0, 1, 2, 1, 0, 1, 3}},
      {"tiny diagonal, larger", {1e-12, 1, 0, 0, 1, 2, 1, 0, 0, 1, 3, 1, 0, 0, 1, 4}},
  };
  for (const Case& c : cases) {
    const int n = c.a.size() == 9 ? 3 : 4;
    for (bool lu : {true, false}) {
      MEMSPARSESOLVER::UseLU = lu;
      Mat a = c.a, x(std::size_t(n) * n);
      int ierr = 5;
      testing::internal::CaptureStdout();
      MATG_1(a.data(), x.data(), n, n, 1, ierr);
      testing::internal::GetCapturedStdout();
      ASSERT_EQ(ierr, 0) << c.what << (lu ? " LU" : " iterative");
      double worst = 0.0;  // max |A X - I|
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          double s = i == j ? -1.0 : 0.0;
          for (int k = 0; k < n; ++k) s += c.a[std::size_t(k) * n + i] * x[std::size_t(j) * n + k];
          worst = std::max(worst, std::fabs(s));
        }
      EXPECT_LT(worst, 1e-10) << c.what << (lu ? " LU" : " iterative");
    }
  }
}

TEST(MemSparseSolver, PreparationCountsFixesAndReusesOnlyTheSamePattern) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Zero diagonal at (1,1) and a NaN off the diagonal.
  Mat a{2.0, 1.0, 0.0, 0.0, 0.0, nan, 1.0, 0.0, 3.0};
  int ierr = 5;
  MEMSPARSESOLVER::ITEPREPARE(a.data(), 3, ierr);
  EXPECT_EQ(a[4], 1.0000000195414814e-25);
  EXPECT_EQ(MEMSPARSESOLVER::NNZLast, 3 + 3);  // every diagonal, the 1, the NaN and the 1

  // Two tridiagonal-like matrices with the same count but a different pattern:
  // the second preparation must use its own positions and solve its own system.
  const int n = 4;
  Mat p1(16, 0.0), p2(16, 0.0);
  for (int i = 0; i < n; ++i) p1[i * n + i] = p2[i * n + i] = 4.0;
  p1[1 * n + 0] = 1.0;  // (0,1)
  p2[2 * n + 0] = 1.0;  // (0,2)
  MEMSPARSESOLVER::ITEPREPARE(p1.data(), n, ierr);
  ASSERT_EQ(ierr, 0);
  MEMSPARSESOLVER::ITEPREPARE(p2.data(), n, ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(MEMSPARSESOLVER::CooCol[1], 2);
  std::vector<double> b{1.0, 2.0, 3.0, 4.0};
  const Mat ref = lapack_solve(p2, Mat(b), n, 1);
  MEMSPARSESOLVER::ITESOLVE(p2.data(), n, b.data(), ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_LT(max_rel_diff(b, ref), 1e-12);
}

// A tiny inconsistent system (singular matrix, right-hand side 1e-8) cannot be
// solved: its residual is below 1e-6 in absolute terms but not on its own scale.
// The solver stagnates and its iterate grows to about 1e12 with x1 = -x2, where
// a plainly summed residual loses the 1e-8 and can come out exactly 0 (it did
// with the AVX2 dot products). Which failure the solver reports (a breakdown,
// the product limit) depends on its rounding; that it fails does not. A NaN in
// the matrix is never accepted either. The console line names the solver's
// status, or what failed when the solver reported success.
TEST(MemSparseSolver, UnconvergedOrNaNSolvesFail) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    Mat a;
    std::vector<double> b;
    std::string line;  // the console line; empty: any failure status of the solver
  };
  const Case cases[] = {
      {"inconsistent small system", {1.0, 1.0, 1.0, 1.0}, {1e-8, -1e-8}, ""},
      {"NaN entry", {1.0, nan, 0.5, 1.0}, {1.0, 1.0}, " solver error code          -9\n"},
      // The scaled system converges; the caller's is not solved (zero diagonal).
      {"zero diagonal", {0.0, 1.0, 1.0, 2.0}, {1.0, 0.0}, " solver error code         -20\n"},
  };
  for (const Case& c : cases) {
    Mat a = c.a;
    std::vector<double> b = c.b;
    int ierr = 0;
    MEMSPARSESOLVER::ITEPREPARE(a.data(), 2, ierr);
    if (ierr == 0) {
      testing::internal::CaptureStdout();
      MEMSPARSESOLVER::ITESOLVE(a.data(), 2, b.data(), ierr);
      const std::string out = testing::internal::GetCapturedStdout();
      if (c.line.empty()) {
        const std::string head = " solver error code";
        ASSERT_EQ(out.substr(0, head.size()), head) << c.what;
        const int code = std::stoi(out.substr(head.size()));
        EXPECT_TRUE(code == -1 || code == -3 || code == -9 || code == -10) << c.what << ": " << code;
        const double resid = MEMSPARSESOLVER::RESIDUALRATIO(a.data(), 2, c.b.data(), b.data());
        EXPECT_GE(resid, 1.0 - 1e-12) << c.what;  // (x1 + x2) (1, 1) is orthogonal to b
      } else {
        EXPECT_EQ(out, c.line) << c.what;
      }
    }
    EXPECT_EQ(ierr, -1) << c.what;
  }
}
