// The depth-of-investigation block of the result file (DEFAULTDOI).
#include "inversion/doi/pendepth.hpp"
#include "inversion/output/result_file.hpp"

namespace MOUTPUTEMO {

void DEFAULTDOI(bool MultiParameter, std::span<double> Par, int Unit) {
  DEPTHOFINVESTIGATION(MultiParameter, Par, static_cast<int>(Par.size()), Unit);
}

}  // namespace MOUTPUTEMO
