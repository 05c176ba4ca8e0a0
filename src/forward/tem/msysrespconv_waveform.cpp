// Convolution of a sampled transient response with a transmitter waveform of
// linear ramps, through the spline of the response over ln t.
#include <algorithm>
#include <cmath>

#include "driver/marrays.hpp"
#include "driver/merror.hpp"
#include "forward/tem/msysrespconv.hpp"
#include "forward/tem/msysrespconv_internal.hpp"

namespace MSYSRESPCONV {

namespace {

// Refinement limit of the resampling: the single-precision 0.1 widened.
constexpr double kWaveRefineLimit = double(0.1f);

// Wtype values whose waveform is made of ramps.
bool has_ramps(int Wtype) { return Wtype == 2 || Wtype == 3 || Wtype == 4; }

}  // namespace

double CONVWAVEFORMSIGNALKERNEL(double t, const MDATA::TWAVEFORM& W, const TFUNC& G) {
  double y = 0.0;
  int j = G.N - 1;  // hunting guess, carried from lag to lag
  for (int i = 0; i < W.NSubWaves && W.T0[i] < t; ++i) {
    const double slope = (W.A1[i] - W.A0[i]) / (W.T1[i] - W.T0[i]);
    const double g0 = EVALSPLINE(G, detail::log_time(t - W.T0[i]), &j);
    const double g1 = EVALSPLINE(G, detail::log_time(t - W.T1[i]), &j);
    y += slope * (g0 - g1);
  }
  return y;
}

void CONVWAVEFORMSIGNAL(int& N, std::vector<double>& Times, std::vector<double>& Values, int WaveIndex,
                        int FilterIndex, int SetIndex, TSAMPLINGDENSITIES densities) {
  const int Wtype = static_cast<int>(std::lround(MDATA::Dat.SetPar(21, SetIndex)));
  if (!has_ramps(Wtype)) return;
  if (N < 2) MERROR::FATALEXIT(" Error - too short vector in LocateBisection", 1);
  const MDATA::TWAVEFORM& W = MDATA::Dat.WaveSet[SetIndex - 1].Waveforms[WaveIndex - 1];
  const MDATA::TFILTERSET& filt = MDATA::Dat.FilterSet[SetIndex - 1];
  TCONVSTATE& st = ConvState();
  MARRAYS::MARRAYSCHECKANDINCALLOC2REALS(N, st.LogTimes, st.NegValues);
  for (int i = 0; i < N; ++i) {
    st.LogTimes[i] = std::log(Times[i]);
    st.NegValues[i] = -Values[i];
  }
  UPDATERESP(st.LogTimes, st.NegValues, N);
  // Window: every lag t − T1 of a time from L on is at least t_1, every lag
  // t − T0 of a time up to U at most t_N.
  const double lastEnd = W.T1[W.NSubWaves - 1], firstBegin = W.T0[0];
  double L = lastEnd > 0.0 ? Times[0] + lastEnd : Times[0];
  if (filt.UseFrontG) {
    const double fg = filt.FrontGTime[FilterIndex - 1];
    if (L > fg)
      MERROR::FATALEXIT(
          "ConvWaveformSignal needs earlier input times in order to calculate correct front gate value", 1);
    L = fg;
  }
  const double tLow = std::max(L, Times[1]);
  const double U = firstBegin < 0.0 ? Times[N - 1] + firstBegin : Times[N - 1];
  const double tHigh = std::min(U, Times[N - 2]);
  const TFUNC& G = st.RespSpline;
  int M = 0;
  ADAPTIVESAMPLING(
      tLow, tHigh, [&](double t) { return CONVWAVEFORMSIGNALKERNEL(t, W, G); }, M, st.ConvTimes,
      st.ConvValues, true, false, kWaveRefineLimit, densities);
  M = std::max(M - 1, 0);  // the last sample lies beyond tHigh
  MARRAYS::MARRAYSCHECKANDINCALLOC2REALS(M, Times, Values);
  std::copy(st.ConvTimes.begin(), st.ConvTimes.begin() + M, Times.begin());
  std::copy(st.ConvValues.begin(), st.ConvValues.begin() + M, Values.begin());
  N = M;
}

}  // namespace MSYSRESPCONV
