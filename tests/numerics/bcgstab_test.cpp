#include "numerics/bcgstab.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "driver/units.hpp"
#include "numerics/ilut.hpp"
#include "numerics/krylov_fixtures.hpp"

using krylov_test::Csr;

namespace {

struct Solve {
  int ipar[16] = {};
  double fpar[16] = {};
  std::vector<double> wk;
  std::vector<double> sol;
  // Settings of the program's one user: stopping test 2, at most 1000 products.
  Solve(int n, int precond, int mode = 2, double rtol = 1e-9, double atol = 1e-12)
      : wk(std::size_t(9) * n), sol(n, 0.0) {
    ipar[1] = precond;
    ipar[2] = mode;
    ipar[3] = (mode == 999 ? 9 : 8) * n;
    ipar[4] = 15;
    ipar[5] = 1000;
    fpar[0] = rtol;
    fpar[1] = atol;
  }
};

struct Ilu {
  std::vector<double> alu;
  std::vector<int> jlu, ju;
  Ilu(const Csr& m, int lfil, double droptol) {
    const int n = m.n;
    int iwk = 2 * lfil * n + 2;
    alu.resize(iwk);
    jlu.resize(iwk);
    ju.resize(n);
    std::vector<double> w(n);
    std::vector<int> jw(2 * n);
    int ierr = 1;
    ILUT(n, m.a.data(), m.ja.data(), m.ia.data(), lfil, droptol, alu.data(), jlu.data(), ju.data(), iwk,
         w.data(), jw.data(), ierr);
    EXPECT_EQ(ierr, 0);
  }
};

void run(Solve& s, const Csr& m, const Ilu* p, const std::vector<double>& rhs,
         const std::vector<double>& guess) {
  RUNRC(m.n, rhs.data(), s.sol.data(), s.ipar, s.fpar, s.wk.data(), guess.data(), m.a.data(), m.ja.data(),
        m.ia.data(), p ? p->alu.data() : nullptr, p ? p->jlu.data() : nullptr, p ? p->ju.data() : nullptr,
        BCGSTAB);
}

// Drives BCGSTAB itself without preconditioning: answers every product request
// (ipar[0] == 1) with m times the requested vector and then calls
// after_product(number of products so far), which may set the caller's
// control values; returns when the solver stops asking.
template <class AfterProduct>
void drive_products(Solve& s, const Csr& m, const std::vector<double>& b, AfterProduct after_product) {
  const int n = m.n;
  int requests = 0;
  for (;;) {
    BCGSTAB(n, b.data(), s.sol.data(), s.ipar, s.fpar, s.wk.data());
    if (s.ipar[0] != 1) break;
    std::vector<double> x(s.wk.begin() + s.ipar[7], s.wk.begin() + s.ipar[7] + n);
    const std::vector<double> y = krylov_test::matvec(m, x);
    std::copy(y.begin(), y.end(), s.wk.begin() + s.ipar[8]);
    after_product(++requests);
  }
}

double rel_residual(const Csr& m, const std::vector<double>& x, const std::vector<double>& b) {
  std::vector<double> r = krylov_test::matvec(m, x);
  for (std::size_t i = 0; i < r.size(); ++i) r[i] -= b[i];
  return krylov_test::norm2(r) / krylov_test::norm2(b);
}

}  // namespace

// A non-symmetric convection-diffusion system: BiCGSTAB reaches its tolerance
// without a preconditioner, with ILUT from the left and with ILUT from the right.
TEST(Bcgstab, ConvectionDiffusionReachesTolerance) {
  const Csr m = krylov_test::convection_diffusion(20, 40.0);
  const int n = m.n;
  std::vector<double> xtrue(n), zero(n, 0.0);
  for (int i = 0; i < n; ++i) xtrue[i] = std::sin(0.05 * i) + 1.0;
  const std::vector<double> b = krylov_test::matvec(m, xtrue);
  const Ilu ilu(m, 5, 1e-4);
  for (int precond : {0, 1, 2}) {
    Solve s(n, precond);
    run(s, m, precond ? &ilu : nullptr, b, zero);
    EXPECT_EQ(s.ipar[0], 0) << precond;
    EXPECT_LE(s.fpar[5], s.fpar[3]) << precond;
    EXPECT_LT(rel_residual(m, s.sol, b), 1e-7) << precond;
    EXPECT_LT(krylov_test::max_abs_diff(s.sol, xtrue), 1e-6) << precond;
    EXPECT_GT(s.fpar[6], 0.0) << precond;  // convergence rate
    if (precond) { EXPECT_LT(s.ipar[6], 100) << precond; }
  }
  // The caller-side element test of mode 999 (zero guess, left preconditioning).
  Solve s(n, 1, 999, 1e-10, 1e-14);
  run(s, m, &ilu, b, zero);
  EXPECT_EQ(s.ipar[0], 0);
  const std::vector<double> ax = krylov_test::matvec(m, s.sol);
  for (int i = 0; i < n; ++i) EXPECT_LE(std::fabs(ax[i] - b[i]), 1e-10 * std::fabs(b[i]));
}

// With the exact LU as preconditioner one iteration (the initial product and
// two more) solves the system.
TEST(Bcgstab, ExactIlutConvergesAtOnce) {
  const Csr m = krylov_test::random_sparse(50, 5, 21u);
  const Ilu exact(m, m.n, 0.0);
  std::vector<double> xtrue(m.n), zero(m.n, 0.0);
  for (int i = 0; i < m.n; ++i) xtrue[i] = 1.0 - 0.03 * i;
  const std::vector<double> b = krylov_test::matvec(m, xtrue);
  for (int precond : {1, 2}) {
    Solve s(m.n, precond);
    run(s, m, &exact, b, zero);
    EXPECT_EQ(s.ipar[0], 0) << precond;
    EXPECT_EQ(s.ipar[6], 3) << precond;
    EXPECT_LT(krylov_test::max_abs_diff(s.sol, xtrue), 1e-10) << precond;
  }
  // A diagonal matrix: the preconditioned operator is exactly the identity, so
  // the half step leaves s = 0 exactly, which is the solution, not a breakdown.
  const Csr diag = krylov_test::csr_from_dense({2.0, 0.0, 0.0, 0.0, 4.0, 0.0, 0.0, 0.0, 8.0}, 3);
  const Ilu di(diag, 1, 0.0);
  std::vector<double> rhs{2.0, 4.0, 8.0}, guess(3, 0.0);
  Solve s(3, 1);
  run(s, diag, &di, rhs, guess);
  EXPECT_EQ(s.ipar[0], 0);
  EXPECT_EQ(s.sol, std::vector<double>(3, 1.0));
}

// Every final status, each for the condition that produces it.
TEST(Bcgstab, StatusCodes) {
  const Csr m = krylov_test::convection_diffusion(6, 10.0);
  const int n = m.n;
  std::vector<double> ones(n, 1.0), zero(n, 0.0);
  const std::vector<double> b = krylov_test::matvec(m, ones);
  const Ilu ilu(m, 3, 1e-3);

  {  // 0: zero rhs and zero guess meet the absolute target after one product
    Solve s(n, 1);
    run(s, m, &ilu, zero, zero);
    EXPECT_EQ(s.ipar[0], 0);
    EXPECT_EQ(s.ipar[6], 1);
    EXPECT_EQ(s.sol, zero);
    EXPECT_EQ(s.fpar[6], 0.0);
  }
  {  // -1: the product limit ends the first iteration; sol = guess + its update
    Solve s(n, 0);
    s.ipar[5] = 1;
    std::vector<double> guess(n, 0.5);
    run(s, m, nullptr, b, guess);
    EXPECT_EQ(s.ipar[0], -1);
    EXPECT_EQ(s.ipar[6], 3);
    double change = 0.0;
    for (int i = 0; i < n; ++i) change += std::fabs(s.sol[i] - guess[i]);
    EXPECT_GT(change, 0.0);
  }
  {  // -2: work array one short; RUNRC names the minimum
    Solve s(n, 1);
    s.ipar[3] = 8 * n - 1;
    testing::internal::CaptureStdout();
    run(s, m, &ilu, b, zero);
    units::flush(units::kConsole);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(s.ipar[0], -2);
    EXPECT_EQ(s.ipar[3], 8 * n);
    EXPECT_EQ(out,
              " Iterative solver was not given enough work space.\n"
              " The work space should at least have          " +
                  std::to_string(8 * n) + "  elements.\n");
  }
  {  // -3: (r0~, A r0) = 0 for a skew-symmetric matrix
    const Csr skew = krylov_test::csr_from_dense({0.0, -1.0, 1.0, 0.0}, 2);
    Solve s(2, 0);
    std::vector<double> rhs{1.0, 2.0}, guess{0.0, 0.0};
    run(s, skew, nullptr, rhs, guess);
    EXPECT_EQ(s.ipar[0], -3);
    EXPECT_EQ(s.sol, guess);
  }
  {  // -4: invalid tolerances, no request issued
    for (auto [rtol, atol] : {std::pair{1.0, 0.0}, {-0.1, 1e-9}, {0.0, 0.0}}) {
      Solve s(n, 1, 2, rtol, atol);
      run(s, m, &ilu, b, zero);
      EXPECT_EQ(s.ipar[0], -4) << rtol << " " << atol;
      EXPECT_EQ(s.ipar[6], 0);
    }
  }
  {  // -5: RUNRC cannot precondition from both sides; sol untouched
    Solve s(n, 3);
    std::fill(s.sol.begin(), s.sol.end(), 42.0);
    testing::internal::CaptureStdout();
    run(s, m, &ilu, b, zero);
    units::flush(units::kConsole);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " I can not do both left and right preconditioning.\n");
    EXPECT_EQ(s.ipar[0], -5);
    EXPECT_EQ(s.sol, std::vector<double>(n, 42.0));
  }
  {  // -9: a NaN in the matrix makes (r0~, v) NaN
    Csr bad = m;
    bad.a[3] = std::numeric_limits<double>::quiet_NaN();
    Solve s(n, 0);
    run(s, bad, nullptr, b, zero);
    EXPECT_EQ(s.ipar[0], -9);
  }
  {  // -10: the iteration ends (the caller marks the test passed) while the
     // residual is still above the target and no limit is reached
    Solve s(n, 0);
    s.sol = zero;
    s.ipar[0] = 0;
    drive_products(s, m, b, [&](int requests) {
      if (requests == 2) s.ipar[10] = 1;
    });
    EXPECT_EQ(s.ipar[0], -10);
    EXPECT_EQ(s.ipar[6], 3);
  }
}

// The caller ends a running solve by a negative control value: the solver
// returns that value and adds the updates so far to sol.
TEST(Bcgstab, CallerAbortKeepsItsStatus) {
  const Csr m = krylov_test::convection_diffusion(5, 5.0);
  const int n = m.n;
  std::vector<double> b(n, 1.0);
  Solve s(n, 0);
  s.ipar[0] = 0;
  drive_products(s, m, b, [&](int requests) {
    if (requests == 5) s.ipar[0] = -7;
  });
  EXPECT_EQ(s.ipar[0], -7);
  EXPECT_GT(krylov_test::norm2(s.sol), 0.0);
}
