// Analysis values of the final model from its posterior covariance (spMCov).
#pragma once

#include <span>

namespace MEMSTD {

// Fills A(1..NA), per model in model order (NANALYSISPAR values each), from
// spMCov (an entry not stored counts as 0) and the parameters Par (linear
// values, global order), judged in the space of the inversion (LogLin 0 log,
// 1 linear):
//   parameters   log: exp(sqrt(C_ii)) - 1; linear: sqrt(C_ii) / m_i (a negative
//                variance counts as 1000)
//   depths       relative deviation sqrt(|w^T C w|) / d_k of the depth d_k of
//                boundary k, the sum of the first k thicknesses, with C over all
//                pairs of them and w the thicknesses (log) or 1 (linear);
//                boundary 1 takes the figure of the first thickness
//   products,    log only (else -1): exp(sqrt(a + b +- 2c)) - 1 of layer k's
//   quotients    first parameter and thickness (1000 for a negative sum)
// Layered models only carry the last three groups (NLay - 1 values each).
// In voxel mode A holds the parameter figure of each of the NA inversion
// parameters alone. Afterwards NaN and values above 10 become -1. Fatal when
// LogLin is neither 0 nor 1, or when NA or the length of A is not
// NANALYSISPAR(0) (in voxel mode: the rows of spMCov, with Par as long).
void CALMODELANA(std::span<double> A, std::span<const double> Par, int LogLin, int NA);

}  // namespace MEMSTD
