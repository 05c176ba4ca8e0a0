// Static field of straight wires by the Biot-Savart law, the closed form the MRS
// loop-field and kernel tests compare with. Frame: x, y horizontal, z down; the
// wires lie in the plane z = 0 and carry a unit current from their first to their
// second end point.
#pragma once

#include <array>
#include <cmath>
#include <vector>

namespace mrs_test {

using Vec3 = std::array<double, 3>;

// H (A/m per A) at p of the segment from a to b:
// (1/4pi) (r1 x r2)(|r1| + |r2|) / (|r1||r2|(|r1||r2| + r1.r2)), r1 = p - a, r2 = p - b.
inline Vec3 segment_field(const Vec3& a, const Vec3& b, const Vec3& p) {
  const Vec3 r1{p[0] - a[0], p[1] - a[1], p[2] - a[2]};
  const Vec3 r2{p[0] - b[0], p[1] - b[1], p[2] - b[2]};
  const Vec3 c{r1[1] * r2[2] - r1[2] * r2[1], r1[2] * r2[0] - r1[0] * r2[2], r1[0] * r2[1] - r1[1] * r2[0]};
  const double l1 = std::sqrt(r1[0] * r1[0] + r1[1] * r1[1] + r1[2] * r1[2]);
  const double l2 = std::sqrt(r2[0] * r2[0] + r2[1] * r2[1] + r2[2] * r2[2]);
  const double f = (l1 + l2) / (l1 * l2 * (l1 * l2 + r1[0] * r2[0] + r1[1] * r2[1] + r1[2] * r2[2])) /
                   (4.0 * M_PI);
  return {f * c[0], f * c[1], f * c[2]};
}

// H at (x, y, z) of the wires (x1, y1, x2, y2) at the surface.
inline Vec3 wires_field(const std::vector<std::array<double, 4>>& wires, double x, double y, double z) {
  Vec3 h{0.0, 0.0, 0.0};
  for (const auto& w : wires) {
    const Vec3 s = segment_field({w[0], w[1], 0.0}, {w[2], w[3], 0.0}, {x, y, z});
    for (int i = 0; i < 3; ++i) h[i] += s[i];
  }
  return h;
}

// A square loop of side `side` centred at (cx, cy), corners counter-clockwise
// from the lower left.
inline std::vector<std::array<double, 4>> square_loop(double side, double cx = 0.0, double cy = 0.0) {
  const double h = side / 2.0;
  const double x0 = cx - h, x1 = cx + h, y0 = cy - h, y1 = cy + h;
  return {{x0, y0, x1, y0}, {x1, y0, x1, y1}, {x1, y1, x0, y1}, {x0, y1, x0, y0}};
}

// B = mu0 H (T/A) at depth z of a square loop of side `side` at the origin.
inline Vec3 square_b(double side, double x, double y, double z) {
  Vec3 h = wires_field(square_loop(side), x, y, z);
  for (double& v : h) v *= 1.2566370614359173e-6;
  return h;
}

// Composite Simpson over x = 30 sinh(t) on both axes (|x|, |y| <= 2000 m) of
// f(x, y), n intervals per axis (even): an independent quadrature of plane
// integrals that crowd near a loop and decay far from it.
template <class F>
double sinh_quadrature(F f, int n = 600) {
  const double tmax = std::asinh(2000.0 / 30.0), h = 2.0 * tmax / n;
  std::vector<double> s(static_cast<std::size_t>(n + 1)), w(s.size());
  for (int i = 0; i <= n; ++i) {
    const double t = -tmax + i * h;
    s[static_cast<std::size_t>(i)] = 30.0 * std::sinh(t);
    w[static_cast<std::size_t>(i)] = (i == 0 || i == n ? 1.0 : (i % 2 ? 4.0 : 2.0)) * h / 3.0 * 30.0 *
                                     std::cosh(t);
  }
  double sum = 0.0;
  for (std::size_t i = 0; i < s.size(); ++i)
    for (std::size_t j = 0; j < s.size(); ++j) sum += w[i] * w[j] * f(s[j], s[i]);
  return sum;
}

// The static-limit MRS kernel L * integral of |B_h| sin(gamma q |B_h| / 2) over
// the plane at depth z under a square loop (inclination 90: the field seen
// perpendicular to the vertical Earth field is the horizontal one).
inline double static_kernel(double L, double side, double z, double q, int n = 600) {
  return L * sinh_quadrature(
                 [&](double x, double y) {
                   const Vec3 b = square_b(side, x, y, z);
                   const double bh = std::hypot(b[0], b[1]);
                   return bh * std::sin(1.33759e8 * q * bh);
                 },
                 n);
}

}  // namespace mrs_test
