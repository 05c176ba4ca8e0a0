#include "voxel/voxel_hooks_install.hpp"

#include "driver/voxel_hooks.hpp"
#include "voxel/mmakeg_voxel.hpp"
#include "voxel/mvoxelinterfacemodelspaces.hpp"

namespace {

// The Jacobian dispatcher's arguments, the dense one as a column-major array.
void voxel_makeg(std::span<double> Dense, int DenseRows, int DenseCols, std::span<const double> DFwdNew,
                 std::span<const double> DFwdOld, std::span<double> MNew, std::span<const double> MOld,
                 int LogModel, int LogData, int LogDepth, int DepthRef, bool TwoSided, int NRows, int NPar,
                 bool& Recompute, bool Broyden, bool HighAccuracy, int Ite, bool& Adjoint) {
  MMAKEG::MVOXELMAKEG({Dense, DenseRows, DenseCols}, DFwdNew, DFwdOld, MNew, MOld, LogModel, LogData,
                      LogDepth, DepthRef, TwoSided, NRows, NPar, Recompute, Broyden, HighAccuracy, Ite,
                      Adjoint);
}

}  // namespace

void install_voxel_hooks() {
  VoxelHooks.MVOXELMAKEG = voxel_makeg;
  VoxelHooks.MVOXELUPDATEMODELMESHES = MVOXELINTERFACEMODELSPACES::MVOXELUPDATEMODELMESHES;
}
