// Surface potentials of two layers by the image series: resistivity rho1 over
// rho2 (real, or complex at one frequency), top thickness h (m), a point
// current electrode on the surface. With k = (rho2 - rho1)/(rho2 + rho1),
//   V(r) = rho1/(2 pi) [1/r + 2 sum_n k^n / sqrt(r^2 + (2 n h)^2)]       (V/A)
//   E(r) = rho1/(2 pi) [1/r^2 + 2 sum_n k^n r / (r^2 + (2 n h)^2)^1.5]   (V/m per A)
// summed until |k^n| < 1e-17 (Telford, Geldart and Sheriff, Applied
// Geophysics, 8.3.4).
#pragma once

#include <cmath>
#include <complex>
#include <utility>

namespace test_support {

template <class T>
struct TwoLayerImages {
  T rho1, rho2;
  double h;

  T k() const { return (rho2 - rho1) / (rho2 + rho1); }

  T potential(double r) const { return sum(r, false); }
  T field(double r) const { return sum(r, true); }

  // V(AM) - V(BM) - V(AN) + V(BN); a distance of 1e5 m or more contributes 0.
  T quadrupole(double AM, double BM, double AN, double BN) const {
    auto v = [this](double r) { return r >= 1e5 ? T(0.0) : potential(r); };
    return v(AM) - v(BM) - v(AN) + v(BN);
  }

 private:
  T sum(double r, bool field) const {
    const double pi = 3.141592653589793;
    T s = field ? T(1.0 / (r * r)) : T(1.0 / r), kn = 1.0;
    const T q = k();
    for (int n = 1; n < 1000000 && std::abs(kn) > 1e-17; ++n) {
      kn *= q;
      const double d = std::hypot(r, 2.0 * n * h);
      s += 2.0 * kn * (field ? r / (d * d * d) : 1.0 / d);
    }
    return rho1 / (2.0 * pi) * s;
  }
};

// Potential (V/A) between a point current electrode at depth zs and a point
// at depth z (m, down, 0 the surface), horizontal distance r, in a layer of
// resistivity rho1 and thickness h over a basement rho2, under an air of
// conductivity sigma_air (S/m). With the reflection coefficients ka =
// (1 - u)/(1 + u), u = sigma_air rho1, at the surface and k = (rho2 - rho1)/
// (rho2 + rho1) at the base of the layer, the boundary-value solution expanded
// in powers of ka k e^{-2 lambda h} gives the images (R(d) = sqrt(r^2 + d^2)):
//   both in the layer: rho1/(4 pi) [1/R(z - zs) + sum_m (ka k)^m (ka/R(z + zs
//     + 2mh) + k/R(2h - z - zs + 2mh) + ka k (1/R(2h + z - zs + 2mh)
//     + 1/R(2h - z + zs + 2mh)))];
//   one in the layer (depth a), one in the basement (depth b):
//     rho1 (1 + k)/(4 pi) [1/R(b - a) + sum_m (ka k)^m (ka/R(b + a + 2mh)
//     + ka k/R(2h + b - a + 2mh))];
//   both in the basement: rho2/(4 pi) [1/R(z - zs) - k/R(z + zs - 2h)
//     + (1 - k^2) sum_(m >= 1) ka^m k^(m-1)/R(z + zs - 2h + 2mh)];
// summed until the factor falls below 1e-17.
struct BuriedTwoLayerImages {
  double rho1, rho2, h, sigma_air;

  double potential(double r, double zs, double z) const {
    const double pi = 3.141592653589793;
    const double u = sigma_air * rho1, ka = (1.0 - u) / (1.0 + u), k = (rho2 - rho1) / (rho2 + rho1);
    auto R = [r](double d) { return 1.0 / std::hypot(r, d); };
    if (zs > z) std::swap(zs, z);
    double s = R(z - zs);
    if (z <= h) {
      double c = 1.0;
      for (int m = 0; m < 10000000 && std::abs(c) > 1e-17; ++m, c *= ka * k) {
        const double t = 2.0 * m * h;
        s += c * (ka * R(z + zs + t) + k * R(2 * h - z - zs + t) +
                  ka * k * (R(2 * h + z - zs + t) + R(2 * h - z + zs + t)));
      }
      return rho1 / (4 * pi) * s;
    }
    if (zs <= h) {
      double c = 1.0;
      for (int m = 0; m < 10000000 && std::abs(c) > 1e-17; ++m, c *= ka * k) {
        const double t = 2.0 * m * h;
        s += c * (ka * R(z + zs + t) + ka * k * R(2 * h + z - zs + t));
      }
      return rho1 * (1.0 + k) / (4 * pi) * s;
    }
    s -= k * R(z + zs - 2 * h);
    double c = ka;
    for (int m = 1; m < 10000000 && std::abs(c) > 1e-17; ++m, c *= ka * k)
      s += (1.0 - k * k) * c * R(z + zs - 2 * h + 2.0 * m * h);
    return rho2 / (4 * pi) * s;
  }
};

}  // namespace test_support
