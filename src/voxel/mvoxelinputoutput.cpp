#include "voxel/mvoxelinputoutput.hpp"

#include "driver/clocks.hpp"
#include "driver/merror.hpp"
#include "driver/string_helpers.hpp"
#include "voxel/mvoxelprojectfile.hpp"

namespace MVOXELINPUTOUTPUT {

void MVOXELINPUT(const std::string& project_file, bool /*init*/) {
  const double t0 = RUNCLOCK();
  read_project_file(trimmed(project_file));
  RunTimes.InputOutput += RUNCLOCK() - t0;
  // The mesh files and the set-up of the model spaces come next.
  MERROR::FATALEXIT("Voxel routine MVOXELREADMESH is not available in this run.", 1);
}

}  // namespace MVOXELINPUTOUTPUT
