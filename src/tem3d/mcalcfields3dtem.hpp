// The entries of the three-dimensional transient forward meshes: the forward
// response from the voxel parameters, the Jacobian as the voxel Jacobian calls
// it, and the gradient of the 3D data misfit as the quasi-Newton inversion
// calls it (the sensitivities are not part of this build: those two calls end
// the run naming them).
#pragma once

#include <span>

#include "sparse/msmat.hpp"

namespace MCALCFIELDS3DTEM {

// The data of every 3D grid at the parameters m (resistivities, ohm m, one per
// column of ConversionMat): cell conductivities by M3DTEMMAPMODELTOFWR, then
// grid after grid the forward solution and its data copied into dataOut (global
// data, dataOut[i - 1] datum i) at its data sets' positions; other entries are
// untouched. On the derivative time axes with DerivGrid.
void CALCFIELDS3DTEM(std::span<double> dataOut, std::span<const double> m, bool DerivGrid = false);

// Replaces G by the mesh's sensitivities (NRows data rows x the voxel
// inversion parameters) at the inversion-parameter values Par; Solve is passed
// to the 3D solves, NPar (the current model set's count) is not read, and
// Resolve asks for every grid's forward problem to be solved again first.
// Fatal: "3D TEM routine MAKEG3DTEM is not available in this run."
void MAKEG3DTEM(MSMAT::TSPARSEMATCONTAINER& G, std::span<const double> Par, bool Solve, int NRows, int NPar,
                bool Resolve);

// dJ/dm of the data misfit of the 3D forward problems into DJDM (one value per
// inversion parameter) at the model Par (linear values); Approx asks for
// approximate derivatives, NPar and NRows are the parameter and row counts,
// Resolve asks for the forward fields to be solved again first.
// Fatal: "3D TEM routine CALC3DTEMDJDM is not available in this run."
void CALC3DTEMDJDM(std::span<double> DJDM, std::span<const double> Par, bool Approx, int NPar, int NRows,
                   bool Resolve);

}  // namespace MCALCFIELDS3DTEM
