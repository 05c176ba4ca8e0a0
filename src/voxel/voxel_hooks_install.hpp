// Fills the record of voxel hooks (driver/voxel_hooks.hpp) with the voxel
// area's routines; the run sequence calls it once at start-up.
#pragma once

void install_voxel_hooks();
