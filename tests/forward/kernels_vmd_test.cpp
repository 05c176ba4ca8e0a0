// Vertical magnetic dipole: half-space closed form, split-layer invariance in
// every configuration (which also crosses the same-layer and different-layer
// branches), continuity across the surface, the whole-space field.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "driver/merror.hpp"
#include "forward/kernels/vmd.hpp"
#include "forward/transforms/frequency_to_time.hpp"
#include "kernels_test_util.hpp"

namespace {

using kt::cd;
using kt::kPi;

struct VmdTest : ::testing::Test {
  void SetUp() override { KernelState() = TKERNELSTATE{}; }
  void TearDown() override { KernelState() = TKERNELSTATE{}; }
};

// The two tables at the first grid radius (at or below r) for RxType `type`.
kt::Pair vmd(const std::vector<kt::Layer>& earth, double f, double tz, double rz, int type, double r,
             bool primary = true) {
  TKERNELSTATE& S = kt::set_earth(earth, f);
  S.RxType = type;
  kt::place(S, 0, 0, tz, 0.6 * r, 0.8 * r, rz);
  int ierr = -9;
  VMDIP1(r, r, -1, ierr, primary);
  EXPECT_EQ(ierr, 0);
  return kt::first_values();
}

TEST_F(VmdTest, SurfaceDipoleOnHalfSpace) {
  // Ward & Hohmann: Hz = m/(2 pi k^2 r^5) [9 - (9 + 9ikr - 4k^2r^2 - ik^3r^3) exp(-ikr)].
  const double sigma = 0.01, r = 100.0;
  auto closed_at = [&](double f, double rr) {
    const cd k2(0.0, -2 * kPi * f * kt::kMu0 * sigma), ik = cd(0, 1) * std::sqrt(k2);
    return (9.0 - (9.0 + 9.0 * ik * rr + 4.0 * ik * ik * rr * rr + ik * ik * ik * rr * rr * rr) *
                      std::exp(-ik * rr)) /
           (2 * kPi * k2 * std::pow(rr, 5));
  };
  auto closed = [&](double f) { return closed_at(f, r); };
  EXPECT_NEAR(std::abs(closed(1e3) - cd(-8.505909e-8, -6.066354e-9)), 0.0, 1e-14);
  // With source and receiver in one plane the reflected kernel tends to a
  // constant (-k^2/4), and the secondary field cancels the primary ever more at
  // high induction numbers (r/delta 4.5 at 100 m and 10 kHz, 5.5 at 501 m and
  // 3 kHz): the accurate filter pair (taken there) holds the total to these
  // bounds; the fast one gave 1.2e-4 at 100 m, 10 kHz and 3.2e-4 / 8.8e-4 at
  // 501 m, 1 / 3 kHz.
  const struct {
    double r, f, tol;
  } rows[] = {
      {r, 10.0, 1e-8},        {r, 1e3, 1e-6},       {r, 1e4, 3e-5},       {501.187, 10.0, 1e-7},
      {501.187, 100.0, 1e-6}, {501.187, 1e3, 1e-5}, {501.187, 3e3, 3e-4},
  };
  for (const auto& row : rows) {
    const double rr = std::pow(10.0, std::round(10.0 * std::log10(row.r)) / 10.0);  // grid radius
    const cd hz = vmd({{sigma, 0.0}}, row.f, 0.0, 0.0, kernel::kHz, rr).a;
    const cd ex = closed_at(row.f, rr);
    EXPECT_NEAR(std::abs(hz - ex), 0.0, row.tol * std::abs(ex)) << row.r << " " << row.f;
  }
  // The receiver 1 mm down (source and receiver in different layers) gives the
  // surface field (the fast pair on the whole kernel was 1.2e-3 off).
  for (double f : {10.0, 1e3}) {
    const cd hz = vmd({{sigma, 0.0}}, f, 0.0, 1e-3, kernel::kHz, r).a;
    EXPECT_NEAR(std::abs(hz - closed(f)), 0.0, 2e-6 * std::abs(closed(f))) << f;
  }
  // 10 m up, the receiver 1 m down at 50 m, at 1e-4 Hz: the static dipole field
  // (2 dz^2 - r^2) / (4 pi R^5) (the fast pair on the whole kernel: 4.4e-4).
  {
    const double r50 = std::pow(10.0, 1.7), dz = 11.0, R2 = r50 * r50 + dz * dz;
    const double ref = (2 * dz * dz - r50 * r50) / (4 * kPi * R2 * R2 * std::sqrt(R2));
    const cd hz = vmd({{sigma, 0.0}}, 1e-4, -10.0, 1.0, kernel::kHz, r50).a;
    EXPECT_NEAR(std::abs(hz - ref), 0.0, 1e-6 * std::abs(ref));
  }
  // DC limit: the free-space field -m / (4 pi r^3).
  const cd dc = vmd({{sigma, 0.0}}, 1e-4, 0.0, 0.0, kernel::kHz, r).a;
  EXPECT_NEAR(std::abs(dc + 1.0 / (4 * kPi * r * r * r)), 0.0, 1e-6 / (4 * kPi * r * r * r));
}

TEST_F(VmdTest, SurfaceDipoleTransientThroughFrequencyToTime) {
  // Ward & Hohmann, q = theta r, theta = sqrt(mu0 sigma / (4 t)): the impulse
  // response of Hz on the surface of a half-space,
  //   g(t) = -(m rho / (2 pi mu0 r^5)) [9 erf(q) - (2q/sqrt(pi)) (9 + 6q^2 + 4q^4) exp(-q^2)],
  // is the time derivative of
  //   s(t) = -(m / (4 pi r^3)) [(9/(2q^2) - 1) erf(q) - (9/q + 4q) exp(-q^2)/sqrt(pi)];
  // in this frame the step-off field is -s and the impulse (step-on rate) g.
  const double sigma = 0.01, r = 100.0, mu0 = kt::kMu0;
  auto g = [&](double t) {
    const double q = std::sqrt(mu0 * sigma / (4 * t)) * r, q2 = q * q;
    return -(1.0 / (sigma * 2 * kPi * mu0 * std::pow(r, 5))) *
           (9 * std::erf(q) - 2 * q / std::sqrt(kPi) * (9 + 6 * q2 + 4 * q2 * q2) * std::exp(-q2));
  };
  auto s = [&](double t) {
    const double q = std::sqrt(mu0 * sigma / (4 * t)) * r, q2 = q * q;
    return -((9 / (2 * q2) - 1) * std::erf(q) - (9 / q + 4 * q) * std::exp(-q2) / std::sqrt(kPi)) /
           (4 * kPi * r * r * r);
  };
  for (double t : {3e-5, 1e-4, 1e-3}) {
    const double dt = 1e-4 * t;
    EXPECT_NEAR((s(t + dt) - s(t - dt)) / (2 * dt), g(t), 1e-6 * std::abs(g(t))) << t;
  }
  MERROR::install_throwing_handler();
  auto kernel = [&](cd& value, double f, int, int, bool&) {
    value = vmd({{sigma, 0.0}}, f, 0.0, 0.0, kernel::kHz, r).a;
  };
  // From 100 us (200 us for the impulse): earlier times need frequencies where
  // the air's displacement current, (k0 r)^2 ~ 4e-4 at 10 kHz, which the closed
  // forms leave out, passes the tolerance.
  const TCOSSINSTATE& T = CosSinState();
  double eps = 1e-7;
  int flag = -9;
  TransformState().TxWaveCode = kTxWaveStep;  // cosine mode: step-on minus final = -h_off
  TRANSCS(1e-4, 1e-2, kernel, eps, 0, 20, true, false, flag);
  ASSERT_EQ(flag, 0);
  for (int k = 0; k < T.TransientN; ++k) {
    const double t = T.TransientTimes[k];
    EXPECT_NEAR(T.TransientValues[k], s(t), 1e-3 * std::abs(s(t))) << t;
  }
  TransformState().TxWaveCode = kTxWaveImpulse;  // sine mode: d h_on / dt
  TRANSCS(2e-4, 1e-2, kernel, eps, 1, 20, true, false, flag);
  MERROR::set_test_handler(nullptr);
  ASSERT_EQ(flag, 0);
  for (int k = 0; k < T.TransientN; ++k) {
    const double t = T.TransientTimes[k];
    EXPECT_NEAR(T.TransientValues[k], g(t), 2e-3 * std::abs(g(t))) << t;
  }
}

TEST_F(VmdTest, SplitLayerInvarianceInEveryConfiguration) {
  const kt::Layer hs{0.02, 0.0, 1.0, 1.0};
  const auto split = kt::split(hs, {5.0, 20.0, 100.0});
  // Where the configuration differs between the two models, the direct wave of one
  // is in closed form and of the other its static limit: they agree to the
  // accuracy of the filter pair the rule takes, 1e-6 for the accurate one and
  // 5e-5 where a vertical path of 28 m or 90 m over the offset of 1 m takes the
  // fast one (before the static limit was taken out: 1e-4 everywhere).
  const double r = 1.0;
  struct Case {
    double tz, rz;
    double tol;  // 1e-10 same branches; across branches the pair's accuracy
  } cases[] = {{-10.0, -3.0, 1e-10},  {-10.0, 0.0, 1e-10},  {-10.0, 7.0, 1e-10},   {-10.0, 60.0, 1e-10},
               {-10.0, 250.0, 1e-10}, {12.0, -15.0, 1e-10}, {12.0, 0.0, 1e-10},    {12.0, 8.0, 1e-6},
               {12.0, 40.0, 5e-5},    {12.0, 3.0, 1e-6},    {150.0, 130.0, 1e-10}, {150.0, 60.0, 5e-5},
               {60.0, 40.0, 1e-6},    {60.0, 75.0, 1e-6}};
  for (int type : {kernel::kHx, kernel::kHz, kernel::kEx})
    for (const Case& c : cases) {
      const kt::Pair a = vmd({hs}, 1e3, c.tz, c.rz, type, r);
      const kt::Pair b = vmd(split, 1e3, c.tz, c.rz, type, r);
      ASSERT_TRUE(std::isfinite(std::abs(b.a)) && std::isfinite(std::abs(b.b)));
      EXPECT_NEAR(std::abs(a.a - b.a), 0.0, c.tol * std::abs(a.a)) << type << " " << c.tz << " " << c.rz;
      if (type != kernel::kHz) {
        EXPECT_NEAR(std::abs(a.b - b.b), 0.0, c.tol * std::abs(a.b)) << type << " " << c.tz << " " << c.rz;
      }
    }
}

TEST_F(VmdTest, SplitLayerInvarianceNextToACut) {
  // Source 1-5 mm under the cut at 20 m, receiver in the layer above: with the
  // receiver layer's exponentials clamped at 300 the kernel stopped decaying and
  // Hx was 29 (r = 1 m) to 400 (30 m) times off.
  const kt::Layer hs{0.02, 0.0, 1.0, 1.0};
  const auto split = kt::split(hs, {5.0, 20.0, 100.0});
  for (double r : {1.0, 30.0})
    for (int type : {kernel::kHx, kernel::kHz, kernel::kEx})
      for (const auto& c : {std::array<double, 2>{20.001, 19.0}, std::array<double, 2>{20.005, 19.5}}) {
        const kt::Pair a = vmd({hs}, 1e3, c[0], c[1], type, r);
        const kt::Pair b = vmd(split, 1e3, c[0], c[1], type, r);
        EXPECT_NEAR(std::abs(a.a - b.a), 0.0, 5e-8 * std::abs(a.a)) << r << " " << type << " " << c[0];
      }
}

TEST_F(VmdTest, ReciprocityOfSourceAndReceiver) {
  // Hz of a dipole at z1 seen at z2 equals Hz of a dipole at z2 seen at z1: the
  // receiver-above and receiver-below branches, and the amplitude recursions up
  // and down from the source layer, must agree.
  const std::vector<kt::Layer> earth = {{0.1, 8.0}, {0.002, 25.0, 1.0, 10.0}, {0.5, 30.0}, {0.01, 0.0}};
  const double r = 10.0;
  for (auto [z1, z2] : {std::pair{-5.0, 30.0}, std::pair{3.0, 40.0}, std::pair{12.0, 70.0},
                        std::pair{-10.0, 150.0}, std::pair{20.0, 25.0}, std::pair{45.0, 50.0}})
    for (double f : {10.0, 1e4}) {
      const cd a = vmd(earth, f, z1, z2, kernel::kHz, r).a;
      const cd b = vmd(earth, f, z2, z1, kernel::kHz, r).a;
      EXPECT_NEAR(std::abs(a - b), 0.0, 1e-9 * std::abs(a)) << z1 << " " << z2 << " " << f;
    }
}

TEST_F(VmdTest, ContinuityAcrossTheSurface) {
  const double r = 1.0;  // below the 5 and 10 m separations (see above)
  for (double myr : {1.0, 2.5})
    for (double tz : {-5.0, 10.0}) {
      const std::vector<kt::Layer> earth = {{0.05, 20.0, myr}, {0.005, 0.0}};
      // Both sources cross from a same-layer branch with its closed-form primary to
      // the different-layer branch: the filter's accuracy (see above).
      const double tol = 1e-4;
      for (int type : {kernel::kHx, kernel::kHz, kernel::kEx}) {
        const kt::Pair up = vmd(earth, 1e3, tz, 0.0, type, r);
        const kt::Pair dn = vmd(earth, 1e3, tz, 1e-7, type, r);
        const double jump = type == kernel::kHz ? myr : 1.0;  // normal B is continuous
        EXPECT_NEAR(std::abs(up.a - jump * dn.a), 0.0, tol * std::abs(up.a))
            << myr << " " << tz << " " << type;
        if (type != kernel::kHz) {
          EXPECT_NEAR(std::abs(up.b - dn.b), 0.0, tol * std::abs(up.b)) << myr << " " << tz << " " << type;
        }
      }
    }
}

TEST_F(VmdTest, ComponentsAndAzimuth) {
  const std::vector<kt::Layer> earth = {{0.05, 20.0}, {0.005, 0.0}};
  // Ez: all zeros, second table untouched.
  TKERNELSTATE& S = kt::set_earth(earth, 1e3);
  S.hankel().HankelValue2.fill(cd(5.0, 5.0));
  S.RxType = kernel::kEz;
  kt::place(S, 0, 0, -1.0, 30.0, 0.0, 0.0);
  int ierr;
  VMDIP1(30.0, 30.0, -1, ierr, true);
  for (int k = 0; k < HankelResults().HankelNR; ++k) EXPECT_EQ(HankelResults().HankelValue[k], cd(0.0));
  EXPECT_EQ(S.hankel().HankelValue2[0], cd(5.0, 5.0));
  // RxType 4 and 5 give the same tables; E is azimuthal, H horizontal radial.
  const double r = 40.0;
  const kt::Pair ex = vmd(earth, 1e3, -1.0, 3.0, kernel::kEx, r);
  const kt::Pair ey = vmd(earth, 1e3, -1.0, 3.0, kernel::kEy, r);
  EXPECT_EQ(ex.a, ey.a);
  EXPECT_EQ(ex.b, ey.b);
  EXPECT_NEAR(std::abs(0.6 * ex.a + 0.8 * ex.b), 0.0, 1e-12 * std::abs(ex.a));
  const kt::Pair h = vmd(earth, 1e3, -1.0, 3.0, kernel::kHx, r);
  EXPECT_NEAR(std::abs(-0.8 * h.a + 0.6 * h.b), 0.0, 1e-12 * std::abs(h.a));
  // Secondary field only: without the primary the air-air field is the reflection.
  const cd with = vmd(earth, 1e3, -10.0, -5.0, kernel::kHz, r, true).a;
  const cd without = vmd(earth, 1e3, -10.0, -5.0, kernel::kHz, r, false).a;
  cd F1, F2;
  const double rr = HankelResults().HankelRadius[0], R = std::sqrt(rr * rr + 25.0);
  GREENMDZ(0.0, 1.0, KernelState().Omega, 0.6 * rr, 0.8 * rr, 5.0, R, kernel::kHz, F1, F2, true);
  EXPECT_NEAR(std::abs(with - without - F1 / (4 * kPi)), 0.0, 1e-12 * std::abs(with));
}

TEST_F(VmdTest, WholeSpaceField) {
  // Static limit: the dipole field (3 (m.rhat) rhat - m) / R^3 (times 4 pi here).
  const double x = 3.0, y = 4.0, z = 12.0, R = 13.0;
  cd F1, F2;
  GREENMDZ(0.0, 0.0, 1e-9, x, y, z, R, kernel::kHz, F1, F2, true);
  EXPECT_NEAR(F1.real(), (3 * z * z / (R * R) - 1) / std::pow(R, 3), 1e-15);
  GREENMDZ(0.0, 0.0, 1e-9, x, y, z, R, kernel::kHx, F1, F2, true);
  EXPECT_NEAR(F1.real(), 3 * x * z / std::pow(R, 5), 1e-15);
  EXPECT_NEAR(F2.real(), 3 * y * z / std::pow(R, 5), 1e-15);
  // Recompute false keeps the earlier medium.
  GREENMDZ(cd(1.0), 1.0, 1e4, x, y, z, R, kernel::kEx, F1, F2, true);
  cd G1, G2;
  GREENMDZ(cd(0.001), 5.0, 1.0, x, y, z, R, kernel::kEx, G1, G2, false);
  EXPECT_EQ(F1, G1);
  EXPECT_EQ(F2, G2);
}

}  // namespace
