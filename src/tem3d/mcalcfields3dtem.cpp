#include "tem3d/mcalcfields3dtem.hpp"

#include <vector>

#include "driver/merror.hpp"
#include "driver/units.hpp"
#include "tem3d/m3dtemresp.hpp"
#include "tem3d/m3dtemsetup.hpp"
#include "tem3d/m3dtemvariables.hpp"

namespace MCALCFIELDS3DTEM {

void CALCFIELDS3DTEM(std::span<double> dataOut, std::span<const double> m, bool DerivGrid) {
  MSMAT::TSPARSEMATCONTAINER& C = M3DTEMVARIABLES::ConversionMat;
  std::vector<double> cells(static_cast<std::size_t>(C.nRows));
  M3DTEMSETUP::M3DTEMMAPMODELTOFWR(m, cells, C);
  units::write_line(MERROR::LogUnit, " -> 3D TEM forward calculation");
  for (auto& p : M3DTEMVARIABLES::Grids3DTEM) {
    const std::span<const double> sigma(cells.data() + (p.FirstCell - 1),
                                        static_cast<std::size_t>(p.LastCell - p.FirstCell + 1));
    M3DTEMRESP::M3DTEMSOLVEFWRPROBLEM(p, sigma, DerivGrid);
    M3DTEMRESP::M3DTEMCOPYDATATOTHDATA(p, dataOut);
  }
}

void MAKEG3DTEM(MSMAT::TSPARSEMATCONTAINER&, std::span<const double>, bool, int, int, bool) {
  MERROR::FATALEXIT("3D TEM routine MAKEG3DTEM is not available in this run.");
}

void CALC3DTEMDJDM(std::span<double>, std::span<const double>, bool, int, int, bool) {
  MERROR::FATALEXIT("3D TEM routine CALC3DTEMDJDM is not available in this run.");
}

}  // namespace MCALCFIELDS3DTEM
