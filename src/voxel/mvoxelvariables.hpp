// Module data of the voxel model-space engine that the run sequence sets.
#pragma once

namespace MVOXELVARIABLES {

// True when the model file is a voxel project file (".vox" or ".voo",
// case-sensitive); false at the start of the run.
extern bool VoxelMode;

}  // namespace MVOXELVARIABLES
