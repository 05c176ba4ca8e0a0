// Limited-memory BFGS minimiser: set-up, the module dot product, the two-loop
// direction against the dense inverse-Hessian update, the cubic step choice and
// the strong Wolfe line search on one-dimensional functions with known steps.
#include "inversion/mlbfgs.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "inversion/mlbfgs_line.hpp"
#include "support/fatal_message.hpp"

namespace {

double no_objective(std::span<const double>, std::optional<int>) { return 0.0; }
void no_gradient(double, std::span<const double>, std::span<double>, int) {}

struct Minimiser : ::testing::Test {
  void SetUp() override { MLBFGS::reset_for_tests(); }
  void TearDown() override { MLBFGS::reset_for_tests(); }
};

// ---- set-up ---------------------------------------------------------------------

TEST_F(Minimiser, SetupDefaultsForLeftOutAndMinusOneArguments) {
  for (bool minus_one : {false, true}) {
    MLBFGS::reset_for_tests();
    if (minus_one) MLBFGS::SETMINIMIZATION(no_objective, no_gradient, 3, -1, -1.0, -1.0, -1, -1, -1.0, -1);
    else MLBFGS::SETMINIMIZATION(no_objective, no_gradient, 3);
    const auto& s = MLBFGS::State();
    EXPECT_EQ(s.NCorr, 5);
    EXPECT_EQ(s.ModelTol, 1e-6);
    EXPECT_EQ(s.ObjectiveTol, 1e-6);
    EXPECT_EQ(s.MaxIter, 100);
    EXPECT_EQ(s.MaxFunctionCalls, 100);
    EXPECT_EQ(s.LineSearchType, 1);
    EXPECT_EQ(s.PrintLevel, 1);
    EXPECT_EQ(s.FirstStepLength, -1.0);
    EXPECT_EQ(s.LS3InitStepLength, 1.0);
    EXPECT_EQ(s.SimpleMaxTrials, 19);
    EXPECT_EQ(s.SimpleTrialSteps.size(), 21u);
    EXPECT_EQ(s.StepHistory.size(), 15u);
    EXPECT_EQ(s.WolfeDelta, 0.009999999776482582);
    EXPECT_EQ(s.WolfeSigma, 0.8999999761581421);
  }
}

TEST_F(Minimiser, SimpleTrialLimitFollowsObjectiveTolerance) {
  struct Case {
    double tol;
    int trials;
    std::size_t table;
  };
  for (const Case& c : {Case{1e-6, 19, 21}, Case{1e-4, 13, 15}, Case{1.0, 0, 2}, Case{0.0, INT_MIN, 0},
                        Case{4.0, -2, 0}, Case{2.0, -1, 1}}) {
    MLBFGS::reset_for_tests();
    MLBFGS::SETMINIMIZATION(no_objective, no_gradient, 2, std::nullopt, std::nullopt, c.tol);
    EXPECT_EQ(MLBFGS::State().SimpleMaxTrials, c.trials) << c.tol;
    EXPECT_EQ(MLBFGS::State().SimpleTrialObjectives.size(), c.table) << c.tol;
  }
}

TEST_F(Minimiser, IterationLimitSetsPrintLevelOrSkipsAllocation) {
  MLBFGS::SETMINIMIZATION(no_objective, no_gradient, 2, std::nullopt, std::nullopt, std::nullopt, 1);
  EXPECT_EQ(MLBFGS::State().PrintLevel, 0);

  MLBFGS::reset_for_tests();
  MLBFGS::State().NFunctionCalls = 7;
  MLBFGS::State().NGradientCalls = 3;
  // A bad line-search type is not even looked at when MaxIter is 0.
  MLBFGS::SETMINIMIZATION(no_objective, no_gradient, 2, std::nullopt, std::nullopt, std::nullopt, 0, 9);
  EXPECT_TRUE(MLBFGS::State().CurrentModel.empty());
  EXPECT_TRUE(MLBFGS::State().StepHistory.empty());
  EXPECT_EQ(MLBFGS::State().NFunctionCalls, 7);
  EXPECT_EQ(MLBFGS::State().NGradientCalls, 3);
}

TEST_F(Minimiser, SetupRefusesBadSettingsInOrder) {
  struct Case {
    std::optional<int> ncorr;
    std::optional<double> model_tol, objective_tol;
    std::optional<int> line_search;
    std::string message;
  };
  const std::string ls = "BFGS: Line search type not valid. In confile write LineSearch type 101 to 104";
  const std::vector<Case> cases = {
      {0, -0.5, -0.5, 5, "Number of terms stored in the LBFGS routine has to be larger than 1"},
      {1, -0.5, -0.5, 5,
       "BFGS: Convergence criteria for the tolerance of model parameter has to be larger than 0"},
      {1, 0.0, -0.5, 5,
       "BFGS: Convergence criteria for the tolerance of objective function has to be larger than 0"},
      {1, 0.0, 0.0, 5, ls},
      {1, 0.0, 0.0, -2, ls},
      {1, 0.0, 0.0, -1, ""},
      {1, 0.0, 0.0, 0, ""},
      {1, 0.0, 0.0, 4, ""},
  };
  for (const Case& c : cases) {
    MLBFGS::reset_for_tests();
    const std::string msg = test_support::fatal_message([&] {
      MLBFGS::SETMINIMIZATION(no_objective, no_gradient, 2, c.ncorr, c.model_tol, c.objective_tol,
                              std::nullopt, c.line_search);
    });
    EXPECT_EQ(msg, c.message) << c.line_search.value();
  }
  EXPECT_EQ(MLBFGS::State().NCorr, 1);
  MLBFGS::SETMINIMIZATION(no_objective, no_gradient, 2, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, -1);
  EXPECT_EQ(MLBFGS::State().LineSearchType, 1);
}

TEST_F(Minimiser, WolfeParameterSetterKeepsMinusOneArguments) {
  MLBFGS::SETBFGSWOLFELINESEARCHPAR(-1.0, 0.5, {-1.0, 0.2, -1.0});
  const auto& s = MLBFGS::State();
  EXPECT_EQ(s.WolfeDelta, double(0.01f));
  EXPECT_EQ(s.WolfeSigma, 0.5);
  EXPECT_EQ(s.WolfeTau, (std::array<double, 3>{3.0, 0.2, 0.5}));
}

// ---- DDOT -------------------------------------------------------------------------

TEST(MinimiserDot, FixedSummationOrderAndIncrements) {
  EXPECT_EQ(MLBFGS::DDOT(0, {}, 1, {}, 1), 0.0);
  const std::vector<double> ones(7, 1.0);
  // N 3: the three leading products in order; (1e16 + 1) + 1 rounds back to 1e16
  // at each step, where a pairwise sum would keep the 2.
  EXPECT_EQ(MLBFGS::DDOT(3, std::vector<double>{1e16, 1.0, 1.0}, 1, ones, 1), 1e16);
  // N 7: two leading products, then one group of five summed on its own before it
  // is added: 1e16 + (1 + 1 + 1 + 1 - 1e16) = 4, sequential addition would give 0.
  EXPECT_EQ(MLBFGS::DDOT(7, std::vector<double>{1e16, 0.0, 1.0, 1.0, 1.0, 1.0, -1e16}, 1, ones, 1), 4.0);
  // A negative increment walks DX from its far end: DX(N) pairs with DY(1).
  const std::vector<double> dx{1.0, 2.0, 3.0};
  const std::vector<double> dy{10.0, 100.0, 1000.0};
  EXPECT_EQ(MLBFGS::DDOT(3, dx, -1, dy, 1), 3.0 * 10 + 2.0 * 100 + 1.0 * 1000);
  EXPECT_EQ(MLBFGS::DDOT(2, dx, 2, dy, 1), 1.0 * 10 + 3.0 * 100);
}

// ---- two-loop direction ----------------------------------------------------------------

// Stores K pairs in the ring as the driver does (iteration j in slot mod(j, m) + 1)
// and returns them oldest first.
struct Pair {
  std::vector<double> s, y;
};

void store_pairs(const std::vector<Pair>& pairs, int n) {
  auto& st = MLBFGS::State();
  const int m = st.NCorr;
  const int k = static_cast<int>(pairs.size());
  for (int j = 1; j <= k; ++j) {
    const int slot = j % m + 1;
    const auto& p = pairs[static_cast<std::size_t>(j - 1)];
    double ys = 0;
    for (int i = 0; i < n; ++i) {
      st.StepHistory[static_cast<std::size_t>((slot - 1) * n + i)] = p.s[static_cast<std::size_t>(i)];
      st.GradientChangeHistory[static_cast<std::size_t>((slot - 1) * n + i)] =
          p.y[static_cast<std::size_t>(i)];
      ys += p.y[static_cast<std::size_t>(i)] * p.s[static_cast<std::size_t>(i)];
    }
    st.HistoryRho[static_cast<std::size_t>(slot - 1)] = 1.0 / ys;
  }
  st.NCorrUsed = k;
  for (int pos = 0; pos < k; ++pos) st.HistoryOrder[static_cast<std::size_t>(pos)] = (k - pos) % m + 1;
}

// -H g with H from the dense BFGS update of H0 = gamma I (gamma of the newest pair).
std::vector<double> dense_direction(const std::vector<Pair>& pairs, const std::vector<double>& g) {
  const std::size_t n = g.size();
  auto dot = [](const std::vector<double>& a, const std::vector<double>& b) {
    double r = 0;
    for (std::size_t i = 0; i < a.size(); ++i) r += a[i] * b[i];
    return r;
  };
  const Pair& newest = pairs.back();
  const double gamma = dot(newest.s, newest.y) / dot(newest.y, newest.y);
  std::vector<double> H(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) H[i * n + i] = gamma;
  for (const Pair& p : pairs) {
    const double rho = 1.0 / dot(p.y, p.s);
    // V = I - rho y s^T; H+ = V^T H V + rho s s^T.
    std::vector<double> V(n * n), T(n * n, 0.0), Hn(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) V[i * n + j] = (i == j ? 1.0 : 0.0) - rho * p.y[i] * p.s[j];
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j)
        for (std::size_t l = 0; l < n; ++l) T[i * n + j] += H[i * n + l] * V[l * n + j];
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t l = 0; l < n; ++l) Hn[i * n + j] += V[l * n + i] * T[l * n + j];
        Hn[i * n + j] += rho * p.s[i] * p.s[j];
      }
    H = Hn;
  }
  std::vector<double> d(n, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) d[i] -= H[i * n + j] * g[j];
  return d;
}

TEST_F(Minimiser, TwoLoopDirectionEqualsDenseInverseHessianUpdate) {
  const int n = 6;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  // y = A s with A symmetric positive definite keeps every y.s positive.
  std::vector<double> A(n * n, 0.0);
  {
    std::vector<double> B(n * n);
    for (double& b : B) b = u(rng);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        for (int l = 0; l < n; ++l) A[i * n + j] += B[l * n + i] * B[l * n + j];
        if (i == j) A[i * n + j] += 0.5;
      }
  }
  for (int k = 1; k <= 5; ++k) {
    MLBFGS::reset_for_tests();
    MLBFGS::SETMINIMIZATION(no_objective, no_gradient, n, 5);
    std::vector<Pair> pairs;
    for (int j = 0; j < k; ++j) {
      Pair p{std::vector<double>(n), std::vector<double>(n, 0.0)};
      for (double& v : p.s) v = u(rng);
      for (int i = 0; i < n; ++i)
        for (int l = 0; l < n; ++l) p.y[i] += A[i * n + l] * p.s[l];
      pairs.push_back(p);
    }
    std::vector<double> g(n);
    for (double& v : g) v = u(rng);
    store_pairs(pairs, n);
    MLBFGS::State().CurrentGradient = g;
    MLBFGS::LBFGS();
    const auto want = dense_direction(pairs, g);
    double err = 0, norm = 0;
    for (int i = 0; i < n; ++i) {
      err = std::max(err, std::abs(MLBFGS::State().SearchDirection[i] - want[i]));
      norm = std::max(norm, std::abs(want[i]));
    }
    // Two routes to the same product, each a few dozen roundings deep.
    EXPECT_LT(err, 1e-12 * norm) << "K = " << k;
  }
}

TEST_F(Minimiser, OnePairWithEqualStepAndChangeGivesSteepestDescent) {
  MLBFGS::SETMINIMIZATION(no_objective, no_gradient, 3, 4);
  const std::vector<double> s{0.3, -1.2, 2.0};
  store_pairs({Pair{s, s}}, 3);
  MLBFGS::State().CurrentGradient = {1.5, -0.25, 4.0};
  MLBFGS::LBFGS();
  const auto& d = MLBFGS::State().SearchDirection;
  EXPECT_NEAR(d[0], -1.5, 1e-14);
  EXPECT_NEAR(d[1], 0.25, 1e-14);
  EXPECT_NEAR(d[2], -4.0, 1e-14);
  EXPECT_EQ(MLBFGS::State().HistoryRho[1], 1.0 / (0.09 + 1.44 + 4.0));
}

// ---- step choice ---------------------------------------------------------------------

TEST_F(Minimiser, CubicStepChoiceCases) {
  struct Case {
    double b1, b2, a, b, fa, ga, fb, gb, step, least;
  };
  const Case cases[] = {
      {0.1, 0.9, 0, 1, 1, -2, 0.8, 1, 0.516837, 0.524581},  // interior stationary point
      {0.9, 0.1, 0, 1, 1, -2, 0.8, 1, 0.516837, 0.524581},  // bounds in either order
      {0.25, 0.75, 0, 1, 1, -1, 1, 1, 0.25, 0.8125},        // exact parabola: only bounds, tie to the first
      {0.25, 0.75, 1, 0, 1, 1, 1, -1, 0.75, 0.8125},        // the same pair reversed
      {2, 4, 0, 1, 1, -2, 0, -0.5, 4.0, -15.0},             // monotone cubic, extrapolation
  };
  for (const Case& c : cases) {
    double step = 0, least = 0, step_only = 0;
    MLBFGS::PICKALPHAWITHININTERVAL(c.b1, c.b2, c.a, c.b, c.fa, c.ga, c.fb, c.gb, step, &least);
    MLBFGS::PICKALPHAWITHININTERVAL(c.b1, c.b2, c.a, c.b, c.fa, c.ga, c.fb, c.gb, step_only);
    EXPECT_NEAR(step, c.step, 5e-7) << c.b1 << " " << c.a;  // values given to six places
    EXPECT_NEAR(least, c.least, 5e-7) << c.b1 << " " << c.a;
    EXPECT_EQ(step_only, step);
  }
}

// ---- Wolfe search -----------------------------------------------------------------------

using mlbfgs_test::Line;
// The Wolfe search (type 3) on a line.
void wolfe_line(Line& line, double alpha0, int max_iter = 100) {
  mlbfgs_test::set_up_line(line, alpha0, 3, max_iter);
}

TEST_F(Minimiser, WolfeWorkedExamples) {
  auto expf = [](double a) { return std::exp(a) - 2 * a; };
  auto dexpf = [](double a) { return std::exp(a) - 2; };
  auto quad = [](double a) { return (a - 2) * (a - 2) + 1; };
  auto dquad = [](double a) { return 2 * (a - 2); };
  struct Case {
    std::function<double(double)> f, df;
    double alpha0, sigma;
    bool difference;
    double step, value;
    int nf, ng;
  };
  const Case cases[] = {
      {expf, dexpf, 2.0, double(0.9f), false, 0.754225, 0.617513, 2, 2},  // one sectioning trial
      {expf, dexpf, 2.0, 0.1, false, 0.678802, 0.613910, 3, 3},           // bracket turned round
      {quad, dquad, 1.0, 0.1, false, 2.0, 1.0, 2, 2},                     // extrapolation
  };
  for (const Case& c : cases) {
    MLBFGS::reset_for_tests();
    Line line(c.f, c.df);
    wolfe_line(line, c.alpha0);
    MLBFGS::SETBFGSWOLFELINESEARCHPAR(0.01, c.sigma, {3.0, 0.1, 0.5});
    int status = 99;
    MLBFGS::LINESEARCHWOLFE(status, 1, c.difference);
    const auto& s = MLBFGS::State();
    EXPECT_EQ(status, MLBFGS::kWolfeAccepted);
    EXPECT_NEAR(s.StepLengthUsed, c.step, 5e-7);  // values given to six places
    EXPECT_NEAR(s.CurrentObjective, c.value, 5e-7);
    EXPECT_EQ(s.CurrentModel[0], s.StepLengthUsed);
    EXPECT_EQ(s.CurrentGradient[0], c.df(s.StepLengthUsed));
    EXPECT_EQ(s.NFunctionCalls, c.nf);
    EXPECT_EQ(s.NGradientCalls, c.ng);
    // Both Wolfe conditions hold at the accepted step.
    EXPECT_LE(s.CurrentObjective, c.f(0) + 0.01 * s.StepLengthUsed * c.df(0));
    EXPECT_LE(std::abs(c.df(s.StepLengthUsed)), -c.sigma * c.df(0));
  }
}

TEST_F(Minimiser, WolfeDifferenceSlopesFollowTheExactOnes) {
  auto f = [](double a) { return std::exp(a) - 2 * a; };
  auto df = [](double a) { return std::exp(a) - 2; };
  Line exact(f, df);
  wolfe_line(exact, 2.0);
  int status = 99;
  MLBFGS::LINESEARCHWOLFE(status, 1);
  const double exact_step = MLBFGS::State().StepLengthUsed;

  MLBFGS::reset_for_tests();
  Line diff(f, df);
  wolfe_line(diff, 2.0);
  MLBFGS::LINESEARCHWOLFE(status, 1, true);
  EXPECT_EQ(status, MLBFGS::kWolfeAccepted);
  EXPECT_EQ(MLBFGS::State().NFunctionCalls, 5);  // two trials of two calls, one at the accepted point
  EXPECT_EQ(MLBFGS::State().NGradientCalls, 1);
  // Slopes in error by about h = 2e-6 times phi'' move the step by about as much.
  EXPECT_NEAR(MLBFGS::State().StepLengthUsed, exact_step, 1e-5);
  EXPECT_EQ(MLBFGS::State().CurrentGradient[0], df(MLBFGS::State().StepLengthUsed));
  // The last call is at the accepted point (its value is not used).
  EXPECT_EQ(diff.asked.back(), MLBFGS::State().StepLengthUsed);
}

TEST_F(Minimiser, WolfeDifferenceIncrementIsBoundedAndFixed) {
  for (auto [alpha0, h] : {std::pair{1.0, 1e-6}, std::pair{1e-5, 1e-8}, std::pair{1e6, 0.1}}) {
    MLBFGS::reset_for_tests();
    Line line([](double a) { return (a - 3) * (a - 3) + 1; }, [](double a) { return 2 * (a - 3); });
    wolfe_line(line, alpha0);
    int status = 99;
    MLBFGS::LINESEARCHWOLFE(status, 1, true);
    ASSERT_GE(line.asked.size(), 2u);
    // Each trial asks at alpha and at alpha + h.
    for (std::size_t i = 0; i + 1 < line.asked.size() - (status == 0 ? 1 : 0); i += 2)
      EXPECT_NEAR(line.asked[i + 1] - line.asked[i], h, h * 1e-6 + 1e-15 * std::abs(line.asked[i])) << alpha0;
  }
}

TEST_F(Minimiser, WolfeStopsOnNegativeValueAndBracketsByStrictComparisons) {
  // A negative first value: status 4, x and the objective untouched.
  Line below([](double a) { return 1.0 - a; }, [](double) { return -1.0; });
  wolfe_line(below, 2.0);
  int status = 99;
  MLBFGS::LINESEARCHWOLFE(status, 1);
  EXPECT_EQ(status, MLBFGS::kWolfeBelowZero);
  EXPECT_EQ(MLBFGS::State().CurrentModel[0], 0.0);
  EXPECT_EQ(MLBFGS::State().CurrentObjective, 1.0);
  EXPECT_EQ(MLBFGS::State().StepLengthUsed, 0.0);

  // Bracketing: a trial value equal to the previous one, under the decrease line
  // and still sloping down, closes no bracket. From phi0 = 10, s0 = -1: trial 1
  // gives 9, the linear data pick the far bound 4; phi(4) = 9 again, so the next
  // trial extrapolates to the bounds 7 and 13.
  MLBFGS::reset_for_tests();
  Line flat([](double a) { return a <= 1.0 ? 10.0 - a : (a <= 4.0 ? 9.0 : 9.0 - (a - 4.0)); },
            [](double) { return -1.0; });
  wolfe_line(flat, 1.0);
  MLBFGS::SETBFGSWOLFELINESEARCHPAR(1e-4, 0.1, {3.0, 0.1, 0.5});
  MLBFGS::LINESEARCHWOLFE(status, 1);
  ASSERT_GE(flat.asked.size(), 3u);
  EXPECT_EQ(flat.asked[1], 4.0);
  EXPECT_GE(flat.asked[2], 7.0);
  EXPECT_LE(flat.asked[2], 13.0);

  // Sectioning: a trial equal to phi_a (far under the decrease line) replaces b.
  // Trials 1 (phi 5) and 2 (phi 6 > 5) bracket [1, 2]; the cubic picks 1.1835 in
  // [1.1, 1.5], where phi = 5 = phi_a: b moves there and the next trial lies in
  // [1.01835, 1.09175] (with a moved instead it would lie in [1.265, 1.59]).
  MLBFGS::reset_for_tests();
  Line sect([](double a) { return a < 0.5 ? 10.0 - a : (a == 2.0 ? 6.0 : 5.0); },
            [](double a) { return a == 2.0 ? 2.0 : -1.0; });
  wolfe_line(sect, 1.0);
  MLBFGS::SETBFGSWOLFELINESEARCHPAR(1e-4, 0.1, {3.0, 0.1, 0.5});
  MLBFGS::LINESEARCHWOLFE(status, 1);
  ASSERT_GE(sect.asked.size(), 4u);
  EXPECT_EQ(sect.asked[1], 2.0);
  EXPECT_NEAR(sect.asked[2], 1.0 + (6.0 - std::sqrt(24.0)) / 6.0, 1e-12);
  const double b = sect.asked[2];
  EXPECT_GE(sect.asked[3], 1.0 + 0.1 * (b - 1.0) - 1e-12);
  EXPECT_LE(sect.asked[3], b - 0.5 * (b - 1.0) + 1e-12);
  EXPECT_EQ(status, MLBFGS::kWolfeNoProgress);
}

TEST_F(Minimiser, WolfeCallLimitCountsOneSearch) {
  // After many calls in earlier searches, a search whose first trial is refused
  // still runs: the limit counts its own calls only.
  auto f = [](double a) { return std::exp(a) - 2 * a; };
  auto df = [](double a) { return std::exp(a) - 2; };
  Line line(f, df);
  wolfe_line(line, 2.0, 3);
  MLBFGS::State().NFunctionCalls = 50;
  int status = 99;
  MLBFGS::LINESEARCHWOLFE(status, 1);
  EXPECT_EQ(status, MLBFGS::kWolfeAccepted);
  EXPECT_EQ(MLBFGS::State().NFunctionCalls, 52);

  // A limit of one call per search ends a search that needs more.
  MLBFGS::reset_for_tests();
  Line slow([](double a) { return (a - 2) * (a - 2) + 1; }, [](double a) { return 2 * (a - 2); });
  wolfe_line(slow, 0.01, 1);
  MLBFGS::SETBFGSWOLFELINESEARCHPAR(0.01, 0.01, {3.0, 0.1, 0.5});
  MLBFGS::LINESEARCHWOLFE(status, 1);
  EXPECT_EQ(status, MLBFGS::kWolfeCallLimit);
  EXPECT_EQ(MLBFGS::State().NFunctionCalls, 2);
  EXPECT_EQ(MLBFGS::State().CurrentModel[0], 0.0);
}

}  // namespace
