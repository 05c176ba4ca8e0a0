/*
 * Checks the weights INTP4CD gives four neighbouring samples for a point in or near the middle
 * interval, first directly at the nodes and midpoint, then against polynomials and a separately
 * written cubic Hermite form.
 */
#include "forward/transforms/interpolation.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The offset is measured from x[1], so u between x[1] and x[2] interpolates and any other u
// extrapolates.
double interp(double u, const double* x, const double* y) {
  double w1, w2, w3, w4;
  INTP4CD(u - x[1], x[1] - x[0], x[2] - x[1], x[3] - x[2], w1, w2, w3, w4);
  return w1 * y[0] + w2 * y[1] + w3 * y[2] + w4 * y[3];
}

TEST(FourPointInterpolation, WeightsAndExactness) {
  double w[4];
  INTP4CD(0.0, 0.3, 0.5, 0.7, w[0], w[1], w[2], w[3]);
  EXPECT_EQ(w[0], 0.0);
  EXPECT_EQ(w[1], 1.0);
  EXPECT_EQ(w[2], 0.0);
  EXPECT_EQ(w[3], 0.0);
  INTP4CD(0.5, 0.3, 0.5, 0.7, w[0], w[1], w[2], w[3]);
  EXPECT_NEAR(w[0], 0.0, 1e-16);
  EXPECT_NEAR(w[1], 0.0, 1e-16);
  EXPECT_NEAR(w[2], 1.0, 1e-16);
  EXPECT_NEAR(w[3], 0.0, 1e-16);
  // Midpoint, s = 1/2: the outer weight is (-1/8 + 1/2 - 1/2) / 2 = -1/16.
  INTP4CD(0.5, 1.0, 1.0, 1.0, w[0], w[1], w[2], w[3]);
  EXPECT_DOUBLE_EQ(w[0], -1.0 / 16);
  EXPECT_DOUBLE_EQ(w[1], 9.0 / 16);
  EXPECT_DOUBLE_EQ(w[2], 9.0 / 16);
  EXPECT_DOUBLE_EQ(w[3], -1.0 / 16);
  // Weights sum to 1 (a constant is reproduced), also for unequal spacings and
  // extrapolation; equal spacings reproduce a quadratic but not a general cubic;
  // equal spacings give the Catmull-Rom weights.
  const double xu[4] = {0.0, 0.4, 1.1, 1.3}, xe[4] = {0.0, 0.5, 1.0, 1.5};
  // t is a distance in the first call, where 0.9 and 1.4 lie past the 0.7 interval, but a fraction
  // of the interval in the later ones.
  for (double t : {-0.3, 0.0, 0.17, 0.5, 0.9, 1.4}) {
    INTP4CD(t, 0.4, 0.7, 0.2, w[0], w[1], w[2], w[3]);
    EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0, 1e-15) << t;
    const double u = 0.5 + t * 0.5;
    const double yq[4] = {3.0, 3.0 + 0.5 - 0.5, 3.0 + 1.0 - 2.0, 3.0 + 1.5 - 4.5};  // 3 + x - 2x^2
    EXPECT_NEAR(interp(u, xe, yq), 3.0 + u - 2 * u * u, 1e-14) << t;
    const double s = t;
    INTP4CD(0.5 * t, 0.5, 0.5, 0.5, w[0], w[1], w[2], w[3]);
    EXPECT_NEAR(w[0], (-s * s * s + 2 * s * s - s) / 2, 1e-15);
    EXPECT_NEAR(w[1], (3 * s * s * s - 5 * s * s + 2) / 2, 1e-15);
    EXPECT_NEAR(w[2], (-3 * s * s * s + 4 * s * s + s) / 2, 1e-15);
    EXPECT_NEAR(w[3], (s * s * s - s * s) / 2, 1e-15);
  }
  // At s = 0.2 the secant slopes 1 and 3.25 replace the true 0.75 and 3, giving 0.228 instead of
  // 0.216; at the midpoint this error would cancel.
  const double yc[4] = {0.0, 0.125, 1.0, 3.375};  // x^3
  EXPECT_GT(std::abs(interp(0.6, xe, yc) - 0.216), 1e-3);
  // Unequal spacings: the Hermite form with central-difference slopes.
  const double y[4] = {1.0, 2.0, 0.5, 4.0};
  const double h0 = 0.4, h1 = 0.7, h2 = 0.2, t = 0.3, s = t / h1;
  const double m1 = (y[2] - y[0]) / (h0 + h1), m2 = (y[3] - y[1]) / (h1 + h2);
  // The factor h1 turns slopes per unit x into slopes per unit s.
  const double hermite = (2 * s * s * s - 3 * s * s + 1) * y[1] + (s * s * s - 2 * s * s + s) * h1 * m1 +
                         (-2 * s * s * s + 3 * s * s) * y[2] + (s * s * s - s * s) * h1 * m2;
  EXPECT_NEAR(interp(xu[1] + t, xu, y), hermite, 1e-14);
}

}  // namespace
