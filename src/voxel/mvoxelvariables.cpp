#include "voxel/mvoxelvariables.hpp"

namespace MVOXELVARIABLES {

bool VoxelMode = false;

}  // namespace MVOXELVARIABLES
