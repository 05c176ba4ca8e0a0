// Test support of the sheet tests: a layered host in the kernel state, and one
// sheet of 3 x 2 cells.
#pragma once

#include <cmath>
#include <complex>
#include <vector>

#include "forward/kernels/kernel_state.hpp"
#include "model/colmajor.hpp"
#include "sheets/inputsheetmodule.hpp"
#include "sheets/sheet_arrays.hpp"
#include "sheets/sheetstate.hpp"

namespace sheet_tests {

// Layers of resistivities rho (Ohm m) under thicknesses h (m) at f (Hz), the
// source at the origin, all change flags set.
inline TKERNELSTATE& host(std::vector<double> rho, std::vector<double> h, double f) {
  SheetState().SheetFreq = f;
  int st = 7;
  INPUTSHEETMODULE::INPUTSHEET(st, 1, 1, int(rho.size()), rho, std::vector<double>(rho.size(), 1.0), h);
  TKERNELSTATE& S = KernelState();
  for (std::size_t l = 0; l < rho.size(); ++l) S.Sigma[l + 1] = 1.0 / rho[l];
  for (std::size_t l = 0; l < h.size(); ++l) S.Thick[l + 1] = h[l];
  S.Omega = 2 * M_PI * f;
  S.TxX = S.TxY = S.TxZ = 0;
  S.NewModel = S.NewTx = S.NewRx = 1;
  return S;
}

// Cells at (x, y) = (40 + 25 c, 10 - 7 c) for cell c, rows at depths z1, z2, the
// source-to-cell range of the set-up covering them.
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
