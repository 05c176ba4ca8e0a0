// Finite grounded wire: the DC limit, a short wire against the dipole, the
// y-wire against the rotated x-wire, the free-space line field and the
// distance checks.
#include "forward/kernels/hedip2.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <tuple>

#include "forward/kernels/hed.hpp"
#include "kernels2_test_util.hpp"

namespace {

using namespace k2;

struct Pair {
  cd a, b;
  int ierr;
};

Pair wire(TKERNELSTATE& S, int rxType, int orientation = 0) {
  S.RxType = rxType;
  Pair p{};
  HEDIP2(orientation, p.a, p.b, p.ierr);
  return p;
}

TEST(GroundedWire, DirectCurrentLimit) {
  // E = (1/(2 pi sigma)) [(r - B)/|r - B|^3 - (r - A)/|r - A|^3] on the surface
  // (the current leaves the wire into the ground at B).
  const double sigma = 0.02, L = 200.0;
  for (auto [x, y] : {std::pair{30.0, 80.0}, std::pair{250.0, -40.0}, std::pair{-10.0, 150.0}}) {
    TKERNELSTATE& S = earth({{sigma, 0.0}}, 1e-3);
    S.LoopSideX = L;
    place(S, 0, 0, 0, x, y, 0);
    const Pair E = wire(S, 4);
    ASSERT_EQ(E.ierr, 0);
    const double ax = x + L / 2, bx = x - L / 2;
    const double ra = std::hypot(ax, y), rb = std::hypot(bx, y);
    const double ex = (bx / (rb * rb * rb) - ax / (ra * ra * ra)) / (2 * kPi * sigma);
    const double ey = (y / (rb * rb * rb) - y / (ra * ra * ra)) / (2 * kPi * sigma);
    const double scale = std::hypot(ex, ey);
    // Within 1e-8: the TM form that grows as lambda on the surface is taken out
    // of the end terms' kernel and added in closed form (the filter's J1 of it
    // alone erred by -9.5e-4 at every distance; before, the four-point read and
    // the r/15 trapezoid: 2e-3).
    EXPECT_NEAR(E.a.real(), ex, 1e-7 * scale) << x << " " << y;
    EXPECT_NEAR(E.b.real(), ey, 1e-7 * scale) << x << " " << y;
    EXPECT_EQ(wire(S, 5).a, E.a);  // the pair comes for either code
  }
}

TEST(GroundedWire, ShortWireIsTheDipole) {
  const double r = 100.0;  // a grid radius of the dipole's table
  const double c = std::cos(0.6), s = std::sin(0.6);
  // Wire on the surface, receiver on it and in the earth. (A wire above the
  // surface carries the large quasi-static charge field of the air, which the
  // transforms cancel only to a few per cent.)
  for (double rz : {0.0, 15.0}) {
    for (int t : {1, 3, 4, 6}) {
      TKERNELSTATE& S = earth({{0.01, 30}, {0.1, 0}}, 3000.0);
      S.LoopSideX = 1.0;
      place(S, 0, 0, 0, r * c, r * s, rz);
      S.RxType = t;
      int ierr = 0;
      HEDIP1(r, r, ierr);
      const cd d1 = HankelResults().HankelValue[0];
      const cd d2 = (t == 1 || t == 4) ? S.hankel().HankelValue2[0] : 0.0;
      S.NewTx = S.NewRx = 1;
      const Pair w = wire(S, t);
      ASSERT_EQ(w.ierr, 0);
      // Hz and Ez are wire integrals alone: the wire's length ((L/r)^2 = 1e-4)
      // and the interpolation. The horizontal components take the end terms
      // from two tables read at distances 1 m apart: their difference carries
      // the slope error of the table's read (2.4e-3 at worst, Ex on the
      // surface; the four-point read of T erred by 0.10 there).
      const double err = std::hypot(std::abs(w.a - d1), std::abs(w.b - d2));
      const double tol = (t == 3 || t == 6) ? 2e-3 : 5e-3;
      EXPECT_LT(err / std::hypot(std::abs(d1), std::abs(d2)), tol) << "RxType " << t << " z " << rz;
    }
  }
}

TEST(GroundedWire, DirectCurrentLimitBelowAndAboveTheSurface) {
  // Point electrodes at the ends of a surface wire on a half-space:
  // E = (1/(2 pi sigma)) [(x - B)/|x - B|^3 - (x - A)/|x - A|^3] in 3D, in the
  // earth and (the surface potential continued into the air) above it. At
  // 1e-7 Hz the air's charge terms are 1e17 times the field: they used to leave
  // 1e8 V/m on the surface, the same 1 mm above it.
  const double sigma = 0.01, L = 150.0;
  const std::array<double, 3> points[] = {
      {40, 60, 20}, {200, 30, 50}, {40, 60, 0}, {200, 30, -1e-3}, {40, 60, -30}};
  for (double f : {1e-3, 1e-7})
    for (auto [x, y, z] : points) {
      const double a[3] = {x + L / 2, y, z}, b[3] = {x - L / 2, y, z};
      const double ra = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
      const double rb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
      double E[3];
      for (int i = 0; i < 3; ++i) E[i] = (b[i] / (rb * rb * rb) - a[i] / (ra * ra * ra)) / (2 * kPi * sigma);
      const double scale = std::sqrt(E[0] * E[0] + E[1] * E[1] + E[2] * E[2]);
      TKERNELSTATE& S = earth({{sigma, 0.0}}, f);
      S.LoopSideX = L;
      place(S, 0, 0, 0, x, y, z);
      const Pair h = wire(S, 4);
      const std::string at = std::to_string(f) + " Hz at z " + std::to_string(z);
      // Within 3e-7 (Ez 2.1e-6) of the largest component.
      EXPECT_NEAR(h.a.real(), E[0], 2e-6 * scale) << at;
      EXPECT_NEAR(h.b.real(), E[1], 2e-6 * scale) << at;
      EXPECT_NEAR(std::abs(h.a.imag()) + std::abs(h.b.imag()), 0.0, 1e-4 * scale) << at;
      EXPECT_NEAR(std::abs(wire(S, 6).a - E[2]), 0.0, 1e-5 * scale) << at;
    }
}

TEST(GroundedWire, WireAlongYIsTheRotatedWireAlongX) {
  for (int t : {1, 3, 4, 6}) {
    for (double rz : {-1.0, 20.0}) {
      TKERNELSTATE& S = earth({{0.01, 30}, {0.1, 0}}, 1000.0);
      S.LoopSideX = -1.0;
      S.LoopSideY = 150.0;
      place(S, 10, 20, 0, 70, -40, rz);
      const Pair y = wire(S, t, 1);
      ASSERT_EQ(y.ierr, 0);
      EXPECT_EQ(S.RxX, 70.0);  // coordinates and lengths restored
      EXPECT_EQ(S.TxY, 20.0);
      EXPECT_EQ(S.LoopSideX, -1.0);
      // The frame whose x axis is the old y axis: (x, y) -> (y, -x).
      S.NewTx = S.NewRx = 1;
      S.LoopSideX = 150.0;
      place(S, 20, -10, 0, -40, -70, rz);
      const Pair x = wire(S, t, 0);
      if (t == 3 || t == 6) {
        EXPECT_LT(rel(y.a, x.a), 1e-12) << t;
        EXPECT_EQ(y.b, 0.0);
      } else {  // components turn back: (F1, F2) = (-x.F2, x.F1)
        EXPECT_LT(rel(y.a, -x.b), 1e-12) << t;
        EXPECT_LT(rel(y.b, x.a), 1e-12) << t;
      }
    }
  }
}

TEST(GroundedWire, RangeStartJustOffAGridRadius) {
  // A receiver beside the wire at 10 m (1 +- 1e-9): the transform's range starts
  // at 10^0.9 m just above or just below a grid radius, and the wire integral
  // still reads the table at the right nodes.
  for (int t : {1, 3, 4}) {
    cd v[2];
    for (int k = 0; k < 2; ++k) {
      TKERNELSTATE& S = earth({{0.01, 30}, {0.1, 0}}, 1e3);
      S.LoopSideX = 100.0;
      place(S, 0, 0, 0, 5.0, 10.0 * (1.0 + (k == 0 ? 1e-9 : -1e-9)), 0);
      const Pair p = wire(S, t);
      ASSERT_EQ(p.ierr, 0);
      v[k] = t == 3 ? p.a : p.b;
    }
    EXPECT_NEAR(std::abs(v[0] - v[1]), 0.0, 1e-7 * std::abs(v[0])) << t;
  }
}

TEST(GroundedWire, FreeSpaceLineField) {
  // Static limit: Biot-Savart of the segment, Hz = (1/4pi)(d/rho^2)(s2/R2 - s1/R1).
  const double L = 40.0, dx = 5.0, dy = 12.0, dz = 0.0;
  cd G;
  GREENFINITELINES(cd(1e-14, 0.0), 1.0, 1e-3, L, dx, dy, dz, 3, G);
  const double s1 = -L / 2 - dx, s2 = L / 2 - dx, rho = dy;
  const double ref = (1 / (4 * kPi)) * (dy / (rho * rho)) *
                     (s2 / std::hypot(s2, rho) - s1 / std::hypot(s1, rho));
  EXPECT_NEAR(G.real(), ref, 2e-4 * ref);
  GREENFINITELINES(cd(1e-14, 0.0), 1.0, 1e-3, L, 60.0, 0.0, 0.0, 3, G);
  EXPECT_EQ(G, 0.0);
  GREENFINITELINES(cd(1e-14, 0.0), 1.0, 1e-3, L, 0.0, 0.0, 0.0, 2, G);
  EXPECT_EQ(G, 0.0);  // on the wire itself: zero, and no endless loop
}

TEST(GroundedWire, HzInTheAirAtLowFrequencyIsBiotSavart) {
  // Wire and receiver in the air over 100 ohm-m at 1e-3 Hz: the earth's
  // induction is negligible, so Hz is the segment's Biot-Savart field (the
  // grounded ends add no Hz). A wire of 200 m 1 mm up with receivers near the
  // middle, near an end, beyond it, far off and 10 m up (all within 1e-8), and
  // one of 0.02 mm with the receiver 0.13 mm off, whose table the grid's end at
  // 0.1 mm cuts short of the read's eight radii (1.4e-7; the transform's range,
  // widened for the read, stays within the grid: beyond it the transform
  // reports an error).
  for (auto [L, x, y, z] : {std::tuple{200.0, 0.0, 5.0, -1e-3}, std::tuple{200.0, 95.0, 2.0, -1e-3},
                            std::tuple{200.0, 150.0, -30.0, -1e-3}, std::tuple{200.0, -20.0, 400.0, -1e-3},
                            std::tuple{200.0, 40.0, 25.0, -10.0}, std::tuple{2e-5, 0.0, 1.3e-4, -1e-3}}) {
    TKERNELSTATE& S = earth({{0.01, 0.0}}, 1e-3);
    S.LoopSideX = L;
    place(S, 0, 0, -1e-3, x, y, z);
    const Pair w = wire(S, 3);
    ASSERT_EQ(w.ierr, 0);
    const double rho2 = y * y + (z + 1e-3) * (z + 1e-3);
    const double s1 = -L / 2 - x, s2 = L / 2 - x;
    const double ref = y / (4 * kPi * rho2) *
                       (s2 / std::sqrt(s2 * s2 + rho2) - s1 / std::sqrt(s1 * s1 + rho2));
    EXPECT_NEAR(w.a.real(), ref, 1e-6 * std::abs(ref)) << L << " " << x << " " << y << " " << z;
  }
}

TEST(GroundedWire, ReceiverOnTheWireOrFarAway) {
  for (auto [x, y] : {std::pair{10.0, 0.0}, std::pair{50.0, 1e-5}, std::pair{2e6, 0.0}}) {
    TKERNELSTATE& S = earth({{0.01, 0.0}}, 100.0);
    S.LoopSideX = 100.0;
    place(S, 0, 0, 0, x, y, 0);
    for (int t : {1, 3}) {
      const Pair w = wire(S, t);
      EXPECT_EQ(w.ierr, 1);
      EXPECT_EQ(w.a, 0.0);
      EXPECT_EQ(w.b, 0.0);
    }
  }
  // On the wire's line beyond an end the range starts at that end: fine.
  TKERNELSTATE& S = earth({{0.01, 0.0}}, 100.0);
  S.LoopSideX = 100.0;
  place(S, 0, 0, 0, 80, 0, 0);
  EXPECT_EQ(wire(S, 4).ierr, 0);
  // A positive height of the wire is taken as the surface.
  S.TxZ = 3.0;
  EXPECT_EQ(wire(S, 3).ierr, 0);
  EXPECT_EQ(S.TxZ, 0.0);
}

}  // namespace

namespace {

TEST(GroundedWire, WireIntegralOfAGivenTransform) {
  using namespace k2;
  TKERNELSTATE& S = earth({{0.02, 0.0}}, 500.0);
  S.LoopSideX = 80.0;
  place(S, 5, 3, 0, 30, 50, 10);
  S.RxType = 3;
  cd a, b;
  int ierr;
  HEDIP2(0, a, b, ierr);
  // The same integral on a transform made by the caller over the same range:
  // INTHED_MRS keeps the four-point read of the log-radius table and the r/15
  // trapezoid, HEDIP2 reads its own through eight radii and sums Gauss panels
  // (1.1e-4 apart here).
  S.NewTx = S.NewRx = 1;
  TRCONFIG();
  CHECKNEW();
  double tol = 1e-6;
  const double rmin = 47.0 / 1.2589254117941673, rmax = std::hypot(70.0, 47.0) * 1.5848931924611136;
  CCONVJ01_MRS(1, rmin, rmax, KHEDIP2, -1, tol, 2, ierr);
  THANKELRESULTS& H = HankelResults();
  for (int i = 0; i < H.HankelNR; ++i) H.HankelRadius[i] = std::log10(H.HankelRadius[i]);
  cd F;
  INTHED_MRS(rmin, 0.0, 80.0, 2, F);
  EXPECT_LT(rel(F / (4 * kPi), a), 3e-4);
  // A receiver on the wire has no integration step: a message, not a hang.
  S.RxX = 20.0;
  S.RxY = 3.0;
  EXPECT_EQ(fatal_message([&] { INTHED_MRS(rmin, 0.0, 80.0, 1, F); }),
            "Receiver on the wire in subroutine IntHED_MRS: the wire integral has no step. Please "
            "report this problem");
}

}  // namespace

namespace {

TEST(GroundedWire, KernelAgainstTheDipoleKernel) {
  // Per wavenumber: term 1 and the vertical kernels are the dipole's; term 2 of
  // Hx, Hy has the opposite sign. A resistive layer with a high permittivity
  // makes the receiver layer's displacement current count.
  using namespace k2;
  for (double rz : {20.0, -5.0}) {
    TKERNELSTATE& S = earth({{1e-4, 40, 30.0}, {0.01, 0, 5.0}}, 3e4);
    place(S, 0, 0, -1, 50, 20, rz);
    TRCONFIG();
    CHECKNEW();
    for (int t : {1, 3, 4, 6}) {
      for (int term : {1, 2}) {
        S.RxType = t;
        S.KernelTerm = term;
        for (int j : {-20, 0, 15, 30}) {
          const double lambda = std::pow(10.0, -j / 10.0);
          const cd w = KHEDIP2(lambda, j), d = KHEDIP1(lambda, j);
          if (rz < 0 && (t == 3 || (t == 1 && term == 2))) continue;  // direct TE wave left out
          const cd want = (t == 1 && term == 2) ? -d : d;
          EXPECT_LT(rel(w, want), 1e-12) << "RxType " << t << " term " << term << " j " << j << " z " << rz;
        }
      }
    }
  }
}

}  // namespace
