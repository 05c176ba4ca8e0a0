// -dBz/dt (T/s for 1 A) at the centre of a square loop of half side b on the
// surface of a half-space of conductivity sigma (S/m), after a step-off.
//
// By reciprocity the loop is the sum of vertical dipoles over its area, and the
// sum of the dipoles inside a circle of radius a about the receiver is the
// central-loop response L(a) = g(x)/(sigma a^3), g(x) = 3 erf x -
// (2/sqrt pi) x (3 + 2x^2) e^{-x^2}, x = a sqrt(mu0 sigma / 4t) (Ward & Hohmann
// 1988, ch. 4). Hence d/da L(a) / (2 pi) is the ring density, and the square is
// eight triangles of polar angle 0..pi/4 reaching radius b / cos(phi):
//   -dBz/dt = (8 / 2 pi) int_0^{pi/4} L(b / cos phi) dphi,
// by 48-point Gauss-Legendre (smooth integrand: 1e-12).
#pragma once

#include <cmath>

#include "numerics/gauss_legendre.hpp"
#include "support/closed_forms.hpp"

namespace square_loop {

inline double central_loop(double t, double a, double sigma) {
  return closed_forms::loop_g(closed_forms::loop_x(t, a, sigma)) / (sigma * a * a * a);
}

inline double centre_dbdt(double t, double b, double sigma) {
  // 48-point Gauss-Legendre rule on [-1, 1].
  const double pi = closed_forms::kPi;
  double sum = 0.0;
  gauss_legendre::for_each_node(48, [&](double x, double w) {
    const double phi = 0.125 * pi * (x + 1.0);
    sum += w * central_loop(t, b / std::cos(phi), sigma);
  });
  return 8.0 / (2.0 * pi) * 0.125 * pi * sum;
}

}  // namespace square_loop
