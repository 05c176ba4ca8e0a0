// The entries of the three-dimensional transient forward meshes: the forward
// response from the voxel parameters, the Jacobian as the voxel Jacobian calls
// it, and the gradient of the 3D data misfit as the quasi-Newton inversion
// calls it.
#pragma once

#include <span>

#include "sparse/msmat.hpp"

namespace MCALCFIELDS3DTEM {

// The data of every 3D grid at the parameters m (resistivities, ohm m, one per
// column of ConversionMat): cell conductivities by M3DTEMMAPMODELTOFWR, then
// grid after grid the forward solution and its data copied into dataOut (global
// data, dataOut[i - 1] datum i) at its data sets' positions; other entries are
// untouched. On the derivative time axes with DerivGrid. Here and below a grid
// without transmitters (no data) is passed over.
void CALCFIELDS3DTEM(std::span<double> dataOut, std::span<const double> m, bool DerivGrid = false);

// Replaces G by the sensitivities of all 3D data (NRows data rows, the global
// data order) with respect to the parameters Par (resistivities, ohm m, one per
// column of ConversionMat): per grid (after its forward solution with
// SolveFirst) the dense Jacobian with respect to its cell conductivities, each
// column thinned in the log data: an entry J(i, c) is kept where |J(i, c)| /
// |d_i| (d the grid's data) exceeds "Solver3DJacobiLimit" times the largest
// of the column's |J(r, c)| / |d_r|, and always where d_i is 0; into "GFWR"
// (data x forward cells); the columns scaled by
// -sigma^2 (derivatives with respect to the cell resistivities), G = GFWR
// ConversionMat. Log line "-> 3D TEM Jacobi matrix calculation". NPar is not
// read. On the derivative time axes with DerivGrid.
void MAKEG3DTEM(MSMAT::TSPARSEMATCONTAINER& G, std::span<const double> Par, bool DerivGrid, int NRows,
                int NPar, bool SolveFirst);

// dJdm (one value per parameter) = the gradient of the 3D data misfit sum
// ((d - o)/(o s))^2 with respect to the parameters m (resistivities): per grid
// (after its forward solution with SolveFirst) the gradient with respect to its
// cell conductivities, times -sigma^2, mapped by ConversionMat^T. Log line
// " -> 3D TEM dJ/dm calculation". NPar and NRows are not read.
void CALC3DTEMDJDM(std::span<double> dJdm, std::span<const double> m, bool DerivGrid, int NPar, int NRows,
                   bool SolveFirst);

}  // namespace MCALCFIELDS3DTEM
