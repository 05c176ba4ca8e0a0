// The Jacobian of a voxel inversion: the Jacobians of the forward meshes (each
// one- or two-dimensional mesh through the core Jacobian of its virtual mold,
// each three-dimensional mesh through the 3D transient solver) carried over to
// the inversion parameters on the model-mesh nodes.
#pragma once

#include <span>
#include <vector>

#include "driver/clocks.hpp"
#include "inversion/mmakeg.hpp"
#include "tem3d/mcalcfields3dtem.hpp"

namespace MMAKEG {

// The voxel columns one data row of one forward mesh reaches, repeats
// allowed, in the order appended. Pars grows to 2 Count + 3 entries when full.
struct TROWPARLIST {
  int Count = 0;
  std::vector<int> Pars;  // inversion parameters (0-based columns), Pars[0 .. Count - 1]
  void append(int M) {
    if (Count >= static_cast<int>(Pars.size())) Pars.resize(2 * static_cast<std::size_t>(Count) + 3);
    Pars[static_cast<std::size_t>(Count++)] = M;
  }
};

// The core Jacobian dispatcher (MAKEG) and the 3D mesh's Jacobian, as
// MVOXELMAKEG calls them; tests pass recorded ones.
using TMAKEGFN = void (*)(TDENSEJACOBIAN, std::span<const double>, std::span<const double>, std::span<double>,
                          std::span<const double>, int, int, int, int, bool, int, int, bool&, bool, bool, int,
                          bool&);
using TMAKEG3DTEMFN = void (*)(MSMAT::TSPARSEMATCONTAINER&, std::span<const double>, bool, int, int, bool);
using TCLOCKFN = double (*)();

// The voxel Jacobian into G (MAKEG's arguments; NRows data rows, NParT
// columns, finalised, sorted): for every forward mesh in order, Mod pointing
// at its virtual mold and Dat carrying its three data-kind indicators,
//   1D/2D: G of the mold by Makeg (VoxelMode off, linear spaces, Broyden off,
//          the adjoint flag for 2D meshes), carried over to the voxel columns
//          by the interpolation weights of the connected model-mesh nodes
//          whose prior deviation is above 0.00101 or negative;
//   3D:    G of Make3D on the forward time axes (those of the data the
//          misfit uses), columns of parameters with a prior deviation in
//          [0, 0.001] zeroed, added.
// Then the rows of logarithmic data (DataLogLin 0) divided by DFwdNew, the
// columns of logarithmic parameters (ParLogLin 0) multiplied by MNew.
// VoxelMode is true on return. Writes "Jacobian manipulation for Voxel
// Inversion..." and the seconds (F8.2, " s") since the last mesh's Jacobian to
// the log and adds them to RunTimes.ForwardDeriv; a 3D mesh's Jacobian is timed
// the same way, " - computation time: " F8.2 " s" after it. Fatal: a mold parameter
// whose parameter number has no model-mesh entry in its model's table.
void MVOXELMAKEG(TDENSEJACOBIAN Dense, std::span<const double> DFwdNew, std::span<const double> DFwdOld,
                 std::span<double> MNew, std::span<const double> MOld, int LogModel, int LogData,
                 int LogDepth, int DepthRef, bool TwoSided, int NRows, int NPar, bool& Recompute,
                 bool Broyden, bool HighAccuracy, int Ite, bool& Adjoint, TMAKEGFN Makeg = MAKEG,
                 TMAKEG3DTEMFN Make3D = MCALCFIELDS3DTEM::MAKEG3DTEM, TCLOCKFN Clock = RUNCLOCK);

}  // namespace MMAKEG
