// Two-dimensional finite-element solves: the set-up rules, the element matrix,
// the two solvers against each other and against half-space and two-layer
// closed forms, reciprocity and the sensitivities.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <thread>
#include <vector>

#include "electrical/cr2.hpp"
#include "electrical/fe2d_fixture.hpp"
#include "support/fatal_message.hpp"

namespace {

using CR2::TSolverPath;
using fe2d_test::cplx;
using fe2d_test::Quad;

constexpr double kPi = std::numbers::pi;

// Unit-square element matrices are exact fractions; the sums of a few terms
// round to a few ulps.
TEST(FeElement, UnitSquareMatrices) {
  const std::vector<double> x{0, 1, 1, 0}, z{0, 0, 1, 1}, zr{0, 0, -1, -1};
  const int nodes[4] = {1, 2, 3, 4};
  std::array<double, 25> ke{}, kr{};
  // Joined by an edge: (1,2), (2,3), (3,4), (4,1); opposite: (1,3), (2,4).
  const auto opposite = [](int i, int j) { return (i + j) % 2 == 0 && i != j; };
  struct Case {
    double k, diag, edge, corner;
  } cases[] = {{0.0, 0.75, -0.25, -0.25}, {1.0, 2071.0 / 2400, -479.0 / 2400, -529.0 / 2400}};
  for (const Case& c : cases) {
    CR2::ELEM(ke, x, z, nodes, c.k);
    CR2::ELEM(kr, x, zr, nodes, c.k);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        const double want = i == j ? c.diag : opposite(i, j) ? c.corner : c.edge;
        EXPECT_NEAR(ke[i + 5 * j], want, 1e-15) << c.k << " " << i << j;
        EXPECT_EQ(kr[i + 5 * j], -ke[i + 5 * j]) << c.k << " " << i << j;
      }
  }
}

TEST(FeSetup, ProfilePointers) {
  for (auto [nx, ny] : {std::pair{2, 2}, {3, 4}, {5, 7}, {2, 9}}) {
    CR2::TCR2INPUT in = fe2d_test::make_record(
        std::vector<double>(nx, 0.0), std::vector<double>(ny, 0.0), {}, {}, [](int, int) { return 1.0; },
        [](int, int) { return 1; }, 1);
    const int nsky = 1 + 2 * (ny - 1) + (nx - 1) * (ny * ny + 2 * ny - 1);
    EXPECT_EQ(in.DiagPtr.back(), nsky) << nx << "x" << ny;
    if (nx == 2 && ny == 2) { EXPECT_EQ(in.DiagPtr, (std::vector<int>{1, 3, 6, 10})); }
  }
}

TEST(FeSetup, GaussLaguerreRule) {
  std::array<double, 4> x{}, w{};
  CR2::GAULAG(x, w, 4, 0.0);
  const double xs[4] = {0.322547689619, 1.745761101158, 4.536620296921, 9.395070912301};
  const double ws[4] = {0.603154104342, 0.357418692438, 0.0388879085150, 0.000539294705561};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(x[i], xs[i], 1e-12);
    EXPECT_NEAR(w[i], ws[i], 1e-12);
  }
}

// The weights integrate the inverse cosine transform of the 2D point source:
// (1/pi) int_0^inf K0(k r) dk = 1/(2r), so 2r sum w K0(k r) - 1 is the rule's
// error at distance r. Reference errors of the rule, 1e-4 absolute.
TEST(FeSetup, WavenumberRule) {
  struct Case {
    double ratio;
    int ngl;
    double err_min, err_max;  // at DistMin and DistMax
  } cases[] = {{1, 2, 0.0095, 0.0095},
               {10, 6, 3.8e-5, 1.4e-3},
               {100, 12, -1.3e-4, 1.3e-3},
               {1000, 18, -1.4e-4, 2.8e-3}};
  const double dmin = 2.5;
  for (const Case& c : cases) {
    std::vector<double> k, w;
    int nk = 0;
    CR2::GETWT(k, w, nk, dmin, c.ratio * dmin);
    ASSERT_EQ(nk, c.ngl + 4) << c.ratio;
    ASSERT_EQ(k.size(), std::size_t(nk));
    for (int i = 1; i < nk; ++i) EXPECT_LT(k[i - 1], k[i]) << c.ratio;
    EXPECT_LT(k[c.ngl - 1], 1 / (2 * dmin));
    EXPECT_GT(k[c.ngl], 1 / (2 * dmin));
    const auto err = [&](double r) {
      double s = 0;
      for (int i = 0; i < nk; ++i) s += w[i] * std::cyl_bessel_k(0.0, k[i] * r);
      return 2 * r * s - 1;
    };
    EXPECT_NEAR(err(dmin), c.err_min, 1e-4) << c.ratio;
    EXPECT_NEAR(err(c.ratio * dmin), c.err_max, 1e-4) << c.ratio;
    // With more Legendre points for wider ranges the error stays within 0.3 %
    // over the whole range (a rule capped at 6 points errs by 51 % at 1000).
    if (c.ratio >= 10) {
      for (double r = dmin; r <= c.ratio * dmin; r *= 1.1)
        EXPECT_LT(std::abs(err(r)), 3e-3) << c.ratio << " " << r;
    }
  }
}

TEST(FeSetup, FailuresEndTheRun) {
  // A current and a potential electrode on one node.
  const std::vector<double> x{0, 1, 2, 3}, z{0, 0, 0, 0};  // per node
  const std::vector<int> elec{1, 4};
  const std::vector<int> qa{1}, qb{2}, qm{1}, qn{2};
  double dmin = 0, dmax = 0;
  EXPECT_EQ(test_support::fatal_message([&] { CR2::MINMAXD(x, z, elec, qa, qb, qm, qn, 1, dmin, dmax); }),
            "Current and potential electrodes of a quadrupole share a mesh node (DistMin = 0). Error in "
            "subroutine MinMaxD");
  // A Laguerre rule far beyond the guesses' reach does not converge in 10 steps.
  std::vector<double> xs(60), ws(60);
  EXPECT_EQ(test_support::fatal_message([&] { CR2::GAULAG(xs, ws, 60, 50.0); }),
            "too many iterations in gaulag");
}

// A section of nx by nz nodes (spacing 1 m across, 0.5 m down) with electrodes
// on the surface nodes of the given columns; element (i, j) in cell
// ((i - 1) / 2) * cells_down + min((j - 1) / 2, cells_down - 1) + 1.
struct Section {
  int nx, nz;
  std::vector<int> columns;
  std::vector<Quad> quads;
  int cells_down = 3;
  int ncell() const { return ((nx - 2) / 2 + 1) * cells_down; }
  std::function<int(int, int)> cell() const {
    return [c = cells_down](int i, int j) { return ((i - 1) / 2) * c + std::min((j - 1) / 2, c - 1) + 1; };
  }
  CR2::TCR2INPUT record(const std::function<cplx(int, int)>& sigma) const {
    std::vector<double> x, z;
    for (int i = 0; i < nx; ++i) x.push_back(i * 1.0);
    for (int j = 0; j < nz; ++j) z.push_back(j * 0.5 + 0.02 * j * j);
    std::vector<int> elec;
    for (int c : columns) elec.push_back(fe2d_test::node(c, 1, nz));
    return fe2d_test::make_record(x, z, elec, quads, sigma, cell(), ncell());
  }
};

cplx complex_sigma(int i, int j) {
  return {0.01 * (1.0 + 0.5 * std::sin(0.7 * i + 0.3 * j)), 0.002 * std::cos(0.4 * i - 0.9 * j)};
}

const Section kSmall{
    21, 10, {4, 7, 9, 12, 15, 18}, {{1, 2, 3, 4}, {2, 3, 4, 5}, {1, 6, 2, 5}, {3, 4, 1, 6}, {5, 6, 1, 2}}};

double max_abs(const std::vector<cplx>& v) {
  double m = 0;
  for (const cplx& c : v) m = std::max(m, std::abs(c));
  return m;
}

// Layer and profile solvers on 41 x 15 nodes: the same potentials and
// responses to rounding of the two factorisations (1e-10 relative).
TEST(FeSolve, LayerEqualsProfileReference) {
  const Section sec{
      41, 15, {3, 8, 14, 20, 27, 33, 39}, {{1, 2, 3, 4}, {2, 5, 3, 4}, {1, 7, 3, 5}, {6, 4, 2, 1}}};
  fe2d_test::single_blas_thread();
  for (bool real : {false, true}) {
    const auto sigma = [real](int i, int j) {
      const cplx s = complex_sigma(i, j);
      return real ? cplx(s.real()) : s;
    };
    CR2::TCR2INPUT layer = sec.record(sigma), profile = sec.record(sigma);
    layer.DoSens = profile.DoSens = false;
    auto store = fe2d_test::make_store(sec.quads.size(), sec.ncell(), 1);
    std::vector<cplx> rl(sec.quads.size()), rp(sec.quads.size());
    CR2::FORJAC(layer, rl, store, 1, 0.0, TSolverPath::Layer);
    CR2::FORJAC(profile, rp, store, 1, 0.0, TSolverPath::Profile);
    const double scale = max_abs(profile.Pot);
    for (std::size_t n = 0; n < layer.Pot.size(); ++n)
      EXPECT_LT(std::abs(layer.Pot[n] - profile.Pot[n]), 1e-10 * scale) << real << " " << n;
    for (std::size_t q = 0; q < rl.size(); ++q) {
      EXPECT_LT(std::abs(rl[q] - rp[q]), 1e-10 * std::abs(rp[q])) << real << " " << q;
      if (real) {
        EXPECT_LT(std::abs(rl[q].imag()), 1e-14 * std::abs(rl[q].real())) << q;
        EXPECT_LT(std::abs(rp[q].imag()), 1e-14 * std::abs(rp[q].real())) << q;
      }
    }
  }
}

// Wenner arrays on a graded mesh of 8 node columns per a over +-4a, 20 columns
// growing by 1.3 on each side and 41 node rows from a/8 growing by 1.15: spacing
// a (8 columns per spacing) and 2a (16). Errors of this mesh: -0.48 % and
// -0.19 % over the half-space, -0.35 % and -0.12 % over the two layers.
struct Sounding {
  double a;
  double response(const std::function<cplx(int, int)>& sigma, double spacing) const {
    const std::vector<double> x = fe2d_test::graded_columns(a, 8, 4.0, 20, 1.3);
    const std::vector<double> z = fe2d_test::graded_rows(a / 8, 1.15, 41);
    const int ny = static_cast<int>(z.size());
    std::vector<int> elec;
    for (double pos : {-1.5 * spacing, -0.5 * spacing, 0.5 * spacing, 1.5 * spacing}) {
      const auto at = std::find_if(x.begin(), x.end(),
                                   [&](double v) { return std::abs(v - pos) < 1e-9 * a; });
      elec.push_back(fe2d_test::node(static_cast<int>(at - x.begin()) + 1, 1, ny));
    }
    CR2::TCR2INPUT in = fe2d_test::make_record(
        x, z, elec, {{1, 4, 2, 3}}, sigma, [](int, int) { return 1; }, 1);
    in.DoSens = false;
    auto store = fe2d_test::make_store(1, 1, 1);
    std::vector<cplx> r(1);
    CR2::FORJAC(in, r, store, 1, 0.0);
    return r[0].real();
  }
};

TEST(FeSolve, WennerOverHalfSpaceAndTwoLayers) {
  fe2d_test::single_blas_thread();
  const double a = 10.0, sigma = 0.01;
  const Sounding snd{a};
  const auto half_space = [&](int, int) { return sigma; };
  const double e1 = snd.response(half_space, a) * (2 * kPi * sigma * a) - 1;
  const double e2 = snd.response(half_space, 2 * a) * (2 * kPi * sigma * 2 * a) - 1;
  EXPECT_LT(std::abs(e1), 6e-3);
  EXPECT_NEAR(e1, -4.7e-3, 3e-4);  // a reference computation of this scheme
  EXPECT_LT(e1, e2);               // both low, twice the columns at least halve the error
  EXPECT_LT(e2, 0.0);
  EXPECT_GT(e2, 0.5 * e1);

  // 100 over 10 Ohm m, the boundary on node row 7: image series
  // V(r) = rho1/(2 pi) (1/r + 2 sum_n k^n / sqrt(r^2 + (2 n h)^2)).
  const double h = fe2d_test::graded_rows(a / 8, 1.15, 41)[6];
  const double rho1 = 100, rho2 = 10, kr = (rho2 - rho1) / (rho2 + rho1);
  const auto v = [&](double r) {
    double s = 1 / r, kn = 1;
    for (int n = 1; n < 400; ++n) {
      kn *= kr;
      s += 2 * kn / std::hypot(r, 2 * n * h);
    }
    return rho1 / (2 * kPi) * s;
  };
  const auto two_layer = [&](int, int j) { return j < 7 ? 1 / rho1 : 1 / rho2; };
  for (double spacing : {a, 2 * a}) {
    const double err = snd.response(two_layer, spacing) / (2 * (v(spacing) - v(2 * spacing))) - 1;
    EXPECT_LT(std::abs(err), spacing == a ? 6e-3 : 2e-3) << spacing;
  }
}

// Reciprocity and the central differences of one cell, on the small section
// with a complex conductivity per cell; both solvers.
TEST(FeSolve, ReciprocityAndSensitivities) {
  fe2d_test::single_blas_thread();
  Section sec = kSmall;
  const std::size_t nq = sec.quads.size();
  for (std::size_t q = 0; q < nq; ++q) {  // the reciprocal of every quadrupole after it
    const Quad d = sec.quads[q];
    sec.quads.push_back({d.m, d.n, d.a, d.b});
  }
  const int ncell = sec.ncell(), nquad = static_cast<int>(sec.quads.size());
  const auto cell_sigma = [&](int c) { return complex_sigma(c, 2 * c); };
  const auto sigma = [&, cell = sec.cell()](int i, int j) { return cell_sigma(cell(i, j)); };
  for (TSolverPath path : {TSolverPath::Layer, TSolverPath::Profile}) {
    CR2::TCR2INPUT in = sec.record(sigma);
    auto store = fe2d_test::make_store(nquad, ncell, 2);
    std::vector<cplx> r(nquad);
    CR2::FORJAC(in, r, store, 2, 0.0, path);
    for (int q = 1; q <= int(nq); ++q) {
      EXPECT_LT(std::abs(r[q - 1] - r[q - 1 + nq]), 1e-10 * std::abs(r[q - 1])) << q;
      double smax = 0;
      for (int c = 1; c <= ncell; ++c) smax = std::max(smax, std::abs(fe2d_test::sens(store, q, c, 2)));
      for (int c = 1; c <= ncell; ++c) {
        EXPECT_LT(std::abs(fe2d_test::sens(store, q, c, 2) - fe2d_test::sens(store, q + nq, c, 2)),
                  1e-10 * smax)
            << q << " " << c;
        EXPECT_EQ(fe2d_test::sens(store, q, c, 1), cplx(0.0));  // the other slot untouched
      }
    }
    if (path == TSolverPath::Profile) continue;
    // S(q, c) = -dR_q/dsigma_c: differences of sigma_c (1 +- h), truncation h^2.
    const double h = 1e-4;
    for (int c : {1, 5, 14, ncell}) {
      std::vector<cplx> rp(nquad), rm(nquad);
      for (auto [f, out] : {std::pair{1 + h, &rp}, {1 - h, &rm}}) {
        CR2::TCR2INPUT pert = sec.record(sigma);
        pert.DoSens = false;
        for (int e = 0; e < pert.NElem; ++e)
          if (pert.ElemCell[e] == c) pert.ElemLogSigma[e] += std::log(f);
        CR2::FORJAC(pert, *out, store, 1, 0.0);
      }
      for (int q = 1; q <= nquad; ++q) {
        const cplx fd = (rp[q - 1] - rm[q - 1]) / (2 * h * cell_sigma(c));
        const cplx s = fe2d_test::sens(store, q, c, 2);
        EXPECT_LT(std::abs(fd + s), 1e-6 * std::abs(s)) << "cell " << c << " quadrupole " << q;
      }
    }
  }
}

// A homogeneous section: sum_c sigma S(q, c) = R_q (the response is of degree
// -1 in the conductivity; the grounded node's share is below 1e-8). A = B gives
// zero; clear masks and DoSens false leave the store as it was.
TEST(FeSolve, HomogeneitySumAndUntouchedStore) {
  fe2d_test::single_blas_thread();
  Section sec = kSmall;
  sec.quads.push_back({2, 2, 3, 4});  // A = B
  const int ncell = sec.ncell(), nquad = static_cast<int>(sec.quads.size());
  const cplx sigma(0.02, 0.003), fill(7.0, -7.0);
  CR2::TCR2INPUT in = sec.record([&](int, int) { return sigma; });
  auto store = fe2d_test::make_store(nquad, ncell, 1, fill);
  const std::vector<int> clear_cells{3, 8, ncell};
  for (int q = 1; q <= nquad; ++q)
    for (int c : clear_cells) store.Mask[(q - 1) * ncell + c - 1] = 0;
  std::vector<cplx> r(nquad);
  CR2::FORJAC(in, r, store, 1, 0.0);
  for (int q = 1; q <= nquad; ++q)
    for (int c = 1; c <= ncell; ++c) {
      const cplx v = fe2d_test::sens(store, q, c, 1);
      if (!store.marked(q, c)) EXPECT_EQ(v, fill) << q << " " << c;
      else if (q == nquad) EXPECT_EQ(v, cplx(0.0)) << c;
      else EXPECT_NE(v, fill);
    }
  EXPECT_EQ(r[nquad - 1], cplx(0.0));

  // Every cell marked: the homogeneity sum.
  auto all = fe2d_test::make_store(nquad, ncell, 1);
  CR2::FORJAC(in, r, all, 1, 0.0);
  for (int q = 1; q < nquad; ++q) {
    cplx sum = 0.0;
    for (int c = 1; c <= ncell; ++c) sum += sigma * fe2d_test::sens(all, q, c, 1);
    EXPECT_LT(std::abs(sum - r[q - 1]), 1e-8 * std::abs(r[q - 1])) << q;
  }

  in.DoSens = false;
  const auto before = store.Sens;
  std::vector<cplx> r2(nquad);
  CR2::FORJAC(in, r2, store, 1, 0.0);
  EXPECT_EQ(store.Sens, before);
  EXPECT_EQ(r2, r);
}

// Four threads, each with its own record on its own frequency (conductivity),
// give the serial results bitwise.
TEST(FeSolve, ThreadsGiveTheSerialResults) {
  fe2d_test::single_blas_thread();
  constexpr int kThreads = 4;
  const int ncell = kSmall.ncell(), nquad = static_cast<int>(kSmall.quads.size());
  const auto run = [&](int f, std::vector<cplx>& r, MIP2DJACOBIAN::TIP2DKERNELS& store) {
    CR2::TCR2INPUT in = kSmall.record(
        [f](int i, int j) { return complex_sigma(i + f, j) * (1.0 + 0.3 * f); });
    CR2::FORJAC(in, r, store, f + 1, 10.0 * f);
  };
  auto serial = fe2d_test::make_store(nquad, ncell, kThreads), parallel = serial;
  std::vector<std::vector<cplx>> rs(kThreads, std::vector<cplx>(nquad)), rp = rs;
  for (int f = 0; f < kThreads; ++f) run(f, rs[f], serial);
  std::vector<std::thread> pool;
  for (int f = 0; f < kThreads; ++f) pool.emplace_back([&, f] { run(f, rp[f], parallel); });
  for (auto& t : pool) t.join();
  EXPECT_EQ(rp, rs);
  EXPECT_EQ(parallel.Sens, serial.Sens);
}

// A section without conductivity is singular: both solvers end the run naming
// the frequency and the wavenumber.
TEST(FeSolve, SingularSystemEndsTheRun) {
  for (TSolverPath path : {TSolverPath::Layer, TSolverPath::Profile}) {
    CR2::TCR2INPUT in = kSmall.record([](int i, int) { return i < 10 ? cplx(0.0) : cplx(0.01); });
    auto store = fe2d_test::make_store(in.NQuad, in.NCell, 1);
    std::vector<cplx> r(in.NQuad);
    EXPECT_EQ(
        test_support::fatal_message([&] { CR2::FORJAC(in, r, store, 1, 12.5, path); }),
        "Finite-element system not solvable at frequency   1.2500E+01 Hz, wavenumber  1. Error in subroutine "
        "Forward");
  }
}

}  // namespace
