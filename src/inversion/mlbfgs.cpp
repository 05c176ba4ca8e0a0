#include "inversion/mlbfgs.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/mmisc.hpp"
#include "driver/units.hpp"

namespace MLBFGS {

namespace {

TMLBFGS g_state;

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
  return {h.data() + static_cast<std::size_t>(slot - 1) * sz(n), sz(n)};
}

}  // namespace

TMLBFGS& State() { return g_state; }

void reset_for_tests() { g_state = TMLBFGS{}; }

int simple_max_trials(double objective_tol) {
  const double v = std::log(objective_tol) / -std::log(2.0);
  // ln 0 = -inf gives +inf here, whose conversion to int is undefined: the most
  // negative integer stands for it (empty trial tables), as for a NaN tolerance.
  if (!std::isfinite(v)) return INT_MIN;
  return static_cast<int>(std::trunc(v));
}

void SETMINIMIZATION(ObjectiveFn objective, GradientFn gradient, int NVar, std::optional<int> NCorr,
                     std::optional<double> ModelTol, std::optional<double> ObjectiveTol, std::optional<int> MaxIter,
                     std::optional<int> LineSearchType, std::optional<double> FirstStepLength,
                     std::optional<int> PrintLevel) {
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
  s.FirstStepLength = MMISC::LOADOPTIONALPARAM_REAL2(-1, FirstStepLength);
  s.PrintLevel = opt_int(PrintLevel, std::min(s.MaxIter, 2) - 1);
  s.LS3InitStepLength = 1.0;

  if (s.NCorr < 1) MERROR::FATALEXIT("Number of terms stored in the LBFGS routine has to be larger than 1", 1);
  if (s.ModelTol < 0.0)
    MERROR::FATALEXIT("BFGS: Convergence criteria for the tolerance of model parameter has to be larger than 0", 1);
  if (s.ObjectiveTol < 0.0)
    MERROR::FATALEXIT("BFGS: Convergence criteria for the tolerance of objective function has to be larger than 0", 1);
  if (s.MaxIter < 1) return;
  if (s.LineSearchType < 0 || s.LineSearchType > 4)
    MERROR::FATALEXIT("BFGS: Line search type not valid. In confile write LineSearch type 101 to 104", 1);

  s.NFunctionCalls = 0;
  s.NGradientCalls = 0;
  s.FailedSearches = 0;
  s.SimpleMaxTrials = simple_max_trials(s.ObjectiveTol);

  const std::size_t n = sz(NVar);
  const std::size_t m = sz(s.NCorr);
  for (auto* v : {&s.CurrentModel, &s.PreviousModel, &s.CurrentGradient, &s.PreviousGradient, &s.SearchDirection,
                  &s.TwoLoopQ, &s.TwoLoopR, &s.TrialModel})
    v->assign(n, 0.0);
  s.StepHistory.assign(n * m, 0.0);
  s.GradientChangeHistory.assign(n * m, 0.0);
  s.HistoryOrder.assign(m, 0);
  s.HistoryRho.assign(m, 0.0);
  s.HistoryAlpha.assign(m, 0.0);
  const std::size_t nt = s.SimpleMaxTrials < -1 ? 0 : static_cast<std::size_t>(s.SimpleMaxTrials) + 2;
  s.SimpleTrialObjectives.assign(nt, 0.0);
  s.SimpleTrialSteps.assign(nt, 0.0);
}

void SETMODELOUTPUTPTR(ModelOutputFn output) { g_state.ModelOutputPtr = std::move(output); }

void SETBFGSFIRSTSTEPLENGTH(double step) { g_state.FirstStepLength = step; }

void SETLS3INITSTEPLENGTH(double step) { g_state.LS3InitStepLength = step; }

void SETBFGSWOLFELINESEARCHPAR(double delta, double sigma, const std::array<double, 3>& tau) {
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
    const int lead = n % 5;
    for (int i = 0; i < lead; ++i) sum += dx[sz(i)] * dy[sz(i)];
    for (int i = lead; i < n; i += 5) {
      const std::size_t j = sz(i);
      sum += dx[j] * dy[j] + dx[j + 1] * dy[j + 1] + dx[j + 2] * dy[j + 2] + dx[j + 3] * dy[j + 3] +
             dx[j + 4] * dy[j + 4];
    }
    return sum;
  }
  std::int64_t ix = incx >= 0 ? 0 : std::int64_t(1 - n) * incx;
  std::int64_t iy = incy >= 0 ? 0 : std::int64_t(1 - n) * incy;
  for (int i = 0; i < n; ++i, ix += incx, iy += incy)
    sum += dx[static_cast<std::size_t>(ix)] * dy[static_cast<std::size_t>(iy)];
  return sum;
}

void LBFGS() {
  TMLBFGS& s = g_state;
  const int n = s.NVar;
  const int k = s.NCorrUsed;
  std::ranges::copy(s.CurrentGradient, s.TwoLoopQ.begin());
  const int c1 = s.HistoryOrder[0];
  auto y1 = column(s.GradientChangeHistory, c1, n);
  auto s1 = column(s.StepHistory, c1, n);
  s.HistoryRho[sz(c1 - 1)] = 1.0 / DDOT(n, y1, 1, s1, 1);
  for (int i = 0; i < k; ++i) {
    const int c = s.HistoryOrder[sz(i)];
    auto si = column(s.StepHistory, c, n);
    auto yi = column(s.GradientChangeHistory, c, n);
    const double a = DDOT(n, si, 1, s.TwoLoopQ, 1) * s.HistoryRho[sz(c - 1)];
    s.HistoryAlpha[sz(i)] = a;
    for (std::size_t j = 0; j < sz(n); ++j) s.TwoLoopQ[j] -= a * yi[j];
  }
  const double gamma = (1.0 / DDOT(n, y1, 1, y1, 1)) / s.HistoryRho[sz(c1 - 1)];
  for (std::size_t j = 0; j < sz(n); ++j) s.TwoLoopR[j] = gamma * s.TwoLoopQ[j];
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

void PICKALPHAWITHININTERVAL(double bound1, double bound2, double a, double b, double fa, double ga, double fb,
                             double gb, double& alpha, double* least) {
  const double w = b - a;
  const double zb1 = (bound1 - a) / w;
  const double zb2 = (bound2 - a) / w;
  const double zu = std::max(zb1, zb2);
  const double zl = std::min(zb1, zb2);
  const double t = ga * w;
  const double h = 3.0 * (fb - fa) - (2.0 * ga + gb) * w;
  const double k = (ga + gb) * w - 2.0 * (fb - fa);
  // The principal root of a discriminant with imaginary part +0: a negative one
  // gives complex stationary points (a monotone cubic), k = 0 non-finite ones;
  // both fail the candidate test below.
  const std::complex<double> root = std::sqrt(std::complex<double>((2.0 * h) * (2.0 * h) - 12.0 * k * t, +0.0));
  auto& cr = g_state.CubicRoots;
  cr[0] = (std::complex<double>(-2.0 * h, 0.0) + root) / (6.0 * k);
  cr[1] = (std::complex<double>(-2.0 * h, 0.0) - root) / (6.0 * k);
  std::array<double, 4> cand{};
  int nc = 0;
  cand[sz(nc++)] = zl;
  for (int i = 0; i < 2; ++i) {
    const std::complex<double> z = cr[sz(i)];
    if (z.imag() == 0.0 && zl < z.real() && z.real() < zu) cand[sz(nc++)] = z.real();
  }
  cand[sz(nc++)] = zu;
  double best = std::numeric_limits<double>::infinity();
  int ibest = 0;
  for (int i = 0; i < nc; ++i) {
    const double z = cand[sz(i)];
    const double v = ((k * z + h) * z + t) * z + fa;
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
  for (std::size_t i = 0; i < n; ++i) s.TrialModel[i] = s.CurrentModel[i] + (alpha + h) * s.SearchDirection[i];
  const double phih = s.FunctionPtr(s.TrialModel, iteration);
  ++s.NFunctionCalls;
  return {phi, (phih - phi) / h};
}

}  // namespace

double wolfe_difference_step(double first_step) { return std::min(std::max(first_step / 1e6, 1e-8), 0.1); }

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
  const double s0 = DDOT(s.NVar, s.CurrentGradient, 1, s.SearchDirection, 1);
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
    if (phi > phi0 + delta * alpha * s0 || phi > phi_prev) {
      a = alpha_prev, phia = phi_prev, sa = s_prev;
      b = alpha, phib = phi, sb = slope;
      break;
    }
    if (std::abs(slope) <= -sigma * s0) {
      accept();
      return;
    }
    if (slope >= 0.0) {
      a = alpha, phia = phi, sa = slope;
      b = alpha_prev, phib = phi_prev, sb = s_prev;
      break;
    }
    double next = mu;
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
    PICKALPHAWITHININTERVAL(a + t2 * (b - a), b - tau[2] * (b - a), a, b, phia, sa, phib, sb, alpha);
    if (std::abs((alpha - a) * sa) <= 2e-13) {
      status = kWolfeNoProgress;
      return;
    }
    const WolfeTrial tr = wolfe_evaluate(s, alpha, iteration, forward_difference);
    phi = tr.phi;
    slope = tr.slope;
    if (phi > phi0 + delta * alpha * s0 || phi >= phia) {
      b = alpha, phib = phi, sb = slope;
    } else {
      if (std::abs(slope) <= -sigma * s0) {
        accept();
        return;
      }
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

}  // namespace MLBFGS
