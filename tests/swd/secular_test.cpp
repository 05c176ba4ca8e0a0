// The Rayleigh secular function and the half-space Rayleigh velocity against
// independent forms: the direct Rayleigh equation, the propagator determinant
// of propagator.hpp, published dispersion values, and the lane form against
// the one-wavenumber form bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "swd/calcfieldsswd.hpp"
#include "swd/propagator.hpp"

namespace {

using namespace MCALCFIELDSSWD;
using swd_test::Earth;

constexpr double kTwoPi = 6.283185307179586;

// The root in (lo, hi) of a function with a sign change there, by bisection
// to the last bits.
double bisect(const std::function<double(double)>& f, double lo, double hi) {
  double flo = f(lo);
  EXPECT_LT(flo * f(hi), 0.0) << lo << " " << hi;
  for (int i = 0; i < 200 && hi - lo > 1e-14 * hi; ++i) {
    const double mid = 0.5 * (lo + hi);
    const double fm = f(mid);
    if ((fm < 0) == (flo < 0)) {
      lo = mid;
      flo = fm;
    } else {
      hi = mid;
    }
  }
  return 0.5 * (lo + hi);
}

double secular(const Earth& m, double c, double omega, int liquid) {
  double v = 0.0;
  MATRIX_FUN(omega / c, m.n(), m.h.data(), m.vs.data(), m.vp.data(), m.rho.data(), omega, v, liquid);
  return v;
}

// Phase velocity of the root near c of the secular function and of the
// propagator determinant, within a bracket of ±w·c.
void roots_near(const Earth& m, double f, double c, int liquid, double& secular_root, double& propagator_root,
                double w = 2e-6) {
  const double omega = kTwoPi * f;
  secular_root = bisect([&](double v) { return secular(m, v, omega, liquid); }, c * (1 - w), c * (1 + w));
  propagator_root = bisect(
      [&](double v) { return static_cast<double>(swd_test::determinant(m, omega / v, omega, liquid != 0)); },
      c * (1 - w), c * (1 + w));
}

const Earth kTwoLayers{{10, 0}, {200, 400}, {400, 800}, {1800, 2000}};
const Earth kLiquidTop{{5, 0}, {0, 400}, {1500, 800}, {1000, 2000}};

TEST(SecularFunction, RootsMatchThePropagatorDeterminantAndPublishedValues) {
  struct Case {
    const Earth* model;
    int liquid;
    double f, c;  // Hz, m/s (six decimals)
  } cases[] = {
      {&kTwoLayers, 0, 2, 356.570402},  {&kTwoLayers, 0, 3, 348.518257},  {&kTwoLayers, 0, 5, 332.407623},
      {&kTwoLayers, 0, 8, 275.526776},  {&kTwoLayers, 0, 10, 221.437727}, {&kTwoLayers, 0, 15, 192.191762},
      {&kTwoLayers, 0, 20, 187.884293}, {&kTwoLayers, 0, 30, 186.614192}, {&kTwoLayers, 0, 50, 186.506008},
      {&kTwoLayers, 0, 10, 352.291386},  // first higher mode
      {&kTwoLayers, 0, 20, 304.360833},  // first higher mode
      {&kLiquidTop, 1, 5, 362.013918},  {&kLiquidTop, 1, 20, 345.769178}, {&kLiquidTop, 1, 80, 344.063683},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.f << " Hz, " << c.c);
    double s = 0, p = 0;
    roots_near(*c.model, c.f, c.c, c.liquid, s, p);
    EXPECT_NEAR(s, p, 1e-8 * p);
    EXPECT_NEAR(s, c.c, 6e-7);  // the published value's rounding
  }
}

// A bare half-space, and layers equal to it over it, whatever their
// thicknesses, change sign at the half-space's Rayleigh velocity; so does the
// propagator determinant of the bare half-space (a check of that form too).
TEST(SecularFunction, UniformEarthsChangeSignAtTheRayleighVelocity) {
  const double vs = 300, vp = std::sqrt(3.0) * vs, expected = 0.9194017 * vs;
  double v_rayleigh = 0;
  HOMOGENEOUS(v_rayleigh, vp, vs);
  const Earth models[] = {{{0}, {vs}, {vp}, {1900}},
                          {{3, 0}, {vs, vs}, {vp, vp}, {1900, 1900}},
                          {{0.5, 40, 7, 0}, {vs, vs, vs, vs}, {vp, vp, vp, vp}, {1900, 1900, 1900, 1900}}};
  for (const Earth& m : models) {
    for (double f : {1.0, 25.0}) {
      SCOPED_TRACE(testing::Message() << m.n() << " layers, " << f << " Hz");
      double s = 0, p = 0;
      roots_near(m, f, expected, 0, s, p, 1e-6);
      EXPECT_NEAR(s, expected, 1e-7 * vs);
      EXPECT_NEAR(s, v_rayleigh, 1e-10 * vs);
      if (m.n() == 1) { EXPECT_NEAR(p, v_rayleigh, 1e-10 * vs); }
    }
  }
}

TEST(SecularFunction, LiquidTopNeverReadsItsShearVelocity) {
  Earth m = kLiquidTop;
  for (double c : {150.0, 344.0, 390.0}) {
    m.vs[0] = 123.0;
    const double with = secular(m, c, kTwoPi * 20, 1);
    m.vs[0] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(secular(m, c, kTwoPi * 20, 1), with);
    EXPECT_TRUE(std::isfinite(with));
  }
}

// At k = ω/Vp the P functions are c = 1, s = h, r = 0; with the S wave
// propagating (cS = cos x, sS = sin x/ν, rS = −ν sin x) and E = 1.
TEST(SecularFunction, SolidLayerAtTheAcousticWavenumber) {
  const double omega = kTwoPi * 10, vp = 800, vs = 400, h = 7, rho = 2.0;
  const double k = omega / vp;
  double a[5][5];
  int n = 0;
  STRATO_SOLIDO(omega, vp, vs, k * k, k, h, rho, a, n);
  EXPECT_EQ(n, 5);
  const double nu = std::sqrt((k + omega / vs) * std::abs(k - omega / vs)), x = nu * h;
  EXPECT_NEAR(a[1][1], std::cos(x), 1e-15);                      // A(2,2) = cP·cS
  EXPECT_NEAR(a[1][3], nu * std::sin(x) * h, 1e-14);             // A(2,4) = −rS·sP
  EXPECT_EQ(a[3][1], 0.0);                                       // A(4,2) = −sS·rP
  EXPECT_NEAR(a[2][2], 1.0 + 2.0 * (a[1][1] - a[0][0]), 1e-15);  // A(3,3) = E + 2(D − L)
  const int same[][4] = {{1, 1, 3, 3}, {0, 0, 4, 4}, {0, 1, 3, 4}, {1, 0, 4, 3}, {3, 0, 4, 1}, {0, 3, 1, 4}};
  for (const auto& p : same) EXPECT_EQ(a[p[0]][p[1]], a[p[2]][p[3]]);
}

TEST(SecularFunction, LaneFormEqualsOneWavenumberFormBitwise) {
  std::mt19937_64 rng(20261219);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int far_cases = 0;
  for (int trial = 0; trial < 10000; ++trial) {
    const int n = 1 + static_cast<int>(u(rng) * 10);
    Earth m;
    for (int i = 0; i < n; ++i) {
      const double vs = 80 + 900 * u(rng);
      m.vs.push_back(vs);
      m.vp.push_back(vs * (1.45 + 2 * u(rng)));
      m.rho.push_back(1000 + 1500 * u(rng));
      m.h.push_back(trial % 97 == 0 ? 2e5 * u(rng) : 0.5 + 60 * u(rng) * u(rng));
    }
    const double omega = kTwoPi * (0.5 + 100 * u(rng));
    const int liquid = trial % 3 == 0 ? 1 : 0;
    double k[kSecularLanes];
    for (int l = 0; l < kSecularLanes; ++l) {
      const int i = static_cast<int>(u(rng) * n);
      switch ((trial + l) % 6) {
        case 0: k[l] = omega / m.vp[i]; break;             // c = 1, s = h, r = 0 for P
        case 1: k[l] = omega / m.vs[i]; break;             // the same for S
        case 2: k[l] = omega / (40 + 40 * u(rng)); break;  // x >= 16, eP + eS >= 60
        default: k[l] = omega / (60 + 1500 * u(rng));
      }
    }
    double lanes[kSecularLanes];
    matrix_fun_lanes(k, n, m.h.data(), m.vs.data(), m.vp.data(), m.rho.data(), omega, lanes, liquid);
    for (int l = 0; l < kSecularLanes; ++l) {
      double one = 0;
      MATRIX_FUN(k[l], n, m.h.data(), m.vs.data(), m.vp.data(), m.rho.data(), omega, one, liquid);
      ASSERT_EQ(std::memcmp(&one, &lanes[l], sizeof one), 0)
          << trial << " lane " << l << ": " << one << " " << lanes[l];
      if (n >= 2) { ASSERT_LE(std::abs(one), 1.0); }
    }
    far_cases += trial % 97 == 0;
  }
  EXPECT_GT(far_cases, 50);
}

TEST(HalfSpaceRayleighVelocity, MatchesTheRayleighEquation) {
  struct Case {
    double nu, expected;  // c/Vs to 7 decimals
  } cases[] = {{1e-4, 0.8740516}, {0.1, 0.8931060},     {0.25, 0.9194017}, {0.263, 0.9215233},
               {0.3, 0.9274127},  {1.0 / 3, 0.9325259}, {0.4, 0.9421954},  {0.45, 0.9489597},
               {0.49, 0.9540744}, {0.4999, 0.9553002}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nu);
    const double vs = 250, vp = vs * std::sqrt((2 - 2 * c.nu) / (1 - 2 * c.nu));
    const double r = vs * vs / (vp * vp);
    // (2 − x)² = 4√(1 − x·r)√(1 − x), x = (c/Vs)², its nontrivial root in (0.5, 1).
    const double x = bisect(
        [r](double x) { return (2 - x) * (2 - x) - 4 * std::sqrt(1 - x * r) * std::sqrt(1 - x); }, 0.5,
        1.0 - 1e-15);
    double v = 0;
    HOMOGENEOUS(v, vp, vs);
    EXPECT_NEAR(v / vs, std::sqrt(x), 1e-7);
    EXPECT_NEAR(v / vs, c.expected, 5.1e-8);  // the 7-decimal rounding
  }
}

TEST(HalfSpaceRayleighVelocity, CubicRootsAtPoissonQuarter) {
  double wr[3], wi[3];
  rayleigh_cubic_roots(std::sqrt(3.0) * 100, 100, wr, wi);
  const double s3 = std::sqrt(3.0);
  const double expected[3] = {2 - 2 / s3, 2 + 2 / s3, 4};
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR(wr[j], expected[j], 1e-12);
    EXPECT_EQ(wi[j], 0.0);
  }
  // Above ν ≈ 0.263 two roots are complex; the real one is the smallest.
  rayleigh_cubic_roots(100 * std::sqrt(8.0), 100, wr, wi);  // ν = 3/7
  EXPECT_EQ(wi[0], 0.0);
  EXPECT_NE(wi[1], 0.0);
  EXPECT_EQ(wi[1], -wi[2]);
  EXPECT_LT(wr[0], wr[1]);
}

}  // namespace
