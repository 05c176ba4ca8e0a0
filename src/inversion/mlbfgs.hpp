// Limited-memory BFGS minimiser of a smooth scalar objective J(x) over a real
// vector x of NVar variables (Nocedal & Wright, Numerical Optimization, 2nd ed.,
// algorithm 7.4 for the two-loop recursion, Fletcher's bracketing-and-sectioning
// line search for the strong Wolfe conditions).
//
// The minimiser knows nothing of geophysics: the caller hands it the objective,
// its gradient and an optional per-iteration output, a start vector, and gets
// back the final vector and a stop status. The whole state of one minimisation
// is one process-wide record (State()), as one run makes one minimisation on the
// main thread; the three procedures may open parallel regions of their own.
//
// Indices: vectors are 0-based; the slot numbers of the correction ring kept in
// HistoryOrder are 1-based (slot c is column c - 1 of the histories).
//
// The value -1 (-1.0 for reals) of a set-up argument means "not given".
#pragma once

#include <array>
#include <complex>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace MLBFGS {

// Objective: J(x); an absent iteration number reads as iteration 0. The
// procedure may change x in place (a model clamped to its bounds).
using ObjectiveFn = std::function<double(std::span<double> x, std::optional<int> iteration)>;
// Gradient: g = factor * dJ/dx at x (the minimiser always passes 1.0); x as for
// the objective.
using GradientFn =
    std::function<void(double factor, std::span<double> x, std::span<double> g, int iteration)>;
// Output after each iteration (iteration 0: the start model, without seconds):
// x, iteration, J, step used, objective calls, gradient calls, processor seconds
// of the line search.
using ModelOutputFn =
    std::function<void(std::span<double> x, int iteration, double J, double step, int function_calls,
                       int gradient_calls, std::optional<double> seconds)>;

// Minimiser status: 0 and 1 (force a fresh start) in; out:
inline constexpr int kStatusObjectiveTol = -1;  // relative objective change below ObjectiveTol
inline constexpr int kStatusModelTol = -2;      // 2-norm of the model step below ModelTol
inline constexpr int kStatusIterLimit = -3;     // MaxIter iterations done

// Status of the Wolfe search.
inline constexpr int kWolfeAccepted = 0;
inline constexpr int kWolfeCallLimit = -1;   // more than MaxFunctionCalls objective calls in the search
inline constexpr int kWolfeNoProgress = -2;  // the bracket cannot shrink further
inline constexpr int kWolfeBelowZero = 4;    // a trial objective below the lower bound 0

struct TMLBFGS {
  // procedures
  ObjectiveFn FunctionPtr;
  GradientFn GradientPtr;
  ModelOutputFn ModelOutputPtr;  // empty: no output

  // settings
  int NVar = 0;                       // number of variables (-)
  int NCorr = 5;                      // capacity of the correction ring (pairs)
  double ModelTol = 1e-6;             // stop when |step|_2 is below it
  double ObjectiveTol = 1e-6;         // stop when |dJ| / J is below it
  int MaxIter = 100;                  // iteration limit
  int MaxFunctionCalls = 100;         // objective-call limit of one Wolfe search (= MaxIter)
  int LineSearchType = 1;             // 0 none, 1 simple, 2 test, 3 Wolfe, 4 Wolfe with difference slopes
  int PrintLevel = 1;                 // >= 1: progress block and Wolfe trial lines on standard output
  double FirstStepLength = -1.0;      // first trial step of the next search; <= 0: the driver picks it
  double LS3InitStepLength = 1.0;     // first step after a Wolfe search; -2: the step it accepted
  int SimpleMaxTrials = 19;           // trial limit of the simple search
  double WolfeDelta = double(0.01f);  // sufficient-decrease parameter
  double WolfeSigma = double(0.9f);   // curvature parameter
  std::array<double, 3> WolfeTau{3.0, 0.1, 0.5};  // extrapolation factor, sectioning fractions

  // state of the run
  double CurrentObjective = 0.0;  // J at CurrentModel
  double StepLengthUsed = 0.0;    // accepted step of the last search (0 before any)
  int NFunctionCalls = 0;         // objective calls since the set-up
  int NGradientCalls = 0;         // gradient calls since the set-up
  int NCorrUsed = 0;              // pairs in use this iteration, min(k, NCorr)
  double TrialStep = 0.0;         // current trial step of the simple and test searches
  int FailedSearches = 0;         // line searches that left the model where it was (since the set-up)

  // arrays, allocated by SETMINIMIZATION
  std::vector<double> CurrentModel, PreviousModel, CurrentGradient, PreviousGradient, SearchDirection;
  std::vector<double> StepHistory;            // NVar x NCorr, column c-1 = slot c: s = x_new - x_old
  std::vector<double> GradientChangeHistory;  // NVar x NCorr, same slots: y = g_new - g_old
  std::vector<int> HistoryOrder;              // slots (1-based) of the stored pairs, newest first
  std::vector<double> HistoryRho;             // 1 / (y . s) per slot
  std::vector<double> HistoryAlpha;           // first-loop coefficients per position
  std::vector<double> TwoLoopQ, TwoLoopR;     // work vectors of the two-loop recursion
  std::vector<double> SimpleTrialObjectives, SimpleTrialSteps;  // SimpleMaxTrials + 2 entries (or none)
  std::vector<double> TrialModel;  // trial point of the line searches (one reused work array)
  std::array<std::complex<double>, 4> CubicRoots{};  // stationary points of the last interpolating cubic
  std::array<double, 4> InterpCoeffs{};              // test search's cubic: f0, g.d, quadratic, cubic
};

// The minimiser's state.
TMLBFGS& State();

// Tests only: puts the state back to its initial values (a run sets up once).
void reset_for_tests();

// ---- set-up (mlbfgs.cpp) ----------------------------------------------------

// Stores the procedures and settings; a left-out or -1 argument takes its
// default (NCorr 5, tolerances 1e-6, MaxIter 100, line search 1, print level
// min(MaxIter, 2) - 1; the first step is stored as given, -1.0 when left out).
// Fatal (level 1) for NCorr < 1, ModelTol < 0, ObjectiveTol < 0 and, when
// MaxIter >= 1, a line search outside 0..4; MaxIter < 1 returns before the last
// check without zeroing the counters or allocating.
void SETMINIMIZATION(ObjectiveFn objective, GradientFn gradient, int NVar,
                     std::optional<int> NCorr = std::nullopt, std::optional<double> ModelTol = std::nullopt,
                     std::optional<double> ObjectiveTol = std::nullopt,
                     std::optional<int> MaxIter = std::nullopt,
                     std::optional<int> LineSearchType = std::nullopt,
                     std::optional<double> FirstStepLength = std::nullopt,
                     std::optional<int> PrintLevel = std::nullopt);
void SETMODELOUTPUTPTR(ModelOutputFn output);
void SETBFGSFIRSTSTEPLENGTH(double step);
void SETLS3INITSTEPLENGTH(double step);
// Replaces delta, sigma and each tau by its argument unless that is -1.0.
void SETBFGSWOLFELINESEARCHPAR(double delta, double sigma, const std::array<double, 3>& tau);

// Trial limit of the simple search: trunc(ln(tol) / -ln 2); INT_MIN for tol 0.
int simple_max_trials(double objective_tol);

// ---- search direction (mlbfgs.cpp) -------------------------------------------

// Sum of n products dx[i*incx] * dy[i*incy]; a negative increment walks its
// array from the far end. With both increments 1 the leading n mod 5 products
// are summed first, then groups of five, each group summed before it is added.
double DDOT(int n, std::span<const double> dx, int incx, std::span<const double> dy, int incy);

// Two-loop recursion: SearchDirection = -H g with H the limited-memory inverse
// Hessian of the NCorrUsed pairs named by HistoryOrder (newest first), started
// at (s.y / y.y) I of the newest pair. Writes HistoryRho of the newest slot; the
// others must hold 1 / (y.s) of their own pairs. Checks nothing.
void LBFGS();

// ---- line searches -------------------------------------------------------------

// Step of least value of the cubic Hermite interpolant through (a, fa, ga) and
// (b, fb, gb) among the two bounds and the cubic's real stationary points
// strictly between them (ties keep the earlier of: lower bound, first point,
// second point, upper bound, ordered along a -> b). `least` receives the cubic's
// value there. Writes the stationary points to CubicRoots[0..1].
void PICKALPHAWITHININTERVAL(double bound1, double bound2, double a, double b, double fa, double ga,
                             double fb, double gb, double& alpha, double* least = nullptr);

// Strong Wolfe line search along SearchDirection from CurrentModel (status out:
// kWolfe*). forward_difference: slopes by forward differences of the objective
// and one gradient call at the accepted point. The call limit MaxFunctionCalls
// counts the objective calls of this search.
void LINESEARCHWOLFE(int& status, int iteration, bool forward_difference = false);

// Increment of the Wolfe search's difference slopes for first step alpha0:
// min(max(alpha0 / 1e6, 1e-8), 0.1), the same for every trial of a search.
double wolfe_difference_step(double first_step);

// Simple search (expanding/shrinking trial table with a cubic pick inside the
// bracket) and test search (Armijo backtracking with quadratic and cubic
// interpolation), mlbfgs_searches.cpp. Both return false when they gave up and
// left the model where it was.
bool LINESEARCHSIMPLE(int iteration);
bool LINESEARCHTEST(int iteration);

// ---- driver (mlbfgs.cpp) --------------------------------------------------------

// Runs the minimisation set up before from x (status 0 or 1 in; -1, -2 or -3
// out). iteration in: the first iteration (below 1 or absent: 1); out: the
// iteration of the stop, or MaxIter at the limit. A fresh start (no iteration,
// iteration 1 or status 1) evaluates J and g at x and steps along -g; a
// continuation goes on from the state the previous call left. A direction that
// is not finite or does not point downhill is replaced by -g before its search;
// a search that leaves the model in place counts in FailedSearches (the model
// test then ends the call, with ModelTol above 0).
void MINIMIZATION(std::span<double> x, int& status, int* iteration = nullptr);

// The progress block of iteration k - 1 (seven lines, standard output).
void write_progress_block(int iteration);

}  // namespace MLBFGS
