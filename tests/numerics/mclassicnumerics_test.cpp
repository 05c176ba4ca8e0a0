#include "numerics/mclassicnumerics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using namespace MCLASSICNUMERICS;

namespace {

struct Coeffs {
  std::vector<double> b, c, d;
  explicit Coeffs(int n, double fill = -99.0) : b(n, fill), c(n, fill), d(n, fill) {}
};

Coeffs direct(const std::vector<double>& x, const std::vector<double>& y) {
  Coeffs k(std::max<int>(int(x.size()), 2));
  NATURALSPLINEDOUBLE(x, y, k.b, k.c, k.d);
  return k;
}

Coeffs prepared(const std::vector<double>& x, const std::vector<double>& y) {
  const int n = int(x.size());
  Coeffs k(std::max(n, 2));
  std::vector<double> h(std::max(n - 1, 2), -99.0), g(std::max(n - 1, 2), -99.0);
  PREPNATURALSPLINECONSTANTX(x, h, g);
  NATURALSPLINECONSTANTX(x, y, k.b, k.c, k.d, h, g);
  return k;
}

// Random increasing knots with random values.
void random_points(int n, unsigned seed, std::vector<double>& x, std::vector<double>& y) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> gap(0.1, 2.0), val(-3.0, 3.0);
  x.resize(n);
  y.resize(n);
  double t = -1.0;
  for (int i = 0; i < n; ++i) {
    t += gap(rng);
    x[i] = t;
    y[i] = val(rng);
  }
}

}  // namespace

// Value, first and second derivative continuity at the inner knots, the
// natural end conditions and the conventions of the last entry, for both forms.
TEST(NaturalSpline, CubicsJoinSmoothlyAtTheKnots) {
  for (int n : {3, 4, 7, 30}) {
    std::vector<double> x, y;
    random_points(n, 100 + n, x, y);
    for (const Coeffs& k : {direct(x, y), prepared(x, y)}) {
      for (int i = 0; i + 1 < n; ++i) {
        const double h = x[i + 1] - x[i];
        const double s = y[i] + h * (k.b[i] + h * (k.c[i] + h * k.d[i]));
        const double ds = k.b[i] + h * (2 * k.c[i] + 3 * h * k.d[i]);
        const double dds = 2 * k.c[i] + 6 * h * k.d[i];
        EXPECT_NEAR(s, y[i + 1], 1e-12) << n << " " << i;
        EXPECT_NEAR(ds, k.b[i + 1], 1e-11) << n << " " << i;
        EXPECT_NEAR(dds, 2 * k.c[i + 1], 1e-11) << n << " " << i;
      }
      EXPECT_EQ(k.c[0], 0.0);
      EXPECT_EQ(k.c[n - 1], 0.0);
      EXPECT_EQ(k.d[n - 1], k.d[n - 2]);
    }
    // The two forms differ only by products with reciprocals against quotients.
    const Coeffs a = direct(x, y), p = prepared(x, y);
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(a.b[i], p.b[i], 1e-12);
      EXPECT_NEAR(a.c[i], p.c[i], 1e-12);
      EXPECT_NEAR(a.d[i], p.d[i], 1e-12);
    }
  }
}

TEST(NaturalSpline, ClosedForms) {
  // A straight line is its own spline.
  {
    std::vector<double> x{0.0, 0.5, 1.7, 2.0, 4.5}, y(5);
    for (int i = 0; i < 5; ++i) y[i] = -1.25 * x[i] + 0.5;
    for (const Coeffs& k : {direct(x, y), prepared(x, y)})
      for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(k.b[i], -1.25, 1e-14);
        EXPECT_NEAR(k.c[i], 0.0, 1e-14);
        EXPECT_NEAR(k.d[i], 0.0, 1e-14);
      }
  }
  // Three points: sigma_2 = (s_2 - s_1) / (2 (h_1 + h_2)), c_2 = 3 sigma_2.
  {
    std::vector<double> x{0.0, 1.0, 3.0}, y{1.0, 3.0, 2.0};
    const double sigma = (-0.5 - 2.0) / (2 * 3.0);
    for (const Coeffs& k : {direct(x, y), prepared(x, y)}) {
      EXPECT_NEAR(k.c[1], 3 * sigma, 1e-15);
      EXPECT_NEAR(k.d[0], sigma / 1.0, 1e-15);
      EXPECT_NEAR(k.d[1], -sigma / 2.0, 1e-15);
      EXPECT_NEAR(k.b[0], 2.0 - 1.0 * sigma, 1e-15);
      EXPECT_NEAR(k.b[2], 2.0 * sigma - 0.5, 1e-15);
    }
  }
  // sin on [0, pi] has zero curvature at both ends, so the natural spline
  // converges at O(h^4): error below h^4 / 100 at the interval midpoints.
  {
    const int n = 101;
    const double h = std::numbers::pi / (n - 1);
    std::vector<double> x(n), y(n);
    for (int i = 0; i < n; ++i) {
      x[i] = i * h;
      y[i] = std::sin(x[i]);
    }
    const Coeffs k = direct(x, y);
    for (int i = 0; i + 1 < n; ++i) {
      const double t = h / 2;
      const double s = y[i] + t * (k.b[i] + t * (k.c[i] + t * k.d[i]));
      EXPECT_NEAR(s, std::sin(x[i] + t), h * h * h * h / 100) << i;
    }
    EXPECT_NEAR(k.b[0], 1.0, h * h);
    EXPECT_NEAR(k.b[n - 1], -1.0, h * h);
  }
}

TEST(NaturalSpline, FewerThanThreePoints) {
  std::vector<double> x{1.0, 3.0}, y{2.0, 7.0};
  for (const Coeffs& k : {direct(x, y), prepared(x, y)}) {
    EXPECT_EQ(k.b, (std::vector<double>{2.5, 2.5}));
    EXPECT_EQ(k.c, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(k.d, (std::vector<double>{0.0, 0.0}));
  }
  for (int n : {0, 1}) {
    std::vector<double> xs(n, 1.0), ys(n, 5.0);
    for (const Coeffs& k : {direct(xs, ys), prepared(xs, ys)}) {
      EXPECT_EQ(k.b, (std::vector<double>{0.0, 0.0}));
      EXPECT_EQ(k.c, (std::vector<double>{0.0, 0.0}));
      EXPECT_EQ(k.d, (std::vector<double>{0.0, 0.0}));
    }
  }
  // Preparation of two points sets the first two widths to 0 only.
  std::vector<double> h{-1, -1}, g{-1, -1};
  PREPNATURALSPLINECONSTANTX(x, h, g);
  EXPECT_EQ(h, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(g, (std::vector<double>{-1.0, -1.0}));
}

TEST(NaturalSpline, ExplicitCountAndStridedViews) {
  std::vector<double> x, y;
  random_points(9, 7, x, y);
  // n = 6 of 9 points: the leading six give the coefficients, the tail stays.
  Coeffs k(9, -5.0);
  NATURALSPLINEDOUBLE(x, y, k.b, k.c, k.d, 6);
  const Coeffs ref = direct(std::vector<double>(x.begin(), x.begin() + 6),
                            std::vector<double>(y.begin(), y.begin() + 6));
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(k.b[i], i < 6 ? ref.b[i] : -5.0);
    EXPECT_EQ(k.c[i], i < 6 ? ref.c[i] : -5.0);
    EXPECT_EQ(k.d[i], i < 6 ? ref.d[i] : -5.0);
  }
  // Rows of column-major 3 x 9 tables: x in row 0, y in row 2 of one table,
  // b, c, d in rows 0..2 of another; same numbers as contiguous arrays.
  const int ld = 3;
  std::vector<double> in(ld * 9, 0.0), out(ld * 9, 0.0), h(ld * 8), g(ld * 8);
  for (int i = 0; i < 9; ++i) {
    in[i * ld] = x[i];
    in[i * ld + 2] = y[i];
  }
  const const_vec_view xv(in.data(), 9, ld), yv(in.data() + 2, 9, ld);
  vec_view b(out.data(), 9, ld), c(out.data() + 1, 9, ld), d(out.data() + 2, 9, ld);
  const Coeffs full = direct(x, y);
  NATURALSPLINEDOUBLE(xv, yv, b, c, d);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(b[i], full.b[i]);
    EXPECT_EQ(c[i], full.c[i]);
    EXPECT_EQ(d[i], full.d[i]);
  }
  vec_view hv(h.data() + 1, 8, ld), gv(h.data() + 2, 8, ld);
  PREPNATURALSPLINECONSTANTX(xv, hv, gv);
  NATURALSPLINECONSTANTX(xv, yv, b, c, d, hv, gv);
  const Coeffs pref = prepared(x, y);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(b[i], pref.b[i]);
    EXPECT_EQ(c[i], pref.c[i]);
    EXPECT_EQ(d[i], pref.d[i]);
  }
}
