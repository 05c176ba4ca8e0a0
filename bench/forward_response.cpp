// FORWARDRESP over 2,000 one-set models at 1 thread and at all cores (rate in
// responses per second; parallel efficiency = rate(N) / (N · rate(1))), against
// the plain serial loop of CALCFIELDS calls over the same models. The sets hold
// no data, so this measures the cost of the dispatch itself: the per-model
// upload, the thread split and the work vectors.
//
// Then 500 real transient soundings: central-loop soundings (radius 50 m, impulse
// response, 13 times from 10 us to 10 ms) over three-layer earths, computed
// by the transient method, through FORWARDRESP at 1 thread and all cores
// against the same serial CALCFIELDS loop.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <vector>

#include "central_loop_sets.hpp"
#include "driver/mparallel.hpp"
#include "driver/orgconvalues.hpp"
#include "job/mcalcfields.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"

namespace {

constexpr int kModels = 2000;
constexpr int kPar = 5;

MMODEL::TMOD g_mod;
std::vector<double> g_model;

void build_records() {
  if (!g_model.empty()) return;
  MMODEL::Mod = &g_mod;
  for (int m = 1; m <= kModels; ++m) {
    MDATA::ALLOCATETDAT(MDATA::Dat);
    MDATA::Dat.DataSet[static_cast<std::size_t>(m - 1)].DType = MDATA::kDTypeMT;
    MDATA::Dat.DataSet[static_cast<std::size_t>(m - 1)].IDataFirst = 1;
    MDATA::Dat.SetModel(1, m) = m;
    MTMODID::TMODIDEXTENDED id;
    id.ModType = 11;
    id.NPar = kPar;
    id.ParOffset = (m - 1) * kPar + 1;
    id.FirstSet = id.LastSet = m;
    g_mod.ID.push_back(id);
    for (int k = 0; k < kPar; ++k) g_model.push_back(10.0 + k);
  }
  g_mod.StdPar.assign(g_model.size(), 0.5);
  g_mod.NModels = kModels;
  g_mod.NParT = kModels * kPar;
  MDATA::Dat.NDS = kModels;
  OrgConValues::MCMCType = 1;  // no timing line per call
}

void BM_ForwardResp(benchmark::State& state) {
  build_records();
  const int threads = static_cast<int>(state.range(0));
  MPARALLEL::NCPU = threads;
  std::vector<double> fwr(1, 0.0);
  int aux = 0;
  for (auto _ : state) {
    MCALCFIELDS::FORWARDRESP(fwr, g_model, 0, g_mod.NParT, aux, false);
    benchmark::DoNotOptimize(fwr.data());
  }
  state.counters["responses/s"] = benchmark::Counter(static_cast<double>(kModels),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

// Reference: one CALCFIELDS call per model in a plain loop on the calling thread.
void BM_SerialCalcFields(benchmark::State& state) {
  build_records();
  std::vector<double> fwr(1, 0.0);
  for (auto _ : state) {
    for (int m = 1; m <= kModels; ++m) {
      const MTMODID::TMODIDEXTENDED& id = g_mod.ID[static_cast<std::size_t>(m - 1)];
      int nd = 0, init = 1;
      MCALCFIELDS::CALCFIELDS(fwr, std::span<const double>(g_model).subspan(id.ParOffset - 1, kPar), nd, kPar,
                              m, m, m, -1, init, true, false, true);
    }
    benchmark::DoNotOptimize(fwr.data());
  }
  state.counters["responses/s"] = benchmark::Counter(static_cast<double>(kModels),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_ForwardResp)->Arg(1)->Arg(4)->Arg(omp_get_num_procs())->UseRealTime();
BENCHMARK(BM_SerialCalcFields)->UseRealTime();

constexpr int kTemModels = 500, kTimes = 13, kTemPar = 5;

MMODEL::TMOD g_tem_mod;
std::vector<double> g_tem_model;
std::vector<double> g_tem_fwr;

// Model m: 3 layers of 10·(1 + m % 7), 100 and 30 Ohm m over 20 and 50 m.
void build_tem_records() {
  MMODEL::Mod = &g_tem_mod;
  if (!g_tem_model.empty()) return;
  bench_tem::build(g_tem_mod, kTemModels, 3, kTimes);
  for (int m = 1; m <= kTemModels; ++m)
    for (double p : {10.0 * (1 + m % 7), 100.0, 30.0, 20.0, 50.0}) g_tem_model.push_back(p);
  g_tem_fwr.assign(static_cast<std::size_t>(MDATA::Dat.NDataT), 0.0);
  OrgConValues::MCMCType = 1;
}

void BM_ForwardRespRealTem(benchmark::State& state) {
  build_tem_records();
  MPARALLEL::NCPU = static_cast<int>(state.range(0));
  int aux = 0;
  for (auto _ : state) {
    MCALCFIELDS::FORWARDRESP(g_tem_fwr, g_tem_model, MDATA::Dat.NDataT, g_tem_mod.NParT, aux, false);
    benchmark::DoNotOptimize(g_tem_fwr.data());
  }
  state.counters["responses/s"] = benchmark::Counter(static_cast<double>(kTemModels),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

// Reference: the serial loop of CALCFIELDS calls, each model's data at its place.
void BM_SerialCalcFieldsRealTem(benchmark::State& state) {
  build_tem_records();
  for (auto _ : state) {
    for (int m = 1; m <= kTemModels; ++m) {
      const MTMODID::TMODIDEXTENDED& id = g_tem_mod.ID[static_cast<std::size_t>(m - 1)];
      int nd = kTimes, init = 1;
      MCALCFIELDS::CALCFIELDS(
          std::span<double>(g_tem_fwr).subspan(static_cast<std::size_t>((m - 1) * kTimes)),
          std::span<const double>(g_tem_model).subspan(id.ParOffset - 1, kTemPar), nd, kTemPar, m, m, m, -1,
          init, true, false, true);
    }
    benchmark::DoNotOptimize(g_tem_fwr.data());
  }
  state.counters["responses/s"] = benchmark::Counter(static_cast<double>(kTemModels),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_ForwardRespRealTem)
    ->Arg(1)
    ->Arg(omp_get_num_procs())
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerialCalcFieldsRealTem)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
