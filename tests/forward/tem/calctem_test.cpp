// Forward data of a transient data set: a central loop over a half-space against
// its closed forms for the step, impulse and ramp waveforms, finite gates, the
// runs of data with their own filter sets, the receiver combinations, the
// rotated dipole's primary field, the refinement and gate routines, the messages
// and the agreement of many threads with one.
#include "forward/tem/calctem.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "driver/mparveloinc.hpp"
#include "forward/fem/source_state.hpp"
#include "forward/kernels/resp2_laplace.hpp"
#include "forward/tem/fast_approx_tem.hpp"
#include "forward/tem/msysrespconv.hpp"
#include "forward/tem/wave_splines.hpp"
#include "forward/transforms/cosine_sine.hpp"
#include "forward/transforms/mhankfilt.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "numerics/physical_constants.hpp"
#include "support/closed_forms.hpp"
#include "support/fatal_message.hpp"

namespace {

using MDATA::Dat;
using MEMINV::DataTable;
using phys::kMu0;
using phys::kPi;
using test_support::fatal_message;

constexpr double kA = 50.0, kSigma = 0.01;  // loop radius (m), half-space (S/m)

// Step-off Hz at the centre of a loop on a half-space and minus its time
// derivative (unit current; Ward & Hohmann 1988, eqs. 4.97, 4.98).
double hz(double t) {
  const double x = std::sqrt(kMu0 * kSigma / (4.0 * t)) * kA;
  return 1.0 / (2.0 * kA) *
         (3.0 / (std::sqrt(kPi) * x) * std::exp(-x * x) + (1.0 - 1.5 / (x * x)) * std::erf(x));
}
double dhz(double t) {
  const double x = std::sqrt(kMu0 * kSigma / (4.0 * t)) * kA;
  return 1.0 / (kMu0 * kSigma * kA * kA * kA) *
         (3.0 * std::erf(x) - 2.0 / std::sqrt(kPi) * x * (3.0 + 2.0 * x * x) * std::exp(-x * x));
}
// Mean of hz over [a, b] (Simpson, 400 intervals in log t).
double mean_hz(double a, double b) {
  const int n = 400;
  const double la = std::log(a), h = (std::log(b) - la) / n;
  double s = 0.0;
  for (int i = 0; i <= n; ++i) {
    const double t = std::exp(la + i * h), w = (i == 0 || i == n) ? 1.0 : (i % 2 ? 4.0 : 2.0);
    s += w * hz(t) * t;
  }
  return s * h / 3.0 / (b - a);
}

std::vector<double> log_times(double a, double b, int n) {
  std::vector<double> t;
  for (int i = 0; i < n; ++i) t.push_back(a * std::pow(b / a, i / double(n - 1)));
  return t;
}

class CalcTem : public ::testing::Test {
 protected:
  MMODEL::TMOD mod;
  MMODEL::TMOD* saved = nullptr;
  int rows = 0;  // data rows used so far

  void SetUp() override {
    saved = MMODEL::Mod;
    MMODEL::Mod = &mod;
    mod.ID.resize(1);
    mod.ID[0].NLay = 1;
    mod.ID[0].ModType = 1;
    Dat = MDATA::TDAT{};
    MEMINV::MEMINVRELEASE();
    MEMINV::NMaxData = 64;
    MEMINV::MEMINVINITMEMORY();
    CSFilterDensity() = 10;
    SourceState().TEMRespCache.Active = false;
  }
  void TearDown() override {
    MMODEL::Mod = saved;
    Dat = MDATA::TDAT{};
    MEMINV::MEMINVRELEASE();
  }

  // A set of source type stype and waveform code wtype with gate centres
  // `times` (filter numbers `filters`, 0 when empty), receiver component rx.
  int add(int stype, int wtype, const std::vector<double>& times, int rx = 3, std::vector<int> filters = {}) {
    MDATA::ALLOCATETDAT(Dat);
    const int n = Dat.NDSAlloc;
    Dat.DataSet[n - 1].DType = MDATA::kDTypeTEM;
    Dat.SetModel(1, n) = 1;
    Dat.SetModel(2, n) = 1;
    Dat.SetPar(1, n) = stype;
    Dat.SetPar(2, n) = kA;
    Dat.SetPar(4, n) = times.front();
    Dat.SetPar(5, n) = times.back();
    Dat.SetPar(20, n) = rx;
    Dat.SetPar(21, n) = wtype;
    Dat.SetPar(24, n) = 1;
    const int nd = static_cast<int>(times.size());
    while (MEMINV::NMaxData < rows + nd) MEMINV::MEMINVINCREASEMEMORY();
    Dat.DataSet[n - 1].NData = nd;
    Dat.DataSet[n - 1].IDataFirst = rows + 1;
    for (int j = 0; j < nd; ++j) {
      DataTable(rows + 1 + j, 1) = times[static_cast<std::size_t>(j)];
      DataTable(rows + 1 + j, 4) = 1;
      DataTable(rows + 1 + j, 5) = filters.empty() ? 0 : filters[static_cast<std::size_t>(j)];
    }
    rows += nd;
    return n;
  }
  // One ramp from amplitude 1 at -T to 0 at 0.
  void ramp_off(int n, double T) {
    MDATA::TWAVEFORM w;
    w.NSubWaves = 1;
    w.T0 = {-T};
    w.T1 = {0.0};
    w.A0 = {1.0};
    w.A1 = {0.0};
    Dat.WaveSet[n - 1].NWaves = 1;
    Dat.WaveSet[n - 1].Waveforms = {w};
  }
  // Filter set 1 of set n: one first-order Butterworth low-pass at fc (Hz).
  void low_pass(int n, double fc) {
    MDATA::TFILTERSET& f = Dat.FilterSet[n - 1];
    f.NFilters = 1;
    f.Filters.resize(1);
    f.Filters[0].LowPassFreq = {fc};
    f.Filters[0].LowPassParam = {1.0};
    f.Filters[0].LowPassType = {0};
  }
  void gates(int n, const std::vector<double>& open, const std::vector<double>& close) {
    MDATA::TGATESET& g = Dat.GateSet[n - 1];
    g.FiniteGates = true;
    g.GateOpen = open;
    g.GateClose = close;
    g.GateOpenIdx.assign(open.size(), 0);
    g.GateCloseIdx.assign(open.size(), 0);
    Dat.SetPar(4, n) = open.front();
    Dat.SetPar(5, n) = close.back();
  }
  std::vector<double> run(int n, double rho = 100.0, bool release = false) {
    std::vector<double> out(static_cast<std::size_t>(Dat.DataSet[n - 1].NData));
    const std::vector<double> par{rho};
    MCALCFIELDSTEM::CALCTEM(out, par, static_cast<int>(out.size()), 1, n, false, release);
    return out;
  }
};

TEST_F(CalcTem, CentralLoopStepImpulseAndRampsAgainstClosedForms) {
  const std::vector<double> t = log_times(1e-5, 1e-2, 13);
  const double T = 1e-5;
  for (int p : {10, 14}) {
    CSFilterDensity() = p;
    const std::vector<double> impulse = run(add(12, 1, t)), step = run(add(12, 0, t));
    const int s3 = add(12, 3, t), s4 = add(12, 4, t);
    ramp_off(s3, T);
    ramp_off(s4, T);
    const std::vector<double> r3 = run(s3), r4 = run(s4);
    for (std::size_t j = 0; j < t.size(); ++j) {
      SCOPED_TRACE("p " + std::to_string(p) + ", t " + std::to_string(t[j]));
      EXPECT_NEAR(impulse[j] / dhz(t[j]), 1.0, 0.01);
      // The step (cosine) transform at 10 per decade is 1.5 % off at the latest times.
      EXPECT_NEAR(step[j] / -hz(t[j]), 1.0, p == 10 ? 0.02 : 0.01);
      EXPECT_NEAR(r3[j] / ((hz(t[j]) - hz(t[j] + T)) / T), 1.0, 0.01);
      EXPECT_NEAR(r4[j] / mean_hz(t[j], t[j] + T), 1.0, 0.01);
    }
  }
  EXPECT_NEAR(dhz(1e-5), 1.818985e2, 1e-3);
  EXPECT_NEAR(dhz(1e-2) / 9.929017e-6, 1.0, 1e-6);
}

TEST_F(CalcTem, FiniteGatesRepeatAndRunsOfFilterSets) {
  const std::vector<double> open = log_times(2e-5, 2e-3, 9);
  std::vector<double> close;
  for (double o : open) close.push_back(o * 1.5);
  close[4] = open[4];  // a zero-width gate: the value at its time
  const int n = add(12, 1, open);
  gates(n, open, close);
  const std::vector<double> a = run(n), b = run(n);
  for (std::size_t j = 0; j < open.size(); ++j) {
    const double ref = j == 4 ? dhz(open[j]) : (hz(open[j]) - hz(close[j])) / (close[j] - open[j]);
    EXPECT_NEAR(a[j] / ref, 1.0, 0.01) << j;
    EXPECT_EQ(a[j], b[j]);  // the kept plans give the same values
  }

  // Filter sets 1 and 0 in one set equal the two runs computed as sets of their own.
  const std::vector<double> t = log_times(1e-5, 1e-3, 8);
  const std::vector<int> fnum{1, 1, 1, 0, 0, 0, 1, 1};
  auto filtered = [&](int set) { low_pass(set, 1e5); };
  const int mixed = add(12, 3, t, 3, fnum);
  ramp_off(mixed, 1e-5);
  filtered(mixed);
  const std::vector<double> m = run(mixed);
  for (int part : {1, 0}) {
    std::vector<double> tp;
    for (std::size_t j = 0; j < t.size(); ++j)
      if (fnum[j] == part) tp.push_back(t[j]);
    const int s = add(12, 3, tp, 3, std::vector<int>(tp.size(), part));
    Dat.SetPar(4, s) = t.front();
    Dat.SetPar(5, s) = t.back();
    ramp_off(s, 1e-5);
    filtered(s);
    const std::vector<double> v = run(s);
    for (std::size_t j = 0, k = 0; j < t.size(); ++j)
      if (fnum[j] == part) { EXPECT_NEAR(m[j] / v[k++], 1.0, 1e-12) << part << " " << j; }
  }
  // The filter acts: the filtered early gates differ from the unfiltered ones.
  EXPECT_GT(std::abs(m[0] / run(add(12, 3, t))[0] - 1.0), 1e-3);
}

TEST_F(CalcTem, ReceiverModulusAndRotatedDipolePrimaryField) {
  const std::vector<double> t = log_times(1e-4, 1e-2, 5);
  auto vmd = [&](int rx) {
    const int n = add(3, 0, t, rx);
    Dat.SetPar(13, n) = 100.0;
    Dat.SetPar(14, n) = 50.0;
    return run(n);
  };
  const std::vector<double> x = vmd(1), y = vmd(2), z = vmd(3), mod7 = vmd(7);
  for (std::size_t j = 0; j < t.size(); ++j)
    EXPECT_NEAR(mod7[j] / std::sqrt(x[j] * x[j] + y[j] * y[j] + z[j] * z[j]), 1.0, 1e-12);

  // Rotated dipole of moment (0, 0, 1) less the vertical dipole: minus H0.
  const double H0[3] = {-6.1665713e-8, 0.0, -5.8729251e-10};
  for (int rx : {1, 3}) {
    auto at = [&](int stype) {
      const int n = add(stype, 0, t, rx);
      const double pos[6] = {0, 0, -120, -100, 0, -50};
      for (int k = 0; k < 6; ++k) Dat.SetPar(10 + k, n) = pos[k];
      return run(n);
    };
    const std::vector<double> r = at(31), v = at(3);
    for (std::size_t j = 0; j < t.size(); ++j) EXPECT_NEAR((r[j] - v[j]) / -H0[rx - 1], 1.0, 1e-6) << rx;
  }
}

TEST_F(CalcTem, SystemResponsesOfUnitArea) {
  // A stored response of unit area within 0.1 us: minus its convolution with the
  // step (-hz) is hz itself, for the measured (5) and the synthetic code without
  // front gate (6).
  const std::vector<double> st{0.0, 1e-9, 1e-7, 1.01e-7}, sv{0.0, 1e7, 1e7, 0.0};
  MPARVELOINC::INITCON();  // the convolution's sampling settings
  MSYSRESPCONV::SETNSYSRESP(1);
  MSYSRESPCONV::SETSYSRESP(st, sv, 1, 1, 0.0, {});
  const std::vector<double> t = log_times(1e-5, 1e-3, 7);
  for (int w : {5, 6}) {
    const int n = add(12, w, t);
    Dat.WaveSet[n - 1].SRID = 1;
    const std::vector<double> v = run(n);
    for (std::size_t j = 0; j < t.size(); ++j) EXPECT_NEAR(v[j] / hz(t[j]), 1.0, 0.01) << w << " " << t[j];
  }
  MSYSRESPCONV::SETNSYSRESP(0);
}

TEST_F(CalcTem, FrontGateFiltersStepFromRestAndCascade) {
  // A constant a behind the front gate at tau with front-gate value a gives
  // a (1 - exp(-w (t - tau))); a second equal filter fed with value 0 gives
  // a (1 - (1 + w s) exp(-w s)), s = t - tau. Values before the gate become 0.
  const int n = add(12, 0, {1e-4});
  MDATA::TFILTERSET& f = Dat.FilterSet[n - 1];
  const double tau = 1.1e-5, fc = 2e4, w = 2.0 * kPi * fc, a = 3.0;
  f.UseFrontG = true;
  f.FrontGTime = {tau};
  MDATA::TFILTERCHAIN chain;
  chain.NCutOff = 2;
  chain.FCutOff = {fc, fc};
  chain.FOrder = {1.0, 1.0};
  f.LPFiltersFG = {chain};
  const int N = 300;
  std::vector<double> t(N), v(N, a);
  for (int k = 0; k < N; ++k) t[k] = 1e-6 * std::pow(10.0, k / 100.0);
  std::vector<double> one = v;
  MCALCFIELDSTEM::CONVOLVEFILTER(t, one, N, n, 1, 1, 1, a);
  std::vector<double> two = one;
  MCALCFIELDSTEM::CONVOLVEFILTER(t, two, N, n, 1, 1, 2, 0.0);
  for (int k = 0; k < N; ++k) {
    if (t[k] < tau) {
      EXPECT_EQ(one[k], 0.0) << k;
      continue;
    }
    const double s = t[k] - tau;
    EXPECT_NEAR(one[k], a * (1.0 - std::exp(-w * s)), 1e-12 * a) << k;
    EXPECT_NEAR(two[k], a * (1.0 - (1.0 + w * s) * std::exp(-w * s)), 1e-4 * a) << k;
  }
}

TEST_F(CalcTem, FrontGateOfAFastFilterLeavesTheRampResponse) {
  // Through the whole sounding: a ramp-off with a front gate at 5 us and a 1 GHz
  // filter behind it gives the ramp response without the gate.
  const std::vector<double> t = log_times(2e-5, 1e-3, 6);
  const int plain = add(12, 3, t), gated = add(12, 3, t);
  ramp_off(plain, 1e-5);
  ramp_off(gated, 1e-5);
  MDATA::TFILTERSET& f = Dat.FilterSet[gated - 1];
  f.UseFrontG = true;
  f.FrontGTime = {5e-6};
  Dat.SetPar(4, gated) = 1e-6;  // the reader widens the times to the front gate
  MDATA::TFILTERCHAIN chain;
  chain.NCutOff = 1;
  chain.FCutOff = {1e9};
  chain.FOrder = {1.0};
  f.LPFiltersFG = {chain};
  const std::vector<double> a = run(plain), b = run(gated);
  for (std::size_t j = 0; j < t.size(); ++j) EXPECT_NEAR(b[j] / a[j], 1.0, 1e-3) << t[j];
}

TEST_F(CalcTem, QuasiStaticLoopThroughTheInverseLaplaceTransient) {
  RESP2_LAPLACE::RESP2_LAPLACE_INIT(12);  // as the forward response does first
  MHANKFILT::INITHANKELFILTERS();
  const std::vector<double> t = log_times(1e-5, 1e-2, 7);
  const std::vector<double> v = run(add(123, 0, t));
  for (std::size_t j = 0; j < t.size(); ++j) EXPECT_NEAR(v[j] / -hz(t[j]), 1.0, 0.01) << t[j];

  // The filtered path (adaptive convolutions): a 10 MHz instrument filter and one
  // or two 10 kHz filters behind the front gate; at late times all pass, earlier
  // the second filter of the cascade acts.
  auto filtered = [&](int nfg) {
    const int n = add(123, 0, t);
    low_pass(n, 1e7);
    MDATA::TFILTERSET& f = Dat.FilterSet[n - 1];
    f.UseFrontG = true;
    f.FrontGTime = {1e-6};
    MDATA::TFILTERCHAIN chain;
    chain.NCutOff = nfg;
    chain.FCutOff.assign(static_cast<std::size_t>(nfg), 1e4);
    chain.FOrder.assign(static_cast<std::size_t>(nfg), 1.0);
    f.LPFiltersFG = {chain};
    for (std::size_t j = 0; j < t.size(); ++j)
      DataTable(Dat.DataSet[n - 1].IDataFirst + static_cast<int>(j), 5) = 1;
    return run(n);
  };
  MPARVELOINC::INITCON();  // the convolutions' sampling settings
  const std::vector<double> one = filtered(1), two = filtered(2);
  EXPECT_NEAR(one.back() / v.back(), 1.0, 0.01);
  EXPECT_NEAR(two.back() / v.back(), 1.0, 0.01);
  EXPECT_GT(std::abs(two[1] / one[1] - 1.0), 0.01);  // the second filter acts
}

// The central loop by the two roads at the default density (14), 10 us to
// 10 ms: the frequency-to-time transform (source type 12) and the inverse-Laplace
// transient (123), each against the closed forms and against each other (the
// steady 2e-3 between them is gone). Measured: step 2.6e-5 and 4.7e-4, impulse
// 1.5e-4 and 8.3e-4 (the twelve Gaver-Stehfest terms' bound), 8.1e-4 apart.
TEST_F(CalcTem, TheTwoTransientRoadsOfTheCentralLoop) {
  RESP2_LAPLACE::RESP2_LAPLACE_INIT(12);
  MHANKFILT::INITHANKELFILTERS();
  CSFilterDensity() = 14;
  const std::vector<double> t = log_times(1e-5, 1e-2, 13);
  const struct {
    int wtype;
    double transform, laplace;
  } rows[] = {{0, 1e-4, 1e-3}, {1, 1e-4, 1e-3}};
  for (const auto& row : rows) {
    const std::vector<double> a = run(add(12, row.wtype, t)), b = run(add(123, row.wtype, t));
    for (std::size_t j = 0; j < t.size(); ++j) {
      SCOPED_TRACE("wtype " + std::to_string(row.wtype) + ", t " + std::to_string(t[j]));
      const double ref = row.wtype == 0 ? -hz(t[j]) : dhz(t[j]);
      EXPECT_NEAR(a[j] / ref, 1.0, row.transform);
      EXPECT_NEAR(b[j] / ref, 1.0, row.laplace);
      EXPECT_NEAR(a[j] / b[j], 1.0, row.transform + row.laplace);
    }
  }
}

TEST_F(CalcTem, ReceiverAngleCombinationOfAnAirborneDipole) {
  // Model type 5 (transmitter altitude first): RxType 8 is Hz sin a + Hx cos a with
  // a = RxAng - 270 degrees, from the passes that RxType 1 and 3 compute alone.
  const std::vector<double> t = log_times(1e-4, 1e-2, 5);
  const std::vector<double> par{30.0, 100.0};  // altitude (m), resistivity (Ohm m)
  auto at = [&](int rx) {
    const int n = add(3, 0, t, rx);
    Dat.SetModel(2, n) = 5;
    Dat.SetPar(13, n) = 100.0;
    Dat.WireLoop[n - 1].Geometry[0] = 300.0;
    std::vector<double> out(t.size());
    MCALCFIELDSTEM::CALCTEM(out, par, static_cast<int>(t.size()), 2, n, false, false);
    return out;
  };
  const std::vector<double> x = at(1), z = at(3), r8 = at(8);
  const double a = 30.0 * kPi / 180.0;
  for (std::size_t j = 0; j < t.size(); ++j) {
    EXPECT_NEAR(r8[j] / (z[j] * std::sin(a) + x[j] * std::cos(a)), 1.0, 1e-12) << t[j];
    EXPECT_NE(x[j], 0.0);
  }
}

// Model type 8 (altitude, angle g, distance, a + 180 and b + 180 degrees, then the
// layers): two passes, Hx and Hz, combined by the receiver component and the
// angles a and b.
TEST_F(CalcTem, ModelType8CombinesItsTwoPassesByTheAngles) {
  const std::vector<double> t = log_times(1e-4, 1e-2, 5);
  MPARVELOINC::INITCON();  // the settings the descriptor reads
  MTMODID::TMODIDEXTENDED id;
  ASSERT_TRUE(MTMODID::MTMODIDINIT(id, 8));
  auto at = [&](int rx, double a, double b) {
    const std::vector<double> par{30.0, 200.0, 80.0, a + 180.0, b + 180.0, 100.0};
    mod.ID[0] = id;
    EXPECT_TRUE(MTMODID::MTMODIDUPLOAD(mod.ID[0], par));
    const int n = add(3, 0, t, rx);
    Dat.SetModel(2, n) = 8;
    std::vector<double> out(t.size());
    MCALCFIELDSTEM::CALCTEM(out, par, static_cast<int>(t.size()), static_cast<int>(par.size()), n, false,
                            false);
    return out;
  };
  const std::vector<double> hx = at(1, 0.0, 0.0), hz = at(1, 90.0, 0.0);
  const double a = 30.0, b = 20.0, ar = a * kPi / 180.0, br = b * kPi / 180.0;
  const std::vector<double> r1 = at(1, a, b), r2 = at(2, a, b), r3 = at(3, a, b);
  for (std::size_t j = 0; j < t.size(); ++j) {
    SCOPED_TRACE(t[j]);
    const double scale = std::abs(hx[j]) + std::abs(hz[j]);
    EXPECT_GT(std::abs(hx[j]), 1e-3 * scale);  // both components take part
    EXPECT_GT(std::abs(hz[j]), 1e-3 * scale);
    EXPECT_NEAR(r1[j], hz[j] * std::sin(ar) + hx[j] * std::cos(ar), 1e-12 * scale);
    EXPECT_NEAR(r2[j], (hz[j] * std::cos(ar) + hx[j] * std::sin(ar)) * std::sin(br), 1e-12 * scale);
    EXPECT_NEAR(r3[j], (hz[j] * std::cos(ar) - hx[j] * std::sin(ar)) * std::cos(br), 1e-12 * scale);
  }
}

// The frequency scale is exact: at density 10 a half-space just below 0.9 S/m
// is computed unscaled and one of 0.9 S/m with the scale 0.1; both match the
// closed form to the transform's accuracy.
TEST_F(CalcTem, UnscaledAndScaledHalfSpacesMatchTheClosedForm) {
  const std::vector<double> t = log_times(1e-5, 1e-2, 13);
  for (const auto& [sigma, scale] : {std::pair{0.895, 1.0}, std::pair{0.9, 0.1}}) {
    const std::vector<std::complex<double>> layers{0.0, sigma};
    ASSERT_DOUBLE_EQ(FASTAPPROXTEM::FINDFREQSCALE_TEM(10, layers, 1.0, 1), scale);
    const std::vector<double> v = run(add(12, 1, t), 1.0 / sigma);
    for (std::size_t j = 0; j < t.size(); ++j)
      EXPECT_NEAR(v[j] / closed_forms::loop_dhz(t[j], kA, sigma), 1.0, 0.01) << sigma << " " << t[j];
  }
}

// Waveform code 6 with a front gate takes the spline-waveform path also for a
// source whose transient comes from the cosine/sine transform (a combination
// no data file gives: the reader refuses it). The waveform convolution of that
// path passes code 6 through unchanged, as the synthetic system response
// stands for the waveform, so behind a 10 MHz instrument filter and a 1 GHz
// front-gate filter the set's ramp is not applied: the step response -hz.
TEST_F(CalcTem, SyntheticResponseCodeWithFrontGateOnATransformSource) {
  MPARVELOINC::INITCON();  // the convolutions' sampling settings
  const std::vector<double> t = log_times(2e-5, 1e-3, 6);
  const int n = add(12, 6, t);
  ramp_off(n, 1e-5);
  low_pass(n, 1e7);
  MDATA::TFILTERSET& f = Dat.FilterSet[n - 1];
  f.UseFrontG = true;
  f.FrontGTime = {5e-6};
  MDATA::TFILTERCHAIN chain;
  chain.NCutOff = 1;
  chain.FCutOff = {1e9};
  chain.FOrder = {1.0};
  f.LPFiltersFG = {chain};
  Dat.SetPar(4, n) = 1e-6;  // the reader widens the times to the front gate
  for (std::size_t j = 0; j < t.size(); ++j) {
    DataTable(Dat.DataSet[n - 1].IDataFirst + static_cast<int>(j), 4) = 1;
    DataTable(Dat.DataSet[n - 1].IDataFirst + static_cast<int>(j), 5) = 1;
  }
  const std::vector<double> v = run(n);
  for (std::size_t j = 0; j < t.size(); ++j) EXPECT_NEAR(v[j] / -hz(t[j]), 1.0, 0.01) << t[j];
}

// Model type 52 (altitude, bias, then the layers): each bias entry's value over
// mu0, times bias - 100, is added at the first datum within 1 % of its time;
// the matches are kept in the set's column of the bias table. Threads that
// compute the set at once make the same matches and data as one thread.
TEST_F(CalcTem, BiasOfModelType52AtTheMatchedData) {
  const std::vector<double> t = log_times(1e-5, 1e-3, 5);
  const int plain = add(12, 1, t), biased = add(12, 1, t);
  Dat.SetModel(2, biased) = 52;
  // Within 1 % of the second and fourth times (twice), 1 % and a hair off the
  // third, exactly the first.
  Dat.NBias = 5;
  Dat.BiasCol1 = {t[1] * 1.0099, t[3] * 0.995, t[2] * 1.0101, t[0], t[3]};
  Dat.BiasCol2 = {2.0, 0.5, 7.0, 1.0, 0.25};
  auto reset = [&] {
    Dat.BiasIndex.assign({Dat.NBias, Dat.NDSAlloc});
    std::fill(Dat.BiasIndex.data(), Dat.BiasIndex.data() + Dat.BiasIndex.size(), -1);
    Dat.DataSet[biased - 1].SplineState = 0;
  };
  reset();
  auto with_bias = [&](double bias) {
    std::vector<double> out(t.size());
    const std::vector<double> par{0.0, bias, 100.0};
    MCALCFIELDSTEM::CALCTEM(out, par, static_cast<int>(t.size()), 3, biased, false, false);
    return out;
  };
  const std::vector<double> ref = run(plain), none = with_bias(100.0), up = with_bias(103.0);
  const double added[] = {1.0, 2.0, 0.0, 0.75, 0.0};
  for (std::size_t j = 0; j < t.size(); ++j) {
    EXPECT_NEAR(none[j], ref[j], 1e-12 * ref[j]) << j;
    EXPECT_NEAR(up[j] - ref[j], 3.0 * added[j] / kMu0, 1e-9 * (ref[j] + 3.0 * added[j] / kMu0)) << j;
  }
  const int matched[] = {2, 4, -1, 1, 4};
  for (int e = 1; e <= 5; ++e) {
    EXPECT_EQ(Dat.BiasIndex(e, biased), matched[e - 1]) << e;
    EXPECT_EQ(Dat.BiasIndex(e, plain), -1) << e;
  }

  const int nm = 16;
  std::vector<std::vector<double>> one(nm), many(nm);
  for (int i = 0; i < nm; ++i) one[static_cast<std::size_t>(i)] = with_bias(90.0 + i);
  reset();
#pragma omp parallel for schedule(dynamic, 1) num_threads(8)
  for (int i = 0; i < nm; ++i) {
    CSFilterDensity() = 10;
    many[static_cast<std::size_t>(i)] = with_bias(90.0 + i);
  }
  for (int i = 0; i < nm; ++i)
    EXPECT_EQ(many[static_cast<std::size_t>(i)], one[static_cast<std::size_t>(i)]) << i;
  for (int e = 1; e <= 5; ++e) EXPECT_EQ(Dat.BiasIndex(e, biased), matched[e - 1]) << e;
}

TEST(FreqScaleTem, GridPowerNearestTheSmallestConductivity) {
  using C = std::complex<double>;
  struct Case {
    std::vector<C> sigma;
    int p;
    double expected;
  } cases[] = {
      {{0.0, 1.0, 2.0}, 10, 0.1},  // all >= 0.9: 0.1
      {{0.0, 0.9, 5.0}, 14, 0.1},
      {{0.0, 0.01, 0.5}, 10, 0.01},  // 10^(-20/10)
      {{0.0, 0.03, 0.5}, 10, std::pow(10.0, -15.0 / 10)},
      {{0.0, 0.0, 0.5}, 10, 1.0},   // zero: no scaling
      {{0.0, -0.1, 0.5}, 10, 1.0},  // negative: no scaling
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(FASTAPPROXTEM::FINDFREQSCALE_TEM(c.p, c.sigma, 1.0, 2), c.expected) << c.sigma[1];
}

TEST(WaveSplines, RefinementKeepsNodesAndPowerLaws) {
  // A power law is exact in log magnitude. Each interval takes its own rule: one
  // whose six nodes change sign (or hold a zero) the linear rule, exact for a
  // value linear in log10 t, the others the log rule, so that a power law behind
  // an early sign change stays exact (one rule for the whole grid put it on the
  // linear rule, 1e-3 off at this spacing).
  const int N = 12, p = 10, f = 4;
  std::vector<double> tc(N), pw(N), mixed(N);
  for (int i = 0; i < N; ++i) {
    tc[i] = 1e-4 * std::pow(10.0, i / double(p));
    pw[i] = -3.0 * std::pow(tc[i], -2.5);
  }
  const double tz = 1e-4 * std::pow(10.0, 0.15);  // the zero of the linear part, between nodes 1 and 2
  auto line = [&](double t) { return 2.0 * std::log10(t / tz); };
  auto power = [](double t) { return 0.7 * std::pow(t / 1e-4, -2.5); };
  for (int i = 0; i < N; ++i) mixed[i] = i <= 5 ? line(tc[i]) : power(tc[i]);
  const int n = N + (f - 1) * (N - 1);
  std::vector<double> t(n), v(n);
  int nout = 0;
  for (bool all : {true, false}) {
    std::vector<double> vc = all ? pw : mixed;
    MCALCFIELDSTEM::RESAMPLECONV(tc, vc, N, p, f, t, v, nout, p * f);
    ASSERT_EQ(nout, n);
    for (int k = 0; k < n; ++k) {
      if (k % f == 0) {
        EXPECT_EQ(t[k], tc[k / f]);
        EXPECT_EQ(v[k], (all ? pw : mixed)[k / f]);  // nodes copied exactly
        continue;
      }
      const int j = k / f + 1;  // 1-based interval
      double ref = -3.0 * std::pow(t[k], -2.5);
      if (!all) {
        if (j >= 4 && j <= 8) continue;  // nodes of both parts
        ref = j <= 3 ? line(t[k]) : power(t[k]);
      }
      EXPECT_NEAR(v[k], ref, 1e-9 * std::abs(ref) + 1e-12) << all << " " << k;
    }
  }
  std::vector<double> vc = pw;
  MCALCFIELDSTEM::RESAMPLECONV(tc, vc, N, p, 1, t, v, nout, p);
  EXPECT_EQ(nout, N);
  EXPECT_EQ(v[3], pw[3]);
}

// The refinement of a density-14 grid between its nodes, on the step-off
// -dhz/dt of a 50 m central loop on 100 ohm-m (closed form) from 1 us to 10 ms,
// through the bend from its early to its late power law: within 3e-5 (1.0e-5;
// the four-point rule 4.3e-3).
TEST(WaveSplines, RefinementFollowsATransientsBend) {
  const int p = 14, f = 7, N = 4 * p + 1;
  std::vector<double> tc(N), vc(N);
  for (int i = 0; i < N; ++i) {
    tc[i] = 1e-6 * std::pow(10.0, i / double(p));
    vc[i] = closed_forms::loop_dhz(tc[i], 50.0, 0.01);
  }
  const int n = N + (f - 1) * (N - 1);
  std::vector<double> t(n), v(n);
  int nout = 0;
  MCALCFIELDSTEM::RESAMPLECONV(tc, vc, N, p, f, t, v, nout, p * f);
  ASSERT_EQ(nout, n);
  double worst = 0.0;
  for (int k = 0; k < n; ++k)
    worst = std::max(worst, std::abs(v[k] / closed_forms::loop_dhz(t[k], 50.0, 0.01) - 1.0));
  EXPECT_LT(worst, 3e-5);
}

// A step-off that passes through zero at tz, smooth in ln t and falling as
// t^-1.5 late, on a density-14 grid refined seven times and read at gates
// through the crossing: within 3e-5 of the peak (the log rule on every
// one-sign window 2.6e-3 of the peak just before the zero, the refinement
// mended alone 1.1e-3 at 1.03 tz from the gates' read), late gates within 2e-6.
TEST_F(CalcTem, RefinementAndReadThroughAZeroCrossing) {
  const double tz = 3.3e-5;
  auto g = [&](double t) { return (1.0 - std::pow(t / tz, 1.5)) / (1.0 + std::pow(t / 1.5e-4, 3.0)); };
  const int p = 14, f = 7, N = 3 * p + 1, n = N + (f - 1) * (N - 1);
  std::vector<double> tc(N), vc(N), t(n), v(n);
  for (int i = 0; i < N; ++i) {
    tc[i] = 1e-5 * std::pow(10.0, i / double(p));
    vc[i] = g(tc[i]);
  }
  int nout = 0;
  MCALCFIELDSTEM::RESAMPLECONV(tc, vc, N, p, f, t, v, nout, p * f);
  ASSERT_EQ(nout, n);
  std::vector<double> gt = log_times(1.2e-5, 6.7e-3, 12);
  for (double q : {0.97, 0.99, 1.01, 1.03}) gt.push_back(q * tz);
  const int ds = add(12, 0, gt);
  std::vector<double> data(gt.size());
  MCALCFIELDSTEM::SPLINETIMES(t, v, n, p * f, data, static_cast<int>(gt.size()), 1, ds, 1,
                              static_cast<int>(gt.size()), 0);
  for (std::size_t j = 0; j < gt.size(); ++j) {
    const double want = g(gt[j]);
    EXPECT_NEAR(data[j], want, gt[j] > 3e-4 ? 2e-6 * std::abs(want) : 3e-5) << gt[j];
  }
}

TEST_F(CalcTem, GateRoutinesAndMessages) {
  // A response linear in time: gate means are midpoint values, a gate centre on a
  // grid time returns that grid value.
  const std::vector<double> centres{2e-4, 3e-4};
  const int n = add(12, 0, centres);
  const int q = 20, N = 60;
  std::vector<double> t(N), v(N), data(2);
  for (int k = 0; k < N; ++k) {
    t[k] = 1e-4 * std::pow(10.0, k / double(q));
    v[k] = 5.0 - 1000.0 * t[k];
  }
  gates(n, {2e-4, 5e-4}, {4e-4, 5e-4});
  MCALCFIELDSTEM::INTEGRATEGATES(t, v, N, q, data, 2, 1, n, 1, 2);
  EXPECT_NEAR(data[0], 5.0 - 1000.0 * 3e-4, 1e-12);
  EXPECT_NEAR(data[1], 5.0 - 1000.0 * 5e-4, 1e-12);
  DataTable(1, 1) = t[10];
  std::vector<double> w = v;
  MCALCFIELDSTEM::SPLINETIMES(t, w, N, q, data, 2, 1, n, 1, 1, 0);
  EXPECT_NEAR(data[0], v[10], 1e-12);

  gates(n, {2e-4, 5e-4}, {4e-4, 1.0});
  EXPECT_EQ(fatal_message([&] { MCALCFIELDSTEM::INTEGRATEGATES(t, v, N, q, data, 2, 1, n, 1, 2); }),
            "Gate 2 of data set 1 lies outside the usable times of the response. Fatal ERROR in subroutine "
            "IntegrateGates. Please report this problem.");
  DataTable(1, 1) = t[0];
  EXPECT_EQ(
      fatal_message([&] { MCALCFIELDSTEM::SPLINETIMES(t, w, N, q, data, 2, 1, n, 1, 1, 0); }),
      "Spline index out of low range. Fatal ERROR in subroutine SplineTimes. Please report this problem.");
  DataTable(1, 1) = t[N - 1];
  EXPECT_EQ(
      fatal_message([&] { MCALCFIELDSTEM::SPLINETIMES(t, w, N, q, data, 2, 1, n, 1, 1, 0); }),
      "Spline index out of high range. Fatal ERROR in subroutine SplineTimes. Please report this problem.");

  const std::vector<double> tt = log_times(1e-5, 1e-3, 3);
  EXPECT_EQ(fatal_message([&] { run(add(12, 2, tt)); }),
            "Waveform type not implemented. Error in subroutine CalcTEM.");
  EXPECT_EQ(fatal_message([&] { run(add(12, 7, tt)); }),
            "Waveform type not implemented. Error in subroutine CalcTEM.");
  EXPECT_EQ(fatal_message([&] { run(add(10, 0, tt)); }),
            "Source type not implemented. Error in subroutine CalcTEM.");
  const int fg = add(12, 0, tt);
  Dat.FilterSet[fg - 1].UseFrontG = true;
  EXPECT_EQ(fatal_message([&] { run(fg); }), "Front gate of data set " + std::to_string(fg) +
                                                 " without a filter set 1 behind it. Error in "
                                                 "subroutine CalcTEM.");
  Dat.FilterSet[fg - 1].UseFrontG = false;
  EXPECT_EQ(fatal_message([&] { MCALCFIELDSTEM::CONVOLVEFILTER(t, w, N, fg, 1, 1, 1, 0.0); }),
            "FrontGate is false in subroutine ConvolveFilterfor waveform 1 and filter 1 Error in subroutine "
            "ConvolveFilter.");
  CSFilterDensity() = 11;
  const int bad = add(12, 0, tt);
  EXPECT_EQ(fatal_message([&] { run(bad); }),
            "The cosine/sine transform of data set " + std::to_string(bad) +
                " at density 11 computed nothing (code -3). Error in subroutine CalcTEM.");
}

TEST_F(CalcTem, ManyThreadsEqualOneThread) {
  const std::vector<double> t = log_times(1e-5, 1e-2, 20);
  const int ramps = add(14, 3, t), fin = add(12, 1, t);
  ramp_off(ramps, 2e-5);
  std::vector<double> close;
  for (double o : t) close.push_back(o * 1.2);
  gates(fin, t, close);
  const int nm = 24;
  auto set = [&](int i) { return i % 2 ? ramps : fin; };
  auto model = [&](int i) { return 10.0 * std::pow(1.3, i % nm); };
  for (bool release : {false, true}) {
    std::vector<std::vector<double>> one(2 * nm), many(2 * nm);
    for (int i = 0; i < 2 * nm; ++i) one[i] = run(set(i), model(i), release);
      // Neighbouring iterations share a set: several threads compute one set at once.
#pragma omp parallel for schedule(dynamic, 1) num_threads(8)
    for (int i = 0; i < 2 * nm; ++i) {
      std::vector<double> out(t.size());
      const std::vector<double> par{model(i)};
      CSFilterDensity() = 10;  // per thread, as the dispatcher sets it
      MCALCFIELDSTEM::CALCTEM(out, par, static_cast<int>(t.size()), 1, set(i), false, release);
      many[i] = out;
    }
    for (int i = 0; i < 2 * nm; ++i) EXPECT_EQ(many[i], one[i]) << i << " release " << release;
  }
}

}  // namespace
