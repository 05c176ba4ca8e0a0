// Time stepping on a 3D grid: the system matrix against an independent
// curl-curl product, the A-phi system against P^T A P, the reordering, the reuse
// of matrices, the discrete reciprocity of the forward and adjoint stepping, the
// adjoint's zero sources, the solver and thread invariance, second order in
// time, and the refusals.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "driver/mparveloinc.hpp"
#include "support/fatal_message.hpp"
#include "support/threads.hpp"
#include "tem3d/grid_fixture.hpp"
#include "tem3d/m3dtemresp.hpp"

namespace {

using M3DTEMVARIABLES::T3DTEMPROBLEM;
using V = std::vector<double>;
using Point = std::array<double, 3>;

double rel_diff(const V& a, const V& b) {
  double num = 0, den = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    num += (a[i] - b[i]) * (a[i] - b[i]);
    den += b[i] * b[i];
  }
  return std::sqrt(num / den);
}

V multiply(MSMAT::TSPARSEMATCONTAINER& A, const V& x) {
  V y(static_cast<std::size_t>(A.nRows));
  MSMAT::SMATAMULTV_VECTOR(A, x, y);
  return y;
}

// Square loop with corners on cell centres, of half side a around (cx, cy) at z = 0.
std::vector<Point> loop(double cx, double cy, double a) {
  return {{cx - a, cy - a, 0}, {cx + a, cy - a, 0}, {cx + a, cy + a, 0}, {cx - a, cy + a, 0}};
}

// The 12 x 12 x 12-node grid: 1e-7 S/m above z = 0 (z < 0), a conductive
// ground below with a more conductive block, `ntx` transmitters with one
// z-receiver each, solver `type` and the axis `t` for both Times and
// TimesDeriv.
// With `tiny` a 5 x 5 x 5-node grid of the same kind.
void make_grid(T3DTEMPROBLEM& p, int type, int ntx, const V& t, int reorder = 0, bool tiny = false) {
  MPARVELOINC::INITCON();
  grid_fixture::blas_threads();
  omp_set_num_threads(1);
  const V x = tiny ? V{-30, -15, 0, 15, 30} : V{-200, -100, -50, -30, -15, 0, 15, 30, 50, 100, 200, 300};
  const V z = tiny ? V{-20, 0, 10, 25, 45} : V{-300, -150, -60, -20, 0, 10, 25, 45, 70, 110, 180, 300};
  grid_fixture::make_problem(p, x, x, z);
  p.SolverType = type;
  p.Reorder = reorder;
  const auto& d = p.MeshDesc;
  V sigma;
  for (int k = 0; k + 1 < d.Nz; ++k)
    for (int j = 0; j + 1 < d.Ny; ++j)
      for (int i = 0; i + 1 < d.Nx; ++i) {
        const bool block = tiny ? (i == 2 && j == 2 && k == 2) : (i == 5 && j == 5 && k == 6);
        sigma.push_back(z[std::size_t(k)] < 0 ? 1e-7 : (block ? 0.1 : 0.01));
      }
  grid_fixture::set_masses(p, sigma);
  for (int k = 0; k < ntx; ++k) {
    auto& tx = grid_fixture::add_transmitter(p, loop(7.5 * k, 0, 22.5), {{{7.5, 7.5, 0, 3}, {1e-5, 1e-4}}});
    tx.Times = t;
    tx.TimesDeriv = t;
    tx.ECols = int(t.size()) + 1;
    tx.E.assign(p.SigmaEdges.size() * std::size_t(tx.ECols), 0.0);
  }
}

// 20 steps of uneven lengths from 1e-6 s, step 15 ten times step 14.
V uneven_axis() {
  V t;
  double s = 0, h = 1e-6;
  for (int n = 0; n < 20; ++n) {
    s += h;
    t.push_back(s);
    h *= (n % 3 == 0) ? 1.0 : (n % 3 == 1 ? 2.3 : 0.7);
    if (n == 13) h *= 10.0;
  }
  return t;
}

V column(const M3DTEMVARIABLES::T3DTEMTX& tx, int c, int ne) {
  return V(tx.Ecol(c, ne), tx.Ecol(c, ne) + ne);
}

struct TeardownData {
  ~TeardownData() { grid_fixture::release_data(); }
};

// The coefficients: backward Euler first, then the two-stage step whatever the
// step ratio (a tenfold step here): consistent (a1 + ay = a0: constants are
// kept), exact for e linear in t through both stages, ay/a0 = 1 + sqrt 2 and a
// matrix step length (1 - 1/sqrt 2) h; one matrix per step length, within
// 1e-10 s.
TEST(Stepping, CoefficientsAndMatrixStepLengths) {
  const V t{1e-6, 3e-6, 4e-6, 5e-6, 6e-6, 6e-6 + 1e-6 + 5e-11, 1.6e-5};
  const auto c1 = M3DTEMRESP::step_coefficients(t, 1);
  EXPECT_EQ(c1.a0, 1e6);
  EXPECT_EQ(c1.a1, 1e6);
  EXPECT_FALSE(c1.two_stage());
  for (int n = 2; n <= 7; ++n) {
    const auto c = M3DTEMRESP::step_coefficients(t, n);
    const double h = t[std::size_t(n - 1)] - t[std::size_t(n - 2)];
    EXPECT_TRUE(c.two_stage()) << n;
    EXPECT_NEAR(1.0 / (c.a0 * h), 1.0 - std::sqrt(0.5), 1e-12) << n;
    EXPECT_NEAR((c.a1 + c.ay) / c.a0, 1.0, 1e-14) << n;
    EXPECT_NEAR(c.ay / c.a0, 1.0 + std::sqrt(2.0), 1e-14) << n;
    // de/dt = 1 (a unit source, S = 1, K = 0) from e(n-1) = t(n-1): the inner
    // stage a0 (y - e(n-1)) = 1, the final one a0 e(n) - a1 e(n-1) - ay y = 1.
    const double y = t[std::size_t(n - 2)] + 1.0 / c.a0;
    EXPECT_NEAR((c.a1 * t[std::size_t(n - 2)] + c.ay * y + 1.0) / c.a0, t[std::size_t(n - 1)], 1e-18) << n;
  }
  // Builds at step 1, at the step lengths 2 us (step 2), 1 us (3) and 9 us (7);
  // step 6 is 5e-11 s longer than 1 us: the same matrix.
  V tau;
  std::vector<char> build;
  M3DTEMRESP::matrix_step_lengths(t, tau, build);
  EXPECT_EQ(build, (std::vector<char>{1, 1, 1, 0, 0, 0, 1}));
  EXPECT_EQ(tau[0], 1e-6);
  EXPECT_NEAR(tau[2], (1.0 - std::sqrt(0.5)) * 1e-6, 1e-20);
  EXPECT_EQ(tau[5], tau[2]);
}

// A = K + diag(SigmaEdges/dt + 1e-20) with K formed independently by
// matrix-vector products; an edge without conductivity keeps the floor; dt ten
// times longer gives a tenth of the diagonal and the same curl-curl part.
TEST(Stepping, SystemMatrixAssembly) {
  TeardownData teardown;
  T3DTEMPROBLEM p;
  make_grid(p, 11, 1, {1e-6});  // 11 prepares nothing: A as assembled
  p.SigmaEdges[17] = 0.0;
  const int ne = int(p.SigmaEdges.size());
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1, 1);
  V x(static_cast<std::size_t>(ne));
  for (double& v : x) v = u(gen);
  V f = multiply(p.Ops.Curl, x);
  for (std::size_t i = 0; i < f.size(); ++i) f[i] *= p.MuInvFaces[i];
  const V kx = multiply(p.Ops.CurlT, f);
  for (double dt : {1e-6, 1e-5}) {
    MSMAT::TSPARSEMATCONTAINER A;
    MSOLVER::TSOLVERSETTINGS S;
    M3DTEMRESP::M3DTEMMAKEFORWARDMATEFIELDS(p, dt, A, S);
    EXPECT_FALSE(S.Prepared);
    EXPECT_TRUE(MSMAT::SMATISASYMMETRIC(A));
    const V ax = multiply(A, x);
    double err = 0, scale = 0;
    for (int i = 0; i < ne; ++i) {
      const double expect = kx[i] + (p.SigmaEdges[i] / dt + 1e-20) * x[i];
      err = std::max(err, std::abs(ax[i] - expect));
      scale = std::max(scale, std::abs(expect));
    }
    EXPECT_LT(err, 1e-13 * scale) << dt;
    V diag(static_cast<std::size_t>(ne)), one(std::size_t(ne), 0.0);
    MSMAT::SMATGETDIAG_REAL(A, diag);
    one[17] = 1.0;
    const V k17 = [&] {
      V g = multiply(p.Ops.Curl, one);
      for (std::size_t i = 0; i < g.size(); ++i) g[i] *= p.MuInvFaces[i];
      return multiply(p.Ops.CurlT, g);
    }();
    EXPECT_NEAR(diag[17] - k17[17], 1e-20, 1e-6 * k17[17]);
  }
}

// Dense A-phi system from the operators of a tiny grid: P^T A P plus the gauge term in block
// (1,1), natural order, each entry over sqrt(L_ii L_jj) as the preconditioner
// keeps it.
TEST(Stepping, APhiSystemIsProlongedMatrixWithGauge) {
  TeardownData teardown;
  T3DTEMPROBLEM p;
  test_support::set_threads(1);
  make_grid(p, 15, 1, {1e-6}, 0, true);
  const double dt = 2e-6;
  MSMAT::TSPARSEMATCONTAINER A, Araw;
  MSOLVER::TSOLVERSETTINGS S, S11;
  p.SolverType = 11;
  M3DTEMRESP::M3DTEMMAKEFORWARDMATEFIELDS(p, dt, Araw, S11);
  p.SolverType = 15;
  M3DTEMRESP::M3DTEMMAKEFORWARDMATEFIELDS(p, dt, A, S);
  const int ne = p.Ops.Grad.nRows, nn = p.Ops.Grad.nCols, n = ne + nn;
  // A on return: the normalised matrix of the preparation.
  {
    V d(static_cast<std::size_t>(ne));
    MSMAT::SMATGETDIAG_REAL(A, d);
    for (double v : d) ASSERT_NEAR(v, 1.0, 1e-12);
  }
  V ad(std::size_t(ne) * ne), g(std::size_t(ne) * nn);
  MSMAT::SMATTODENSE(Araw, ad);
  MSMAT::SMATTODENSE(p.Ops.Grad, g);
  // Node weights: an eighth of each adjacent cell's volume over mu0.
  V w(std::size_t(nn), 0.0), vol(std::size_t(p.Ops.CellVolume.nRows));
  MSMAT::SMATGETDIAG_REAL(p.Ops.CellVolume, vol);
  {
    MSMAT::TSPARSEMATCONTAINER at;
    MSMAT::SMATGETTRANSPOSE(p.Ops.AveNodeToCell, at);
    V v(vol);
    for (double& x : v) x /= 1.2566370614359173e-6;
    w = multiply(at, v);
  }
  // Column-major dense helpers: P = [I, G] is ne x n.
  auto P = [&](int i, int j) { return j < ne ? (i == j ? 1.0 : 0.0) : g[std::size_t(j - ne) * ne + i]; };
  V ap(std::size_t(ne) * n, 0.0);  // A P
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < ne; ++k) {
      const double pkj = P(k, j);
      if (pkj == 0.0) continue;
      for (int i = 0; i < ne; ++i) ap[std::size_t(j) * ne + i] += ad[std::size_t(k) * ne + i] * pkj;
    }
  V l(std::size_t(n) * n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double s = 0;
      for (int k = 0; k < ne; ++k) s += P(k, i) * ap[std::size_t(j) * ne + k];
      if (i < ne && j < ne)
        for (int m = 0; m < nn; ++m) s += g[std::size_t(m) * ne + i] * w[m] * g[std::size_t(m) * ne + j];
      l[std::size_t(j) * n + i] = s;
    }
  V got(std::size_t(n) * n);
  MSMAT::SMATTODENSE(S.APhiMatrix, got);
  double err = 0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const double expect = l[std::size_t(j) * n + i] /
                            std::sqrt(l[std::size_t(i) * n + i] * l[std::size_t(j) * n + j]);
      err = std::max(err, std::abs(got[std::size_t(j) * n + i] - expect));
    }
  EXPECT_LT(err, 1e-11);  // sums of up to a few hundred products of mixed sizes
  // The preconditioner alone, on a matrix prepared by hand, is the same one.
  MSMAT::TSPARSEMATCONTAINER B;
  MSMAT::SMATCREATECOPY(Araw, B);
  MSOLVER::TSOLVERSETTINGS S2;
  MSOLVER::SETSOLVERSETTINGS(S2, B, 15, 1, 0);
  MSOLVER::SETSOLVERTOLERANCES(S2, p.RelTol, p.AbsTol);
  MSOLVER::SETSOLVERAPHISETTINGS(S2, p.BlockOverlap, p.EntriesForSplit);
  M3DTEMRESP::M3DTEMSETUPPRECONDITIONEREFIELDS(p, dt, B, S2);
  EXPECT_EQ(S2.APhiMatrix.Values, S.APhiMatrix.Values);
  EXPECT_EQ(S2.APhiMatrix.ColIdx, S.APhiMatrix.ColIdx);
  EXPECT_EQ(S2.APhiProlongation.Values, S.APhiProlongation.Values);
  EXPECT_EQ(B.Values, A.Values);
}

// Reorder 1: no permutation at one thread; at two threads the first build,
// forward or backward, computes Perm and later builds apply it; Reorder 0 keeps
// the natural order.
TEST(Stepping, ReorderingOncePerProblem) {
  TeardownData teardown;
  EXPECT_FALSE(M3DTEMRESP::aphi_reorder_active(1, 1));
  EXPECT_TRUE(M3DTEMRESP::aphi_reorder_active(2, 1));
  EXPECT_FALSE(M3DTEMRESP::aphi_reorder_active(8, 0));
  const int saved = omp_get_max_threads();
  T3DTEMPROBLEM p;
  make_grid(p, 15, 1, {1e-6, 2e-6, 4e-6}, 1);
  test_support::set_threads(1);
  omp_set_num_threads(1);
  M3DTEMRESP::M3DTEMSOLVEFORWARDEFIELDS(p);
  EXPECT_TRUE(p.NewOrdering);
  EXPECT_TRUE(p.Perm.empty());
  test_support::set_threads(2);  // the solver preparation leaves the count of its regions in force
  omp_set_num_threads(2);
  const int nn = p.Ops.Grad.nCols, ne = p.Ops.Grad.nRows;
  V src(std::size_t(ne) * 3, 0.0), adj(src.size());
  src[5] = 1.0;
  M3DTEMRESP::M3DTEMSOLVEBACKWARDSEFIELDS(p, 1, src, adj);  // the first build that reorders
  EXPECT_FALSE(p.NewOrdering);
  ASSERT_EQ(p.Perm.size(), std::size_t(ne + nn));
  std::vector<int> sorted = p.Perm;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < ne + nn; ++i) ASSERT_EQ(sorted[std::size_t(i)], i);
  // Applied, not recomputed: another valid permutation is kept as it is.
  std::swap(p.Perm[0], p.Perm[1]);
  const std::vector<int> swapped = p.Perm;
  M3DTEMRESP::M3DTEMSOLVEFORWARDEFIELDS(p);
  EXPECT_EQ(p.Perm, swapped);
  // Reordered and natural order solve the same system.
  const V e_reordered = column(p.Tx[0], 4, ne);
  T3DTEMPROBLEM q;
  make_grid(q, 15, 1, {1e-6, 2e-6, 4e-6}, 0);
  M3DTEMRESP::M3DTEMSOLVEFORWARDEFIELDS(q);
  EXPECT_TRUE(q.Perm.empty());
  EXPECT_TRUE(q.NewOrdering);
  EXPECT_LT(rel_diff(e_reordered, column(q.Tx[0], 4, ne)), 1e-6);
  test_support::set_threads(0);
  omp_set_num_threads(saved);
}

// Sub-steps: a step longer than 0.3 times its start is cut into the least
// power of two of equal pieces that are not (at most 16); step 1 stays whole.
// The internal columns hold the inner stages and the states inside user steps,
// in step order.
TEST(Stepping, SubStepAxis) {
  struct Case {
    double h, start;
    int m;
  };
  for (const Case& c : {Case{0.3, 1, 1}, Case{0.31, 1, 2}, Case{0.6, 1, 2}, Case{0.61, 1, 4}, Case{1, 1, 4},
                        Case{1.8, 1, 8}, Case{1e-6, 5e-11, 16}})
    EXPECT_EQ(M3DTEMRESP::substep_count(c.h, c.start), c.m) << c.h << " " << c.start;
  const V t{1e-6, 2e-6, 2.5e-6, 3e-6};
  M3DTEMRESP::TSUBSTEPAXIS ax;
  M3DTEMRESP::substep_axis(t, ax);
  ASSERT_EQ(ax.steps(), 7);
  const V want{1e-6, 1.25e-6, 1.5e-6, 1.75e-6, 2e-6, 2.5e-6, 3e-6};
  for (int j = 0; j < 7; ++j) EXPECT_NEAR(ax.t[std::size_t(j)], want[std::size_t(j)], 1e-21) << j;
  EXPECT_EQ(ax.t[4], t[1]);  // user ends exactly at the user times
  EXPECT_EQ(ax.user, (std::vector<int>{1, 0, 0, 0, 2, 3, 4}));
  EXPECT_EQ(ax.stage, (std::vector<int>{-1, 0, 2, 4, 6, 7, 8}));
  EXPECT_EQ(ax.state, (std::vector<int>{-1, 1, 3, 5, -1, -1, -1}));
  EXPECT_EQ(ax.last, (std::vector<int>{1, 5, 6, 7}));
  EXPECT_EQ(ax.cols, (std::vector<int>{0, 7, 8, 9}));
  EXPECT_EQ(ax.ncols, 9);
  // The equal sub-steps of one user step share one matrix.
  V tau;
  std::vector<char> build;
  M3DTEMRESP::matrix_step_lengths(ax.t, tau, build);
  EXPECT_EQ(build, (std::vector<char>{1, 1, 0, 0, 0, 1, 0}));
}

// Code 10 builds once per matrix step length along the first transmitter's
// internal axis, whatever the transmitter count; code 15 builds again for
// every transmitter.
TEST(Stepping, BuildsPerStepLengthChange) {
  TeardownData teardown;
  const V t{1e-6, 2e-6, 3e-6, 4e-6, 6e-6, 8e-6, 1e-5};
  // Internal steps: 1 us, 4 x 0.25 us, 2 x 2 x 0.5 us, 2 x 2 x 1 us, 2 us.
  M3DTEMRESP::TSUBSTEPAXIS ax;
  M3DTEMRESP::substep_axis(t, ax);
  EXPECT_EQ(ax.steps(), 14);
  V tau;
  std::vector<char> build;
  M3DTEMRESP::matrix_step_lengths(ax.t, tau, build);
  const auto flags = std::count(build.begin(), build.end(), 1);
  EXPECT_EQ(flags, 5);  // start, 0.25, 0.5, 1 and 2 us
  for (int type : {10, 15}) {
    T3DTEMPROBLEM p;
    make_grid(p, type, 2, t);
    const std::int64_t before = M3DTEMRESP::system_builds(), solves = M3DTEMRESP::system_solves();
    M3DTEMRESP::M3DTEMSOLVEFORWARDEFIELDS(p);
    EXPECT_EQ(M3DTEMRESP::system_builds() - before, type == 10 ? flags : 2 * flags) << type;
    // Per transmitter one solve at step 1 and two at every later internal step.
    EXPECT_EQ(M3DTEMRESP::system_solves() - solves, 2 * (2 * std::int64_t(ax.steps()) - 1));
  }
}

// Discrete reciprocity: sum_n <s(n), e(n)> = <a1(1) l(1), S e(0)> (step 1 has
// no inner stage) for forward fields from the initial field and random adjoint
// sources, on 20 uneven steps (one of them tenfold, several cut into
// sub-steps) with air and two transmitters; code 10 to rounding, code 15 to its
// iteration tolerance. Code 10 and 15 give the same fields.
TEST(Stepping, AdjointIsTransposeOfForward) {
  TeardownData teardown;
  const V t = uneven_axis();
  const int nt = int(t.size());
  M3DTEMRESP::TSUBSTEPAXIS ax;
  M3DTEMRESP::substep_axis(t, ax);
  EXPECT_GE(ax.steps(), nt + 6);
  std::vector<V> fields;
  for (int type : {10, 15}) {
    T3DTEMPROBLEM p;
    make_grid(p, type, 2, t);
    p.DerivRelTol = p.RelTol;  // 1e-12 in both directions, no absolute stop
    p.AbsTol = 0.0;
    M3DTEMRESP::M3DTEMSOLVEFORWARDEFIELDS(p);
    const std::size_t ne = p.SigmaEdges.size();
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int k = 1; k <= 2; ++k) {
      const auto& tx = p.Tx[std::size_t(k - 1)];
      V src(ne * nt), adj(ne * nt);
      for (double& v : src) v = u(gen);
      M3DTEMRESP::M3DTEMSOLVEBACKWARDSEFIELDS(p, k, src, adj);
      // Relative to the sum of the magnitudes of the products (the random signs cancel).
      double lhs = 0, scale = 0;
      for (int n = 1; n <= nt; ++n) {
        const double* s = src.data() + (n - 1) * ne;
        const double* e = tx.Ecol(n + 1, int(ne));
        for (std::size_t i = 0; i < ne; ++i) {
          lhs += s[i] * e[i];
          scale += std::abs(s[i] * e[i]);
        }
      }
      const auto c1 = M3DTEMRESP::step_coefficients(t, 1);
      double rhs = 0;
      const double* e0 = tx.Ecol(1, int(ne));
      for (std::size_t i = 0; i < ne; ++i) rhs += c1.a1 * adj[i] * p.SigmaEdges[i] * e0[i];
      EXPECT_LT(std::abs(lhs - rhs) / scale, type == 10 ? 1e-10 : 1e-6)
          << type << " " << k << " " << lhs / rhs;
      if (k == 2) fields.push_back(tx.E);
    }
  }
  EXPECT_LT(rel_diff(fields[1], fields[0]), 1e-6);
}

// Zero sources cost nothing; a source at step k only: later columns zero, step
// k solved alone (A(k) l(k) = s(k)), the earlier steps coupled.
TEST(Stepping, AdjointSources) {
  TeardownData teardown;
  const V t = uneven_axis();
  const int nt = int(t.size()), k = 9;
  T3DTEMPROBLEM p;
  make_grid(p, 10, 1, t);
  const std::size_t ne = p.SigmaEdges.size();
  V src(ne * nt, 0.0), adj(ne * nt, 7.0);
  const std::int64_t b0 = M3DTEMRESP::system_builds(), s0 = M3DTEMRESP::system_solves();
  M3DTEMRESP::M3DTEMSOLVEBACKWARDSEFIELDS(p, 1, src, adj);
  EXPECT_EQ(M3DTEMRESP::system_builds(), b0);
  EXPECT_EQ(M3DTEMRESP::system_solves(), s0);
  EXPECT_TRUE(std::all_of(adj.begin(), adj.end(), [](double v) { return v == 0.0; }));
  for (std::size_t i = 0; i < ne; ++i) src[(k - 1) * ne + i] = std::sin(double(i));
  M3DTEMRESP::M3DTEMSOLVEBACKWARDSEFIELDS(p, 1, src, adj);
  // Internal steps 1 .. the end of user step k, two solves each but the first.
  M3DTEMRESP::TSUBSTEPAXIS ax;
  M3DTEMRESP::substep_axis(t, ax);
  const int jk = ax.last[k - 1];
  EXPECT_GT(jk, k);
  EXPECT_EQ(M3DTEMRESP::system_solves() - s0, 2 * jk - 1);
  EXPECT_TRUE(
      std::all_of(adj.begin() + std::ptrdiff_t(k * ne), adj.end(), [](double v) { return v == 0.0; }));
  V tau;
  std::vector<char> build;
  M3DTEMRESP::matrix_step_lengths(ax.t, tau, build);
  p.SolverType = 11;
  MSMAT::TSPARSEMATCONTAINER A;
  MSOLVER::TSOLVERSETTINGS S;
  M3DTEMRESP::M3DTEMMAKEFORWARDMATEFIELDS(p, tau[jk - 1], A, S);
  const V lk(adj.begin() + std::ptrdiff_t((k - 1) * ne), adj.begin() + std::ptrdiff_t(k * ne));
  const V r = multiply(A, lk);
  const V sk(src.begin() + std::ptrdiff_t((k - 1) * ne), src.begin() + std::ptrdiff_t(k * ne));
  EXPECT_LT(rel_diff(r, sk), 1e-10);
  EXPECT_GT(std::abs(adj[(k - 2) * ne + 3]), 0.0);
}

// Code 10 at 1 and 4 threads; the derivative axis fills its columns only; a
// first step of 5e-11 s builds a matrix for each transmitter of the
// one-after-the-other order (two equal transmitters get equal fields).
TEST(Stepping, ThreadsDerivativeAxisAndTinyFirstStep) {
  TeardownData teardown;
  const V all = uneven_axis(), t(all.begin(), all.begin() + 10);
  const int saved = omp_get_max_threads();
  V e1;
  for (int threads : {1, 4}) {
    T3DTEMPROBLEM p;
    make_grid(p, 10, 1, t);
    test_support::set_threads(threads);
    omp_set_num_threads(threads);
    grid_fixture::blas_threads(threads);
    M3DTEMRESP::M3DTEMSOLVEFORWARDEFIELDS(p);
    if (threads == 1) {
      e1 = p.Tx[0].E;
      continue;
    }
    EXPECT_LT(rel_diff(p.Tx[0].E, e1), 1e-10);
    // Derivative axis of 5 steps: columns 1..6 rewritten, the rest kept.
    p.Tx[0].TimesDeriv = {2e-6, 4e-6, 6e-6, 8e-6, 1e-5};
    e1 = p.Tx[0].E;
    M3DTEMRESP::M3DTEMSOLVEFORWARDEFIELDS(p, true);
    const int ne = int(p.SigmaEdges.size());
    EXPECT_NE(column(p.Tx[0], 3, ne), V(e1.begin() + 2 * ne, e1.begin() + 3 * ne));
    for (int c = 7; c <= int(t.size()) + 1; ++c)
      EXPECT_EQ(column(p.Tx[0], c, ne),
                V(e1.begin() + std::ptrdiff_t(c - 1) * ne, e1.begin() + std::ptrdiff_t(c) * ne));
  }
  omp_set_num_threads(saved);
  test_support::set_threads(0);
  grid_fixture::blas_threads();
  T3DTEMPROBLEM q;
  const V tiny{5e-11, 1e-6, 2e-6, 3e-6};
  make_grid(q, 15, 2, tiny, 0, true);
  q.Tx[1] = q.Tx[0];
  M3DTEMRESP::M3DTEMSOLVEFORWARDEFIELDS(q);
  EXPECT_LT(rel_diff(q.Tx[1].E, q.Tx[0].E), 1e-12);
  for (double v : q.Tx[1].E) ASSERT_TRUE(std::isfinite(v));
}

// Halving the steps divides the error of the field at a fixed time by about 4.
TEST(Stepping, SecondOrderInTime) {
  TeardownData teardown;
  std::vector<V> e;
  for (int n : {10, 20, 40}) {
    V t;
    for (int i = 1; i <= n; ++i) t.push_back(1e-4 * i / n);
    T3DTEMPROBLEM p;
    make_grid(p, 10, 1, t);
    M3DTEMRESP::M3DTEMSOLVEFORWARDEFIELDS(p);
    e.push_back(column(p.Tx[0], n + 1, int(p.SigmaEdges.size())));
  }
  V d1(e[0].size()), d2(e[0].size());
  for (std::size_t i = 0; i < d1.size(); ++i) {
    d1[i] = e[0][i] - e[1][i];
    d2[i] = e[1][i] - e[2][i];
  }
  double n1 = 0, n2 = 0;
  for (std::size_t i = 0; i < d1.size(); ++i) {
    n1 += d1[i] * d1[i];
    n2 += d2[i] * d2[i];
  }
  const double ratio = std::sqrt(n1 / n2);
  // Second order: 4 in the limit (3.8 here; without the sub-steps of the
  // first steps 5.1, the start of the decay resolved by few steps); backward
  // Euler gives 2.
  EXPECT_GT(ratio, 3.0);
  EXPECT_LT(ratio, 6.0);
}

TEST(Stepping, Refusals) {
  TeardownData teardown;
  T3DTEMPROBLEM p;
  make_grid(p, 10, 2, {1e-6, 2e-6, 3e-6});
  p.Tx[1].E.resize(p.SigmaEdges.size() * 3);
  EXPECT_EQ(
      test_support::fatal_message([&] { M3DTEMRESP::M3DTEMSOLVEFORWARDEFIELDS(p); }),
      "3D TEM time axis of      3 steps does not fit the field store of transmitter      2 (     3 columns)");
  p.SolverType = 15;
  p.Tx[0].TimesDeriv = {1e-6, 2e-6, 3e-6, 4e-6};
  EXPECT_EQ(
      test_support::fatal_message([&] { M3DTEMRESP::M3DTEMSOLVEFORWARDEFIELDS(p, true); }),
      "3D TEM time axis of      4 steps does not fit the field store of transmitter      1 (     4 columns)");
  for (int type : {11, 16}) {
    T3DTEMPROBLEM q;
    make_grid(q, type, 1, {1e-6, 2e-6});
    EXPECT_EQ(
        test_support::fatal_message([&] { M3DTEMRESP::M3DTEMSOLVEFORWARDEFIELDS(q); }),
        "Critical error! Solversettings not set, make sure SetSolverSettings is called before running the "
        "solver");
    const std::size_t ne = q.SigmaEdges.size();
    V src(ne * 2, 0.0), adj(ne * 2);
    src[1] = 1.0;
    EXPECT_EQ(
        test_support::fatal_message([&] { M3DTEMRESP::M3DTEMSOLVEBACKWARDSEFIELDS(q, 1, src, adj); }),
        "Critical error! Solversettings not set, make sure SetSolverSettings is called before running the "
        "solver");
  }
}

}  // namespace
