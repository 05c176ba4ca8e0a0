// Integration along a straight wire of a field tabulated on a logarithmic grid
// of distances (the result of one Hankel transform for the whole wire).
#pragma once

#include <algorithm>
#include <cmath>

#include "forward/transforms/interpolation.hpp"

namespace wireint {

// Below this horizontal distance (m) a point counts as lying on the wire: the
// step of the distance-adapted rule would vanish there.
inline constexpr double kOnWire = 1e-5;

// Trapezoid rule over x in [x0, x1] whose step at the current point is
// dist(x) * factor, the last step shortened to end at x1:
//     integral += step (f(x) + f(x + step)) / 2.
// Returns false, with the integral so far, when a point closer than onWire (and
// in any case a point at distance 0) is met: the rule would not advance there.
template <class Dist, class Fn, class T>
bool adaptive_trapezoid(double x0, double x1, double factor, Dist dist, Fn f, T& integral,
                        double onWire = kOnWire) {
  integral = T{};
  if (!(x1 > x0)) return true;
  double x = x0;
  double d = dist(x);
  if (!(d >= onWire) || d == 0.0) return false;
  T fx = f(x, d);
  for (;;) {
    double step = d * factor;
    bool last = false;
    if (x + step >= x1) {
      step = x1 - x;
      last = true;
    }
    const double xn = last ? x1 : x + step;
    const double dn = dist(xn);
    if (!(dn >= onWire) || dn == 0.0) return false;
    const T fn = f(xn, dn);
    integral += step * (fx + fn) / 2.0;
    if (last) return true;
    x = xn;
    d = dn;
    fx = fn;
  }
}

// Reads a table of n values on the radii 10^((b + i)/P), i = 0..n-1, whose
// radii are held as base-10 logarithms logR[i], at distance d (m): four-point
// interpolation between the two grid radii around d. The base index comes from
// the table itself; the four nodes are kept inside it (n >= 4).
template <class T>
T read_log_table(const double* logR, const T* values, int n, int P, double d) {
  const int b = static_cast<int>(std::lround(P * logR[0]));
  const double ld = std::log10(d);
  int i = static_cast<int>(std::floor(P * ld + 1e-9)) - b;
  i = std::clamp(i, 1, n - 3);
  const double h = 1.0 / P;
  double w1, w2, w3, w4;
  INTP4CD(ld - logR[i], h, h, h, w1, w2, w3, w4);
  return w1 * values[i - 1] + w2 * values[i] + w3 * values[i + 1] + w4 * values[i + 2];
}

}  // namespace wireint
