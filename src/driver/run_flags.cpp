// Run-wide flags that lower areas read and higher areas set.
#include "driver/run_flags.hpp"

bool SheetModelling = false;
bool UseDenseAlgebra = false;
bool ModelType12Present = false;
int NIte = 0;
bool SolverFileOutput = false;

namespace MVOXELVARIABLES {

bool VoxelMode = false;

}  // namespace MVOXELVARIABLES
