// The sheet of the sheet benchmarks: 200 m along strike 30 and 100 m down dip
// 60 from an upper edge 40 m deep whose midpoint is (x0, 0), laid out by the
// cell grid into the thread's sheet state; Grid holds 20 x 10 cells.
#pragma once

#include <vector>

#include "model/colmajor.hpp"
#include "sheets/gridabsheetmod.hpp"
#include "sheets/sheetcoordsmod.hpp"
#include "sheets/sheetstate.hpp"

namespace bench_sheet {

inline constexpr int kStrike = 20, kDip = 10, kCells = kStrike * kDip;
inline constexpr double kStrikeDeg = 30, kDipDeg = 60;

// The sheet with ns x nd cells into the thread's state; the cell widths (ns, 1)
// and heights (nd, 1) from the cell grid.
inline void lay_out_sheet(double x0, int ns, int nd, model_arrays::ColMajor<double, 2>& w,
                          model_arrays::ColMajor<double, 2>& h) {
  SHEETSTATE& S = SheetState();
  S.NSheet = 1;
  S.SheetX = {x0, 0};
  S.SheetY = {0, 0};
  S.SheetTopZ = {40, 0};
  S.SheetWidth = {200, 0};
  S.SheetHeight = {100, 0};
  S.NCellStrike = {ns, 0};
  S.NCellDip = {nd, 0};
  S.NCellStrikeMax = ns;
  S.NCellDipMax = nd;
  w.assign({ns, 1});
  h.assign({nd, 1});
  GRIDABSHEETMOD::GRIDAB(w, h, std::vector<double>{kDipDeg}, std::vector<double>{kStrikeDeg});
}

struct Grid {
  model_arrays::ColMajor<double, 2> w, h, xy, z;              // cell widths, heights, centres, row depths (m)
  double strike[2] = {kStrikeDeg, 0}, dip[2] = {kDipDeg, 0};  // degrees
  explicit Grid(double x0) {
    lay_out_sheet(x0, kStrike, kDip, w, h);
    xy.assign({2, kCells});
    z.assign({kDip, 1});
    SHEETCOORDSMOD::SHEETCOORDS(kCells, xy, z, w, h);
  }
};

}  // namespace bench_sheet
