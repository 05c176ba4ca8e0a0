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

// Composite Gauss-Legendre rule over x in [x0, x1]: panels of length
// factor * dist(x) from their start x (the last one shortened to end at x1),
// each summed with the kGaussNodes-point rule. dist is the distance from the
// receiver. Returns false, with the integral 0, when a panel start closer than
// onWire (in any case at distance 0) is met.
inline constexpr int kGaussNodes = 6;
inline constexpr double kGaussNode[kGaussNodes] = {-0.9324695142031521, -0.6612093864662645,
                                                   -0.2386191860831969, 0.2386191860831969,
                                                   0.6612093864662645,  0.9324695142031521};
inline constexpr double kGaussWeight[kGaussNodes] = {0.1713244923791704, 0.3607615730481386,
                                                     0.4679139345726910, 0.4679139345726910,
                                                     0.3607615730481386, 0.1713244923791704};
template <class Dist, class Fn, class T>
bool gauss_panels(double x0, double x1, double factor, Dist dist, Fn f, T& integral,
                  double onWire = kOnWire) {
  integral = T{};
  double x = x0;
  while (x < x1) {
    const double d = dist(x);
    if (!(d >= onWire) || d == 0.0) {
      integral = T{};
      return false;
    }
    const double h = std::min(d * factor, x1 - x);
    T panel{};
    for (int k = 0; k < kGaussNodes; ++k) {
      const double xk = x + 0.5 * h * (1.0 + kGaussNode[k]);
      panel += kGaussWeight[k] * f(xk, dist(xk));
    }
    integral += 0.5 * h * panel;
    x = h < x1 - x ? x + h : x1;
  }
  return true;
}

// Reads a table of n values on the grid radii 10^((b + i)/P) (held as radii),
// at distance d: r^3 F interpolated in log r through the m (2 <= m <= 16; all
// n where the table is shorter) grid radii centred on the interval holding d
// (shifted inward at the table's ends), divided by d^3, as the dipoles read
// their tables. Lagrange weights in barycentric form on the unit-spaced nodes.
template <class T>
T read_cubed_table(const double* radius, const T* values, int n, int P, int m, double d) {
  m = std::min(m, n);
  const double u = P * std::log10(d / radius[0]);
  const int first = std::clamp(static_cast<int>(std::floor(u)) - (m / 2 - 1), 0, n - m);
  const double t = u - first;  // position among the nodes 0 .. m-1
  double prod = 1.0;
  for (int j = 0; j < m; ++j) prod *= t - j;
  // Barycentric weights of unit-spaced nodes: (-1)^(m-1-j) / (j! (m-1-j)!).
  double fact[16];
  fact[0] = 1.0;
  for (int j = 1; j < m; ++j) fact[j] = fact[j - 1] * j;
  T sum{};
  for (int j = 0; j < m; ++j) {
    const double q = radius[first + j] / d;
    if (t == j) return values[first + j] * (q * q * q);  // on a node
    const double c = ((m - 1 - j) % 2 == 0 ? 1.0 : -1.0) / (fact[j] * fact[m - 1 - j]);
    sum += (prod * c / (t - j) * q * q * q) * values[first + j];
  }
  return sum;
}

// The wire roads (HEDIP2, SQLOOP1) read their tables through kStencil grid
// radii around the distance (read_stencil), three below its interval and four
// above, for which each transform's range is widened by kStencilBelow and
// kStencilAbove beyond the caller's and held within the grid's ends (1e-4 and
// 1e6 m, where the read's stencil shifts inward: stencil_range); their integrals
// along a wire sum Gauss panels of kPanel times the distance (gauss_panels). The
// four-point read of the transform and the trapezoid of step r/15 erred by up to
// 2e-3 of the field, and by more at the frequencies that shape a transient's
// first tens of microseconds. The loops (SQLOOP1) read through kLoopStencil
// radii, their transforms' range widened by a grid spacing more each side: their
// tables fall as r^-3 at high frequencies but tend to a constant at low ones,
// whose r^3 the eight-point read left about 4e-4 short, and every late gate of
// a loop's transient with it (1e-4 with ten radii, 4e-5 with twelve and 2e-5
// with sixteen; each more radius takes from the earliest gates, where the
// eight-point read held a 100 m square's impulse at 11 us within 7.6e-5 of its
// peak, ten 9.4e-5, twelve 1.01e-4).
inline constexpr double kStencilBelow = 1.7782794100389228;  // 10^0.25
inline constexpr double kStencilAbove = 1.4125375446227544;  // 10^0.15
inline constexpr int kStencil = 8;
inline constexpr int kLoopStencil = 10;
// A grounded wire's transient Ex and Ey (HEDIP2).
inline constexpr int kElectricStencil = 12;
inline constexpr double kPanel = 0.5;
inline constexpr double kGridFirst = 9.999999747378752e-05, kGridLast = 1e6;  // m

// The transform's range [lo, hi] for reads from r0 to r1 through m radii.
inline void stencil_range(double r0, double r1, double& lo, double& hi, int m = kStencil) {
  const double wider = std::pow(10.0, 0.05 * (m - kStencil));  // a grid spacing for two more radii
  lo = std::max(r0 / (kStencilBelow * wider), kGridFirst);
  hi = std::min(r1 * kStencilAbove * wider, kGridLast);
}

// The value of a transform's table H (radii held as radii) at distance d,
// read through m grid radii.
template <class Table>
auto read_stencil(const Table& H, double d, int m = kStencil) {
  return read_cubed_table(H.HankelRadius.data(), H.HankelValue.data(), H.HankelNR, 10, m, d);
}

}  // namespace wireint
