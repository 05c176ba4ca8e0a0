// Circular loop fields: half-space closed forms (frequency domain and, through
// the frequency-to-time transform, the step-off response), split-layer
// invariance, continuity across the surface, the azimuthal electric field and
// the small-loop (dipole) limit, the separate caches of the two kernels.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <tuple>
#include <vector>

#include "driver/merror.hpp"
#include "forward/fem/source_fields.hpp"
#include "forward/kernels/loops.hpp"
#include "forward/kernels/vmd.hpp"
#include "forward/transforms/frequency_to_time.hpp"
#include "kernels_test_util.hpp"
#include "support/closed_forms.hpp"

namespace {

using kt::cd;
using kt::kMu0;
using kt::kPi;

struct LoopTest : ::testing::Test {
  void SetUp() override { KernelState() = TKERNELSTATE{}; }
  void TearDown() override {
    KernelState() = TKERNELSTATE{};
    MERROR::set_test_handler(nullptr);
  }
};

// Central-loop Hz on a half-space, quasi-static (Ward & Hohmann 1988):
// Hz = -(1/(k^2 a^3)) [3 - (3 + 3 i k a - k^2 a^2) exp(-i k a)], k^2 = -i w mu0 sigma.
cd central_loop_hz(double a, double sigma, double f) {
  const cd k2(0.0, -2 * kPi * f * kMu0 * sigma), k = std::sqrt(k2), ika = cd(0, 1) * k * a;
  return -(3.0 - (3.0 + 3.0 * ika - k2 * a * a) * std::exp(-ika)) / (k2 * a * a * a);
}

// Field for the state's RxType at the grid radius at or below r (the receiver
// position gives only the azimuth); for CLOOP r must be the loop radius.
kt::Pair loop_at(TKERNELSTATE& S, double r, bool centre = false) {
  S.NewModel = S.NewTx = S.NewRx = 1;
  int flag = -9;
  if (centre) CLOOP(r, r, -1, flag);
  else LOOP(r, r, -1, flag);
  EXPECT_EQ(flag, 0);
  if (centre) { EXPECT_NEAR(HankelResults().HankelRadius[0], r, 1e-12 * r); }
  return kt::first_values();
}

TEST_F(LoopTest, CentralLoopOnHalfSpace) {
  // The total field and the secondary one (the field minus that of an empty earth,
  // sigma = 0) against the closed form: the free-space part is in closed form, so
  // the filter carries only the earth's reflection.
  const double a = 10.0, sigma = 0.01;
  auto hz = [&](double s, double f) {
    TKERNELSTATE& S = kt::set_earth({{s, 0.0}}, f);
    S.LoopRadius = a;
    S.RxType = kernel::kHz;
    kt::place(S, 0, 0, 0, 0, 0, 0);
    return loop_at(S, a, true).a;
  };
  // Up to 10 kHz: above it the air's displacement current (k0 a)^2, which the
  // quasi-static closed form leaves out, passes 1e-6 of the total.
  for (double f : {10.0, 1e2, 1e3, 1e4}) {
    const cd total = hz(sigma, f), ref = central_loop_hz(a, sigma, f);
    const cd secondary = total - hz(0.0, f);
    const cd ref2 = ref - 1.0 / (2 * a);
    EXPECT_NEAR(std::abs(total - ref), 0.0, 2e-6 * std::abs(ref)) << f;
    EXPECT_NEAR(std::abs(secondary - ref2), 0.0, 2e-5 * std::abs(ref2)) << f;
  }
  EXPECT_NEAR(std::abs(hz(0.0, 1.0) - 1.0 / (2 * a)), 0.0, 1e-12 / (2 * a));
}

// Step-off Hz and dBz/dt of the central loop (Ward & Hohmann 1988), unit
// current. Hz sums its terms in its own order: at late times they cancel, and
// the order moves the value by up to 3e-6 of it.
double step_off_hz(double a, double sigma, double t) {
  const double x = closed_forms::loop_x(t, a, sigma);
  return (3 * std::exp(-x * x) / (std::sqrt(kPi) * x) + (1 - 1.5 / (x * x)) * std::erf(x)) / (2 * a);
}
double step_off_dbdt(double a, double sigma, double t) {
  return -closed_forms::loop_g(closed_forms::loop_x(t, a, sigma)) / (sigma * a * a * a);
}

TEST_F(LoopTest, CentralLoopTransientThroughFrequencyToTime) {
  // The closed forms reproduce the textbook example first.
  EXPECT_NEAR(step_off_hz(20.0, 0.01, 1e-4), 1.054002e-5, 1e-11);
  EXPECT_NEAR(step_off_dbdt(20.0, 0.01, 1e-4), -1.979626e-7, 1e-12);
  MERROR::install_throwing_handler();
  const double a = 10.0, sigma = 0.01;
  auto kernel = [&](cd& value, double f, int, int, bool&) {
    TKERNELSTATE& S = kt::set_earth({{sigma, 0.0}}, f);
    S.LoopRadius = a;
    S.RxType = kernel::kHz;
    kt::place(S, 0, 0, 0, 0, 0, 0);
    int flag;
    CLOOP(a, a, -1, flag);
    value = HankelResults().HankelValue[0];
  };
  const TCOSSINSTATE& T = CosSinState();
  // From 10 us on: earlier times need the frequencies above 100 kHz where the
  // quasi-static closed form no longer holds (see above). At the sounding's
  // density (14) and tolerance (1e-6), with the spectrum's low-frequency start
  // taken out of the sums (before: 1.6e-3 in the step, 1.7e-2 in dBz/dt at
  // 10 ms). Up to 0.5 ms what is left (1.3e-4, 2.3e-4) is the frequency-domain
  // field's error at the higher frequencies; later times are within 2e-5.
  const struct {
    int wave, mode;
    double early, late;
  } rows[] = {{kTxWaveStep, 0, 2e-4, 2e-5}, {kTxWaveImpulse, 1, 3e-4, 2e-5}};
  for (const auto& row : rows) {
    TransformState().TxWaveCode = row.wave;
    double eps = 1e-6;
    int flag = -9;
    TRANSCS(1e-5, 1e-2, kernel, eps, row.mode, 14, true, false, flag);
    ASSERT_EQ(flag, 0);
    for (int k = 0; k < T.TransientN; ++k) {
      const double t = T.TransientTimes[k];
      // Step: cosine mode gives the step-on response minus its final value =
      // -h_off. Impulse (sine mode): d h_on/dt = -d h_off/dt, so dBz/dt(off) = -mu0 v.
      const double got = row.wave == kTxWaveStep ? -T.TransientValues[k] : -kMu0 * T.TransientValues[k];
      const double ref = row.wave == kTxWaveStep ? step_off_hz(a, sigma, t) : step_off_dbdt(a, sigma, t);
      EXPECT_NEAR(got, ref, (t < 5e-4 ? row.early : row.late) * std::abs(ref)) << row.wave << " " << t;
    }
  }
}

// Table of geometries: (TxZ, RxZ) with the receiver at horizontal offset 40 m.
constexpr std::tuple<double, double> kHeights[] = {{-10.0, -3.0}, {-10.0, -30.0}, {-2.0, 0.0}, {0.0, 0.0},
                                                   {-5.0, 7.0},   {-1.0, 60.0},   {0.0, 250.0}};

TEST_F(LoopTest, SplitLayerInvariance) {
  const kt::Layer hs{0.02, 0.0, 1.0, 1.0};
  const auto split = kt::split(hs, {5.0, 20.0, 100.0});
  for (int type : {kernel::kHx, kernel::kHz, kernel::kEy})
    for (auto [tz, rz] : kHeights) {
      kt::Pair v[2];
      for (int m = 0; m < 2; ++m) {
        TKERNELSTATE& S = kt::set_earth(m == 0 ? std::vector<kt::Layer>{hs} : split, 1e3);
        S.LoopRadius = 15.0;
        S.RxType = type;
        kt::place(S, 0, 0, tz, 30.0, 24.0, rz);  // offset 38.42 m, off the grid
        loop_at(S, 40.0);
        v[m] = kt::first_values();
      }
      EXPECT_NEAR(std::abs(v[0].a - v[1].a), 0.0, 1e-10 * std::abs(v[0].a)) << type << " " << rz;
      EXPECT_NEAR(std::abs(v[0].b - v[1].b), 0.0, 1e-10 * std::abs(v[0].a)) << type << " " << rz;
    }
  for (double rz : {-4.0, 0.0, 3.0, 50.0}) {
    cd hz[2];
    for (int m = 0; m < 2; ++m) {
      TKERNELSTATE& S = kt::set_earth(m == 0 ? std::vector<kt::Layer>{hs} : split, 1e3);
      S.LoopRadius = 10.0;
      S.RxType = kernel::kHz;
      kt::place(S, 0, 0, -1.0, 0, 0, rz);
      hz[m] = loop_at(S, 10.0, true).a;
    }
    EXPECT_NEAR(std::abs(hz[0] - hz[1]), 0.0, 1e-10 * std::abs(hz[0])) << rz;
  }
}

// All five components at one receiver, horizontal ones resolved in x and y.
struct Components {
  cd hx, hy, hz, ex, ey;
};
Components loop_components(const std::vector<kt::Layer>& earth, double rz, double f) {
  Components c;
  for (int type : {kernel::kHx, kernel::kHz, kernel::kEx}) {
    TKERNELSTATE& S = kt::set_earth(earth, f);
    S.LoopRadius = 12.0;
    S.RxType = type;
    kt::place(S, 0, 0, -5.0, 24.0, -32.0, rz);  // offset 40 m
    const kt::Pair p = loop_at(S, 40.0);
    if (type == kernel::kHx) c.hx = p.a, c.hy = p.b;
    if (type == kernel::kHz) c.hz = p.a;
    if (type == kernel::kEx) c.ex = p.a, c.ey = p.b;
  }
  return c;
}

TEST_F(LoopTest, ContinuityAcrossTheSurfaceAndAzimuthalE) {
  for (double myr : {1.0, 2.5}) {
    const std::vector<kt::Layer> earth = {{0.05, 8.0, myr}, {0.005, 0.0}};
    for (double f : {10.0, 1e4}) {
      const Components up = loop_components(earth, 0.0, f);
      const Components dn = loop_components(earth, 1e-7, f);
      const double tol = 1e-6;
      // Tangential H, normal B and tangential E are continuous.
      EXPECT_NEAR(std::abs(up.hx - dn.hx), 0.0, tol * std::abs(up.hx)) << myr << " " << f;
      EXPECT_NEAR(std::abs(up.hy - dn.hy), 0.0, tol * std::abs(up.hy)) << myr << " " << f;
      EXPECT_NEAR(std::abs(up.hz - myr * dn.hz), 0.0, tol * std::abs(up.hz)) << myr << " " << f;
      EXPECT_NEAR(std::abs(up.ex - dn.ex), 0.0, tol * std::abs(up.ex)) << myr << " " << f;
      EXPECT_NEAR(std::abs(up.ey - dn.ey), 0.0, tol * std::abs(up.ey)) << myr << " " << f;
      // E is azimuthal (no radial part) and H horizontal is radial, on both sides.
      for (const Components* c : {&up, &dn}) {
        EXPECT_NEAR(std::abs(24.0 * c->ex - 32.0 * c->ey), 0.0, 1e-12 * 40 * std::abs(c->ex));
        EXPECT_NEAR(std::abs(-32.0 * c->hx - 24.0 * c->hy), 0.0, 1e-12 * 40 * std::abs(c->hx));
      }
    }
  }
}

// The loop's free-space part is a filtered transform, the dipole's a closed form;
// they agree to 1e-4 when the vertical separation is not small against the
// offset (here 25 to 30 m at 40 m): 5e-4, the filter error of the direct wave
// where Hz nearly cancels at this angle; (a/r)^2 is 2e-6.
TEST_F(LoopTest, SmallLoopIsAVerticalDipole) {
  const double a = 0.05, area = kPi * a * a;
  const std::vector<kt::Layer> earth = {{0.1, 10.0}, {0.01, 0.0}};
  for (int type : {kernel::kHx, kernel::kHz, kernel::kEx})
    for (double rz : {-45.0, 10.0}) {
      TKERNELSTATE& S = kt::set_earth(earth, 2e3);
      S.LoopRadius = a;
      S.RxType = type;
      kt::place(S, 0, 0, -20.0, 30.0, 40.0, rz);
      const kt::Pair loop = loop_at(S, 50.0);
      S.NewModel = S.NewTx = S.NewRx = 1;
      int ierr;
      VMDIP1(50.0, 50.0, -1, ierr, true);
      ASSERT_EQ(ierr, 0);
      const kt::Pair vmd = kt::first_values();
      EXPECT_NEAR(std::abs(loop.a / area - vmd.a), 0.0, 5e-4 * std::abs(vmd.a)) << type << rz;
      if (type != kernel::kHz) {
        EXPECT_NEAR(std::abs(loop.b / area - vmd.b), 0.0, 5e-4 * std::abs(vmd.b)) << type << rz;
      }
    }
}

TEST_F(LoopTest, CentreAndOffsetKernelsKeepTheirOwnSourceTerms) {
  // CLOOP and then LOOP for one transmitter and model without a reset between:
  // LOOP must not read the centre kernel's source term (receiver in the earth).
  const std::vector<kt::Layer> earth = {{0.05, 8.0}, {0.005, 0.0}};
  TKERNELSTATE& S = kt::set_earth(earth, 1e3);
  S.LoopRadius = 10.0;
  S.RxType = kernel::kHz;
  kt::place(S, 0, 0, 0, 0, 0, 4.0);
  int flag;
  CLOOP(10.0, 10.0, -1, flag);
  S.RxX = 25.0;
  LOOP(25.0, 25.0, -1, flag);
  const cd shared = HankelResults().HankelValue[0];
  const cd fresh = loop_at(S, 25.0).a;
  // Equal to rounding (a wrong source term changes the field by its own size).
  EXPECT_NEAR(std::abs(shared - fresh), 0.0, 1e-14 * std::abs(fresh));
}

TEST_F(LoopTest, ComponentsWithoutFieldAndClipping) {
  TKERNELSTATE& S = kt::set_earth({{0.01, 0.0}}, 1e3);
  S.LoopRadius = 10.0;
  kt::place(S, 0, 0, 5.0, 20, 0, 0);
  HankelResults().HankelValue.fill(cd(3.0, 3.0));
  S.RxType = kernel::kEz;
  int flag = -9;
  LOOP(20.0, 20.0, -1, flag);
  EXPECT_EQ(flag, 0);
  for (const cd& v : HankelResults().HankelValue) EXPECT_EQ(v, cd(0.0));
  EXPECT_EQ(S.TxZ, 0.0);  // a loop below the surface is put on it
  HankelResults().HankelValue.fill(cd(3.0, 3.0));
  S.RxType = kernel::kHx;
  flag = -9;
  CLOOP(20.0, 20.0, -1, flag);
  EXPECT_EQ(flag, 0);
  for (const cd& v : HankelResults().HankelValue) EXPECT_EQ(v, cd(0.0));
}

}  // namespace
namespace {

// Free-space field of the loop (unit current, counterclockwise seen from above,
// so that Hz > 0 at the centre, z down) at (x, 0, z) from the centre, by
// Biot-Savart over n straight pieces: H and the vector potential A / mu0.
struct FreeLoop {
  double H[3], A[3];
};
FreeLoop biot_savart(double a, double x, double z) {
  FreeLoop F{{0, 0, 0}, {0, 0, 0}};
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    const double p = 2 * kPi * (i + 0.5) / n, w = a * 2 * kPi / n;
    const double dl[3] = {-std::sin(p) * w, std::cos(p) * w, 0.0};
    const double R[3] = {x - a * std::cos(p), -a * std::sin(p), z};
    const double r = std::sqrt(R[0] * R[0] + R[1] * R[1] + R[2] * R[2]), r3 = 4 * kPi * r * r * r;
    F.H[0] += (dl[1] * R[2] - dl[2] * R[1]) / r3;
    F.H[1] += (dl[2] * R[0] - dl[0] * R[2]) / r3;
    F.H[2] += (dl[0] * R[1] - dl[1] * R[0]) / r3;
    for (int c = 0; c < 3; ++c) F.A[c] += dl[c] / (4 * kPi * r);
  }
  return F;
}

// The loop's free-space wave is in closed form for a receiver in the air: over
// an empty earth every component is the Biot-Savart field (E = -i Omega mu0 A)
// for heights and offsets from coplanar to far above, near the wire and far out
// (the filtered wave was 1.8e-2 off in Hx at 5 m over 40 m, 5.7e-2 in Hz
// coplanar and 0.7 at 0.5 m over 12.6 m). Offsets on the radius grid.
TEST_F(LoopTest, FreeSpaceWaveInClosedForm) {
  const double a = 12.0, f = 10.0;
  const std::tuple<double, double, double> cases[] = {{-5.0, 0.0, 1.6},   {-5.0, -5.0, 1.6},
                                                      {-10.0, -1.0, 1.2}, {-1.0, -30.0, 0.9},
                                                      {-0.5, 0.0, 1.1},   {-2.0, -2.0, 3.0}};
  for (auto [tz, rz, lx] : cases) {
    const double x = std::pow(10.0, lx);
    const FreeLoop F = biot_savart(a, x, rz - tz);
    for (int type : {kernel::kHx, kernel::kHz, kernel::kEx}) {
      TKERNELSTATE& S = kt::set_earth({{1e-12, 0.0}}, f);
      S.LoopRadius = a;
      S.RxType = type;
      kt::place(S, 0, 0, tz, x, 0, rz);
      const kt::Pair p = loop_at(S, x);
      const cd iwmu(0.0, 2 * kPi * f * kMu0);
      const double h = std::hypot(F.H[0], F.H[2]);
      if (type == kernel::kHx) {
        EXPECT_NEAR(std::abs(p.a - F.H[0]), 0.0, 5e-8 * h) << tz << " " << rz << " " << x;
      } else if (type == kernel::kHz) {
        EXPECT_NEAR(std::abs(p.a - F.H[2]), 0.0, 5e-8 * h) << tz << " " << rz << " " << x;
      } else {
        EXPECT_NEAR(std::abs(p.b + iwmu * F.A[1]), 0.0, 5e-8 * std::abs(iwmu * F.A[1])) << tz << " " << rz;
      }
    }
  }
}

// LOOP keeps per thread what it forms from the geometry alone (Bessel values,
// exponentials and static transforms) for the next call over the same loop:
// a spectrum over two layers, formed after calls for another loop, a radius
// grid of its own and a permeable top (the image term), equals to the bit the
// one a fresh thread forms.
TEST_F(LoopTest, KeptGeometryGivesTheFreshValues) {
  auto spectrum = [](double a, double x, double myr) {
    std::vector<cd> out;
    for (double f : {10.0, 1e3, 1e5, 10.0}) {
      TKERNELSTATE& S = kt::set_earth({{0.02, 15.0, myr}, {0.005, 0.0}}, f);
      S.LoopRadius = a;
      S.RxType = kernel::kHz;
      kt::place(S, 0, 0, -1.0, x, 0, -1.0);
      S.NewModel = S.NewTx = S.NewRx = 1;
      int flag = -9;
      LOOP(x, 2.0 * x, -1, flag);
      for (int k = 0; k < HankelResults().HankelNR; ++k) out.push_back(HankelResults().HankelValue[k]);
    }
    return out;
  };
  std::vector<cd> fresh[2];
  std::thread t([&] {
    fresh[0] = spectrum(20.0, 30.0, 1.0);
    KernelState() = TKERNELSTATE{};
    fresh[1] = spectrum(20.0, 30.0, 1.5);
  });
  t.join();
  spectrum(8.0, 30.0, 1.0);
  spectrum(20.0, 3.0, 1.0);
  EXPECT_EQ(spectrum(20.0, 30.0, 1.0), fresh[0]);
  KernelState() = TKERNELSTATE{};
  EXPECT_EQ(spectrum(20.0, 30.0, 1.5), fresh[1]);
}

// A small loop (0.1 m) on and just below the surface of a half-space is the
// vertical dipole of moment pi a^2 (Ward & Hohmann, 100 Ohm m, 100 m, 1 kHz) to
// (a/r)^2; the road in the earth takes the transmitted wave's limit out alike
// (below the surface it was 1.2e-3 off with the fast pair, 3e-2 with the
// accurate one).
TEST_F(LoopTest, SmallLoopOnHalfSpaceIsTheSurfaceDipole) {
  const double a = 0.1;
  for (double rz : {0.0, 1e-7, -1e-7}) {
    TKERNELSTATE& S = kt::set_earth({{0.01, 0.0}}, 1e3);
    S.LoopRadius = a;
    S.RxType = kernel::kHz;
    kt::place(S, 0, 0, 0.0, 100.0, 0, rz);
    const cd got = loop_at(S, 100.0).a / (kPi * a * a), ref(-8.505909e-8, -6.066354e-9);
    EXPECT_NEAR(std::abs(got - ref), 0.0, 2e-6 * std::abs(ref)) << rz;
  }
}

}  // namespace
// The central loop read at its own radius (the sounding's road: the quadrature
// from radius/delta = 0.5 on) over a conductive half-space, against the closed
// form below 10 kHz: the quadrature once left 3.3e-6 at 1.8 kHz (a branch point
// of the air far inside its first interval).
TEST_F(LoopTest, CentralLoopReadOnConductiveHalfSpace) {
  const double a = std::pow(10.0, 1.3), sigma = 0.28;
  for (double f : {1e2, 1e3, 1.78e3}) {
    TKERNELSTATE& S = kt::set_earth({{sigma, 0.0}}, f);
    S.LoopRadius = a;
    S.RxType = kernel::kHz;
    kt::place(S, 0, 0, 0, 0, 0, 0);
    TSOURCESTATE& F = SourceState();
    F.FreqScaleOn = 0;
    F.SType = 12;
    bool newGeom = true;
    cd F1, F2;
    TKFCLOOP(S, F, f, F1, F2, newGeom);
    const cd ref = central_loop_hz(a, sigma, f);
    EXPECT_LT(std::abs(F1 - ref) / std::abs(ref), 3e-7) << f;
  }
}
