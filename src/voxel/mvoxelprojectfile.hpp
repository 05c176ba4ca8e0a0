// The voxel project file (".vox"): sections "%1" to "%8" read and checked
// into the voxel module data and records.
#pragma once

#include <functional>
#include <string>

namespace MVOXELINPUTOUTPUT {

// What the voxel input driver does between sections: link the model meshes to
// their models and type the models after the last "%2" row, and type forward
// mesh i (1-based) after its "%3" row. Empty callables do nothing.
struct TPROJECTHANDOVERS {
  std::function<void()> BindModels;
  std::function<void(int)> TypeForwardMesh;
};

// Reads the project file: the counts of "%1" (and NIte), the model meshes,
// forward meshes, constraint meshes, norms, interpolations, ranges and data
// files, each row checked. Lines are cut at 4096 characters; values are read
// list-directed with "/" an ordinary character. Every fault ends the run
// through the fatal exit with the line and the file named.
void read_project_file(const std::string& project_file, const TPROJECTHANDOVERS& handovers = {});

}  // namespace MVOXELINPUTOUTPUT
