// IP gate values by wave type on the spline of a step response.
#include "electrical/ip_gates.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <vector>

#include "numerics/physical_constants.hpp"

namespace ip_gates {

namespace {

constexpr int kMaxKnots = 272;  // largest output grid of the transform

// Integral of piece k (1-based) from alpha to beta.
double piece_integral(const TSPLINEVIEW& S, int k, double alpha, double beta) {
  const int i = k - 1;
  const double p = beta - S.x[i], q = alpha - S.x[i];
  const double p2 = p * p, q2 = q * q;
  return S.y[i] * (p - q) + S.b[i] / 2.0 * (p2 - q2) + S.c[i] / 3.0 * (p2 * p - q2 * q) +
         S.d[i] / 4.0 * (p2 * p2 - q2 * q2);
}

// Integrals of the spline from its first knot to each knot, so that a window
// costs two partial pieces: Cum[k - 1] = int_x(1)^x(k) S.
struct TCUMULATIVE {
  std::array<double, kMaxKnots> Cum;
  explicit TCUMULATIVE(const TSPLINEVIEW& S) {
    Cum[0] = 0.0;
    for (int k = 1; k < S.n; ++k) Cum[k] = Cum[k - 1] + piece_integral(S, k, S.x[k - 1], S.x[k]);
  }
  // int_x(1)^t S with t on piece k (Horner form of the piece's antiderivative).
  double at(const TSPLINEVIEW& S, int k, double t) const {
    const int i = k - 1;
    const double p = t - S.x[i];
    return Cum[i] + p * (S.y[i] + p * (0.5 * S.b[i] + p * (S.c[i] / 3.0 + p * (0.25 * S.d[i]))));
  }
  // int_a^b S; `hint` is the piece of a last time for this edge (0: none),
  // walked to a's piece (the edges move little from gate to gate).
  double integral(const TSPLINEVIEW& S, double a, double b, int& hint) const {
    int ka = hint;
    if (ka < 1) {
      ka = knot(S, a);
    } else {
      while (ka > 1 && a < S.x[ka - 1]) --ka;
      while (ka < S.n - 1 && a >= S.x[ka]) ++ka;
    }
    hint = ka;
    int kb = ka;
    while (kb < S.n - 1 && b > S.x[kb]) ++kb;
    return at(S, kb, b) - at(S, ka, a);
  }
};

int sign_of(double a) { return a > 0.0 ? 1 : (a < 0.0 ? -1 : 0); }

// Edge response over a gate (time tau after the edge) or its window moved with
// the edge ([a, b]); the part before the edge is DC.
double edge_response(const TSPLINEVIEW& S, const TCUMULATIVE& C, double DC, double tau, double a, double b,
                     bool window, int& hint) {
  if (tau <= 0.0) return DC;
  if (!window) return DC - value(S, tau);
  // S from the edge (time 0) on, the first piece carried down to 0.
  return DC - C.integral(S, std::max(a, 0.0), b, hint) / (b - a);
}

}  // namespace

int knot(const TSPLINEVIEW& S, double t) {
  if (!(t > 0.0)) return 1;  // an integral from an edge (time 0) starts on the first piece
  int k;
  if (S.TwoPi) {
    // On the transform's grid the rule gives the piece that holds t: found from
    // a single-precision logarithm, then settled against the knots themselves.
    const float l = std::log10(static_cast<float>(phys::kTwoPi * t));
    k = static_cast<int>(std::floor(static_cast<float>(S.ppd) * l)) + 1 - S.X;
    assert(S.n >= 2 && k >= -1 && k <= S.n + 1);
    k = std::clamp(k, 1, S.n - 1);
    if (k > 1 && t < S.x[k - 1]) --k;
    else if (k < S.n - 1 && t >= S.x[k]) ++k;
    return k;
  }
  const double l = std::log10(t);
  k = static_cast<int>(std::trunc(S.ppd * l)) + (l >= 0.0 ? 1 : 0) - S.X;
  // The callers' time ranges cover every gate and window: at most the
  // neighbour of an end piece is asked for.
  assert(S.n >= 2 && k >= 0 && k <= S.n);
  return std::clamp(k, 1, S.n - 1);
}

double value(const TSPLINEVIEW& S, double t) {
  const int i = knot(S, t) - 1;
  const double d = t - S.x[i];
  return S.y[i] + d * (S.b[i] + d * (S.c[i] + d * S.d[i]));
}

double integral(const TSPLINEVIEW& S, double a, double b) {
  // The piece of b by walking up from that of a (windows span few pieces; the
  // same piece as the knot rule, up to the choice on a knot itself).
  const int ka = knot(S, a);
  int kb = ka;
  while (kb < S.n - 1 && b > S.x[kb]) ++kb;
  if (ka == kb) return piece_integral(S, ka, a, b);
  double sum = piece_integral(S, ka, a, S.x[ka]);
  for (int m = ka + 1; m <= kb - 1; ++m) sum += piece_integral(S, m, S.x[m - 1], S.x[m]);
  return sum + piece_integral(S, kb, S.x[kb - 1], b);
}

double window_average(const TSPLINEVIEW& S, double a, double b) { return integral(S, a, b) / (b - a); }

int first_measured_subwave(int WaveType) {
  switch (WaveType) {
    case 0: return 0;
    case 4:
    case 41:
    case 42: return 2;
    default: return 1;
  }
}

bool counts_from_switch_on(int WaveType) {
  switch (WaveType) {
    case 2:
    case 4:
    case 21:
    case 22:
    case 41:
    case 42: return true;
    default: return false;
  }
}

void gate_values(const TSPLINEVIEW& S, const MDATA::TIPWAVE& wave, double& DC, std::span<const double> t,
                 const TGATEWINDOWS& windows, std::span<double> Gates) {
  const int code = wave.WaveType;
  const std::size_t ng = std::min(t.size(), Gates.size());
  if (code == 0) {
    for (std::size_t g = 0; g < ng; ++g) Gates[g] = DC - value(S, t[g]);
    return;
  }
  switch (code) {
    case 1:
    case 2:
    case 4:
    case 11:
    case 12:
    case 21:
    case 22:
    case 41:
    case 42: break;
    default: return;
  }
  assert(S.n <= kMaxKnots);
  const TCUMULATIVE C(S);
  const auto& sw = wave.SubWaves;
  const int n = wave.NSubWaves;
  const int j0 = first_measured_subwave(code);
  const bool from_on = counts_from_switch_on(code);
  double norm = 0.0;
  for (int m = j0; m <= n; ++m) norm += std::abs(sw[m - 1].Amplitude);
  // One piece hint per edge and measured subwave, carried from gate to gate.
  thread_local std::vector<int> hints;
  hints.assign(static_cast<std::size_t>(2 * n * (n + 1)), 0);
  for (std::size_t g = 0; g < ng; ++g) {
    double sum = 0.0;
    int* hint = hints.data();
    for (int j = j0; j <= n; ++j) {
      const double sj = sign_of(sw[j - 1].Amplitude);
      double off = 0.0, on = 0.0;  // sums over m = i..j-1 and m = i+1..j
      for (int i = j; i >= 1; --i) {
        if (i < j) off += sw[i - 1].OffTime;
        if (i < j) on += sw[i].OnTime;
        for (int e = 0; e <= 1; ++e) {
          double tau = t[g] + off + on + (e == 1 ? sw[i - 1].OnTime : 0.0);
          if (from_on) tau -= sw[j - 1].OnTime;
          double a = 0.0, b = 0.0;
          if (windows.FiniteGates) {
            a = windows.Open[g] - t[g] + tau;
            b = windows.Close[g] - t[g] + tau;
          }
          const double v = edge_response(S, C, DC, tau, a, b, windows.FiniteGates, *hint++);
          sum += (e == 0 ? 1.0 : -1.0) * sj * sw[i - 1].Amplitude * v;
        }
      }
    }
    Gates[g] = sum / norm;
  }

  if (code == 12 || code == 22 || code == 42) return;
  const double P = window_average(S, wave.WindowStart, wave.WindowEnd);
  if (code == 11 || code == 21 || code == 41) {
    DC = P;
    return;
  }
  double Q = 0.0;
  if (n >= 2) {
    const double L = wave.WindowEnd - wave.WindowStart;
    for (int i = 1; i <= n - 1; ++i)
      for (int j = i + 1; j <= n; ++j) {
        double off = 0.0, on = 0.0;  // over m = i..j-1 and m = i+1..j-1
        for (int m = i; m <= j - 1; ++m) off += sw[m - 1].OffTime;
        for (int m = i + 1; m <= j - 1; ++m) on += sw[m - 1].OnTime;
        for (int e = 0; e <= 1; ++e) {
          const double a = wave.WindowStart + off + on + (e == 1 ? sw[i - 1].OnTime : 0.0);
          Q += (e == 0 ? 1.0 : -1.0) * sign_of(sw[j - 1].Amplitude) * sw[i - 1].Amplitude *
               (DC - window_average(S, a, a + L));
        }
      }
    double qnorm = 0.0;
    for (int m = code == 4 ? 2 : 1; m <= n; ++m) qnorm += std::abs(sw[m - 1].Amplitude);
    Q /= qnorm;
  }
  DC = P + Q;
}

}  // namespace ip_gates
