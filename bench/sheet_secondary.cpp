// Secondary Hz of one source's cell currents at 10 surface receivers from a
// sheet of 20 x 10 cells (strike 30, dip 60, 40 m deep) in a 100 Ohm m
// half-space at 1 kHz: the assembly with one table per dip row against a
// reference that runs the dipole field routine for every receiver-cell pair.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <vector>

#include "forward/kernels/hed.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "model/colmajor.hpp"
#include "sheet_grid.hpp"
#include "sheets/inputsheetmodule.hpp"
#include "sheets/sheet2rxmod.hpp"
#include "sheets/sheetstate.hpp"

namespace {

using cd = std::complex<double>;
using bench_sheet::kCells;
using bench_sheet::kStrike;
constexpr int kRx = 10;

struct Setup : bench_sheet::Grid {
  model_arrays::ColMajor<double, 2> rx, ry, rz;
  model_arrays::ColMajor<cd, 3> es;
  sheets::TRXFIELDS F;
  Setup() : Grid(0) {
    SHEETSTATE& S = SheetState();
    es.assign({kCells, 2, 1});
    for (int c = 1; c <= kCells; ++c) es(c, 1, 1) = cd(1, 0.1 * c), es(c, 2, 1) = cd(-0.5, 0.02 * c);
    rx.assign({1, kRx});
    ry.assign({1, kRx});
    rz.assign({1, kRx});
    for (int k = 1; k <= kRx; ++k) rx(1, k) = -250 + 50 * k, ry(1, k) = 150;
    S.SheetSetup.MinRxCellS = 10;
    S.SheetSetup.MaxRxCellS = 3000;
    F.assign(1, 1, kRx);
    SheetState().SheetFreq = 1000;
    int st = 7;
    INPUTSHEETMODULE::INPUTSHEET(st, 1, 1, 1, std::vector<double>{100}, std::vector<double>{1}, {});
    KernelState().NewModel = 1;
  }
};

void BM_Sheet2RxHz(benchmark::State& st) {
  Setup s;
  TKERNELSTATE& S = KernelState();
  SHEET2RXMOD::TSHEETGREENTABLES T;
  for (auto _ : st) {
    SHEET2RXMOD::SHEET2RX(S, 1, 1, kRx, s.strike, s.dip, s.es, s.xy, s.w, s.h, s.z, s.rx, s.ry, s.rz, s.F,
                          {0, 0, 1, 0, 0, 0}, T);
    benchmark::DoNotOptimize(s.F[3].data());
  }
}
BENCHMARK(BM_Sheet2RxHz);

// Reference: the dipole field routine (x moment) for every receiver-cell pair.
void BM_HedipPerPairReference(benchmark::State& st) {
  Setup s;
  TKERNELSTATE& S = KernelState();
  S.RxType = 3;
  for (auto _ : st) {
    cd sum = 0.0;
    for (int k = 1; k <= kRx; ++k)
      for (int c = 1; c <= kCells; ++c) {
        S.TxX = s.xy(1, c), S.TxY = s.xy(2, c), S.TxZ = s.z((c - 1) / kStrike + 1, 1);
        S.RxX = s.rx(1, k), S.RxY = s.ry(1, k), S.RxZ = 0;
        S.NewTx = S.NewRx = 1;
        const double r = std::hypot(S.RxX - S.TxX, S.RxY - S.TxY);
        int err = 0;
        HEDIP1(S, r / 1.2589254117941673, r * 1.5848931924611136, err);
        sum += S.hankel().HankelValue[1];
      }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_HedipPerPairReference);

}  // namespace

BENCHMARK_MAIN();
