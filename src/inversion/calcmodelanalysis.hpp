// Posterior model analysis of an inversion result: after the last iteration
// (and at every proposal refresh of the sampler) the Jacobian at the final
// model, the coupled posterior covariance and its analysis values, on request
// the resolution matrix with dense copies of the Jacobian and the covariance,
// and the uncoupled analysis (the data rows and the priors alone). Results go
// to the stores of MSAVEOUTPUT and to spMCov; only log lines are written.
#pragma once

#include <span>
#include <string>

#include "inversion/mmakeg.hpp"

// The Jacobian routine the analysis calls (MMAKEG::MAKEG; tests pass a fake).
using TMAKEGFN = decltype(&MMAKEG::MAKEG);

// Fwr: forward response of the final model (NData + NDepth values); M: final
// parameters in the inversion's parameter space (NPar values; the Jacobian
// perturbs and restores them); NData data rows and NDepth depth-constraint rows
// of G; RowBlocks: 2 NBlocks values, the first and the last row (1-based) of
// each block of rows of G, at [2k] and [2k+1] (the inversion driver passes the
// data rows, then its two groups of depth rows); Ite: iteration number for the
// prior variances. Settings read: CalcAnalysis, CoupledAnalysisType (-1 is
// replaced by the automatic choice below; 0 where it is none), ReUseG, OutputCov (set to 2 under a bit analysis),
// LogModel, LogData, LogDepth, DepthRef. The Jacobian is recomputed (ReUseG 0)
// with MakeG at iteration 1000. Fatal when the model types carry no analysis
// values, or when the dense copies are asked for and G is not NData + NDepth by
// NPar.
void CALCMODELANALYSIS(std::span<const double> Fwr, std::span<double> M, int NData, int NDepth, int NPar,
                       std::span<const int> RowBlocks, int NBlocks, int Ite, TMAKEGFN MakeG = MMAKEG::MAKEG);

// The automatic choice of the coupled analysis (CoupledAnalysisType -1): the
// bit analysis (1) for more than 500 layered models, else the full one (0). A
// voxel run counts its parameters instead: the full analysis up to 1000 of them
// and none above (kNoCoupledAnalysis), for the bit analysis works on the
// parameter blocks of layered models, which voxel parameters do not form.
inline constexpr int kNoCoupledAnalysis = -2;
int automatic_coupled_analysis(bool voxel, int NModels, int NPar);
// The log line that names the coupled analysis a run takes (type 0 full, k >= 1
// bits of k rings) and why: the automatic rule's count, or the setting.
std::string coupled_analysis_line(int type, bool automatic, bool voxel);

// Whether model m (1-based) of the model set has data sets and none holds a
// datum: a model carried by its lateral constraints alone, whose analysis
// values come from its constraints and priors, not from data, and whose DOI is
// not defined. False where its data sets are not known (LastSet < FirstSet).
bool model_without_data(int m);

namespace calcmodelanalysis_test {
// Tests only: the guarded point at which the next allocation of the resolution
// step fails, in the order the step reaches them: 1 resolution array, 2 dense
// Jacobian, 3 dense constraint matrix, 4 resolution store, 5 Jacobian store,
// 6 dense covariance, 7 covariance store; 0 none. Reset when it fires.
extern int FailAtGuard;
// Tests only: the derivative switches back to their start values (both on).
void reset_derivative_switches();
}  // namespace calcmodelanalysis_test
