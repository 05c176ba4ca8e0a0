// The sheet of the sheet benchmarks: 20 x 10 cells, 200 m along strike 30 and
// 100 m down dip 60 from an upper edge 40 m deep whose midpoint is (x0, 0),
// laid out by the cell grid into the thread's sheet state.
#pragma once

#include <vector>

#include "model/colmajor.hpp"
#include "sheets/gridabsheetmod.hpp"
#include "sheets/sheetcoordsmod.hpp"
#include "sheets/sheetstate.hpp"

namespace bench_sheet {

inline constexpr int kStrike = 20, kDip = 10, kCells = kStrike * kDip;

struct Grid {
  model_arrays::ColMajor<double, 2> w, h, xy, z;  // cell widths, heights, centres, row depths (m)
  double strike[2] = {30, 0}, dip[2] = {60, 0};   // degrees
  explicit Grid(double x0) {
    SHEETSTATE& S = SheetState();
    S.NSheet = 1;
    S.SheetX = {x0, 0};
    S.SheetY = {0, 0};
    S.SheetTopZ = {40, 0};
    S.SheetWidth = {200, 0};
    S.SheetHeight = {100, 0};
    S.NCellStrike = {kStrike, 0};
    S.NCellDip = {kDip, 0};
    S.NCellStrikeMax = kStrike;
    S.NCellDipMax = kDip;
    w.assign({kStrike, 1});
    h.assign({kDip, 1});
    xy.assign({2, kCells});
    z.assign({kDip, 1});
    GRIDABSHEETMOD::GRIDAB(w, h, std::vector<double>{dip[0]}, std::vector<double>{strike[0]});
    SHEETCOORDSMOD::SHEETCOORDS(kCells, xy, z, w, h);
  }
};

}  // namespace bench_sheet
