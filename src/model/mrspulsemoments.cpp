#include "model/mrspulsemoments.hpp"

namespace MMRS {

TPULSEMOMENTTABLE Q;

}  // namespace MMRS
