// The link between the inversion's flat parameter vector and the model-mesh
// nodes of the voxel model space.
#include "voxel/mvoxelinterfacemodelspaces.hpp"

#include <algorithm>

#include "driver/merror.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace MVOXELINTERFACEMODELSPACES {

namespace {

// Calls fn(k, par) for the node parameters of the nodes in use, walking the
// real mold in grouped order, k counting them from 0, while k < count.
template <class F>
void for_each_parameter_in_use(std::size_t count, F&& fn) {
  namespace MV = MVOXELVARIABLES;
  const MV::TMOLD& mo = MV::MSpace.MOld;
  std::size_t k = 0;
  for (std::size_t i = 0; i < mo.ModelID.size() && k < count; ++i) {
    const MVOXELCLASSES::VOXELMODEL& model = MV::VoxelModels[static_cast<std::size_t>(mo.ModelID[i] - 1)];
    MVOXELCLASSES::MODELVOXELMESH& mesh = MV::MVMesh[static_cast<std::size_t>(
        model.ModelMeshIDs[static_cast<std::size_t>(mo.VMeshID[i] - 1)] - 1)];
    MVOXELCLASSES::MODELMESHNODE& node = mesh.Nodes[static_cast<std::size_t>(mo.NodeID[i] - 1)];
    if (!node.InUse) continue;
    fn(k, node.Par[static_cast<std::size_t>(mo.ParID[i] - 1)]);
    ++k;
  }
}

}  // namespace

void MVOXELUPDATEMODELMESHES(std::span<const double> Values, int Mode) {
  MVOXELVARIABLES::TMSPACE& space = MVOXELVARIABLES::MSpace;
  space.Value.resize(std::max(space.Value.size(), static_cast<std::size_t>(std::max(space.NParT, 0))));
  std::fill(space.Value.begin(), space.Value.end(), 0.0);
  for_each_parameter_in_use(Values.size(), [&](std::size_t k, MVOXELCLASSES::MODELPARVALUE& par) {
    if (Mode != 0 && Mode != 1)
      MERROR::FATALEXIT(
          "Error in the call of subroutine mVoxelUpdateModelMeshes. Only values 0 or 1 are allowed for 2nd "
          "argument.",
          1);
    if (k < space.Value.size()) space.Value[k] = Values[k];
    (Mode == 1 ? par.Value : par.SavedValue) = Values[k];
  });
}

void MVOXELSAVEANALYSIS(std::span<const double> A, bool Uncoupled) {
  for_each_parameter_in_use(A.size(), [&](std::size_t k, MVOXELCLASSES::MODELPARVALUE& par) {
    (Uncoupled ? par.UCAna : par.CAna) = A[k];
  });
}

}  // namespace MVOXELINTERFACEMODELSPACES
