// Splines of sampled signals, interval search, closed-form piece integrals and
// the evaluation of convolved signals at finite gates and gate centres.
//
// Hot routines of the forward response: they run inside the parallel regions on
// per-thread tables that keep their storage between calls, and check only what
// the gate contract names (gates outside the signal, too short tables).
#include <algorithm>
#include <cassert>
#include <cmath>

#include "driver/marrays.hpp"
#include "driver/merror.hpp"
#include "forward/tem/msysrespconv.hpp"
#include "forward/tem/msysrespconv_internal.hpp"
#include "numerics/mclassicnumerics.hpp"

namespace MSYSRESPCONV {

namespace {

using detail::log_time;
using MCLASSICNUMERICS::const_vec_view;
using MCLASSICNUMERICS::vec_view;

// The log-time spline of the gate averages and that of the gate centres; one of
// each per thread, refilled at every call.
TFUNC& gate_average_spline() {
  thread_local TFUNC S;
  return S;
}
TFUNC& gate_centre_spline() {
  thread_local TFUNC S;
  return S;
}

// Value of piece i of F at x.
double piece_value(const TFUNC& F, int i, double x) {
  const double* c = F.Coef.row(i);
  const double d = x - F.X[i];
  if (F.Coef.Cols == 2) return c[0] + c[1] * d;
  return c[0] + d * (c[1] + d * (c[2] + d * c[3]));
}

template <bool Log>
void init_and_spline(std::span<const double> x, std::span<const double> y, TFUNC& F) {
  const int n = static_cast<int>(x.size());
  assert(y.size() >= x.size());
  MFUNCTYPE::TCOEFTABLE& W = SplineCoefWork();
  const int rows = std::max(n, 2);  // the spline routine writes at least two entries
  if (W.Rows < rows || W.Cols != 4) W.assign(2 * rows + 1, 4);
  MARRAYS::MARRAYSCHECKANDINCALLOC2REALS(n, F.X, F.Y);
  for (int k = 0; k < n; ++k) {
    F.X[k] = Log ? std::log(x[k]) : x[k];
    F.Y[k] = y[k];
    W(k, 0) = y[k];
  }
  F.N = n;
  if (n == 0) return;
  MCLASSICNUMERICS::NATURALSPLINEDOUBLE(const_vec_view(F.X.data(), n), const_vec_view(F.Y.data(), n),
                                        vec_view(W.row(0) + 1, rows, 4), vec_view(W.row(0) + 2, rows, 4),
                                        vec_view(W.row(0) + 3, rows, 4), n);
  if (F.Coef.Rows < n || F.Coef.Cols != 4) F.Coef.assign(2 * n + 1, 4);
  std::copy(W.Data.begin(), W.Data.begin() + 4 * static_cast<std::ptrdiff_t>(n), F.Coef.Data.begin());
}

[[noreturn]] void fail(const char* message) { MERROR::FATALEXIT(message, 1); }

// Time average of the log-time spline S over [a, b] (s). ga and gb are the
// search guesses of the open and close times, kept from gate to gate.
double gate_average(const TFUNC& S, double a, double b, int& ga, int& gb) {
  const double la = log_time(a), lb = log_time(b);
  ga = LOCATEBISECTION(S, la, ga);
  if (ga < 0) fail("GateOpen is lower than the first time in the convoluted signal in GateInteConvSignal");
  gb = LOCATEBISECTION(S, lb, gb);
  if (gb >= S.N - 1)
    fail("GateClose is higher than the last time in the convoluted signal in GateInteConvSignal");
  if (a > b) return 0.0;
  if (a == b) return piece_value(S, ga, la);  // a gate of zero width: the signal at its time
  if (ga == gb) return ANALYTICGATEINTEGRATION(S, ga, la, lb) / (b - a);
  double sum = ANALYTICGATEINTEGRATION(S, ga, la, S.X[ga + 1]);
  for (int i = ga + 1; i < gb; ++i) sum += ANALYTICGATEINTEGRATION(S, i, S.X[i], S.X[i + 1]);
  sum += ANALYTICGATEINTEGRATION(S, gb, S.X[gb], lb);
  return sum / (b - a);
}

}  // namespace

MFUNCTYPE::TCOEFTABLE& SplineCoefWork() {
  thread_local MFUNCTYPE::TCOEFTABLE W;
  return W;
}

void INITANDSPLINE(std::span<const double> x, std::span<const double> y, TFUNC& F) {
  init_and_spline<false>(x, y, F);
}

void INITANDSPLINELOGX(std::span<const double> x, std::span<const double> y, TFUNC& F) {
  init_and_spline<true>(x, y, F);
}

int LOCATEBISECTION(const TFUNC& F, double x, int guess) {
  const int n = F.N;
  if (n < 2) fail(" Error - too short vector in LocateBisection");
  const double* X = F.X.data();
  if (x < X[0]) return -1;
  if (x > X[n - 1]) return n - 1;
  int lo = 0, hi = n - 1;
  if (guess >= 0 && guess <= n - 1) {
    // Hunt from the guess with growing steps until [lo, hi] brackets x.
    lo = guess;
    int step = 1;
    if (x >= X[lo]) {
      hi = lo + 1;
      while (hi <= n - 1 && X[hi] <= x) {
        lo = hi;
        ++step;
        hi += step;
      }
      hi = std::min(hi, n - 1);
    } else {
      hi = lo;
      lo = lo - 1;
      while (lo >= 0 && X[lo] > x) {
        hi = lo;
        ++step;
        lo -= step;
      }
      lo = std::max(lo, 0);
    }
  }
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (x >= X[mid]) lo = mid;
    else hi = mid;
  }
  return std::min(lo, n - 2);  // x = X[n−1] belongs to the last piece
}

double EVALSPLINE(const TFUNC& F, double x, int* j) {
  const int p = LOCATEBISECTION(F, x, j ? *j : -1);
  if (p < 0 || p >= F.N - 1) return 0.0;
  if (j) *j = p;
  return piece_value(F, p, x);
}

double ANALYTICGATEINTEGRATION(const TFUNC& F, int i, double lo, double hi) {
  assert(i >= 0 && i + 1 < F.N);
  if (hi < lo) fail("Upper limit less than lower limit in AnalyticGateIntegration");
  if (lo < F.X[i]) fail("Lower limit outside function interval index in AnalyticGateIntegration");
  if (hi > F.X[i + 1]) fail("Upper limit outside function interval index in AnalyticGateIntegration");
  const double* k = F.Coef.row(i);
  const double a = k[0], b = k[1];
  const double c = F.Coef.Cols == 4 ? k[2] : 0.0, e = F.Coef.Cols == 4 ? k[3] : 0.0;
  // With Q(d) = a + b d + c d² + e d³: Q − Q′ + Q″ − Q‴ = G(d) below, and
  // ∫ Q(x) e^x dx = e^lo [(e^Δ − 1) G(dh) + G(dh) − G(dl)], Δ = hi − lo, where
  // G(dh) − G(dl) is formed as Δ times a polynomial so narrow gates lose nothing.
  const double dl = lo - F.X[i], dh = hi - F.X[i], delta = hi - lo;
  const double g1 = b - 2.0 * c + 6.0 * e, g2 = c - 3.0 * e;
  const double Gh = (a - b + 2.0 * c - 6.0 * e) + dh * (g1 + dh * (g2 + dh * e));
  const double dG = delta * (g1 + g2 * (dh + dl) + e * (dh * dh + dh * dl + dl * dl));
  return std::exp(lo) * (std::expm1(delta) * Gh + dG);
}

void FULLWAVEGATEINTECONVSIGNAL(std::span<const double> times, std::span<const double> values,
                                std::span<const double> gateOpen, std::span<const double> gateClose, int r,
                                std::span<double> out, bool fullWave) {
  const std::size_t nGates = gateOpen.size();
  assert(gateClose.size() >= nGates && out.size() >= nGates);
  std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(nGates), 0.0);
  TFUNC& S = gate_average_spline();
  INITANDSPLINELOGX(times, values, S);
  int ga = -1, gb = -1;
  if (!fullWave) {
    for (std::size_t g = 0; g < nGates; ++g) out[g] = gate_average(S, gateOpen[g], gateClose[g], ga, gb);
    return;
  }
  const TSYSRESPPULSES& P = SysRespPulses[r - 1];
  for (int p = 0; p < P.NSRPulses; ++p) {
    const double shift = p * P.SRPeriod;
    const double sign = P.SRSignpattern[p];
    for (std::size_t g = 0; g < nGates; ++g)
      out[g] += sign * gate_average(S, gateOpen[g] + shift, gateClose[g] + shift, ga, gb);
  }
}

void CONVSIGNALGATECENTEREVAL(std::span<const double> times, std::span<const double> values,
                              std::span<const double> centres, std::span<double> out, bool linear) {
  const int n = static_cast<int>(times.size());
  assert(values.size() >= times.size() && out.size() >= centres.size());
  TFUNC& S = gate_centre_spline();
  if (linear) {
    MARRAYS::MARRAYSCHECKANDINCALLOC2REALS(n, S.X, S.Y);
    std::copy(times.begin(), times.end(), S.X.begin());
    std::copy(values.begin(), values.begin() + n, S.Y.begin());
    S.N = n;
  } else {
    INITANDSPLINELOGX(times, values, S);
  }
  int j = 0;
  for (std::size_t g = 0; g < centres.size(); ++g) {
    const double m = centres[g];
    const double x = linear ? m : log_time(m);
    j = LOCATEBISECTION(S, x, j);
    if (j < 0) fail("Splines to time earlier than any calculated value in ConvSignalGateCenterEval");
    if (j >= n - 1) fail("Splines to time later than any calculated value in ConvSignalGateCenterEval");
    if (linear) {
      const double t0 = S.X[j], t1 = S.X[j + 1];
      out[g] = ((m - t0) * S.Y[j + 1] + (t1 - m) * S.Y[j]) / (t1 - t0);
    } else {
      out[g] = piece_value(S, j, x);
    }
  }
}

}  // namespace MSYSRESPCONV
