// Response spline, adaptive sampling and the convolution with a system response.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "driver/mparveloinc.hpp"
#include "driver/mtcon.hpp"
#include "forward/tem/msysrespconv.hpp"
#include "numerics/quadrature.hpp"
#include "support/fatal_message.hpp"

namespace {

using namespace MSYSRESPCONV;
using test_support::fatal_message;
namespace Pos = MPARVELOINC::Pos;

class SysRespConv : public ::testing::Test {
 protected:
  void SetUp() override { MPARVELOINC::INITCON(); }
  void TearDown() override { MPARVELOINC::INITCON(); }
};

// Points t_j = first·q^j whose index is a multiple of e or among the two first
// and two last of an h-point grid.
int first_pass_count(int h, int e) {
  int n = 0;
  for (int j = 0; j < h; ++j) n += (j % e == 0 || j <= 1 || j >= h - 2);
  return n;
}

double quanc8(auto f, double a, double b) {
  double r = 0.0, err = 0.0, flag = 0.0;
  int nofun = 0;
  MCLASSICNUMERICS::QUANC8DOUBLE(f, a, b, 0.0, 1e-14, r, err, nofun, flag);
  return r;
}

TEST_F(SysRespConv, SamplingGridsAndEvaluationCounts) {
  std::vector<double> t, v;
  int n = 0, calls = 0;
  auto line = [&](double s) {
    ++calls;
    return 2.0 - 0.5 * std::log(s);
  };
  // TMax = TMin: two samples, one fine step apart.
  ADAPTIVESAMPLING(1e-5, 1e-5, line, n, t, v, true);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(t[0], 1e-5);
  EXPECT_DOUBLE_EQ(t[1], 1e-5 * std::pow(10.0, 1.0 / 24));
  // TMax below TMin by more than a fine step: nothing; by less: TMin alone.
  ADAPTIVESAMPLING(1e-5, 0.8e-5, line, n, t, v, true);
  EXPECT_EQ(n, 0);
  ADAPTIVESAMPLING(1e-5, 0.99e-5, line, n, t, v, true);
  EXPECT_EQ(n, 1);
  // Straight in the test coordinates: only the first pass is evaluated, in ln t
  // for a + b ln t, and in ln t / ln v for a power law.
  const TSAMPLINGDENSITIES d{12, 48};
  const int h = int(std::floor(std::log10(1e-2 / 1e-6) * 48)) + 2;
  calls = 0;
  ADAPTIVESAMPLING(1e-6, 1e-2, line, n, t, v, true, false, 0.01, d);
  EXPECT_EQ(calls, first_pass_count(h, 4));
  EXPECT_EQ(n, calls);
  calls = 0;
  auto power = [&](double s) {
    ++calls;
    return std::pow(s, -2.5);
  };
  ADAPTIVESAMPLING(1e-6, 1e-2, power, n, t, v, true, true, 1e-6, d);
  EXPECT_EQ(calls, first_pass_count(h, 4));
  EXPECT_DOUBLE_EQ(v[2], std::pow(t[2], -2.5));  // values, not their logarithms
  // A kink in ln t is refined to the finest step around it and nowhere else.
  calls = 0;
  auto kink = [&](double s) {
    ++calls;
    return 10.0 + std::abs(std::log(s / 3e-4));
  };
  ADAPTIVESAMPLING(1e-6, 1e-2, kink, n, t, v, true, false, 1e-3, d);
  EXPECT_GT(calls, first_pass_count(h, 4));
  EXPECT_EQ(calls, n);                         // no point is evaluated twice
  double finest_near = 1e9, finest_far = 1e9;  // smallest steps, in fine steps
  for (int k = 0; k + 1 < n; ++k) {
    const double step = std::log10(t[k + 1] / t[k]) * 48;
    const double off = std::abs(std::log10(t[k] / 3e-4));
    if (off < 0.25) finest_near = std::min(finest_near, step);
    else if (t[k] > 1e-5 && t[k] < 1e-3) finest_far = std::min(finest_far, step);
  }
  EXPECT_NEAR(finest_near, 1.0, 1e-9);
  EXPECT_NEAR(finest_far, 4.0, 1e-9);
  // A value of exactly the marker counts as missing and is left out.
  auto marker = [&](double s) { return s > 1e-4 ? kSampleMissing : 1.0; };
  ADAPTIVESAMPLING(1e-6, 1e-2, marker, n, t, v, true, false, 0.01, d);
  for (int k = 0; k < n; ++k) EXPECT_LE(t[k], 1e-4);
  // Far more than 600 points (100 and 102,400 per decade), all evaluated: the
  // arrays grow.
  auto wiggle = [&](double s) { return 2.0 + std::sin(40.0 * std::log(s)); };
  ADAPTIVESAMPLING(1e-4, 1e-3, wiggle, n, t, v, true, false, 1e-12, {100, 102400});
  EXPECT_EQ(n, 102402);
  EXPECT_EQ(v[n - 1], wiggle(t[n - 1]));
}

TEST_F(SysRespConv, ResponseSpline) {
  // Times (−1e-4, 0, ...): with the flag the first piece is the straight line and
  // the natural spline starts at 0; without it the spline runs through all points.
  const std::vector<double> t{-1e-4, 0.0, 1e-4, 3e-4, 6e-4}, v{-2.0, -2.0, 1.0, 0.5, 0.2};
  UPDATERESP(t, v, 5, true);
  const TFUNC& R = RespSpline();
  ASSERT_EQ(R.N, 5);
  EXPECT_EQ(R.Coef(0, 1), 0.0);
  EXPECT_EQ(R.Coef(0, 2), 0.0);
  EXPECT_EQ(R.Coef(0, 3), 0.0);
  EXPECT_EQ(R.Coef(1, 2), 0.0);  // natural end at t = 0
  EXPECT_NE(R.Coef(1, 1), 0.0);
  UPDATERESP(t, v, 5);
  EXPECT_NE(R.Coef(0, 3), 0.0);
  EXPECT_NE(R.Coef(1, 2), 0.0);
  // No positive time: all pieces straight, nothing read beyond the samples.
  const std::vector<double> tn{-3.0, -2.0, 0.0}, vn{1.0, 3.0, 4.0};
  UPDATERESP(tn, vn, 3, true);
  EXPECT_EQ(R.Coef(0, 1), 2.0);
  EXPECT_EQ(R.Coef(1, 1), 0.5);
  EXPECT_EQ(EVALSPLINE(R, -1.0), 3.5);
}

TEST_F(SysRespConv, EarlyTimesAndSystemResponseValues) {
  std::vector<double> to, vo;
  const std::vector<double> t{1e-6, 2e-6, 4e-6}, v{5.0, 4.0, 1.0};
  int n = 0;
  ADDRESPEARLYTIMES(t, v, 3, to, vo, n);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(to[0], 0.0);
  EXPECT_DOUBLE_EQ(vo[0], 6.0);
  EXPECT_EQ(to[3], 4e-6);
  const std::vector<double> t0{0.0, 1.0}, v0{3.0, 2.0};
  ADDRESPEARLYTIMES(t0, v0, 2, to, vo, n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(vo[0], 3.0);
  ADDRESPEARLYTIMES(t, v, 1, to, vo, n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(vo[0], 5.0);

  SETNSYSRESP(1);
  SETSYSRESP(std::vector<double>{-1.0, 1.0, 2.0}, std::vector<double>{0.0, 4.0, 1.0}, 1, 1, 0.0, {});
  double s = -1.0;
  for (double x : {-1.0, 2.0, 5.0}) {
    EVALUATESYSTEMRESPONSE(1, x, s);
    EXPECT_EQ(s, 0.0) << x;
  }
  EVALUATESYSTEMRESPONSE(1, 0.5, s);
  EXPECT_EQ(s, 3.0);
  EVALUATESYSTEMRESPONSE(2, 0.5, s);
  EXPECT_EQ(s, 0.0);
}

TEST_F(SysRespConv, PieceIntegralEqualsQuadrature) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  SETNSYSRESP(1);
  const std::vector<double> T{0.0, 0.7, 1.5, 2.0};
  SETSYSRESP(T, std::vector<double>{u(rng), u(rng), u(rng), u(rng)}, 1, 1, 0.0, {});
  std::vector<double> x{0.0, 0.4, 1.1, 1.3, 2.5}, y(5);
  for (double& v : y) v = u(rng);
  UPDATERESP(x, y, 5);
  const TFUNC& E = RespSpline();
  const TFUNC& S = SysResp[0];
  for (int trial = 0; trial < 200; ++trial) {
    const int k = trial % 3, m = (trial / 3) % 4;
    double b = S.X[k] + (0.5 + 0.5 * u(rng)) * (S.X[k + 1] - S.X[k]);
    double c = S.X[k] + (0.5 + 0.5 * u(rng)) * (S.X[k + 1] - S.X[k]);
    if (b > c) std::swap(b, c);
    const double t = 3.0 * u(rng);
    const double* e = E.Coef.row(m);
    auto f = [&](const double& tau) {
      const double w = t - tau - E.X[m];
      return (S.Coef(k, 0) + S.Coef(k, 1) * (tau - S.X[k])) * (e[0] + w * (e[1] + w * (e[2] + w * e[3])));
    };
    double v = 0.0;
    CONVINTANA(b, c, t, k, m, 1, v);
    const double ref = quanc8(f, b, c);
    ASSERT_NEAR(v, ref, 1e-12 * std::max(1.0, std::abs(ref))) << trial;
  }
  double v = 1.0;
  CONVINTANA(0.2, 0.2, 1.0, 0, 0, 1, v);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(fatal_message([&] { CONVINTANA(0.3, 0.2, 1.0, 0, 0, 1, v); }),
            " Error - lower limit higher than upper limit in ConvIntAna");
  EXPECT_EQ(fatal_message([&] { CONVINTANA(0.6, 0.8, 1.0, 1, 0, 1, v); }),
            " Error - lower limit out of range in ConvIntAna");
  EXPECT_EQ(fatal_message([&] { CONVINTANA(0.6, 0.8, 1.0, 0, 0, 1, v); }),
            " Error - upper limit out of range in ConvIntAna");
}

TEST_F(SysRespConv, ConvolutionClosedFormsAndQuadrature) {
  // Boxcar 1 on [0, T] with a linear earth a + bs: aT + b(tT − T²/2) where the
  // earth covers [t − T, t]; a t + b t²/2 for t < T (the earth is 0 before 0).
  const double T = 2e-5, a = 3.0, b = -1e4;
  SETNSYSRESP(2);
  SETSYSRESP(std::vector<double>{0.0, T}, std::vector<double>{1.0, 1.0}, 1, 1, 0.0, {});
  std::vector<double> x, e;
  for (int j = 0; j < 30; ++j) {
    x.push_back(j == 0 ? 0.0 : 1e-6 * std::pow(1.3, j));
    e.push_back(a + b * x.back());
  }
  UPDATERESP(x, e, int(x.size()));
  for (double t : {3e-5, 1e-4, 1.3e-3, x.back()}) {
    double y = 0.0;
    SYSRESPCONV(t, 1, y);
    EXPECT_NEAR(y, a * T + b * (t * T - T * T / 2), 1e-12 * std::abs(a * T)) << t;
  }
  for (double t : {1e-6, 1.5e-5}) {
    double y = 0.0;
    SYSRESPCONV(t, 1, y);
    EXPECT_NEAR(y, a * t + b * t * t / 2, 1e-12 * a * T) << t;
  }
  // A system response of many pieces starting before 0 against the quadrature of
  // S(τ)E(t − τ), also where t − T_0 lies beyond the last earth sample.
  std::vector<double> ts, vs;
  for (int k = 0; k < 12; ++k) {
    ts.push_back(-3e-5 + 1e-5 * k * (1.0 + 0.1 * k));
    vs.push_back(std::sin(7.0 * k) + 0.2);
  }
  SETSYSRESP(ts, vs, 2, 1, 0.0, {});
  for (std::size_t j = 0; j < x.size(); ++j) e[j] = std::exp(-x[j] / 3e-4) * (1.0 + 1e3 * x[j]);
  UPDATERESP(x, e, int(x.size()));
  const TFUNC& E = RespSpline();
  for (double t : {-1e-5, 5e-6, 4e-5, 3e-4, 2e-3, x.back() + 2e-5, x.back() + 1e-3}) {
    auto f = [&](const double& tau) {
      double s = 0.0;
      EVALUATESYSTEMRESPONSE(2, tau, s);
      return s * EVALSPLINE(E, t - tau);
    };
    double ref = 0.0;
    for (std::size_t k = 0; k + 1 < ts.size(); ++k) ref += quanc8(f, ts[k], ts[k + 1]);
    double y = 0.0;
    SYSRESPCONV(t, 2, y);
    EXPECT_NEAR(y, ref, 1e-10 * 1e-4) << t;
  }
  // The first sample after t, or a response of one sample: 0.
  double y = 1.0;
  SYSRESPCONV(-4e-5, 2, y);
  EXPECT_EQ(y, 0.0);
  SETSYSRESP(std::vector<double>{1e-6}, std::vector<double>{1.0}, 1, 1, 0.0, {});
  SYSRESPCONV(1e-4, 1, y);
  EXPECT_EQ(y, 0.0);
}

TEST_F(SysRespConv, AdaptiveConvolutionGrids) {
  SETNSYSRESP(2);
  SETSYSRESP(std::vector<double>{0.0, 1e-5, 3e-5}, std::vector<double>{0.0, 1.0, 0.0}, 1, 1, 0.0, {});
  std::vector<double> x{0.0}, e{1.0};
  for (int j = 1; j < 60; ++j) {
    x.push_back(1e-7 * std::pow(10.0, j / 10.0));
    e.push_back(std::pow(x.back() + 1e-5, -1.5));
  }
  UPDATERESP(x, e, int(x.size()));
  std::vector<double> t, v;
  int n = 0;
  // tmax = tmin: tmin/q, tmin, tmin·q, tmin·q², all evaluated.
  ADAPTIVESAMPLINGCONVOLUTION(1e-4, 1e-4, 1, n, t, v);
  ASSERT_EQ(n, 4);
  const double q = std::pow(10.0, 1.0 / 96);
  EXPECT_DOUBLE_EQ(t[0], 1e-4 / q);
  EXPECT_DOUBLE_EQ(t[3], 1e-4 * q * q);
  // Each value is the convolution at its time.
  ADAPTIVESAMPLINGCONVOLUTION(1e-5, 1e-2, 1, n, t, v);
  for (int k = 0; k < n; ++k) {
    double y = 0.0;
    SYSRESPCONV(t[k], 1, y);
    ASSERT_EQ(v[k], y);
  }
  // Settings are read at every call: 100 per decade refined ten times
  // (102,400 per decade): far more than 600 points.
  MTCON::SET(MPARVELOINC::AllConAt(Pos::SRConvCoarsestSampling), std::int32_t(100));
  MTCON::SET(MPARVELOINC::AllConAt(Pos::SRConvNSamplingSteps), std::int32_t(10));
  MTCON::SET(MPARVELOINC::AllConAt(Pos::SRConvRefinementLimit), 1e-10);
  ADAPTIVESAMPLINGCONVOLUTION(1e-4, 2e-4, 1, n, t, v);
  EXPECT_GT(n, 20000);
  EXPECT_LE(n, int(std::floor(std::log10(2.0) * 102400)) + 4);
  double y = 0.0;
  SYSRESPCONV(t[n - 1], 1, y);
  EXPECT_EQ(v[n - 1], y);
}

TEST_F(SysRespConv, Errors) {
  SETNSYSRESP(2);
  SETSYSRESP(std::vector<double>{0.0, 1.0}, std::vector<double>{1.0, 1.0}, 1, 1, 0.0, {});
  // A fresh thread has no response spline.
  std::string fresh;
  std::thread([&] {
    fresh = fatal_message([] {
      double y;
      SYSRESPCONV(1.0, 1, y);
    });
  }).join();
  EXPECT_EQ(fresh, "Non initialized functions in the system convolution");
  UPDATERESP(std::vector<double>{0.0, 1.0}, std::vector<double>{1.0, 2.0}, 2);
  double y = 0.0;
  for (int r : {2, 3, 0})
    EXPECT_EQ(fatal_message([&] { SYSRESPCONV(1.0, r, y); }),
              "Non initialized functions in the system convolution")
        << r;
  UPDATERESP(std::vector<double>{0.0}, std::vector<double>{1.0}, 1);
  EXPECT_EQ(fatal_message([&] { SYSRESPCONV(1.0, 1, y); }), " Error - too short vector in LocateBisection");
}

}  // namespace
