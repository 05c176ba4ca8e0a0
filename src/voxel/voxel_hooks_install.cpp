// Fills the record of voxel hooks (driver/voxel_hooks.hpp) with the voxel
// area's routines; the run sequence calls it once at start-up.
#include "voxel/voxel_hooks_install.hpp"

#include <algorithm>
#include <vector>

#include "driver/voxel_hooks.hpp"
#include "voxel/mmakeg_voxel.hpp"
#include "voxel/mvoxelinputoutput.hpp"
#include "voxel/mvoxelinterfacemodelspaces.hpp"
#include "voxel/mvoxelnorms.hpp"
#include "voxel/mvoxelsteps.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace {

// The Jacobian dispatcher's arguments, the dense one as a column-major array.
void voxel_makeg(std::span<double> Dense, int DenseRows, int DenseCols, std::span<const double> DFwdNew,
                 std::span<const double> DFwdOld, std::span<double> MNew, std::span<const double> MOld,
                 int LogModel, int LogData, int LogDepth, int DepthRef, bool TwoSided, int NRows, int NPar,
                 bool& Recompute, bool Broyden, bool HighAccuracy, int Ite, bool& Adjoint) {
  // The braces pack the span and its two dimensions into the dispatcher's single first argument.
  // Recompute and Adjoint are references here, so a change the dispatcher makes to them can reach
  // the hook's caller.
  MMAKEG::MVOXELMAKEG({Dense, DenseRows, DenseCols}, DFwdNew, DFwdOld, MNew, MOld, LogModel, LogData,
                      LogDepth, DepthRef, TwoSided, NRows, NPar, Recompute, Broyden, HighAccuracy, Ite,
                      Adjoint);
}

// The inversion driver's start: the real mold's values and parameter types.
void voxel_model_space(std::vector<double>& Par, std::vector<int>& ParType) {
  // Bound by reference at each call, so the caller gets the model space as it stands then, not as
  // it was at installation.
  const MVOXELVARIABLES::TMSPACE& space = MVOXELVARIABLES::MSpace;
  const std::size_t n = static_cast<std::size_t>(space.NParT);
  // The copy stops at the smaller of NParT and the stored size: with NParT 5 and 3 stored values,
  // 3 are copied; with 8 stored, the first 5. assign discards whatever Par held before.
  Par.assign(space.Value.begin(),
             space.Value.begin() + static_cast<std::ptrdiff_t>(std::min(n, space.Value.size())));
  // Clamped by its own size, separately from Par, so the two vectors differ in length if one
  // source array is shorter than NParT and the other is not.
  ParType.assign(space.ParType.begin(),
                 space.ParType.begin() + static_cast<std::ptrdiff_t>(std::min(n, space.ParType.size())));
}

void voxel_forward(std::span<double> Fwr, std::span<const double> Model, int NDataT, int NPar, int& Aux,
                   bool Approximate) {
  MVOXELINTERFACEMODELSPACES::MVOXELFORWARDRESP(Fwr, Model, NDataT, NPar, Aux, Approximate);
}

}  // namespace

// Only assigns the routines and calls none of them, so MSpace need not be filled yet. A second
// call stores the same routines again.
void install_voxel_hooks() {
  VoxelHooks.MVOXELMODELSPACE = voxel_model_space;
  VoxelHooks.MVOXELFORWARDRESP = voxel_forward;
  VoxelHooks.MVOXELMAKEG = voxel_makeg;
  // From here on the routines are assigned directly, without an adapter above, so changing one's
  // signature must keep it assignable to its hook.
  VoxelHooks.MVOXELUPDATEMODELMESHES = MVOXELINTERFACEMODELSPACES::MVOXELUPDATEMODELMESHES;
  VoxelHooks.MVOXELSAVEANALYSIS = MVOXELINTERFACEMODELSPACES::MVOXELSAVEANALYSIS;
  VoxelHooks.MVOXELWRITEMESHES = MVOXELINPUTOUTPUT::MVOXELWRITEMESHES;
  VoxelHooks.MVOXELWRITEVOOHEADER = MVOXELINPUTOUTPUT::MVOXELWRITEVOOHEADER;
  VoxelHooks.MVOXELBLOCKSPLITTER = MVOXELINTERFACEMODELSPACES::MVOXELBLOCKSPLITTER;
  VoxelHooks.MVOXELLOGEXP = MVOXELINTERFACEMODELSPACES::MVOXELLOGEXP;
  VoxelHooks.MVOXELCHECKPARBOUNDS = MVOXELINTERFACEMODELSPACES::MVOXELCHECKPARBOUNDS;
  VoxelHooks.MVOXELMAKEB = MVOXELINTERFACEMODELSPACES::MVOXELMAKEB;
  VoxelHooks.MVOXELMAKEDATACOV = MVOXELINTERFACEMODELSPACES::MVOXELMAKEDATACOV;
  VoxelHooks.MVOXELMAKEPARCOV = MVOXELINTERFACEMODELSPACES::MVOXELMAKEPARCOV;
  VoxelHooks.MVOXELNORMDATA = MVOXELNORMS::MVOXELNORMDATA;
  VoxelHooks.MVOXELNORMMODEL = MVOXELNORMS::MVOXELNORMMODEL;
}
