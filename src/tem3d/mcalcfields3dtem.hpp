// The Jacobian of a three-dimensional transient forward mesh, as the voxel
// Jacobian calls it. The 3D transient solver is not part of this build: the
// call ends the run naming it.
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

}  // namespace MCALCFIELDS3DTEM
