// Splines, interval search, piece integrals and the gate evaluation of
// convolved signals.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "forward/tem/msysrespconv.hpp"
#include "numerics/quadrature.hpp"
#include "support/fatal_message.hpp"

namespace {

using namespace MSYSRESPCONV;
using test_support::fatal_message;

// n log-spaced times from t0 to t1.
std::vector<double> log_times(double t0, double t1, int n) {
  std::vector<double> t(n);
  // Equal steps in the exponent give a constant ratio between neighbours: 61 points from 1e-6 to
  // 1e-2 are 15 per decade. n must be at least 2, since n = 1 divides zero by zero.
  for (int k = 0; k < n; ++k) t[k] = t0 * std::pow(t1 / t0, double(k) / (n - 1));
  return t;
}

TEST(Splines, StraightLinesAndLogAbscissa) {
  TFUNC F;
  INITANDSPLINELOGX(std::vector<double>{1.0, 10.0, 100.0}, std::vector<double>{0.0, 1.0, 2.0}, F);
  ASSERT_EQ(F.N, 3);
  EXPECT_EQ(F.X[0], 0.0);
  EXPECT_DOUBLE_EQ(F.X[2], std::log(100.0));
  // log10(31.6) is 1.49969, so the tolerance of 1e-3 covers the rounded abscissa, not a spline
  // error.
  EXPECT_NEAR(EVALSPLINE(F, std::log(31.6)), 1.5, 1e-3);
  // Past the last knot the spline gives 0; it does not extrapolate.
  EXPECT_EQ(EVALSPLINE(F, std::log(1000.0)), 0.0);
  // Collinear points: slope, no curvature, on both pieces.
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(F.Coef(i, 1), 1.0 / std::log(10.0), 1e-15);
    EXPECT_NEAR(F.Coef(i, 2), 0.0, 1e-15);
    EXPECT_NEAR(F.Coef(i, 3), 0.0, 1e-15);
  }
  // A second call with fewer points keeps the larger table.
  const int rows = F.Coef.Rows;
  // F is reused on purpose: after this call N, not Coef.Rows, says how many points are valid.
  INITANDSPLINE(std::vector<double>{2.0, 4.0}, std::vector<double>{1.0, 3.0}, F);
  EXPECT_EQ(F.N, 2);
  EXPECT_EQ(F.Coef.Rows, rows);
  EXPECT_EQ(EVALSPLINE(F, 3.0), 2.0);
  // The spline through a cubic's samples reproduces it away from the natural ends.
  std::vector<double> x(41), y(41);
  for (int k = 0; k <= 40; ++k) {
    x[k] = 0.05 * k;
    y[k] = std::sin(x[k]);
  }
  INITANDSPLINE(x, y, F);
  // The same j goes into every call and comes back as the piece found. The last probe lies between
  // x[29] = 1.45 and x[30] = 1.5, so j must end at 29, as the search for 1.49 does.
  int j = -1;
  for (double v = 0.5; v < 1.5; v += 0.01) EXPECT_NEAR(EVALSPLINE(F, v, &j), std::sin(v), 1e-6);
  EXPECT_EQ(j, LOCATEBISECTION(F, 1.49));
}

TEST(Splines, SearchWithAnyGuessEqualsPlainSearch) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  TFUNC F;
  std::vector<double> x(57), y(57, 0.0);
  double s = 0.0;
  // Each gap is at least 0.01, so the knots rise strictly, as a search by bisection needs. The
  // ordinates stay zero because only the search is tested.
  for (double& v : x) v = (s += 0.01 + u(rng));
  INITANDSPLINE(x, y, F);
  std::vector<double> probes = x;  // every knot, below, above and between
  probes.push_back(x.front() - 1.0);
  probes.push_back(x.back() + 1.0);
  for (int k = 0; k < 200; ++k) probes.push_back(x.front() + u(rng) * (x.back() - x.front()));
  for (double p : probes) {
    // Reference: the last knot at or below p, the last piece at the end.
    int ref = int(std::upper_bound(x.begin(), x.end(), p) - x.begin()) - 1;
    // 57 knots bound pieces 0 to 55. A point below the first knot gives -1 and one above the last
    // gives 56, but the last knot itself belongs to piece 55, whose right end it is.
    if (p > x.back()) ref = 56;
    else if (ref == 56) ref = 55;
    // The guess is only a hint: values that name no piece (-1, 56, 57, 1000) must lead to the same
    // index as good ones.
    for (int guess : {-1, 0, 1, 17, 55, 56, 57, 1000})
      ASSERT_EQ(LOCATEBISECTION(F, p, guess), ref) << p << " " << guess;
  }
  TFUNC one;
  INITANDSPLINE(std::vector<double>{1.0}, std::vector<double>{1.0}, one);
  EXPECT_EQ(fatal_message([&] { LOCATEBISECTION(one, 1.0); }),
            " Error - too short vector in LocateBisection");
}

TEST(PieceIntegral, EqualsQuadratureForRandomCubics) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  TFUNC F;
  // One piece is filled in by hand, without the spline fit, so its coefficients can be arbitrary.
  // The abscissae are logarithms of time.
  F.N = 2;
  F.X = {std::log(1e-5), std::log(3e-5)};
  F.Coef.assign(2, 4);
  for (int trial = 0; trial < 20; ++trial) {
    for (int c = 0; c < 4; ++c) F.Coef(0, c) = u(rng) * std::pow(10.0, c);
    // 1 + u lies between 0 and 2, so lo falls in the first 60 % of the piece and hi in the last 40
    // %. The limits are therefore in order and inside the piece, and none of the errors below can
    // fire.
    const double lo = F.X[0] + 0.3 * (F.X[1] - F.X[0]) * (1 + u(rng));
    const double hi = F.X[1] - 0.2 * (F.X[1] - F.X[0]) * (1 + u(rng));
    double ref = 0.0, err = 0.0, flag = 0.0;
    int nofun = 0;
    // The limits of the analytic routine are log times, but its integral is over t itself, so the
    // quadrature runs from exp(lo) to exp(hi) and takes the logarithm inside the integrand.
    MCLASSICNUMERICS::QUANC8DOUBLE([&](const double& t) { return EVALSPLINE(F, std::log(t)); }, std::exp(lo),
                                   std::exp(hi), 0.0, 1e-14, ref, err, nofun, flag);
    ASSERT_EQ(flag, 0.0);
    EXPECT_NEAR(ANALYTICGATEINTEGRATION(F, 0, lo, hi), ref, 1e-12 * std::abs(ref) + 1e-20);
  }
  EXPECT_EQ(ANALYTICGATEINTEGRATION(F, 0, F.X[0], F.X[0]), 0.0);
  const double a = F.X[0], b = F.X[1];
  // Both limits lie on the piece's ends, so only their order is wrong here; the next two calls
  // keep the order and move one limit outside.
  EXPECT_EQ(fatal_message([&] { ANALYTICGATEINTEGRATION(F, 0, b, a); }),
            "Upper limit less than lower limit in AnalyticGateIntegration");
  EXPECT_EQ(fatal_message([&] { ANALYTICGATEINTEGRATION(F, 0, a - 1e-3, b); }),
            "Lower limit outside function interval index in AnalyticGateIntegration");
  EXPECT_EQ(fatal_message([&] { ANALYTICGATEINTEGRATION(F, 0, a, b + 1e-3); }),
            "Upper limit outside function interval index in AnalyticGateIntegration");
}

// Signal y = A + B ln t: its log-time spline is exact, and the average over
// [o, c] is [t (A + B ln t − B)] from o to c over c − o.
constexpr double kA = 0.3, kB = -0.7;
double signal(double t) { return kA + kB * std::log(t); }
double closed_average(double o, double c) {
  // The division needs c > o, so gates of zero or negative width cannot be compared with this
  // function and have their own checks.
  auto F = [](double t) { return t * (kA + kB * std::log(t) - kB); };
  return (F(c) - F(o)) / (c - o);
}

TEST(Gates, AveragesOfALogLinearSignal) {
  const std::vector<double> t = log_times(1e-6, 1e-2, 61);
  std::vector<double> y(t.size());
  for (std::size_t k = 0; k < t.size(); ++k) y[k] = signal(t[k]);
  // The first gate opens at the signal's first time and the fourth closes at its last, so both
  // ends of the range count as inside. The third spans about 23 sample intervals, which tests the
  // sum over many pieces.
  const std::vector<double> open = {1e-6, 1.3e-5, 2e-4, 3e-3, 5e-4, 8e-4};
  const std::vector<double> close = {2e-6, 1.9e-5, 7e-3, 1e-2, 5e-4, 7e-4};
  std::vector<double> out(open.size());
  FULLWAVEGATEINTECONVSIGNAL(t, y, open, close, 0, out);
  for (int g = 0; g < 4; ++g)
    EXPECT_NEAR(out[g], closed_average(open[g], close[g]), 1e-12 * std::abs(out[g])) << g;
  EXPECT_NEAR(out[4], signal(5e-4), 1e-12);  // zero width: the signal at that time
  EXPECT_EQ(out[5], 0.0);                    // open after close

  // Pulses: one of factor 1 equals the plain average; +1, −1 of period P give
  // the gate average less the shifted one.
  const double P = 2e-3;
  // The number of responses is set before each is filled by its index. This state outlives the
  // call, and the gate calls below pick a response by that index.
  SETNSYSRESP(2);
  SETSYSRESP(t, y, 1, 1, 0.0, {});
  SETSYSRESP(t, y, 2, 2, P, std::vector<double>{1.0, -1.0});
  // With the shift of 2e-3 the last gate closes at 1e-2, just at the signal's end.
  const std::vector<double> o2 = {1e-5, 1e-4, 1e-3}, c2 = {2e-5, 4e-4, 8e-3};
  std::vector<double> plain(3), one(3), two(3);
  // Without the final flag the pulses are left out even though response 1 is named.
  FULLWAVEGATEINTECONVSIGNAL(t, y, o2, c2, 1, plain);
  FULLWAVEGATEINTECONVSIGNAL(t, y, o2, c2, 1, one, true);
  FULLWAVEGATEINTECONVSIGNAL(t, y, o2, c2, 2, two, true);
  for (int g = 0; g < 3; ++g) {
    EXPECT_EQ(one[g], plain[g]);
    EXPECT_NEAR(two[g], closed_average(o2[g], c2[g]) - closed_average(o2[g] + P, c2[g] + P),
                1e-12 * std::abs(closed_average(o2[g], c2[g])));
  }
  // The shifted last gate closes after the signal.
  const std::vector<double> late = {9e-3};
  // The gate at 9e-3 is inside the signal, but the second pulse reads it at 1.1e-2, past the end
  // at 1e-2.
  EXPECT_EQ(fatal_message([&] { FULLWAVEGATEINTECONVSIGNAL(t, y, late, late, 2, out, true); }),
            "GateClose is higher than the last time in the convoluted signal in GateInteConvSignal");
  // The open time is tested first.
  const std::vector<double> early = {5e-7}, after = {2e-2};
  EXPECT_EQ(fatal_message([&] { FULLWAVEGATEINTECONVSIGNAL(t, y, early, after, 0, out); }),
            "GateOpen is lower than the first time in the convoluted signal in GateInteConvSignal");
  EXPECT_EQ(fatal_message([&] { FULLWAVEGATEINTECONVSIGNAL(t, y, late, after, 0, out); }),
            "GateClose is higher than the last time in the convoluted signal in GateInteConvSignal");
}

TEST(Gates, CentreValues) {
  const std::vector<double> t = log_times(1e-6, 1e-2, 41);
  std::vector<double> y(t.size());
  for (std::size_t k = 0; k < t.size(); ++k) y[k] = signal(t[k]);
  const std::vector<double> centres = {t[0], t[7], 0.5 * (t[10] + t[11]), 3.3e-4, t[40]};
  std::vector<double> spline(5), line(5);
  CONVSIGNALGATECENTEREVAL(t, y, centres, spline);
  CONVSIGNALGATECENTEREVAL(t, y, centres, line, true);
  EXPECT_EQ(spline[0], y[0]);
  EXPECT_EQ(spline[1], y[7]);
  EXPECT_NEAR(spline[2], signal(centres[2]), 1e-13);
  EXPECT_NEAR(spline[3], signal(3.3e-4), 1e-13);
  EXPECT_NEAR(spline[4], y[40], 1e-13);
  EXPECT_EQ(line[0], y[0]);
  EXPECT_EQ(line[1], y[7]);
  // Halfway in t the straight line gives the mean of the two samples. That is about 4.6e-3 above
  // the log-time spline's value here, so the two modes cannot be confused.
  EXPECT_NEAR(line[2], 0.5 * (y[10] + y[11]), 1e-15);
  EXPECT_EQ(line[4], y[40]);
  for (bool linear : {false, true}) {
    // One time out of range refuses the whole call, although 1e-3 is valid.
    EXPECT_EQ(fatal_message([&] {
                CONVSIGNALGATECENTEREVAL(t, y, std::vector<double>{1e-3, 9e-7}, line, linear);
              }),
              "Splines to time earlier than any calculated value in ConvSignalGateCenterEval");
    EXPECT_EQ(
        fatal_message([&] { CONVSIGNALGATECENTEREVAL(t, y, std::vector<double>{1.1e-2}, line, linear); }),
        "Splines to time later than any calculated value in ConvSignalGateCenterEval");
  }
}

TEST(Gates, ThreadsEqualOneThread) {
  constexpr int kJobs = 64;
  auto run = [](int job, std::vector<double>& avg, std::vector<double>& cen) {
    // Job sizes run from 50 to 491 points, so a thread's successive jobs differ in length and
    // leftovers from a longer one would show.
    const std::vector<double> t = log_times(1e-6, 1e-2, 50 + 7 * job);
    std::vector<double> y(t.size());
    for (std::size_t k = 0; k < t.size(); ++k) y[k] = std::exp(-t[k] * (1e3 + 10 * job)) / t[k];
    const std::vector<double> open = log_times(2e-6, 4e-3, 20), close = log_times(3e-6, 5e-3, 20);
    avg.assign(20, 0.0);
    cen.assign(20, 0.0);
    FULLWAVEGATEINTECONVSIGNAL(t, y, open, close, 1, avg, job % 2 == 0);
    CONVSIGNALGATECENTEREVAL(t, y, open, cen, job % 3 == 0);
  };
  // The pulses are set once, before the threads start; run only uses them, so all jobs share the
  // same pair.
  SETNSYSRESP(1);
  SETSYSRESP(std::vector<double>{0.0}, std::vector<double>{0.0}, 1, 2, 1e-5, std::vector<double>{1.0, -0.5});
  std::vector<std::vector<double>> a1(kJobs), c1(kJobs), aN(kJobs), cN(kJobs);
  for (int j = 0; j < kJobs; ++j) run(j, a1[j], c1[j]);
#pragma omp parallel for num_threads(8) schedule(dynamic)
  // Each job writes only to its own vectors. The reversed order gives threads a different sequence
  // of sizes from the serial pass, and the results must still match bit for bit.
  for (int j = kJobs - 1; j >= 0; --j) run(j, aN[j], cN[j]);
  EXPECT_EQ(aN, a1);
  EXPECT_EQ(cN, c1);
}

}  // namespace
