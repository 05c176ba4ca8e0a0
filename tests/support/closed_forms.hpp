// Test support shared by every area: closed forms of half-space responses and
// their analytic derivatives (time factor e^{+iwt}, mu0 = 4 pi 1e-7, unit
// current or moment; Ward & Hohmann 1988, ch. 4).
#pragma once

#include <cmath>
#include <complex>

namespace closed_forms {

using cd = std::complex<double>;
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kMu0 = 4.0e-7 * kPi;

// Mutual coupling ratio Hz/Hz0 of a horizontal coplanar (vertical dipole)
// pair at separation r on the surface of a half-space of conductivity sigma.
inline cd hcp_ratio(double sigma, double r, double f) {
  const cd u = std::sqrt(cd(0.0, -2.0 * kPi * f * kMu0 * sigma)) * r, i(0.0, 1.0);
  return -2.0 / (u * u) * (9.0 - (9.0 + 9.0 * i * u - 4.0 * u * u - i * u * u * u) * std::exp(-i * u));
}
// Its derivative with respect to ln sigma: (u/2) dR/du with u = k r.
inline cd hcp_ratio_dlnsigma(double sigma, double r, double f) {
  const cd u = std::sqrt(cd(0.0, -2.0 * kPi * f * kMu0 * sigma)) * r, i(0.0, 1.0), e = std::exp(-i * u);
  const cd p = 9.0 + 9.0 * i * u - 4.0 * u * u - i * u * u * u;
  const cd dR = 4.0 / (u * u * u) * (9.0 - p * e) + 2.0 / (u * u) * (u + i * u * u - u * u * u) * e;
  return 0.5 * u * dR;
}

// Central loop of radius a on a half-space, step-off: x = a sqrt(mu0 sigma / 4t).
inline double loop_x(double t, double a, double sigma) { return a * std::sqrt(kMu0 * sigma / (4.0 * t)); }
// hz(t) (A/m) after the current is switched off.
inline double loop_hz(double t, double a, double sigma) {
  const double x = loop_x(t, a, sigma);
  return 1.0 / (2.0 * a) *
         (3.0 / (std::sqrt(kPi) * x) * std::exp(-x * x) + (1.0 - 1.5 / (x * x)) * std::erf(x));
}
// -dhz/dt (A/m/s) = g(x) / (mu0 sigma a^3), g(x) = 3 erf x - (2/sqrt pi) x (3 + 2x^2) e^{-x^2}.
inline double loop_g(double x) {
  return 3.0 * std::erf(x) - 2.0 / std::sqrt(kPi) * x * (3.0 + 2.0 * x * x) * std::exp(-x * x);
}
inline double loop_dhz(double t, double a, double sigma) {
  return loop_g(loop_x(t, a, sigma)) / (kMu0 * sigma * a * a * a);
}
// d ln(-dhz/dt) / d ln rho = 1 - (x/2) g'(x)/g(x), g'(x) = (8/sqrt pi) x^4 e^{-x^2};
// it tends to -1.5 at late times (x -> 0).
inline double loop_dhz_dlnrho(double t, double a, double sigma) {
  const double x = loop_x(t, a, sigma);
  return 1.0 - 0.5 * x * 8.0 / std::sqrt(kPi) * std::pow(x, 4) * std::exp(-x * x) / loop_g(x);
}

// Surface impedance of layers rho[0..n-1] (Ohm m) over thicknesses h[0..n-2] (m).
template <class V>
cd mt_impedance(const V& rho, const V& h, double f) {
  const cd iwm(0.0, 2.0 * kPi * f * kMu0);
  cd Z = std::sqrt(iwm * rho[rho.size() - 1]);
  for (int j = static_cast<int>(rho.size()) - 2; j >= 0; --j) {
    const auto k = static_cast<std::size_t>(j);
    const cd zeta = std::sqrt(iwm * rho[k]), t = std::tanh(std::sqrt(iwm / rho[k]) * h[k]);
    Z = zeta * (Z + zeta * t) / (zeta + Z * t);
  }
  return Z;
}

// Ex (V/m) after the switch-off of a horizontal electric dipole (1 A m along x)
// on a half-space, receiver on the surface at distance r (any azimuth): the
// frequency-domain [3 cos^2 - 2 + (1 + ikr) e^{-ikr}]/(2 pi sigma r^3) has the
// step-on response [3 cos^2 - 2 + erfc x + (2/sqrt pi) x e^{-x^2}]/(2 pi sigma r^3),
// x = r sqrt(mu0 sigma / 4t), whose difference from the direct-current value is
// the same for every azimuth.
inline double hed_ex_off(double t, double r, double sigma) {
  const double x = loop_x(t, r, sigma);
  return (std::erf(x) - 2.0 / std::sqrt(kPi) * x * std::exp(-x * x)) / (2.0 * kPi * sigma * r * r * r);
}
// Its impulse response, the time derivative of the step-on (minus that of the
// step-off): (2/sqrt pi) x^3 e^{-x^2} / (2 pi sigma r^3 t). It is zero at
// t = 0+ to all orders: the surface field's instantaneous part, the step-on's
// jump to [3 cos^2 - 2]/(2 pi sigma r^3), is a delta at t = 0.
inline double hed_ex_impulse(double t, double r, double sigma) {
  const double x = loop_x(t, r, sigma);
  return 2.0 / std::sqrt(kPi) * x * x * x * std::exp(-x * x) / (2.0 * kPi * sigma * r * r * r * t);
}
// The sum of dipole(r) over a grounded wire from (-L/2, 0) to (L/2, 0), receiver
// on the surface at (x, y) off the wire's line, by 8-point Gauss-Legendre over
// 64 panels.
template <class Dipole>
double wire_sum(double L, double x, double y, Dipole&& dipole) {
  const double u[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267, 0.9602898564975363};
  const double w[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763};
  const int n = 64;
  const double h = L / n;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double mid = -0.5 * L + (i + 0.5) * h;
    for (int k = 0; k < 4; ++k)
      for (double s : {-1.0, 1.0})
        sum += 0.5 * h * w[k] * dipole(std::hypot(x - mid - s * 0.5 * h * u[k], y));
  }
  return sum;
}
// hed_ex_off and hed_ex_impulse of a grounded wire (1 A).
inline double wire_ex_off(double t, double L, double x, double y, double sigma) {
  return wire_sum(L, x, y, [&](double r) { return hed_ex_off(t, r, sigma); });
}
inline double wire_ex_impulse(double t, double L, double x, double y, double sigma) {
  return wire_sum(L, x, y, [&](double r) { return hed_ex_impulse(t, r, sigma); });
}

}  // namespace closed_forms
