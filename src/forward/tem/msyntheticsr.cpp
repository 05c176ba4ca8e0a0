// Synthetic system response from a piecewise-linear waveform and the receiver
// low-pass filters.
#include "forward/tem/msyntheticsr.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "driver/merror.hpp"
#include "forward/tem/mfilterfunctions.hpp"
#include "forward/tem/msysrespconv.hpp"

namespace MSYNTHETICSR {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Sampling steps and thresholds, kept in single precision as the system uses them.
const double kFineTable = double(1e-8f);    // step of the two-filter table up to 1/f1 (s)
const double kCoarseTable = double(1e-7f);  // step of the two-filter table after it (s)
const double kFineGrid = double(5e-8f);     // fine grid step (s)
const double kCoarseGrid = double(2e-7f);   // coarse grid step and lead-in step (s)
const double kWidthLevel = double(0.025f);  // filter width: h down to 2.5 % of its maximum
const double kMaxCorrection = double(0.1f);
const double kLn40 = double(3.6888794898986816f);  // ln 40: e^(−wW) = 0.025 for one pole
constexpr double kEarly = -1e-6;                   // corners before this time become triangles (s)
constexpr double kMaxZeroStretch = 1e-4;           // longest stretch of zero amplitude (s)
// Longest two-filter table (points): a first cut-off of at least 400 Hz (a
// second to form the table at that length).
constexpr int kMaxChainTablePoints = 350000;
// Longest response grid (points): a filter width plus waveform tail of about
// 0.16 s.
constexpr int kMaxGridPoints = 4000000;

// Trapezoidal area of the samples (t[k], v[k]), k in [first, last), in stored order.
double trapezoid(const std::vector<double>& t, const std::vector<double>& v, std::size_t first,
                 std::size_t last) {
  double a = 0.0;
  for (std::size_t k = first + 1; k < last; ++k) a += 0.5 * (t[k] - t[k - 1]) * (v[k] + v[k - 1]);
  return a;
}

}  // namespace

void MAKESYNSR(std::span<const double> WaveTime, std::span<const double> WaveAmp,
               std::span<const double> Filterpar, std::vector<double>& SRTime, std::vector<double>& SRValue,
               std::string_view Suffix) {
  auto fail = [Suffix](const std::string& message) { MERROR::FATALEXIT(message + std::string(Suffix), 1); };
  SRTime.clear();
  SRValue.clear();
  const int nFilters = Filterpar.empty() ? 0 : static_cast<int>(std::lround(Filterpar[0]));
  if (nFilters < 1 || nFilters > 2) fail("No filters in Filterpar for MakeSynSR");
  assert(Filterpar.size() >= 3 * static_cast<std::size_t>(nFilters) + 1);
  for (int k = 1; k <= nFilters; ++k) {
    const long type = std::lround(Filterpar[3 * (k - 1) + 1]);
    if (type != 0 && type != 1)
      fail("Filter " + std::to_string(k) + " of type " + std::to_string(type) +
           " has no impulse response for MakeSynSR");
  }
  const double f1 = Filterpar[2];

  // Filter delay D (time of the largest impulse response) and width W.
  double D = 0.0, W = 0.0;
  MFUNCTYPE::TFUNC chainSpline;  // impulse response of a chain of two filters
  if (nFilters == 2) {
    // The table's length grows as 1/f1 and each point takes a convolution: a
    // low cut-off would exhaust memory and time (or overflow the count).
    const double points = std::trunc((1.0 / f1) / kFineTable) + std::trunc((4.0 / f1) / kCoarseTable);
    if (!(f1 > 0.0) || !(points <= double(kMaxChainTablePoints))) {
      char text[256];
      std::snprintf(text, sizeof text,
                    "The first filter's cut-off frequency of %.4g Hz needs a two-filter table of %.4g points "
                    "for MakeSynSR, more than %d (a cut-off of at least %.0f Hz)",
                    f1, f1 > 0.0 ? points : HUGE_VAL, kMaxChainTablePoints,
                    1.0 / (kFineTable * kMaxChainTablePoints) + 4.0 / (kCoarseTable * kMaxChainTablePoints));
      fail(text);
    }
    const int m1 = static_cast<int>((1.0 / f1) / kFineTable);
    const int m2 = static_cast<int>((4.0 / f1) / kCoarseTable);
    std::vector<double> t(static_cast<std::size_t>(m1 + m2)), h(t.size());
    for (int k = 0; k < m1; ++k) t[k] = k * kFineTable;
    const double tm1 = m1 > 0 ? t[m1 - 1] : 0.0;
    for (int j = 1; j <= m2; ++j) t[m1 + j - 1] = tm1 + j * kCoarseTable;
    for (std::size_t k = 0; k < t.size(); ++k) MFILTERFUNCTIONS::CONVOLVEFILTERSTD(t[k], h[k], Filterpar);
    std::size_t kmax = 0;
    for (std::size_t k = 1; k < h.size(); ++k)
      if (h[k] > h[kmax]) kmax = k;
    // The width is searched behind the maximum: before it, the rising flank
    // passes the same level.
    std::size_t k25 = kmax;
    double best = std::abs(h[kmax] / h[kmax] - kWidthLevel);
    for (std::size_t k = kmax + 1; k < h.size(); ++k) {
      const double dev = std::abs(h[k] / h[kmax] - kWidthLevel);
      if (dev < best) {
        best = dev;
        k25 = k;
      }
    }
    if (!t.empty()) {
      D = t[kmax];
      W = t[k25];
    }
    MSYSRESPCONV::INITANDSPLINE(t, h, chainSpline);
  } else {
    W = kLn40 / (kTwoPi * f1);
  }

  // Waveform checks.
  const int n = static_cast<int>(WaveTime.size());
  assert(n >= 1 && WaveAmp.size() >= WaveTime.size());
  for (int i = 0; i < n; ++i)
    if (WaveAmp[i] < 0.0) fail("Negative waveform not allowed for MakeSynSR");
  const double tau = kEarly - 10.0 * D;
  int K = 0;  // corners before −1 µs: the first K points
  for (int i = 0; i + 1 < n; ++i) {
    const double t0 = WaveTime[i], t1 = WaveTime[i + 1];
    if (WaveAmp[i] == 0.0 && WaveAmp[i + 1] == 0.0 && t1 - t0 > kMaxZeroStretch)
      fail("Waveform with zero stretch longer than 0.1 ms not allowed for MakeSynSR");
    if (t0 == 0.0 && WaveAmp[i] != 1.0) fail("Waveform has to be 1 at t=0 for MakeSynSR");
    if (t1 - t0 < W) {
      if (t0 < kEarly)
        fail("Waveform points are closer spaced than filter width during ramp up. Error in MakeSynSR.");
    } else if (t0 < kEarly && t0 > tau) {
      fail("Waveform point is below -1us and too close to ramp off.");
    }
    if (t0 < kEarly) ++K;
  }

  // Corner weights: the change of slope at each point, zero slope outside.
  std::vector<double> c(static_cast<std::size_t>(n));
  double slopeBefore = 0.0;
  for (int i = 0; i < n; ++i) {
    const double slope = i + 1 < n ? (WaveAmp[i + 1] - WaveAmp[i]) / (WaveTime[i + 1] - WaveTime[i]) : 0.0;
    c[i] = slope - slopeBefore;
    slopeBefore = slope;
  }

  // Early corners: triangles of area c_i, rising at t_i + D. A corner exactly at
  // tau is no triangle; its samples stay zero.
  const double T = W + WaveTime[n - 1] + 1e-6;
  // The grid's length grows with the filter width and the waveform's last time;
  // each point takes a convolution per corner. Counted before any conversion.
  const double nfd = std::max(0.0, std::trunc(T / kFineGrid)),
               ncd = std::max(0.0, std::trunc(T / kCoarseGrid));
  if (!(nfd + ncd <= double(kMaxGridPoints))) {
    char text[256];
    std::snprintf(
        text, sizeof text,
        "The synthetic system response needs a grid of %.4g points for MakeSynSR (filter width %.4g s, "
        "last waveform time %.4g s), more than %d",
        nfd + ncd, W, WaveTime[n - 1], kMaxGridPoints);
    fail(text);
  }
  const int nf = static_cast<int>(nfd), nc = static_cast<int>(ncd);
  const std::size_t early = 3 * static_cast<std::size_t>(K);
  const std::size_t total = early + static_cast<std::size_t>(nf) + nc + 4;
  SRTime.assign(total, 0.0);
  SRValue.assign(total, 0.0);
  for (int i = 0; i < K; ++i) {
    const double ti = WaveTime[i];
    SRTime[3 * i] = ti;
    SRTime[3 * i + 1] = ti + D;
    SRTime[3 * i + 2] = ti + W;
    if (ti < tau) SRValue[3 * i + 1] = 2.0 * c[i] / W;
  }

  // Grid from −1 µs: four lead-in steps, nf fine and nc coarse samples; each run
  // starts by repeating the time before it.
  double* g = SRTime.data() + early;
  for (int k = 0; k < 4; ++k) g[k] = kEarly + k * kCoarseGrid;
  for (int k = 0; k < nf; ++k) g[4 + k] = g[3] + k * kFineGrid;
  const double gf = g[3 + nf];
  for (int k = 0; k < nc; ++k) g[4 + nf + k] = gf + k * kCoarseGrid;

  const double lastTabulated = chainSpline.N > 0 ? chainSpline.X[chainSpline.N - 1] : 0.0;
  std::vector<int> guess(static_cast<std::size_t>(n), -1);  // spline search per corner
  for (std::size_t j = early; j < total; ++j) {
    double v = 0.0;
    for (int i = 0; i < n; ++i) {
      const double lag = SRTime[j] - WaveTime[i];
      double h = 0.0;
      if (nFilters == 1) MFILTERFUNCTIONS::CONVOLVEFILTERSTD(lag, h, Filterpar);
      else if (lag > 0.0 && lag < lastTabulated) h = MSYSRESPCONV::EVALSPLINE(chainSpline, lag, &guess[i]);
      v += c[i] * h;
    }
    SRValue[j] = v;
  }

  // Scale the grid part to the area of the early part.
  const double Ae = trapezoid(SRTime, SRValue, 0, early);
  const double Ag = trapezoid(SRTime, SRValue, early, total);
  const double ratio = Ae / Ag;
  for (std::size_t j = early; j < total; ++j) SRValue[j] *= std::abs(ratio);
  if (!(std::abs(1.0 + ratio) <= kMaxCorrection))  // a ratio that is not finite fails too
    fail(
        "The area correction in synthetic system response is larger than 0.1. The response is "
        "therefore inaccurate and SynSR cannot be used.");
}

}  // namespace MSYNTHETICSR
