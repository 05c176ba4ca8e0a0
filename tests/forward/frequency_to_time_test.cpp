// Frequency-to-time transform: closed-form step, impulse and time-integral
// responses, codes, the kernel cache and per-thread results.
#include "forward/transforms/frequency_to_time.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "driver/merror.hpp"
#include "forward/transforms/transform_state.hpp"
#include "support/closed_forms.hpp"

namespace {

using cd = std::complex<double>;

// No instrument filters and the step waveform on this thread.
void reset_filters_and_wave() {
  TransformState().InstrumentFilters = TINSTRUMENTFILTERS{};
  TransformState().TxWaveCode = kTxWaveStep;
}
constexpr double kTwoPi = 2 * std::numbers::pi;

// Each test starts with no instrument filters and the step waveform.
struct TransCS : ::testing::Test {
  void SetUp() override { reset_filters_and_wave(); }
  void TearDown() override {
    reset_filters_and_wave();
    MERROR::set_test_handler(nullptr);
  }
};

// First-order low-pass and high-pass with corner f0 = 1 Hz (a = 2 pi f0).
void lowpass(cd& v, double f, int, int, bool&) { v = 1.0 / cd(1.0, f); }
void highpass(cd& v, double f, int, int, bool&) { v = cd(0.0, f) / cd(1.0, f); }

TEST_F(TransCS, ClosedFormResponses) {
  const double a = kTwoPi;
  struct Case {
    const char* what;
    void (*kernel)(cd&, double, int, int, bool&);
    int mode, wave;
    double (*exact)(double t, double a);
  };
  const Case cases[] = {
      {"low-pass step, cosine", lowpass, 0, kTxWaveStep,
       [](double t, double a) { return -std::exp(-a * t); }},
      {"low-pass step, sine", lowpass, 1, kTxWaveStep,
       [](double t, double a) { return 1 - std::exp(-a * t); }},
      {"low-pass impulse, cosine", lowpass, 0, kTxWaveImpulse,
       [](double t, double a) { return a * std::exp(-a * t); }},
      {"low-pass impulse, sine", lowpass, 1, kTxWaveImpulse,
       [](double t, double a) { return a * std::exp(-a * t); }},
      {"low-pass integral, sine", lowpass, 1, kTxWaveIntegral,
       [](double t, double a) { return (1 - std::exp(-a * t)) / a; }},
      {"high-pass step, cosine", highpass, 0, kTxWaveStep,
       [](double t, double a) { return std::exp(-a * t); }},
      {"high-pass step, sine", highpass, 1, kTxWaveStep, [](double t, double a) { return std::exp(-a * t); }},
      {"high-pass impulse, sine", highpass, 1, kTxWaveImpulse,
       [](double t, double a) { return -a * std::exp(-a * t); }},
      {"high-pass integral, sine", highpass, 1, kTxWaveIntegral,
       [](double t, double a) { return -(1 - std::exp(-a * t)) / a; }},
  };
  // Density and relative accuracy over 1e-3 <= f0 t <= 0.5.
  const struct {
    int density;
    double tol;
  } slots[] = {{14, 5e-6}, {20, 1e-7}, {30, 1e-7}};
  for (const auto& s : slots)
    for (const Case& c : cases) {
      TransformState().TxWaveCode = c.wave;
      double eps = 1e-9;
      int flag = -9;
      TRANSCS(1e-3, 0.5, c.kernel, eps, c.mode, s.density, true, false, flag);
      EXPECT_EQ(flag, 0) << c.what;
      const TCOSSINSTATE& S = CosSinState();
      ASSERT_GT(S.TransientN, 10);
      EXPECT_LE(S.TransientTimes[0], 1e-3);
      EXPECT_GE(S.TransientTimes[S.TransientN - 1], 0.5);
      double worst = 0.0;
      for (int n = 0; n < S.TransientN; ++n) {
        const double t = S.TransientTimes[n];
        const double want = c.exact(t, a);
        worst = std::max(worst, std::abs(S.TransientValues[n] - want) / std::abs(want));
      }
      EXPECT_LT(worst, s.tol) << c.what << ", density " << s.density;
    }
}

// The density-14 slot on the step of the low-pass, cosine mode, over f0 t up to
// 0.5: about 1e-6 relative at a truncation tolerance of 1e-9; at 1e-6 the
// truncation of the filter sum dominates (about 1.3e-5).
TEST_F(TransCS, LowPassStepAccuracyAtTheSoundingTolerance) {
  // The stop test leaves out no more than a small share of eps: at eps 1e-6 (the
  // sounding code's value) each density reaches its design accuracy, as at 1e-9.
  // (Stopping at the first small term gave 1.25e-5, 2.0e-5, 3.9e-5.)
  const struct {
    int density;
    double tol, worstMax;
  } rows[] = {
      {14, 1e-9, 1e-6}, {14, 1e-6, 1.2e-6}, {20, 1e-9, 5e-9},
      {20, 1e-6, 5e-7}, {30, 1e-9, 3e-8},   {30, 1e-6, 5e-7},
  };
  for (const auto& row : rows) {
    double eps = row.tol;
    int flag = -9;
    TRANSCS(1e-3, 0.5, lowpass, eps, 0, row.density, true, false, flag);
    ASSERT_EQ(flag, 0);
    const TCOSSINSTATE& S = CosSinState();
    double worst = 0.0;
    for (int n = 0; n < S.TransientN; ++n) {
      const double t = S.TransientTimes[n], want = -std::exp(-kTwoPi * t);
      if (t > 0.5) continue;  // the grid's last points lie beyond
      worst = std::max(worst, std::abs(S.TransientValues[n] - want) / std::abs(want));
    }
    EXPECT_LE(worst, row.worstMax) << row.density << " " << row.tol;
  }
}

// The transfer function of the instrument filters multiplies every sample: a
// first-order low-pass kernel (1 Hz) behind a Butterworth-1 low-pass at 3 Hz.
TEST_F(TransCS, InstrumentFiltersEnterTheTransform) {
  TINSTRUMENTFILTERS& F = TransformState().InstrumentFilters;
  F.NLowPass = 1;
  F.LowPassType[0] = kFilterButterworth;
  F.LowPassParam[0] = 1;
  F.LowPassFreq[0] = 3.0;
  double eps = 1e-10;
  int flag = -9;
  TRANSCS(1e-3, 0.5, lowpass, eps, 0, 20, true, false, flag);
  EXPECT_EQ(flag, 0);
  const double a0 = kTwoPi, a1 = 3 * kTwoPi;
  const TCOSSINSTATE& S = CosSinState();
  for (int n = 0; n < S.TransientN; ++n) {
    const double t = S.TransientTimes[n];
    const double want = -(a1 * std::exp(-a0 * t) - a0 * std::exp(-a1 * t)) / (a1 - a0);
    EXPECT_NEAR(S.TransientValues[n], want, 1e-7 * std::abs(want)) << t;
  }
}

// A spectrum linear in frequency, i f (i g f starts every loop spectrum), is an
// impulse's derivative at t = 0: it transforms to 0 for t > 0. The tables' own
// moments (the sine table's sum c_j x_j is -5.7e-5 at density 14, 0.29 at 7)
// left it as up to 7.3e-6/t^2 (density 14), 5e-5/t^2 (10) and 3.6e-2/t^2 (7) in
// the impulse. Linear up to F (the sums need a spectrum that falls off at last):
// 10 GHz, or 1/30 of the highest frequency the table reaches at 10 us (5e7 Hz
// at density 30); what lies beyond F adds exp(-2 pi F t) at t >= 10 us.
TEST_F(TransCS, LinearSpectrumTransformsToZero) {
  for (int density : {5, 6, 7, 10, 14, 20, 30}) {
    const double xmax = std::pow(10.0, CSFilterSlots[FINDFILTERCS(density) - 1].LastCoef / double(density));
    const double F = std::min(1e10, xmax / (30 * kTwoPi * 1e-5));
    auto linear = [F](cd& v, double f, int, int, bool&) { v = cd(0.0, f) / cd(1.0, f / F); };
    for (auto [wave, mode] : {std::pair{kTxWaveImpulse, 1}, std::pair{kTxWaveStep, 0}}) {
      TransformState().TxWaveCode = wave;
      double eps = 1e-6;
      int flag = -9;
      TRANSCS(1e-5, 1e-1, linear, eps, mode, density, true, false, flag);
      const TCOSSINSTATE& S = CosSinState();
      ASSERT_GT(S.TransientN, 2);
      for (int n = 0; n < S.TransientN; ++n) {
        const double t = S.TransientTimes[n];
        // The impulse as |v| t^2; the step (a constant -1/(2 pi)) as |v| t.
        EXPECT_LT(std::abs(S.TransientValues[n]) * (mode == 1 ? t * t : t), 1e-9)
            << density << " " << wave << " " << t;
      }
    }
  }
}

// Central loop (radius a) over a half-space (tau = mu0 sigma), secondary Hz:
// the frequency-domain closed form and the step-off field and its time
// derivative (Ward & Hohmann). Below |z| = 1 by its Taylor series (the closed
// form cancels there). The step-off field keeps its own order of terms, which
// also cancel at late times.
cd loop_secondary(double f, double tau, double a) {
  const cd z = std::sqrt(cd(0.0, kTwoPi * f * tau)) * a;
  if (std::abs(z) >= 1.0) return ((3.0 - (3.0 + 3.0 * z + z * z) * std::exp(-z)) / (z * z) - 0.5) / a;
  // 3 - (3 + 3z + z^2) e^-z = -sum_n (-1)^n (n-1)(n-3) z^n / n!
  cd sum = 0.0;
  double fact = 1.0;
  for (int n = 1; n <= 30; ++n) {
    fact *= n;
    if (n >= 4) sum -= std::pow(-z, n - 2) * ((n - 1.0) * (n - 3.0) / fact);
  }
  return sum / a;
}
double loop_step_off(double t, double tau, double a) {
  const double x = std::sqrt(tau / (4 * t)) * a;
  return (3 * std::exp(-x * x) / (std::sqrt(std::numbers::pi) * x) + (1 - 1.5 / (x * x)) * std::erf(x)) /
         (2 * a);
}
double loop_step_off_rate(double t, double tau, double a) {
  const double x = std::sqrt(tau / (4 * t)) * a;
  return -closed_forms::loop_g(x) / (tau * a * a * a);
}

// The late decay of a spectrum over a conductor, Im P ~ g f + h f^(3/2): the
// density-14 tables alone give the f^(3/2) part 8.3e-4 too large in the impulse
// and the linear part a growing offset (1.7e-2 at 10 ms for a 10 m loop on
// 0.01 S/m). The sum of two loops over half-spaces of different conductivity
// has the same start but is no single half-space, nor is a loop behind a
// first-order low-pass at 100 kHz. From 0.1 ms to 10 ms at the sounding
// tolerance: 1.5e-6, 3.5e-5 and 1.4e-5 of the closed forms (4.0e-4, 4.0e-3 and
// 1.7e-3 with the tables alone).
TEST_F(TransCS, LateDecayOfALoopOverConductors) {
  const double tau1 = 1.2566370614359173e-8, tau2 = 20 * tau1, a = 10.0, fLow = 1e5;
  auto two = [&](cd& v, double f, int, int, bool&) {
    v = loop_secondary(f, tau1, a) + 0.3 * loop_secondary(f, tau2, a);
  };
  auto filtered = [&](cd& v, double f, int, int, bool&) {
    v = loop_secondary(f, tau1, a) / cd(1.0, f / fLow);
  };
  const double b = kTwoPi * fLow;
  struct Row {
    const char* what;
    bool filteredLoop;
    int wave, mode;
    double tol;
  } rows[] = {{"two loops, step", false, kTxWaveStep, 0, 1e-5},
              {"two loops, impulse", false, kTxWaveImpulse, 1, 1e-4},
              {"low-pass loop, step", true, kTxWaveStep, 0, 5e-5}};
  for (const Row& row : rows) {
    TransformState().TxWaveCode = row.wave;
    double eps = 1e-6;
    int flag = -9;
    if (row.filteredLoop) TRANSCS(1e-4, 1e-2, filtered, eps, row.mode, 14, true, false, flag);
    else TRANSCS(1e-4, 1e-2, two, eps, row.mode, 14, true, false, flag);
    EXPECT_EQ(flag, 0);
    const TCOSSINSTATE& S = CosSinState();
    double worst = 0.0;
    for (int n = 0; n < S.TransientN; ++n) {
      const double t = S.TransientTimes[n];
      if (t < 1e-4) continue;
      double want;
      if (row.filteredLoop) {
        // Convolution of u = -h_off with b e^(-b t): at b t >> 1 (63 at 0.1 ms)
        // u - u'/b + u''/b^2, to (b t)^-3.
        const double d = 1e-3 * t;
        const double u1 = -loop_step_off_rate(t, tau1, a);
        const double u2 = -(loop_step_off_rate(t + d, tau1, a) - loop_step_off_rate(t - d, tau1, a)) /
                          (2 * d);
        want = -loop_step_off(t, tau1, a) - u1 / b + u2 / (b * b);
      } else if (row.wave == kTxWaveStep) {
        want = -(loop_step_off(t, tau1, a) + 0.3 * loop_step_off(t, tau2, a));
      } else {
        want = -(loop_step_off_rate(t, tau1, a) + 0.3 * loop_step_off_rate(t, tau2, a));
      }
      worst = std::max(worst, std::abs(S.TransientValues[n] / want - 1));
    }
    EXPECT_LT(worst, row.tol) << row.what;
  }
}

TEST_F(TransCS, GridCodesAndFailures) {
  int calls = 0;
  auto k = [&](cd& v, double f, int, int, bool&) {
    ++calls;
    v = 1.0 / cd(1.0, f);
  };
  double eps = 1e-6;
  int flag = -9;
  // tmin = tmax on a grid time: two points.
  const double t1 = std::pow(10.0, -30 / 10.0) / kTwoPi;
  TRANSCS(t1, t1, k, eps, 0, 10, true, false, flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(CosSinState().TransientN, 2);
  EXPECT_NEAR(CosSinState().TransientTimes[0], t1, 1e-12 * t1);
  // Clipping at either end, and ranges wholly beyond one end (one point).
  TRANSCS(1e-10, 1e-3, k, eps, 0, 10, true, false, flag);
  EXPECT_EQ(flag, 1);
  TRANSCS(1e-3, 1e7, k, eps, 0, 10, true, false, flag);
  EXPECT_EQ(flag, 2);
  TRANSCS(1e7, 1e8, k, eps, 0, 20, true, false, flag);
  EXPECT_EQ(flag, 2);
  EXPECT_EQ(CosSinState().TransientN, 1);
  EXPECT_NEAR(CosSinState().TransientTimes[0], 100.0 / kTwoPi, 1e-10);
  TRANSCS(1e-12, 1e-11, k, eps, 0, 20, true, false, flag);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(CosSinState().TransientN, 1);
  // eps = 0 is raised to 1e-13; the low-pass kernel's terms at the lowest
  // frequencies stay above 1e-13 of the sum down to the table's end, so the
  // low-end exhaustion (4) overwrites the raised-tolerance code 3.
  eps = 0.0;
  TRANSCS(1e-3, 1e-2, k, eps, 0, 30, true, false, flag);
  EXPECT_EQ(eps, 1e-13);
  EXPECT_EQ(flag, 4);
  // Failures compute nothing, evaluate no kernel and leave the table as it was
  // (in particular it is not rescaled a second time).
  eps = 1e-6;
  TRANSCS(1e-4, 1e-2, k, eps, 0, 14, true, false, flag);
  const TCOSSINSTATE before = CosSinState();
  calls = 0;
  for (const auto& [mode, id, tmin, tmax, code] :
       {std::tuple{2, 14, 1e-4, 1e-2, -1}, std::tuple{0, 8, 1e-4, 1e-2, -3}, std::tuple{0, 0, 1e-4, 1e-2, -3},
        std::tuple{0, 14, 1e-2, 1e-4, -2}}) {
    TRANSCS(tmin, tmax, k, eps, mode, id, true, false, flag);
    EXPECT_EQ(flag, code);
    EXPECT_EQ(CosSinState().TransientN, before.TransientN);
    EXPECT_EQ(CosSinState().TransientTimes, before.TransientTimes);
    EXPECT_EQ(CosSinState().TransientValues, before.TransientValues);
  }
  EXPECT_EQ(calls, 0);
}

TEST_F(TransCS, ZeroTermsAndZeroKernel) {
  auto k = [](cd& v, double f, int, int, bool&) { v = 1.0 / cd(1.0, f); };
  auto zero = [](cd& v, double, int, int, bool&) { v = 0.0; };
  double eps = 1e-6;
  int flag = -9;
  TransformState().TxWaveCode = 3;  // no waveform factor: every term is 0
  TRANSCS(1e-4, 1e-1, k, eps, 0, 10, true, false, flag);
  EXPECT_EQ(flag, 0);
  for (int n = 0; n < CosSinState().TransientN; ++n) EXPECT_EQ(CosSinState().TransientValues[n], 0.0);
  TransformState().TxWaveCode = kTxWaveStep;
  TRANSCS(1e-4, 1e-1, zero, eps, 1, 10, true, false, flag);
  EXPECT_EQ(flag, 0);
  for (int n = 0; n < CosSinState().TransientN; ++n) EXPECT_EQ(CosSinState().TransientValues[n], 0.0);
}

TEST_F(TransCS, KernelCacheAndFirstEvaluation) {
  int calls = 0, firstTrue = 0;
  auto k = [&](cd& v, double f, int, int, bool& firstEval) {
    ++calls;
    if (firstEval) {
      ++firstTrue;
      firstEval = false;
    }
    v = 1.0 / cd(1.0, f);
  };
  double eps = 1e-6;
  int flag = -9;
  TRANSCS(1e-4, 1e-1, k, eps, 0, 14, true, false, flag);
  const int first = calls;
  EXPECT_EQ(firstTrue, 1);
  const int N = CosSinState().TransientN;
  const auto slot = CSFilterSlots[FINDFILTERCS(14) - 1];
  EXPECT_LE(first, N + slot.LastCoef - slot.FirstCoef);
  const auto values = CosSinState().TransientValues;
  // The same transform with reuse: no evaluation, no firstEval, the same values.
  TRANSCS(1e-4, 1e-1, k, eps, 0, 14, true, true, flag);
  EXPECT_EQ(calls, first);
  EXPECT_EQ(firstTrue, 1);
  EXPECT_EQ(CosSinState().TransientValues, values);
  // Without reuse everything is evaluated again.
  TRANSCS(1e-4, 1e-1, k, eps, 0, 14, true, false, flag);
  EXPECT_EQ(calls, 2 * first);
  EXPECT_EQ(firstTrue, 2);
}

// All transform state is per thread: the same transforms on many threads at
// once give the single-thread results.
TEST_F(TransCS, PerThread) {
  auto run = [](double f0, int wave) {
    TransformState().TxWaveCode = wave;
    auto k = [f0](cd& v, double f, int, int, bool&) { v = 1.0 / cd(1.0, f / f0); };
    double eps = 1e-8;
    int flag = 0;
    TRANSCS(1e-4, 1e-1, k, eps, wave == 0 ? 0 : 1, 20, true, false, flag);
    const TCOSSINSTATE& S = CosSinState();
    return std::vector<double>(S.TransientValues.begin(), S.TransientValues.begin() + S.TransientN);
  };
  const int nt = 8;
  std::vector<std::vector<double>> serial(nt), parallel(nt);
  for (int t = 0; t < nt; ++t) serial[t] = run(1.0 + t, t % 3);
  std::vector<std::thread> threads;
  for (int t = 0; t < nt; ++t)
    threads.emplace_back([&, t] {
      for (int rep = 0; rep < 10; ++rep) parallel[t] = run(1.0 + t, t % 3);
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < nt; ++t) EXPECT_EQ(parallel[t], serial[t]) << t;
}

}  // namespace
