// Sensitivities of a 3D grid: the Jacobian against central differences of the
// forward data, its transmitter structure and thread invariance, the misfit
// gradient against J^T 2r and against a difference of the misfit, the sample
// steps, and the two entries over a parameter mapping.
#include <gtest/gtest.h>
#include <omp.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "driver/marrays.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/mtcon.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "support/fatal_message.hpp"
#include "support/sanitized.hpp"
#include "support/threads.hpp"
#include "tem3d/grid_fixture.hpp"
#include "tem3d/m3dtemresp.hpp"
#include "tem3d/m3dtemsetup.hpp"
#include "tem3d/mcalcfields3dtem.hpp"
#include "tem3d/mfwproblemdescriptor.hpp"

namespace {

using M3DTEMVARIABLES::T3DTEMPROBLEM;
using V = std::vector<double>;

double norm(const V& a) { return std::sqrt(std::inner_product(a.begin(), a.end(), a.begin(), 0.0)); }

double rel_diff(const V& a, const V& b) {
  V d(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) d[i] = a[i] - b[i];
  return norm(d) / norm(b);
}

// A random conductivity change of up to 1e-3 of each cell's value (seed 3).
V random_change(const V& sigma) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-1, 1);
  V ds(sigma.size());
  for (std::size_t c = 0; c < sigma.size(); ++c) ds[c] = 1e-3 * sigma[c] * u(gen);
  return ds;
}

// Registry for a direct-solver grid whose derivative axis has 5 linear steps
// per decade (tenfold steps, two-stage, at the decades).
void settings() {
  MPARVELOINC::INITCON();
  MTCON::SET(MPARVELOINC::AllConAt(MPARVELOINC::Pos::Solver3DType), std::int32_t(10));
  MTCON::SET(MPARVELOINC::AllConAt(MPARVELOINC::Pos::Solver3DNStepsPrDec), std::int32_t(5));
  MTCON::SET(MPARVELOINC::AllConAt(MPARVELOINC::Pos::Solver3DNStepsPrDecDeriv), std::int32_t(5));
  grid_fixture::blas_threads();
  omp_set_num_threads(1);
}

const V kGates{2e-5, 5e-5, 1e-4, 1.5e-4};

// Loop k of two on a grid of nodes x (both horizontal directions) and z, two
// receivers each (z and x components).
void add_loops(T3DTEMPROBLEM& p, int ntx) {
  for (int k = 0; k < ntx; ++k)
    grid_fixture::add_transmitter(
        p, {{-25.0 + 10 * k, -25, 0}, {25, -25, 0}, {25, 25, 0}, {-25.0 + 10 * k, 25, 0}},
        {{{0, 0, 0, 3}, kGates}, {{20, 5, 0, 1}, kGates}});
}

// Cell conductivities: 1e-7 S/m above z = 0, below it random in [0.005, 0.02].
V random_ground(const T3DTEMPROBLEM& p, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0.005, 0.02);
  V sigma;
  const auto& d = p.MeshDesc;
  for (int k = 0; k + 1 < d.Nz; ++k)
    for (int c = 0; c < (d.Nx - 1) * (d.Ny - 1); ++c)
      sigma.push_back(0.5 * (d.z[std::size_t(k)] + d.z[std::size_t(k + 1)]) > 0 ? 1e-7 : u(gen));
  return sigma;
}

// The registry of settings() and an 8 x 8 x 8-node grid, air above z = 0.
void small_grid(T3DTEMPROBLEM& p) {
  settings();
  const V x{-300, -100, -40, -10, 10, 40, 100, 300};
  grid_fixture::make_problem(p, x, x, {-400, -120, -40, -15, 0, 20, 80, 300});
}

V data_at(T3DTEMPROBLEM& p, const V& sigma) {
  M3DTEMRESP::M3DTEMSOLVEFWRPROBLEM(p, sigma, true);
  V d;
  M3DTEMRESP::M3DTEMGETDATAVECTOR(p, d);
  return d;
}

// [d(sigma + ds) - d(sigma - ds)] / 2, and d(sigma + ds), d(sigma - ds).
struct Central {
  V diff, plus, minus;
};
Central central(T3DTEMPROBLEM& p, const V& sigma, const V& ds) {
  V sp(sigma), sm(sigma);
  for (std::size_t c = 0; c < sigma.size(); ++c) {
    sp[c] += ds[c];
    sm[c] -= ds[c];
  }
  Central r{{}, data_at(p, sp), data_at(p, sm)};
  for (std::size_t i = 0; i < r.plus.size(); ++i) r.diff.push_back(0.5 * (r.plus[i] - r.minus[i]));
  return r;
}

// The three columns of J with the largest norm of J(i, c) sigma_c w(i), the
// strongest first.
template <class Weight>
std::vector<int> strongest_columns(const M3DTEMRESP::TDENSEMATRIX& J, const V& sigma, Weight w) {
  std::vector<int> order(sigma.size());
  std::iota(order.begin(), order.end(), 0);
  auto colnorm = [&](int c) {
    double s = 0;
    for (int i = 0; i < J.nRows; ++i) s += std::pow(J(i, c) * sigma[std::size_t(c)] * w(i), 2);
    return s;
  };
  std::partial_sort(order.begin(), order.begin() + 3, order.end(),
                    [&](int a, int b) { return colnorm(a) > colnorm(b); });
  return order;
}

V times(const M3DTEMRESP::TDENSEMATRIX& J, const V& x) {
  V y(std::size_t(J.nRows), 0.0);
  for (int j = 0; j < J.nCols; ++j)
    for (int i = 0; i < J.nRows; ++i) y[std::size_t(i)] += J(i, j) * x[std::size_t(j)];
  return y;
}

// |J dsigma - (d(sigma + dsigma) - d(sigma - dsigma)) / 2| / |that difference|
// for the random change of `random_change`.
double change_error(T3DTEMPROBLEM& p, const V& sigma, const M3DTEMRESP::TDENSEMATRIX& J) {
  const V ds = random_change(sigma);
  return rel_diff(times(J, ds), central(p, sigma, ds).diff);
}

// Observed values 0.8 .. 1.2 times d with 5 % deviations (global data order).
void observe(const V& d, const std::vector<int>& idx, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0.8, 1.2);
  for (std::size_t i = 0; i < d.size(); ++i) {
    MEMINV::DataTable(idx[i], 2) = d[i] * u(gen);
    MEMINV::DataTable(idx[i], 3) = 0.05;
  }
}

double misfit(const V& d, const std::vector<int>& idx) {
  double phi = 0;
  for (std::size_t i = 0; i < d.size(); ++i) {
    const double o = MEMINV::DataTable(idx[i], 2), s = MEMINV::DataTable(idx[i], 3);
    if (o * s != 0.0) phi += std::pow((d[i] - o) / (o * s), 2);
  }
  return phi;
}

// On 14 x 14 x 14 nodes with air, two loops with two receivers each, random
// ground, the derivative axis and the direct solver: J dsigma against the
// central difference of the data for a random dsigma of 1e-3 sigma and for the
// three most sensitive cells alone (the difference is second order in a step
// of 1e-3: 1e-4 leaves room for the solver's rounding). The gradient equals J^T 2r (the sample differences on the derivative axis are
// exact), a datum of zero deviation has no residual, and the gradient agrees
// with the central difference of the misfit.
TEST(Sensitivities3D, JacobianAndGradientAgainstDifferences) {
  grid_fixture::ReleaseGrids teardown;
  settings();
  const V x{-400, -200, -100, -60, -35, -15, -5, 5, 15, 35, 60, 100, 200, 400};
  const V z{-500, -250, -120, -60, -30, -15, -5, 0, 10, 30, 70, 150, 300, 600};
  T3DTEMPROBLEM p;
  grid_fixture::make_problem(p, x, x, z);
  add_loops(p, 2);
  const V sigma = random_ground(p, 5);
  const std::size_t nc = sigma.size();
  const V d0 = data_at(p, sigma);
  ASSERT_EQ(d0.size(), 16u);
  M3DTEMRESP::TDENSEMATRIX J;
  M3DTEMRESP::M3DTEMCALCJACOBIMATRIX(J, p, sigma, true);
  ASSERT_EQ(J.nRows, 16);
  ASSERT_EQ(J.nCols, int(nc));

  const V ds = random_change(sigma);
  const Central cd = central(p, sigma, ds);
  EXPECT_LT(rel_diff(times(J, ds), cd.diff), 1e-4);
  const std::vector<int> order = strongest_columns(J, sigma, [](int) { return 1.0; });
  for (int k = 0; k < 3; ++k) {
    V one(nc, 0.0);
    one[std::size_t(order[std::size_t(k)])] = 1e-3 * sigma[std::size_t(order[std::size_t(k)])];
    EXPECT_LT(rel_diff(times(J, one), central(p, sigma, one).diff), 1e-4) << order[std::size_t(k)];
  }

  // Gradient: observed data about d0, datum 5 with zero deviation.
  std::vector<int> idx;
  M3DTEMRESP::M3DTEMGETDATAINDEXVECTOR(p, idx);
  observe(d0, idx, 9);
  MEMINV::DataTable(idx[4], 3) = 0.0;
  data_at(p, sigma);
  V r;
  M3DTEMRESP::M3DTEMCALCNORMALIZEDDATARESIDUAL(p, r);
  ASSERT_EQ(r.size(), 16u);
  EXPECT_EQ(r[4], 0.0);
  V g(nc);
  M3DTEMRESP::M3DTEMCALCDJDM(g, p, sigma, true);
  V jtr(nc, 0.0);
  for (int c = 0; c < J.nCols; ++c)
    for (int i = 0; i < J.nRows; ++i) jtr[std::size_t(c)] += 2.0 * J(i, c) * r[std::size_t(i)];
  EXPECT_LT(rel_diff(g, jtr), 1e-8);
  const double dphi = 0.5 * (misfit(cd.plus, idx) - misfit(cd.minus, idx));
  EXPECT_NEAR(std::inner_product(g.begin(), g.end(), ds.begin(), 0.0) / dphi, 1.0, 1e-4);
  // The residual vector of the right length is reused.
  const double* kept = r.data();
  M3DTEMRESP::M3DTEMCALCNORMALIZEDDATARESIDUAL(p, r);
  EXPECT_EQ(r.data(), kept);
}

// One transmitter's part holds its own rows of J and zeros in the other
// transmitter's; 4 threads give the same part; a J of the right shape is
// refilled in place.
TEST(Sensitivities3D, TransmitterPartsAndThreads) {
  grid_fixture::ReleaseGrids teardown;
  T3DTEMPROBLEM p;
  small_grid(p);
  add_loops(p, 2);
  const V sigma = random_ground(p, 2);
  data_at(p, sigma);
  M3DTEMRESP::TDENSEMATRIX J;
  M3DTEMRESP::M3DTEMCALCJACOBIMATRIX(J, p, sigma, true);
  ASSERT_EQ(J.nRows, 16);
  const double* storage = J.V.data();
  const V first = J.V;
  // Transmitter 2 alone: rows 1..8 (transmitter 1) zero, its own rows those of J.
  M3DTEMRESP::TDENSEMATRIX J2{J.nRows, J.nCols, V(J.V.size(), 0.0)};
  M3DTEMRESP::M3DTEMCALCJACOBIMATRIXFORTX(p, 2, true, J2);
  double scale = 0;
  for (double v : J.V) scale = std::max(scale, std::abs(v));
  for (int c = 0; c < J.nCols; ++c)
    for (int i = 0; i < 16; ++i) {
      if (i < 8) {
        ASSERT_EQ(J2(i, c), 0.0);
      } else {
        ASSERT_NEAR(J2(i, c), J(i, c), 1e-12 * scale) << i << " " << c;
      }
    }
  // Four threads: the same transmitter's part.
  test_support::set_threads(4);
  omp_set_num_threads(4);
  grid_fixture::blas_threads(4);
  M3DTEMRESP::M3DTEMSOLVEFORWARDEFIELDS(p, true);
  M3DTEMRESP::TDENSEMATRIX J4{J.nRows, J.nCols, V(J.V.size(), 0.0)};
  M3DTEMRESP::M3DTEMCALCJACOBIMATRIXFORTX(p, 2, true, J4);
  EXPECT_LT(rel_diff(J4.V, J2.V), 1e-9);
  test_support::set_threads(0);
  omp_set_num_threads(1);
  grid_fixture::blas_threads();

  M3DTEMRESP::M3DTEMSOLVEFORWARDEFIELDS(p, true);
  M3DTEMRESP::M3DTEMCALCJACOBIMATRIX(J, p, sigma, true);
  EXPECT_EQ(J.V.data(), storage);
  EXPECT_LT(rel_diff(J.V, first), 1e-12);
}

// The iterative solver's Jacobian, whose adjoint steppings run side by side on
// the threads over one set of matrices: on the same stored fields the same
// matrix, bit for bit, at 1 and 3 threads (the columns of both receivers of
// both loops), and J dsigma against the central difference of the data for a
// random dsigma of 1e-3 sigma: 1e-6, the difference's second-order error,
// with the solves run to 1e-8 relative and 1e-16 absolute residuals.
TEST(Sensitivities3D, IterativeSolverSteppingsSideBySide) {
  grid_fixture::ReleaseGrids teardown;
  T3DTEMPROBLEM p;
  small_grid(p);
  MTCON::SET(MPARVELOINC::AllConAt(MPARVELOINC::Pos::Solver3DType), std::int32_t(15));
  MTCON::SET(MPARVELOINC::AllConAt(MPARVELOINC::Pos::Solver3DDerivRelTol), 1e-8);
  MTCON::SET(MPARVELOINC::AllConAt(MPARVELOINC::Pos::Solver3DAbsTol), 1e-16);
  M3DTEMVARIABLES::copy_solver_settings(p);
  ASSERT_EQ(p.SolverType, 15);
  add_loops(p, 2);
  const V sigma = random_ground(p, 5);
  data_at(p, sigma);
  std::vector<V> at;
  for (const int threads : {1, 3}) {
    test_support::set_threads(threads);
    omp_set_num_threads(threads);
    M3DTEMRESP::TDENSEMATRIX J;
    M3DTEMRESP::M3DTEMCALCJACOBIMATRIX(J, p, sigma, true);
    ASSERT_EQ(J.nRows, 16);
    at.push_back(J.V);
  }
  test_support::set_threads(0);
  omp_set_num_threads(1);
  EXPECT_TRUE(at[0] == at[1]);
  EXPECT_LT(change_error(p, sigma, {16, int(sigma.size()), at[0]}), 1e-6);
}

// The direct solver's Jacobian, whose step-length factors are made once, side
// by side on the threads, and whose adjoint steppings then run side by side
// over them: on the same stored fields the same matrix, bit for bit, at 1 and
// 3 threads (the BLAS library on as many), one matrix built per distinct step
// length at each; the forward's factors (made side by side and kept) taken by
// the Jacobian of the same model give the same fields at 1 and 3 threads and
// the same J with no new matrix; and J dsigma against the central difference
// of the data for a random dsigma of 1e-3 sigma within 1e-6 (measured 2e-8).
TEST(Sensitivities3D, DirectSolverSteppingsSideBySide) {
  grid_fixture::ReleaseGrids teardown;
  T3DTEMPROBLEM p;
  small_grid(p);
  ASSERT_EQ(p.SolverType, 10);
  add_loops(p, 2);
  const V sigma = random_ground(p, 5);
  data_at(p, sigma);
  std::size_t distinct = 0;
  for (int k = 0; k < 2; ++k) {
    M3DTEMRESP::TSUBSTEPAXIS ax;
    M3DTEMRESP::substep_axis(p.Tx[std::size_t(k)].TimesDeriv, ax);
    V tau;
    std::vector<char> build;
    M3DTEMRESP::matrix_step_lengths(ax.t, tau, build);
    std::sort(tau.begin(), tau.end());
    distinct += std::size_t(std::unique(tau.begin(), tau.end()) - tau.begin());
  }
  ASSERT_GT(distinct, 4u);
  std::vector<V> at, fields;
  for (const int threads : {1, 3}) {
    test_support::set_threads(threads);
    omp_set_num_threads(threads);
    grid_fixture::blas_threads(threads);
    const std::int64_t builds = M3DTEMRESP::system_builds();
    M3DTEMRESP::TDENSEMATRIX J;
    M3DTEMRESP::M3DTEMCALCJACOBIMATRIX(J, p, sigma, true);
    EXPECT_EQ(std::size_t(M3DTEMRESP::system_builds() - builds), distinct) << threads;
    ASSERT_EQ(J.nRows, 16);
    at.push_back(J.V);
    // The forward's factors, made side by side and kept, then taken by the
    // Jacobian of the same model: no new matrix, the same fields and J.
    M3DTEMRESP::TSTEPFACTORS kept;
    M3DTEMRESP::M3DTEMSOLVEFWRPROBLEM(p, sigma, true, &kept);
    EXPECT_FALSE(kept.Tau.empty());
    fields.push_back(p.Tx[0].E);
    fields.push_back(p.Tx[1].E);
    const std::int64_t before = M3DTEMRESP::system_builds();
    M3DTEMRESP::M3DTEMCALCJACOBIMATRIX(J, p, sigma, true, &kept);
    EXPECT_EQ(M3DTEMRESP::system_builds(), before) << threads;
    at.push_back(J.V);
  }
  test_support::set_threads(0);
  omp_set_num_threads(1);
  grid_fixture::blas_threads();
  for (std::size_t k = 1; k < at.size(); ++k) EXPECT_TRUE(at[0] == at[k]) << k;
  EXPECT_TRUE(fields[0] == fields[2] && fields[1] == fields[3]);
  {
    // Factors of another model are not taken: the Jacobian makes its own.
    M3DTEMRESP::TSTEPFACTORS kept;
    M3DTEMRESP::M3DTEMSOLVEFWRPROBLEM(p, sigma, true, &kept);
    V other(sigma);
    for (double& s : other) s *= 1.5;
    M3DTEMRESP::TDENSEMATRIX J0, J1;
    M3DTEMRESP::M3DTEMCALCJACOBIMATRIX(J0, p, other, true);
    const std::int64_t before = M3DTEMRESP::system_builds();
    M3DTEMRESP::M3DTEMCALCJACOBIMATRIX(J1, p, other, true, &kept);
    EXPECT_EQ(std::size_t(M3DTEMRESP::system_builds() - before), distinct);
    EXPECT_TRUE(J0.V == J1.V);
  }
  EXPECT_LT(change_error(p, sigma, {16, int(sigma.size()), at[0]}), 1e-6);
}

// The small grid at the program's default solver settings, one loop with two
// receivers over two decades of gates.
void loop_at_default_solver_settings(T3DTEMPROBLEM& p) {
  small_grid(p);
  MPARVELOINC::INITCON();
  M3DTEMVARIABLES::copy_solver_settings(p);
  const V gates{1e-5, 2e-5, 5e-5, 1e-4, 2e-4, 5e-4, 1e-3};
  grid_fixture::add_transmitter(p, {{-25, -25, 0}, {25, -25, 0}, {25, 25, 0}, {-25, 25, 0}},
                                {{{0, 0, 0, 3}, gates}, {{20, 5, 0, 1}, gates}});
}

// The iterative solver's Jacobian at the default settings (relative 1e-6 of the
// adjoint solves, absolute 1e-9 of all), one loop with two receivers over two
// decades of gates: J dsigma against the central difference of the data for a
// random dsigma of 1e-3 sigma and for the three most sensitive cells alone,
// relative to each datum, within 1e-3 (measured 2e-5 to 7e-5). An absolute
// stop at the forward's residual leaves the solves of the small adjoint
// sources unconverged: the columns are then 100 to 3000 times off.
TEST(Sensitivities3D, IterativeJacobianAtTheDefaultTolerances) {
  grid_fixture::ReleaseGrids teardown;
  T3DTEMPROBLEM p;
  loop_at_default_solver_settings(p);
  ASSERT_EQ(p.SolverType, 15);
  ASSERT_NEAR(p.AbsTol, 1e-9, 1e-15);
  ASSERT_NEAR(p.DerivRelTol, 1e-6, 1e-12);
  const V sigma = random_ground(p, 7);
  const std::size_t nc = sigma.size();
  const V d0 = data_at(p, sigma);
  // Relative to each datum, as the fitted log data see it.
  const auto per_datum = [&](V v) {
    for (std::size_t i = 0; i < v.size(); ++i) v[i] /= d0[i];
    return v;
  };
  M3DTEMRESP::TDENSEMATRIX J;
  M3DTEMRESP::M3DTEMCALCJACOBIMATRIX(J, p, sigma, true);
  ASSERT_EQ(J.nRows, 14);
  const V ds = random_change(sigma);
  EXPECT_LT(rel_diff(per_datum(times(J, ds)), per_datum(central(p, sigma, ds).diff)), 1e-3);
  const std::vector<int> order = strongest_columns(J, sigma, [&](int i) { return 1.0 / d0[std::size_t(i)]; });
  for (int k = 0; k < 3; ++k) {
    V one(nc, 0.0);
    one[std::size_t(order[std::size_t(k)])] = 1e-3 * sigma[std::size_t(order[std::size_t(k)])];
    EXPECT_LT(rel_diff(per_datum(times(J, one)), per_datum(central(p, sigma, one).diff)), 1e-3)
        << order[std::size_t(k)];
  }
}

// The misfit gradient with the iterative solver at the default settings (its
// one adjoint stepping per transmitter stops at the same absolute residual as
// the forward), the loop and gates of the Jacobian's test above, deviations of
// 5 %: g dsigma against the central difference of the misfit for a random
// dsigma of 1e-3 sigma and for the three cells of the largest |g sigma| alone,
// within 1e-3 (measured 2e-7 to 2.6e-4). At deviations of 5000 % the misfit,
// and its gradient, are 1e6 times smaller: the same gradient within 1e-8
// (measured 5e-10; 3e-2 where the source, 600 times below the forward's
// right-hand side, was not scaled).
TEST(Sensitivities3D, IterativeGradientAtTheDefaultTolerances) {
  grid_fixture::ReleaseGrids teardown;
  T3DTEMPROBLEM p;
  loop_at_default_solver_settings(p);
  ASSERT_EQ(p.SolverType, 15);
  const V sigma = random_ground(p, 7);
  const std::size_t nc = sigma.size();
  std::vector<int> idx;
  M3DTEMRESP::M3DTEMGETDATAINDEXVECTOR(p, idx);
  observe(data_at(p, sigma), idx, 11);
  data_at(p, sigma);
  V g(nc);
  M3DTEMRESP::M3DTEMCALCDJDM(g, p, sigma, true);
  const auto dphi = [&](const V& ds) {
    const Central cd = central(p, sigma, ds);
    return 0.5 * (misfit(cd.plus, idx) - misfit(cd.minus, idx));
  };
  const V ds = random_change(sigma);
  EXPECT_NEAR(std::inner_product(g.begin(), g.end(), ds.begin(), 0.0) / dphi(ds), 1.0, 1e-3);
  std::vector<int> order(nc);
  std::iota(order.begin(), order.end(), 0);
  const auto weight = [&](int c) { return std::abs(g[std::size_t(c)] * sigma[std::size_t(c)]); };
  std::partial_sort(order.begin(), order.begin() + 3, order.end(),
                    [&](int a, int b) { return weight(a) > weight(b); });
  for (int k = 0; k < 3; ++k) {
    const std::size_t c = std::size_t(order[std::size_t(k)]);
    V one(nc, 0.0);
    one[c] = 1e-3 * sigma[c];
    EXPECT_NEAR(g[c] * one[c] / dphi(one), 1.0, 1e-3) << c;
  }
  for (const int i : idx) MEMINV::DataTable(i, 3) = 50.0;
  data_at(p, sigma);
  V g50(nc);
  M3DTEMRESP::M3DTEMCALCDJDM(g50, p, sigma, true);
  for (double& v : g50) v *= 1e6;
  EXPECT_LT(rel_diff(g50, g), 1e-8);
}

// Each thread of the iterative Jacobian holds its own adjoint store: under an
// address-space limit that leaves room for the source and adjoint columns of
// two threads, the Jacobian at 3 threads is refused before it allocates,
// naming the threads, with at least their three stores (2 x nT x nE values
// each) in the figure.
TEST(Sensitivities3D, AdjointStoresOfAllThreadsAreCheckedAgainstTheLimit) {
  if (test_support::kSanitizerBuild) GTEST_SKIP() << "sanitizer build";
  grid_fixture::ReleaseGrids teardown;
  T3DTEMPROBLEM p;
  small_grid(p);
  MTCON::SET(MPARVELOINC::AllConAt(MPARVELOINC::Pos::Solver3DType), std::int32_t(15));
  MTCON::SET(MPARVELOINC::AllConAt(MPARVELOINC::Pos::Solver3DNStepsPrDecDeriv), std::int32_t(1000));
  M3DTEMVARIABLES::copy_solver_settings(p);
  add_loops(p, 1);
  const V sigma = random_ground(p, 5);
  const double nt = double(p.Tx[0].TimesDeriv.size()), ne = double(p.SigmaEdges.size());
  const double store = 2.0 * nt * ne * sizeof(double), gb = 1024.0 * 1024.0 * 1024.0;
  ASSERT_GT(store, 20e6);
  test_support::set_threads(3);
  omp_set_num_threads(3);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
  const MARRAYS::MemoryBounds before = MARRAYS::memory_bounds();
  rlimit tight = old;
  tight.rlim_cur = rlim_t(before.mapped + 2.0 * store);
  if (old.rlim_max != RLIM_INFINITY && tight.rlim_cur > old.rlim_max) GTEST_SKIP() << "hard limit too low";
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  const std::string refused = test_support::fatal_message([&] {
    M3DTEMRESP::TDENSEMATRIX J;
    M3DTEMRESP::M3DTEMCALCJACOBIMATRIX(J, p, sigma, true);
  });
  ASSERT_EQ(setrlimit(RLIMIT_AS, &old), 0);
  test_support::set_threads(0);
  omp_set_num_threads(1);
  const std::string head =
      "Not enough memory: the adjoint steppings of the 3D Jacobian of transmitter 1 (3 threads, " +
      std::to_string(int(nt)) + " time steps of " + std::to_string(int(ne)) + " edges) needs ";
  ASSERT_TRUE(refused.starts_with(head)) << refused;
  EXPECT_GE(std::stod(refused.substr(head.size())), 3.0 * store / gb * 0.999) << refused;
  EXPECT_TRUE(
      refused.ends_with(" GB (ulimit -v). Check the settings NCPUs and Solver3DNStepsPrDecDeriv in the "
                        "configuration file"))
      << refused;
}

// No transmitters give 0 x nM; a receiver without data gives no rows, the
// other receiver's rows still match the central difference of its data.
TEST(Sensitivities3D, NoTransmittersAndAReceiverWithoutData) {
  grid_fixture::ReleaseGrids teardown;
  T3DTEMPROBLEM p;
  small_grid(p);
  const V sigma = random_ground(p, 3);
  M3DTEMRESP::TDENSEMATRIX J;
  M3DTEMRESP::M3DTEMCALCJACOBIMATRIX(J, p, sigma, true);
  EXPECT_EQ(J.nRows, 0);
  EXPECT_EQ(J.nCols, int(sigma.size()));
  add_loops(p, 1);
  auto& tx = p.Tx[0];
  tx.RxResp[1].clear();  // receiver 2 without data
  MDATA::Dat.DataSet[std::size_t(tx.RxDataSet[1] - 1)].IDataLast =
      MDATA::Dat.DataSet[std::size_t(tx.RxDataSet[1] - 1)].IDataFirst - 1;
  const V d0 = data_at(p, sigma);
  ASSERT_EQ(d0.size(), 4u);
  M3DTEMRESP::M3DTEMCALCJACOBIMATRIX(J, p, sigma, true);
  ASSERT_EQ(J.nRows, 4);
  V ds(sigma.size());
  for (std::size_t c = 0; c < ds.size(); ++c) ds[c] = 1e-3 * sigma[c] * std::cos(double(c));
  EXPECT_LT(rel_diff(times(J, ds), central(p, sigma, ds).diff), 1e-4);
}

// The step of a sample difference: eps times the sample, eps times the largest
// magnitude of the receiver's samples for a zero sample, eps for all zero.
TEST(Sensitivities3D, SampleSteps) {
  const V x{0, 2, 0, -7, 3, 0};  // two receivers of three steps, receiver 1 at 0, 2, 4
  EXPECT_EQ(M3DTEMRESP::sample_step(x.data(), 3, 2, 2, 1e-3), 3e-3);
  EXPECT_EQ(M3DTEMRESP::sample_step(x.data(), 3, 2, 0, 1e-3), 3e-3);
  EXPECT_EQ(M3DTEMRESP::sample_step(x.data() + 1, 3, 2, 1, 1e-3), -7e-3);
  EXPECT_EQ(M3DTEMRESP::sample_step(x.data() + 1, 3, 2, 2, 1e-3), 7e-3);
  const V zero(6, 0.0);
  EXPECT_EQ(M3DTEMRESP::sample_step(zero.data(), 3, 2, 1, 1e-6), 1e-6);
}

// The entries over a mapping of host (1), one cell (2, weight 1) and a
// parameter without cells (3), two extra data of no grid: "Solver3DJacobiLimit"
// 0 keeps every non-zero, 1 none; the one-cell column is -sigma^2 dd/dsigma,
// checked against a difference in resistivity; the rows of other data stay
// empty; the gradient entry equals G^T 2r, is 0 for parameter 3, and is the
// same from the stored fields without a forward solve.
TEST(Sensitivities3D, JacobianAndGradientEntries) {
  grid_fixture::ReleaseGrids teardown;
  auto& grids = M3DTEMVARIABLES::Grids3DTEM;
  grids.resize(1);
  T3DTEMPROBLEM& p = grids[0];
  small_grid(p);
  add_loops(p, 1);
  const int nc = p.LastCell, nrows = MDATA::Dat.NDataT + 2;
  const V air = random_ground(p, 1);
  const int one = 3 * 49 + 3 * 7 + 3;  // a ground cell under the loop
  ASSERT_GT(air[std::size_t(one)], 1e-3);
  MSMAT::TSPARSEMATCONTAINER& C = M3DTEMVARIABLES::ConversionMat;
  MSMAT::SMATCREATE(C, nc, 3, "conversionmat");
  int st = 0;
  for (int c = 0; c < nc; ++c)
    if (air[std::size_t(c)] > 1e-3) MSMAT::SMATADD_REAL(C, 1.0, c, c == one ? 1 : 0, st);
  MSMAT::SMATFINALIZE(C);
  const V m{80, 20, 5};

  auto set_limit = [](double v) {
    MTCON::SET(MPARVELOINC::AllConAt(MPARVELOINC::Pos::Solver3DJacobiLimit), v);
  };
  auto dense = [&](MSMAT::TSPARSEMATCONTAINER& G) {
    std::vector<V> cols(std::size_t(G.nCols), V(std::size_t(G.nRows), 0.0));
    for (int r = 0; r < G.nRows; ++r)
      for (int k = G.RowIdx[std::size_t(r)]; k < G.RowIdx[std::size_t(r + 1)]; ++k)
        cols[std::size_t(G.ColIdx[std::size_t(k)])][std::size_t(r)] += G.Values[std::size_t(k)];
    return cols;
  };
  MSMAT::TSPARSEMATCONTAINER G;
  set_limit(1.0);
  MCALCFIELDS3DTEM::MAKEG3DTEM(G, m, true, nrows, 3, true);
  EXPECT_TRUE(std::all_of(G.Values.begin(), G.Values.begin() + G.nnz, [](double v) { return v == 0.0; }));
  set_limit(0.0);
  MCALCFIELDS3DTEM::MAKEG3DTEM(G, m, true, nrows, 3, true);
  ASSERT_EQ(G.nRows, nrows);
  ASSERT_EQ(G.nCols, 3);
  for (int r = nrows - 2; r < nrows; ++r) EXPECT_EQ(G.RowIdx[std::size_t(r + 1)], G.RowIdx[std::size_t(r)]);
  const auto cols = dense(G);
  EXPECT_EQ(norm(cols[2]), 0.0);
  // Every datum reaches the host and the one cell.
  for (int i = 0; i < nrows - 2; ++i) {
    EXPECT_NE(cols[0][std::size_t(i)], 0.0) << i;
    EXPECT_NE(cols[1][std::size_t(i)], 0.0) << i;
  }
  // The one cell against a central difference of 1e-3 in its resistivity.
  auto data = [&](double rho2) {
    V fwr(std::size_t(nrows), 0.0);
    MCALCFIELDS3DTEM::CALCFIELDS3DTEM(fwr, V{m[0], rho2, m[2]}, true);
    return fwr;
  };
  const V up = data(m[1] * 1.001), down = data(m[1] * 0.999);
  V fd(static_cast<std::size_t>(nrows));
  for (int i = 0; i < nrows; ++i)
    fd[std::size_t(i)] = (up[std::size_t(i)] - down[std::size_t(i)]) / (0.002 * m[1]);
  EXPECT_LT(rel_diff(cols[1], fd), 1e-4);

  // Gradient entry against G^T 2r.
  V d0 = data(m[1]);
  std::vector<int> idx(std::size_t(nrows - 2));
  std::iota(idx.begin(), idx.end(), 1);
  observe(V(d0.begin(), d0.end() - 2), idx, 4);
  V dj(3, 7.0);
  MCALCFIELDS3DTEM::CALC3DTEMDJDM(dj, m, true, 3, nrows, true);
  V gtr(3, 0.0);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < nrows - 2; ++i) {
      const double o = MEMINV::DataTable(i + 1, 2), s = MEMINV::DataTable(i + 1, 3);
      gtr[std::size_t(j)] += cols[std::size_t(j)][std::size_t(i)] * 2.0 * (d0[std::size_t(i)] - o) /
                             (o * s * o * s);
    }
  EXPECT_EQ(dj[2], 0.0);
  EXPECT_LT(rel_diff(dj, gtr), 1e-8);
  const V first = dj;
  MCALCFIELDS3DTEM::CALC3DTEMDJDM(dj, m, true, 3, nrows, false);
  EXPECT_LT(rel_diff(dj, first), 1e-12);
  MSMAT::SMATDESTROY(G);
}

// The Jacobian of the data the misfit uses: on the forward axis (5 steps per
// decade, the derivative axis 3), for a data set with the 10 us ramp and the
// 300 kHz filter of the examples' data files, G of a few cells against
// central differences of 1e-3 of those data in their resistivities: within
// 1e-4. The derivative axis' data differ from them by far more.
TEST(Sensitivities3D, JacobianOfTheFittedData) {
  grid_fixture::ReleaseGrids teardown;
  auto& grids = M3DTEMVARIABLES::Grids3DTEM;
  grids.resize(1);
  T3DTEMPROBLEM& p = grids[0];
  small_grid(p);
  MTCON::SET(MPARVELOINC::AllConAt(MPARVELOINC::Pos::Solver3DNStepsPrDecDeriv), std::int32_t(3));
  add_loops(p, 1);
  for (int s : p.Tx[0].RxDataSet) {  // the ramp and filter, waveform and filter set 1 of every datum
    MDATA::TWAVESET& w = MDATA::Dat.WaveSet[std::size_t(s - 1)];
    w.Wtype = 3;
    w.NWaves = 1;
    w.Waveforms.assign(1, {});
    w.Waveforms[0].NSubWaves = 1;
    w.Waveforms[0].T0 = {-1e-5};
    w.Waveforms[0].T1 = {0.0};
    w.Waveforms[0].A0 = {1.0};
    w.Waveforms[0].A1 = {0.0};
    MDATA::Dat.SetPar(21, s) = 3;
    MDATA::TFILTERSET& f = MDATA::Dat.FilterSet[std::size_t(s - 1)];
    f.NFilters = 1;
    f.Filters.assign(1, {});
    f.Filters[0].LowPassFreq = {3e5};
    f.Filters[0].LowPassParam = {1.0};
    f.Filters[0].LowPassType = {0};
    const auto& set = MDATA::Dat.DataSet[std::size_t(s - 1)];
    for (int i = set.IDataFirst; i <= set.IDataLast; ++i)
      MEMINV::DataTable(i, 4) = MEMINV::DataTable(i, 5) = 1;
  }
  // The grid's axes as the set-up of the voxel grids makes them.
  auto& tx = p.Tx[0];
  tx.Times = grid_fixture::time_axis(kGates.front(), 1.25 * (kGates.back() + 1e-5), 5, false);
  tx.ECols = static_cast<int>(std::max(tx.Times.size(), tx.TimesDeriv.size())) + 1;
  tx.E.assign(std::size_t(MFWPROBLEMDESCRIPTOR::MFWPROBLEMDESCRIPTORGETNOEDGES(p.MeshDesc)) * tx.ECols, 0.0);
  const int nc = p.LastCell, nrows = MDATA::Dat.NDataT;
  const V air = random_ground(p, 1);
  const std::vector<int> cells{3 * 49 + 3 * 7 + 3, 2 * 49 + 3 * 7 + 4, 1 * 49 + 2 * 7 + 2};
  MSMAT::TSPARSEMATCONTAINER& C = M3DTEMVARIABLES::ConversionMat;
  MSMAT::SMATCREATE(C, nc, 4, "conversionmat");
  int st = 0;
  for (int c = 0; c < nc; ++c) {
    ASSERT_TRUE(air[std::size_t(c)] > 1e-3 || std::find(cells.begin(), cells.end(), c) == cells.end());
    const auto at = std::find(cells.begin(), cells.end(), c);
    if (air[std::size_t(c)] > 1e-3)
      MSMAT::SMATADD_REAL(C, 1.0, c, at == cells.end() ? 0 : 1 + int(at - cells.begin()), st);
  }
  MSMAT::SMATFINALIZE(C);
  const V m{80, 20, 150, 40};
  MTCON::SET(MPARVELOINC::AllConAt(MPARVELOINC::Pos::Solver3DJacobiLimit), 0.0);
  MSMAT::TSPARSEMATCONTAINER G;
  MCALCFIELDS3DTEM::MAKEG3DTEM(G, m, false, nrows, 4, true);
  std::vector<V> cols(4, V(std::size_t(nrows), 0.0));
  for (int r = 0; r < G.nRows; ++r)
    for (int k = G.RowIdx[std::size_t(r)]; k < G.RowIdx[std::size_t(r + 1)]; ++k)
      cols[std::size_t(G.ColIdx[std::size_t(k)])][std::size_t(r)] += G.Values[std::size_t(k)];
  const auto data = [&](const V& par, bool deriv) {
    V fwr(std::size_t(nrows), 0.0);
    MCALCFIELDS3DTEM::CALCFIELDS3DTEM(fwr, par, deriv);
    return fwr;
  };
  for (std::size_t j = 1; j < 4; ++j) {
    V up(m), down(m);
    up[j] *= 1.001;
    down[j] *= 0.999;
    const V a = data(up, false), b = data(down, false);
    V fd(static_cast<std::size_t>(nrows), 0.0);
    for (int i = 0; i < nrows; ++i)
      fd[std::size_t(i)] = (a[std::size_t(i)] - b[std::size_t(i)]) / (0.002 * m[j]);
    EXPECT_LT(rel_diff(cols[j], fd), 1e-4) << "cell " << cells[j - 1];
  }
  EXPECT_GT(rel_diff(data(m, true), data(m, false)), 0.05);

  // The adjoint steppings of a Jacobian share one matrix and factor per
  // matrix step length of the axis: as many builds as distinct lengths, and
  // the same G.
  const V g1 = cols[1];
  data(m, false);
  M3DTEMRESP::TSUBSTEPAXIS ax;
  M3DTEMRESP::substep_axis(tx.Times, ax);
  V tau;
  std::vector<char> build;
  M3DTEMRESP::matrix_step_lengths(ax.t, tau, build);
  std::sort(tau.begin(), tau.end());
  const auto distinct = std::unique(tau.begin(), tau.end()) - tau.begin();
  const std::int64_t b0 = M3DTEMRESP::system_builds();
  MCALCFIELDS3DTEM::MAKEG3DTEM(G, m, false, nrows, 4, false);
  EXPECT_EQ(M3DTEMRESP::system_builds() - b0, distinct);
  EXPECT_LT(distinct, std::ssize(tau));  // fewer than the internal steps
  V again(std::size_t(nrows), 0.0);
  for (int r = 0; r < G.nRows; ++r)
    for (int k = G.RowIdx[std::size_t(r)]; k < G.RowIdx[std::size_t(r + 1)]; ++k)
      if (G.ColIdx[std::size_t(k)] == 1) again[std::size_t(r)] += G.Values[std::size_t(k)];
  EXPECT_LT(rel_diff(again, g1), 1e-12);
  MSMAT::SMATDESTROY(G);
}

}  // namespace

// At the default "Solver3DJacobiLimit" (0.01) the thinning keeps what the
// fitted log data see: over gates of two decades (the transient falls by four
// to five), the columns of a host and of two single cells, one of them deep,
// against central differences of 1e-3 of the data in their resistivities,
// entry by entry relative to the datum (a log-data derivative): within 1 % of
// the column's largest. Thinning against the column's largest raw entry drops
// the late gates (errors of 0.2 to 0.8 of the difference there).
TEST(Sensitivities3D, DefaultThinningKeepsTheLateGates) {
  grid_fixture::ReleaseGrids teardown;
  auto& grids = M3DTEMVARIABLES::Grids3DTEM;
  grids.resize(1);
  T3DTEMPROBLEM& p = grids[0];
  small_grid(p);
  MPARVELOINC::INITCON();  // the default limit; the direct solver and five steps per decade again
  MTCON::SET(MPARVELOINC::AllConAt(MPARVELOINC::Pos::Solver3DType), std::int32_t(10));
  MTCON::SET(MPARVELOINC::AllConAt(MPARVELOINC::Pos::Solver3DNStepsPrDecDeriv), std::int32_t(5));
  ASSERT_EQ(M3DTEMVARIABLES::jacobi_limit(), 0.01);
  const V gates{1e-5, 2e-5, 5e-5, 1e-4, 2e-4, 5e-4, 1e-3};
  grid_fixture::add_transmitter(p, {{-25, -25, 0}, {25, -25, 0}, {25, 25, 0}, {-25, 25, 0}},
                                {{{0, 0, 0, 3}, gates}, {{20, 5, 0, 1}, gates}});
  const int nc = p.LastCell, nrows = MDATA::Dat.NDataT;
  const V air = random_ground(p, 1);
  const std::vector<int> cells{3 * 49 + 3 * 7 + 3, 1 * 49 + 3 * 7 + 4};  // under the loop; deep
  MSMAT::TSPARSEMATCONTAINER& C = M3DTEMVARIABLES::ConversionMat;
  MSMAT::SMATCREATE(C, nc, 3, "conversionmat");
  int st = 0;
  for (int c = 0; c < nc; ++c) {
    const auto at = std::find(cells.begin(), cells.end(), c);
    if (air[std::size_t(c)] > 1e-3)
      MSMAT::SMATADD_REAL(C, 1.0, c, at == cells.end() ? 0 : 1 + int(at - cells.begin()), st);
  }
  MSMAT::SMATFINALIZE(C);
  const V m{50, 20, 10};
  MSMAT::TSPARSEMATCONTAINER G;
  MCALCFIELDS3DTEM::MAKEG3DTEM(G, m, true, nrows, 3, true);
  std::vector<V> cols(3, V(std::size_t(nrows), 0.0));
  for (int r = 0; r < G.nRows; ++r)
    for (int k = G.RowIdx[std::size_t(r)]; k < G.RowIdx[std::size_t(r + 1)]; ++k)
      cols[std::size_t(G.ColIdx[std::size_t(k)])][std::size_t(r)] += G.Values[std::size_t(k)];
  MSMAT::SMATDESTROY(G);
  const auto data = [&](const V& par) {
    V fwr(std::size_t(nrows), 0.0);
    MCALCFIELDS3DTEM::CALCFIELDS3DTEM(fwr, par, true);
    return fwr;
  };
  const V d0 = data(m);
  for (std::size_t j = 0; j < 3; ++j) {
    V up(m), down(m);
    up[j] *= 1.001;
    down[j] *= 0.999;
    const V a = data(up), b = data(down);
    V fd(static_cast<std::size_t>(nrows)), g(static_cast<std::size_t>(nrows));
    double big = 0.0;
    for (int i = 0; i < nrows; ++i) {
      fd[std::size_t(i)] = (a[std::size_t(i)] - b[std::size_t(i)]) / (0.002 * d0[std::size_t(i)]);
      g[std::size_t(i)] = cols[j][std::size_t(i)] * m[j] / d0[std::size_t(i)];
      big = std::max(big, std::abs(fd[std::size_t(i)]));
    }
    for (int i = 0; i < nrows; ++i)
      EXPECT_NEAR(g[std::size_t(i)], fd[std::size_t(i)], 0.01 * big)
          << "parameter " << j + 1 << ", datum " << i + 1;
    EXPECT_LT(rel_diff(g, fd), 0.01) << "parameter " << j + 1;
  }
}
