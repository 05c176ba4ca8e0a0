#include "inversion/mbfgsinv.hpp"

#include "driver/merror.hpp"

namespace MBFGSINV {

// The quasi-Newton inversion is not part of this build: a run that selects it
// ends naming the routine instead of passing for a finished job.
void BFGSINV() { MERROR::FATALEXIT("Routine MBFGSINV::BFGSINV is not available in this run.", 1); }

}  // namespace MBFGSINV
