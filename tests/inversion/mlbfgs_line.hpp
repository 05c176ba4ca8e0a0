// A one-variable minimisation for the line-search tests of the minimiser:
// phi(alpha) = f(x + alpha d) with x = 0 and d = 1, with a record of where and
// at which iteration the objective was asked and of the gradient calls.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "inversion/mlbfgs.hpp"

namespace mlbfgs_test {

struct Line {
  Line(std::function<double(double)> f_, std::function<double(double)> df_)
      : f(std::move(f_)), df(std::move(df_)) {}
  std::function<double(double)> f, df;
  std::vector<double> asked;    // x of every objective call
  std::vector<int> iterations;  // its iteration (-99 when left out)
  int gradient_calls = 0;
};

// Sets the minimiser up on `line` (line search `type`, first step alpha0, no
// printing) and puts the state at x = 0 with d = 1.
inline void set_up_line(Line& line, double alpha0, int type, int max_iter = 100,
                        double objective_tol = 1e-6) {
  MLBFGS::SETMINIMIZATION(
      [&line](std::span<const double> x, std::optional<int> it) {
        line.asked.push_back(x[0]);
        line.iterations.push_back(it.value_or(-99));
        return line.f(x[0]);
      },
      [&line](double, std::span<const double> x, std::span<double> g, int) {
        ++line.gradient_calls;
        g[0] = line.df(x[0]);
      },
      1, std::nullopt, std::nullopt, objective_tol, max_iter, type, alpha0, 0);
  auto& s = MLBFGS::State();
  s.CurrentModel = {0.0};
  s.SearchDirection = {1.0};
  s.CurrentObjective = line.f(0.0);
  s.CurrentGradient = {line.df(0.0)};
}

}  // namespace mlbfgs_test
