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

#include "support/closed_forms.hpp"

namespace square_loop {

inline double central_loop(double t, double a, double sigma) {
  return closed_forms::loop_g(closed_forms::loop_x(t, a, sigma)) / (sigma * a * a * a);
}

inline double centre_dbdt(double t, double b, double sigma) {
  // Gauss-Legendre nodes on [-1, 1] by Newton iteration on P_n.
  constexpr int n = 48;
  const double pi = closed_forms::kPi;
  double sum = 0.0;
  for (int i = 1; i <= n; ++i) {
    double x = std::cos(pi * (i - 0.25) / (n + 0.5)), dp = 0.0;
    for (int it = 0; it < 100; ++it) {
      double p0 = 1.0, p1 = x;
      for (int k = 2; k <= n; ++k) {
        const double p2 = ((2.0 * k - 1.0) * x * p1 - (k - 1.0) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      dp = n * (x * p1 - p0) / (x * x - 1.0);
      const double dx = p1 / dp;
      x -= dx;
      if (std::abs(dx) < 1e-15) break;
    }
    const double w = 2.0 / ((1.0 - x * x) * dp * dp);
    const double phi = 0.125 * pi * (x + 1.0);
    sum += w * central_loop(t, b / std::cos(phi), sigma);
  }
  return 8.0 / (2.0 * pi) * 0.125 * pi * sum;
}

}  // namespace square_loop
