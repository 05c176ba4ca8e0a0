// Misfit norms of a voxel model: the model side (constraints and priors) and
// the data side, each term weighted by the norm its record names, with the
// per-norm root-mean-square values and counts of the evaluation
// (VoxelNormSums).
#pragma once

#include <span>

#include "inversion/mnorm.hpp"

namespace MVOXELNORMS {

// Model side: one term w·d per constraint value with a positive Std joining two
// inversion parameters and one per prior of a node parameter in use with a
// positive Std, d the squared difference (of the natural logarithms for LogLin
// 0), w the term's weight at the current values. Sets Apriori, NApriori,
// Vertical and NVertical (root-mean-square values, 0 without terms), leaves
// the per-norm sums and counts in VoxelNormSums and VoxelModelNormSums.
void MVOXELNORMMODEL(MNORM::TNORM& Norm);

// Data side: one term (observed − response)² / variance per datum, data set n
// being the n-th data file over the forward meshes. Starts from the model
// side's per-norm sums, writes every data file's and 1D model's misfit, one
// DataSetNorm per data file (the array grown to their number when shorter),
// Data and NData, and turns VoxelNormSums into root-mean-square values.
void MVOXELNORMDATA(std::span<const double> DataObs, std::span<const double> FwdData,
                    std::span<const double> Cd, MNORM::TNORM& Norm, int NData, int NDepth);

}  // namespace MVOXELNORMS
