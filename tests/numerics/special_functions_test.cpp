#include "numerics/special_functions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>

#include "driver/merror.hpp"

namespace {

using cd = std::complex<double>;

// Empties the held deviate of GASDEV: a call that leaves the seed unchanged
// returned a held deviate, after which nothing is held.
void drain_gasdev() {
  int s = 1;
  for (;;) {
    const int before = s;
    GASDEV(s);
    if (s == before) return;
  }
}

// Reference generator in 64-bit arithmetic.
struct RefLcg {
  std::uint64_t s;
  float next() {
    s = (69069ull * s + 1ull) & 0xffffffffull;
    return static_cast<float>(static_cast<double>(s >> 8) / 16777216.0);
  }
};

}  // namespace

TEST(SafeExp, ClampsTheArgument) {
  EXPECT_EQ(SREXP(1000.0), std::exp(300.0));
  EXPECT_EQ(SREXP(-1000.0), std::exp(-300.0));
  EXPECT_EQ(SREXP(1.5), std::exp(1.5));
  EXPECT_EQ(SREXP(300.0), std::exp(300.0));
  EXPECT_TRUE(std::isnan(SREXP(std::nan(""))));
  EXPECT_EQ(EXPC(-1000.0), std::exp(-300.0));
  EXPECT_TRUE(DISNAN(std::nan("")));
  EXPECT_FALSE(DISNAN(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(DISNAN(0.0));
}

TEST(SafeExp, ComplexExpDropsTheImaginaryPartWhenClamped) {
  EXPECT_EQ(SCEXP(cd(400, 2)), cd(std::exp(300.0), 0));
  EXPECT_EQ(SCEXP(cd(-400, 2)), cd(std::exp(-300.0), 0));
  EXPECT_LE(std::abs(SCEXP(cd(1, 2)) - std::exp(cd(1, 2))), 1e-15 * std::exp(1.0));
  EXPECT_TRUE(std::isnan(SCEXP(cd(std::nan(""), 0)).real()));
}

TEST(SafeExp, ComplexTanh) {
  struct Case {
    cd z, tanh, exp;
  };
  const Case cases[] = {
      {cd(50, 1), cd(1, 0), std::exp(cd(50, 1))},
      {cd(-50, 1), cd(-1, 0), std::exp(cd(-50, 1))},
      {cd(400, 1), cd(1, 0), cd(std::exp(300.0), 0)},
      {cd(-400, 1), cd(-1, 0), cd(std::exp(-300.0), 0)},
  };
  for (const Case& c : cases) {
    cd t, e;
    SCTANH(c.z, t, e);
    EXPECT_EQ(t, c.tanh) << c.z;
    EXPECT_LE(std::abs(e - c.exp), 1e-15 * std::abs(c.exp)) << c.z;
  }
  // Inside the guard: the true tanh to rounding (absolute near z = 0, where
  // e - 1/e cancels), also near 40 where 1/e is tiny.
  for (cd z : {cd(0.3, 0.7), cd(-2, 5), cd(0, 1.2), cd(39.9, -0.4), cd(1e-9, 0)}) {
    cd t, e;
    SCTANH(z, t, e);
    EXPECT_LE(std::abs(t - std::tanh(z)), 1e-15 * (1.0 + std::abs(std::tanh(z)))) << z;
    EXPECT_LE(std::abs(e - std::exp(z)), 1e-15 * std::abs(std::exp(z))) << z;
  }
}

// Abramowitz & Stegun 9.8.1-9.8.8 against the C++17 special functions, each
// with the error bound the formula states. The K formulas for x <= 2 also carry
// the error of the I approximation they contain, times ln(x/2).
TEST(Bessel, WithinTheStatedErrorBounds) {
  for (double x = 1e-3; x < 80.0; x *= 1.003) {
    const double i0 = std::cyl_bessel_i(0.0, x), i1 = std::cyl_bessel_i(1.0, x);
    const double di0 = std::abs(BESSI0(x) - i0), di1 = std::abs(BESSI1(x) - i1);
    if (x < 3.75) {
      EXPECT_LT(di0, 1.6e-7) << x;
      EXPECT_LT(di1 / x, 8e-9) << x;
    } else {
      const double s = std::sqrt(x) * std::exp(-x);
      EXPECT_LT(di0 * s, 1.9e-7 * (1 + 1e-12)) << x;
      EXPECT_LT(di1 * s, 2.2e-7 * (1 + 1e-12)) << x;
    }
    const double dk0 = std::abs(BESSK0(x) - std::cyl_bessel_k(0.0, x));
    const double dk1 = std::abs(BESSK1(x) - std::cyl_bessel_k(1.0, x));
    if (x <= 2.0) {
      const double l = std::abs(std::log(x / 2));
      EXPECT_LT(dk0, 1e-8 + l * di0 + 1e-15) << x;
      EXPECT_LT(x * dk1, 8e-9 + x * l * di1 + 1e-15) << x;
    } else {
      const double s = std::sqrt(x) * std::exp(x);
      EXPECT_LT(dk0 * s, 1.9e-7) << x;
      EXPECT_LT(dk1 * s, 2.2e-7) << x;
    }
    // The rational and asymptotic forms of J1 are good to about 1e-8.
    EXPECT_LT(std::abs(BESSJ1(x) - std::cyl_bessel_j(1.0, x)), 1e-8) << x;
  }
}

TEST(Bessel, WronskianOfIAndK) {
  // I0 K1 + I1 K0 = 1/x (A&S 9.6.15).
  for (double x : {1e-3, 0.1, 1.0, 1.999, 2.0, 2.001, 3.7, 3.75, 10.0, 40.0}) {
    const double w = BESSI0(x) * BESSK1(x) + BESSI1(x) * BESSK0(x);
    EXPECT_NEAR(x * w, 1.0, 1e-6) << x;
  }
}

TEST(Bessel, ParityAndBranchPoints) {
  for (double x : {0.5, 3.0, 3.75, 5.0, 7.999, 8.0, 20.0}) {
    EXPECT_EQ(BESSI0(-x), BESSI0(x)) << x;
    EXPECT_EQ(BESSI1(-x), -BESSI1(x)) << x;
    EXPECT_EQ(BESSJ1(-x), -BESSJ1(x)) << x;
  }
  EXPECT_EQ(BESSJ1(0.0), 0.0);
  EXPECT_EQ(BESSI0(0.0), 1.0);
  EXPECT_EQ(BESSI1(0.0), 0.0);
  // Both sides of each branch point agree with the true value (the branch at
  // the point itself is checked by the bound test above).
  EXPECT_NEAR(BESSJ1(8.0), std::cyl_bessel_j(1.0, 8.0), 1e-8);
  EXPECT_NEAR(BESSJ1(-8.0), -std::cyl_bessel_j(1.0, 8.0), 1e-8);
}

TEST(Factorial, ValuesAndOverflow) {
  EXPECT_EQ(FACTORIAL(0), 1);
  EXPECT_EQ(FACTORIAL(-3), 1);
  EXPECT_EQ(FACTORIAL(1), 1);
  EXPECT_EQ(FACTORIAL(5), 120);
  EXPECT_EQ(FACTORIAL(12), 479001600);
  EXPECT_EQ(FACTORIALUL(5, 5), 1);
  EXPECT_EQ(FACTORIALUL(5, 7), 1);
  EXPECT_EQ(FACTORIALUL(5, 2), 60);
  EXPECT_EQ(FACTORIALUL(16, 8), 518918400);
  EXPECT_EQ(FACTORIALUL(12, 0), 479001600);

  MERROR::install_throwing_handler();
  EXPECT_THROW(FACTORIAL(13), MERROR::FatalError);
  try {
    FACTORIALUL(17, 8);
    ADD_FAILURE() << "17!/8! must not fit";
  } catch (const MERROR::FatalError& e) {
    EXPECT_STREQ(e.what(), "FACTORIALUL: result does not fit a 32-bit integer for n = 17, l = 8");
  }
  MERROR::set_test_handler(nullptr);
}

TEST(RotationMatrix, RightHandedAboutEachAxis) {
  const double h = std::numbers::pi / 2;
  // The quarter turn about axis k maps the next unit vector onto the one after.
  for (int axis = 1; axis <= 3; ++axis) {
    double R[3][3];
    ROTATIONMATRIX(h, axis, R);
    const int from = axis % 3, to = (axis + 1) % 3;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(R[i][from], i == to ? 1.0 : 0.0, 1e-15);
    // Orthogonal with determinant 1 at a general angle.
    ROTATIONMATRIX(0.7, axis, R);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double s = 0;
        for (int k = 0; k < 3; ++k) s += R[i][k] * R[j][k];
        EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-15);
      }
    const double det = R[0][0] * (R[1][1] * R[2][2] - R[1][2] * R[2][1]) -
                       R[0][1] * (R[1][0] * R[2][2] - R[1][2] * R[2][0]) +
                       R[0][2] * (R[1][0] * R[2][1] - R[1][1] * R[2][0]);
    EXPECT_NEAR(det, 1.0, 1e-15);
  }
  for (int axis : {0, 4, -1}) {
    double R[3][3];
    ROTATIONMATRIX(0.3, axis, R);
    for (auto& row : R)
      for (double v : row) EXPECT_EQ(v, 0.0);
  }
}

TEST(Gasdev, GeneratorSequence) {
  // seed <- 69069 seed + 1 mod 2^32 from 0: 1, 69070, 475628535, ...
  int seed = 0;
  EXPECT_EQ(lcg_uniform(seed), 0.0f);
  EXPECT_EQ(seed, 1);
  EXPECT_EQ(lcg_uniform(seed), float(69070 >> 8) / 16777216.0f);
  EXPECT_EQ(seed, 69070);
  lcg_uniform(seed);
  EXPECT_EQ(seed, 475628535);
  // The logical shift of the unsigned value: seeds above 2^31 give u >= 0.5.
  RefLcg ref{0x9abcdef0u};
  seed = static_cast<int>(0x9abcdef0u);
  for (int k = 0; k < 1000; ++k) {
    const float u = lcg_uniform(seed);
    ASSERT_EQ(u, ref.next());
    ASSERT_EQ(static_cast<std::uint32_t>(seed), ref.s);
    ASSERT_GE(u, 0.0f);
    ASSERT_LT(u, 1.0f);
  }
}

TEST(Gasdev, PolarPairsFromTheGenerator) {
  drain_gasdev();
  int seed = 20261218;
  RefLcg ref{static_cast<std::uint32_t>(seed)};
  for (int pair = 0; pair < 200; ++pair) {
    float p, q, r;
    int draws = 0;
    do {
      p = 2.0f * ref.next() - 1.0f;
      q = 2.0f * ref.next() - 1.0f;
      r = p * p + q * q;
      draws += 2;
    } while (r >= 1.0f || r == 0.0f);
    const float f = std::sqrt(-2.0f * std::log(r) / r);
    ASSERT_EQ(GASDEV(seed), q * f);
    ASSERT_EQ(static_cast<std::uint32_t>(seed), ref.s);  // >= 2 uniforms drawn
    // The held deviate comes back to any seed variable, which stays unchanged.
    int other = 77;
    ASSERT_EQ(GASDEV(other), p * f);
    ASSERT_EQ(other, 77);
    ASSERT_GE(draws, 2);
  }
}

TEST(Gasdev, StandardNormalMoments) {
  drain_gasdev();
  int seed = -12345;
  const int n = 400000;
  double s1 = 0, s2 = 0, s4 = 0;
  for (int k = 0; k < n; ++k) {
    const double g = GASDEV(seed);
    s1 += g;
    s2 += g * g;
    s4 += g * g * g * g;
  }
  const double mean = s1 / n, var = s2 / n - mean * mean, m4 = s4 / n;
  // Five standard errors: sd(mean) = 1/sqrt(n), sd(var) = sqrt(2/n), sd(m4) = sqrt(96/n).
  EXPECT_NEAR(mean, 0.0, 5.0 / std::sqrt(n));
  EXPECT_NEAR(var, 1.0, 5.0 * std::sqrt(2.0 / n));
  EXPECT_NEAR(m4, 3.0, 5.0 * std::sqrt(96.0 / n));
}
