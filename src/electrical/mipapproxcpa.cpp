// Closed-form constant-phase transform of the two-dimensional IP forward and
// Jacobian.
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>

#include "electrical/dcip_forward.hpp"
#include "electrical/mip2djacobian.hpp"
#include "electrical/mipfrequency2time.hpp"
#include "forward/transforms/cosine_sine.hpp"
#include "forward/transforms/frequency_to_time.hpp"

namespace MIPAPPROXCPA {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTimeNorm = 1e-6;                // s
constexpr double kMilli = 0.0010000000474974513;  // 0.001 in single precision

}  // namespace

// Uses psi(x) = psi(x + 1) - 1/x until the series is accurate. For x = 1 nine steps collect
// -2.828968, the series at 10 gives 2.251752, and the sum is -0.577216.
double digamma(double x) {
  double shift = 0.0;
  for (; x < 10.0; x += 1.0) shift -= 1.0 / x;
  const double r = 1.0 / (x * x);
  // ln x - 1/(2x) - sum B_2k / (2k x^2k), k = 1..5.
  const double series = r * (1.0 / 12.0 -
                             r * (1.0 / 120.0 - r * (1.0 / 252.0 - r * (1.0 / 240.0 - r * (1.0 / 132.0)))));
  return shift + std::log(x) - 0.5 / x - series;
}

// Lays the time grid first and then evaluates the power law on it. The quadrupole, cell range,
// layer and parameter come from the thread's context, which must be set beforehand.
void MIPCPATRANSCS(int Mode, int FilterID, double TMin, double TMax, double DC, int& Status) {
  TCOSSINSTATE& C = CosSinState();
  Status = Mode >= 2 ? -1 : 0;
  const int slot = FINDFILTERCS(FilterID);
  if (slot < 0) Status = -3;
  // After status -1 or -3 the grid is left alone, and the values below are computed on the times
  // already stored.
  if (Status == 0) {
    int first = 0, last = 0;
    double t1 = 0.0, ratio = 0.0, inv = 0.0;
    CALCFILTERBOUNDSCS(slot, first, last, TMin, TMax, t1, ratio, inv, Status);
    const int n = last - first + 1;
    C.TransientN = n;
    C.TransientTimes[0] = t1;
    for (int k = 1; k < n - 1; ++k)
      C.TransientTimes[static_cast<std::size_t>(k)] = C.TransientTimes[static_cast<std::size_t>(k - 1)] *
                                                      ratio;
    // The last time is computed directly, so the rounding gathered by repeated multiplication does
    // not reach the end of the range. With n = 1 the single time stays t1.
    if (n > 1) C.TransientTimes[static_cast<std::size_t>(n - 1)] = std::pow(10.0, last * inv);
  }

  const MIP2DJACOBIAN::TIP2DKERNELS& K = MIP2DJACOBIAN::IP2DKernels;
  MIP2DJACOBIAN::TIP2DJACOBIANCONTEXT& ctx = MIP2DJACOBIAN::IP2DJacobianContext();
  const int q = ctx.CurQuad;
  const std::complex<double> Z1 = K.Resp[static_cast<std::size_t>(q - 1)];
  // Flipping both signs for a negative real part keeps a reversed polarity from adding pi to the
  // phase. Z1 = -1 + 0.1i gives phi = -0.0997 and beta = 0.063, the same as 1 - 0.1i.
  const double phi = Z1.real() >= 0.0 ? std::atan2(Z1.imag(), Z1.real()) : std::atan2(-Z1.imag(), -Z1.real());
  const double beta = -2.0 * phi / kPi;
  // (1e-6 t)^beta / Gamma(1 + beta): finite at beta = 0, a usual start model.
  const double scale = std::pow(kTimeNorm, beta) / std::tgamma(1.0 + beta);
  const int n = C.TransientN;
  std::array<double, kMaxTransientTimes> out{};
  if (!MIP2DJACOBIAN::IPJacobianMode) {
    for (int k = 0; k < n; ++k)
      out[static_cast<std::size_t>(k)] = DC * scale *
                                         std::pow(C.TransientTimes[static_cast<std::size_t>(k)], beta);
  } else {
    // The cell sensitivities are summed over the window before the one conductivity derivative is
    // applied, as that factor is the same for all cells of the layer and parameter.
    std::complex<double> u = 0.0;
    const std::size_t nfreq = static_cast<std::size_t>(K.NFreq);
    for (int e = ctx.FirstCell; e <= ctx.LastCell; ++e)
      u += ctx.CellSens[static_cast<std::size_t>(e - 1) * nfreq];
    const std::complex<double> d = ctx.sigma_deriv(MIP2DJACOBIAN::KernelFrequencyTable.KernelLastIndex,
                                                   ctx.CurLayer, ctx.CurPar) *
                                   u;
    const double R = CONVERTJACOBSIP2D(Z1, d, 1.0, 2);
    // Responses are stored slot by slot, NQuad at a time: with NQuad = 40, quadrupole 3 of slot 2
    // is at index 42.
    const double Z0 = K.Resp[static_cast<std::size_t>(K.NQuad + q - 1)].real();
    const double dbeta = kMilli * (2.0 / kPi) * R;
    // Differentiating (1e-6 t)^beta / Gamma(1 + beta) by beta returns the same expression times
    // ln(1e-6 t) - psi(1 + beta). In this branch DC is already a derivative, so the product rule
    // adds it to the Z0 term.
    const double psi = digamma(1.0 + beta);
    for (int k = 0; k < n; ++k) {
      const double t = C.TransientTimes[static_cast<std::size_t>(k)];
      out[static_cast<std::size_t>(k)] = scale * std::pow(t, beta) *
                                         (DC + Z0 * dbeta * (std::log(kTimeNorm * t) - psi));
    }
  }
  for (int k = 0; k < n; ++k)
    C.TransientValues[static_cast<std::size_t>(k)] = out[static_cast<std::size_t>(k)];
}

}  // namespace MIPAPPROXCPA
