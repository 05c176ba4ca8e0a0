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
#include "sheets/gridabsheetmod.hpp"
#include "sheets/inputsheetmodule.hpp"
#include "sheets/sheet2rxmod.hpp"
#include "sheets/sheetcoordsmod.hpp"
#include "sheets/sheetstate.hpp"

namespace {

using cd = std::complex<double>;
constexpr int kStrike = 20, kDip = 10, kCells = kStrike * kDip, kRx = 10;

struct Setup {
  model_arrays::ColMajor<double, 2> w, h, xy, z, rx, ry, rz;
  model_arrays::ColMajor<cd, 3> es;
  double strike[2] = {30, 0}, dip[2] = {60, 0};
  sheets::TRXFIELDS F;
  Setup() {
    SHEETSTATE& S = SheetState();
    S.NSheet = 1;
    S.SheetX = {0, 0};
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
