// Loop fields on the MRS grid planes against the Biot-Savart law, their mirror
// path, the distance window, threads, and the polarisation-ellipse components.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "forward/kernels/kernel_state.hpp"
#include "model/mmrs_loops.hpp"
#include "mrs/biot_savart.hpp"
#include "mrs/mmrsprocedures.hpp"
#include "mrs/mrs_settings.hpp"
#include "support/fatal_message.hpp"
#include "support/threads.hpp"

namespace {

using namespace MMRSPROCEDURES;
using cd = std::complex<double>;
using Vec = std::vector<double>;
using CVec = std::vector<cd>;
using test_support::fatal_message;

// Static kernels of a plane at depth z (m) on the radii 10^(k/10), k = -40..60:
// the line-dipole forms whose wire integrals are the Biot-Savart field.
struct StaticKernels {
  Vec rad;
  CVec h, z;
  explicit StaticKernels(double depth, int k_last = 60) {
    for (int k = -40; k <= k_last; ++k) {
      const double r = std::pow(10.0, k / 10.0);
      const double d3 = std::pow(r * r + depth * depth, 1.5);
      rad.push_back(r);
      h.emplace_back(-depth / d3);
      z.emplace_back(r / d3);
    }
  }
};

// Data set 1 is a single loop, set 2 a separate-loop set: the same grid is then
// computed at every point.
class LoopFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MMRS::EarthField.assign(2, MMRS::TMRSEARTHFIELD{});
    MMRS::EarthField[0].FLarmor = MMRS::EarthField[1].FLarmor = -2000.0;
    MMRS::TwoLoopsFlag = {0, 1};
  }
  void TearDown() override {
    MMRS::EarthField.clear();
    MMRS::TwoLoopsFlag.clear();
  }
  // Prepares `S` for a plane at depth z over a resistive half-space.
  static void set_plane(TKERNELSTATE& S, double z, const std::vector<std::array<double, 4>>& wires) {
    S.NLay = 1;
    S.Sigma[1] = 1e-6;
    S.MyR[1] = 1.0;
    S.Epsi[1] = 0.0;
    S.TxZ = 0.0;
    S.RxZ = z;
    S.TxWires = wires;
  }
  struct Plane {
    CVec hx, hy, hz;
  };
  static Plane plane(TKERNELSTATE& S, int set, const Vec& x, const Vec& y, const StaticKernels& k) {
    Plane p;
    const std::size_t n = x.size() * y.size();
    p.hx.assign(n, cd(NAN, NAN));
    p.hy = p.hz = p.hx;
    double lo = 0.0, hi = 0.0;
    int dist_flag = 0, err = 0;
    LINELOOPGRIDPLANE2(S, set, 1, lo, hi, dist_flag, x, y, p.hx, p.hy, p.hz, err, k.rad, k.h, k.z);
    return p;
  }
  mrs_test::GridSettings settings_;
};

TEST_F(LoopFieldTest, SquareLoopFieldFollowsBiotSavart) {
  const auto wires = mrs_test::square_loop(100.0);
  Vec x, z;
  MAKEXYZVECSHALLOW(100.0, 1, Vec{}, x, z);
  ASSERT_EQ(x.size(), 96u);
  TKERNELSTATE& S = KernelState();
  for (double depth : {1.0, 10.0, 50.0}) {
    set_plane(S, depth, wires);
    const StaticKernels k(depth);
    const Plane p = plane(S, 1, x, x, k);
    // The Catmull-Rom table and the r/15 trapezoid steps; a reference computation
    // of this scheme gave 0.4 % inside and 0.75 % on the whole grid.
    double worst_inside = 0.0, worst = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
      for (std::size_t j = 0; j < x.size(); ++j) {
        const auto h = mrs_test::wires_field(wires, x[j], x[i], depth);
        const std::size_t q = j + x.size() * i;
        const double err = std::sqrt(std::norm(p.hx[q] - h[0]) + std::norm(p.hy[q] - h[1]) +
                                     std::norm(p.hz[q] - h[2]));
        const double rel = err / std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
        worst = std::max(worst, rel);
        if (std::abs(x[j]) <= 100.0 && std::abs(x[i]) <= 100.0) worst_inside = std::max(worst_inside, rel);
      }
    EXPECT_LT(worst_inside, 5e-3) << depth;
    EXPECT_LT(worst, 1e-2) << depth;
  }
  // The closed form on the axis of a square of side a.
  const double a = 100.0, depth = 10.0;
  const double axis = a * a /
                      (2.0 * M_PI * (depth * depth + a * a / 4.0) * std::sqrt(depth * depth + a * a / 2.0));
  EXPECT_NEAR(axis, 8.5716e-3, 5e-8);
  EXPECT_NEAR(std::abs(mrs_test::wires_field(wires, 0.0, 0.0, depth)[2]), axis, 1e-14);
}

TEST_F(LoopFieldTest, ClosedFormStaticFieldIsTheBiotSavartField) {
  // Its part of the loop field taken out of the table, the rest of the field is
  // the wire integrals of a table of zeros in a static earth. Points beside and
  // beyond the wire ends (where the end terms nearly cancel), up to 1e4 m away,
  // on an open shape of unequal wires.
  const std::vector<std::array<double, 4>> wires{{-25, -25, 25, -25}, {25, -25, 25, 25}, {25, 25, -40, 10}};
  const Vec x{-1e4, -300.0, -25.0, 0.0, 24.99, 25.01, 1e3}, y{-2e3, -25.0, -24.9, 3.0, 25.0, 1e4};
  for (double depth : {0.01, 1.0, 30.0}) {
    const std::size_t n = x.size() * y.size();
    CVec hx(n, 1.0), hy(n, 2.0), hz(n, 3.0);
    ADDSTATICLOOPFIELD(wires, depth, false, x, y, hx, hy, hz);
    for (std::size_t i = 0; i < y.size(); ++i)
      for (std::size_t j = 0; j < x.size(); ++j) {
        const auto h = mrs_test::wires_field(wires, x[j], y[i], depth);
        const std::size_t q = j + x.size() * i;
        const double size = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
        EXPECT_NEAR(
            std::abs(hx[q] - 1.0 - h[0]) + std::abs(hy[q] - 2.0 - h[1]) + std::abs(hz[q] - 3.0 - h[2]), 0.0,
            1e-6 * size + 1e-15)
            << depth << " " << x[j] << " " << y[i];
      }
  }
  // A square's mirrored quadrant equals its every point.
  const auto square = mrs_test::square_loop(50.0);
  const Vec s{-80.0, -25.0, -3.0, 3.0, 25.0, 80.0};
  CVec mx(36), my(36), mz(36), ex(36), ey(36), ez(36);
  ADDSTATICLOOPFIELD(square, 0.5, true, s, s, mx, my, mz);
  ADDSTATICLOOPFIELD(square, 0.5, false, s, s, ex, ey, ez);
  for (std::size_t q = 0; q < 36; ++q) {
    const double size = std::abs(ex[q]) + std::abs(ey[q]) + std::abs(ez[q]);
    EXPECT_LT(std::abs(mx[q] - ex[q]) + std::abs(my[q] - ey[q]) + std::abs(mz[q] - ez[q]), 1e-12 * size) << q;
  }
  // The static kernels are the line-dipole forms of the table.
  const StaticKernels k(2.0);
  CVec h(k.rad.size()), z(k.rad.size());
  STATICLINEKERNELS(2.0, k.rad, h, z);
  for (std::size_t i = 0; i < k.rad.size(); ++i) {
    EXPECT_NEAR(h[i].real(), k.h[i].real(), 1e-14 * std::abs(k.h[i]));
    EXPECT_NEAR(z[i].real(), k.z[i].real(), 1e-14 * std::abs(k.z[i]));
  }
}

TEST_F(LoopFieldTest, MirroredQuadrantEqualsEveryPoint) {
  const auto wires = mrs_test::square_loop(100.0);
  Vec x;
  MAKEXYZVECDEEP(100.0, 1, x);
  TKERNELSTATE& S = KernelState();
  set_plane(S, 10.0, wires);
  const StaticKernels k(10.0);
  const Plane mirrored = plane(S, 1, x, x, k);
  const Plane every = plane(S, 2, x, x, k);
  double worst = 0.0;
  for (std::size_t q = 0; q < every.hz.size(); ++q) {
    const double size = std::sqrt(std::norm(every.hx[q]) + std::norm(every.hy[q]) + std::norm(every.hz[q]));
    const double diff = std::sqrt(std::norm(mirrored.hx[q] - every.hx[q]) +
                                  std::norm(mirrored.hy[q] - every.hy[q]) +
                                  std::norm(mirrored.hz[q] - every.hz[q]));
    worst = std::max(worst, diff / size);
  }
  // The wire integral steps by r/15 from each wire's first end, so a point and its
  // mirror image are integrated on mirrored but different nodes: the paths agree
  // to the quadrature's accuracy (0.25 % worst here), not to rounding. A wrong
  // mirror sign or a misplaced point would differ by the whole field.
  EXPECT_LT(worst, 5e-3);
  // A grid with an odd count is computed at every point (no middle row is left).
  Vec odd = x;
  odd.insert(odd.begin() + static_cast<long>(x.size() / 2), 0.0);
  const Plane p = plane(S, 1, odd, x, k);
  for (const cd& v : p.hz) ASSERT_TRUE(std::isfinite(v.real()));
}

// The plane routine reads the tables in place, integrates both kernels on one
// pass over a wire's nodes and carries the table interval from node to node; the
// point routine copies each point's window and takes a log10 per node. Both
// are the same quadrature: on the mirrored square and on a pentagon (wires at
// every angle, every point computed) they agree to rounding. The square's
// quadrant is computed, the rest mirrored.
TEST_F(LoopFieldTest, PlaneRoutineEqualsThePointRoutine) {
  std::vector<std::array<double, 4>> pentagon;
  for (int i = 0; i < 5; ++i) {
    const double a = 0.3 + 2.0 * M_PI * i / 5, b = 0.3 + 2.0 * M_PI * (i + 1) / 5;
    pentagon.push_back({60 * std::cos(a), 60 * std::sin(a), 60 * std::cos(b), 60 * std::sin(b)});
  }
  Vec square_x;
  MAKEXYZVECDEEP(100.0, 1, square_x);
  Vec free_x;
  for (int i = 0; i < 24; ++i) free_x.push_back(-170.0 + 14.7 * i);
  struct Case {
    std::vector<std::array<double, 4>> wires;
    const Vec* x;
    int set;
  };
  TKERNELSTATE& S = KernelState();
  for (const Case& c : {Case{mrs_test::square_loop(100.0), &square_x, 1}, Case{pentagon, &free_x, 2}}) {
    const double depth = 7.0;
    set_plane(S, depth, c.wires);
    const StaticKernels k(depth);
    const Plane p = plane(S, c.set, *c.x, *c.x, k);
    const Vec& x = *c.x;
    double worst = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
      for (std::size_t j = 0; j < x.size(); ++j) {
        if (c.set == 1 && (x[j] < 0.0 || x[i] < 0.0)) continue;  // the mirrored points: see above
        cd h1, h2, hz, unused;
        double lo = 0.0, hi = 0.0;
        int flag = 0, err = 0;
        S.RxX = x[j];
        S.RxY = x[i];
        S.RxType = 1;
        LINELOOPGRID(S, lo, hi, flag, k.rad, k.h, k.z, h1, h2, err);
        S.RxType = 3;
        LINELOOPGRID(S, lo, hi, flag, k.rad, k.h, k.z, hz, unused, err);
        const std::size_t q = j + x.size() * i;
        const double size = std::sqrt(std::norm(h1) + std::norm(h2) + std::norm(hz));
        const double diff = std::sqrt(std::norm(p.hx[q] - h1) + std::norm(p.hy[q] + h2) +
                                      std::norm(p.hz[q] - hz));
        worst = std::max(worst, diff / size);
      }
    EXPECT_LT(worst, 1e-11) << c.wires.size() << " wires";
  }
}

// The weights of a wide grid give the field of every middle sub-grid (a
// shallower plane's) as the plane routine computes it there: the quadrant
// path of the square and the every-point path of a shifted pentagon.
TEST_F(LoopFieldTest, WeightsGiveThePlaneRoutinesFieldOnSubGrids) {
  std::vector<std::array<double, 4>> pentagon;
  for (int i = 0; i < 5; ++i) {
    const double a = 0.3 + 2.0 * M_PI * i / 5, b = 0.3 + 2.0 * M_PI * (i + 1) / 5;
    pentagon.push_back({20 + 60 * std::cos(a), 60 * std::sin(a), 20 + 60 * std::cos(b), 60 * std::sin(b)});
  }
  Vec square_x;
  MAKEXYZVECDEEP(100.0, 1, square_x);
  Vec free_x;
  for (int i = 0; i < 20; ++i) free_x.push_back(-150.0 + 15.3 * i);
  struct Case {
    std::vector<std::array<double, 4>> wires;
    const Vec* x;
    int set, cut;  // samples left out at each end of the sub-grid
  };
  TKERNELSTATE& S = KernelState();
  for (const Case& c : {Case{mrs_test::square_loop(100.0), &square_x, 1, 3}, Case{pentagon, &free_x, 2, 2}}) {
    const double depth = 12.0;
    set_plane(S, depth, c.wires);
    const StaticKernels k(depth);
    const Vec& x = *c.x;
    TLOOPFIELDWEIGHTS w;
    LOOPFIELDWEIGHTS(c.wires, QUADRANTGRID(c.set, 1, static_cast<int>(x.size()), static_cast<int>(x.size())),
                     x, x, k.rad, w);
    ASSERT_EQ(w.Quadrant, c.set == 1);
    for (int cut : {0, c.cut}) {
      const Vec sub(x.begin() + cut, x.end() - cut);
      const Plane p = plane(S, c.set, sub, sub, k);
      const int n = static_cast<int>(sub.size());
      CVec hx(p.hx.size()), hy(hx.size()), hz(hx.size());
      LOOPFIELDFROMWEIGHTS(w, cut, n, cut, n, k.h, k.z, hx, hy, hz);
      double worst = 0.0;
      for (std::size_t q = 0; q < hx.size(); ++q) {
        const double size = std::sqrt(std::norm(p.hx[q]) + std::norm(p.hy[q]) + std::norm(p.hz[q]));
        const double diff = std::sqrt(std::norm(hx[q] - p.hx[q]) + std::norm(hy[q] - p.hy[q]) +
                                      std::norm(hz[q] - p.hz[q]));
        worst = std::max(worst, diff / size);
      }
      EXPECT_LT(worst, 1e-12) << c.wires.size() << " wires, cut " << cut;
    }
  }
}

TEST_F(LoopFieldTest, DistanceWindowOfAPoint) {
  TKERNELSTATE& S = KernelState();
  const StaticKernels k(10.0);
  struct Case {
    double x;
    bool wires;
    std::string message;
  };
  const Case cases[] = {
      {-50.0 + 1.2e-4, true,
       "Minimum distance from Rx to any point on the Tx wire is to small.. Error in subroutine LineLoopGrid"},
      {7e5, true,
       "Maximum istance from Rx to any point on the Tx wire is to large.. Error in subroutine LineLoopGrid"},
      {0.0, false, ""},
  };
  for (const Case& c : cases) {
    set_plane(S, 10.0, c.wires ? mrs_test::square_loop(100.0) : std::vector<std::array<double, 4>>{});
    // The first case lies 1.2e-4 m inside the wire y = -50.
    S.RxX = c.x < 0.0 ? 0.0 : c.x;
    S.RxY = c.x < 0.0 ? c.x : 0.0;
    S.RxType = 1;
    double lo = 0.0, hi = 0.0;
    int flag = 0, err = 0;
    cd h1(1.0), h2(1.0);
    EXPECT_EQ(fatal_message([&] { LINELOOPGRID(S, lo, hi, flag, k.rad, k.h, k.z, h1, h2, err); }), c.message);
    if (c.message.empty()) {
      EXPECT_EQ(h1, cd(0.0));
      EXPECT_EQ(h2, cd(0.0));
      EXPECT_EQ(err, 0);
    }
  }
  // DistFlag 1 keeps the caller's window and becomes 2 after the first point.
  set_plane(S, 10.0, mrs_test::square_loop(100.0));
  S.RxX = S.RxY = 0.0;
  S.RxType = 3;
  double lo = 1.0, hi = 1000.0;
  int flag = 1, err = 0;
  cd h1, h2;
  LINELOOPGRID(S, lo, hi, flag, k.rad, k.h, k.z, h1, h2, err);
  EXPECT_EQ(flag, 2);
  EXPECT_EQ(lo, 1.0);
  EXPECT_EQ(hi, 1000.0);
  EXPECT_NEAR(std::abs(h1), std::abs(mrs_test::wires_field(S.TxWires, 0, 0, 10)[2]), 1e-3 * std::abs(h1));
  // A table that stops short of the window ends the run instead of reading past it.
  const StaticKernels short_table(10.0, 20);
  flag = 0;
  S.RxX = 150.0;
  EXPECT_EQ(fatal_message([&] {
              LINELOOPGRID(S, lo, hi, flag, short_table.rad, short_table.h, short_table.z, h1, h2, err);
            }),
            "The radial kernel table does not cover the distances from  7.9433E+01 to  3.2673E+02. Error in "
            "subroutine "
            "LineLoopGrid");
}

TEST_F(LoopFieldTest, PlanesOnThreadsEqualTheSerialPass) {
  const auto wires = mrs_test::square_loop(100.0);
  Vec x;
  MAKEXYZVECDEEP(100.0, 1, x);
  const int n_planes = 16;
  std::vector<Plane> serial(n_planes), threaded(n_planes);
  const auto run = [&](std::vector<Plane>& out, int threads) {
    test_support::set_threads(threads);
#pragma omp parallel for schedule(dynamic) num_threads(threads)
    for (int p = 0; p < n_planes; ++p) {
      TKERNELSTATE& S = KernelState();
      const double depth = 2.0 + 5.0 * p;
      set_plane(S, depth, wires);
      out[static_cast<std::size_t>(p)] = plane(S, 1 + p % 2, x, x, StaticKernels(depth));
    }
  };
  run(serial, 1);
  run(threaded, 4);
  test_support::set_threads(1);
  for (int p = 0; p < n_planes; ++p) {
    const auto i = static_cast<std::size_t>(p);
    EXPECT_EQ(threaded[i].hx, serial[i].hx) << p;
    EXPECT_EQ(threaded[i].hy, serial[i].hy) << p;
    EXPECT_EQ(threaded[i].hz, serial[i].hz) << p;
  }
}

// ---- Polarisation ellipse ------------------------------------------------------

using V3 = std::array<double, 3>;
V3 cross(const V3& a, const V3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

struct Ellipse {
  cd alpha, beta, phase, ux, uy, uz;
};
Ellipse decompose(double incl, double decl, cd hx, cd hy, cd hz) {
  CVec a(1), b(1), f(1), ux(1), uy(1), uz(1);
  ELLIPDECOMP(incl, decl, CVec{hx}, CVec{hy}, CVec{hz}, a, b, f, 1, 1, ux, uy, uz);
  return {a[0], b[0], f[0], ux[0], uy[0], uz[0]};
}

TEST(EllipDecomp, RecoversTheSemiAxesPhaseAndSenseOfRotation) {
  const double c2 = double(0.70710677f) * std::sqrt(2.0);
  EXPECT_NEAR(c2, 0.999999982885729, 1e-15);
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  for (int trial = 0; trial < 200; ++trial) {
    const double incl = 180.0 * u01(gen) - 90.0, decl = 360.0 * u01(gen);
    const double ri = incl * M_PI / 180.0, rd = decl * M_PI / 180.0;
    const V3 b{std::cos(ri) * std::cos(rd), -std::cos(ri) * std::sin(rd), std::sin(ri)};
    // u: a random vector made perpendicular to b; |beta| <= 0.9 a keeps the axis
    // well defined (it is ill-conditioned as the ellipse nears a circle).
    V3 u = cross(b, V3{u01(gen) - 0.5, u01(gen) - 0.5, u01(gen) - 0.5});
    const double nu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double& v : u) v /= nu;
    const V3 v = cross(b, u);
    const double a = 0.1 + u01(gen), beta = 0.9 * a * (2.0 * u01(gen) - 1.0), phi = 6.0 * u01(gen) - 3.0,
                 along = u01(gen);
    const cd e = std::polar(1.0, phi);
    cd h[3];
    for (int i = 0; i < 3; ++i) h[i] = e * (a * u[i] + cd(0.0, beta) * v[i]) + along * b[i];
    const Ellipse r = decompose(incl, decl, h[0], h[1], h[2]);
    EXPECT_NEAR(r.alpha.real(), a * c2, 1e-14 * a);
    EXPECT_EQ(r.alpha.imag(), 0.0);
    // D = E - |S| cancels: the rounding of sqrt(D) grows as a^2/|beta|.
    EXPECT_NEAR(r.beta.real(), beta * c2, 1e-14 * a + 1e-15 * a * a / std::abs(beta)) << trial;
    EXPECT_EQ(r.beta.imag(), 0.0);
    // The axis is +-u with the phase factor of the same sign.
    const double sign = (r.ux.real() * u[0] + r.uy.real() * u[1] + r.uz.real() * u[2]) > 0 ? 1.0 : -1.0;
    EXPECT_NEAR(r.ux.real() * c2, sign * u[0], 1e-12);
    EXPECT_NEAR(r.uy.real() * c2, sign * u[1], 1e-12);
    EXPECT_NEAR(r.uz.real() * c2, sign * u[2], 1e-12);
    EXPECT_NEAR(std::abs(r.phase - sign * e), 0.0, 1e-12);
    // P = PhaseFac (Alpha u + i Beta b x u) for the outputs themselves.
    const V3 uo{r.ux.real(), r.uy.real(), r.uz.real()};
    const V3 bu = cross(b, uo);
    for (int i = 0; i < 3; ++i) {
      const cd perp = h[i] - along * b[i];
      EXPECT_NEAR(std::abs(r.phase * (r.alpha.real() * uo[i] + cd(0.0, 1.0) * r.beta * bu[i]) - perp), 0.0,
                  1e-12);
    }
  }
}

TEST(EllipDecomp, DegenerateFieldsStayFinite) {
  // Along b (inclination and declination 0: b = x exactly): no perpendicular part.
  Ellipse r = decompose(0.0, 0.0, cd(2.0, 1.0), 0.0, 0.0);
  EXPECT_EQ(r.alpha, cd(0.0));
  EXPECT_EQ(r.beta, cd(0.0));
  EXPECT_EQ(r.phase, cd(1.0));
  EXPECT_EQ(r.ux, cd(0.0));
  // Circular about b: Alpha = |Beta| = c sqrt(E), no axis.
  r = decompose(0.0, 0.0, 0.0, 1.0, cd(0.0, 1.0));
  EXPECT_NEAR(r.alpha.real(), double(0.70710677f) * std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(std::abs(r.beta.real()), r.alpha.real(), 1e-15);
  EXPECT_EQ(r.phase, cd(1.0));
  EXPECT_EQ(r.uy, cd(0.0));
  // Linear fields: no rotation, Beta 0 or, where E - |S| rounds below 0, a tiny
  // imaginary value; never NaN.
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int trial = 0; trial < 1000; ++trial) {
    const cd ph = std::polar(1.0, 3.0 * u(gen));
    r = decompose(60.0, 10.0, ph * u(gen), ph * u(gen), ph * u(gen));
    ASSERT_TRUE(std::isfinite(r.beta.real()) && std::isfinite(r.beta.imag()));
    ASSERT_LT(std::abs(r.beta), 1e-7 * r.alpha.real() + 1e-300);
    ASSERT_TRUE(r.beta.real() == 0.0 || r.beta.imag() == 0.0);
  }
  // An empty plane writes nothing.
  CVec a(1, cd(5.0));
  ELLIPDECOMP(0, 0, CVec{1.0}, CVec{1.0}, CVec{1.0}, a, a, a, 0, 1, a, a, a);
  EXPECT_EQ(a[0], cd(5.0));
}

}  // namespace
