// Pulse-moment table of the magnetic-resonance data sets.
#include "model/mrspulsemoments.hpp"

namespace MMRS {

TPULSEMOMENTTABLE Q;

}  // namespace MMRS
