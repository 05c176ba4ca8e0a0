#include "numerics/quadrature.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using MCLASSICNUMERICS::QUANC8DOUBLE;

namespace {

struct Outcome {
  double result = -1, errest = -1, flag = -1;
  int nofun = -1;
};

template <class F>
Outcome integrate(F&& f, double a, double b, double abserr, double relerr) {
  Outcome o;
  QUANC8DOUBLE(f, a, b, abserr, relerr, o.result, o.errest, o.nofun, o.flag);
  return o;
}

double plain_cube(const double& x) { return x * x * x; }

}  // namespace

TEST(Quanc8, PolynomialsUpToDegreeNineAreExactInOneBisection) {
  // p(x) = sum c_k x^k, k <= 9, with its antiderivative.
  const double c[10] = {0.5, -1.0, 2.0, 0.25, -3.0, 1.5, 0.75, -0.5, 0.125, 1.0};
  auto p = [&](double x) {
    double s = 0;
    for (int k = 9; k >= 0; --k) s = s * x + c[k];
    return s;
  };
  auto P = [&](double x) {
    double s = 0;
    for (int k = 9; k >= 0; --k) s = s * x + c[k] / (k + 1);
    return s * x;
  };
  struct Case {
    double a, b;
  } cases[] = {{0, 1}, {-2, 3}, {1.5, -0.5}};
  for (auto [a, b] : cases) {
    const Outcome o = integrate(p, a, b, 1e-10, 1e-10);
    EXPECT_NEAR(o.result, P(b) - P(a), 1e-12 * std::abs(P(b) - P(a))) << a << " " << b;
    EXPECT_EQ(o.nofun, 33);
    EXPECT_EQ(o.flag, 0.0);
    EXPECT_GT(o.errest, 0.0);
  }
  // The plain function-pointer form.
  const Outcome o = integrate(plain_cube, 0.0, 2.0, 1e-12, 0.0);
  EXPECT_NEAR(o.result, 4.0, 1e-14);
  EXPECT_EQ(o.nofun, 33);
}

TEST(Quanc8, EqualLimitsDoNothing) {
  int calls = 0;
  const Outcome o = integrate(
      [&](double) {
        ++calls;
        return 1.0;
      },
      2.0, 2.0, 1e-6, 1e-6);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(o.result, 0.0);
  EXPECT_EQ(o.errest, 0.0);
  EXPECT_EQ(o.nofun, 0);
  EXPECT_EQ(o.flag, 0.0);
}

TEST(Quanc8, AdaptsToSingularBehaviourAndReversedLimits) {
  struct Case {
    double (*f)(double);
    double a, b, exact;
  };
  const Case cases[] = {
      {[](double x) { return std::sqrt(x); }, 0.0, 1.0, 2.0 / 3.0},
      {[](double x) { return std::exp(-x) * std::cos(5 * x); }, 0.0, 10.0,
       (1.0 - std::exp(-10.0) * (std::cos(50.0) - 5 * std::sin(50.0))) / 26.0},
      {[](double x) { return 1.0 / (1e-4 + x * x); }, -1.0, 1.0, 2.0 * std::atan(100.0) * 100.0},
  };
  for (const Case& c : cases) {
    for (bool reversed : {false, true}) {
      const double a = reversed ? c.b : c.a, b = reversed ? c.a : c.b;
      const Outcome o = integrate(c.f, a, b, 0.0, 1e-8);
      const double exact = reversed ? -c.exact : c.exact;
      // The error estimate is heuristic (the change under one bisection): allow
      // ten times the requested relative tolerance.
      EXPECT_NEAR(o.result, exact, 1e-7 * std::abs(exact)) << a << " " << b;
      EXPECT_EQ(o.flag, 0.0);
      EXPECT_GE(o.errest, 0.0);
      EXPECT_GT(o.nofun, 33);
      EXPECT_LE(o.nofun, 5000);
    }
  }
}

TEST(Quanc8, ZeroToleranceEndsAtTheEvaluationBudget) {
  const Outcome o = integrate([](double x) { return std::sqrt(x); }, 0.0, 1.0, 0.0, 0.0);
  EXPECT_NEAR(o.result, 2.0 / 3.0, 1e-10);
  EXPECT_GT(o.nofun, 4500);
  EXPECT_LE(o.nofun, 5000);
  EXPECT_GT(o.flag, 0.0);
  EXPECT_NE(o.flag, std::floor(o.flag));  // the fraction of [a, b] left
  EXPECT_GE(std::abs(o.result) + o.errest, std::abs(o.result));
  EXPECT_GT(std::abs(o.result) + o.errest, std::abs(o.result));
}

TEST(Quanc8, FlagCountsSubintervalsAcceptedAtTheMaximumLevel) {
  // sqrt at 0 cannot meet a relative tolerance of 1e-10 before level 30; the
  // evaluation limit is not reached, so the flag is a whole number.
  const Outcome o = integrate([](double x) { return std::sqrt(x); }, 0.0, 1.0, 0.0, 1e-10);
  EXPECT_LT(o.nofun, 3784);
  EXPECT_GE(o.flag, 1.0);
  EXPECT_EQ(o.flag, std::floor(o.flag));
  EXPECT_NEAR(o.result, 2.0 / 3.0, 1e-11);
}

// An infinite or NaN integrand value used to keep the final doubling of the
// error estimate going for ever; now the call returns with flag = +infinity.
TEST(Quanc8, NonFiniteIntegrandEndsWithInfiniteFlag) {
  struct Case {
    double (*f)(double);
  } cases[] = {
      {[](double x) { return 1.0 / x; }},  // +inf at x = 0
      {[](double x) { return x == 0.5 ? std::numeric_limits<double>::quiet_NaN() : x; }},
      {[](double x) { return x > 0.9 ? -std::numeric_limits<double>::infinity() : 1.0; }},
  };
  for (const Case& c : cases) {
    const Outcome o = integrate(c.f, 0.0, 1.0, 1e-8, 1e-8);
    EXPECT_FALSE(std::isfinite(o.result) && std::isfinite(o.errest));
    EXPECT_EQ(o.flag, std::numeric_limits<double>::infinity());
    EXPECT_LE(o.nofun, 5000);
  }
}

TEST(Quanc8, EvaluationOrderIsDepthFirstLeftFirst) {
  std::vector<double> xs;
  const double a = 1.0, b = 3.0;
  const Outcome o = integrate(
      [&](double x) {
        xs.push_back(x);
        return x * x;
      },
      a, b, 1e-6, 0.0);
  ASSERT_EQ(o.nofun, 33);
  ASSERT_EQ(xs.size(), 33u);
  const double L = b - a;
  // Whole interval: the 9 even points x0, x2, ..., x16 in ascending order.
  for (int k = 0; k <= 8; ++k) EXPECT_DOUBLE_EQ(xs[k], a + k * L / 8);
  // Its 8 odd points, then those of the left half, then of the right half.
  for (int k = 0; k < 8; ++k) EXPECT_DOUBLE_EQ(xs[9 + k], a + (2 * k + 1) * L / 16);
  for (int k = 0; k < 8; ++k) EXPECT_DOUBLE_EQ(xs[17 + k], a + (2 * k + 1) * L / 32);
  for (int k = 0; k < 8; ++k) EXPECT_DOUBLE_EQ(xs[25 + k], a + L / 2 + (2 * k + 1) * L / 32);
}
