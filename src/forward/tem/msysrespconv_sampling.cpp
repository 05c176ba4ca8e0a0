// The response spline of the time-domain convolutions and the adaptive
// logarithmic sampling of a convolved signal.
//
// Hot path of the transient forward response: per-thread arrays that grow on
// demand and then keep their storage; no locks, no state shared between threads.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>

#include "driver/marrays.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/mtcon.hpp"
#include "forward/tem/msysrespconv.hpp"
#include "forward/tem/msysrespconv_internal.hpp"
#include "numerics/mclassicnumerics.hpp"

namespace MSYSRESPCONV {

TCONVSTATE& ConvState() {
  thread_local TCONVSTATE S;
  return S;
}

namespace detail {

namespace {
// floor(log10(ratio)·ppd) + extra points; 0 when that is not a positive number
// (a ratio that is not positive, or NaN), so no NaN reaches an integer.
int grid_points(double ratio, int ppd, int extra) {
  const double h = std::floor(std::log10(ratio) * ppd) + extra;
  return h >= 1.0 ? static_cast<int>(h) : 0;
}
}  // namespace

int registry_int(int pos) {
  std::int32_t v = 0;
  MTCON::SETVALUES(v, MPARVELOINC::AllConAt(pos));
  return v;
}

double registry_real(int pos) {
  double v = 0.0;
  MTCON::SETVALUES(v, MPARVELOINC::AllConAt(pos));
  return v;
}

int sample_geometric(double first, double q, int H, int E, sample_fn f, void* context, bool LogAbscissa,
                     bool LogValues, double RefineLimit, std::vector<double>& TimesOut,
                     std::vector<double>& ValuesOut) {
  if (H < 1) return 0;
  TCONVSTATE& st = ConvState();
  MARRAYS::MARRAYSCHECKANDINCALLOC2REALS(H, st.SampTimes, st.SampValues);
  MARRAYS::MARRAYSCHECKANDINCALLOC2REALS(H, st.SampTestValues, st.SampLogTimes);
  double* t = st.SampTimes.data();
  double* y = st.SampValues.data();
  double* ty = st.SampTestValues.data();
  double* x = st.SampLogTimes.data();
  const auto evaluate = [&](int j) {
    y[j] = f(context, t[j]);
    ty[j] = LogValues ? std::log(y[j]) : y[j];
  };
  t[0] = first;
  for (int j = 1; j < H; ++j) t[j] = t[j - 1] * q;
  for (int j = 0; j < H; ++j) {
    x[j] = LogAbscissa ? std::log(t[j]) : t[j];
    if (j % E == 0 || j <= 1 || j >= H - 2) evaluate(j);
    else y[j] = kSampleMissing;
  }
  // Halve the step where a window of three samples is not straight enough. A
  // zero middle sample gives an infinite deviation unless the line is 0 too.
  for (int e = E; e >= 2; e /= 2) {
    for (int i = 0; i + 2 * e <= H - 1; i += e) {
      if (y[i] == kSampleMissing || y[i + e] == kSampleMissing || y[i + 2 * e] == kSampleMissing) continue;
      const double line = ty[i] + (x[i + e] - x[i]) * (ty[i + 2 * e] - ty[i]) / (x[i + 2 * e] - x[i]);
      if (std::abs((ty[i + e] - line) / ty[i + e]) > RefineLimit) {
        if (y[i + e / 2] == kSampleMissing) evaluate(i + e / 2);
        if (y[i + 3 * e / 2] == kSampleMissing) evaluate(i + 3 * e / 2);
      }
    }
  }
  int n = 0;
  for (int j = 0; j < H; ++j) n += y[j] != kSampleMissing;
  MARRAYS::MARRAYSCHECKANDINCALLOC2REALS(n, TimesOut, ValuesOut);
  int k = 0;
  for (int j = 0; j < H; ++j) {
    if (y[j] == kSampleMissing) continue;
    TimesOut[k] = t[j];
    ValuesOut[k] = y[j];
    ++k;
  }
  return n;
}

void adaptive_sampling(double TMin, double TMax, sample_fn f, void* context, int& NOut,
                       std::vector<double>& TimesOut, std::vector<double>& ValuesOut, bool LogAbscissa,
                       bool LogValues, double RefineLimit, TSAMPLINGDENSITIES densities) {
  const int fine = densities.FinePPD;
  const int E = static_cast<int>(std::lround(double(fine) / densities.CoarsePPD));
  const int H = grid_points(TMax / TMin, fine, 2);
  NOut = sample_geometric(TMin, std::pow(10.0, 1.0 / fine), H, std::max(E, 1), f, context, LogAbscissa,
                          LogValues, RefineLimit, TimesOut, ValuesOut);
}

}  // namespace detail

void UPDATERESP(std::span<const double> Times, std::span<const double> Values, int N, bool LinearBeforeZero) {
  assert(N >= 0 && Times.size() >= std::size_t(N) && Values.size() >= std::size_t(N));
  TCONVSTATE& st = ConvState();
  TFUNC& R = st.RespSpline;
  MFUNCTYPE::TCOEFTABLE& W = SplineCoefWork();
  const int rows = std::max(N, 2);
  if (W.Rows < rows || W.Cols != 4) W.assign(2 * rows + 1, 4);
  else std::fill(W.Data.begin(), W.Data.begin() + 4 * std::ptrdiff_t(rows), 0.0);
  MARRAYS::MARRAYSCHECKANDINCALLOC2REALS(N, R.X, R.Y);
  for (int i = 0; i < N; ++i) {
    R.X[i] = Times[i];
    R.Y[i] = Values[i];
    W(i, 0) = Values[i];
  }
  R.N = N;
  // Straight pieces up to time zero, at most up to the last piece.
  int s = 0;
  if (LinearBeforeZero) {
    while (s + 1 < N && Times[s + 1] <= 0.0) {
      W(s, 1) = (Values[s + 1] - Values[s]) / (Times[s + 1] - Times[s]);
      ++s;
    }
  }
  const int m = N - s;
  if (m >= 2) {
    using MCLASSICNUMERICS::const_vec_view;
    using MCLASSICNUMERICS::vec_view;
    MCLASSICNUMERICS::NATURALSPLINEDOUBLE(const_vec_view(R.X.data() + s, m),
                                          const_vec_view(R.Y.data() + s, m), vec_view(W.row(s) + 1, m, 4),
                                          vec_view(W.row(s) + 2, m, 4), vec_view(W.row(s) + 3, m, 4), m);
  }
  if (R.Coef.Rows < N || R.Coef.Cols != 4) R.Coef.assign(2 * N + 1, 4);
  std::copy(W.Data.begin(), W.Data.begin() + 4 * std::ptrdiff_t(N), R.Coef.Data.begin());
  st.RespSplineReady = true;
}

void ADAPTIVESAMPLINGCONVOLUTION(double tmin, double tmax, int r, int& nOut, std::vector<double>& timesOut,
                                 std::vector<double>& valuesOut) {
  namespace P = MPARVELOINC::Pos;
  const int coarse = detail::registry_int(P::SRConvCoarsestSampling);
  const int steps = detail::registry_int(P::SRConvNSamplingSteps);
  const double limit = detail::registry_real(P::SRConvRefinementLimit);
  const int K = 1 << steps;
  const int ppd = coarse * K;
  const double q = std::pow(10.0, 1.0 / ppd);
  // M + 4 points from tmin/q: one below tmin, two beyond the last grid point ≤ tmax.
  const int n = detail::grid_points(tmax / tmin, ppd, 4);
  auto conv = [r](double t) {
    double v = 0.0;
    SYSRESPCONV(t, r, v);
    return v;
  };
  nOut = detail::sample_geometric(
      tmin / q, q, n, K, [](void* c, double t) { return (*static_cast<decltype(conv)*>(c))(t); }, &conv, true,
      false, limit, timesOut, valuesOut);
}

}  // namespace MSYSRESPCONV
