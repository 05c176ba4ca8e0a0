// Forward data of one transient sounding over a 30-layer earth, on one core: an
// in-loop sounding (loop radius 20 m) with a waveform of two ramps, one
// first-order low-pass filter and 30 gates from 10 us to 10 ms, against the bare
// cosine/sine transform of its time kernel over the same times in the same run.
// Then a square loop with the three magnetic components (RxType 7, receiver 60 m
// off the centre), with the shared field cache off and on.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bare_transcs.hpp"
#include "forward/fem/source_state.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/tem/calctem.hpp"
#include "forward/tem/time_kernels.hpp"
#include "forward/transforms/cosine_sine.hpp"
#include "forward/transforms/frequency_to_time.hpp"
#include "forward/transforms/instrument_filters.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "support/thirty_layer_earth.hpp"

namespace {

constexpr int kGates = 30, kP = 10;

MMODEL::TMOD& model_set() {
  static MMODEL::TMOD mod;
  return mod;
}

// Set n: source stype, receiver rx at (rxx, 0, 0).
void make_set(int stype, int rx, double rxx) {
  MDATA::TDAT& dat = MDATA::Dat;
  MDATA::ALLOCATETDAT(dat);
  const int n = dat.NDSAlloc;
  dat.DataSet[n - 1].DType = MDATA::kDTypeTEM;
  dat.DataSet[n - 1].NData = kGates;
  dat.DataSet[n - 1].IDataFirst = (n - 1) * kGates + 1;
  dat.SetModel(1, n) = 1;
  dat.SetModel(2, n) = 1;
  dat.SetPar(1, n) = stype;
  dat.SetPar(2, n) = 20.0;
  dat.SetPar(3, n) = 20.0;
  dat.SetPar(4, n) = 1e-5;
  dat.SetPar(5, n) = 1e-2;
  dat.SetPar(13, n) = rxx;
  dat.SetPar(20, n) = rx;
  dat.SetPar(21, n) = 3;
  dat.SetPar(24, n) = 1;
  MDATA::TWAVEFORM w;
  w.NSubWaves = 2;
  w.T0 = {-2e-4, -1e-5};
  w.T1 = {-1.9e-4, 0.0};
  w.A0 = {0.0, 1.0};
  w.A1 = {1.0, 0.0};
  dat.WaveSet[n - 1].NWaves = 1;
  dat.WaveSet[n - 1].Waveforms = {w};
  MDATA::TFILTERSET& f = dat.FilterSet[n - 1];
  f.NFilters = 1;
  f.Filters.resize(1);
  f.Filters[0].LowPassFreq = {3e5};
  f.Filters[0].LowPassParam = {1.0};
  f.Filters[0].LowPassType = {0};
  for (int j = 0; j < kGates; ++j) {
    const int r = (n - 1) * kGates + 1 + j;
    MEMINV::DataTable(r, 1) = 1e-5 * std::pow(1e3, j / double(kGates - 1));
    MEMINV::DataTable(r, 4) = 1;
    MEMINV::DataTable(r, 5) = 1;
  }
}

void setup() {
  static bool done = false;
  if (done) return;
  done = true;
  MMODEL::TMOD& mod = model_set();
  MMODEL::Mod = &mod;
  mod.ID.resize(1);
  mod.ID[0].NLay = bench_earth::kNLay;
  mod.ID[0].ModType = 1;
  MEMINV::NMaxData = 4 * kGates;
  MEMINV::MEMINVINITMEMORY();
  make_set(14, 3, 0.0);  // set 1: in-loop
  make_set(7, 7, 60.0);  // set 2: square loop, three components
}

void BM_CalcTemInLoop(benchmark::State& st) {
  setup();
  CSFilterDensity() = kP;
  const std::vector<double> par = bench_earth::thirty_layer_parameters();
  std::vector<double> out(kGates);
  for (auto _ : st) {
    MCALCFIELDSTEM::CALCTEM(out, par, kGates, static_cast<int>(par.size()), 1, false, false);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_CalcTemInLoop)->Unit(benchmark::kMillisecond);

// Reference: the transform of the same kernel, filters and times, nothing else.
void BM_BareTranscsInLoop(benchmark::State& st) {
  setup();
  TKERNELSTATE& S = KernelState();
  TSOURCESTATE& F = SourceState();
  bench_earth::set_thirty_layers(S);
  S.LoopRadius = 20.0;
  S.RxType = kernel::kHz;
  S.TxX = S.TxY = S.TxZ = S.RxX = S.RxY = S.RxZ = 0.0;
  F.SType = 14;
  F.FreqScaleOn = 0;
  F.TEMRespCache.Active = false;
  S.Transforms.TxWaveCode = kTxWaveStep;
  int pos = 1, last = 0;
  const std::vector<double> fn(kGates, 1.0);
  FILTINIT(S.Transforms.InstrumentFilters, pos, last, fn, kGates, MDATA::Dat.FilterSet[0].Filters, 1, false);
  bench_tem::bare_transcs<TKINLOOP>(st, S, F, kP);
}
BENCHMARK(BM_BareTranscsInLoop)->Unit(benchmark::kMillisecond);

void BM_CalcTemSquareLoopThreeComponents(benchmark::State& st) {
  setup();
  CSFilterDensity() = kP;
  const bool cache = st.range(0) != 0;
  const std::vector<double> par = bench_earth::thirty_layer_parameters();
  std::vector<double> out(kGates);
  for (auto _ : st) {
    TTEMRESPCACHE& c = SourceState().TEMRespCache;  // per model, as the dispatcher does
    c.clear();
    c.Active = cache;
    MCALCFIELDSTEM::CALCTEM(out, par, kGates, static_cast<int>(par.size()), 2, false, false);
    c.Active = false;
    benchmark::DoNotOptimize(out.data());
  }
  st.SetLabel(cache ? "cache on" : "cache off");
}
BENCHMARK(BM_CalcTemSquareLoopThreeComponents)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
