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

}  // namespace test_support
