#include "voxel/mvoxelinterfacemodelspaces.hpp"

#include <algorithm>

#include "driver/merror.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace MVOXELINTERFACEMODELSPACES {

void MVOXELUPDATEMODELMESHES(std::span<const double> Values, int Mode) {
  namespace MV = MVOXELVARIABLES;
  MV::TMSPACE& space = MV::MSpace;
  const MV::TMOLD& mo = space.MOld;
  space.Value.resize(std::max(space.Value.size(), static_cast<std::size_t>(std::max(space.NParT, 0))));
  std::fill(space.Value.begin(), space.Value.end(), 0.0);
  std::size_t k = 0;
  for (std::size_t i = 0; i < mo.ModelID.size() && k < Values.size(); ++i) {
    const MVOXELCLASSES::VOXELMODEL& model = MV::VoxelModels[static_cast<std::size_t>(mo.ModelID[i] - 1)];
    MVOXELCLASSES::MODELVOXELMESH& mesh = MV::MVMesh[static_cast<std::size_t>(
        model.ModelMeshIDs[static_cast<std::size_t>(mo.VMeshID[i] - 1)] - 1)];
    MVOXELCLASSES::MODELMESHNODE& node = mesh.Nodes[static_cast<std::size_t>(mo.NodeID[i] - 1)];
    if (!node.InUse) continue;
    MVOXELCLASSES::MODELPARVALUE& par = node.Par[static_cast<std::size_t>(mo.ParID[i] - 1)];
    if (Mode != 0 && Mode != 1)
      MERROR::FATALEXIT(
          "Error in the call of subroutine mVoxelUpdateModelMeshes. Only values 0 or 1 are allowed for 2nd "
          "argument.",
          1);
    if (k < space.Value.size()) space.Value[k] = Values[k];
    (Mode == 1 ? par.Value : par.SavedValue) = Values[k];
    ++k;
  }
}

}  // namespace MVOXELINTERFACEMODELSPACES
