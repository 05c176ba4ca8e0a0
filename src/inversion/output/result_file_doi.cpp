#include "inversion/output/result_file.hpp"

namespace MOUTPUTEMO {

// The depth-of-investigation block of the result file. Until its routines are
// available the file has no such block.
void DEFAULTDOI(bool /*MultiParameter*/, std::span<double> /*Par*/, int /*Unit*/) {}

}  // namespace MOUTPUTEMO
