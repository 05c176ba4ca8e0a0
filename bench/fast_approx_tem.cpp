// The fast approximate transient of a 5-layer sounding (a 40 x 40 m square loop,
// Hz at its centre, step response, 30 gates from 10 us to 10 ms) against the
// ordinary cosine/sine transform of the same sounding in the same run: the bare
// table reading (FASTAPPROXFWD) against the bare transform (TRANSCS of the loop
// kernel), and the whole sounding both ways (CALCTEM fast and full).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bare_transcs.hpp"
#include "driver/orgconvalues.hpp"
#include "forward/fem/source_state.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/tem/calctem.hpp"
#include "forward/tem/fast_approx_tem.hpp"
#include "forward/tem/time_kernels.hpp"
#include "forward/transforms/cosine_sine.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"

namespace {

constexpr int kGates = 30, kP = 10;
const std::vector<double> kPar{100, 30, 10, 50, 300, 10, 15, 20, 40};  // 5 layers, 4 thicknesses

void setup() {
  static bool done = false;
  if (done) return;
  done = true;
  namespace O = OrgConValues;
  O::cFAI = 0.75;
  O::nbTxZFAIcon = 1;
  O::nbSigRefFAI = 8;
  O::SigRefFAI = {10, 1, 0.1, 0.01, 0.001, 0.0005, 0.0002, 0.0001};
  O::MaxRes = 20000.0;
  static MMODEL::TMOD mod;
  MMODEL::Mod = &mod;
  mod.NModels = 1;
  mod.ID.resize(1);
  mod.ID[0].NLay = 5;
  mod.ID[0].ModType = 1;
  mod.ID[0].NPar = 9;
  mod.ID[0].ParOffset = 1;
  mod.NParT = 9;
  mod.ParPrior = kPar;
  mod.ParTypeT.assign(9, 1);
  MEMINV::NMaxData = kGates;
  MEMINV::MEMINVINITMEMORY();
  MDATA::TDAT& dat = MDATA::Dat;
  MDATA::ALLOCATETDAT(dat);
  dat.NDS = 1;
  dat.DataSet[0].DType = MDATA::kDTypeTEM;
  dat.DataSet[0].NData = kGates;
  dat.DataSet[0].IDataFirst = 1;
  dat.SetModel(1, 1) = 1;
  dat.SetModel(2, 1) = 1;
  dat.SetPar(1, 1) = 7;
  dat.SetPar(2, 1) = 40.0;
  dat.SetPar(3, 1) = 40.0;
  dat.SetPar(4, 1) = 1e-5;
  dat.SetPar(5, 1) = 1e-2;
  dat.SetPar(20, 1) = 3;
  dat.SetPar(22, 1) = dat.SetPar(23, 1) = dat.SetPar(24, 1) = 1;
  for (int j = 0; j < kGates; ++j) {
    MEMINV::DataTable(j + 1, 1) = 1e-5 * std::pow(1e3, j / double(kGates - 1));
    MEMINV::DataTable(j + 1, 4) = 1;
    MEMINV::DataTable(j + 1, 5) = 0;
  }
  SourceState().TEMRespCache.Active = false;
  FASTAPPROXTEM::FASTAPPROXINIT();
}

void BM_CalcTemFast(benchmark::State& st) {
  setup();
  CSFilterDensity() = kP;
  std::vector<double> out(kGates);
  for (auto _ : st) {
    MCALCFIELDSTEM::CALCTEM(out, kPar, kGates, 9, 1, true, false);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_CalcTemFast)->Unit(benchmark::kMicrosecond);

void BM_CalcTemFull(benchmark::State& st) {
  setup();
  CSFilterDensity() = kP;
  std::vector<double> out(kGates);
  for (auto _ : st) {
    MCALCFIELDSTEM::CALCTEM(out, kPar, kGates, 9, 1, false, false);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_CalcTemFull)->Unit(benchmark::kMicrosecond);

// The table reading alone, on the state a fast sounding leaves behind.
void BM_FastApproxFwd(benchmark::State& st) {
  setup();
  CSFilterDensity() = kP;
  std::vector<double> out(kGates);
  MCALCFIELDSTEM::CALCTEM(out, kPar, kGates, 9, 1, true, false);
  for (auto _ : st) {
    FASTAPPROXTEM::FASTAPPROXFWD(1);
    benchmark::DoNotOptimize(KernelState().Transforms.CosSin.TransientValues.data());
  }
}
BENCHMARK(BM_FastApproxFwd)->Unit(benchmark::kMicrosecond);

// Reference: the transform it replaces, on the state a full sounding leaves.
void BM_BareTranscsSquareLoop(benchmark::State& st) {
  setup();
  CSFilterDensity() = kP;
  std::vector<double> out(kGates);
  MCALCFIELDSTEM::CALCTEM(out, kPar, kGates, 9, 1, false, false);
  TKERNELSTATE& S = KernelState();
  S.RxType = 3;
  bench_tem::bare_transcs<TKSQLOOP_REN>(st, S, SourceState(), kP);
}
BENCHMARK(BM_BareTranscsSquareLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
