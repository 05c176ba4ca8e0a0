// The cell grid of the sheets of a solve: each sheet is cut into NCellStrike x
// NCellDip equal rectangular cells.
#pragma once

#include <span>

#include "model/colmajor.hpp"

namespace GRIDABSHEETMOD {

// From the sheet model of the thread's SHEETSTATE (NSheet, SheetX, SheetY,
// SheetWidth, SheetHeight, the cell counts) and the angles Dip(s), Strike(s)
// (degrees, s = 1..NSheet at element s - 1), writes SinStrike, CosStrike, SinDip,
// CosDip and the start corner of each upper edge,
//   SheetCorner = (SheetX, SheetY) - SheetWidth/2 (CosStrike, SinStrike),
// and the cell sizes CellWidth(i, s) = r4(SheetWidth/NCellStrike), i =
// 1..NCellStrike(s), and CellHeight(k, s) = r4(SheetHeight/NCellDip), k =
// 1..NCellDip(s), m. The leading extents of the arrays (LDA, LDB) must hold the
// counts; entries beyond a sheet's counts, and the column of a sheet with a count
// below 1, are left as they are. No checks.
void GRIDAB(model_arrays::ColMajor<double, 2>& CellWidth, model_arrays::ColMajor<double, 2>& CellHeight,
            std::span<const double> Dip, std::span<const double> Strike);

}  // namespace GRIDABSHEETMOD
