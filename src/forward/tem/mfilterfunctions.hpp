// Time-domain responses of the receiver low-pass filters of transient systems.
//
// A filter is given by its type (0 Butterworth, 1 RLC second-order low-pass),
// its cut-off frequency fc (Hz) and a parameter p: the Butterworth order (1 or
// 2) or the RLC damping ζ (0 ≤ ζ ≤ 1). With w = 2π fc (rad/s):
//   Butterworth impulse response  p = 1: w e^(−wt);  p = 2: √2 w e^(−a) sin a, a = wt/√2
//   Butterworth step-off response p = 1: e^(−wt);    p = 2: e^(−a)(cos a + sin a)
//   RLC impulse response   ζ = 1: w² t e^(−wt);  else (w/s) e^(−ζwt) sin(swt), s = √(1 − ζ²)
//   RLC step-off response  ζ = 1: (1 + wt) e^(−wt); else e^(−ζwt)(cos swt + (ζ/s) sin swt)
// For t < 0 the impulse responses are 0 and the step-off responses 1 (the
// step-off response is 1 minus the step response).
//
// Filter vectors (Filterpar): N, then per filter k = 1..N the triple FilterType,
// FCutOff (Hz), FOrder; N is 1 or 2. A chain of two filters is the convolution
// ∫₀ᵗ k1(τ) k2(t − τ) dτ, by adaptive quadrature (absolute tolerance 1e-10,
// relative 1e-3).
#pragma once

#include <span>

namespace MFILTERFUNCTIONS {

// Kernel parameters of one filter: angular cut-off w (rad/s) and p (order or damping).
struct TFILTERPAR {
  double w = 0.0;
  double p = 0.0;
};

using filter_kernel = double (*)(double t, const TFILTERPAR& par);

// Butterworth impulse response (1/s). Fatal for t ≥ 0 and an order other than 1, 2.
double BUTTERFILTER(double t, const TFILTERPAR& par);
// Butterworth step-off response (-). Fatal for t ≥ 0 and an order other than 1, 2.
double BUTTERFILTERSTEPCONV(double t, const TFILTERPAR& par);
// RLC impulse response (1/s). Fatal at any t for a damping outside 0..1.
double GAUSSFILTER(double t, const TFILTERPAR& par);
// RLC step-off response (-). Fatal at any t for a damping outside 0..1.
double GAUSSFILTERSTEPCONV(double t, const TFILTERPAR& par);

// Integrand of the two-filter convolution at τ for output time t:
// k1(τ, p1) · k2(t − τ, p2).
inline double CONVFILTERSKERNEL(double tau, double t, filter_kernel k1, const TFILTERPAR& p1,
                                filter_kernel k2, const TFILTERPAR& p2) {
  return k1(tau, p1) * k2(t - tau, p2);
}

// Impulse response (1/s) of the filter chain of Filterpar at t (s). One filter of
// a type other than 0 and 1 gives 1. Fatal: N < 1 or N > 2, a filter of a chain of
// two with a type other than 0 and 1, the kernels' own errors, a failed quadrature.
void CONVOLVEFILTERSTD(double t, double& result, std::span<const double> Filterpar);

// Step-off response (-) of the filter chain at t (s): filter 1 switched off at 0,
// filter 2 by its impulse response; the integral starts at 0, so filter 1's value
// 1 before time 0 does not enter. One filter of a type other than 0 and 1 gives
// 1. Fatal as CONVOLVEFILTERSTD.
void CONVOLVESTEPFILTERSTD(double t, double& result, std::span<const double> Filterpar);

}  // namespace MFILTERFUNCTIONS
