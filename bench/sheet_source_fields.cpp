// Circular-loop field on the cells of a sheet of 20 x 10 cells (strike 30, dip
// 60, 40 m below a 100 Ohm m half-space's surface, 60 to 200 m from a loop of
// radius 10 m) at 1 kHz: the cell routine with one transform per dip row against
// a reference that runs the loop field routine for every cell.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <vector>

#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/loops.hpp"
#include "model/colmajor.hpp"
#include "sheets/gridabsheetmod.hpp"
#include "sheets/inputsheetmodule.hpp"
#include "sheets/sheetcoordsmod.hpp"
#include "sheets/sheetstate.hpp"
#include "sheets/source1d.hpp"

namespace {

using cd = std::complex<double>;
constexpr int kStrike = 20, kDip = 10;

struct Cells {
  model_arrays::ColMajor<double, 2> w, h, xy, z;
  std::vector<cd> es = std::vector<cd>(2 * kStrike * kDip);
  double strike[2] = {30, 0}, dip[2] = {60, 0};
  Cells() {
    SHEETSTATE& S = SheetState();
    S.NSheet = 1;
    S.SheetX = {130, 0};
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
    xy.assign({2, kStrike * kDip});
    z.assign({kDip, 1});
    GRIDABSHEETMOD::GRIDAB(w, h, std::vector<double>{dip[0]}, std::vector<double>{strike[0]});
    SHEETCOORDSMOD::SHEETCOORDS(kStrike * kDip, xy, z, w, h);
    double rmin = 1e30, rmax = 0;
    for (int c = 1; c <= kStrike * kDip; ++c) {
      const double r = std::hypot(xy(1, c), xy(2, c));
      rmin = std::min(rmin, r);
      rmax = std::max(rmax, r);
    }
    S.SheetSetup.MinTxCellS = rmin / 1.5848931924611136;
    S.SheetSetup.MaxTxCellS = rmax * 1.5848931924611136;
  }
};

TKERNELSTATE& host() {
  SheetState().SheetFreq = 1000;
  int st = 13;
  INPUTSHEETMODULE::INPUTSHEET(st, 1, 1, 1, std::vector<double>{100}, std::vector<double>{1}, {});
  TKERNELSTATE& S = KernelState();
  S.TxX = S.TxY = S.TxZ = 0;
  S.LoopRadius = 10;
  S.NewModel = S.NewTx = S.NewRx = 1;
  return S;
}

void BM_Loop1D2SheetRowTables(benchmark::State& st) {
  Cells cells;
  TKERNELSTATE& S = host();
  for (auto _ : st) {
    S.NewModel = S.NewTx = 1;
    SOURCE1DSHEETMOD::LOOP1D2SHEET(S, cells.strike, cells.dip, {cells.es.data(), kStrike * kDip}, cells.xy,
                                   cells.z);
    benchmark::DoNotOptimize(cells.es.data());
  }
  st.counters["cells"] = kStrike * kDip;
}
BENCHMARK(BM_Loop1D2SheetRowTables);

// Reference: LOOP at every cell centre, read at the cell's own offset.
void BM_LoopPerCellReference(benchmark::State& st) {
  Cells cells;
  TKERNELSTATE& S = host();
  S.RxType = 4;
  for (auto _ : st) {
    S.NewModel = S.NewTx = 1;
    for (int c = 1; c <= kStrike * kDip; ++c) {
      S.RxX = cells.xy(1, c);
      S.RxY = cells.xy(2, c);
      S.RxZ = cells.z((c - 1) / kStrike + 1, 1);
      S.NewRx = 1;
      const double r = std::hypot(S.RxX, S.RxY);
      int err = 0;
      LOOP(S, r / 1.2589254117941673, r * 1.5848931924611136, -1, err);
      cells.es[c - 1] = S.hankel().HankelValue[1];
    }
    benchmark::DoNotOptimize(cells.es.data());
  }
  st.counters["cells"] = kStrike * kDip;
}
BENCHMARK(BM_LoopPerCellReference);

}  // namespace

BENCHMARK_MAIN();
