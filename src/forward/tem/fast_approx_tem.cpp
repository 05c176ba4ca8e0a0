// Fast approximate transient forward.
#include "forward/tem/fast_approx_tem.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "driver/merror.hpp"
#include "driver/orgconvalues.hpp"
#include "forward/fem/source_state.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/tem/tem_data_file.hpp"
#include "model/mdata.hpp"

namespace FASTAPPROXTEM {

// Approximates the transient of a layered model from tables of responses at reference
// conductivities. FASTAPPROXFWD has FAIAPPCOND reduce the layers to one apparent conductivity per
// table time, picks a reference with reference_for and brings its table to the working height.
// Each output time is then scaled by the ratio of reference to apparent conductivity, looked up in
// that curve, and a free-space term is added. The shared table must be built beforehand and is
// only read here; the scratch arrays belong to each thread.
TFAITABLE FAITable;

namespace {

constexpr std::size_t kMaxFaiLayers = 200;

// Work arrays of one thread: the model in single precision, the fine grid of the
// apparent conductivity and the per-call copies of the tables (grown to 2n + 1).
struct TFAIWORK {
  std::array<float, kMaxFaiLayers> LayerSigma{}, LayerDepth{}, ErfWeight{};
  std::vector<double> FineTime, FineSigma;
  std::vector<double> WorkTimes, AppSigma, WorkResp;
  std::vector<double> RefDistance;
};
TFAIWORK& Work() {
  thread_local TFAIWORK w;
  return w;
}

// Growing discards the old contents and leaves zeros, so call it before filling the array.
void grow(std::vector<double>& v, int n) {
  if (v.size() < static_cast<std::size_t>(n)) v.assign(static_cast<std::size_t>(2 * n + 1), 0.0);
}

}  // namespace

// Rounds the smallest conductivity over the reference to a power of ten with p steps per decade.
// With p = 10 and a ratio of 0.002, k = -27 and the result is 10^-2.7, about 0.001995.
double FINDFREQSCALE_TEM(int p, std::span<const std::complex<double>> sigma, double reference, int nLay) {
  double x = 1e30;
  for (int i = 1; i <= nLay; ++i) x = std::min(x, sigma[static_cast<std::size_t>(i)].real());
  x /= reference;
  if (x >= static_cast<double>(0.9f)) x = static_cast<double>(0.1f);
  if (!(x > 0.0)) return 1.0;
  const double k = std::round(p * std::log10(x));  // halves away from zero
  return std::pow(10.0, k / p);
}

// A power law when y1 and y2 share a sign, otherwise linear in log x, since the logarithm needs y2
// / y1 > 0. From (1, 1) to (100, 0.01), x = 10 gives u = 0.5 and y = 0.1.
double LININTERPLOGLOG(double x1, double x2, double y1, double y2, double x) {
  const double u = std::log10(x / x1) / std::log10(x2 / x1);
  if (y1 * y2 > 0.0) {
    const double s = y1 >= 0.0 ? 1.0 : -1.0;
    return s * std::pow(10.0, std::log10(std::abs(y1)) + u * std::log10(y2 / y1));
  }
  return y1 + (y2 - y1) * u;
}

// Continues the segment's line from its nearer end: through (1, 1) and (100, 0.01), x = 1000 gives
// u = 0.5 from the upper end and y = 0.001.
double LINEXTRAPLOGLOG(double x1, double x2, double y1, double y2, double x) {
  const double slope = std::log10(x2 / x1);
  const bool upper = x >= x2;
  const double xe = upper ? x2 : x1, ye = upper ? y2 : y1;
  const double u = std::log10(x / xe) / slope;
  if (y1 * y2 > 0.0) {
    const double s = y2 > 0.0 ? 1.0 : -1.0;
    return s * std::pow(10.0, std::log10(std::abs(ye)) + u * std::log10(y2 / y1));
  }
  return ye + (y2 - y1) * u;
}

// Averages conductivity on a fine time grid, rescales each grid time by its own average, and
// interpolates the averages at T. Needs ascending positive T and at least two layers, since the
// last weight is read at index nLay - 2.
void FAIAPPCOND(int nLay, std::span<const float> sigma, std::span<const float> depth,
                std::span<const double> T, int K, std::span<double> sa) {
  TFAIWORK& w = Work();
  double smax = 1e-20, smin = 1e20;
  for (int i = 0; i < nLay; ++i) {
    smax = std::max(smax, double(sigma[static_cast<std::size_t>(i)]));
    smin = std::min(smin, double(sigma[static_cast<std::size_t>(i)]));
  }
  const double Z = std::sqrt(smax / smin);
  double l = Z / smin;
  if (l < 1.0) l = 1.0 / l;
  const double t1 = 0.9 * T[0] / l;
  // With l >= 1 and ascending T the logarithm's argument is at least 1.1 / 0.9, so nf is at least
  // trunc(4.36) + 1 = 5.
  const int nf = static_cast<int>(
                     std::trunc(50.0 * std::log10(1.1 * l * T[static_cast<std::size_t>(K - 1)] / t1))) +
                 1;
  if (w.FineTime.size() < static_cast<std::size_t>(nf)) {
    w.FineTime.assign(static_cast<std::size_t>(2 * nf + 1), 0.0);
    w.FineSigma.assign(static_cast<std::size_t>(2 * nf + 1), 0.0);
  }
  const double c = OrgConValues::cFAI;
  double t = t1;
  const std::size_t ni = static_cast<std::size_t>(nLay - 1);  // interfaces
  for (int i = 0; i < nf; ++i, t *= 1.2589254117941673) {
    const float a = static_cast<float>(1.95 * std::sqrt(Z * 3.141592653589793e-7 / (c * t)));
    // The weight is the share below interface j. The layer shares telescope to one, so s is a
    // weighted mean: conductivities 0.1 and 0.01 with weight 0.25 give 0.75 * 0.1 + 0.25 * 0.01 =
    // 0.0775.
    for (std::size_t j = 0; j < ni; ++j) w.ErfWeight[j] = 1.0f - std::erf(a * depth[j]);
    double s = double((1.0f - w.ErfWeight[0]) * sigma[0]);
    for (std::size_t j = 1; j < ni; ++j) s += double((w.ErfWeight[j - 1] - w.ErfWeight[j]) * sigma[j]);
    s += double(w.ErfWeight[ni - 1] * sigma[ni]);
    w.FineSigma[static_cast<std::size_t>(i)] = s;
    w.FineTime[static_cast<std::size_t>(i)] = t * s / Z;  // the scaled time tau(i)
  }
  const double* tau = w.FineTime.data();
  const double* sf = w.FineSigma.data();
  for (int k = 0; k < K; ++k) {
    const double tk = T[static_cast<std::size_t>(k)];
    int b = 0;
    while (b < nf && !(tk <= tau[b])) ++b;
    // Outside the scaled grid: along the end segment (the grid always has two points).
    if (b == 0) b = 1;
    if (b == nf) b = nf - 1;
    sa[static_cast<std::size_t>(k)] = LININTERPLOGLOG(tau[b - 1], tau[b], sf[b - 1], sf[b], tk);
  }
}

// Finds the 1-based entry nearest in log conductivity, the first on a tie, then steps back one if
// smax exceeds it. In a descending list 1, 0.1, 0.01, smax = 0.2 is nearest to 0.1 and moves to 1.
int reference_for(double smax, std::span<const double> sigref) {
  const int n = static_cast<int>(sigref.size());
  int b = 1;
  double best = std::numeric_limits<double>::infinity();
  for (int j = 1; j <= n; ++j) {
    const double d = std::abs(std::log10(std::abs(smax)) -
                              std::log10(std::abs(sigref[static_cast<std::size_t>(j - 1)])));
    if (d < best) {
      best = d;
      b = j;
    }
  }
  if (smax > sigref[static_cast<std::size_t>(b - 1)]) b = std::max(b - 1, 1);
  return b;
}

// Fills TransientValues at the TransientTimes already in the state, so times, layers and geometry
// must be set before the call.
void FASTAPPROXFWD(int iSet) {
  namespace O = OrgConValues;
  const TFAITABLE& tab = FAITable;
  TKERNELSTATE& S = KernelState();
  TSOURCESTATE& F = SourceState();
  TCOSSINSTATE& C = S.Transforms.CosSin;
  TFAIWORK& w = Work();
  const MDATA::TDAT& dat = MDATA::Dat;
  const int c = S.RxType;
  if (!tab.Built || c < tab.RxLo || c > tab.RxHi)
    MERROR::FATALEXIT("The fast approximate tables hold no component " + std::to_string(c) +
                          " for data set " + std::to_string(iSet) + ".",
                      1);

  // 1. Area factor, from the set's own source type.
  double m = 1.0;
  // The table responses belong to a loop of area FAITxArea: a 20 by 20 rectangle against a table
  // area of 100 gives m = 4. Other source types keep 1.
  const int stype = static_cast<int>(std::lround(dat.SetPar(tem_rows::kSType, iSet)));
  if (stype == 72 || stype == 73)
    m = dat.WireLoop[static_cast<std::size_t>(iSet - 1)].LoopArea / tab.FAITxArea;
  else if (stype == 7)
    m = dat.SetPar(tem_rows::kLoopSize1, iSet) * dat.SetPar(tem_rows::kLoopSize2, iSet) / tab.FAITxArea;

  // 2-5. True layer conductivities, effective height, depths.
  const int nl = S.NLay;
  if (nl == 1) MERROR::FATALEXIT("1 layer models not allowed with FAI.", 1);
  for (int i = 1; i <= nl; ++i)
    w.LayerSigma[static_cast<std::size_t>(i - 1)] = static_cast<float>(
        F.FreqScale * S.Sigma[static_cast<std::size_t>(i)].real());
  // Midway between the source height and the receiver height less the table's offset: TxZ = -30,
  // RxZ = -34 and an offset of -2 give -31.
  const double h = S.TxZ + ((S.RxZ - tab.FAIRxOffset[2]) - S.TxZ) / 2.0;
  w.LayerDepth[0] = static_cast<float>(S.Thick[1]);
  for (int j = 2; j <= nl - 1; ++j)
    w.LayerDepth[static_cast<std::size_t>(j - 1)] = static_cast<float>(
        w.LayerDepth[static_cast<std::size_t>(j - 2)] + S.Thick[static_cast<std::size_t>(j)]);

  // 6-8. Apparent conductivities at the table times.
  const int K = tab.FAINTimes;
  if (w.WorkTimes.size() < static_cast<std::size_t>(K)) {
    grow(w.WorkTimes, K);
    grow(w.AppSigma, K);
    grow(w.WorkResp, K);
  }
  std::copy_n(tab.FAITimes.begin(), K, w.WorkTimes.begin());
  const std::span<const double> T(w.WorkTimes.data(), static_cast<std::size_t>(K));
  FAIAPPCOND(nl, std::span<const float>(w.LayerSigma.data(), static_cast<std::size_t>(nl)),
             std::span<const float>(w.LayerDepth.data(), static_cast<std::size_t>(nl - 1)), T, K, w.AppSigma);
  double smax = -std::numeric_limits<double>::infinity();
  for (int k = 0; k < K; ++k) smax = std::max(smax, w.AppSigma[static_cast<std::size_t>(k)]);

  // 9. Reference table.
  const std::span<const double> ref(O::SigRefFAI.data(), static_cast<std::size_t>(tab.NSigRef));
  const int b = reference_for(smax, ref);
  const double sref = ref[static_cast<std::size_t>(b - 1)];

  // 10. Table at the effective height: row 1 at or below the lowest height,
  // extrapolated above the highest.
  const int P = tab.FAINTxZ;
  int d = 1;
  if (P >= 2) {
    // Takes the first grid z at or below h in value. With -30, -40, -50, h = -35 gives d = 2 and
    // interpolates rows 1 and 2, while h = -60 leaves d = 0 and extrapolates.
    d = 0;
    for (int j = 1; j <= P && d == 0; ++j)
      if (tab.FAITxZGrid[static_cast<std::size_t>(j - 1)] <= h) d = j;
  }
  const double Sh = -h;
  auto H = [&](int j) { return -tab.FAITxZGrid[static_cast<std::size_t>(j - 1)]; };
  for (int k = 1; k <= K; ++k) {
    double v;
    if (P == 1 || d == 1) {
      v = tab.FAIResp[tab.resp_index(c, b, 1, k)];
    } else if (d == 0) {
      v = LINEXTRAPLOGLOG(H(P - 1), H(P), tab.FAIResp[tab.resp_index(c, b, P - 1, k)],
                          tab.FAIResp[tab.resp_index(c, b, P, k)], Sh);
    } else {
      v = LININTERPLOGLOG(H(d - 1), H(d), tab.FAIResp[tab.resp_index(c, b, d - 1, k)],
                          tab.FAIResp[tab.resp_index(c, b, d, k)], Sh);
    }
    w.WorkResp[static_cast<std::size_t>(k - 1)] = v;
  }

  // 11. Each output time: apparent conductivity and free-space term there, the
  // response at the scaled time.
  auto segment = [&](double t) {  // 1-based upper end of the segment holding t
    // Starting at 2 guarantees a lower neighbour: t before the first time uses the first segment,
    // and K + 1 marks t past the last.
    int a = 2;
    while (a <= K && !(t <= T[static_cast<std::size_t>(a - 1)])) ++a;
    return a;
  };
  const double* sa = w.AppSigma.data();
  const double* wr = w.WorkResp.data();
  for (int i = 0; i < C.TransientN; ++i) {
    const double t = C.TransientTimes[static_cast<std::size_t>(i)];
    const int a = segment(t);
    const int a0 = std::min(a, K);
    const double T1 = T[static_cast<std::size_t>(a0 - 2)], T2 = T[static_cast<std::size_t>(a0 - 1)];
    const double fr1 = tab.FAIFreeResp[tab.free_index(c, a0 - 1)],
                 fr2 = tab.FAIFreeResp[tab.free_index(c, a0)];
    const double s1 = sa[a0 - 2], s2 = sa[a0 - 1];
    double sat, f;
    if (a <= K) {
      sat = LININTERPLOGLOG(T1, T2, s1, s2, t);
      f = S.PrimaryFieldFactor * LININTERPLOGLOG(T1, T2, fr1, fr2, t);
    } else {
      sat = LINEXTRAPLOGLOG(T1, T2, s1, s2, t);
      f = S.PrimaryFieldFactor * LINEXTRAPLOGLOG(T1, T2, fr1, fr2, t);
    }
    // With t = 1e-4, sref = 0.1 and sat = 0.02 the curve is read at 5e-4. The free-space term
    // above is taken at t itself, unscaled.
    const double ts = t * sref / sat;
    const int as = segment(ts);
    double v;
    if (as <= K)
      v = LININTERPLOGLOG(T[static_cast<std::size_t>(as - 2)], T[static_cast<std::size_t>(as - 1)],
                          wr[as - 2], wr[as - 1], ts);
    else
      v = LINEXTRAPLOGLOG(T[static_cast<std::size_t>(K - 2)], T[static_cast<std::size_t>(K - 1)], wr[K - 2],
                          wr[K - 1], ts);
    // PrimaryFieldFactor is already in f and does not touch v; the area factor scales both.
    C.TransientValues[static_cast<std::size_t>(i)] = (v + f) * m;
  }
}

}  // namespace FASTAPPROXTEM
