#include "voxel/mvoxelinputoutput.hpp"

#include <fstream>

#include "driver/clocks.hpp"
#include "driver/merror.hpp"
#include "driver/paths.hpp"
#include "driver/string_helpers.hpp"

namespace MVOXELINPUTOUTPUT {

void MVOXELINPUT(const std::string& project_file, bool /*init*/) {
  const double t0 = RUNCLOCK();
  std::ifstream in(paths::native(project_file));
  if (!in) MERROR::FATALERROR("Error opening file " + trimmed(project_file), 1);
  RunTimes.InputOutput += RUNCLOCK() - t0;
}

}  // namespace MVOXELINPUTOUTPUT
