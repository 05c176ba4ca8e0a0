// Entry of the voxel project reader, as the run sequence calls it.
//
// This file holds the least the run sequence needs (the test that the project
// file opens); the voxel readers replace its body with the sections "%1" to
// "%8", the mesh, model and data files and the set-up of the model spaces.
#pragma once

#include <string>

namespace MVOXELINPUTOUTPUT {

// Reads the voxel project file and everything it names; `init` is always true
// from the run sequence. Adds its times to RunTimes.InputOutput and VoxelInit.
// A file that cannot be opened stops the run ("Error opening file " + name).
void MVOXELINPUT(const std::string& project_file, bool init);

}  // namespace MVOXELINPUTOUTPUT
