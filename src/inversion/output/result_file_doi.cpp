#include "inversion/doi/pendepth.hpp"
#include "inversion/output/result_file.hpp"

namespace MOUTPUTEMO {

void DEFAULTDOI(bool MultiParameter, std::span<double> Par, int Unit) {
  const int n = static_cast<int>(Par.size());
  if (MultiParameter) PENETRATIONDEPTH_MULTIPARAMETERMODELS(Par, n, Unit);
  else PENETRATIONDEPTH(Par, n, Unit);
}

}  // namespace MOUTPUTEMO
