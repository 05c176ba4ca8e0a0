// Entry of the voxel project reader, as the run sequence calls it.
//
// It reads the project file (mvoxelprojectfile.hpp); the mesh files and the
// set-up of the model spaces are not built yet: the run then ends naming them.
#pragma once

#include <string>

namespace MVOXELINPUTOUTPUT {

// Reads the voxel project file and everything it names; `init` is always true
// from the run sequence. Adds its times to RunTimes.InputOutput. A file that
// cannot be opened stops the run ("Error opening file " + name).
void MVOXELINPUT(const std::string& project_file, bool init);

}  // namespace MVOXELINPUTOUTPUT
