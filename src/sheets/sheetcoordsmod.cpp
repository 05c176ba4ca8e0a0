// Centres of the sheet cells.
#include "sheets/sheetcoordsmod.hpp"

#include "sheets/sheetstate.hpp"

namespace SHEETCOORDSMOD {

// Walks each sheet row by row, keeping running centre distances q (horizontal, down dip) and p
// (along strike), then rotates them by the strike and shifts them to the sheet corner. CellXY must
// have NCell columns reaching the highest cell number used.
void SHEETCOORDS(int NCell, model_arrays::ColMajor<double, 2>& CellXY,
                 model_arrays::ColMajor<double, 2>& CellZ, const model_arrays::ColMajor<double, 2>& CellWidth,
                 const model_arrays::ColMajor<double, 2>& CellHeight) {
  const SHEETSTATE& S = SheetState();
  for (int c = 1; c <= NCell; ++c) CellXY(1, c) = CellXY(2, c) = 0.0;
  for (int j = 1; j <= S.NSheet; ++j)
    CellZ(1, j) = S.SheetTopZ[j - 1] + 0.5 * CellHeight(1, j) * S.SinDip[j - 1];
  const int block = S.NCellStrikeMax * S.NCellDipMax;
  for (int j = 1; j <= S.NSheet; ++j) {
    const int s = j - 1, ns = S.NCellStrike[s], nd = S.NCellDip[s];
    const double cs = S.CosStrike[s], ss = S.SinStrike[s], cdip = S.CosDip[s], sdip = S.SinDip[s];
    double q = 0.5 * CellHeight(1, j) * cdip;
    for (int kd = 1; kd <= nd; ++kd) {
      if (kd > 1) {
        // Neighbouring centres lie half of each height apart: rows of 10 and 20 m have centres at
        // 5 and 20 m down dip.
        const double step = CellHeight(kd - 1, j) + CellHeight(kd, j);
        q += 0.5 * step * cdip;
        CellZ(kd, j) = CellZ(kd - 1, j) + 0.5 * sdip * step;
      }
      // Restarted for each row, since every row begins at the same strike end.
      double p = 0.5 * CellWidth(1, j);
      for (int ks = 1; ks <= ns; ++ks) {
        if (ks > 1) p += 0.5 * (CellWidth(ks - 1, j) + CellWidth(ks, j));
        const int c = s * block + (kd - 1) * ns + ks;
        CellXY(1, c) = S.SheetCornerX[s] + cs * p - ss * q;
        CellXY(2, c) = S.SheetCornerY[s] + ss * p + cs * q;
      }
    }
  }
}

}  // namespace SHEETCOORDSMOD
