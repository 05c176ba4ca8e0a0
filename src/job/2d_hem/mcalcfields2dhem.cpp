// Hooks of a two-dimensional HEM method at the fixed points of the run (input,
// forward response, Jacobian, depth of investigation).
#include "job/2d_hem/mcalcfields2dhem.hpp"

#include "driver/merror.hpp"

namespace MCALCFIELDS2DHEM {

void MAKE2DHEMFWR(std::span<double>, std::span<const double>, int, int) {
  MERROR::FATALEXIT("The two-dimensional HEM forward response is not available in this run.");
}

void MAKE2DHEMJACOBIAN(std::span<const double>, std::span<const double>, int, int, int, int,
                       std::optional<int>) {
  MERROR::FATALEXIT("The two-dimensional HEM Jacobian is not available in this run.");
}

void SETUPMOD2D() {}
void DESTROYMOD2D() {}

}  // namespace MCALCFIELDS2DHEM
