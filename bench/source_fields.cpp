// Source field of a circular loop (radius 20 m, receiver at 60 m on the surface)
// over a 30-layer earth at one frequency, on one core: the member with its kept
// distance range and weights (every further frequency of a receiver) against the
// set-up call (the first frequency) and the bare field routine over the same
// range, and the field routine over the three to five radii of a four-point read.
// Then the transient of the in-loop receiver through the cosine/sine transform,
// kept geometry against a kernel that prepares the annuli at every frequency.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>

#include "forward/fem/source_fields.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/loops.hpp"
#include "forward/tem/time_kernels.hpp"
#include "forward/transforms/frequency_to_time.hpp"
#include "support/thirty_layer_earth.hpp"

namespace {

using cd = std::complex<double>;
TKERNELSTATE& earth(double radius, double rx) {
  TKERNELSTATE& S = KernelState();
  bench_earth::set_thirty_layers(S);
  S.LoopRadius = radius;
  S.RxType = kernel::kHz;
  S.TxX = S.TxY = S.TxZ = S.RxY = S.RxZ = 0.0;
  S.RxX = rx;
  S.NewModel = S.NewTx = S.NewRx = 1;
  SourceState().FreqScaleOn = 0;
  return S;
}

void BM_LoopKeptGeometry(benchmark::State& st) {
  TKERNELSTATE& S = earth(20.0, 60.0);
  TSOURCESTATE& F = SourceState();
  cd F1, F2;
  bool geom = true;
  TKFLOOP(S, F, 1e3, F1, F2, geom);
  for (auto _ : st) {
    S.NewModel = 1;
    TKFLOOP(S, F, 1e3, F1, F2, geom);
    benchmark::DoNotOptimize(F1);
  }
}
BENCHMARK(BM_LoopKeptGeometry);

void BM_LoopSetUpCall(benchmark::State& st) {
  TKERNELSTATE& S = earth(20.0, 60.0);
  TSOURCESTATE& F = SourceState();
  cd F1, F2;
  for (auto _ : st) {
    S.NewModel = 1;
    bool geom = true;
    TKFLOOP(S, F, 1e3, F1, F2, geom);
    benchmark::DoNotOptimize(F1);
  }
}
BENCHMARK(BM_LoopSetUpCall);

void BM_LoopBareFieldRoutine(benchmark::State& st) {
  TKERNELSTATE& S = earth(20.0, 60.0);
  double lo, hi;
  source_fields::offset_range(60.0, lo, hi);
  S.Omega = 2.0 * M_PI * 1e3;
  int err = 0;
  for (auto _ : st) {
    S.NewModel = 1;
    LOOP(S, lo, hi, -1, err);
    benchmark::DoNotOptimize(S.hankel().HankelValue[0]);
  }
}
BENCHMARK(BM_LoopBareFieldRoutine);

void BM_LoopFieldRoutineFourPointRange(benchmark::State& st) {
  TKERNELSTATE& S = earth(20.0, 60.0);
  S.Omega = 2.0 * M_PI * 1e3;
  const double P = std::pow(10.0, 0.1);
  int err = 0;
  for (auto _ : st) {
    S.NewModel = 1;
    LOOP(S, 60.0 / P, 60.0 * P, -1, err);
    benchmark::DoNotOptimize(S.hankel().HankelValue[0]);
  }
}
BENCHMARK(BM_LoopFieldRoutineFourPointRange);

void transient(benchmark::State& st, bool kept) {
  TKERNELSTATE& S = earth(50.0, 0.0);
  TSOURCESTATE& F = SourceState();
  S.Transforms.TxWaveCode = kTxWaveStep;
  S.Transforms.InstrumentFilters = TINSTRUMENTFILTERS{};
  for (auto _ : st) {
    double eps = 1e-6;
    int err = 0;
    TRANSCS(
        S.Transforms, 1e-5, 1e-2,
        [&](cd& v, double f, int i, int m, bool& g) {
          if (!kept) g = true;
          TKINLOOP(S, F, v, f, i, m, g);
        },
        eps, 0, 14, true, false, err);
    benchmark::DoNotOptimize(S.Transforms.CosSin.TransientValues[0]);
  }
}
void BM_TranscsInLoop(benchmark::State& st) { transient(st, true); }
void BM_TranscsInLoopAnnuliEveryFrequency(benchmark::State& st) { transient(st, false); }
BENCHMARK(BM_TranscsInLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranscsInLoopAnnuliEveryFrequency)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
