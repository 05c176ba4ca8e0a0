// Time-domain convolutions with the receiver low-pass filters and with the
// transmitter waveform, and their agreement across threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "driver/mparveloinc.hpp"
#include "driver/mtcon.hpp"
#include "forward/tem/msysrespconv.hpp"
#include "model/mdata.hpp"
#include "support/fatal_message.hpp"

namespace {

using namespace MSYSRESPCONV;
using MFILTERFUNCTIONS::TFILTERPAR;
using test_support::fatal_message;

constexpr double kTwoPi = 6.283185307179586;

class TimeDomainConv : public ::testing::Test {
 protected:
  void SetUp() override { MPARVELOINC::INITCON(); }
};

// Low-pass filters (type, cut-off Hz, order or damping).
TINSTRUMENTFILTERS lowpass(std::initializer_list<std::array<double, 3>> list) {
  TINSTRUMENTFILTERS f;
  f.NLowPass = 0;
  for (const auto& [type, fc, p] : list) {
    f.LowPassType[f.NLowPass] = int(type);
    f.LowPassFreq[f.NLowPass] = fc;
    f.LowPassParam[f.NLowPass] = p;
    ++f.NLowPass;
  }
  return f;
}

// v(t) = e^(−αt) from t = 0: n points per decade from 1e-9 s to tEnd, or n
// points evenly spaced when linear.
void spline_decay(double alpha, double tEnd, int n, bool linear) {
  std::vector<double> t{0.0}, v{1.0};
  if (linear) {
    for (int k = 1; k <= n; ++k) t.push_back(tEnd * k / n);
  } else {
    for (double s = 1e-9; s < tEnd; s *= std::pow(10.0, 1.0 / n)) t.push_back(s);
  }
  for (std::size_t k = 1; k < t.size(); ++k) v.push_back(std::exp(-alpha * t[k]));
  UPDATERESP(t, v, int(t.size()));
}

void spline_zero(double tEnd) {
  std::vector<double> t{0.0}, v{0.0};
  for (double s = 1e-8; s < tEnd; s *= 1.2) {
    t.push_back(s);
    v.push_back(0.0);
  }
  UPDATERESP(t, v, int(t.size()));
}

TEST_F(TimeDomainConv, FirstOrderClosedFormAndQuadratureRoute) {
  // ω(e^(−αt) − e^(−ωt))/(ω − α) for v = e^(−αt), with narrow (linear) and wide
  // (logarithmic) pieces.
  const double alpha = 1e4, fc = 5e3, w = kTwoPi * fc;
  const TFILTERPAR par{w, 1.0};
  for (bool linear : {true, false}) {
    spline_decay(alpha, 3e-3, linear ? 6000 : 200, linear);
    const TFUNC& R = RespSpline();
    for (double t : {1e-7, 3e-6, 4e-5, 2e-4, 1e-3, 2.9e-3}) {
      const double exact = w * (std::exp(-alpha * t) - std::exp(-w * t)) / (w - alpha);
      double y = 0.0, q = 0.0;
      CONVBUTTERWORTH1(t, y, par, R);
      EXPECT_NEAR(y, exact, 1e-5) << t << " " << linear;
      CONVFILTERONRESP(t, q, MFILTERFUNCTIONS::BUTTERFILTER, par, R);
      EXPECT_NEAR(q, exact, 1e-3) << t << " " << linear;
    }
  }
  // Beyond the last response time the response counts as 0; before its first
  // time the closed form gives 0.
  const TFUNC& R = RespSpline();
  const double tEnd = R.X[R.N - 1], t = tEnd + 2e-4;
  double y = 0.0, yEnd = 0.0;
  CONVBUTTERWORTH1(t, y, par, R);
  CONVBUTTERWORTH1(tEnd, yEnd, par, R);
  EXPECT_NEAR(y, yEnd * std::exp(-w * 2e-4), 1e-12);
  CONVBUTTERWORTH1(0.0, y, par, R);
  EXPECT_EQ(y, 0.0);
  double piece = 0.0;
  const double P[5] = {0.0, 1.0, 2.0, 3.0, 4.0};
  ANACONVBUT1(w, 1e-3, P, 2e-4, 2e-4, piece);
  EXPECT_EQ(piece, 0.0);
}

TEST_F(TimeDomainConv, FilterChainsOnADecay) {
  const double alpha = 1e4, fc = 5e3, w = kTwoPi * fc;
  std::vector<double> t, v;
  int n = 0;
  // One first-order stage: the window starts exactly at TMin and ends one fine
  // step beyond TMax; an order of 1.7 takes the same route.
  for (double order : {1.0, 1.7}) {
    spline_decay(alpha, 3e-3, 200, false);
    const TSAMPLINGDENSITIES d = CONVFILTER(1e-6, 1e-3, 0.0, 0, t, v, n, lowpass({{0, fc, order}}));
    EXPECT_EQ(d.CoarsePPD, 12);
    EXPECT_EQ(d.FinePPD, 48);
    ASSERT_GT(n, 10);
    EXPECT_EQ(t[0], 1e-6);
    EXPECT_LE(t[n - 2], 1e-3);
    EXPECT_GT(t[n - 1], 1e-3);
    for (int k = 0; k < n; ++k)
      ASSERT_NEAR(v[k], w * (std::exp(-alpha * t[k]) - std::exp(-w * t[k])) / (w - alpha), 1e-5);
  }
  // Two equal first-order stages, and one critically damped RLC stage (the same
  // impulse response ω² t e^(−ωt)) by quadrature.
  auto two = [&](double s) {
    const double d = w - alpha;
    return w * w * ((std::exp(-alpha * s) - std::exp(-w * s)) / (d * d) - s * std::exp(-w * s) / d);
  };
  for (const TINSTRUMENTFILTERS& f : {lowpass({{0, fc, 1}, {0, fc, 1}}), lowpass({{1, fc, 1.0}})}) {
    spline_decay(alpha, 3e-3, 200, false);
    CONVFILTER(1e-6, 1e-3, 0.0, 0, t, v, n, f);
    ASSERT_GT(n, 10);
    for (int k = 0; k < n; ++k) ASSERT_NEAR(v[k], two(t[k]), 2e-3) << t[k];
  }
  // Settings are read at every call; 400 points per decade give stages of more
  // than 500 samples.
  namespace Pos = MPARVELOINC::Pos;
  MTCON::SET(MPARVELOINC::AllConAt(Pos::TDFiltConvCoarsestSamp), std::int32_t(100));
  MTCON::SET(MPARVELOINC::AllConAt(Pos::TDFiltConvNSamplingSteps), std::int32_t(2));
  MTCON::SET(MPARVELOINC::AllConAt(Pos::TDFiltConvRefineLimit), 1e-9);
  spline_decay(alpha, 3e-3, 200, false);
  const TSAMPLINGDENSITIES d = CONVFILTER(1e-6, 1e-3, 0.0, 0, t, v, n, lowpass({{0, fc, 1}, {0, fc, 1}}));
  EXPECT_EQ(d.FinePPD, 400);
  EXPECT_GT(n, 1000);
  for (int k = 0; k < n; ++k) ASSERT_NEAR(v[k], two(t[k]), 2e-3) << t[k];
}

TEST_F(TimeDomainConv, StaticLevelAtEveryStage) {
  // A zero response after a level −L before 0 through 1, 2 and 3 first-order
  // filters of time constant 1.6e-4 s: −L e^(−ωt) Σ_{j<n} (ωt)^j / j!.
  const double L = 2.0, fc = 1e3, w = kTwoPi * fc;
  std::vector<double> t, v;
  int n = 0;
  for (int stages = 1; stages <= 3; ++stages) {
    spline_zero(3e-2);
    TINSTRUMENTFILTERS f = lowpass({{0, fc, 1}, {0, fc, 1}, {0, fc, 1}});
    f.NLowPass = stages;
    CONVFILTER(1e-6, 2e-3, L, 0, t, v, n, f);
    ASSERT_GT(n, 10);
    for (int k = 0; k < n; ++k) {
      const double x = w * t[k];
      double sum = 0.0, term = 1.0;
      for (int j = 0; j < stages; ++j, term *= x / j) sum += term;
      ASSERT_NEAR(v[k], -L * std::exp(-x) * sum, 2e-3 * L) << stages << " " << t[k];
    }
    if (stages > 1) {  // the last stage's input starts at switch-off with −L
      EXPECT_EQ(RespSpline().X[0], 0.0);
      EXPECT_EQ(RespSpline().Y[0], -L);
      EXPECT_EQ(RespSpline().X[1], 1e-8);
    }
  }
  // The RLC step-off response for the level: −L(1 + ωt)e^(−ωt) at damping 1.
  spline_zero(3e-2);
  CONVFILTER(1e-6, 2e-3, L, 0, t, v, n, lowpass({{1, fc, 1.0}}));
  for (int k = 0; k < n; ++k) ASSERT_NEAR(v[k], -L * (1 + w * t[k]) * std::exp(-w * t[k]), 2e-3 * L);
}

TEST_F(TimeDomainConv, FilterErrors) {
  std::vector<double> t, v;
  int n = 0;
  spline_decay(1e4, 3e-3, 50, false);
  struct Case {
    TINSTRUMENTFILTERS f;
    double L;
    const char* message;
  };
  const Case cases[] = {
      {lowpass({{0, 1e4, 1}, {0, 1e4, 3}}), 0.0,
       "Low-pass filter 2 is a Butterworth filter of order 3, which has no time-domain convolution (orders 1 "
       "and 2) in ConvFilter"},
      {lowpass({{2, 1e4, -1}}), 0.0,
       "Low-pass filter 1 has type 2, which has no time-domain convolution (types 0 and 1) in ConvFilter"},
      {lowpass({}), 0.0, "No low-pass filters in ConvFilter"},
      {lowpass({{0, 1e4, 2.9}}), 0.0,
       "Butterworth filter not implemented (Only 1st and 2nd order) in function ButterFilter"},
      {lowpass({{0, 1e4, 1.7}}), 1.0,
       "Butterworth filter not implemented (Only 1st and 2nd order) in function ButterFilterStepConv"},
      {lowpass({{1, 1e4, 1.2}}), 0.0, "Damping factor for RLC filter has to be 0<=F<=1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fatal_message([&] { CONVFILTER(1e-6, 1e-3, c.L, 0, t, v, n, c.f); }), c.message);
  UPDATERESP(std::vector<double>{0.0}, std::vector<double>{1.0}, 1);
  double y = 0.0;
  EXPECT_EQ(fatal_message([&] {
              CONVFILTERONRESP(1e-4, y, MFILTERFUNCTIONS::BUTTERFILTER, {1e4, 1.0}, RespSpline());
            }),
            " Error - too short vector in LocateBisection");
}

// A transient data set with one waveform of ramps (T0, A0) → (T1, A1).
int waveform_set(int Wtype, std::initializer_list<std::array<double, 4>> ramps) {
  using MDATA::Dat;
  MDATA::ALLOCATETDAT(Dat);
  const int s = Dat.NDSAlloc;
  Dat.SetPar(21, s) = Wtype;
  MDATA::TWAVEFORM w;
  for (const auto& [t0, a0, t1, a1] : ramps) {
    w.T0.push_back(t0);
    w.A0.push_back(a0);
    w.T1.push_back(t1);
    w.A1.push_back(a1);
  }
  w.NSubWaves = int(ramps.size());
  Dat.WaveSet[s - 1].Waveforms = {w};
  Dat.WaveSet[s - 1].NWaves = 1;
  Dat.FilterSet[s - 1] = MDATA::TFILTERSET{};
  return s;
}

// v = t^(−5/2) (or the smoother (t + 1e-5 s)^(−3/2)) at ppd points per decade
// from t0 to t1.
void power_law(std::vector<double>& t, std::vector<double>& v, double t0, double t1, int ppd,
               bool smooth = false) {
  t.clear();
  v.clear();
  for (double s = t0; s <= t1 * 1.0000001; s *= std::pow(10.0, 1.0 / ppd)) {
    t.push_back(s);
    v.push_back(smooth ? std::pow(s + 1e-5, -1.5) : std::pow(s, -2.5));
  }
}

TEST_F(TimeDomainConv, WaveformConvolution) {
  // One ramp from 1 at −T to 0 at 0: (v(t + T) − v(t))/T.
  const double T = 1e-5;
  const int set = waveform_set(3, {{-T, 1.0, 0.0, 0.0}});
  std::vector<double> t, v;
  power_law(t, v, 1e-7, 1e-2, 50);
  const std::vector<double> t_in = t;
  int n = int(t.size());
  CONVWAVEFORMSIGNAL(n, t, v, 1, 1, set);
  ASSERT_GT(n, 20);
  EXPECT_EQ(t[0], t_in[1]);
  EXPECT_LE(t[n - 1], std::min(t_in.back() - T, t_in[t_in.size() - 2]));
  for (int k = 0; k < n && t[k] < 2e-3; ++k) {  // away from the spline's natural end
    const double exact = (std::pow(t[k] + T, -2.5) - std::pow(t[k], -2.5)) / T;
    ASSERT_NEAR(v[k] / exact, 1.0, 1e-3) << t[k];
  }
  // A last ramp ending at 10 µs and responses from 1 µs: the result starts at
  // 11 µs; with the front gate on, at a front-gate time not before that.
  const int late = waveform_set(4, {{-2e-5, 0.0, -1e-5, 1.0}, {-1e-5, 1.0, 0.0, 1.0}, {0.0, 1.0, 1e-5, 0.0}});
  power_law(t, v, 1e-6, 1e-2, 20);
  n = int(t.size());
  CONVWAVEFORMSIGNAL(n, t, v, 1, 1, late);
  EXPECT_EQ(t[0], 1e-6 + 1e-5);
  MDATA::TFILTERSET& fs = MDATA::Dat.FilterSet[late - 1];
  fs.UseFrontG = true;
  for (double fg : {1e-6 + 1e-5, 2e-5}) {
    fs.FrontGTime = {1.0, fg};
    power_law(t, v, 1e-6, 1e-2, 20);
    n = int(t.size());
    CONVWAVEFORMSIGNAL(n, t, v, 1, 2, late);
    EXPECT_EQ(t[0], fg);
  }
  fs.FrontGTime = {1.05e-5};
  power_law(t, v, 1e-6, 1e-2, 20);
  n = int(t.size());
  EXPECT_EQ(fatal_message([&] { CONVWAVEFORMSIGNAL(n, t, v, 1, 1, late); }),
            "ConvWaveformSignal needs earlier input times in order to calculate correct front gate value");
  // A window without samples gives none (not −1); one sample is refused.
  fs.UseFrontG = false;
  t = {1e-4, 2e-4};
  v = {1.0, 0.5};
  n = 2;
  CONVWAVEFORMSIGNAL(n, t, v, 1, 1, late);
  EXPECT_EQ(n, 0);
  n = 1;
  EXPECT_EQ(fatal_message([&] { CONVWAVEFORMSIGNAL(n, t, v, 1, 1, late); }),
            " Error - too short vector in LocateBisection");
  // Waveform types without ramps leave everything unchanged.
  for (int wt : {0, 1, 5, 6}) {
    MDATA::Dat.SetPar(21, set) = wt;
    power_law(t, v, 1e-6, 1e-2, 20);
    const std::vector<double> t0 = t, v0 = v;
    n = int(t.size());
    CONVWAVEFORMSIGNAL(n, t, v, 1, 1, set);
    EXPECT_EQ(n, int(t0.size()));
    EXPECT_EQ(t, t0);
    EXPECT_EQ(v, v0);
  }
  MDATA::Dat.SetPar(21, set) = 3;
}

// The assembly of one sounding on the spline-waveform and system-response paths.
std::vector<double> assembly(int set) {
  std::vector<double> t, v, out;
  power_law(t, v, 1e-7, 1e-2, 20, true);
  std::vector<double> te, ve;
  int ne = 0;
  ADDRESPEARLYTIMES(t, v, int(t.size()), te, ve, ne);
  UPDATERESP(te, ve, ne);
  int n = 0;
  const TSAMPLINGDENSITIES d = CONVFILTER(1e-6, 5e-3, 0.5, 0, t, v, n, lowpass({{0, 2e5, 1}, {1, 4e5, 0.7}}));
  CONVWAVEFORMSIGNAL(n, t, v, 1, 1, set, d);
  out.insert(out.end(), v.begin(), v.begin() + n);
  UPDATERESP(te, ve, ne);
  ADAPTIVESAMPLINGCONVOLUTION(1e-5, 1e-3, 1, n, t, v);
  out.insert(out.end(), v.begin(), v.begin() + n);
  return out;
}

TEST_F(TimeDomainConv, SameSamplesOnEveryThread) {
  const int set = waveform_set(3, {{-1e-4, 0.0, -2e-5, 1.0}, {-2e-5, 1.0, 0.0, 0.0}});
  SETNSYSRESP(1);
  SETSYSRESP(std::vector<double>{-1e-5, 0.0, 2e-5, 1e-4}, std::vector<double>{0.0, 1.0, 0.3, 0.0}, 1, 1, 0.0,
             {});
  const std::vector<double> ref = assembly(set);
  std::vector<double> t, v;
  power_law(t, v, 1e-7, 1e-2, 20);
  int n0 = int(t.size());
  CONVWAVEFORMSIGNAL(n0, t, v, 1, 1, set);
  const std::vector<double> ref_default(v.begin(), v.begin() + n0);
  const int threads = 8;
  std::vector<std::vector<double>> got(threads), got_default(threads);
#pragma omp parallel for num_threads(threads) schedule(static, 1)
  for (int i = 0; i < threads; ++i) {
    // Different work before: another filter convolution or nothing.
    if (i % 2) {
      std::vector<double> a, b;
      int m = 0;
      power_law(a, b, 1e-8, 1e-1, 7, true);
      UPDATERESP(a, b, int(a.size()));
      CONVFILTER(1e-7, 1e-2, 1.0, 0, a, b, m, lowpass({{0, 1e5, 2}}));
    }
    std::vector<double> a, b;
    power_law(a, b, 1e-7, 1e-2, 20);
    int m = int(a.size());
    CONVWAVEFORMSIGNAL(m, a, b, 1, 1, set);
    got_default[i].assign(b.begin(), b.begin() + m);
    got[i] = assembly(set);
  }
  for (int i = 0; i < threads; ++i) {
    EXPECT_EQ(got[i], ref) << i;
    EXPECT_EQ(got_default[i], ref_default) << i;
  }
}

}  // namespace
