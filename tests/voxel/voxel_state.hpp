// The voxel module data back to an empty project, for the tests that fill it.
#pragma once

#include "voxel/mvoxelvariables.hpp"

namespace voxel_test {

// Empties the meshes, models, norms, interpolations, the real mold and the
// LogLin codes, sets the counts to 0 and lowers the re-weighting flags.
inline void clear_voxel_project() {
  namespace MV = MVOXELVARIABLES;
  MV::MVMesh.clear();
  MV::CVMesh.clear();
  MV::FVMesh.clear();
  MV::VoxelModels.clear();
  MV::VoxelNorms.clear();
  MV::VoxelInterpolations.clear();
  MV::MSpace = {};
  MV::ParLogLin.clear();
  MV::DataLogLin.clear();
  MV::NNorms = MV::NModelMeshes = MV::NConstraintMeshes = MV::NForwardMeshes = MV::NModels = 0;
  MV::VoxelReweightedPriors = MV::VoxelReweightedConstraints = false;
}

}  // namespace voxel_test
