// Rectangular and polygon loops: the four-segment polygon against the
// rectangle, the static field at the centre, the transient through the
// frequency-to-time transform against the inverse-Laplace road, and receivers
// on the wire.
#include "forward/kernels/hedip2.hpp"
#include "forward/kernels/polygon_loops.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "forward/kernels/resp2_laplace.hpp"
#include "forward/transforms/frequency_to_time.hpp"
#include "forward/transforms/mhankfilt.hpp"
#include "kernels2_test_util.hpp"

namespace {

using namespace k2;

struct Pair {
  cd a, b;
  int ierr;
};

Pair rect(TKERNELSTATE& S, int rxType) {
  S.RxType = rxType;
  double rmin = 0, rmax = 0;
  int state = 0;
  Pair p{0.0, 0.0, -5};
  SQLOOP(rmin, rmax, state, p.a, p.b, p.ierr);
  return p;
}
Pair poly(TKERNELSTATE& S, int rxType) {
  S.RxType = rxType;
  double rmin = 0, rmax = 0;
  int state = 0;
  Pair p{0.0, 0.0, -5};
  LINELOOP(rmin, rmax, state, p.a, p.b, p.ierr);
  return p;
}

// Counterclockwise rectangle of sides lx, ly centred at (cx, cy) as segments.
void rectangle_wires(TKERNELSTATE& S, double cx, double cy, double lx, double ly) {
  const double x1 = cx - lx / 2, x2 = cx + lx / 2, y1 = cy - ly / 2, y2 = cy + ly / 2;
  S.TxWires = {{x1, y1, x2, y1}, {x2, y1, x2, y2}, {x2, y2, x1, y2}, {x1, y2, x1, y1}};
}

TEST(RectangularLoop, FourSegmentPolygonIsTheRectangle) {
  const std::vector<Layer> model = {{0.01, 40}, {0.002, 100}, {0.05, 0}};
  // receiver (x, y, z): inside, outside, buried
  const double rxs[][3] = {{10, -7, 0}, {95, 40, -1}, {-20, 15, 25}};
  for (const auto& r : rxs) {
    for (int t : {1, 3, 4}) {
      TKERNELSTATE& S = earth(model, 800.0);
      S.PrimaryFieldFactor = 1.0;
      S.LoopSideX = 100.0;
      S.LoopSideY = 60.0;
      place(S, 5, -3, 0, r[0], r[1], r[2]);
      const Pair a = rect(S, t);
      ASSERT_EQ(a.ierr, 0);
      rectangle_wires(S, 5, -3, 100, 60);
      S.NewTx = S.NewRx = 1;
      const Pair b = poly(S, t);
      ASSERT_EQ(b.ierr, 0);
      // The two run their transforms over different ranges (margins 10^0.1 and
      // 10^0.2 below the nearest distance); the adaptive truncation of each
      // (1e-6 of the largest term) differs by up to about 1e-4 in the sums.
      const double scale = std::hypot(std::abs(a.a), std::abs(a.b));
      EXPECT_LT(std::abs(a.a - b.a) / scale, 3e-4) << t << " at " << r[0];
      EXPECT_LT(std::abs(a.b - b.b) / scale, 3e-4) << t << " at " << r[0];
      if (t == 3) { EXPECT_EQ(b.b, 0.0); }
      EXPECT_EQ(S.TxX, 5.0);  // centre and receiver restored
      EXPECT_EQ(S.RxX, r[0]);
      EXPECT_EQ(S.LoopSideX, 60.0);  // the last segment's length stays
    }
  }
}

TEST(RectangularLoop, StaticFieldAtTheCentre) {
  // Square of side s in the air over a poor conductor at a low frequency: the
  // Biot-Savart field 2 sqrt(2)/(pi s) of the counterclockwise current.
  const double s = 50.0;
  TKERNELSTATE& S = earth({{1e-6, 0.0}}, 1e-2);
  S.PrimaryFieldFactor = 1.0;
  S.LoopSideX = S.LoopSideY = s;
  place(S, 0, 0, -0.5, 0, 0, -0.5);
  const Pair h = rect(S, 3);
  // The free-space side field is a trapezoid sum with the step R/20: 2e-4.
  EXPECT_NEAR(h.a.real(), 2 * std::sqrt(2.0) / (kPi * s), 3e-4 * 2 * std::sqrt(2.0) / (kPi * s));
  EXPECT_EQ(h.b, 0.0);
  // The same sign as the static field of the counterclockwise polygon of the
  // transient responses.
  rectangle_wires(S, 0, 0, s, s);
  S.RxType = 3;
  double st = 0.0;
  RESP2_LAPLACE::GETSTATICFIELD_LAPLACE(st);
  EXPECT_NEAR(h.a.real(), st, 3e-4 * st);
  // Ez is never asked of a loop: zeros, ierr untouched.
  S.RxType = 6;
  double rmin, rmax;
  int state = 0, ierr = 17;
  cd f1 = 1.0, f2 = 1.0;
  SQLOOP(rmin, rmax, state, f1, f2, ierr);
  EXPECT_EQ(ierr, 17);
  EXPECT_EQ(f1, 0.0);
  LINELOOP(rmin, rmax, state, f1, f2, ierr);
  EXPECT_EQ(ierr, 17);
  EXPECT_EQ(f2, 0.0);
}

TEST(RectangularLoop, ReceiversOnTheWire) {
  TKERNELSTATE& S = earth({{0.01, 0.0}}, 100.0);
  S.LoopSideX = S.LoopSideY = 40.0;
  // Near the middle of a side: moved once by 2.01e-4 m, then computed.
  place(S, 0, 0, 0, 20.0 + 1e-5, 0, 0);
  const Pair h = rect(S, 3);
  EXPECT_EQ(h.ierr, 0);
  EXPECT_NEAR(S.RxX, 20.0 + 1e-5 + 2.01e-4, 1e-9);
  EXPECT_NEAR(S.RxY, 2.01e-4, 1e-9);
  EXPECT_TRUE(std::isfinite(h.a.real()));
  // The polygon loop does not move it: on a vertex or a side, ierr 1 and zeros.
  rectangle_wires(S, 0, 0, 40, 40);
  for (auto [x, y] : {std::pair{20.0, 20.0}, std::pair{0.0, -20.0}, std::pair{2e6, 0.0}}) {
    place(S, 0, 0, 0, x, y, 0);
    const Pair p = poly(S, 1);
    EXPECT_EQ(p.ierr, 1) << x << " " << y;
    EXPECT_EQ(p.a, 0.0);
  }
  // On the line of a side beyond its end: computed.
  place(S, 0, 0, 0, 30.0, -20.0, 0);
  EXPECT_EQ(poly(S, 3).ierr, 0);
  // A caller's range (state 1) with the receiver on a side: no endless
  // integration, ierr 1.
  place(S, 0, 0, 0, 5.0, 20.0, 0);
  S.RxType = 3;
  double rmin = 1.0, rmax = 100.0;
  int state = 1, ierr = 0;
  cd f1, f2;
  LINELOOP(rmin, rmax, state, f1, f2, ierr);
  EXPECT_EQ(ierr, 1);
  state = 1;
  SQLOOP(rmin, rmax, state, f1, f2, ierr);
  EXPECT_EQ(ierr, 1);
  // Beyond 1e6 m: ierr 1.
  place(S, 0, 0, 0, 2e6, 0, 0);
  EXPECT_EQ(rect(S, 3).ierr, 1);
  S.TxWires.clear();
}

TEST(RectangularLoop, NaNEarthReportsTheTransformCode) {
  // A NaN conductivity never meets the tolerance: the transform runs out at its
  // high-wavenumber end (code 5), and each routine hands that code back.
  for (int t : {1, 3}) {
    TKERNELSTATE& S = earth({{0.01, 0.0}}, 1e3);
    S.Sigma[1] = std::nan("");
    S.PrimaryFieldFactor = 1.0;
    S.LoopSideX = 40.0;
    S.LoopSideY = 20.0;
    place(S, 0, 0, 0, 30, 25, 0);
    EXPECT_EQ(rect(S, t).ierr, 5) << t;
    S.NewModel = 1;
    rectangle_wires(S, 0, 0, 40, 20);
    EXPECT_EQ(poly(S, t).ierr, 5) << t;
    S.NewModel = 1;
    cd f1, f2;
    int ierr = -9;
    S.RxType = t;
    HEDIP2(0, f1, f2, ierr);
    EXPECT_EQ(ierr, 5) << t;
    S.TxWires.clear();
  }
}

TEST(RectangularLoop, TransientAgainstTheInverseLaplaceRoad) {
  // Square loop on a half-space, receiver off-centre at the surface: the step
  // response of the secondary Hz by the cosine transform of SQLOOP against the
  // Gaver-Stehfest road of the polygon loop.
  const double sigma = 0.01, side = 40.0;
  MHANKFILT::INITHANKELFILTERS();
  RESP2_LAPLACE::RESP2_LAPLACE_INIT(12);
  TKERNELSTATE& S = earth({{sigma, 0.0}}, 1.0);
  S.Transforms.TxWaveCode = kTxWaveStep;
  S.Transforms.InstrumentFilters = TINSTRUMENTFILTERS{};
  S.LoopSideX = S.LoopSideY = side;
  S.PrimaryFieldFactor = 0.0;
  place(S, 0, 0, 0, 5, 8, 0);
  S.RxType = 3;
  auto kernel = [&](cd& value, double f, int, int, bool&) {
    TKERNELSTATE& K = KernelState();
    K.Omega = 2 * kPi * f;
    K.NewModel = 1;
    double rmin, rmax;
    int state = 0, ierr = 0;
    cd f2;
    SQLOOP(rmin, rmax, state, value, f2, ierr);
  };
  double eps = 1e-7;
  int err = 0;
  TRANSCS(1e-5, 1e-3, kernel, eps, 0, 20, true, false, err);
  ASSERT_EQ(err, 0);
  const TCOSSINSTATE& T = CosSinState();
  std::vector<double> tt(T.TransientTimes.begin(), T.TransientTimes.begin() + T.TransientN);
  std::vector<double> vv(T.TransientValues.begin(), T.TransientValues.begin() + T.TransientN);
  rectangle_wires(S, 0, 0, side, side);
  int ierr = 0;
  double st;
  // The same 20-per-decade time grid, started at the first time of the cosine
  // transform's grid.
  RESP2_LAPLACE::TKLINELOOP_LAPLACE(tt.front(), tt.back(), 20, 1e-6, ierr, st);
  int compared = 0;
  for (size_t i = 0; i < tt.size(); ++i) {
    for (int k = 0; k < T.TransientN; ++k) {
      if (std::abs(T.TransientTimes[k] / tt[i] - 1.0) < 1e-9) {
        // Before about 3e-5 s the cosine road ripples by 1 % from time to time
        // (the Laplace road decays smoothly); later the two agree to 1e-4.
        if (tt[i] < 5e-5) continue;
        EXPECT_NEAR(T.TransientValues[k], vv[i], 1e-3 * std::abs(vv[i])) << tt[i];
        ++compared;
      }
    }
  }
  EXPECT_GE(compared, 10);
  S.TxWires.clear();
}

}  // namespace
