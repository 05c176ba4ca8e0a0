// The one-sided finite-difference Jacobian of a 30-layer sounding (59
// parameters, 30 gates) against the (parameters + 1) forward responses it is
// made of, called in a plain loop in the same run; then 1,000 such soundings at
// 1 thread and at all cores (rate in Jacobian entries per second).
//
// First with a stand-in forward of comparable shape: per gate a recursion over
// the 30 layers with an exponential and a hyperbolic tangent per layer (about
// 2,000 transcendental calls per response), which shows what the Jacobian adds
// around the forward calls: the staging, the hand-over and the fill of G. Then
// the same with the real transient method (see below).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "central_loop_sets.hpp"
#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "driver/orgconvalues.hpp"
#include "inversion/mmakeg.hpp"
#include "job/mcalcfields.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"
#include "thirty_layer_earth.hpp"

namespace {

constexpr int kLayers = 30;
constexpr int kPar = 2 * kLayers - 1;
constexpr int kGates = 30;

// Recursion of a layered half-space over the resistivities x[0..29] and
// thicknesses x[30..58] for each gate.
void sounding(std::span<double> Fwr, std::span<const double> x, int&, int, int, int, int, int, int&, bool,
              bool, bool) {
  for (std::size_t g = 0; g < Fwr.size(); ++g) {
    const double t = 1e-5 * std::pow(1.3, static_cast<double>(g));
    double z = std::sqrt(x[kLayers - 1] * t);
    for (int l = kLayers - 2; l >= 0; --l) {
      const double r = std::sqrt(x[static_cast<std::size_t>(l)] * t);
      const double th = std::tanh(x[static_cast<std::size_t>(kLayers + l)] / (r * 1e3) + 1e-3);
      z = r * (z + r * th) / (r + z * th) * std::exp(-1e-3 * th);
    }
    Fwr[g] = std::pow(z, -2.5);
  }
}

MMODEL::TMOD g_mod;
std::vector<double> g_model;
std::vector<double> g_data;

void build(int models) {
  g_mod = MMODEL::TMOD{};
  MMODEL::Mod = &g_mod;
  MDATA::Dat = MDATA::TDAT{};
  g_model.clear();
  for (int m = 1; m <= models; ++m) {
    MDATA::ALLOCATETDAT(MDATA::Dat);
    MDATA::TDATASET& s = MDATA::Dat.DataSet[static_cast<std::size_t>(m - 1)];
    s.DType = MDATA::kDTypeTEM;
    s.NData = kGates;
    s.IDataFirst = (m - 1) * kGates + 1;
    s.IDataLast = m * kGates;
    MTMODID::TMODIDEXTENDED id;
    id.ModType = 1;
    id.NLay = kLayers;
    id.NPar = kPar;
    id.ParOffset = (m - 1) * kPar + 1;
    id.FirstSet = id.LastSet = m;
    g_mod.ID.push_back(id);
    g_mod.XYZ.emplace_back();
    for (int k = 0; k < kLayers; ++k) g_model.push_back(10.0 + 3.0 * k);
    for (int k = 0; k < kLayers - 1; ++k) g_model.push_back(2.0 + 0.5 * k);
  }
  MDATA::Dat.NDataT = models * kGates;
  MDATA::Dat.NDS = models;
  g_mod.NModels = models;
  g_mod.NParT = models * kPar;
  g_mod.StdPar.assign(g_model.size(), -1.0);
  g_data.assign(static_cast<std::size_t>(MDATA::Dat.NDataT), 0.0);
  MSMAT::SMATCREATE(MMAKEG::G, MDATA::Dat.NDataT, g_mod.NParT, "G");
  MERROR::LogUnit = 97;  // no open unit: the timing lines are dropped
}

void jacobian(benchmark::State& state, int models, int threads) {
  build(models);
  MPARALLEL::NCPU = threads;
  omp_set_num_threads(threads);
  double dense = 0.0;
  for (auto _ : state) {
    bool recompute = true;
    MMAKEG::MAKEJACOBIAN({std::span<double>(&dense, 1), 1, 1}, g_data, g_model, 0, 0, false,
                         MDATA::Dat.NDataT, g_mod.NParT, recompute, false, 1, sounding);
    benchmark::DoNotOptimize(MMAKEG::G.Values.data());
  }
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(models) * kGates * kPar,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void BM_JacobianOneSounding(benchmark::State& state) { jacobian(state, 1, 1); }

// Reference: the reference response and one perturbed response per parameter,
// in a plain loop on one vector.
void BM_ForwardResponsesOfOneSounding(benchmark::State& state) {
  build(1);
  std::vector<double> d0(kGates), d(kGates), x = g_model;
  for (auto _ : state) {
    int n = kGates, init = 1;
    sounding(d0, x, n, kPar, 1, 1, 1, -1, init, false, false, false);
    for (int k = 0; k < kPar; ++k) {
      const double p = x[static_cast<std::size_t>(k)];
      x[static_cast<std::size_t>(k)] = p * 1.02;
      sounding(d, x, n, kPar, 1, 1, 1, k + 1, init, false, false, false);
      x[static_cast<std::size_t>(k)] = p;
      benchmark::DoNotOptimize(d.data());
    }
  }
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(kGates) * kPar,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Jacobian1000Soundings(benchmark::State& state) {
  jacobian(state, 1000, static_cast<int>(state.range(0)));
}

// The real transient method: a central-loop sounding over the 30-layer earth
// (30 gates, impulse response), computed by CALCFIELDS at the low filter
// density. One one-sided Jacobian against its 60 forward responses in a plain
// loop, then many such soundings at 1 thread and at all cores.
MMODEL::TMOD g_tem_mod;
std::vector<double> g_tem_model, g_tem_data;

void build_real(int models) {
  if (g_tem_mod.NModels == models) {
    MMODEL::Mod = &g_tem_mod;
    return;
  }
  bench_tem::build(g_tem_mod, models, kLayers, kGates);
  const std::vector<double> earth = bench_earth::thirty_layer_parameters();
  g_tem_model.clear();
  for (int m = 1; m <= models; ++m) g_tem_model.insert(g_tem_model.end(), earth.begin(), earth.end());
  g_tem_data.assign(static_cast<std::size_t>(MDATA::Dat.NDataT), 0.0);
  MSMAT::SMATCREATE(MMAKEG::G, MDATA::Dat.NDataT, g_tem_mod.NParT, "G");
  MERROR::LogUnit = 97;
}

void real_jacobian(benchmark::State& state, int models, int threads) {
  build_real(models);
  MPARALLEL::NCPU = threads;
  omp_set_num_threads(threads);
  double dense = 0.0;
  for (auto _ : state) {
    bool recompute = true;
    MMAKEG::MAKEJACOBIAN({std::span<double>(&dense, 1), 1, 1}, g_tem_data, g_tem_model, 0, 0, false,
                         MDATA::Dat.NDataT, g_tem_mod.NParT, recompute, false, 1);
    benchmark::DoNotOptimize(MMAKEG::G.Values.data());
  }
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(models) * kGates * kPar,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RealTemJacobianOneSounding(benchmark::State& state) { real_jacobian(state, 1, 1); }

// Reference: CALCFIELDS for the reference and each perturbed model, plain loop.
void BM_RealTemForwardResponsesOfOneSounding(benchmark::State& state) {
  build_real(1);
  std::vector<double> d0(kGates), d(kGates), x = g_tem_model;
  for (auto _ : state) {
    int n = kGates, init = 1;
    MCALCFIELDS::CALCFIELDS(d0, x, n, kPar, 1, 1, 1, -1, init, false, false, false);
    for (int k = 0; k < kPar; ++k) {
      const double p = x[static_cast<std::size_t>(k)];
      x[static_cast<std::size_t>(k)] = p * 1.02;
      init = 0;
      MCALCFIELDS::CALCFIELDS(d, x, n, kPar, 1, 1, 1, k + 1, init, false, false, k == kPar - 1);
      x[static_cast<std::size_t>(k)] = p;
      benchmark::DoNotOptimize(d.data());
    }
  }
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(kGates) * kPar,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

constexpr int kRealSoundings = 8;

void BM_RealTemJacobianManySoundings(benchmark::State& state) {
  real_jacobian(state, kRealSoundings, static_cast<int>(state.range(0)));
}

BENCHMARK(BM_JacobianOneSounding)->UseRealTime();
BENCHMARK(BM_ForwardResponsesOfOneSounding)->UseRealTime();
BENCHMARK(BM_Jacobian1000Soundings)
    ->Arg(1)
    ->Arg(omp_get_num_procs())
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealTemJacobianOneSounding)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealTemForwardResponsesOfOneSounding)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealTemJacobianManySoundings)
    ->Arg(1)
    ->Arg(omp_get_num_procs())
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
