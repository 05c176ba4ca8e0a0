// The forward data and the Jacobian of a three-dimensional transient forward
// mesh, as the voxel forward response and the voxel Jacobian call them, and
// the gradient of the 3D data misfit, as the quasi-Newton inversion calls it.
// The 3D transient solver is not part of this build: each call ends the run
// naming it.
#pragma once

#include <span>

#include "sparse/msmat.hpp"

namespace MCALCFIELDS3DTEM {

// Replaces G by the mesh's sensitivities (NRows data rows x the voxel
// inversion parameters) at the inversion-parameter values Par; Solve is passed
// to the 3D solves, NPar (the current model set's count) is not read, and
// Resolve asks for every grid's forward problem to be solved again first.
// Fatal: "3D TEM routine MAKEG3DTEM is not available in this run."
void MAKEG3DTEM(MSMAT::TSPARSEMATCONTAINER& G, std::span<const double> Par, bool Solve, int NRows, int NPar,
                bool Resolve);

// The forward data of the 3D forward mesh into Fwr (the run's data vector) at
// the inversion-parameter values Par; Approximate as the dispatcher passes it.
// Fatal: "3D TEM routine CALCFIELDS3DTEM is not available in this run."
void CALCFIELDS3DTEM(std::span<double> Fwr, std::span<const double> Par, bool Approximate);

// dJ/dm of the data misfit of the 3D forward problems into DJDM (one value per
// inversion parameter) at the model Par (linear values); Approx asks for
// approximate derivatives, NPar and NRows are the parameter and row counts,
// Resolve asks for the forward fields to be solved again first.
// Fatal: "3D TEM routine CALC3DTEMDJDM is not available in this run."
void CALC3DTEMDJDM(std::span<double> DJDM, std::span<const double> Par, bool Approx, int NPar, int NRows,
                   bool Resolve);

}  // namespace MCALCFIELDS3DTEM
