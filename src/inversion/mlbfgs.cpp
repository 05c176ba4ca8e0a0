// Limited-memory BFGS minimiser of a smooth scalar objective: the two-loop
// recursion and the strong-Wolfe line search.
#include "inversion/mlbfgs.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/mmisc.hpp"
#include "driver/mtictoc.hpp"
#include "driver/units.hpp"

namespace MLBFGS {

namespace {

// The one state of the minimiser, shared by the functions of this namespace, so two minimisations
// cannot be interleaved. SETMINIMIZATION has to size the buffers before MINIMIZATION, LBFGS or a
// line search indexes them.
TMLBFGS g_state;

// Negative counts become 0 here; a plain cast would wrap them to a huge size.
std::size_t sz(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// An optional integer argument: left out or -1 gives the default.
int opt_int(std::optional<int> v, int dflt) {
  const int r = MMISC::LOADOPTIONALPARAM_INT(-1, v);
  return r == -1 ? dflt : r;
}

double opt_real(std::optional<double> v, double dflt) {
  const double r = MMISC::LOADOPTIONALPARAM_REAL2(-1, v);
  return r == -1.0 ? dflt : r;
}

// Column of slot c (1-based) of a history.
std::span<double> column(std::vector<double>& h, int slot, int n) {
  // The span is a view into the history, stored column after column: with n = 3, slot 2 starts at
  // element 3. Reassigning the history invalidates it.
  return {h.data() + static_cast<std::size_t>(slot - 1) * sz(n), sz(n)};
}

}  // namespace

TMLBFGS& State() { return g_state; }

void reset_for_tests() { g_state = TMLBFGS{}; }

int simple_max_trials(double objective_tol) {
  // The number of halvings that bring 1 down to the tolerance: 1e-6 gives 19.93, truncated to 19.
  // A tolerance above 1 gives a negative result.
  const double v = std::log(objective_tol) / -std::log(2.0);
  // ln 0 = -inf gives +inf here, whose conversion to int is undefined: the most
  // negative integer stands for it (empty trial tables), as for a NaN tolerance.
  if (!std::isfinite(v)) return INT_MIN;
  return static_cast<int>(std::trunc(v));
}

void SETMINIMIZATION(ObjectiveFn objective, GradientFn gradient, int NVar, std::optional<int> NCorr,
                     std::optional<double> ModelTol, std::optional<double> ObjectiveTol,
                     std::optional<int> MaxIter, std::optional<int> LineSearchType,
                     std::optional<double> FirstStepLength, std::optional<int> PrintLevel) {
  TMLBFGS& s = g_state;
  s.FunctionPtr = std::move(objective);
  s.GradientPtr = std::move(gradient);
  s.NVar = NVar;
  s.NCorr = opt_int(NCorr, 5);
  s.ModelTol = opt_real(ModelTol, 1e-6);
  s.ObjectiveTol = opt_real(ObjectiveTol, 1e-6);
  s.MaxIter = opt_int(MaxIter, 100);
  s.MaxFunctionCalls = s.MaxIter;
  s.LineSearchType = opt_int(LineSearchType, 1);
  // No default is filled in here: an omitted length stays -1, and MINIMIZATION then derives one
  // from the gradient because it is not positive.
  s.FirstStepLength = MMISC::LOADOPTIONALPARAM_REAL2(-1, FirstStepLength);
  // The default is 1 for two or more iterations, 0 for one and -1 for none.
  s.PrintLevel = opt_int(PrintLevel, std::min(s.MaxIter, 2) - 1);
  s.LS3InitStepLength = 1.0;

  if (s.NCorr < 1)
    MERROR::FATALEXIT("Number of terms stored in the LBFGS routine has to be larger than 1", 1);
  if (s.ModelTol < 0.0)
    MERROR::FATALEXIT(
        "BFGS: Convergence criteria for the tolerance of model parameter has to be larger than 0", 1);
  if (s.ObjectiveTol < 0.0)
    MERROR::FATALEXIT(
        "BFGS: Convergence criteria for the tolerance of objective function has to be larger than 0", 1);
  // Without iterations the counters and buffers stay as they were. MINIMIZATION on a fresh start
  // then evaluates the objective once and returns before it touches them.
  if (s.MaxIter < 1) return;
  if (s.LineSearchType < 0 || s.LineSearchType > 4)
    MERROR::FATALEXIT("BFGS: Line search type not valid. In confile write LineSearch type 101 to 104", 1);

  s.NFunctionCalls = 0;
  s.NGradientCalls = 0;
  s.FailedSearches = 0;
  s.SimpleMaxTrials = simple_max_trials(s.ObjectiveTol);

  const std::size_t n = sz(NVar);
  const std::size_t m = sz(s.NCorr);
  for (auto* v : {&s.CurrentModel, &s.PreviousModel, &s.CurrentGradient, &s.PreviousGradient,
                  &s.SearchDirection, &s.TwoLoopQ, &s.TwoLoopR, &s.TrialModel})
    v->assign(n, 0.0);
  s.StepHistory.assign(n * m, 0.0);
  s.GradientChangeHistory.assign(n * m, 0.0);
  // Zero is not a valid slot. MINIMIZATION fills the order in each iteration before it uses a slot
  // or calls LBFGS.
  s.HistoryOrder.assign(m, 0);
  s.HistoryRho.assign(m, 0.0);
  s.HistoryAlpha.assign(m, 0.0);
  // 19 trials give tables of 21 entries. Values below -1 are caught before the cast, since adding
  // 2 would leave them negative or zero.
  const std::size_t nt = s.SimpleMaxTrials < -1 ? 0 : static_cast<std::size_t>(s.SimpleMaxTrials) + 2;
  s.SimpleTrialObjectives.assign(nt, 0.0);
  s.SimpleTrialSteps.assign(nt, 0.0);
}

void SETMODELOUTPUTPTR(ModelOutputFn output) { g_state.ModelOutputPtr = std::move(output); }

void SETBFGSFIRSTSTEPLENGTH(double step) { g_state.FirstStepLength = step; }

void SETLS3INITSTEPLENGTH(double step) { g_state.LS3InitStepLength = step; }

void SETBFGSWOLFELINESEARCHPAR(double delta, double sigma, const std::array<double, 3>& tau) {
  // A value of -1 keeps the parameter as it is, so single parameters can be changed.
  if (delta != -1.0) g_state.WolfeDelta = delta;
  if (sigma != -1.0) g_state.WolfeSigma = sigma;
  for (int i = 0; i < 3; ++i)
    if (tau[static_cast<std::size_t>(i)] != -1.0)
      g_state.WolfeTau[static_cast<std::size_t>(i)] = tau[static_cast<std::size_t>(i)];
}

double DDOT(int n, std::span<const double> dx, int incx, std::span<const double> dy, int incy) {
  if (n <= 0) return 0.0;
  double sum = 0.0;
  if (incx == 1 && incy == 1) {
    // The remainder goes first so that the rest is a multiple of five: n = 12 takes 2 single
    // products, then blocks starting at 2 and 7. Each block is summed before it is added, so
    // another grouping can change the last bits of the result.
    const int lead = n % 5;
    for (int i = 0; i < lead; ++i) sum += dx[sz(i)] * dy[sz(i)];
    for (int i = lead; i < n; i += 5) {
      const std::size_t j = sz(i);
      sum += dx[j] * dy[j] + dx[j + 1] * dy[j + 1] + dx[j + 2] * dy[j + 2] + dx[j + 3] * dy[j + 3] +
             dx[j + 4] * dy[j + 4];
    }
    return sum;
  }
  // A negative stride starts at the far end and walks back to element 0: n = 4 with stride -2
  // visits 6, 4, 2, 0.
  std::int64_t ix = incx >= 0 ? 0 : std::int64_t(1 - n) * incx;
  std::int64_t iy = incy >= 0 ? 0 : std::int64_t(1 - n) * incy;
  for (int i = 0; i < n; ++i, ix += incx, iy += incy)
    sum += dx[static_cast<std::size_t>(ix)] * dy[static_cast<std::size_t>(iy)];
  return sum;
}

// Turns CurrentGradient into the next SearchDirection by applying the inverse Hessian
// approximation implied by the stored pairs, without forming a matrix. HistoryOrder, NCorrUsed and
// the newest pair must be in place; rho is recomputed for that pair only, the older ones being
// read from HistoryRho.
void LBFGS() {
  TMLBFGS& s = g_state;
  const int n = s.NVar;
  const int k = s.NCorrUsed;
  std::ranges::copy(s.CurrentGradient, s.TwoLoopQ.begin());
  const int c1 = s.HistoryOrder[0];
  auto y1 = column(s.GradientChangeHistory, c1, n);
  auto s1 = column(s.StepHistory, c1, n);
  s.HistoryRho[sz(c1 - 1)] = 1.0 / DDOT(n, y1, 1, s1, 1);
  // The first loop runs from the newest pair to the oldest. HistoryAlpha is indexed by position in
  // that order, whereas HistoryRho is indexed by slot.
  for (int i = 0; i < k; ++i) {
    const int c = s.HistoryOrder[sz(i)];
    auto si = column(s.StepHistory, c, n);
    auto yi = column(s.GradientChangeHistory, c, n);
    const double a = DDOT(n, si, 1, s.TwoLoopQ, 1) * s.HistoryRho[sz(c - 1)];
    s.HistoryAlpha[sz(i)] = a;
    for (std::size_t j = 0; j < sz(n); ++j) s.TwoLoopQ[j] -= a * yi[j];
  }
  // This equals s.y / y.y of the newest pair and scales the starting matrix: s.y = 2 and y.y = 4
  // give 0.5.
  const double gamma = (1.0 / DDOT(n, y1, 1, y1, 1)) / s.HistoryRho[sz(c1 - 1)];
  for (std::size_t j = 0; j < sz(n); ++j) s.TwoLoopR[j] = gamma * s.TwoLoopQ[j];
  // The second loop must run in the opposite order, oldest to newest, and reuse the alpha of the
  // same position; otherwise the product is no longer the BFGS update.
  for (int i = k - 1; i >= 0; --i) {
    const int c = s.HistoryOrder[sz(i)];
    auto si = column(s.StepHistory, c, n);
    auto yi = column(s.GradientChangeHistory, c, n);
    const double beta = DDOT(n, yi, 1, s.TwoLoopR, 1) * s.HistoryRho[sz(c - 1)];
    const double f = s.HistoryAlpha[sz(i)] - beta;
    for (std::size_t j = 0; j < sz(n); ++j) s.TwoLoopR[j] += f * si[j];
  }
  for (std::size_t j = 0; j < sz(n); ++j) s.SearchDirection[j] = -s.TwoLoopR[j];
}

// Minimises, between the two bounds, the cubic that matches the values fa, fb and slopes ga, gb at
// a and b. The bounds may come in either order and may lie outside [a, b], which is how the
// bracketing phase extrapolates. a and b must differ, since their distance is a divisor.
void PICKALPHAWITHININTERVAL(double bound1, double bound2, double a, double b, double fa, double ga,
                             double fb, double gb, double& alpha, double* least) {
  const double w = b - a;
  const double zb1 = (bound1 - a) / w;
  const double zb2 = (bound2 - a) / w;
  const double zu = std::max(zb1, zb2);
  const double zl = std::min(zb1, zb2);
  // In z = (alpha - a) / (b - a) the cubic is k z^3 + h z^2 + t z + fa. For a = 0, b = 1, fa = fb
  // = 0, ga = -1 and gb = 2 it is z^3 - z, with its minimum at z = 0.577.
  const double t = ga * w;
  const double h = 3.0 * (fb - fa) - (2.0 * ga + gb) * w;
  const double k = (ga + gb) * w - 2.0 * (fb - fa);
  // The principal root of a discriminant with imaginary part +0: a negative one
  // gives complex stationary points (a monotone cubic), k = 0 non-finite ones;
  // both fail the candidate test below.
  const std::complex<double> root = std::sqrt(
      std::complex<double>((2.0 * h) * (2.0 * h) - 12.0 * k * t, +0.0));
  auto& cr = g_state.CubicRoots;
  cr[0] = (std::complex<double>(-2.0 * h, 0.0) + root) / (6.0 * k);
  cr[1] = (std::complex<double>(-2.0 * h, 0.0) - root) / (6.0 * k);
  std::array<double, 4> cand{};
  int nc = 0;
  cand[sz(nc++)] = zl;
  for (int i = 0; i < 2; ++i) {
    const std::complex<double> z = cr[sz(i)];
    // Only roots strictly inside the interval are added, as both ends are candidates already.
    // Maxima need no separate test, because the comparison of values below rejects them.
    if (z.imag() == 0.0 && zl < z.real() && z.real() < zu) cand[sz(nc++)] = z.real();
  }
  cand[sz(nc++)] = zu;
  double best = std::numeric_limits<double>::infinity();
  int ibest = 0;
  for (int i = 0; i < nc; ++i) {
    const double z = cand[sz(i)];
    const double v = ((k * z + h) * z + t) * z + fa;
    // The strict comparison keeps the earlier candidate on a tie and passes over NaN values. If no
    // value is finite, the lower end zl is returned.
    if (v < best) {
      best = v;
      ibest = i;
    }
  }
  alpha = a + w * cand[sz(ibest)];
  if (least) *least = best;
}

namespace {

// phi(alpha) and its slope at the trial x + alpha d of the Wolfe search.
struct WolfeTrial {
  double phi;
  double slope;
};

// Evaluates one trial point without changing CurrentModel. With the analytic gradient it
// overwrites CurrentGradient, so that an accepted trial already has its gradient in place; with
// forward differences it spends a second objective call instead and leaves CurrentGradient alone.
WolfeTrial wolfe_evaluate(TMLBFGS& s, double alpha, int iteration, bool forward_difference) {
  const std::size_t n = sz(s.NVar);
  for (std::size_t i = 0; i < n; ++i) s.TrialModel[i] = s.CurrentModel[i] + alpha * s.SearchDirection[i];
  const double phi = s.FunctionPtr(s.TrialModel, iteration);
  ++s.NFunctionCalls;
  if (s.PrintLevel > 0)
    units::write_line(units::kConsole, ffmt::list_item("Step alpha = ") + ffmt::list_item(alpha) +
                                           ffmt::list_item(" value = ") + ffmt::list_item(phi));
  if (!forward_difference) {
    s.GradientPtr(1.0, s.TrialModel, s.CurrentGradient, iteration);
    ++s.NGradientCalls;
    return {phi, DDOT(s.NVar, s.CurrentGradient, 1, s.SearchDirection, 1)};
  }
  const double h = wolfe_difference_step(s.FirstStepLength);
  for (std::size_t i = 0; i < n; ++i)
    s.TrialModel[i] = s.CurrentModel[i] + (alpha + h) * s.SearchDirection[i];
  const double phih = s.FunctionPtr(s.TrialModel, iteration);
  ++s.NFunctionCalls;
  return {phi, (phih - phi) / h};
}

}  // namespace

// A first step of 1 gives 1e-6; 1e-3 would give 1e-9 and is raised to 1e-8, and 1e6 is lowered to
// 0.1.
double wolfe_difference_step(double first_step) { return std::min(std::max(first_step / 1e6, 1e-8), 0.1); }

// Searches along SearchDirection for a step with enough decrease and a flat enough slope: first it
// extrapolates to a bracket, then it shrinks that bracket. CurrentModel and CurrentObjective
// change only on acceptance. The direction must be one of descent, which ensure_descent provides
// in MINIMIZATION, because the tests rely on s0 < 0.
void LINESEARCHWOLFE(int& status, int iteration, bool forward_difference) {
  TMLBFGS& s = g_state;
  const std::size_t n = sz(s.NVar);
  const double delta = s.WolfeDelta;
  const double sigma = s.WolfeSigma;
  const auto& tau = s.WolfeTau;
  // The call limit counts this search's objective calls: a limit on the calls
  // of the whole run would fail every later search whose first trial is refused.
  const int calls0 = s.NFunctionCalls;
  auto over_limit = [&] { return s.NFunctionCalls - calls0 > s.MaxFunctionCalls; };

  const double phi0 = s.CurrentObjective;
  // Has to be formed before the first trial, which may overwrite CurrentGradient.
  const double s0 = DDOT(s.NVar, s.CurrentGradient, 1, s.SearchDirection, 1);
  // The step at which the decrease line phi0 + delta * alpha * s0 reaches zero; a longer one could
  // satisfy it only with a negative objective. phi0 = 2, delta = 0.1 and s0 = -4 give 5.
  const double mu = -phi0 / (delta * s0);
  double alpha = s.FirstStepLength;
  double alpha_prev = 0.0;
  double phi = phi0;
  double slope = s0;
  double a = 0, b = 0, phia = 0, phib = 0, sa = 0, sb = 0;

  auto accept = [&] {
    s.CurrentObjective = phi;
    s.StepLengthUsed = alpha;
    status = kWolfeAccepted;
    for (std::size_t i = 0; i < n; ++i) s.CurrentModel[i] += alpha * s.SearchDirection[i];
    // With forward differences the last objective call was at alpha + h and no gradient exists
    // yet. The objective is therefore called again at the accepted model, its value unused, before
    // the gradient is taken there.
    if (forward_difference) {
      s.FunctionPtr(s.CurrentModel, iteration);
      ++s.NFunctionCalls;
      s.GradientPtr(1.0, s.CurrentModel, s.CurrentGradient, iteration);
      ++s.NGradientCalls;
    }
  };

  // Bracketing: extrapolate until the step is accepted or a bracket is found.
  for (;;) {
    const double phi_prev = phi;
    const double s_prev = slope;
    const WolfeTrial tr = wolfe_evaluate(s, alpha, iteration, forward_difference);
    phi = tr.phi;
    slope = tr.slope;
    if (phi < 0.0) {
      status = kWolfeBelowZero;
      return;
    }
    // The trial lies above the decrease line or above the previous one, so an acceptable step lies
    // between the two. With phi0 = 10, delta = 0.01 and s0 = -4 the line is at 9.96 for alpha = 1.
    if (phi > phi0 + delta * alpha * s0 || phi > phi_prev) {
      a = alpha_prev, phia = phi_prev, sa = s_prev;
      b = alpha, phib = phi, sb = slope;
      break;
    }
    // The slope must have flattened to the fraction sigma of the starting one: sigma = 0.1 and s0
    // = -4 accept slopes between -0.4 and 0.4.
    if (std::abs(slope) <= -sigma * s0) {
      accept();
      return;
    }
    // The curve rises again, so a minimum lies behind the trial. The bracket is then stored with a
    // > b, which the sectioning allows: a is the better end, not the left one.
    if (slope >= 0.0) {
      a = alpha, phia = phi, sa = slope;
      b = alpha_prev, phib = phi_prev, sb = s_prev;
      break;
    }
    double next = mu;
    // The next trial lies at least one former stride further on, and at most tau[0] strides,
    // without passing mu. With alpha_prev = 0, alpha = 1, tau[0] = 9 and mu = 100 the range is 2
    // to 10; if mu is 2 or less, mu itself is tried.
    if (!(mu <= 2.0 * alpha - alpha_prev))
      PICKALPHAWITHININTERVAL(2.0 * alpha - alpha_prev, std::min(mu, alpha + tau[0] * (alpha - alpha_prev)),
                              alpha_prev, alpha, phi_prev, s_prev, phi, slope, next);
    alpha_prev = alpha;
    alpha = next;
    if (over_limit()) {
      status = kWolfeCallLimit;
      return;
    }
  }

  // Sectioning: shrink the bracket [a, b] until a step meets both conditions.
  const double t2 = std::min(tau[1], sigma);
  for (;;) {
    // The trial is kept off both ends so that the bracket shrinks: a = 0, b = 10, t2 = 0.1 and
    // tau[2] = 0.5 restrict it to 1 to 5.
    PICKALPHAWITHININTERVAL(a + t2 * (b - a), b - tau[2] * (b - a), a, b, phia, sa, phib, sb, alpha);
    // The change predicted by the slope at a is lost in rounding, so the search ends before it
    // spends another evaluation.
    if (std::abs((alpha - a) * sa) <= 2e-13) {
      status = kWolfeNoProgress;
      return;
    }
    const WolfeTrial tr = wolfe_evaluate(s, alpha, iteration, forward_difference);
    phi = tr.phi;
    slope = tr.slope;
    // A trial that fails the decrease test, or is no better than a, becomes the far end; a keeps
    // the lowest point that passed.
    if (phi > phi0 + delta * alpha * s0 || phi >= phia) {
      b = alpha, phib = phi, sb = slope;
    } else {
      if (std::abs(slope) <= -sigma * s0) {
        accept();
        return;
      }
      // If the curve rises from the trial towards b, the minimum lies on the side of the old a,
      // which becomes the new b. This must come before a is overwritten.
      if ((b - alpha) * slope >= 0.0) b = a, phib = phia, sb = sa;
      a = alpha, phia = phi, sa = slope;
    }
    if (std::abs(b - a) < double(2e-13f)) {
      status = kWolfeNoProgress;
      return;
    }
    if (over_limit()) {
      status = kWolfeCallLimit;
      return;
    }
  }
}

void write_progress_block(int iteration) {
  const TMLBFGS& s = g_state;
  const std::string rule = ffmt::list_item("------------------------------------------");
  units::write_line(units::kConsole, rule);
  units::write_line(units::kConsole,
                    ffmt::list_item("BFGS inversion iteration no.: ") + ffmt::list_item(iteration));
  units::write_line(units::kConsole,
                    ffmt::list_item("Objective function J(m):      ") + ffmt::list_item(s.CurrentObjective));
  units::write_line(units::kConsole,
                    ffmt::list_item("Steplength used:              ") + ffmt::list_item(s.StepLengthUsed));
  units::write_line(units::kConsole,
                    ffmt::list_item("Total no. of function calls:  ") + ffmt::list_item(s.NFunctionCalls));
  units::write_line(units::kConsole,
                    ffmt::list_item("Total no. of gradient calls:  ") + ffmt::list_item(s.NGradientCalls));
  units::write_line(units::kConsole, rule);
}

namespace {

// The search of one iteration; false when it left the model where it was.
bool run_line_search(TMLBFGS& s, int iteration) {
  switch (s.LineSearchType) {
    case 1: {
      const bool moved = LINESEARCHSIMPLE(iteration);
      // The configured first length serves one search only; later directions carry the scale of
      // the stored pairs, so they start from 1.
      s.FirstStepLength = 1.0;
      return moved;
    }
    case 2: {
      const bool moved = LINESEARCHTEST(iteration);
      s.FirstStepLength = 1.0;
      return moved;
    }
    case 3:
    case 4: {
      int status = 0;
      LINESEARCHWOLFE(status, iteration, s.LineSearchType == 4);
      // A setting of -2 starts the next search from the last accepted step; other values are used
      // as the length itself. A failed search leaves StepLengthUsed at its earlier value.
      s.FirstStepLength = s.LS3InitStepLength == -2.0 ? s.StepLengthUsed : s.LS3InitStepLength;
      return status == kWolfeAccepted;
    }
    default: return true;  // type 0: no search, the model stays by design
  }
}

// d = -g when d is not finite or not a descent direction (g.d >= 0): the
// searches assume descent, and a pair with y.s <= 0 can turn the direction.
void ensure_descent(TMLBFGS& s) {
  const double gd = DDOT(s.NVar, s.CurrentGradient, 1, s.SearchDirection, 1);
  if (gd < 0.0 && std::isfinite(gd) &&
      std::ranges::all_of(s.SearchDirection, [](double v) { return std::isfinite(v); }))
    return;
  for (std::size_t i = 0; i < s.SearchDirection.size(); ++i) s.SearchDirection[i] = -s.CurrentGradient[i];
}

}  // namespace

// Runs the iterations from x and writes the final model back to it. Without an iteration pointer,
// at iteration 1 or with status 1 it starts afresh; otherwise it goes on from the history,
// gradient, direction and objective left in the state. A negative status on entry ends the run
// after one iteration, because the loop stops on the sign of status.
void MINIMIZATION(std::span<double> x, int& status, int* iteration) {
  TMLBFGS& s = g_state;
  const std::size_t n = sz(s.NVar);
  const int k0 = (iteration && *iteration >= 1) ? *iteration : 1;
  const bool fresh = !iteration || k0 == 1 || status == 1;
  double jref = 0.0;
  if (fresh) {
    s.CurrentObjective = s.FunctionPtr(x, 0);
    ++s.NFunctionCalls;
    if (s.MaxIter < 1) {
      if (s.ModelOutputPtr && k0 == 1)
        s.ModelOutputPtr(x, 0, s.CurrentObjective, 0.0, s.NFunctionCalls, s.NGradientCalls, std::nullopt);
      return;
    }
    s.GradientPtr(1.0, x, s.CurrentGradient, 0);
    ++s.NGradientCalls;
    for (std::size_t i = 0; i < n; ++i) s.SearchDirection[i] = -s.CurrentGradient[i];
    std::ranges::copy(x, s.CurrentModel.begin());
    jref = 1e10;
    if (s.ModelOutputPtr && k0 == 1)
      s.ModelOutputPtr(x, 0, s.CurrentObjective, 0.0, s.NFunctionCalls, s.NGradientCalls, std::nullopt);
  } else {
    jref = s.CurrentObjective;
    std::ranges::copy(x, s.CurrentModel.begin());
  }
  // Limits the first change of a parameter to about 1 along the negative gradient: a largest
  // component of 0.5 gives 2, one of 0.1 gives 5 through the cap, and so does a zero gradient.
  if (s.FirstStepLength <= 0.0) {
    double gmax = 0.0;
    for (double g : s.CurrentGradient) gmax = std::max(gmax, std::abs(g));
    s.FirstStepLength = std::min(1.0 / gmax, 5.0);
  }

  for (int k = k0; k <= s.MaxIter; ++k) {
    s.NCorrUsed = std::min(k, s.NCorr);
    // Saved before the search overwrites model and gradient, since their differences form the new
    // pair.
    s.PreviousModel = s.CurrentModel;
    s.PreviousGradient = s.CurrentGradient;
    // Reports the state reached before this iteration, hence k - 1; a fresh run begins with 0.
    if (s.PrintLevel >= 1) write_progress_block(k - 1);
    double j0 = s.CurrentObjective;
    // An objective above that of the preceding iteration is evaluated anew at the current model,
    // and that value becomes the reference for this one.
    if (j0 > jref) {
      units::write_line(units::kConsole, ffmt::list_item("Something went wrong during BFGS inversion"));
      j0 = s.FunctionPtr(s.CurrentModel, k);
      ++s.NFunctionCalls;
      s.CurrentObjective = j0;
    }
    jref = j0;

    // Ring order, newest first: c, c - 1, ..., 1, then NCorrUsed, NCorrUsed - 1, ...
    const int c = k % s.NCorr + 1;
    s.HistoryOrder[0] = c;
    for (int j = 2; j <= c; ++j) s.HistoryOrder[sz(j - 1)] = s.HistoryOrder[sz(j - 2)] - 1;
    if (c < s.NCorrUsed) {
      s.HistoryOrder[sz(c)] = s.NCorrUsed;
      for (int j = c + 2; j <= s.NCorrUsed; ++j) s.HistoryOrder[sz(j - 1)] = s.HistoryOrder[sz(j - 2)] - 1;
    }

    ensure_descent(s);
    const double t0 = MTICTOC::process_cpu_seconds();
    if (!run_line_search(s, k)) ++s.FailedSearches;
    const double t1 = MTICTOC::process_cpu_seconds();
    if (s.ModelOutputPtr)
      s.ModelOutputPtr(s.CurrentModel, k, s.CurrentObjective, s.StepLengthUsed, s.NFunctionCalls,
                       s.NGradientCalls, t1 - t0);

    // The pair of this iteration, with its rho, so that a later call that keeps
    // the history finds every stored pair's rho (LBFGS forms the same value).
    const int slot = s.HistoryOrder[0];
    auto sv = column(s.StepHistory, slot, s.NVar);
    auto yv = column(s.GradientChangeHistory, slot, s.NVar);
    for (std::size_t i = 0; i < n; ++i) {
      sv[i] = s.CurrentModel[i] - s.PreviousModel[i];
      yv[i] = s.CurrentGradient[i] - s.PreviousGradient[i];
    }
    s.HistoryRho[sz(slot - 1)] = 1.0 / DDOT(s.NVar, yv, 1, sv, 1);

    // The change is relative: going from 10 to 9.999995 gives 5e-7, which meets a tolerance of
    // 1e-6.
    if (s.ObjectiveTol > std::abs(s.CurrentObjective - j0) / s.CurrentObjective) status = kStatusObjectiveTol;
    double step2 = 0.0;
    for (double v : sv) step2 += v * v;
    // Comes second, so its code wins when both tests are met. A search that left the model in
    // place has step 0 and ends the run here for any positive ModelTol.
    if (s.ModelTol > std::sqrt(step2)) status = kStatusModelTol;
    if (status < 0) {
      std::ranges::copy(s.CurrentModel, x.begin());
      if (iteration) *iteration = k;
      return;
    }
    // Uses the pair just stored. Running at the end of the iteration, it also leaves a direction
    // ready for a call that resumes after the iteration limit.
    LBFGS();
  }
  status = kStatusIterLimit;
  std::ranges::copy(s.CurrentModel, x.begin());
  if (iteration) *iteration = s.MaxIter;
}

}  // namespace MLBFGS
