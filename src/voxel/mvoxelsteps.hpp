// The steps of the damped inversion in voxel mode: data and prior variances,
// the constraint matrix, parameter bounds, the log/linear transform and the
// solver's row split. The inversion's generic steps reach them through the
// voxel hooks (driver/voxel_hooks.hpp) while VoxelMode is on.
#pragma once

#include <array>
#include <span>
#include <vector>

namespace MVOXELINTERFACEMODELSPACES {

// Data variances: entry k of Cd (datum k + 1 of data set n, the n-th data file
// counted over the forward meshes in order) is 1 / the datum's weight under its
// file's norm, observed value first in an inversion run (NIte > 0 or < -99),
// the forward response first otherwise. Records every datum's LogLin code in
// DataLogLin (sized to Cd.size() when still empty, never enlarged) and every
// file's data set in DataSetIndex. Rows behind the data keep their values.
void MVOXELMAKEDATACOV(std::span<double> Cd);

// Prior variances: entry MOldID − 1 of every node parameter in use is 1 / its
// prior's weight, or −1 when its Std is not positive.
void MVOXELMAKEPARCOV(std::span<double> Cm);

// Rebuilds MEMSTD::B (NParT × NParT): every active constraint value between
// inversion parameters q and r adds w (e_q − e_r)(e_q − e_r)^T with its current
// weight w; values of another constraint type than 1 leave explicit zeros.
void MVOXELMAKEB();

// Clamps every inversion parameter of a node in a region into the region's
// range for its parameter, regions in order (the upper bound last); a default
// bound is the limit of the parameter kind in the model type's descriptor.
void MVOXELCHECKPARBOUNDS(std::span<double> Model);

// Log/linear transform of a parameter vector (NParT values, codes ParLogLin) or
// a data vector (NDataT values, codes DataLogLin): Mode 0 natural logarithm,
// Mode 1 back (SREXP), only elements of code 0. Non-positive values in Mode 0
// by LogNeg: 0 sign changed (0 as 1e-20f) with a warning, 1 the end of the
// run, 2 left linear (code set to 1, LogNeg returned −1) with a warning; any
// other LogNeg leaves the vector. Static parallel loops at the thread count in
// force; the result does not depend on it.
void MVOXELLOGEXP(std::span<double> Vec, int Mode, int& LogNeg);

// Row split of the step's normal matrix (0-based {first, last} rows): one
// block (0, NParT − 1); for a regular first model mesh whole columns of nodes
// per block, the last block ending at NParT − 1 and blocks behind it empty;
// otherwise, and for a row count other than NParT, the solver's equal split.
void MVOXELBLOCKSPLITTER(int nRows, int nBlocks, int BlockMultiple, std::vector<std::array<int, 2>>& Blocks);

}  // namespace MVOXELINTERFACEMODELSPACES
