// Posterior model analysis of an inversion result: after the last iteration
// (and at every proposal refresh of the sampler) the Jacobian at the final
// model, the coupled posterior covariance and its analysis values, on request
// the resolution matrix with dense copies of the Jacobian and the covariance,
// and the uncoupled analysis (the data rows and the priors alone). Results go
// to the stores of MSAVEOUTPUT and to spMCov; only log lines are written.
#pragma once

#include <span>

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
// replaced by 0 or 1), ReUseG, OutputCov (set to 2 under a bit analysis),
// LogModel, LogData, LogDepth, DepthRef. The Jacobian is recomputed (ReUseG 0)
// with MakeG at iteration 1000. Fatal when the model types carry no analysis
// values.
void CALCMODELANALYSIS(std::span<const double> Fwr, std::span<double> M, int NData, int NDepth, int NPar,
                       std::span<const int> RowBlocks, int NBlocks, int Ite, TMAKEGFN MakeG = MMAKEG::MAKEG);

namespace calcmodelanalysis_test {
// Tests only: the guarded point (1 .. 6, in the order of the resolution step:
// resolution array, dense Jacobian, resolution store, Jacobian store, covariance
// array, covariance store) at which the next call's allocation fails; 0 none.
// Reset by the call that uses it.
extern int FailAtGuard;
}  // namespace calcmodelanalysis_test
