// The cell grid of the sheets of a solve: each sheet is cut into NCellStrike x
// NCellDip equal rectangular cells.
#include "sheets/gridabsheetmod.hpp"

#include <cmath>

#include "sheets/sheetstate.hpp"

namespace GRIDABSHEETMOD {

// Works in two independent passes: the first stores each sheet's sines, cosines and corner in the
// thread's state, the second fills the caller's 1-based cell arrays.
void GRIDAB(model_arrays::ColMajor<double, 2>& CellWidth, model_arrays::ColMajor<double, 2>& CellHeight,
            std::span<const double> Dip, std::span<const double> Strike) {
  constexpr double deg = 3.141592653589793 / 180.0;
  SHEETSTATE& S = SheetState();
  for (int s = 0; s < S.NSheet; ++s) {
    S.SinStrike[s] = std::sin(Strike[s] * deg);
    S.CosStrike[s] = std::cos(Strike[s] * deg);
    S.SinDip[s] = std::sin(Dip[s] * deg);
    S.CosDip[s] = std::cos(Dip[s] * deg);
    // Steps back half a width along strike, so the cosines and sines above must be set first:
    // width 100 at strike 0 gives SheetX - 50 and an unchanged SheetY.
    S.SheetCornerX[s] = S.SheetX[s] - 0.5 * S.SheetWidth[s] * S.CosStrike[s];
    S.SheetCornerY[s] = S.SheetY[s] - 0.5 * S.SheetWidth[s] * S.SinStrike[s];
  }
  for (int s = 1; s <= S.NSheet; ++s) {
    const int ns = S.NCellStrike[s - 1], nd = S.NCellDip[s - 1];
    // Keeps a zero count out of the division; strike and dip are tested separately, so one can be
    // filled without the other.
    if (ns >= 1) {
      const double w = sheets::r4(S.SheetWidth[s - 1] / ns);
      for (int i = 1; i <= ns; ++i) CellWidth(i, s) = w;
    }
    if (nd >= 1) {
      const double h = sheets::r4(S.SheetHeight[s - 1] / nd);
      for (int k = 1; k <= nd; ++k) CellHeight(k, s) = h;
    }
  }
}

}  // namespace GRIDABSHEETMOD
