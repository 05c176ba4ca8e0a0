// Convolution of an earth response with a tabulated system response, piece by
// piece in closed form.
#include <cassert>

#include "driver/marrays.hpp"
#include "driver/merror.hpp"
#include "forward/tem/msysrespconv.hpp"

namespace MSYSRESPCONV {

namespace {
[[noreturn]] void fail(const char* message) { MERROR::FATALEXIT(message, 1); }
}  // namespace

void ADDRESPEARLYTIMES(std::span<const double> timesIn, std::span<const double> valuesIn, int n,
                       std::vector<double>& timesOut, std::vector<double>& valuesOut, int& nOut) {
  nOut = 0;
  if (n < 1) return;
  assert(timesIn.size() >= std::size_t(n) && valuesIn.size() >= std::size_t(n));
  const bool from_zero = timesIn[0] == 0.0;
  nOut = from_zero ? n : n + 1;
  MARRAYS::MARRAYSCHECKANDINCALLOC2REALS(nOut, timesOut, valuesOut);
  const int o = nOut - n;
  for (int i = 0; i < n; ++i) {
    timesOut[o + i] = timesIn[i];
    valuesOut[o + i] = valuesIn[i];
  }
  if (!from_zero) {
    // The line through the first two samples, taken back to t = 0.
    timesOut[0] = 0.0;
    valuesOut[0] = n == 1
                       ? valuesIn[0]
                       : valuesIn[0] - timesIn[0] * (valuesIn[1] - valuesIn[0]) / (timesIn[1] - timesIn[0]);
  }
}

void CONVINTANA(double b, double c, double t, int k, int m, int r, double& value) {
  const TFUNC& S = SysResp[r - 1];
  const TFUNC& E = ConvState().RespSpline;
  if (b > c) fail(" Error - lower limit higher than upper limit in ConvIntAna");
  if (b < S.X[k]) fail(" Error - lower limit out of range in ConvIntAna");
  if (c > S.X[k + 1]) fail(" Error - upper limit out of range in ConvIntAna");
  if (b == c) {
    value = 0.0;
    return;
  }
  const double v = S.Coef(k, 0), s = S.Coef(k, 1);
  const double* e = E.Coef.row(m);
  const double c1 = e[0], c2 = e[1], c3 = e[2], c4 = e[3];
  // Earth lags w = t − τ − x_m run from F (τ = b) down to G (τ = c); a and e are
  // the offsets of b and c in the system-response piece.
  const double F = t - b - E.X[m], G = t - c - E.X[m];
  const double a = b - S.X[k], ee = c - S.X[k];
  const double F2 = F * F, F3 = F2 * F, F4 = F3 * F, G2 = G * G, G3 = G2 * G, G4 = G3 * G;
  const double D2 = F2 - G2, D3 = F3 - G3, D4 = F4 - G4, D5 = F4 * F - G4 * G;
  value = v * (c1 * (c - b) + c2 * D2 / 2.0 + c3 * D3 / 3.0 + c4 * D4 / 4.0) +
          s * (c1 * (ee * ee - a * a) / 2.0 + c2 * ((F2 * a - G2 * ee) / 2.0 + D3 / 6.0) +
               c3 * ((F3 * a - G3 * ee) / 3.0 + D4 / 12.0) + c4 * ((F4 * a - G4 * ee) / 4.0 + D5 / 20.0));
}

void SYSRESPCONV(double t, int r, double& value) {
  value = 0.0;
  const TCONVSTATE& st = ConvState();
  if (r < 1 || r > NSysResp || !SysRespReady[r - 1] || !st.RespSplineReady)
    fail("Non initialized functions in the system convolution");
  const TFUNC& E = st.RespSpline;
  const TFUNC& S = SysResp[r - 1];
  const int N = E.N, K = S.N;
  const double* x = E.X.data();
  const double* T = S.X.data();
  // Earth piece D (0-based) holds the earth argument t − τ; in τ it ends at
  // u(D) = t − x[D]. D = N − 1 stands for "beyond the last sample", −1 for
  // "before the first".
  int D = LOCATEBISECTION(E, t - T[0], N - 1);
  if (D < 0 || K < 2) return;
  const double u_first = t - x[0], u_last = t - x[N - 1];
  double lower = T[0];
  int k = 0;
  double sum = 0.0;
  while (D >= 0 && k < K - 1) {
    if (u_last >= T[k + 1]) {  // piece k lies where the earth argument exceeds x[N−1]
      ++k;
      continue;
    }
    if (T[k] > u_first) break;  // the rest lies where the earth argument is below x[0]
    const double uD = t - x[D];
    if (T[k + 1] > uD) {  // the earth piece ends first
      if (D < N - 1) {
        double v = 0.0;
        CONVINTANA(lower, uD, t, k, D, r, v);
        sum += v;
      }
      lower = uD;
      --D;
    } else {  // the system-response piece ends first, or both together
      double v = 0.0;
      CONVINTANA(lower, T[k + 1], t, k, D, r, v);
      sum += v;
      lower = T[k + 1];
      ++k;
      if (T[k] == uD) --D;
    }
  }
  value = sum;
}

void EVALUATESYSTEMRESPONSE(int r, double t, double& value) {
  value = 0.0;
  if (r < 1 || r > NSysResp) return;
  const TFUNC& S = SysResp[r - 1];
  if (S.N < 2 || t <= S.X[0] || t >= S.X[S.N - 1]) return;
  value = EVALSPLINE(S, t);
}

}  // namespace MSYSRESPCONV
