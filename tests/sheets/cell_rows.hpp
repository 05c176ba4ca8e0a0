// Test support of the sheet tests: one sheet of 3 x 2 cells at given centres
// (x = 40 + 25 c, y = 10 - 7 c for cell c) and row depths, with the source to
// cell range of the set-up covering them.
#pragma once

#include <complex>
#include <vector>

#include "model/colmajor.hpp"
#include "sheets/sheet_arrays.hpp"
#include "sheets/sheetstate.hpp"

namespace sheet_tests {

struct Cells {
  model_arrays::ColMajor<double, 2> xy, z;
  std::vector<std::complex<double>> es = std::vector<std::complex<double>>(12);
  double strike[2] = {30, 0}, dip[2] = {60, 0};
  explicit Cells(double z1 = 30, double z2 = 45) {
    SHEETSTATE& SS = SheetState();
    SS.NSheet = 1;
    SS.NCellStrike = {3, 0};
    SS.NCellDip = {2, 0};
    SS.NCellStrikeMax = 3;
    SS.NCellDipMax = 2;
    xy.assign({2, 6});
    z.assign({2, 1});
    z(1, 1) = z1;
    z(2, 1) = z2;
    for (int c = 1; c <= 6; ++c) xy(1, c) = 40 + 25 * c, xy(2, c) = 10 - 7 * c;
    SS.SheetSetup.MinTxCellS = 65 / 1.5848931924611136;
    SS.SheetSetup.MaxTxCellS = 190 * 1.5848931924611136;
  }
  sheets::TCELLFIELDS view() { return {es.data(), 6}; }
};

}  // namespace sheet_tests
