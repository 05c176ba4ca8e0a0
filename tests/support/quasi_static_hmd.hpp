// Secondary Hx (A/m) of a horizontal magnetic dipole (1 A m^2 along x) with its
// receiver at the same height h over a layered earth, on the dipole's axis at
// distance r (the coaxial pair), in a quasi-static air: H = -grad phi there, and
// each wavenumber of the dipole's potential comes back from the earth times the
// TE reflection r_TE (the normal field's), so that
//   Hx = (1/(4 pi)) int_0^inf r_TE e^{-2 lambda h} [lambda^2 J0(lambda r) - lambda J1(lambda r)/r] dlambda,
//   r_TE = (lambda - G)/(lambda + G),
// G the earth's TE input wavenumber, from the basement up G = u_N,
// G <- u_l (G + u_l t_l)/(u_l + G t_l), t_l = tanh(u_l h_l), u_l^2 = lambda^2 - k_l^2,
// k_l^2 = omega^2 mu0 eps0 - i omega mu0 sigma_l (time factor e^{+i omega t}).
// Long double, 8-point Gauss-Legendre over 400 panels up to 2 lambda h = 45.
#pragma once

#include <cmath>
#include <complex>
#include <utility>
#include <vector>

namespace quasi_static_hmd {

using ld = long double;
using cld = std::complex<ld>;

struct Layer {
  ld sigma;  // S/m
  ld thick;  // m (ignored for the basement)
};

inline std::complex<double> coaxial_hx(const std::vector<Layer>& earth, double f, double h, double r) {
  const ld pi = 3.141592653589793238462643383279503L, mu0 = 4e-7L * pi, eps0 = 8.8541878128e-12L;
  const ld w = 2 * pi * f;
  auto rte = [&](ld lambda) {
    auto u = [&](const Layer& L) {
      return std::sqrt(cld(lambda * lambda - w * w * mu0 * eps0, w * mu0 * L.sigma));
    };
    cld G = u(earth.back());
    for (int l = static_cast<int>(earth.size()) - 2; l >= 0; --l) {
      const cld ul = u(earth[static_cast<std::size_t>(l)]);
      const cld t = std::tanh(ul * earth[static_cast<std::size_t>(l)].thick);
      G = ul * (G + ul * t) / (ul + G * t);
    }
    return (lambda - G) / (lambda + G);
  };
  auto g = [&](ld lambda) {
    const ld j0 = std::cyl_bessel_j(0.0L, lambda * r), j1 = std::cyl_bessel_j(1.0L, lambda * r);
    return rte(lambda) * std::exp(-2 * lambda * h) * (lambda * lambda * j0 - lambda * j1 / r);
  };
  const ld x[4] = {0.1834346424956498049394761L, 0.5255324099163289858177390L, 0.7966664774136267395915539L,
                   0.9602898564975362316835609L};
  const ld wt[4] = {0.3626837833783619829651504L, 0.3137066458778872873379622L, 0.2223810344533744705443560L,
                    0.1012285362903762591525314L};
  const int n = 400;
  const ld top = 45.0L / (2 * h), step = top / n;
  cld sum = 0.0L;
  for (int i = 0; i < n; ++i) {
    const ld mid = (i + 0.5L) * step;
    for (int k = 0; k < 4; ++k)
      sum += 0.5L * step * wt[k] * (g(mid - 0.5L * step * x[k]) + g(mid + 0.5L * step * x[k]));
  }
  const cld hx = sum / (4 * pi);
  return {static_cast<double>(hx.real()), static_cast<double>(hx.imag())};
}

}  // namespace quasi_static_hmd
