// The simple (trial table) and test (Armijo backtracking) line searches of the
// limited-memory BFGS minimiser.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>

#include "inversion/mlbfgs.hpp"

namespace MLBFGS {

namespace {

// TrialModel = x + alpha d, element by element as alpha d(i) + x(i).
std::span<double> trial_point(TMLBFGS& s, double alpha) {
  for (std::size_t i = 0; i < s.CurrentModel.size(); ++i)
    s.TrialModel[i] = alpha * s.SearchDirection[i] + s.CurrentModel[i];
  return s.TrialModel;
}

double trial_value(TMLBFGS& s, double alpha, int iteration) {
  const double f = s.FunctionPtr(trial_point(s, alpha), iteration);
  ++s.NFunctionCalls;
  return f;
}

// Moves x by the accepted step alpha d.
void move_by(TMLBFGS& s, double alpha) {
  for (std::size_t i = 0; i < s.CurrentModel.size(); ++i)
    s.CurrentModel[i] = alpha * s.SearchDirection[i] + s.CurrentModel[i];
  s.StepLengthUsed = alpha;
}

// The gradient at the new x, and d = -g.
void finish_at_new_point(TMLBFGS& s, int iteration) {
  s.GradientPtr(1.0, s.CurrentModel, s.CurrentGradient, iteration);
  ++s.NGradientCalls;
  for (std::size_t i = 0; i < s.CurrentModel.size(); ++i) s.SearchDirection[i] = -s.CurrentGradient[i];
}

}  // namespace

bool LINESEARCHTEST(int iteration) {
  TMLBFGS& s = State();
  const double e = DDOT(s.NVar, s.CurrentGradient, 1, s.SearchDirection, 1);
  const double f0 = s.CurrentObjective;
  const double half_e = 0.5 * e;
  auto sufficient = [&](double alpha, double f) { return f0 + alpha * half_e >= f; };
  auto accept = [&](double alpha, double f) {
    move_by(s, alpha);
    s.CurrentObjective = f;
    finish_at_new_point(s, iteration);
    return true;
  };
  double least = 1e20;
  double step = 0.0;

  s.TrialStep = 1.0;
  const double f1 = trial_value(s, 1.0, iteration);
  if (sufficient(1.0, f1)) return accept(1.0, f1);

  // Minimiser of the parabola through f0, the slope e and f1.
  s.InterpCoeffs[0] = f0;
  s.InterpCoeffs[1] = e;
  const double q = f1 - f0 - e * 1.0;
  const double aq = -e / (2.0 * q);
  const double fq = trial_value(s, aq, iteration);
  if (sufficient(aq, fq)) return accept(aq, fq);

  // Cubic passes through f0, e and the two latest trials.
  double a0 = s.TrialStep, fa0 = f1;
  double a1 = aq, fa1 = fq;
  for (;;) {
    const double r0 = fa0 - f0 - e * a0;
    const double r1 = fa1 - f0 - e * a1;
    const double w = 1.0 / (a0 * a0 * a1 * a1 * (a1 - a0));
    const double b = w * (a1 * a1 * a1 * r0 - a0 * a0 * a0 * r1);
    const double c = w * (a0 * a0 * r1 - a1 * a1 * r0);
    s.InterpCoeffs[2] = b;
    s.InterpCoeffs[3] = c;
    // Principal root of a discriminant with imaginary part +0: a negative one
    // gives complex critical points, which are not taken.
    const std::complex<double> r = std::sqrt(
        std::complex<double>((2.0 * b) * (2.0 * b) - 4.0 * (3.0 * c) * e, +0.0));
    s.CubicRoots[0] = (std::complex<double>(-2.0 * b, 0.0) + r) / (6.0 * c);
    s.CubicRoots[1] = (std::complex<double>(-2.0 * b, 0.0) - r) / (6.0 * c);
    for (int i = 0; i < 2; ++i) {
      const std::complex<double> z = s.CubicRoots[static_cast<std::size_t>(i)];
      if (z.imag() != 0.0 || !(z.real() >= 0.0)) continue;
      const double t = z.real();
      const double phi = ((c * t + b) * t + e) * t + f0;
      if (phi < least) {
        least = phi;
        step = t;
      }
    }
    if (step < double(1e-6f)) return false;
    if (std::abs(step - a0) < 1e-4 || std::abs(step - a1) < 1e-4) step *= 0.5;
    s.TrialStep = a1;
    a0 = a1;
    fa0 = fa1;
    a1 = step;
    fa1 = trial_value(s, step, iteration);
    if (sufficient(step, fa1)) return accept(step, fa1);
  }
}

bool LINESEARCHSIMPLE(int iteration) {
  TMLBFGS& s = State();
  const double f0 = s.CurrentObjective;
  s.TrialStep = s.FirstStepLength;
  if (s.SimpleMaxTrials < 1) return false;

  // Tables with 1-based entries: entry 1 is the start point.
  std::ranges::fill(s.SimpleTrialSteps, 0.0);
  std::ranges::fill(s.SimpleTrialObjectives, 0.0);
  auto step = [&](int i) -> double& { return s.SimpleTrialSteps[static_cast<std::size_t>(i - 1)]; };
  auto value = [&](int i) -> double& { return s.SimpleTrialObjectives[static_cast<std::size_t>(i - 1)]; };
  value(1) = f0;
  step(1) = 0.0;
  step(2) = s.FirstStepLength;
  double m = 0.0, fm = 0.0;
  bool shrinking = false;
  int j = 2;
  value(2) = trial_value(s, step(2), iteration);

  bool bracket = false;
  for (;;) {
    if (value(j) < 0.5 * value(1)) {
      move_by(s, step(j));
      s.CurrentObjective = value(j);
      finish_at_new_point(s, iteration);
      return true;
    }
    if (value(j) > value(j - 1) || value(j) > value(1)) {
      step(j + 1) = 0.5 * step(j);
      shrinking = true;
      if (m > 0.0) bracket = true;
    } else {
      m = step(j);
      fm = value(j);
      if (!shrinking) step(j + 1) = 3.0 * step(j);
      else if (m > 0.0) bracket = true;
    }
    if (bracket) break;
    if (j > s.SimpleMaxTrials) {
      s.CurrentObjective = value(1);
      return false;
    }
    ++j;
    value(j) = trial_value(s, step(j), iteration);
  }

  // The nearest trials on either side of the best one; the start point is a
  // lower-end candidate.
  double hi = double(1e20f), fhi = 0.0, lo = -1.0, flo = 0.0;
  bool hi_found = false, lo_found = false;
  for (int i = 1; i <= j; ++i) {
    if (step(i) > m && step(i) < hi) {
      hi = step(i), fhi = value(i), hi_found = true;
    } else if (step(i) < m && step(i) > lo) {
      lo = step(i), flo = value(i), lo_found = true;
    }
  }
  if (!hi_found) hi = m, fhi = fm;
  else if (!lo_found) lo = m, flo = fm;

  const double hhi = std::max(double(0.002f) * hi, 2e-10);
  const double hlo = std::max(double(0.002f) * lo, 2e-10);
  const double ghi = (trial_value(s, hi + hhi, iteration) - fhi) / hhi;
  const double glo = (trial_value(s, lo + hlo, iteration) - flo) / hlo;
  double astar = 0.0, phistar = 0.0;
  PICKALPHAWITHININTERVAL(hi, lo, hi, lo, fhi, ghi, flo, glo, astar, &phistar);
  const double alpha = (phistar < fm && phistar >= 0.0) ? astar : m;
  move_by(s, alpha);
  s.CurrentObjective = s.FunctionPtr(s.CurrentModel, iteration);
  ++s.NFunctionCalls;
  finish_at_new_point(s, iteration);
  return true;
}

}  // namespace MLBFGS
