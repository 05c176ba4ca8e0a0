// Posterior analysis of the final model in module MINVERS: the coupled
// posterior covariance (full banded sparse inverse or model by model from
// bits) and the model resolution matrix.
//
//   C = (G^T Cd^-1 G + Cm^-1 + B)^-1         posterior covariance
//   R = C (G^T Cd^-1 G)                      model resolution
//
// G is the Jacobian MMAKEG::G (data rows, then depth-constraint rows), Cd the
// variance of each row of G, Cm the a-priori variance of each parameter (0 or
// less: no prior), B the constraint normal matrix MEMSTD::B. No damping enters.
// Dense arrays are column-major with the leading dimension equal to their row
// count; vectors are 0-based (Cd[i] belongs to row i of G).
#pragma once

#include <span>

#include "inversion/minvers.hpp"  // spNormal, BitAnalysis, BitRings: the step solver's module state
#include "sparse/msmat.hpp"

namespace MINVERS {

// Posterior covariance into spMCov (re-created), timed into RunTimes.Analysis
// and ended on LogUnit with " - computation time: " F8.2 " s" (the caller has
// written the label without a line end).
//   full way  spMCov = the band |i - j| <= p of the inverse, p the largest
//             parameter count of any model; exact zeros not stored. When the
//             inverse cannot be formed at all, every element of CovDense and
//             the diagonal of spMCov are 1e100 (undetermined), and two lines
//             say so. Columns failing the inverse's own check arrive as 1e100.
//   bit way   per model the complete square block of its own parameters from
//             the bit of the model and its BitRings rings of neighbours (spCons);
//             nothing between models; spMCov left in coordinate form. Parallel
//             over models (dynamic schedule, one model per chunk).
// A model set of one model clears BitAnalysis and takes the full way.
// Cd: NDataTot values; Cm: NPar values; CovDense: any length (may be empty).
void INVERT4COVSPARSE(std::span<const double> Cd, std::span<const double> Cm, std::span<double> CovDense,
                      int NDataTot, int NPar, int LogUnit, int LogModel);

// Row ranges of the columns of one block of rows of the dense Jacobian G
// (NRows x NPar) for the normal-equation kernels: Range[2j], Range[2j+1] = the
// first and the last row (1-based) of rows First .. Last (1-based) whose entry
// in column j exceeds 1e-100 in magnitude; both 0 when there is none (also for
// an empty block, Last < First). Range holds 2 NPar values.
void FINDSPARSECOL(const double* G, int NRows, int NPar, int First, int Last, int* Range);

// Resolution R (NPar x NPar) = (K + Cm^-1 + B)^-1 K with K = G^T Cd^-1 G formed
// over the row blocks RowBlocks (2 NBlocks values: first and last row of block k,
// 1-based, at [2k], [2k+1]; a block with last < first is empty; rows outside
// every block do not enter). Cd must be positive inside every block. A singular
// normal matrix (an all-zero row, or a zero pivot) gives R = 1e100 everywhere and
// the two lines " Can not calculate covariance matrix because of singular
// matrix." and " All elements in covarinace matrix set to 1.d100" on LogUnit.
// Runs on the calling thread (the products open their own regions).
void INVERT4MODRESSPARSE(const double* G, const double* Cd, const double* Cm, const double* B, double* R,
                         int NRows, int NPar, int LogUnit, const int* RowBlocks, int NBlocks);

}  // namespace MINVERS
