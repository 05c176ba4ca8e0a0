// The multiple-right-hand-side solve of the sheet system in both pivot
// conventions, and the cell currents from the nodal unknowns.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <numeric>
#include <random>
#include <vector>

#include "numerics/blas_lapack.hpp"
#include "sheets/esheetmod.hpp"
#include "sheets/restmodsheet.hpp"
#include "sheets/sheetstate.hpp"
#include "support/fatal_message.hpp"

namespace {

using cd = std::complex<double>;
using model_arrays::ColMajor;

std::vector<cd> random_matrix(int n, int m, std::mt19937& gen) {
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<cd> a(static_cast<std::size_t>(n) * m);
  for (auto& v : a) v = {u(gen), u(gen)};
  return a;
}

// ||A X - B|| / ||B|| over all columns, A n x n column-major.
double residual(const std::vector<cd>& A, const std::vector<cd>& X, const std::vector<cd>& B, int n, int m) {
  double num = 0, den = 0;
  for (int k = 0; k < m; ++k)
    for (int i = 0; i < n; ++i) {
      cd s = 0;
      for (int j = 0; j < n; ++j) s += A[j * n + i] * X[k * n + j];
      num += std::norm(s - B[k * n + i]);
      den += std::norm(B[k * n + i]);
    }
  return std::sqrt(num / den);
}

// Factors of A in the row-index convention: a Doolittle LU of the rows of A in
// a random order, row p(i) of the store holding row i of the factors.
void row_index_factors(const std::vector<cd>& A, int n, std::mt19937& gen, std::vector<cd>& F,
                       std::vector<int>& p) {
  std::vector<int> perm(n);
  std::iota(perm.begin(), perm.end(), 0);
  std::shuffle(perm.begin(), perm.end(), gen);  // factor row i is A's row perm[i]
  std::vector<cd> L(n * n), U(n * n);           // row-major work
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) U[i * n + j] = A[j * n + perm[i]];
  for (int k = 0; k < n; ++k)
    for (int i = k + 1; i < n; ++i) {
      const cd f = U[i * n + k] / U[k * n + k];
      L[i * n + k] = f;
      for (int j = k; j < n; ++j) U[i * n + j] -= f * U[k * n + j];
    }
  // Stored row perm[i] holds factor row i; the right-hand side row of equation
  // i is perm[i] too, so p(i) = perm[i] + 1 serves both.
  F.assign(n * n, 0.0);
  p.resize(n);
  for (int i = 0; i < n; ++i) {
    p[i] = perm[i] + 1;
    for (int j = 0; j < n; ++j) F[j * n + perm[i]] = j < i ? L[i * n + j] : U[i * n + j];
  }
}

TEST(SheetSolve, BothPivotConventionsSolveAllColumns) {
  std::mt19937 gen(3);
  const int n = 7;
  const std::vector<cd> A = random_matrix(n, n, gen);
  std::vector<cd> lu = A;
  std::vector<int> piv(n);
  int info = 0;
  zgetrf_(&n, &n, lu.data(), &n, piv.data(), &info);
  ASSERT_EQ(info, 0);
  std::vector<cd> F;
  std::vector<int> p;
  row_index_factors(A, n, gen, F, p);
  for (bool lapack : {true, false}) {
    SheetLapackLU.store(lapack);
    for (int ntx : {0, 1, 3}) {
      const std::vector<cd> B = random_matrix(n, std::max(ntx, 1), gen);
      std::vector<cd> rhs = B, x(B.size(), cd(5, 5));
      RESTMODSHEET::SOLVEALLREC(n, n, lapack ? lu : F, lapack ? piv : p, ntx, rhs, x);
      if (ntx == 0) {
        EXPECT_EQ(x, std::vector<cd>(B.size(), cd(5, 5)));
        continue;
      }
      EXPECT_LT(residual(A, x, B, n, ntx), 1e-12) << lapack << " " << ntx;
      if (lapack) EXPECT_EQ(rhs, x);
      else EXPECT_EQ(rhs, B);
    }
  }
  SheetLapackLU.store(false);
  // n = 1: y = b(p(1)) / A(p(1), 1).
  std::vector<cd> one{cd(0, 2)}, b{cd(4, 0)}, y{0.0};
  RESTMODSHEET::SOLVEALLREC(1, 1, one, std::vector<int>{1}, 1, b, y);
  EXPECT_EQ(y[0], cd(0, -2));
  SheetLapackLU.store(true);  // factors of the sheet code are always LAPACK's from here on
}

// A solve of ns x nd cells on each of nsheet sheets, conductance 3 and 7 S,
// host 50 Ohm m at 800 Hz, uneven cell sizes.
struct Grid {
  int ns, nd, nsheet, ncell, n;
  ColMajor<double, 2> w, h;
  ColMajor<cd, 3> psi, phi;
  Grid(int ns_, int nd_, int nsheet_) : ns(ns_), nd(nd_), nsheet(nsheet_) {
    SHEETSTATE& S = SheetState();
    S.NSheet = nsheet;
    S.NCellStrike = {ns, nsheet > 1 ? ns : 0};
    S.NCellDip = {nd, nsheet > 1 ? nd : 0};
    S.NCellStrikeMax = ns;
    S.NCellDipMax = nd;
    S.SheetCond = {3, 7};
    S.HostRho2 = 50;
    S.SheetFreq = 800;
    ncell = nsheet * ns * nd;
    n = 2 * ncell;
    w.assign({ns, 2});
    h.assign({nd, 2});
    for (int s = 1; s <= 2; ++s) {
      for (int i = 1; i <= ns; ++i) w(i, s) = 10 + i + 3 * s;
      for (int j = 1; j <= nd; ++j) h(j, s) = 5 + 2 * j + s;
    }
    psi.assign({nd + 1, ns + 1, 2});
    phi.assign({nd + 1, ns + 1, 2});
  }
  // ESheet of ntx sources.
  ColMajor<cd, 3> field(int ntx) const {
    ColMajor<cd, 3> e;
    e.assign({ncell, 2, ntx});
    return e;
  }
  void currents(ColMajor<cd, 3>& e, const std::vector<cd>& lu, const std::vector<int>& piv, int ntx) {
    std::vector<cd> sol(static_cast<std::size_t>(n) * std::max(ntx, 1));
    ESHEETMOD::ESHEETALLREC(n, psi, phi, e, lu, piv, sol, ntx, w, h);
  }
};

TEST(SheetCurrents, FieldComesBackAsConductanceTimesField) {
  SheetLapackLU.store(true);
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-1, 1);
  for (auto [ns, nd, nsheet] : {std::array{1, 1, 1}, {3, 1, 1}, {4, 3, 1}, {5, 3, 2}}) {
    Grid g(ns, nd, nsheet);
    const int n = g.n;
    // The current operator D: with identity factors, source k's right-hand side
    // is unit vector k, so column k of the result is column k of D.
    std::vector<cd> eye(n * n, 0.0);
    std::vector<int> piv(n);
    for (int i = 0; i < n; ++i) eye[i * n + i] = 1.0, piv[i] = i + 1;
    ColMajor<cd, 3> e = g.field(n);
    const SHEETSTATE& S = SheetState();
    for (int k = 1; k <= n; ++k) {
      const int c = (k - 1) / 2 + 1, m = (k - 1) % 2 + 1;
      e(c, m, k) = 1.0 / S.SheetCond[(c - 1) / (ns * nd)];
    }
    g.currents(e, eye, piv, n);
    std::vector<cd> D(n * n);
    for (int k = 1; k <= n; ++k)
      for (int c = 1; c <= g.ncell; ++c)
        for (int m = 1; m <= 2; ++m) D[(k - 1) * n + 2 * (c - 1) + m - 1] = e(c, m, k);
    int info = 0;
    zgetrf_(&n, &n, D.data(), &n, piv.data(), &info);
    ASSERT_EQ(info, 0) << ns << "x" << nd;  // D has full rank
    // Two sources of random fields through the coupling factors D.
    ColMajor<cd, 3> f = g.field(2), f0;
    for (std::size_t i = 0; i < f.size(); ++i) f.data()[i] = {u(gen), u(gen)};
    f0 = f;
    g.currents(f, D, piv, 2);
    for (int k = 1; k <= 2; ++k)
      for (int c = 1; c <= g.ncell; ++c)
        for (int m = 1; m <= 2; ++m) {
          const cd want = S.SheetCond[(c - 1) / (ns * nd)] * f0(c, m, k);
          EXPECT_LT(std::abs(f(c, m, k) - want), 1e-10 * std::abs(want)) << ns << "x" << nd << " " << c;
        }
    // Boundary stream function and the last two potentials are exactly 0.
    for (int s = 1; s <= nsheet; ++s) {
      for (int q = 1; q <= ns + 1; ++q) {
        EXPECT_EQ(g.psi(1, q, s), cd(0));
        EXPECT_EQ(g.psi(nd + 1, q, s), cd(0));
      }
      for (int r = 1; r <= nd + 1; ++r) {
        EXPECT_EQ(g.psi(r, 1, s), cd(0));
        EXPECT_EQ(g.psi(r, ns + 1, s), cd(0));
      }
      EXPECT_EQ(g.phi(nd + 1, ns, s), cd(0));
      EXPECT_EQ(g.phi(nd + 1, ns + 1, s), cd(0));
    }
  }
}

TEST(SheetCurrents, SingleCellIsCurlFreeAndEmptyCallsWriteNothing) {
  SheetLapackLU.store(true);
  Grid g(1, 1, 1);
  // Identity factors: the unknowns Phi(1,1), Phi(1,2) are the right-hand sides.
  std::vector<cd> eye{1, 0, 0, 1};
  std::vector<int> piv{1, 2};
  ColMajor<cd, 3> e = g.field(1);
  e(1, 1, 1) = cd(2, 1);
  e(1, 2, 1) = cd(-1, 4);
  const cd p11 = 3.0 * cd(2, 1), p12 = 3.0 * cd(-1, 4);
  g.currents(e, eye, piv, 1);
  const cd kappa(0, 7.895683613141212e-06 * 800 / 50);
  const double dx = g.w(1, 1), dy = g.h(1, 1);
  EXPECT_LT(std::abs(e(1, 1, 1) - kappa * ((p12 - p11) / 2.0) / dx), 1e-15);
  EXPECT_LT(std::abs(e(1, 2, 1) + kappa * ((p11 + p12) / 2.0) / dy), 1e-15);
  EXPECT_EQ(g.phi(2, 1, 1), cd(0));
  EXPECT_EQ(g.phi(2, 2, 1), cd(0));

  ColMajor<cd, 3> none = g.field(1);
  none(1, 1, 1) = 9.0;
  g.psi(1, 1, 1) = 8.0;
  g.currents(none, eye, piv, 0);
  EXPECT_EQ(none(1, 1, 1), cd(9));
  EXPECT_EQ(g.psi(1, 1, 1), cd(8));
}

TEST(SheetCurrents, SheetsWithDifferentGridsAreRefused) {
  Grid g(3, 2, 2);
  SheetState().NCellStrike[1] = 2;
  ColMajor<cd, 3> e = g.field(1);
  std::vector<cd> lu(g.n * g.n);
  std::vector<int> piv(g.n);
  EXPECT_EQ(test_support::fatal_message([&] { g.currents(e, lu, piv, 1); }),
            "Sheets of one solve must share one cell grid: sheet 2 has 2 x 2 cells, sheet 1 has 3 x 2.");
}

}  // namespace
