// The simple and test line searches and the iteration driver of the limited-memory
// BFGS minimiser: worked one-dimensional searches, the valley of Rosenbrock, the
// driver's rules (ring order, first step, stop tests, restart) and its progress block.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "inversion/mlbfgs.hpp"
#include "inversion/mlbfgs_line.hpp"

namespace {

struct Searches : ::testing::Test {
  void SetUp() override { MLBFGS::reset_for_tests(); }
  void TearDown() override { MLBFGS::reset_for_tests(); }
};

using mlbfgs_test::Line;
// The simple search (type 1) on a line.
void simple_line(Line& line, double alpha0, double objective_tol = 1e-6) {
  mlbfgs_test::set_up_line(line, alpha0, 1, 100, objective_tol);
}

TEST_F(Searches, TestSearchQuadraticStepAndGivingUp) {
  // e^a - 2a from 0 (slope -1): the unit step fails the Armijo test, the
  // parabola's minimiser aq = 1 / (2 (e - 2)) passes it.
  Line line{[](double a) { return std::exp(a) - 2 * a; }, [](double a) { return std::exp(a) - 2; }};
  simple_line(line, 1.0);
  EXPECT_TRUE(MLBFGS::LINESEARCHTEST(4));
  const auto& s = MLBFGS::State();
  const double aq = 1.0 / (2.0 * (std::exp(1.0) - 2.0));
  EXPECT_NEAR(aq, 0.6961056, 5e-8);
  EXPECT_DOUBLE_EQ(s.StepLengthUsed, aq);
  EXPECT_DOUBLE_EQ(s.CurrentModel[0], aq);
  EXPECT_NEAR(s.CurrentObjective, 0.6137144, 5e-8);
  EXPECT_EQ(s.NFunctionCalls, 2);
  EXPECT_EQ(line.gradient_calls, 1);
  EXPECT_EQ(s.SearchDirection[0], -s.CurrentGradient[0]);
  EXPECT_EQ(line.iterations, (std::vector<int>{4, 4}));  // every trial knows its iteration

  // f(1) = 0.6 and f(aq = 5/6) = 0.61 give a first cubic without real critical
  // points: the search gives up after the two calls, x and J in place.
  MLBFGS::reset_for_tests();
  Line flat{[](double a) { return a == 0.0 ? 1.0 : (a == 1.0 ? 0.6 : 0.61); }, [](double) { return -1.0; }};
  simple_line(flat, 1.0);
  EXPECT_FALSE(MLBFGS::LINESEARCHTEST(1));
  EXPECT_NE(MLBFGS::State().CubicRoots[0].imag(), 0.0);
  EXPECT_EQ(MLBFGS::State().NFunctionCalls, 2);
  EXPECT_EQ(flat.gradient_calls, 0);
  EXPECT_EQ(MLBFGS::State().CurrentModel[0], 0.0);
  EXPECT_EQ(MLBFGS::State().CurrentObjective, 1.0);
  EXPECT_EQ(MLBFGS::State().TrialStep, 1.0);
}

TEST_F(Searches, SimpleSearchCases) {
  struct Case {
    double centre, floor, alpha0;
    double step, tol;
    int calls;
  };
  const Case cases[] = {
      {2.0, 1.0, 0.1, 0.9, 1e-15, 3},      // falls 0.1, 0.3, then 0.9 below half f0: accepted as it is
      {1.0, 10.0, 0.3, 1.00086, 5e-6, 6},  // falls 0.3, 0.9, rise 2.7: cubic on [0.3, 2.7]
      {0.2, 10.0, 1.0, 0.20016, 5e-6, 6},  // rise 1, fall 0.5: cubic on [0, 0.5]... or [0.5, 1]
  };
  for (const Case& c : cases) {
    MLBFGS::reset_for_tests();
    Line line{[&c](double a) { return (a - c.centre) * (a - c.centre) + c.floor; },
              [&c](double a) { return 2 * (a - c.centre); }};
    simple_line(line, c.alpha0);
    EXPECT_TRUE(MLBFGS::LINESEARCHSIMPLE(2));
    const auto& s = MLBFGS::State();
    EXPECT_NEAR(s.StepLengthUsed, c.step, c.tol) << c.centre;
    EXPECT_EQ(s.CurrentModel[0], s.StepLengthUsed);
    EXPECT_EQ(s.CurrentObjective, line.f(s.StepLengthUsed));
    EXPECT_EQ(s.NFunctionCalls, c.calls) << c.centre;
    EXPECT_EQ(line.gradient_calls, 1);
    EXPECT_EQ(s.CurrentGradient[0], line.df(s.StepLengthUsed));
    for (int it : line.iterations) EXPECT_EQ(it, 2);
  }
}

TEST_F(Searches, SimpleSearchGivesUpWithoutMoving) {
  // ObjectiveTol 1 allows no trial: no call at all.
  Line none{[](double a) { return 5.0 - a; }, [](double) { return -1.0; }};
  simple_line(none, 1.0, 1.0);
  EXPECT_EQ(MLBFGS::State().SimpleMaxTrials, 0);
  EXPECT_FALSE(MLBFGS::LINESEARCHSIMPLE(1));
  EXPECT_EQ(MLBFGS::State().NFunctionCalls, 0);

  // Every trial a fall that never reaches half of f0: after the trial limit
  // (13 for ObjectiveTol 1e-4) the search gives up, x and J in place.
  MLBFGS::reset_for_tests();
  Line slow{[](double a) { return 10.0 - 5.0 * a / (1.0 + a); },
            [](double a) { return -5.0 / ((1 + a) * (1 + a)); }};
  simple_line(slow, 1e-8, 1e-4);
  EXPECT_FALSE(MLBFGS::LINESEARCHSIMPLE(1));
  const auto& s = MLBFGS::State();
  EXPECT_EQ(s.NFunctionCalls, 13);
  EXPECT_EQ(s.CurrentModel[0], 0.0);
  EXPECT_EQ(s.CurrentObjective, 10.0);
  EXPECT_EQ(s.StepLengthUsed, 0.0);
  EXPECT_EQ(slow.gradient_calls, 0);
}

// ---- driver ---------------------------------------------------------------------------

// The valley f = (1 - x)^2 + 100 (y - x^2)^2 with its calls counted.
struct Valley {
  int objective_calls = 0, gradient_calls = 0, outputs = 0;
  std::vector<int> iterations;
  static double f(std::span<const double> x) {
    return (1 - x[0]) * (1 - x[0]) + 100 * (x[1] - x[0] * x[0]) * (x[1] - x[0] * x[0]);
  }
  void set_up(int line_search, int max_iter = 500, double model_tol = 1e-10, double objective_tol = 1e-12) {
    MLBFGS::SETMINIMIZATION(
        [this](std::span<const double> x, std::optional<int> it) {
          ++objective_calls;
          iterations.push_back(it.value_or(-99));
          return f(x);
        },
        [this](double factor, std::span<const double> x, std::span<double> g, int) {
          ++gradient_calls;
          g[0] = factor * (-2 * (1 - x[0]) - 400 * x[0] * (x[1] - x[0] * x[0]));
          g[1] = factor * 200 * (x[1] - x[0] * x[0]);
        },
        2, 5, model_tol, objective_tol, max_iter, line_search, std::nullopt, 0);
  }
};

TEST_F(Searches, DriverReachesTheValleyFloor) {
  for (int ls : {1, 3, 4}) {
    MLBFGS::reset_for_tests();
    Valley v;
    v.set_up(ls);
    std::vector<double> x{-1.2, 1.0};
    int status = 0, it = 0;
    MLBFGS::MINIMIZATION(x, status, &it);
    EXPECT_EQ(status, MLBFGS::kStatusModelTol) << ls;
    EXPECT_NEAR(x[0], 1.0, 1e-6) << ls;
    EXPECT_NEAR(x[1], 1.0, 1e-6) << ls;
    EXPECT_EQ(MLBFGS::State().FailedSearches, 0) << ls;
    // Counts of an independent transcription were 28, 39 and 39 iterations:
    // the last bits of each step may differ, so only the scale is checked.
    EXPECT_GT(it, 20) << ls;
    EXPECT_LT(it, 50) << ls;
    EXPECT_EQ(v.objective_calls, MLBFGS::State().NFunctionCalls);
    EXPECT_EQ(v.gradient_calls, MLBFGS::State().NGradientCalls);
    for (std::size_t i = 1; i < v.iterations.size(); ++i) EXPECT_GE(v.iterations[i], 1) << ls;
  }
}

TEST_F(Searches, DriverCountsTheTestSearchGivingUp) {
  Valley v;
  v.set_up(2);
  std::vector<double> x{-1.2, 1.0};
  int status = 0, it = 0;
  MLBFGS::MINIMIZATION(x, status, &it);
  // The test search has no curvature test; on this valley it ends in a search
  // that makes no step. The stop is then the model test, with the give-up counted.
  EXPECT_EQ(status, MLBFGS::kStatusModelTol);
  EXPECT_EQ(MLBFGS::State().FailedSearches, 1);
  EXPECT_LT(it, 500);
  EXPECT_LT(Valley::f(x), 24.2);  // never uphill from the start
}

// Output calls: iteration, step, the order list and the first step of the next search.
struct Outputs {
  std::vector<int> iterations;
  std::vector<std::vector<int>> orders;
  std::vector<double> steps, next_first_steps, objectives;
  std::vector<std::vector<double>> models;
  std::vector<bool> timed;
  void install() {
    MLBFGS::SETMODELOUTPUTPTR([this](std::span<const double> x, int it, double j, double step, int, int,
                                     std::optional<double> seconds) {
      const auto& s = MLBFGS::State();
      iterations.push_back(it);
      orders.emplace_back(s.HistoryOrder.begin(), s.HistoryOrder.begin() + std::max(s.NCorrUsed, 0));
      steps.push_back(step);
      objectives.push_back(j);
      next_first_steps.push_back(s.FirstStepLength);
      models.emplace_back(x.begin(), x.end());
      timed.push_back(seconds.has_value());
    });
  }
};

TEST_F(Searches, DriverRingOrderAndIterationLimit) {
  Valley v;
  v.set_up(3, 7, 0.0, 0.0);  // tolerances of 0 never stop
  Outputs out;
  out.install();
  std::vector<double> x{-1.2, 1.0};
  int status = 0, it = 0;
  MLBFGS::MINIMIZATION(x, status, &it);
  EXPECT_EQ(status, MLBFGS::kStatusIterLimit);
  EXPECT_EQ(it, 7);
  EXPECT_EQ(out.iterations, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_FALSE(out.timed[0]);
  EXPECT_TRUE(out.timed[7]);
  EXPECT_EQ(out.steps[0], 0.0);
  EXPECT_EQ(out.orders[1], (std::vector<int>{2}));
  EXPECT_EQ(out.orders[5], (std::vector<int>{1, 5, 4, 3, 2}));
  EXPECT_EQ(out.orders[7], (std::vector<int>{3, 2, 1, 5, 4}));
  EXPECT_EQ(x, out.models[7]);
  // Every stored pair carries its own rho, the last one too.
  const auto& s = MLBFGS::State();
  for (int slot = 1; slot <= 5; ++slot) {
    double ys = 0;
    for (int i = 0; i < 2; ++i)
      ys += s.StepHistory[static_cast<std::size_t>((slot - 1) * 2 + i)] *
            s.GradientChangeHistory[static_cast<std::size_t>((slot - 1) * 2 + i)];
    EXPECT_EQ(s.HistoryRho[static_cast<std::size_t>(slot - 1)], 1.0 / ys) << slot;
  }
  // Every objective call after the start knows its iteration.
  for (std::size_t i = 1; i < v.iterations.size(); ++i) EXPECT_GE(v.iterations[i], 1);
}

TEST_F(Searches, DriverRules) {
  // Line search 0: the model never moves, the model test ends iteration 1.
  {
    MLBFGS::reset_for_tests();
    Valley v;
    v.set_up(0);
    std::vector<double> x{-1.2, 1.0};
    int status = 0, it = 0;
    MLBFGS::MINIMIZATION(x, status, &it);
    EXPECT_EQ(status, MLBFGS::kStatusModelTol);
    EXPECT_EQ(it, 1);
    EXPECT_EQ(x, (std::vector<double>{-1.2, 1.0}));
    EXPECT_EQ(MLBFGS::State().FailedSearches, 0);
  }
  // MaxIter 0: one objective call, the iteration-0 output, nothing else.
  {
    MLBFGS::reset_for_tests();
    Valley v;
    v.set_up(3, 0);
    Outputs out;
    out.install();
    std::vector<double> x{-1.2, 1.0};
    int status = 0, it = 0;
    MLBFGS::MINIMIZATION(x, status, &it);
    EXPECT_EQ(v.objective_calls, 1);
    EXPECT_EQ(v.gradient_calls, 0);
    EXPECT_EQ(out.iterations, (std::vector<int>{0}));
    EXPECT_EQ(out.steps, (std::vector<double>{0.0}));
    EXPECT_EQ(out.objectives, (std::vector<double>{Valley::f(std::vector<double>{-1.2, 1.0})}));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(it, 0);
  }
  // First step min(1 / max|g|, 5) from the start gradient; a restart beyond the
  // limit evaluates J and g, runs no iteration and returns -3 with the start model.
  struct FirstStep {
    double gmax, step;
  };
  for (const FirstStep& c : {FirstStep{0.1, 5.0}, FirstStep{4.0, 0.25}, FirstStep{0.0, 5.0}}) {
    MLBFGS::reset_for_tests();
    int gradient_calls = 0;
    MLBFGS::SETMINIMIZATION([](std::span<const double>, std::optional<int>) { return 1.0; },
                            [&](double, std::span<const double>, std::span<double> g, int) {
                              ++gradient_calls;
                              g[0] = -0.5 * c.gmax;
                              g[1] = c.gmax;
                            },
                            2, std::nullopt, std::nullopt, std::nullopt, 5, 3, -1.0, 0);
    std::vector<double> x{0.5, 0.25};
    int status = 1, it = 8;
    MLBFGS::MINIMIZATION(x, status, &it);
    EXPECT_EQ(MLBFGS::State().FirstStepLength, c.step) << c.gmax;
    EXPECT_EQ(status, MLBFGS::kStatusIterLimit);
    EXPECT_EQ(it, 5);
    EXPECT_EQ(x, (std::vector<double>{0.5, 0.25}));
    EXPECT_EQ(gradient_calls, 1);
  }
  // A start objective above 1e10: the warning, one more evaluation, and both
  // stop tests at once give -2.
  {
    MLBFGS::reset_for_tests();
    int calls = 0;
    MLBFGS::SETMINIMIZATION(
        [&](std::span<const double> x, std::optional<int>) {
          ++calls;
          return 2e10 + x[0] * x[0];
        },
        [](double, std::span<const double> x, std::span<double> g, int) { g[0] = 2 * x[0]; }, 1, std::nullopt,
        std::nullopt, std::nullopt, 10, 0, std::nullopt, 0);
    std::vector<double> x{1.0};
    int status = 0, it = 0;
    testing::internal::CaptureStdout();
    MLBFGS::MINIMIZATION(x, status, &it);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, " Something went wrong during BFGS inversion\n");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(status, MLBFGS::kStatusModelTol);
  }
}

TEST_F(Searches, DriverStopReturnsItsIterationAndModel) {
  Valley v;
  v.set_up(1, 500, 1e-6, 1e-6);
  Outputs out;
  out.install();
  std::vector<double> x{-1.2, 1.0};
  int status = 0, it = 0;
  MLBFGS::MINIMIZATION(x, status, &it);
  ASSERT_LT(status, 0);
  EXPECT_NE(status, MLBFGS::kStatusIterLimit);
  EXPECT_EQ(it, out.iterations.back());
  EXPECT_EQ(x, out.models.back());
  // The simple search leaves the unit step for the next search.
  for (std::size_t i = 1; i < out.next_first_steps.size(); ++i) EXPECT_EQ(out.next_first_steps[i], 1.0);
}

TEST_F(Searches, DriverRestartKeepsPairsAndCounters) {
  Valley v;
  v.set_up(3, 500, 0.0, 1e-3);  // a loose objective test alone stops the first call early
  Outputs out;
  out.install();
  MLBFGS::SETLS3INITSTEPLENGTH(-2.0);
  std::vector<double> x{-1.2, 1.0};
  int status = 0, it = 0;
  MLBFGS::MINIMIZATION(x, status, &it);
  ASSERT_EQ(status, MLBFGS::kStatusObjectiveTol);
  const int first_stop = it;
  ASSERT_GT(first_stop, 5);
  // LS3InitStepLength -2: each search after the first starts from the step
  // the one before accepted.
  for (std::size_t i = 1; i < out.steps.size(); ++i) EXPECT_EQ(out.next_first_steps[i], out.steps[i]);
  const int nf = MLBFGS::State().NFunctionCalls;
  const int ng = MLBFGS::State().NGradientCalls;
  const std::vector<int> kept(MLBFGS::State().HistoryOrder);

  MLBFGS::State().ObjectiveTol = 1e-12;
  MLBFGS::State().ModelTol = 1e-10;
  MLBFGS::SETBFGSFIRSTSTEPLENGTH(1.0);
  out.iterations.clear();
  out.orders.clear();
  status = 1;
  it = first_stop + 1;
  v.iterations.clear();
  MLBFGS::MINIMIZATION(x, status, &it);
  EXPECT_EQ(status, MLBFGS::kStatusModelTol);
  EXPECT_NEAR(x[0], 1.0, 1e-6);
  EXPECT_NEAR(x[1], 1.0, 1e-6);
  // J and g again at the restart (iteration 0), no second iteration-0 output,
  // the iterations and the run's counters go on, and all five pairs stay in use.
  EXPECT_EQ(v.iterations.front(), 0);
  EXPECT_EQ(out.iterations.front(), first_stop + 1);
  EXPECT_EQ(out.orders.front().size(), 5u);
  EXPECT_GT(MLBFGS::State().NFunctionCalls, nf + 1);
  EXPECT_GT(MLBFGS::State().NGradientCalls, ng + 1);
  EXPECT_EQ(it, out.iterations.back());
}

TEST_F(Searches, ProgressBlock) {
  auto& s = MLBFGS::State();
  s.CurrentObjective = 0.5;
  s.StepLengthUsed = 1.25;
  s.NFunctionCalls = 17;
  s.NGradientCalls = 9;
  testing::internal::CaptureStdout();
  MLBFGS::write_progress_block(3);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            " ------------------------------------------\n"
            " BFGS inversion iteration no.:            3\n"
            " Objective function J(m):        0.50000000000000000     \n"
            " Steplength used:                 1.2500000000000000     \n"
            " Total no. of function calls:            17\n"
            " Total no. of gradient calls:             9\n"
            " ------------------------------------------\n");
}

}  // namespace
