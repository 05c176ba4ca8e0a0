// Loads the layered host, the source dimensions and the frequency of a sheet
// solve into the calling thread's layered-earth kernel state.
#include "sheets/inputsheetmodule.hpp"

#include <complex>

#include "forward/fem/source_state.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "sheets/sheetstate.hpp"

namespace INPUTSHEETMODULE {

void INPUTSHEET(int& SType, double SizeX, double SizeY, int NLay, std::span<const double> Rho,
                std::span<const double> Eps, std::span<const double> Thick) {
  using sheets::r4;
  TKERNELSTATE& K = KernelState();
  K.LoopSideY = SizeY;
  K.LoopSideX = SizeX;
  if (SizeX > 0.0 && SizeY <= 0.0 && SType == 1) {
    SType = 8;
  } else if (SizeX <= 0.0 && SizeY > 0.0 && SType == 1) {
    K.LoopSideX = SizeY;
    SType = 9;
  }
  // Earth arrays are indexed by layer number (element 0 the air).
  for (int i = 1; i <= NLay; ++i) {
    K.Sigma[i] = {r4(1.0 / Rho[i - 1]), 0.0};
    K.Epsi[i] = r4(Eps[i - 1]);
    K.MyR[i] = 1.0;
  }
  for (int i = 1; i < NLay; ++i) K.Thick[i] = r4(Thick[i - 1]);
  K.NLay = NLay;
  SourceState().FreqScale = 1.0;
  K.Omega = 6.283185307179586 * r4(SheetState().SheetFreq);
  K.NewModel = 1;
}

}  // namespace INPUTSHEETMODULE
