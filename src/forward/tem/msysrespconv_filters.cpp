// Time-domain convolution of a transient response with the receiver low-pass
// filters: first-order Butterworth stages in closed form over the pieces of the
// response spline, second-order Butterworth and RLC stages by quadrature, each
// stage sampled adaptively in log time.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "driver/marrays.hpp"
#include "driver/merror.hpp"
#include "driver/mparveloinc.hpp"
#include "forward/tem/msysrespconv.hpp"
#include "forward/tem/msysrespconv_internal.hpp"
#include "numerics/quadrature.hpp"

namespace MSYSRESPCONV {

namespace {

using MFILTERFUNCTIONS::filter_kernel;
using MFILTERFUNCTIONS::TFILTERPAR;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kAbsTol = 1e-10;  // quadrature tolerances of the numerical route
constexpr double kRelTol = 1e-3;
constexpr double kTimeConstants = 10.0;    // span of the numerical route, in 1/ω
constexpr double kFirstStageStart = 1e-8;  // start (s) of the window of every stage but the last

[[noreturn]] void fail(const std::string& message) { MERROR::FATALEXIT(message, 1); }

// ω ∫₀^Δ σ^p e^(−ωσ) dσ / Δ^p = x·I_p(x), x = ωΔ, I_p(x) = ∫₀¹ u^p e^(−xu) du, for
// p = 0..3, given ex = e^(−x). Below x = 1 I_3 comes from its series and the lower
// orders by the downward recursion I_(p−1) = (x I_p + e^(−x))/p; above, upward
// from I_0 (both directions are stable there), so narrow pieces lose no digits.
struct series_table {
  double a[24];  // 1 / (n! (n + 4))
};
constexpr series_table make_series() {
  series_table t{};
  double f = 1.0;
  for (int n = 0; n < 24; ++n) {
    if (n > 0) f *= n;
    t.a[n] = 1.0 / (f * (n + 4));
  }
  return t;
}
constexpr series_table kSeries = make_series();

void lag_moments(double x, double ex, double g[4]) {
  double I[4];
  if (x < 1.0) {
    // Σ (−x)^n / (n! (n + 4)) by Horner; 20 terms reach 1/20!·x^20 < 1e-18.
    double sum = kSeries.a[20];
    for (int n = 19; n >= 0; --n) sum = kSeries.a[n] - x * sum;
    I[3] = sum;
    I[2] = (x * I[3] + ex) / 3.0;
    I[1] = (x * I[2] + ex) / 2.0;
    I[0] = x * I[1] + ex;
  } else {
    I[0] = -std::expm1(-x) / x;
    I[1] = (I[0] - ex) / x;
    I[2] = (2.0 * I[1] - ex) / x;
    I[3] = (3.0 * I[2] - ex) / x;
  }
  for (int p = 0; p < 4; ++p) g[p] = x * I[p];
}

// ANACONVBUT1 given e^(−ω·LagLow) (elo); returns the piece's value and leaves
// e^(−ω(LagHigh − LagLow)) in ed.
double piece_convolution(double omega, double T, const double Piece[5], double LagLow, double LagHigh,
                         double elo, double& ed) {
  const double X0 = Piece[0], Y0 = Piece[1], B = Piece[2], C = Piece[3], D = Piece[4];
  // The piece as a cubic in σ = s − LagLow: P(X0 + z − σ), z the offset of T − LagLow.
  const double z = T - LagLow - X0;
  const double q[4] = {Y0 + z * (B + z * (C + z * D)), -(B + z * (2.0 * C + 3.0 * z * D)), C + 3.0 * z * D,
                       -D};
  const double delta = LagHigh - LagLow, x = omega * delta;
  ed = std::exp(-x);
  double g[4];
  lag_moments(x, ed, g);
  return elo * (q[0] * g[0] + delta * (q[1] * g[1] + delta * (q[2] * g[2] + delta * q[3] * g[3])));
}

// The route of one low-pass filter (its truncated order for Butterworth).
enum class route { closed_form, quadrature };

struct stage {
  route how;
  filter_kernel impulse;   // impulse response of the quadrature route
  filter_kernel step_off;  // one minus the step response, for the static level
  TFILTERPAR par;
};

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

stage stage_of(const TINSTRUMENTFILTERS& f, int k) {
  const int type = f.LowPassType[k];
  const double p = f.LowPassParam[k];
  const TFILTERPAR par{kTwoPi * f.LowPassFreq[k], p};
  if (type == kFilterButterworth) {
    const int order = static_cast<int>(p);  // truncated, so 1.7 takes the first-order route
    if (order == 1) return {route::closed_form, nullptr, MFILTERFUNCTIONS::BUTTERFILTERSTEPCONV, par};
    if (order == 2)
      return {route::quadrature, MFILTERFUNCTIONS::BUTTERFILTER, MFILTERFUNCTIONS::BUTTERFILTERSTEPCONV, par};
    fail("Low-pass filter " + std::to_string(k + 1) + " is a Butterworth filter of order " + number(p) +
         ", which has no time-domain convolution (orders 1 and 2) in ConvFilter");
  }
  if (type == kFilterRLC)
    return {route::quadrature, MFILTERFUNCTIONS::GAUSSFILTER, MFILTERFUNCTIONS::GAUSSFILTERSTEPCONV, par};
  fail("Low-pass filter " + std::to_string(k + 1) + " has type " + std::to_string(type) +
       ", which has no time-domain convolution (types 0 and 1) in ConvFilter");
}

}  // namespace

void ANACONVBUT1(double omega, double T, const double Piece[5], double LagLow, double LagHigh, double& Y) {
  Y = 0.0;
  if (LagHigh <= LagLow) return;
  double ed = 0.0;
  Y = piece_convolution(omega, T, Piece, LagLow, LagHigh, std::exp(-omega * LagLow), ed);
}

void piece_bounds(const TFUNC& R, std::vector<double>& bound) {
  const int pieces = std::max(R.N - 1, 0);
  if (bound.size() < std::size_t(pieces)) bound.resize(2 * std::size_t(pieces) + 1);
  double m = 0.0;
  for (int i = 0; i < pieces; ++i) {
    const double* c = R.Coef.row(i);
    const double h = R.X[i + 1] - R.X[i];
    m = std::max(m, std::abs(c[0]) + h * (std::abs(c[1]) + h * (std::abs(c[2]) + h * std::abs(c[3]))));
    bound[i] = m;
  }
}

void CONVBUTTERWORTH1(double T, double& Y, const TFILTERPAR& par, const TFUNC& R,
                      std::span<const double> bound) {
  Y = 0.0;
  const int N = R.N;
  const double* X = R.X.data();
  const double u = std::max(0.0, T - X[N - 1]);
  if (u >= T - X[0]) return;
  const int v = LOCATEBISECTION(R, T - u, 0);
  const bool bounded = bound.size() >= std::size_t(v + 1);
  // Pieces from the most recent back: piece i spans the lags [T − X[i+1], T − X[i]]
  // (from u on the last one). Pieces 0..i add at most bound[i]·e^(−ω·lag) with
  // lag = T − X[i+1]; the sum stops once that is below 2^−60 of it (far below
  // its rounding), or once e^(−ω·lag) underflows to 0 (ω·lag > 746).
  double sum = 0.0;
  double elo = std::exp(-par.w * u);  // e^(−ω·lag) at the recent end of piece i
  for (int i = v; i >= 0; --i) {
    const double lo = i == v ? u : T - X[i + 1], hi = T - X[i];
    if (par.w * lo > 746.0) break;
    if (bounded && i < v && bound[i] * elo <= 0x1p-60 * std::abs(sum)) break;
    if (hi <= lo) continue;  // a piece of zero width
    const double* c = R.Coef.row(i);
    const double piece[5] = {X[i], c[0], c[1], c[2], c[3]};
    double ed = 0.0;
    sum += piece_convolution(par.w, T, piece, lo, hi, elo, ed);
    elo *= ed;
  }
  Y = sum;
}

double CONVFILTERONRESPKERNEL(double tau, double KernelTime, filter_kernel FilterKernel,
                              const TFILTERPAR& par, const TFUNC& R, int* guess) {
  const double r = EVALSPLINE(R, tau, guess);  // fatal for fewer than 2 points
  return FilterKernel(KernelTime - tau, par) * r;
}

void CONVFILTERONRESP(double T, double& Y, filter_kernel FilterKernel, const TFILTERPAR& par,
                      const TFUNC& R) {
  double a = T - kTimeConstants / par.w;
  if (R.N > 0 && R.X[0] >= 0.0) a = std::max(0.0, a);
  int guess = 0;
  double errest = 0.0, flag = 0.0;
  int nofun = 0;
  MCLASSICNUMERICS::QUANC8DOUBLE(
      [&](const double& tau) { return CONVFILTERONRESPKERNEL(tau, T, FilterKernel, par, R, &guess); }, a, T,
      kAbsTol, kRelTol, Y, errest, nofun, flag);
  if (flag != 0.0) fail("Error in integration routine called in ConvFilterOnResp");
}

TSAMPLINGDENSITIES CONVFILTER(double TMin, double TMax, double StaticField, int NPerDecade,
                              std::vector<double>& TimesOut, std::vector<double>& ValuesOut, int& NOut,
                              const TINSTRUMENTFILTERS& filters) {
  (void)NPerDecade;  // always 0: adaptive sampling
  namespace P = MPARVELOINC::Pos;
  const int coarse = detail::registry_int(P::TDFiltConvCoarsestSamp);
  const int steps = detail::registry_int(P::TDFiltConvNSamplingSteps);
  const double limit = detail::registry_real(P::TDFiltConvRefineLimit);
  const TSAMPLINGDENSITIES densities{coarse, coarse << steps};
  const int nf = filters.NLowPass;
  if (nf < 1) fail("No low-pass filters in ConvFilter");
  for (int k = 0; k < nf; ++k) stage_of(filters, k);  // refuse a filter without a route first

  TCONVSTATE& st = ConvState();
  NOut = 0;
  for (int k = 0; k < nf; ++k) {
    const stage s = stage_of(filters, k);
    const bool last = k == nf - 1;
    const TFUNC& R = st.RespSpline;
    const double t0 = last ? TMin : kFirstStageStart;
    const double t1 = last ? TMax : R.X[R.N - 1];
    if (s.how == route::closed_form) {
      piece_bounds(R, st.PieceBounds);
      auto eval = [&](double t) {
        double y = 0.0;
        CONVBUTTERWORTH1(t, y, s.par, R, st.PieceBounds);
        return y;
      };
      ADAPTIVESAMPLING(t0, t1, eval, NOut, st.ConvTimes, st.ConvValues, true, false, limit, densities);
    } else {
      auto eval = [&](double t) {
        double y = 0.0;
        CONVFILTERONRESP(t, y, s.impulse, s.par, R);
        return y;
      };
      ADAPTIVESAMPLING(t0, t1, eval, NOut, st.ConvTimes, st.ConvValues, true, false, limit, densities);
    }
    if (StaticField != 0.0) {
      // The level −StaticField before t = 0, filtered: −StaticField × the step-off
      // response. An intermediate output starts at (0, −StaticField), the value
      // every stage holds at switch-off.
      int first = 0;
      if (!last) {
        if (std::ptrdiff_t(st.ConvTimes.size()) < NOut + 1) {
          st.ConvTimes.resize(2 * std::size_t(NOut) + 1);
          st.ConvValues.resize(2 * std::size_t(NOut) + 1);
        }
        std::copy_backward(st.ConvTimes.begin(), st.ConvTimes.begin() + NOut,
                           st.ConvTimes.begin() + NOut + 1);
        std::copy_backward(st.ConvValues.begin(), st.ConvValues.begin() + NOut,
                           st.ConvValues.begin() + NOut + 1);
        st.ConvTimes[0] = 0.0;
        st.ConvValues[0] = -StaticField;
        ++NOut;
        first = 1;
      }
      for (int j = first; j < NOut; ++j) st.ConvValues[j] -= StaticField * s.step_off(st.ConvTimes[j], s.par);
    }
    if (!last) UPDATERESP(st.ConvTimes, st.ConvValues, NOut, true);
  }
  MARRAYS::MARRAYSCHECKANDINCALLOC2REALS(NOut, TimesOut, ValuesOut);
  std::copy(st.ConvTimes.begin(), st.ConvTimes.begin() + NOut, TimesOut.begin());
  std::copy(st.ConvValues.begin(), st.ConvValues.begin() + NOut, ValuesOut.begin());
  return densities;
}

}  // namespace MSYSRESPCONV
