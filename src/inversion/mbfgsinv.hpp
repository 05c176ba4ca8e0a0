// The quasi-Newton inversion (SolverType 100 to 104): the total misfit norm J
// that the damped driver monitors (data, a-priori, vertical, horizontal and
// depth terms as a count-weighted root mean square) minimised over the model in
// inversion space (natural logarithms where LogModel is 0) by the limited-memory
// BFGS minimiser (mlbfgs.hpp), with line search SolverType - 100. Approximate
// stages (NApproxFor, NApproxDeriv) use the fast approximate transient; after an
// approximate-derivative phase has converged the minimiser is restarted once
// with full derivatives. The result file carries zero analysis values.
//
// Main thread only; the forward response and the Jacobian open their own
// parallel regions.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "inversion/mnorm.hpp"

namespace MBFGSINV {

// The objective pieces shared by the driver and its three procedures.
struct TBFGSINV {
  int DataCount = 0;                  // data of all data sets
  int ParCount = 0;                   // inversion parameters
  int DepthNonZeroCount = 0;          // lateral depth rows (CALCSNDEPTH)
  int DepthRowCount = 0;              // depth-constraint rows behind the data
  std::vector<double> DataVariance;   // Cd of the data and depth rows (inversion space)
  std::vector<double> PriorVariance;  // Cm per parameter (inversion space)
  std::vector<double> PriorModel;     // a-priori model, inversion space (elevation-referenced with AltRef 1)
  std::unique_ptr<MNORM::TNORM> BFGSNorm;  // norm of the model last evaluated (TNORMDCIP for DC/IP)
  bool FullDerivatives = false;            // after the restart: exact responses and derivatives only
  bool ApproxDerivatives = false;          // the last gradient used approximate derivatives
  bool FastForward = false;                // forward responses use the fast approximate transient
  bool FilterDensityFlag = false;          // low filter density for the Jacobian
  int LoggedFailures = 0;                  // failed line searches already written to the log
  int DType1 = 0;                          // data type of the first data set
  bool Is2D1 = false;                      // the first model is two-dimensional
};

TBFGSINV& State();

// Tests only: back to the initial state.
void reset_for_tests();

// Runs the whole job as a quasi-Newton inversion: the objective pieces, the
// minimiser with its settings (BFGS* keys of the registry), one restart with
// full derivatives when an approximate phase converged, the final message and
// the forward-data and result files by NIte. Fatal: BFGSInitStepLength <= 0
// other than -2, and the minimiser's set-up checks.
void BFGSINV();

// Steps up to the minimisation: counts, G, the norm record, variances, the
// a-priori model and the observed data in inversion space, the fast
// approximate tables; returns the start model in inversion space.
std::vector<double> prepare_objective();

// J(x) at x (inversion space). x comes back clamped to the parameter bounds.
// An absent iteration counts as 0.
double BFGSFORWARDINTERFACE(std::span<double> x, std::optional<int> iteration);

// g = dJ/dx at x (inversion space), from the state the objective left at the
// same x. Data term: G^T Cd^-1 residual by the finite-difference Jacobian
// (BFGSUseAdjointState 0) or the 3D transient misfit gradient (1). Parameters
// held fixed (a-priori deviation 0 .. 0.001) get 0. factor is not used.
void BFGSGRADIENTINTERFACE(double factor, std::span<double> x, std::span<double> g, int iteration);

// Log block, iteration stores, ".ite" line and per-iteration ".ems" of
// iteration k at x (inversion space); logs a line search that made no step.
void BFGSWRITEMODELINTERFACE(std::span<double> x, int iteration, double J, double step, int function_calls,
                             int gradient_calls, std::optional<double> seconds);

}  // namespace MBFGSINV
