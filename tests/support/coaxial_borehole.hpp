// Potential on the axis of a borehole of radius a (m) filled with a fluid of
// resistivity rho_m in a formation rho_t (Ohm m), a point current electrode on
// the axis at distance z (m): with the Bessel-K expansion of 1/R,
//   1/sqrt(r^2 + z^2) = (2/pi) int_0^inf K0(lambda r) cos(lambda z) dlambda,
// the fluid's potential (rho_m/(4 pi)) (2/pi) int [K0(lambda r) + A I0(lambda r)]
// cos(lambda z) dlambda and the formation's (rho_m/(4 pi)) (2/pi) int B K0(lambda r)
// cos(lambda z) dlambda, continuity of the potential and of the radial current
// at r = a give (x = lambda a, q = rho_m/rho_t)
//   A = (1 - q) K0(x) K1(x) / (I1(x) K0(x) + q I0(x) K1(x)),
//   V(z) = rho_m/(4 pi) [1/z + (2/pi) int_0^inf A cos(lambda z) dlambda]   (V/A).
// The integral by 16-point Gauss-Legendre panels: halving towards 0 below
// lambda = 1/(2 max(a, z)) (A has a logarithmic singularity there and, for a
// resistive formation, a peak of width about sqrt(q)/a), then panels of width
// min(1/(2a), pi/z) up to lambda a = 22, where A has fallen as e^(-2x) below
// 1e-19 of its value at 1/a.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "numerics/gauss_legendre.hpp"

namespace test_support {

inline double borehole_axis_potential(double rho_m, double rho_t, double a, double z) {
  const double pi = 3.141592653589793, q = rho_m / rho_t;
  static const std::array<std::array<double, 2>, 16> rule = [] {
    std::array<std::array<double, 2>, 16> g{};
    int i = 0;
    gauss_legendre::for_each_node(16, [&](double x, double w) { g[static_cast<std::size_t>(i++)] = {x, w}; });
    return g;
  }();
  auto A = [&](double lambda) {
    const double x = lambda * a;
    const double i0 = std::cyl_bessel_i(0.0, x), i1 = std::cyl_bessel_i(1.0, x);
    const double k0 = std::cyl_bessel_k(0.0, x), k1 = std::cyl_bessel_k(1.0, x);
    return (1.0 - q) * k0 * k1 / (i1 * k0 + q * i0 * k1);
  };
  auto panel = [&](double lo, double hi) {
    const double c = 0.5 * (lo + hi), w = 0.5 * (hi - lo);
    double s = 0.0;
    for (const auto& [x, wx] : rule) s += wx * A(c + w * x) * std::cos((c + w * x) * z);
    return w * s;
  };
  const double split = 0.5 / std::max(a, z);
  double sum = 0.0;
  for (double hi = split; hi > 1e-16 * split; hi /= 2.0) sum += panel(hi / 2.0, hi);
  const double step = std::min(0.5 / a, pi / z), end = 22.0 / a;
  for (double lo = split; lo < end; lo += step) sum += panel(lo, std::min(lo + step, end));
  return rho_m / (4.0 * pi) * (1.0 / z + 2.0 / pi * sum);
}

}  // namespace test_support
