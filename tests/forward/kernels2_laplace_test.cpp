// Inverse-Laplace transient responses: Gaver-Stehfest weights, the block kernel,
// the time-domain J1 transform and the loop responses against closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

#include "driver/merror.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/resp2_laplace.hpp"
#include "forward/transforms/frequency_to_time.hpp"
#include "forward/transforms/hankel_transforms.hpp"
#include "forward/transforms/mhankfilt.hpp"
#include "kernels2_test_util.hpp"

namespace {

using namespace RESP2_LAPLACE;
constexpr double kMu0 = 1.2566370614359173e-6;

using k2::fatal_message;

// Earth of `n` layers of conductivity sigma (S/m), each `h` m thick, and the
// transmitter and receiver at the surface.
void set_uniform_earth(int n, double sigma, double h = 10.0) {
  TKERNELSTATE& S = KernelState();
  S.NLay = n;
  for (int l = 1; l <= n; ++l) {
    S.Sigma[l] = sigma;
    S.MyR[l] = 1.0;
    S.Epsi[l] = 1.0;
    if (l < n) S.Thick[l] = h;
  }
  S.TxZ = S.RxZ = 0.0;
  S.TxX = S.TxY = S.RxX = S.RxY = 0.0;
  S.RxType = 3;
}

void ready() {
  MHANKFILT::INITHANKELFILTERS();
  RESP2_LAPLACE_INIT(12);
  LaplaceState().LaplaceFilter = MHANKFILT::GETHANKELFILTER(1.0, 0.0, 0.5, 10);
}

// Central loop on a half-space, step-off (Ward & Hohmann): h_z(t) and dh_z/dt.
double hz_off(double sigma, double a, double t) {
  const double x = std::sqrt(kMu0 * sigma / (4 * t)) * a;
  return (1 / (2 * a)) * (3 * std::exp(-x * x) / (std::sqrt(M_PI) * x) + (1 - 3 / (2 * x * x)) * std::erf(x));
}
double dhz_off(double sigma, double a, double t) {
  const double x = std::sqrt(kMu0 * sigma / (4 * t)) * a;
  return -(1 / (sigma * a * a * a * kMu0)) *
         (3 * std::erf(x) - (2 / std::sqrt(M_PI)) * x * (3 + 2 * x * x) * std::exp(-x * x));
}

// Integral of h_z(t') over 0..t by Simpson's rule in u = sqrt(t') (smooth at 0).
double integral_hz_off(double sigma, double a, double t) {
  const int n = 4000;
  const double U = std::sqrt(t), h = U / n;
  double s = 0.0;
  for (int i = 0; i <= n; ++i) {
    const double u = i * h;
    const double f = i == 0 ? 0.0 : 2 * u * hz_off(sigma, a, u * u);
    s += (i == 0 || i == n ? 1 : (i % 2 ? 4 : 2)) * f;
  }
  return s * h / 3;
}

TEST(GaverStehfest, Weights) {
  RESP2_LAPLACE_INIT(12);
  const double ref[12] = {-1.0 / 60,   16.016667,  -1247,      27554.333, -263280.83, 1324138.7,
                          -3891705.53, 7053286.33, -8005336.5, 5552830.5, -2155507.2, 359251.2};
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(LaplaceWeights[6][i], ref[i], 1e-7 * std::abs(ref[i]) + 1e-9);
  EXPECT_EQ(J_Lapset, 12);
  EXPECT_EQ(LaplaceHalfTerms, 6);
  RESP2_LAPLACE_INIT(14);
  RESP2_LAPLACE_INIT(12);
  EXPECT_EQ(J_Lapset, 12);
  EXPECT_TRUE(LaplaceWeightsReady[6] && LaplaceWeightsReady[7]);
  // sum V = 0 and sum V/k = 1, so that 1/s inverts to 1 (to the rounding of
  // the alternating weights, which grow with N).
  for (int N = 2; N <= 18; N += 2) {
    RESP2_LAPLACE_INIT(N);
    double s0 = 0, s1 = 0, vmax = 0;
    for (int k = 1; k <= N; ++k) {
      s0 += LaplaceWeights[N / 2][k - 1];
      s1 += LaplaceWeights[N / 2][k - 1] / k;
      vmax = std::max(vmax, std::abs(LaplaceWeights[N / 2][k - 1]));
    }
    EXPECT_NEAR(s0, 0.0, 1e-14 * vmax) << N;
    EXPECT_NEAR(s1, 1.0, 1e-14 * vmax) << N;
  }
  RESP2_LAPLACE_INIT(12);
  EXPECT_EQ(fatal_message([] { RESP2_LAPLACE_INIT(19); }), "J_Lapset should be <= 18 in Resp2_Laplace_Init");
  EXPECT_EQ(fatal_message([] { RESP2_LAPLACE_INIT(11); }), "J_Lapset should be even in Resp2_Laplace_Init");
  EXPECT_EQ(fatal_message([] { RESP2_LAPLACE_INIT(-3); }), "J_Lapset should be even in Resp2_Laplace_Init");
  for (int n : {0, -4})
    EXPECT_EQ(fatal_message([n] { RESP2_LAPLACE_INIT(n); }),
              "J_Lapset should be at least 2 in Resp2_Laplace_Init");
  EXPECT_EQ(J_Lapset, 12);
}

TEST(LaplaceKernel, HalfSpaceAndSplitLayers) {
  const double lam[3] = {1e-3, 0.05, 2.0};
  double lam2[3], one[3], split[3];
  for (int i = 0; i < 3; ++i) lam2[i] = lam[i] * lam[i];
  const double s = 1e4, sigma = 0.02;
  set_uniform_earth(1, sigma);
  KernelState().TxZ = -3.0;
  KernelState().RxZ = -1.0;
  KERNEL_BLOCKVERSION(lam, lam2, one, 1, s, 3);
  for (int i = 0; i < 3; ++i) {
    const double u = std::sqrt(lam2[i] + kMu0 * s * sigma);
    const double ref = std::exp(-4.0 * lam[i]) * (lam[i] - u) / ((lam[i] + u) * lam[i]);
    EXPECT_NEAR(one[i], ref, 1e-12 * std::abs(ref));
  }
  set_uniform_earth(5, sigma, 7.0);
  KernelState().TxZ = -3.0;
  KernelState().RxZ = -1.0;
  KERNEL_BLOCKVERSION(lam, lam2, split, 1, s, 3);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(split[i], one[i], 1e-13 * std::abs(one[i]));
}

TEST(J1InvLapTrans, RadiusGridAndErrors) {
  ready();
  set_uniform_earth(1, 0.01);
  LaplaceState().LaplaceTime = 1e-4;
  const struct {
    double rmin, rmax;
    int nr;
    double first;
    int ierr;
  } rows[] = {
      {2, 2, 2, std::pow(10.0, 0.3), 0},
      {0.5, 0.5, 2, std::pow(10.0, -0.3), 0},
      {10, 10, 1, 10, 0},
      {10, 100, 11, 10, 0},
      // Beyond the radius table (indices -100..100): clipped and reported.
      {1e-12, 1e-10, 1, 1e-10, 1},
  };
  for (const auto& r : rows) {
    int ierr = -9;
    J1INVLAPTRANS(r.rmin, r.rmax, ierr);
    const TRHANKELRESULTS& R = RHankelResults();
    EXPECT_EQ(ierr, r.ierr) << r.rmin;
    EXPECT_EQ(R.RHankelNR, r.nr) << r.rmin;
    EXPECT_NEAR(R.RHankelRadius[0], r.first, 1e-12 * r.first) << r.rmin;
  }
  const double kept = RHankelResults().RHankelValue[0];
  int ierr = 0;
  J1INVLAPTRANS(3, 2, ierr);
  EXPECT_EQ(ierr, -2);
  EXPECT_EQ(RHankelResults().RHankelValue[0], kept);
  // More radii than the table holds: the first 101, reported as clipped.
  J1INVLAPTRANS(1e-3, 1e9, ierr);
  EXPECT_EQ(ierr, 2);
  EXPECT_EQ(RHankelResults().RHankelNR, 101);
  EXPECT_NEAR(RHankelResults().RHankelRadius[100], 1e7, 1e-5);

  LaplaceState().LaplaceTime = 0.0;
  EXPECT_EQ(fatal_message([] {
              int e = 0;
              J1INVLAPTRANS(10, 10, e);
            }),
            "J1InvLapTrans needs the Laplace weights (Resp2_Laplace_Init), the Hankel filter and a "
            "positive time");
  LaplaceState().LaplaceTime = 1e-4;
  KernelState().RxZ = 0.001;
  EXPECT_EQ(fatal_message([] {
              int e = 0;
              J1INVLAPTRANS(10, 10, e);
            }),
            "Receiver and/or transmitter are in the ground. J1InvLapTrans only allows for "
            "transmitter and receiver int the air.");
  KernelState().RxZ = 0.0;
  // An earth without conductivity has no secondary field: zero, not a failure.
  set_uniform_earth(3, 0.0);
  J1INVLAPTRANS(10, 20, ierr);
  EXPECT_EQ(ierr, 0);
  for (int i = 0; i < RHankelResults().RHankelNR; ++i) EXPECT_EQ(RHankelResults().RHankelValue[i], 0.0);
}

TEST(J1InvLapTrans, WindowAdaptationAndAccuracyFailures) {
  ready();
  set_uniform_earth(1, 0.01);
  TLAPLACESTATE& W = LaplaceState();
  W.LaplaceWindowLow = -63;
  W.LaplaceWindowHigh = -8;
  int ierr = -9;
  // A late time needs small wavenumbers: the window widens downward, keeping
  // its residues modulo 4; an early time at a large radius lets it shrink again
  // at the low end.
  W.LaplaceTime = 1.0;
  J1INVLAPTRANS(1.0, 1.0, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_LT(W.LaplaceWindowLow, -63);
  EXPECT_EQ(((W.LaplaceWindowLow % 4) + 4) % 4, 1);
  EXPECT_EQ(((W.LaplaceWindowHigh % 4) + 4) % 4, 0);
  const int widened = W.LaplaceWindowLow;
  const double v = RHankelResults().RHankelValue[0];
  // The widened window gives the same value, to the filter sums' 1e-13 as the
  // alternating weights (up to 8e6) amplify it late in the decay (2e-5 here).
  J1INVLAPTRANS(1.0, 1.0, ierr);
  EXPECT_NEAR(RHankelResults().RHankelValue[0], v, 1e-4 * std::abs(v));
  W.LaplaceTime = 1e-9;
  J1INVLAPTRANS(1e3, 1e3, ierr);
  EXPECT_GT(W.LaplaceWindowLow, widened);
  EXPECT_GT(W.LaplaceWindowHigh, -8);
  // A NaN earth never converges upward; a (non-physical) negative conductivity
  // makes the small wavenumbers NaN, so the sum fails downward.
  set_uniform_earth(1, std::nan(""));
  W.LaplaceTime = 1e-3;
  EXPECT_EQ(fatal_message([] {
              int e = 0;
              J1INVLAPTRANS(1.0, 1.0, e);
            }),
            "Exceeds max upper Hankel coefficient and did not obtain the demanded accuracy of "
            "   1.0000000000000000E-013. The accuracy is                        NaN");
  set_uniform_earth(1, -1e-8);
  W.LaplaceWindowLow = -63;
  W.LaplaceWindowHigh = -8;
  W.LaplaceTime = 1.0;
  EXPECT_EQ(fatal_message([] {
              int e = 0;
              J1INVLAPTRANS(1.0, 1.0, e);
            }),
            "Exceeds min lower Hankel coefficient and did not obtain the demanded accuracy of "
            "   1.0000000000000000E-013. The accuracy is                        NaN");
  W.LaplaceWindowLow = -63;
  W.LaplaceWindowHigh = -8;
}

TEST(LaplaceLoops, CircularLoopOnHalfSpace) {
  ready();
  const double sigma = 0.01, a = 20.0;
  set_uniform_earth(1, sigma);
  TKERNELSTATE& S = KernelState();
  S.LoopRadius = a;
  S.PrimaryFieldFactor = 0.0;
  double st = -7.0;
  int ierr = -1;
  // Step (code 0): the secondary step-on field, i.e. minus the step-off field.
  S.Transforms.TxWaveCode = kTxWaveStep;
  TKLOOP_LAPLACE(1e-5, 1e-3, 5, 1e-6, ierr, st);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(st, -7.0);  // no static field asked for
  const TCOSSINSTATE& T = CosSinState();
  ASSERT_EQ(T.TransientN, 13);
  for (int k = 0; k < T.TransientN; ++k) {
    const double t = T.TransientTimes[k];
    EXPECT_NEAR(t, 1e-5 * std::pow(10.0, k / 5.0), 1e-12 * t);
    // Gaver-Stehfest with 12 terms: the bound the header states (4.2e-4 measured
    // from 10 us to 10 ms).
    EXPECT_NEAR(T.TransientValues[k], -hz_off(sigma, a, t), 5e-4 * hz_off(sigma, a, t)) << t;
  }
  EXPECT_NEAR(-hz_off(sigma, a, 1e-4), -1.054002e-5, 1e-10);  // the closed form itself
  // Time integral (code 2): the integral of the step-on secondary field.
  S.Transforms.TxWaveCode = kTxWaveIntegral;
  TKLOOP_LAPLACE(1e-5, 1e-3, 5, 1e-6, ierr, st);
  for (int k = 0; k < T.TransientN; k += 3) {
    const double t = T.TransientTimes[k];
    const double ref = -integral_hz_off(sigma, a, t);
    EXPECT_NEAR(T.TransientValues[k], ref, 1e-3 * std::abs(ref)) << t;
  }
  // Impulse (code 1): minus the time derivative of the step-off field, through
  // dF/ds (F itself tends to minus the primary field as s grows, which the
  // weights cannot invert: that road was 70 % off at 10 ms and changed sign from
  // 0.1 s). Twelve terms hold 1e-3 from 1 us to 1 s (6.9e-4 at 10 us).
  S.Transforms.TxWaveCode = kTxWaveImpulse;
  TKLOOP_LAPLACE(1e-6, 1.0, 2, 1e-6, ierr, st);
  ASSERT_EQ(T.TransientN, 15);
  for (int k = 0; k < T.TransientN; ++k) {
    const double t = T.TransientTimes[k];
    if (t > 1.0) continue;
    EXPECT_NEAR(T.TransientValues[k], -dhz_off(sigma, a, t), 1e-3 * std::abs(dhz_off(sigma, a, t))) << t;
  }
  S.Transforms.TxWaveCode = kTxWaveStep;
  // Static field at the centre, and an empty grid.
  S.LoopRadius = 50.0;
  S.PrimaryFieldFactor = 1.0;
  TKLOOP_LAPLACE(1e-4, 1e-4, 10, 1e-6, ierr, st);
  EXPECT_NEAR(st, 0.01, 1e-15);
  EXPECT_EQ(T.TransientN, 3);
  TKLOOP_LAPLACE(1e-3, 1e-4, 10, 1e-6, ierr, st);
  EXPECT_EQ(T.TransientN, 0);
  // Small loops work (the radius grid brackets them); too many times is fatal.
  S.LoopRadius = 0.5;
  TKLOOP_LAPLACE(1e-6, 1e-6, 10, 1e-6, ierr, st);
  EXPECT_EQ(T.TransientN, 3);
  EXPECT_LT(T.TransientValues[0], 0.0);
  // A loop below the radius grid (10^-10 m): a message, not a read out of range.
  S.LoopRadius = 1e-12;
  EXPECT_EQ(fatal_message([&] { TKLOOP_LAPLACE(1e-6, 1e-6, 10, 1e-6, ierr, st); }),
            "Dist outside range in subroutine RCalcSplines. Please report this problem");
  // A loop at the bottom of the radius grid: the transform's grid is clipped
  // there (code 1), and the loop response hands the code on.
  S.LoopRadius = 1.2e-10;
  TKLOOP_LAPLACE(1e-6, 1e-6, 10, 1e-6, ierr, st);
  EXPECT_EQ(ierr, 1);
  S.LoopRadius = 0.5;
  EXPECT_EQ(fatal_message([&] { TKLOOP_LAPLACE(1e-8, 1e2, 30, 1e-6, ierr, st); }),
            "Too many times in subroutine TKLoop_Laplace: 303 (at most 271)");
  S.PrimaryFieldFactor = 0.0;
}

// The impulse is the time derivative of the step on a layered, permeable earth
// (every branch of the kernel's recursion), loop 10 m above it: against a central
// difference of the step over t (1 +- 1e-3), 10 us to 1 ms.
TEST(LaplaceLoops, ImpulseIsTheTimeDerivativeOfTheStep) {
  ready();
  set_uniform_earth(3, 0.0);
  TKERNELSTATE& S = KernelState();
  const double sig[3] = {0.01, 0.2, 0.002}, mu[3] = {1.0, 1.0, 1.5}, h[2] = {30.0, 20.0};
  for (int l = 1; l <= 3; ++l) {
    S.Sigma[l] = sig[l - 1];
    S.MyR[l] = mu[l - 1];
    if (l < 3) S.Thick[l] = h[l - 1];
  }
  S.TxZ = S.RxZ = -10.0;
  S.LoopRadius = 20.0;
  S.PrimaryFieldFactor = 0.0;
  const TCOSSINSTATE& T = CosSinState();
  auto at = [&](int code, double t) {
    S.Transforms.TxWaveCode = code;
    double st = 0.0;
    int ierr = -1;
    TKLOOP_LAPLACE(t, t, 10, 1e-6, ierr, st);
    EXPECT_EQ(ierr, 0);
    return T.TransientValues[0];
  };
  // Later the step itself carries the weights' rounding (1e-9 of their terms),
  // which a difference quotient magnifies.
  for (double t : {1e-5, 1e-4, 1e-3}) {
    const double d = 1e-3;
    const double ref = (at(kTxWaveStep, t * (1 + d)) - at(kTxWaveStep, t * (1 - d))) / (2 * d * t);
    EXPECT_NEAR(at(kTxWaveImpulse, t), ref, 1e-5 * std::abs(ref)) << t;
  }
  S.Transforms.TxWaveCode = kTxWaveStep;
  S.TxZ = S.RxZ = 0.0;
  for (int l = 1; l <= 3; ++l) S.MyR[l] = 1.0;
}

// Regular polygon of n sides inscribed in the circle of radius a (counterclockwise).
void set_polygon(int n, double a, bool clockwise = false) {
  auto& W = KernelState().TxWires;
  W.clear();
  for (int i = 0; i < n; ++i) {
    const double p0 = 2 * M_PI * i / n, p1 = 2 * M_PI * (i + 1) / n;
    std::array<double, 4> s = {a * std::cos(p0), a * std::sin(p0), a * std::cos(p1), a * std::sin(p1)};
    if (clockwise) s = {s[2], s[3], s[0], s[1]};
    W.push_back(s);
  }
}

TEST(LaplaceLoops, PolygonLoops) {
  ready();
  const double sigma = 0.01, a = 20.0;
  set_uniform_earth(1, sigma);
  TKERNELSTATE& S = KernelState();
  S.Transforms.TxWaveCode = kTxWaveStep;
  // A square of side 2 running counterclockwise, receiver at its centre.
  S.TxWires = {{-1, -1, 1, -1}, {1, -1, 1, 1}, {1, 1, -1, 1}, {-1, 1, -1, -1}};
  S.PrimaryFieldFactor = 1.0;
  double st = 0.0;
  GETSTATICFIELD_LAPLACE(st);
  EXPECT_NEAR(st, 2 * std::sqrt(2.0) / (M_PI * 2), 1e-12);
  EXPECT_NEAR(st, 0.450158, 1e-6);
  EXPECT_EQ(S.RxX, 0.0);
  S.TxWires = {{-1, -1, -1, 1}, {-1, 1, 1, 1}, {1, 1, 1, -1}, {1, -1, -1, -1}};
  GETSTATICFIELD_LAPLACE(st);
  EXPECT_NEAR(st, -0.450158, 1e-6);
  S.RxType = 1;
  EXPECT_EQ(fatal_message([&] { GETSTATICFIELD_LAPLACE(st); }),
            "GetStaticField_Laplace only calculates the z-directed static field");
  S.RxType = 3;

  // A 256-gon inscribed in the loop of radius a equals the circular loop to
  // (N/pi) tan(pi/N) - 1 = 5e-5 (area) plus the two transforms' interpolation.
  S.LoopRadius = a;
  S.PrimaryFieldFactor = 0.0;
  int ierr = -1;
  TKLOOP_LAPLACE(1e-5, 1e-3, 3, 1e-6, ierr, st);
  const TCOSSINSTATE& T = CosSinState();
  std::vector<double> circle(T.TransientValues.begin(), T.TransientValues.begin() + T.TransientN);
  set_polygon(256, a);
  S.PrimaryFieldFactor = 1.0;
  st = 0.0;
  TKLINELOOP_LAPLACE(1e-5, 1e-3, 3, 1e-6, ierr, st);
  EXPECT_EQ(ierr, 0);
  ASSERT_EQ(T.TransientN, static_cast<int>(circle.size()));
  for (int k = 0; k < T.TransientN; ++k)
    EXPECT_NEAR(T.TransientValues[k], circle[k], 1e-3 * std::abs(circle[k])) << T.TransientTimes[k];
  EXPECT_NEAR(st, 1 / (2 * a) * (256 / M_PI) * std::tan(M_PI / 256), 1e-12);

  // More than 1000 adaptive grid points (12 per decade) end the run.
  EXPECT_EQ(fatal_message([&] { TKLINELOOP_LAPLACE(1e-40, 1e44, 0, 1e-6, ierr, st); }),
            "Too many times in subroutine TKLineLoop_Laplace: 1011 (at most 1000)");
  // Within 1000 grid points, but more than 271 of them evaluated (49 decades, the
  // decay refined nearly everywhere; the count depends on the refinement).
  {
    const std::string msg = fatal_message([&] { TKLINELOOP_LAPLACE(1e-9, 1e40, 0, 1e-6, ierr, st); });
    EXPECT_EQ(msg.rfind("Too many times in subroutine TKLineLoop_Laplace: ", 0), 0u) << msg;
    EXPECT_TRUE(msg.ends_with(" (at most 271)")) << msg;
  }
  // The adaptive grid over one decade: 15 points, at least 1, 5, 9, 13, 15.
  TKLINELOOP_LAPLACE(1e-4, 1e-3, 0, 1e-6, ierr, st);
  EXPECT_GE(T.TransientN, 5);
  EXPECT_LE(T.TransientN, 15);
  EXPECT_DOUBLE_EQ(T.TransientTimes[0], 1e-4);
  for (int k = 0; k < T.TransientN; ++k)
    EXPECT_NEAR(T.TransientValues[k], -hz_off(sigma, a, T.TransientTimes[k]),
                2e-3 * hz_off(sigma, a, T.TransientTimes[k]));

  // A receiver on a vertex or on a side ends with the distance message.
  const double c = std::cos(M_PI / 256);
  for (auto [rx, ry] : {std::pair{a, 0.0}, std::pair{a * c * c, a * c * std::sin(M_PI / 256)}}) {
    S.RxX = rx;
    S.RxY = ry;
    EXPECT_EQ(fatal_message([&] { TKLINELOOP_LAPLACE(1e-4, 1e-3, 10, 1e-6, ierr, st); }),
              "Error in subroutine TKLineLoop_Laplace, #           1 Please report this problem");
  }
  S.RxX = S.RxY = 0.0;
  // Other components give zero.
  S.RxType = 1;
  double rmin = 0, rmax = 0, v = 5;
  int mode = 0;
  LINELOOP_LAPLACE(rmin, rmax, mode, v, 1e-6, ierr);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(ierr, 0);
  S.RxType = 3;
  S.PrimaryFieldFactor = 0.0;
  S.TxWires.clear();
}

TEST(LaplaceLoops, ThreadsAgree) {
  ready();
  auto run = [](double* out) {
    ready();
    set_uniform_earth(2, 0.05, 30.0);
    KernelState().Sigma[2] = 0.002;
    KernelState().LoopRadius = 30.0;
    KernelState().TxZ = KernelState().RxZ = -5.0;
    int ierr;
    double st;
    TKLOOP_LAPLACE(1e-5, 1e-2, 4, 1e-6, ierr, st);
    for (int k = 0; k < 15; ++k) out[k] = CosSinState().TransientValues[k];
  };
  double a[15], b[15], c[15];
  run(a);
  std::thread t1(run, b), t2(run, c);
  t1.join();
  t2.join();
  // Fresh threads start from the same window; this thread's window was shaped
  // by earlier calls, which changes the sums only within their accuracy.
  for (int k = 0; k < 15; ++k) {
    EXPECT_EQ(b[k], c[k]);
    EXPECT_NEAR(a[k], b[k], 1e-9 * std::abs(b[k]));
  }
}

}  // namespace
