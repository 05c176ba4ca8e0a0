// Centres of the sheet cells.
//
// Cell numbering of all sheet code: the cell in strike column ks (1..NCellStrike(j))
// and dip row kd (1..NCellDip(j)) of sheet j is number
//   c = (j - 1) NCellStrikeMax NCellDipMax + (kd - 1) NCellStrike(j) + ks,
// strike index fastest; every sheet owns a block of NCellStrikeMax NCellDipMax
// numbers, and the numbers past a smaller sheet's cells belong to no cell.
#pragma once

#include "model/colmajor.hpp"

namespace SHEETCOORDSMOD {

// From the thread's SHEETSTATE (NSheet, cell counts, SheetCornerX/Y, SheetTopZ,
// strike and dip cosines and sines) and the cell sizes CellWidth(ks, j),
// CellHeight(kd, j) (m): CellXY(1..2, c) the horizontal centre of cell c, m (all
// NCell columns cleared first, so unused numbers keep (0, 0)); CellZ(kd, j) the
// depth of the centres of dip row kd of sheet j, m (CellZ(1, j) is written even
// for a sheet without rows). Along strike the centres lie at the running sums
// P(ks) of the widths from the corner; down dip at the running sums of the
// heights, horizontally Q(kd) cos(dip) along (-sin strike, cos strike) and
// vertically sin(dip) below SheetTopZ. No checks.
void SHEETCOORDS(int NCell, model_arrays::ColMajor<double, 2>& CellXY,
                 model_arrays::ColMajor<double, 2>& CellZ, const model_arrays::ColMajor<double, 2>& CellWidth,
                 const model_arrays::ColMajor<double, 2>& CellHeight);

}  // namespace SHEETCOORDSMOD
