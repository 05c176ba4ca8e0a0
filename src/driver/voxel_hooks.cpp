// The voxel model-space engine's entries that lower areas call in voxel mode.
#include "driver/voxel_hooks.hpp"

#include <string>

#include "driver/merror.hpp"

TVOXELHOOKS VoxelHooks;

void voxel_hook_missing(const char* name) {
  MERROR::FATALEXIT(std::string("Voxel routine ") + name + " is not available in this run.");
}
