#include "inversion/output/result_file.hpp"

// The depth-of-investigation routines, once they are part of the build; without
// them the result file has no such block.
#if __has_include("inversion/doi/pendepth.hpp")
#include "inversion/doi/pendepth.hpp"
#define TERRASOND_HAS_DOI 1
#endif

namespace MOUTPUTEMO {

void DEFAULTDOI([[maybe_unused]] bool MultiParameter, [[maybe_unused]] std::span<double> Par,
                [[maybe_unused]] int Unit) {
#ifdef TERRASOND_HAS_DOI
  const int n = static_cast<int>(Par.size());
  if (MultiParameter) PENETRATIONDEPTH_MULTIPARAMETERMODELS(Par, n, Unit);
  else PENETRATIONDEPTH(Par, n, Unit);
#endif
}

}  // namespace MOUTPUTEMO
