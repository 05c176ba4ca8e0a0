// The TE part of a horizontal electric source's Ex/Ey, source on the surface
// and receiver on or above it: an equivalent half-space's share in closed form;
// and the quasi-static air of its transient road.
#pragma once

#include <complex>

#include "forward/kernels/kernel_state.hpp"
#include "numerics/physical_constants.hpp"

namespace surface_te {

// Whether a horizontal electric source's Ex/Ey takes the air as quasi-static
// (QuasiStaticAirScope): a sample of a transient's spectrum, source on the
// surface and receiver in the air. The transient road scales the earth's
// frequencies (conductivities over the scale, permittivities over its square)
// but not the air's, so its air is not the survey's anyway; and the filter,
// blind to the air's branch point, fails from k0 r of about 0.3 on the surface
// (the spectrum of 1 ohm-m at 150 m 1e-2 off from 0.4 MHz, garbage from
// 3 MHz), which rang through the impulse response's early gates (1.3e-1 of its
// peak at 10 us with the TE part's half-space in closed form; with this air as
// well 1e-6). A source above the surface keeps the air: the field of its
// charges goes as 1/(i omega eps0).
inline bool quasi_static_air(const TKERNELSTATE& S) {
  return S.Transforms.TimeSpectrum && (S.RxType == kernel::kEx || S.RxType == kernel::kEy) &&
         S.TxRxLayer[0] == kernel::kBothAir && S.TxZ == 0.0;
}

// On the surface the TE kernel of Ex/Ey, -i w mu0 (1 + r_TE) / u0, tends to
// -i w mu0 / lambda beyond |k1| and is about 2 lambda / |k1| of that below it:
// its transform against lambda J0 is (|k1| r)^2 times the field, which the
// filter's error then outgrows at high induction numbers (1 ohm-m, 150 m, with
// a quasi-static air: the dipole's impulse response 3.3e-2 of its peak off at
// 10 us; the 200 m wire's spectrum 4e-5 of the field off at 0.1-10 kHz, 1.2e-3
// of its impulse's peak at 1 ms). A half-space has 1 + r_TE = 2 u0 / (u0 + u1), whose kernel
// -2 i w mu0 / (u0 + u1) = -2 i w mu0 (u1 - u0) / (k0^2 - k1^2) transforms in
// closed form from int u lambda J0(lambda r) dlambda = -(1 + i k r) e^{-i k r} / r^3.
// The half-space taken is the earth's plane-wave equivalent, u1(0) the
// earth's surface admittance at lambda = 0 (its TE recursion): the top layer's
// at high frequencies, where the cancellation is, and close to the earth's
// field at every frequency, so that only a small departure is left to the
// filter and to the read between radii (the top layer's own half-space left
// 5x the field to them on 50 ohm-m over 10 ohm-m, and a wire's read erred by
// 7e-5 at 0.1 ms).
class EquivalentHalfSpace {
 public:
  // Active for a source on the surface and a receiver on or above it over
  // non-magnetic layers (the caller says whether its road wants it). Above it,
  // at height h, the TE kernel is the surface one times e^{-u0 h}, and the
  // share taken is -2 i w mu0 (u1 e^{-u1 h} - u0 e^{-u0 h}) / (k0^2 - k1^2) less
  // -i w mu0 h e^{-u0 h}: the half-space's -2 i w mu0 e^{-u0 h} / (u0 + u1)
  // to O(|k1|^2 h / lambda), its transforms closed again (1 mm up the dipole's
  // impulse response on 1 ohm-m at 150 m rang by 3.2e-2 of its peak without it;
  // without the second term's tail, which falls only as e^{-u0 h}, a sounding
  // 1 mm up cost 25 % more).
  // Up to kMaxHeight of the distance r: higher, e^{-u0 h} damps the TE kernel
  // before the cancellation sets in (30 m up at 150 m the filter alone held the
  // wire's impulse response 2.5x closer per gate).
  static constexpr double kMaxHeight = 1e-3;
  EquivalentHalfSpace(const TKERNELSTATE& S, bool wanted, double r)
      : on_(wanted && S.TxZ == 0.0 && S.RxZ <= 0.0 && -S.RxZ <= kMaxHeight * r), h_(-S.RxZ) {
    for (int l = 1; on_ && l <= S.NLay; ++l) on_ = S.MyR[l] == 1.0;
    if (!on_) return;
    const double w = S.Omega, wmu = w * phys::kMu0;
    zeta_ = {0.0, wmu};
    k0sq_ = {phys::kMu0Eps0Kernel * S.AirEpsFactor * w * w, 0.0};
    // Y_N = u_N, Y_l = u_l (Y_(l+1) + u_l t) / (u_l + Y_(l+1) t), t = tanh(u_l h_l), at lambda = 0.
    auto u = [&](int l) {
      const std::complex<double> k2(wmu * (w * phys::kEps0Kernel * S.Epsi[l] + S.Sigma[l].imag()),
                                    -wmu * S.Sigma[l].real());
      return kernel::vertical_wavenumber(0.0, k2);
    };
    std::complex<double> Y = u(S.NLay);
    for (int l = S.NLay - 1; l >= 1; --l) {
      const std::complex<double> ul = u(l), e = std::exp(-2.0 * ul * S.Thick[l]), t = (1.0 - e) / (1.0 + e);
      Y = ul * (Y + ul * t) / (ul + Y * t);
    }
    k1sq_ = -Y * Y;  // u1(0) = Y
    factor_ = -2.0 * zeta_ / (k0sq_ - k1sq_);
    ik0_ = kernel::vertical_wavenumber(0.0, k0sq_);
    ik1_ = Y;
  }
  bool on() const { return on_; }
  // The half-space's kernel at wavenumber lambda.
  std::complex<double> kernel(double lambda) const {
    const double l2 = lambda * lambda;
    const std::complex<double> u0 = kernel::vertical_wavenumber(l2, k0sq_),
                               u1 = kernel::vertical_wavenumber(l2, k1sq_);
    const std::complex<double> hs = -2.0 * zeta_ / (u0 + u1);
    if (h_ == 0.0) return hs;
    // factor (u1 - u0) e^{-u1 h} + factor u0 (e^{-u1 h} - e^{-u0 h}), u1 - u0 =
    // (k0^2 - k1^2) / (u0 + u1), less the second term's tail -i w mu0 h e^{-u0 h}
    // (the earth's kernel falls as 1 / lambda)
    const std::complex<double> e0 = std::exp(-u0 * h_);
    return hs * std::exp(-u1 * h_) + factor_ * u0 * e0 * expm1(-((k0sq_ - k1sq_) / (u0 + u1)) * h_) -
           zeta_ * h_ * e0;
  }
  // int kernel lambda J0(lambda r) dlambda. Above the surface, with R^2 = r^2 + h^2
  // and a = i k: int u lambda J0 e^{-u h} = d^2/dh^2 e^{-a R} / R = [h^2 P(a R) -
  // r^2 Q(a R)] / R^5, P(x) = (2 + 2 x + x^2) e^{-x}, Q(x) = (1 + x) e^{-x}, their
  // constant parts cancelling between the two wavenumbers; int lambda J0 e^{-u h}
  // = h Q(a R) / R^3.
  std::complex<double> transform(double r) const {
    if (h_ == 0.0) return factor_ * (g(ik0_ * r) - g(ik1_ * r)) / (r * r * r);
    const double R2 = r * r + h_ * h_, R = std::sqrt(R2);
    const std::complex<double> x0 = ik0_ * R, x1 = ik1_ * R;
    return factor_ * (h_ * h_ * (p(x1) - p(x0)) - r * r * (g(x1) - g(x0))) / (R2 * R2 * R) -
           zeta_ * h_ * h_ * (1.0 + x0) * std::exp(-x0) / (R2 * R);
  }

 private:
  // (1 + x) e^{-x} - 1, by its series where the subtraction would lose digits.
  static std::complex<double> g(std::complex<double> x) {
    if (std::norm(x) > 0.25) return (1.0 + x) * std::exp(-x) - 1.0;
    // sum over n >= 2 of (1 - n) (-x)^n / n!, to the last digit
    std::complex<double> term = x * x / 2.0, sum = 0.0;  // (-x)^n / n! at n = 2
    for (int n = 2; n < 30; ++n) {
      const std::complex<double> add = static_cast<double>(1 - n) * term;
      sum += add;
      if (std::norm(add) <= 1e-34 * std::norm(sum)) break;
      term *= -x / static_cast<double>(n + 1);
    }
    return sum;
  }

  // P(x) - 2 = sum over n >= 3 of (n - 1) (n - 2) (-x)^n / n!.
  static std::complex<double> p(std::complex<double> x) {
    if (std::norm(x) > 0.25) return (2.0 + x * (2.0 + x)) * std::exp(-x) - 2.0;
    std::complex<double> term = -x * x * x / 6.0, sum = 0.0;  // (-x)^n / n! at n = 3
    for (int n = 3; n < 30; ++n) {
      const std::complex<double> add = static_cast<double>((n - 1) * (n - 2)) * term;
      sum += add;
      if (std::norm(add) <= 1e-34 * std::norm(sum)) break;
      term *= -x / static_cast<double>(n + 1);
    }
    return sum;
  }
  // e^z - 1.
  static std::complex<double> expm1(std::complex<double> z) {
    if (std::norm(z) > 1e-4) return std::exp(z) - 1.0;
    return z * (1.0 + z / 2.0 * (1.0 + z / 3.0 * (1.0 + z / 4.0 * (1.0 + z / 5.0))));
  }

  bool on_;
  double h_;
  std::complex<double> zeta_, k0sq_, k1sq_, factor_, ik0_, ik1_;
};

}  // namespace surface_te
