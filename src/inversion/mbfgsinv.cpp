#include "inversion/mbfgsinv.hpp"

namespace MBFGSINV {

void BFGSINV() {}

}  // namespace MBFGSINV
