// Circular-loop field on the cells of a sheet of 20 x 10 cells (strike 30, dip
// 60, 40 m below a 100 Ohm m half-space's surface, 60 to 200 m from a loop of
// radius 10 m) at 1 kHz: the cell routine with one transform per dip row against
// a reference that runs the loop field routine for every cell. The same for a
// square loop of the same area: the cell routine (one transform per dip row)
// against the square-loop routine measured and transformed at every cell (its
// largest relative difference to the cell routine as a counter).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/loops.hpp"
#include "forward/kernels/polygon_loops.hpp"
#include "sheet_grid.hpp"
#include "sheets/inputsheetmodule.hpp"
#include "sheets/sheetstate.hpp"
#include "sheets/source1d.hpp"
#include "sheets/xyzrotsheetmod.hpp"

namespace {

using cd = std::complex<double>;
using bench_sheet::kDip;
using bench_sheet::kStrike;

struct Cells : bench_sheet::Grid {
  std::vector<cd> es = std::vector<cd>(2 * kStrike * kDip);
  Cells() : Grid(130) {
    SHEETSTATE& S = SheetState();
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

TKERNELSTATE& square_host() {
  TKERNELSTATE& S = host();
  S.LoopSideX = S.LoopSideY = 10 * std::sqrt(M_PI);
  return S;
}

std::vector<cd> g_square;  // the cell routine's fields (strike, then dip, per cell)

void BM_SqLoop1D2SheetRowTables(benchmark::State& st) {
  Cells cells;
  TKERNELSTATE& S = square_host();
  for (auto _ : st) {
    S.NewModel = S.NewTx = 1;
    SOURCE1DSHEETMOD::SQLOOP1D2SHEET(S, cells.strike, cells.dip, {cells.es.data(), kStrike * kDip}, cells.xy,
                                     cells.z);
    benchmark::DoNotOptimize(cells.es.data());
  }
  g_square = cells.es;
  st.counters["cells"] = kStrike * kDip;
}
BENCHMARK(BM_SqLoop1D2SheetRowTables);

// Reference: the square-loop routine measured and transformed at every cell,
// rotated into the sheet frame as the cell routine does.
void BM_SqLoopPerCellReference(benchmark::State& st) {
  Cells cells;
  TKERNELSTATE& S = square_host();
  const double area = S.LoopSideX * S.LoopSideY;
  for (auto _ : st) {
    S.NewModel = S.NewTx = 1;
    S.RxType = 4;
    for (int c = 1; c <= kStrike * kDip; ++c) {
      S.RxX = cells.xy(1, c);
      S.RxY = cells.xy(2, c);
      S.RxZ = cells.z((c - 1) / kStrike + 1, 1);
      S.NewRx = 1;
      cd f1, f2, o1, o2, o3;
      double rmin = 0, rmax = 0;
      int state = 0, err = 0;
      SQLOOP(S, rmin, rmax, state, f1, f2, err);
      XYZROTSHEETMOD::XYZROT(f1 / area, f2 / area, cd(0.0), cells.strike[0], 90.0 - cells.dip[0], o1, o2, o3);
      cells.es[c - 1] = o1;
      cells.es[c - 1 + kStrike * kDip] = o3;
    }
    benchmark::DoNotOptimize(cells.es.data());
  }
  st.counters["cells"] = kStrike * kDip;
  if (g_square.size() == cells.es.size()) {
    double worst = 0.0, scale = 0.0;
    for (const cd& v : cells.es) scale = std::max(scale, std::abs(v));
    for (std::size_t c = 0; c < cells.es.size(); ++c)
      worst = std::max(worst, std::abs(g_square[c] - cells.es[c]) / scale);
    st.counters["max_diff_rel_to_largest"] = worst;
  }
}
BENCHMARK(BM_SqLoopPerCellReference);

}  // namespace

BENCHMARK_MAIN();
