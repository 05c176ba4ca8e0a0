// IP gate values of one DC/IP datum from the step response S(t) of its
// electrode quadrupole, by the datum's IP wave type.
//
// S is a natural cubic spline on the logarithmic output grid of the
// cosine/sine transform, x(k) = 10^((X + k - 1)/ppd)/(2 pi) s (k = 1..n; on
// the grid of the closed-form constant-phase transform without the 2 pi). The
// measured voltage of a subwave is the superposition of the edge responses
// R(tau) = DC - S(tau) (tau > 0; an edge after the evaluation time gives DC)
// of every switch-on and switch-off of that subwave and the ones before it,
// each signed by its current level. Everything is linear in S and in DC, so
// derivatives pass through the same routines. Pure functions: no state, no
// allocation, no checks beyond debug assertions (the input refuses waves
// without a measured nonzero current, see mipspacefrequencyresponse.hpp).
#pragma once

#include <span>

#include "model/mdata.hpp"

namespace ip_gates {

// The spline: knots x[0..n-1] (s), values y, coefficients b, c, d (piece k on
// [x(k), x(k+1)]: y + b d + c d^2 + d d^3, d = t - x(k)), density ppd and anchor X.
struct TSPLINEVIEW {
  const double* x = nullptr;
  const double* y = nullptr;
  const double* b = nullptr;
  const double* c = nullptr;
  const double* d = nullptr;
  int n = 0;
  int ppd = 10;
  int X = 0;
  bool TwoPi = true;  // grid laid on 2 pi t (cosine/sine transform), else on t
};

// 1-based piece of time t > 0 by the knot rule
// trunc(ppd log10(2 pi t)) + (1 when log10(2 pi t) >= 0) - X, held in 1..n-1
// (a time beyond the grid takes the end piece, extrapolated; t <= 0 the first).
int knot(const TSPLINEVIEW& S, double t);
// S(t).
double value(const TSPLINEVIEW& S, double t);
// The exact integral of the spline over [a, b], a < b, piece by piece.
double integral(const TSPLINEVIEW& S, double a, double b);
// (1/(b - a)) int_a^b S.
double window_average(const TSPLINEVIEW& S, double a, double b);

// Gate windows of a set: with FiniteGates the gate g averages S over
// [Open[g], Close[g]] (same origin as its gate time), else S is taken at the
// gate time.
struct TGATEWINDOWS {
  bool FiniteGates = false;
  std::span<const double> Open, Close;  // per gate of the datum
};

// First measured subwave of a wave type: 2 for 4, 41 and 42, else 1; 0 for 0.
int first_measured_subwave(int WaveType);
// Gate times of wave type w are counted from the switch-on of the measured
// subwave (2, 4, 21, 22, 41, 42), else from its switch-off.
bool counts_from_switch_on(int WaveType);

// Gates[g] of the gate times t[g] for `wave`, and the DC value replaced by the
// primary voltage P + Q (codes 1, 2, 4) or P (11, 21, 41), unchanged for 0, 12,
// 22 and 42 and for codes outside the table (whose gates are left as they are).
// A window starting at or before its edge counts the part before the edge as
// DC, like a gate time before its edge.
void gate_values(const TSPLINEVIEW& S, const MDATA::TIPWAVE& wave, double& DC, std::span<const double> t,
                 const TGATEWINDOWS& windows, std::span<double> Gates);

}  // namespace ip_gates
