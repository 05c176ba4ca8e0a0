// Transient response on the refined log-uniform time grid.
#include "forward/tem/wave_splines.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "driver/merror.hpp"
#include "forward/transforms/interpolation.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "numerics/mclassicnumerics.hpp"
#include "numerics/special_functions.hpp"

namespace MCALCFIELDSTEM {

namespace {

using std::size_t;

int nint(double x) { return static_cast<int>(std::lround(x)); }

int wave_code(int ds) { return nint(MDATA::Dat.SetPar(21, ds)); }
bool has_ramp_plans(int code) { return code == 2 || code == 3 || code == 4 || code == 6; }

MDATA::TWAVEFORM* waveform(int ds, int iw) {
  auto& waves = MDATA::Dat.WaveSet[static_cast<size_t>(ds - 1)].Waveforms;
  if (iw < 1 || iw > static_cast<int>(waves.size())) return nullptr;
  return &waves[static_cast<size_t>(iw - 1)];
}

// Per-thread signs and log-read marks of the sign-aware preparation.
struct TSIGNEDNODES {
  std::vector<signed char> Sign;     // of each node, 0 below 1e-50
  std::vector<unsigned char> LogOk;  // per four-node window from each node: read the log magnitudes
};
TSIGNEDNODES& sign_work() {
  thread_local TSIGNEDNODES s;
  return s;
}
std::vector<double>& sum_work() {
  thread_local std::vector<double> y;
  return y;
}

// When a window of nodes is read in the log magnitudes (the four-node gate
// read, the six-point refinement): where its nodes share one sign and the log
// magnitudes' differences of the window's order (third, fifth), times a
// magnitude of the nodes read, are at most the values' (each the largest over
// the window and its neighbours shifted by one node). The gate read takes the
// window's larger middle magnitude, the refinement the interval's larger end
// magnitude. A transient of one sign that falls over decades (power laws, late
// decays) is smoother in its log, but next to a zero crossing its log magnitude
// bends sharply and the values read better: a grounded wire's inline Ex over
// three layers, refined one node past its zero, erred by 1.7e-3 of the peak in
// logs and by 4e-6 in values (against the density-30 transform); on the refined
// grid of a step-off that changes sign, a gate 3 % past the zero read in logs
// 1.1e-3 of the early value off, the gates read in values 1.4e-5 at worst.

// Difference of order W - 1 of y[0..W-1].
template <size_t W>
double difference(const double* y);
template <>
double difference<4>(const double* y) {
  return y[3] - 3.0 * y[2] + 3.0 * y[1] - y[0];
}
template <>
double difference<6>(const double* y) {
  return y[5] - 5.0 * y[4] + 10.0 * y[3] - 10.0 * y[2] + 5.0 * y[1] - y[0];
}

// Whether s[0..sizeof...(K)] share one sign (not 0).
template <size_t... K>
bool one_sign(const signed char* s, std::index_sequence<K...>) {
  return s[0] != 0 && ((s[K + 1] == s[0]) && ...);
}

// A window's |difference| of the values and of the log magnitudes, the latter
// infinite where its nodes do not share one sign.
struct TWINDOWDIFFS {
  double Values, Logs;
};

// The differences of the n - W + 1 windows of W nodes (none for n < W) of the
// values v, their log magnitudes lv and their signs sg.
template <size_t W>
void window_differences(const double* v, const double* lv, const signed char* sg, size_t n,
                        std::vector<TWINDOWDIFFS>& d) {
  const size_t nw = n >= W ? n - W + 1 : 0;
  d.resize(nw);
  for (size_t b = 0; b < nw; ++b) {
    const bool one = one_sign(sg + b, std::make_index_sequence<W - 1>{});
    d[b] = {std::abs(difference<W>(v + b)),
            one ? std::abs(difference<W>(lv + b)) : std::numeric_limits<double>::infinity()};
  }
}

// Whether window b of d reads the log magnitudes, m the magnitude its log
// differences are weighed by. (Inline: the gate read tests every window.)
inline bool reads_logs(std::span<const TWINDOWDIFFS> d, size_t b, double m) {
  if (!std::isfinite(d[b].Logs)) return false;
  const size_t lo = b > 0 ? b - 1 : 0, hi = std::min(b + 1, d.size() - 1);
  double mv = 0.0, ml = 0.0;
  for (size_t a = lo; a <= hi; ++a) {
    mv = std::max(mv, d[a].Values);
    ml = std::max(ml, d[a].Logs);
  }
  return ml * m <= mv;
}

// Signs of v[0..n-1] and, in place, the log magnitudes; each four-node window
// marked for the log read by reads_logs.
void prepare_signs(std::span<double> v, int n, TSIGNEDNODES& w) {
  const size_t N = static_cast<size_t>(n);
  if (w.Sign.size() < N) w.Sign.resize(N);
  if (w.LogOk.size() < N) w.LogOk.resize(N);
  thread_local std::vector<double> lv;
  thread_local std::vector<TWINDOWDIFFS> d;
  lv.resize(N);
  for (size_t k = 0; k < N; ++k) {
    const double x = v[k];
    w.Sign[k] = std::abs(x) < 1e-50 ? 0 : (x < 0.0 ? -1 : 1);
    lv[k] = w.Sign[k] != 0 ? std::log(std::abs(x)) : x;
  }
  window_differences<4>(v.data(), lv.data(), w.Sign.data(), N, d);
  const std::span<const TWINDOWDIFFS> windows(d);  // bounds held across the marks' stores
  for (size_t b = 0; b < windows.size(); ++b)
    w.LogOk[b] = reads_logs(windows, b, std::max(std::abs(v[b + 1]), std::abs(v[b + 2])));
  std::copy_n(lv.begin(), N, v.begin());
}

// Value at base index I (1-based; nodes I-1..I+2) with weights c.
double signed_value(std::span<const double> v, const TSIGNEDNODES& w, int I, const double* c) {
  const size_t b = static_cast<size_t>(I - 2);
  if (w.LogOk[b]) return w.Sign[b] * SREXP(c[0] * v[b] + c[1] * v[b + 1] + c[2] * v[b + 2] + c[3] * v[b + 3]);
  double r = 0.0;
  for (size_t k = 0; k < 4; ++k)
    if (w.Sign[b + k] != 0) r += c[k] * w.Sign[b + k] * SREXP(v[b + k]);
  return r;
}

void weights(double x, double h, double* c) { INTP4CD(x, h, h, h, c[0], c[1], c[2], c[3]); }

void usable_range(int ds, int iw, int n, int& i0, int& ie);

}  // namespace

void RESAMPLECONV(std::span<const double> tc, std::span<double> vc, int N, int p, int f, std::span<double> t,
                  std::span<double> v, int& n, int /*pf*/) {
  n = N + (f - 1) * (N - 1);
  if (f <= 1 || N == 1) {
    for (int k = 0; k < N; ++k) {
      t[static_cast<size_t>(k)] = tc[static_cast<size_t>(k)];
      v[static_cast<size_t>(k)] = vc[static_cast<size_t>(k)];
    }
    return;
  }
  if (N < 4)
    MERROR::FATALEXIT("Too few transform times (" + std::to_string(N) +
                          ") to refine the transient response. Fatal error in subroutine ResampleConv.",
                      1);
  const double h = 1.0 / p, g = h / f;
  // Weight sets per sub-position s = 1..f-1: interior, first and last interval.
  thread_local std::vector<double> w;
  w.resize(static_cast<size_t>(12 * f));
  for (int s = 1; s < f; ++s) {
    double* ws = &w[static_cast<size_t>(12 * s)];
    weights(s * g, h, ws);
    weights(s * g - h, h, ws + 4);
    weights(h + s * g, h, ws + 8);
  }
  // Each interval takes the log magnitudes or the values by its own nodes (the
  // four-point rule: logs where its four share one sign and none is zero; the
  // six-point rule: see reads_logs), so that a value inserted between two nodes
  // depends on its neighbourhood only. (One rule for the whole grid, chosen by
  // all its values, put the values of a file's late gates on the linear rule when
  // its early ones changed sign: 1.5e-3 at 10 ms for a step-off of 10 us - 10 ms,
  // against 2e-5 with the gate alone.)
  thread_local std::vector<signed char> sg;
  thread_local std::vector<double> lv;
  if (sg.size() < static_cast<size_t>(N)) sg.resize(static_cast<size_t>(N));
  if (lv.size() < static_cast<size_t>(N)) lv.resize(static_cast<size_t>(N));
  for (int i = 0; i < N; ++i) {
    const double x = vc[static_cast<size_t>(i)];
    sg[static_cast<size_t>(i)] = x > 0.0 ? 1 : (x < 0.0 ? -1 : 0);
    lv[static_cast<size_t>(i)] = x != 0.0 ? std::log(std::abs(x)) : 0.0;
  }
  const double step = std::pow(10.0, g);
  size_t o = 0;
  // Six nodes (the interval's two and two each side, shifted inward at the
  // ends) where there are six: the four-point rule left 4.6e-4 at a density-14
  // grid's bends (a dipole's Ex over three layers at 0.18 ms), the six-point
  // one 5e-5.
  if (N >= 6) {
    thread_local std::vector<TWINDOWDIFFS> wd;
    window_differences<6>(vc.data(), lv.data(), sg.data(), static_cast<size_t>(N), wd);
    // Weights per node offset of the interval in its window (0 and 1 at the
    // first intervals, 2 inside, 3 and 4 at the last) and sub-position.
    thread_local std::vector<double> w6;
    w6.resize(static_cast<size_t>(30 * f));
    for (int d = 0; d < 5; ++d)
      for (int s = 1; s < f; ++s) {
        const double x = d + static_cast<double>(s) / f;  // in node spacings from the window's first
        double* c = &w6[static_cast<size_t>(6 * (f * d + s))];
        for (int a = 0; a < 6; ++a) {
          c[a] = 1.0;
          for (int b = 0; b < 6; ++b)
            if (b != a) c[a] *= (x - b) / (a - b);
        }
      }
    for (int j = 1; j <= N - 1; ++j) {
      t[o] = tc[static_cast<size_t>(j - 1)];
      v[o] = vc[static_cast<size_t>(j - 1)];
      ++o;
      const int a0 = std::clamp(j - 3, 0, N - 6);  // first of the six nodes (0-based)
      const int s0 = sg[static_cast<size_t>(a0)];
      const bool logRule = reads_logs(
          wd, static_cast<size_t>(a0),
          std::max(std::abs(vc[static_cast<size_t>(j - 1)]), std::abs(vc[static_cast<size_t>(j)])));
      const double* nodes = logRule ? &lv[static_cast<size_t>(a0)] : &vc[static_cast<size_t>(a0)];
      const int d = j - 1 - a0;
      for (int s = 1; s < f; ++s) {
        const double* c = &w6[static_cast<size_t>(6 * (f * d + s))];
        double sum = 0.0;
        for (int a = 0; a < 6; ++a) sum += c[a] * nodes[a];
        t[o] = t[o - 1] * step;
        v[o] = logRule ? s0 * std::exp(sum) : sum;
        ++o;
      }
    }
    t[o] = tc[static_cast<size_t>(N - 1)];
    v[o] = vc[static_cast<size_t>(N - 1)];
    return;
  }
  for (int j = 1; j <= N - 1; ++j) {
    t[o] = tc[static_cast<size_t>(j - 1)];
    v[o] = vc[static_cast<size_t>(j - 1)];
    ++o;
    // Nodes and weight set of this interval.
    int b = j - 1;  // 1-based first node
    int set = 0;
    if (j == 1) {
      b = 1;
      set = 1;
    } else if (j == N - 1) {
      b = N - 3;
      set = 2;
    }
    const size_t n0 = static_cast<size_t>(b - 1);
    const int s0 = sg[n0];
    const bool logRule = s0 != 0 && sg[n0 + 1] == s0 && sg[n0 + 2] == s0 && sg[n0 + 3] == s0;
    const double* nodes = logRule ? &lv[n0] : &vc[n0];
    for (int s = 1; s < f; ++s) {
      const double* c = &w[static_cast<size_t>(12 * s + 4 * set)];
      t[o] = t[o - 1] * step;
      const double x = c[0] * nodes[0] + c[1] * nodes[1] + c[2] * nodes[2] + c[3] * nodes[3];
      v[o] = logRule ? s0 * std::exp(x) : x;
      ++o;
    }
  }
  t[o] = tc[static_cast<size_t>(N - 1)];
  v[o] = vc[static_cast<size_t>(N - 1)];
}

void ALLOCSPLINEWAVEMEM(int ds, int iw, int n, int rebuild) {
  if (rebuild != 1 || !has_ramp_plans(wave_code(ds))) return;
  MDATA::TWAVEFORM* w = waveform(ds, iw);
  if (w == nullptr || w->NSubWaves < 1) return;
  w->SplineWork.assign(static_cast<size_t>(w->NSubWaves), MDATA::TRAMPPLAN{});
  for (auto& plan : w->SplineWork) {
    // Grid positions 0..n (0: the front-gate time).
    plan.RampIdx.assign(static_cast<size_t>(2 * (n + 1)), 0);
    plan.RampCoef.assign(static_cast<size_t>(8 * (n + 1)), 0.0);
  }
}

void SPLINEWAVECALC(std::span<const double> t, std::span<const double> /*v*/, int n, int pf, int rebuild,
                    int ds, int iw) {
  if (rebuild != 1 || !has_ramp_plans(wave_code(ds))) return;
  MDATA::TWAVEFORM* w = waveform(ds, iw);
  if (w == nullptr || w->NSubWaves < 1 || n < 5) return;
  const double h = 1.0 / pf;
  const double lo_t = t[1], hi_t = t[static_cast<size_t>(n - 4)];
  int first = 0, last = 0;
  for (int j = 1; j <= n; ++j) {
    bool usable = true;
    for (int k = 0; k < w->NSubWaves && usable; ++k) {
      const double d[2] = {t[static_cast<size_t>(j - 1)] - w->T0[static_cast<size_t>(k)],
                           t[static_cast<size_t>(j - 1)] - w->T1[static_cast<size_t>(k)]};
      if (d[0] < lo_t || d[0] > hi_t || d[1] < lo_t || d[1] > hi_t) {
        usable = false;
        break;
      }
      MDATA::TRAMPPLAN& plan = w->SplineWork[static_cast<size_t>(k)];
      for (int col = 0; col < 2; ++col) {
        int lo = 2, hi = n - 3, I = -1;
        while (hi - lo > 1) {
          const int mid = (lo + hi) / 2;
          const double tm = t[static_cast<size_t>(mid - 1)];
          if (d[col] == tm) {
            I = mid;
            break;
          }
          if (d[col] > tm) lo = mid;
          else hi = mid;
        }
        if (I < 0) I = hi;
        plan.RampIdx[static_cast<size_t>(2 * j + col)] = I;
        weights(std::log10(d[col] / t[static_cast<size_t>(I - 1)]), h,
                &plan.RampCoef[static_cast<size_t>(8 * j + 4 * col)]);
      }
    }
    if (usable) {
      if (first == 0) first = j;
      last = j;
    }
  }
  if (first > 0) {
    w->FirstUsable = first;
    w->LastUsable = last;
  }
}

void SPLINEGATEWAVECALC(std::span<const double> t, std::span<const double> /*v*/, int n, int pf, int rebuild,
                        int ds, int iw, int ifs) {
  const MDATA::TFILTERSET& fs = MDATA::Dat.FilterSet[static_cast<size_t>(ds - 1)];
  if (!fs.UseFrontG)
    MERROR::FATALEXIT(
        "FrontGate must be enabled to call the procedure. Please report this problem. Error in subroutine "
        "SplineGateWave.",
        1);
  if (rebuild != 1 || !has_ramp_plans(wave_code(ds))) return;
  MDATA::TWAVEFORM* w = waveform(ds, iw);
  if (w == nullptr || w->NSubWaves < 1 || n < 5 || ifs < 1 || ifs > static_cast<int>(fs.FrontGTime.size()))
    return;
  const double h = 1.0 / pf, tau = fs.FrontGTime[static_cast<size_t>(ifs - 1)];
  const double lo_t = t[1], hi_t = t[static_cast<size_t>(n - 4)];
  for (int k = 0; k < w->NSubWaves; ++k) {
    const double d[2] = {tau - w->T0[static_cast<size_t>(k)], tau - w->T1[static_cast<size_t>(k)]};
    if (d[0] < lo_t || d[0] > hi_t || d[1] < lo_t || d[1] > hi_t) return;
    MDATA::TRAMPPLAN& plan = w->SplineWork[static_cast<size_t>(k)];
    for (int col = 0; col < 2; ++col) {
      int I = 1;
      while (I < n && t[static_cast<size_t>(I)] <= d[col]) ++I;  // largest I with t(I) <= d
      plan.RampIdx[static_cast<size_t>(col)] = I;
      weights(std::log10(d[col] / t[static_cast<size_t>(I - 1)]), h,
              &plan.RampCoef[static_cast<size_t>(4 * col)]);
    }
  }
}

void SPLINEWAVE(std::span<const double> /*t*/, std::span<double> v, int n, int rebuild, int ds, int iw,
                int ifs, double& frontGate) {
  frontGate = 0.0;
  if (!has_ramp_plans(wave_code(ds))) return;
  MDATA::TWAVEFORM* w = waveform(ds, iw);
  if (w == nullptr || w->NSubWaves < 1) return;
  TSIGNEDNODES& s = sign_work();
  std::vector<double>& Y = sum_work();
  Y.assign(static_cast<size_t>(n + 1), 0.0);
  prepare_signs(v, n, s);
  const bool fg = MDATA::Dat.FilterSet[static_cast<size_t>(ds - 1)].UseFrontG;
  for (int j = fg ? 0 : 1; j <= n; ++j) {
    bool planned = true;
    for (const auto& plan : w->SplineWork)
      if (plan.RampIdx[static_cast<size_t>(2 * j)] == 0 || plan.RampIdx[static_cast<size_t>(2 * j + 1)] == 0)
        planned = false;
    if (!planned && j == 0) {
      std::printf(" %d %d %d %d %d %g\n", n, rebuild, ds, iw, ifs, frontGate);
      MERROR::FATALEXIT(
          "Unable to spline field for front gate. Please report this problem. Error in subroutine "
          "SplineWave.",
          1);
    }
    if (!planned) continue;
    double y = 0.0;
    for (int k = 0; k < w->NSubWaves; ++k) {
      const MDATA::TRAMPPLAN& plan = w->SplineWork[static_cast<size_t>(k)];
      const double r0 = signed_value(v, s, plan.RampIdx[static_cast<size_t>(2 * j)],
                                     &plan.RampCoef[static_cast<size_t>(8 * j)]);
      const double r1 = signed_value(v, s, plan.RampIdx[static_cast<size_t>(2 * j + 1)],
                                     &plan.RampCoef[static_cast<size_t>(8 * j + 4)]);
      const size_t kk = static_cast<size_t>(k);
      y += (w->A1[kk] - w->A0[kk]) / (w->T1[kk] - w->T0[kk]) * (r1 - r0);
    }
    Y[static_cast<size_t>(j)] = y;
  }
  for (int j = 1; j <= n; ++j) v[static_cast<size_t>(j - 1)] = Y[static_cast<size_t>(j)];
  if (fg) frontGate = Y[0];
}

void CONVOLVEFILTER(std::span<const double> t, std::span<double> v, int n, int ds, int iw, int ifs, int jf,
                    double frontGate) {
  const MDATA::TFILTERSET& fs = MDATA::Dat.FilterSet[static_cast<size_t>(ds - 1)];
  auto fail = [&](const char* text) {
    MERROR::FATALEXIT(std::string(text) + std::to_string(iw) + " and filter " + std::to_string(ifs) +
                          " Error in subroutine ConvolveFilter.",
                      1);
  };
  if (!fs.UseFrontG) fail("FrontGate is false in subroutine ConvolveFilterfor waveform ");
  const MDATA::TFILTERCHAIN& chain = fs.LPFiltersFG[static_cast<size_t>(ifs - 1)];
  const double omega = 2.0 * 3.141592653589793 *
                       (chain.NCutOff >= jf ? chain.FCutOff[static_cast<size_t>(jf - 1)] : 0.0);
  thread_local std::vector<double> x, y, b, c, d, o;
  auto size_to = [&](int m) {
    if (x.size() < static_cast<size_t>(std::max(m, 2)))
      for (auto* a : {&x, &y, &b, &c, &d, &o}) a->assign(static_cast<size_t>(std::max(m, 2)), 0.0);
  };
  // The exact first-order step of o' = omega (input - o) over the cubic pieces.
  auto filter = [&](int M) {
    MCLASSICNUMERICS::NATURALSPLINEDOUBLE(
        MCLASSICNUMERICS::const_vec_view(x.data(), M), MCLASSICNUMERICS::const_vec_view(y.data(), M),
        MCLASSICNUMERICS::vec_view(b.data(), M), MCLASSICNUMERICS::vec_view(c.data(), M),
        MCLASSICNUMERICS::vec_view(d.data(), M), M);
    for (int m = 0; m + 1 < M; ++m) {
      const size_t k = static_cast<size_t>(m);
      const double D = x[k + 1] - x[k], E = SREXP(-omega * D);
      o[k + 1] = E * o[k] + (1.0 - E) * (y[k] + (-b[k] + (2.0 * c[k] - 6.0 * d[k] / omega) / omega) / omega) +
                 D * (b[k] + (c[k] + d[k] * D) * D + ((6.0 / omega - 3.0 * D) * d[k] - 2.0 * c[k]) / omega);
    }
  };
  const int stype = nint(MDATA::Dat.SetPar(1, ds));
  if (stype == 73 || stype == 123) {
    size_to(n);
    for (int k = 0; k < n; ++k)
      x[static_cast<size_t>(k)] = t[static_cast<size_t>(k)],
      y[static_cast<size_t>(k)] = v[static_cast<size_t>(k)];
    if (chain.NCutOff >= 1) {
      o[0] = v[0];
      filter(n);
      for (int k = 0; k < n; ++k) v[static_cast<size_t>(k)] = o[static_cast<size_t>(k)];
    }
    return;
  }
  const double tau = fs.FrontGTime[static_cast<size_t>(ifs - 1)];
  int i0 = 1, ie = n;
  usable_range(ds, iw, n, i0, ie);
  int e = i0;
  while (e <= ie && t[static_cast<size_t>(e - 1)] < tau) ++e;
  if (e > ie) fail("The FrontGate time is to close to end of rampfor waveform ");
  const int M = ie - e + 2;
  size_to(M);
  x[0] = tau;
  y[0] = frontGate;
  for (int m = 2; m <= M; ++m) {
    x[static_cast<size_t>(m - 1)] = t[static_cast<size_t>(e + m - 3)];
    y[static_cast<size_t>(m - 1)] = v[static_cast<size_t>(e + m - 3)];
  }
  o[0] = 0.0;
  if (chain.NCutOff >= 1) filter(M);
  else
    for (int m = 1; m < M; ++m) o[static_cast<size_t>(m)] = y[static_cast<size_t>(m)];
  for (int k = 1; k <= e - 1; ++k) v[static_cast<size_t>(k - 1)] = 0.0;
  for (int m = 2; m <= M; ++m) v[static_cast<size_t>(e + m - 3)] = o[static_cast<size_t>(m - 1)];
}

void DEALLOCSPLINEWAVEMEM(int ds, int iw, int /*n*/, int release) {
  const int code = wave_code(ds);
  if (release != 1 || !(code == 2 || code == 3 || code == 4)) return;
  MDATA::TWAVESET& ws = MDATA::Dat.WaveSet[static_cast<size_t>(ds - 1)];
  ws.GateSplineIdx = {};
  ws.GateSplineCoef = {};
  if (MDATA::TWAVEFORM* w = waveform(ds, iw)) w->SplineWork = {};
}

namespace {

// Usable grid run [i0, ie] of the set's waveform iw (codes 2, 3, 4), else [1, n].
void usable_range(int ds, int iw, int n, int& i0, int& ie) {
  i0 = 1;
  ie = n;
  const int code = wave_code(ds);
  if (code == 2 || code == 3 || code == 4)
    if (const MDATA::TWAVEFORM* w = waveform(ds, iw)) {
      i0 = w->FirstUsable;
      ie = w->LastUsable;
    }
}

// Linear interpolant of (t, v) in interval k (1-based, [t(k), t(k+1)]) at x.
double linear(std::span<const double> t, std::span<const double> v, int k, double x) {
  const size_t a = static_cast<size_t>(k - 1);
  const double u = (x - t[a]) / (t[a + 1] - t[a]);
  return v[a] + u * (v[a + 1] - v[a]);
}

}  // namespace

void INTEGRATEGATES(std::span<const double> t, std::span<const double> v, int n, int /*pf*/,
                    std::span<double> data, int /*NData*/, int rebuild, int ds, int j0, int j1, int iw) {
  MDATA::TGATESET& g = MDATA::Dat.GateSet[static_cast<size_t>(ds - 1)];
  int i0 = 1, ie = n;
  usable_range(ds, iw, n, i0, ie);
  if (rebuild == 1) {
    for (int i = j0; i <= j1; ++i) {
      const size_t d = static_cast<size_t>(i - 1);
      const double o = g.GateOpen[d], c = g.GateClose[d];
      // The gate must lie inside the usable computed times: t(i0) < open, close <= t(ie).
      if (!(o > t[static_cast<size_t>(i0 - 1)]) || !(c <= t[static_cast<size_t>(ie - 1)]) || !(o <= c))
        MERROR::FATALEXIT("Gate " + std::to_string(i) + " of data set " + std::to_string(ds) +
                              " lies outside the usable times of the response. Fatal ERROR in subroutine "
                              "IntegrateGates. Please report this problem.",
                          1);
      int k = 1;
      while (k <= n && o / t[static_cast<size_t>(k - 1)] > 1.0) ++k;
      g.GateOpenIdx[d] = k - 1;
      int m = std::max(k - 1, 1);
      while (m <= n && c / t[static_cast<size_t>(m - 1)] > 1.0) ++m;
      g.GateCloseIdx[d] = m - 1;
    }
  }
  for (int i = j0; i <= j1; ++i) {
    const size_t d = static_cast<size_t>(i - 1);
    const double o = g.GateOpen[d], c = g.GateClose[d];
    const int a = g.GateOpenIdx[d], b = g.GateCloseIdx[d];
    if (c == o) {  // zero-width gate: the value at that time
      data[d] = linear(t, v, std::max(a, 1), o);
      continue;
    }
    double G;
    if (a == b) {
      G = 0.5 * (linear(t, v, a, o) + linear(t, v, a, c)) * (c - o);
    } else {
      const size_t a1 = static_cast<size_t>(a), b0 = static_cast<size_t>(b - 1);
      G = 0.5 * (linear(t, v, a, o) + v[a1]) * (t[a1] - o);
      for (int k = a + 1; k <= b - 1; ++k) {
        const size_t q = static_cast<size_t>(k - 1);
        G += 0.5 * (v[q] + v[q + 1]) * (t[q + 1] - t[q]);
      }
      G += 0.5 * (v[b0] + linear(t, v, b, c)) * (c - t[b0]);
    }
    data[d] = G / (c - o);
  }
}

void SPLINETIMES(std::span<const double> t, std::span<double> v, int n, int q, std::span<double> data,
                 int NData, int rebuild, int ds, int j0, int j1, int iw) {
  const double h = 1.0 / q;
  MDATA::TWAVESET& ws = MDATA::Dat.WaveSet[static_cast<size_t>(ds - 1)];
  const int first = MDATA::Dat.DataSet[static_cast<size_t>(ds - 1)].IDataFirst;
  if (rebuild == 1) {
    if (j0 == 1 || ws.GateSplineIdx.size() < static_cast<size_t>(NData)) {
      ws.GateSplineIdx.assign(static_cast<size_t>(NData), 0);
      ws.GateSplineCoef.assign(static_cast<size_t>(4 * NData), 0.0);
    }
    int i0 = 1, ie = n;
    usable_range(ds, iw, n, i0, ie);
    for (int i = j0; i <= j1; ++i) {
      const double tg = MEMINV::DataTable(first + i - 1, 1);
      const char* err = nullptr;
      if (!(tg > t[static_cast<size_t>(i0 - 1)])) err = "Spline index out of low range.";
      else if (ie < 2 || !(tg <= t[static_cast<size_t>(ie - 2)])) err = "Spline index out of high range.";
      if (err != nullptr)
        MERROR::FATALEXIT(
            std::string(err) + " Fatal ERROR in subroutine SplineTimes. " + "Please report this problem.", 1);
      int j = i0;
      while (tg > t[static_cast<size_t>(j - 1)]) ++j;
      int G = j - 1;
      double x = std::log10(tg / t[static_cast<size_t>(G - 1)]);
      if (G == i0) {
        G += 1;
        x -= h;
      }
      ws.GateSplineIdx[static_cast<size_t>(i - 1)] = G;
      weights(x, h, &ws.GateSplineCoef[static_cast<size_t>(4 * (i - 1))]);
    }
  }
  TSIGNEDNODES& s = sign_work();
  prepare_signs(v, n, s);
  for (int i = j0; i <= j1; ++i)
    data[static_cast<size_t>(i - 1)] = signed_value(v, s, ws.GateSplineIdx[static_cast<size_t>(i - 1)],
                                                    &ws.GateSplineCoef[static_cast<size_t>(4 * (i - 1))]);
}

}  // namespace MCALCFIELDSTEM
