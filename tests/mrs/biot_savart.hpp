// Static field of straight wires by the Biot-Savart law, the closed form the MRS
// loop-field and kernel tests compare with. Frame: x, y horizontal, z down; the
// wires lie in the plane z = 0 and carry a unit current from their first to their
// second end point.
#pragma once

#include <algorithm>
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

// A rectangular loop of sides sx (along x) and sy centred at (cx, cy), corners
// counter-clockwise from the lower left.
inline std::vector<std::array<double, 4>> rectangle_loop(double sx, double sy, double cx = 0.0,
                                                         double cy = 0.0) {
  const double hx = sx / 2.0, hy = sy / 2.0;
  const double x0 = cx - hx, x1 = cx + hx, y0 = cy - hy, y1 = cy + hy;
  return {{x0, y0, x1, y0}, {x1, y0, x1, y1}, {x1, y1, x0, y1}, {x0, y1, x0, y0}};
}

// A square loop of side `side` centred at (cx, cy).
inline std::vector<std::array<double, 4>> square_loop(double side, double cx = 0.0, double cy = 0.0) {
  return rectangle_loop(side, side, cx, cy);
}

// B = mu0 H (T/A) at depth z of a rectangular loop of sides sx and sy at the origin.
inline Vec3 rectangle_b(double sx, double sy, double x, double y, double z) {
  Vec3 h = wires_field(rectangle_loop(sx, sy), x, y, z);
  for (double& v : h) v *= 1.2566370614359173e-6;
  return h;
}

// B = mu0 H (T/A) at depth z of a square loop of side `side` at the origin.
inline Vec3 square_b(double side, double x, double y, double z) { return rectangle_b(side, side, x, y, z); }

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

// Nodes and weights of a rule over [0, reach] for integrands that vary on the
// scale of the depth z beside a wire crossing the axis at w (0 < w < reach) and
// oscillate with a tip angle of at most c / (z cosh^2 t) there, s = w +- z sinh(t)
// on either side: 8-point Gauss-Legendre panels in t, each spanning at most 4 rad
// of that angle's rate (c = (gamma/2) q mu0 / 2pi, rad m) and at most 0.2 in t.
// Along a wire near a corner the other wire's field turns by half the peak over
// a distance z, which the rate's second term bounds (without it a plane at 1 %
// of the side is 2 % of the kernel's peak off at 10 A s).
// With tilted, the rate bounds the phase of any field direction instead: a
// wire's field falls off as 1/d, its gradient as 1/d^2, so the tip angle turns
// by at most c / (z cosh t) per unit t (plus the same corner term).
inline void graded_axis(double w, double z, double c, double reach, std::vector<double>& s,
                        std::vector<double>& weight, double turn = 4.0, bool tilted = false) {
  static constexpr double x[8] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290,
                                  -0.1834346424956498, 0.1834346424956498,  0.5255324099163290,
                                  0.7966664774136267,  0.9602898564975363};
  static constexpr double g[8] = {0.1012285362903763, 0.2223810344533745, 0.3137066833683718,
                                  0.3626837833783620, 0.3626837833783620, 0.3137066833683718,
                                  0.2223810344533745, 0.1012285362903763};
  const auto side = [&](double t_end, double sign) {
    for (double t = 0.0; t < t_end;) {
      const double ch = std::cosh(t);
      const double rate = (tilted ? c * (1.0 / ch + 0.5 / (ch * ch)) / z
                                  : (2.0 * c * std::tanh(t) + 0.5 * c) / (z * ch * ch)) +
                          1.0;
      const double h = std::min({0.2, turn / rate, t_end - t});
      for (int i = 0; i < 8; ++i) {
        const double u = t + 0.5 * h * (1.0 + x[i]);
        s.push_back(w + sign * z * std::sinh(u));
        weight.push_back(0.5 * h * g[i] * z * std::cosh(u));
      }
      t += h;
    }
  };
  side(std::asinh(w / z), -1.0);
  side(std::asinh((reach - w) / z), 1.0);
}

// static_kernel on planes of any depth at pulse moments q (A s): a square loop's
// quadrant (|B_h| is even in x and y) to 2000 m on graded_axis rules, which
// resolve the tip angle's oscillation beside the wires where the sinh rule of
// static_kernel cannot (a plane at 2 % of the side, q 1: 16 % off at n 1200).
// Rows on the calling thread's OpenMP team, if any.
inline double graded_static_kernel(double L, double side, double z, double q, double turn = 4.0) {
  const double c = 1.33759e8 * q * 2e-7;
  std::vector<double> s, w;
  graded_axis(side / 2.0, z, c, 2000.0, s, w, turn);
  double sum = 0.0;
  const long n = static_cast<long>(s.size());
#pragma omp parallel for reduction(+ : sum) schedule(dynamic, 16)
  for (long i = 0; i < n; ++i) {
    double row = 0.0;
    for (long j = 0; j < n; ++j) {
      const Vec3 b = square_b(side, s[static_cast<std::size_t>(j)], s[static_cast<std::size_t>(i)], z);
      const double bh = std::hypot(b[0], b[1]);
      row += w[static_cast<std::size_t>(j)] * bh * std::sin(1.33759e8 * q * bh);
    }
    sum += w[static_cast<std::size_t>(i)] * row;
  }
  return 4.0 * L * sum;
}

// The kernel under an Earth field of inclination incl and declination decl
// (degrees; direction (cos i cos d, -cos i sin d, sin i) in this frame): L times
// the integral of |B_perp| sin(gamma q |B_perp| / 2), B_perp the loop's field
// perpendicular to it, over the whole plane to 2000 m on tilted graded_axis
// rules either side of each wire line (at declination 0, |B_perp| is even in y:
// the half plane y > 0 twice). The loop a square of side `side`, or a rectangle
// of that side along x and side_y along y.
inline double graded_tilted_kernel(double L, double side, double z, double q, double incl, double decl,
                                   double turn = 8.0, double side_y = 0.0) {
  const double c = 1.33759e8 * q * 2e-7, deg = M_PI / 180.0;
  const Vec3 b0{std::cos(incl * deg) * std::cos(decl * deg), -std::cos(incl * deg) * std::sin(decl * deg),
                std::sin(incl * deg)};
  const double sy = side_y > 0.0 ? side_y : side;
  const auto axis = [&](double width, std::vector<double>& half, std::vector<double>& hw,
                        std::vector<double>& s, std::vector<double>& w) {
    graded_axis(width / 2.0, z, c, 2000.0, half, hw, turn, true);
    for (std::size_t i = half.size(); i-- > 0;) s.push_back(-half[i]), w.push_back(hw[i]);
    s.insert(s.end(), half.begin(), half.end());
    w.insert(w.end(), hw.begin(), hw.end());
  };
  std::vector<double> half, hw, s, w, half_y, hw_y, s_y, w_y;
  axis(side, half, hw, s, w);
  axis(sy, half_y, hw_y, s_y, w_y);
  const bool even = decl == 0.0;
  const std::vector<double>& ys = even ? half_y : s_y;
  const std::vector<double>& yw = even ? hw_y : w_y;
  double sum = 0.0;
  const long n = static_cast<long>(s.size()), ny = static_cast<long>(ys.size());
#pragma omp parallel for reduction(+ : sum) schedule(dynamic, 16)
  for (long i = 0; i < ny; ++i) {
    double row = 0.0;
    for (long j = 0; j < n; ++j) {
      const Vec3 b = rectangle_b(side, sy, s[static_cast<std::size_t>(j)], ys[static_cast<std::size_t>(i)],
                                 z);
      const double along = b[0] * b0[0] + b[1] * b0[1] + b[2] * b0[2];
      const double bp = std::sqrt(std::max(b[0] * b[0] + b[1] * b[1] + b[2] * b[2] - along * along, 0.0));
      row += w[static_cast<std::size_t>(j)] * bp * std::sin(1.33759e8 * q * bp);
    }
    sum += yw[static_cast<std::size_t>(i)] * row;
  }
  return (even ? 2.0 : 1.0) * L * sum;
}

}  // namespace mrs_test
