#include "tem3d/mcalcfields3dtem.hpp"

#include "driver/merror.hpp"

namespace MCALCFIELDS3DTEM {

void MAKEG3DTEM(MSMAT::TSPARSEMATCONTAINER&, std::span<const double>, bool, int, int, bool) {
  MERROR::FATALEXIT("3D TEM routine MAKEG3DTEM is not available in this run.");
}

void CALCFIELDS3DTEM(std::span<double>, std::span<const double>, bool) {
  MERROR::FATALEXIT("3D TEM routine CALCFIELDS3DTEM is not available in this run.");
}

void CALC3DTEMDJDM(std::span<double>, std::span<const double>, bool, int, int, bool) {
  MERROR::FATALEXIT("3D TEM routine CALC3DTEMDJDM is not available in this run.");
}

}  // namespace MCALCFIELDS3DTEM
