// Filter kernels, two-filter convolutions and the synthetic system response.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "forward/tem/mfilterfunctions.hpp"
#include "forward/tem/msyntheticsr.hpp"
#include "support/fatal_message.hpp"

namespace {

using namespace MFILTERFUNCTIONS;
using test_support::fatal_message;

constexpr double kTwoPi = 6.283185307179586;

double impulse(double t, const std::vector<double>& fp) {
  double r = 0.0;
  CONVOLVEFILTERSTD(t, r, fp);
  return r;
}
double stepoff(double t, const std::vector<double>& fp) {
  double r = 0.0;
  CONVOLVESTEPFILTERSTD(t, r, fp);
  return r;
}

TEST(FilterKernels, ClosedFormValues) {
  const TFILTERPAR b1{kTwoPi * 1e3, 1.0};
  EXPECT_NEAR(BUTTERFILTER(0.0, b1), 6283.185307, 1e-6);
  EXPECT_NEAR(BUTTERFILTER(1e-3, b1), 11.73348873, 1e-8);
  const TFILTERPAR b2{kTwoPi * 1e3, 2.0};
  EXPECT_EQ(BUTTERFILTERSTEPCONV(0.0, b2), 1.0);
  // The second-order step-off response undershoots to −e^(−π) at a = π.
  EXPECT_NEAR(BUTTERFILTERSTEPCONV(M_PI * std::sqrt(2.0) / b2.w, b2), -std::exp(-M_PI), 1e-15);
  EXPECT_NEAR(BUTTERFILTERSTEPCONV(20.0 / b2.w, b2), 0.0, 1e-5);
  // Each impulse response is minus the time derivative of its step-off response.
  const TFILTERPAR pars[] = {b1, b2, {kTwoPi * 1e3, 1.0}, {kTwoPi * 1e3, 0.5}, {kTwoPi * 1e3, 0.0}};
  for (int k = 0; k < 5; ++k) {
    const filter_kernel h = k < 2 ? BUTTERFILTER : GAUSSFILTER;
    const filter_kernel s = k < 2 ? BUTTERFILTERSTEPCONV : GAUSSFILTERSTEPCONV;
    for (double t : {1e-5, 1.3e-4, 7e-4}) {
      const double dt = 1e-9;
      EXPECT_NEAR(h(t, pars[k]), -(s(t + dt, pars[k]) - s(t - dt, pars[k])) / (2 * dt), 1e-5 * pars[k].w)
          << k << " " << t;
    }
    EXPECT_EQ(h(-1e-6, pars[k]), 0.0);
    EXPECT_EQ(s(-1e-6, pars[k]), 1.0);
  }
  const TFILTERPAR crit = pars[2];
  EXPECT_DOUBLE_EQ(GAUSSFILTER(2e-4, crit), crit.w * crit.w * 2e-4 * std::exp(-crit.w * 2e-4));
  // One filter through the chain routines: the kernel itself; a type without a
  // kernel gives 1.
  EXPECT_EQ(impulse(1e-3, {1, 0, 1e3, 1}), BUTTERFILTER(1e-3, b1));
  EXPECT_EQ(stepoff(1e-4, {1, 1, 1e3, 0.5}), GAUSSFILTERSTEPCONV(1e-4, pars[3]));
  EXPECT_EQ(impulse(1e-3, {1, 2, 1e3, -0.5}), 1.0);
  EXPECT_EQ(stepoff(1e-3, {1, 2, 1e3, -0.5}), 1.0);
}

TEST(FilterKernels, Errors) {
  const std::string damping = "Damping factor for RLC filter has to be 0<=F<=1";
  for (double z : {1.2, -0.1})
    for (double t : {-1.0, 1e-4}) {
      EXPECT_EQ(fatal_message([&] { GAUSSFILTER(t, {1e3, z}); }), damping);
      EXPECT_EQ(fatal_message([&] { GAUSSFILTERSTEPCONV(t, {1e3, z}); }), damping);
    }
  const TFILTERPAR b3{1e3, 3.0};
  EXPECT_EQ(BUTTERFILTER(-1e-6, b3), 0.0);
  EXPECT_EQ(BUTTERFILTERSTEPCONV(-1e-6, b3), 1.0);
  EXPECT_EQ(fatal_message([&] { BUTTERFILTER(0.0, b3); }),
            "Butterworth filter not implemented (Only 1st and 2nd order) in function ButterFilter");
  EXPECT_EQ(fatal_message([&] { BUTTERFILTERSTEPCONV(0.0, b3); }),
            "Butterworth filter not implemented (Only 1st and 2nd order) in function "
            "ButterFilterStepConv");
  struct Case {
    std::vector<double> fp;
    std::string impulse, step;
  };
  const Case cases[] = {
      {{3, 0, 1e3, 1, 0, 1e3, 1, 0, 1e3, 1},
       "More than 2 filters for synthetic system response",
       "More than 2 filters for synthetic system response"},
      {{0, 0, 1e3, 1},
       "No filters in Filterpar in ConvolveFiltersTD",
       "No filters in Filterpar in ConvolveStepFiltersTD"},
      {{2, 0, 1e3, 1, 2, 1e3, -0.5},
       "Filter 2 of a chain of two has type 2, which has no time-domain response, in ConvolveFiltersTD",
       "Filter 2 of a chain of two has type 2, which has no time-domain response, in "
       "ConvolveStepFiltersTD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fatal_message([&] { impulse(1e-4, c.fp); }), c.impulse);
    EXPECT_EQ(fatal_message([&] { stepoff(1e-4, c.fp); }), c.step);
  }
}

TEST(FilterChains, TwoEqualFirstOrderFilters) {
  const double f = 1e4, w = kTwoPi * f;
  const std::vector<double> fp = {2, 0, f, 1, 0, f, 1};
  for (double t : {0.0, 2e-6, 1.5e-5, 1e-4, 4e-4}) {
    const double h = w * w * t * std::exp(-w * t), s = w * t * std::exp(-w * t);
    EXPECT_NEAR(impulse(t, fp), h, 1e-3 * std::max(h, 1e-3 * w)) << t;
    EXPECT_NEAR(stepoff(t, fp), s, 1e-3 * std::max(s, 1e-3)) << t;
  }
  // RLC chain member at critical damping against a Butterworth pair: w²t e^(−wt)
  // convolved with w e^(−wt) is w³t²/2 e^(−wt).
  const double t = 3e-5, ref = w * w * w * t * t / 2 * std::exp(-w * t);
  EXPECT_NEAR(impulse(t, {2, 1, f, 1, 0, f, 1}), ref, 1e-3 * ref);
}

// Trapezoidal area of samples in stored order.
double area(const std::vector<double>& t, const std::vector<double>& v, std::size_t a, std::size_t b) {
  double s = 0.0;
  for (std::size_t k = a + 1; k < b; ++k) s += 0.5 * (t[k] - t[k - 1]) * (v[k] + v[k - 1]);
  return s;
}

TEST(SyntheticSR, OneFilterRamp) {
  const std::vector<double> fp = {1, 0, 1e5, 1};
  std::vector<double> t = {7.0}, v = {7.0};
  MSYNTHETICSR::MAKESYNSR(std::vector<double>{-1e-3, 0.0, 1e-5}, std::vector<double>{0.0, 1.0, 0.0}, fp, t,
                          v);
  const double W = t[2] - t[0];
  EXPECT_NEAR(W, 5.8710340e-6, 1e-12);
  EXPECT_EQ(t[1], t[0]);  // no delay for one filter
  EXPECT_NEAR(v[1], 2.0 * 1e3 / W, 1e-9 * v[1]);
  const double T = W + 1e-5 + 1e-6;
  const std::size_t nf = std::size_t(T / double(5e-8f)), nc = std::size_t(T / double(2e-7f));
  ASSERT_EQ(t.size(), 3 + nf + nc + 4);
  ASSERT_EQ(v.size(), t.size());
  EXPECT_EQ(t[3], -1e-6);
  EXPECT_EQ(t[7], t[6]);            // the fine run repeats the lead-in's last time
  EXPECT_EQ(t[7 + nf], t[6 + nf]);  // the coarse run repeats the fine run's last time
  // Rescaled, the grid's area cancels the triangle's.
  EXPECT_NEAR(area(t, v, 3, t.size()), -1e3, 1e-9);
  // After the turn-off the grid is the single-pole decay of the ramp-down corner.
  const std::size_t j1 = 7 + 40, j2 = 7 + 80;  // 2 µs and 4 µs after −0.4 µs
  EXPECT_NEAR(v[j2] / v[j1], std::exp(-kTwoPi * 1e5 * (t[j2] - t[j1])), 1e-9);
}

TEST(SyntheticSR, TwoFilterWidthFollowsTheMaximumAndCornerAtTau) {
  const double f = 1e5, w = kTwoPi * f;
  const std::vector<double> fp = {2, 0, f, 1, 0, f, 1};
  std::vector<double> t, v;
  const std::vector<double> wt = {-1e-3, 0.0, 1e-5}, wa = {0.0, 1.0, 0.0};
  MSYNTHETICSR::MAKESYNSR(wt, wa, fp, t, v);
  // w²t e^(−wt) peaks at 1/w and falls to 2.5 % of its peak at wt e^(1 − wt) = 0.025.
  const long k = std::lround((t[1] - t[0]) / double(1e-8f));
  const double D = k * double(1e-8f);
  EXPECT_NEAR(D, 1.0 / w, 1e-8);
  double x = 5.0;
  for (int it = 0; it < 50; ++it) x = 1.0 + std::log(x / 0.025);
  EXPECT_NEAR(t[2] - t[0], x / w, 1e-7);

  // A cut-off at which the chain's first table sample after 0 lies at 2.5 % of the
  // peak on the rising flank: the width is still taken on the falling side.
  double u = 0.01;  // u e^(1 − u) = 0.025 on the rising side
  for (int it = 0; it < 50; ++it) u = 0.025 * std::exp(u - 1.0);
  const double fr = u / (kTwoPi * double(1e-8f));
  std::vector<double> t3, v3;
  MSYNTHETICSR::MAKESYNSR(wt, wa, std::vector<double>{2, 0, fr, 1, 0, fr, 1}, t3, v3);
  EXPECT_NEAR(t3[2] - t3[0], x / (kTwoPi * fr), 1e-7);

  // A collinear point exactly at tau is no triangle: zero samples at its times.
  const double tau = -1e-6 - 10.0 * D, W = t[2] - t[0];
  std::vector<double> t2, v2;
  MSYNTHETICSR::MAKESYNSR(std::vector<double>{-1e-3, tau, 0.0, 1e-5},
                          std::vector<double>{0.0, 1.0 + tau / 1e-3, 1.0, 0.0}, fp, t2, v2);
  ASSERT_EQ(t2.size(), t.size() + 3);
  EXPECT_EQ(t2[3], tau);
  EXPECT_EQ(t2[4], tau + D);
  EXPECT_EQ(t2[5], tau + W);
  EXPECT_EQ(v2[3] + v2[4] + v2[5], 0.0);
  EXPECT_EQ(fatal_message([&] {
              MSYNTHETICSR::MAKESYNSR(std::vector<double>{-1e-3, -1.2e-5, 0.0, 1e-5},
                                      std::vector<double>{0.0, 0.5, 1.0, 0.0}, fp, t2, v2);
            }),
            "Waveform point is below -1us and too close to ramp off.");
}

TEST(SyntheticSR, Refusals) {
  const std::vector<double> b1 = {1, 0, 1e5, 1};
  const std::string area =
      "The area correction in synthetic system response is larger than 0.1. The response is "
      "therefore inaccurate and SynSR cannot be used.";
  struct Case {
    std::vector<double> time, amp, fp;
    std::string message;
  };
  const Case cases[] = {
      {{-1e-3, -0.9e-3, 0.0, 1e-5}, {0, 1, 1, 0}, b1, area},  // flat top: triangles cancel
      {{-0.5e-6, 0.0, 1e-5}, {0, 1, 0}, b1, area},            // no early corner
      {{-1e-3, 0.0, 1e-5}, {0, 0.99, 0}, b1, "Waveform has to be 1 at t=0 for MakeSynSR"},
      {{-2e-3, -1.5e-3, 0.0, 1e-5},
       {0, 0, 1, 0},
       b1,
       "Waveform with zero stretch longer than 0.1 ms not allowed for MakeSynSR"},
      {{-2e-3, -1.95e-3, 0.0, 1e-5}, {0, 0, 1, 0}, b1, ""},
      {{-1e-3, 0.0, 1e-5}, {-0.1, 1, 0}, b1, "Negative waveform not allowed for MakeSynSR"},
      {{-3e-6, -1e-6, 0.0, 1e-5},
       {0, 0.5, 1, 0},
       b1,
       "Waveform points are closer spaced than filter width during ramp up. Error in MakeSynSR."},
      {{-1e-3, 0.0, 1e-5},
       {0, 1, 0},
       {3, 0, 1e5, 1, 0, 1e5, 1, 0, 1e5, 1},
       "No filters in Filterpar for MakeSynSR"},
      {{-1e-3, 0.0, 1e-5}, {0, 1, 0}, {0}, "No filters in Filterpar for MakeSynSR"},
      {{-1e-3, 0.0, 1e-5}, {0, 1, 0}, {-1, 0, 1e5, 1}, "No filters in Filterpar for MakeSynSR"},
      {{-1e-3, 0.0, 1e-5},
       {0, 1, 0},
       {1, 2, 1e5, -0.5},
       "Filter 1 of type 2 has no impulse response for MakeSynSR"},
      {{-1e-3, 0.0, 1e-5},
       {0, 1, 0},
       {2, 0, 1e5, 1, 3, 1e5, 1},
       "Filter 2 of type 3 has no impulse response for MakeSynSR"},
      // A low first cut-off: its table of 1.4e8/f1 points is refused before it
      // is formed (3 Hz took 742 MB and minutes; 1e-3 Hz overflowed the count); 1 kHz passes.
      {{-1e-3, 0.0, 1e-5},
       {0, 1, 0},
       {2, 1, 1e-3, 1, 1, 4e5, 1},
       "The first filter's cut-off frequency of 0.001 Hz needs a two-filter table of 1.4e+11 points for "
       "MakeSynSR, more than 350000 (a cut-off of at least 400 Hz)"},
      {{-1e-3, 0.0, 1e-5},
       {0, 1, 0},
       {2, 1, 3, 1, 1, 4e5, 1},
       "The first filter's cut-off frequency of 3 Hz needs a two-filter table of 4.667e+07 points for "
       "MakeSynSR, more than 350000 (a cut-off of at least 400 Hz)"},
      {{-1e-3, 0.0, 1e-5},
       {0, 1, 0},
       {2, 1, 0, 1, 1, 4e5, 1},
       "The first filter's cut-off frequency of 0 Hz needs a two-filter table of inf points for "
       "MakeSynSR, more than 350000 (a cut-off of at least 400 Hz)"},
      {{-0.5, 0.0, 1e-5}, {0, 1, 0}, {2, 1, 1e3, 1, 1, 4e5, 1}, area},
      // The response grid spans the filter width and the waveform's tail: a low
      // single cut-off or a far last waveform time is refused before the grid
      // is sized (the count overflowed into a length error before).
      {{-1e3, 0.0, 1e-5},
       {0, 1, 0},
       {1, 1, 1e-3, 1},
       "The synthetic system response needs a grid of 1.468e+10 points for MakeSynSR (filter width 587.1 s, "
       "last waveform time 1e-05 s), more than 4000000"},
      {{-1e-3, 0.0, 1e300},
       {0, 1, 0},
       {1, 1, 1e5, 1},
       "The synthetic system response needs a grid of 2.5e+307 points for MakeSynSR (filter width 5.871e-06 "
       "s, "
       "last waveform time 1e+300 s), more than 4000000"},
  };
  for (const Case& c : cases) {
    std::vector<double> t, v;
    EXPECT_EQ(fatal_message([&] { MSYNTHETICSR::MAKESYNSR(c.time, c.amp, c.fp, t, v); }), c.message)
        << c.time[0] << " " << c.fp[0];
  }
}

}  // namespace
