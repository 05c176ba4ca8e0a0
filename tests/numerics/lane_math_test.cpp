// The vectorisable exponential and sine/cosine against the long-double library
// over the ranges they serve, in units in the last place of the exact value.
#include "numerics/lane_math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// |got - want| in ulps of want (of the smallest normal number near zero).
double ulps(double got, long double want) {
  const double w = static_cast<double>(want);
  const double ulp = std::nextafter(std::max(std::abs(w), 2.2250738585072014e-308), 1e308) -
                     std::max(std::abs(w), 2.2250738585072014e-308);
  return static_cast<double>(std::abs(static_cast<long double>(got) - want) / ulp);
}

// Dense grid, random points and the points next to the reduction boundaries.
std::vector<double> arguments(double range, double step, double boundary) {
  std::vector<double> x;
  for (double v = -range; v <= range; v += step) x.push_back(v);
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> any(-range, range);
  for (int i = 0; i < 200000; ++i) x.push_back(any(gen));
  for (int k = -4000; k <= 4000; ++k) {
    const double b = (k + 0.5) * boundary;
    if (std::abs(b) > range) continue;
    x.push_back(std::nextafter(b, -1e308));
    x.push_back(std::nextafter(b, 1e308));
    x.push_back(k * boundary);
  }
  x.insert(x.end(), {0.0, -0.0, 1e-300, -1e-300, 1e-20, range, -range});
  return x;
}

TEST(LaneMath, ExpWithinOneUlpOverItsRange) {
  double worst = 0.0, at = 0.0;
  for (double x : arguments(700.0, 1e-3, std::log(2.0))) {
    const double e = ulps(lanes::exp(x), std::exp(static_cast<long double>(x)));
    if (e > worst) worst = e, at = x;
  }
  EXPECT_LT(worst, 1.0) << "at x = " << at;
  EXPECT_EQ(lanes::exp(0.0), 1.0);
}

TEST(LaneMath, SinCosWithinOneAndAHalfUlpsOverItsRange) {
  // Also beside the multiples of pi/2, where the reduction cancels most.
  double worstS = 0.0, worstC = 0.0, atS = 0.0, atC = 0.0;
  for (double x : arguments(lanes::kSinCosRange, 0.1, M_PI / 2)) {
    double s, c;
    lanes::sincos(x, s, c);
    const long double xl = x;
    const double es = ulps(s, std::sin(xl)), ec = ulps(c, std::cos(xl));
    if (es > worstS) worstS = es, atS = x;
    if (ec > worstC) worstC = ec, atC = x;
  }
  EXPECT_LT(worstS, 1.5) << "at x = " << atS;
  EXPECT_LT(worstC, 1.5) << "at x = " << atC;
}

}  // namespace
