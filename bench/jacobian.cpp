// The one-sided finite-difference Jacobian of a 30-layer sounding (59
// parameters, 30 gates) against the (parameters + 1) forward responses it is
// made of, called in a plain loop in the same run; then 1,000 such soundings at
// 1 thread and at all cores (rate in Jacobian entries per second).
//
// First with a stand-in forward of comparable shape: per gate a recursion over
// the 30 layers with an exponential and a hyperbolic tangent per layer (about
// 2,000 transcendental calls per response), which shows what the Jacobian adds
// around the forward calls: the staging, the hand-over and the fill of G. Then
// the same with the real transient method (below).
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
#include "support/thirty_layer_earth.hpp"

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

// `models` central-loop soundings of 30 layers: the stand-in's parameters, or
// with `real` those of the benchmark earth.
void build(int models, bool real) {
  bench_tem::build(g_mod, models, kLayers, kGates);
  std::vector<double> one;
  if (real) {
    one = bench_earth::thirty_layer_parameters();
  } else {
    for (int k = 0; k < kLayers; ++k) one.push_back(10.0 + 3.0 * k);
    for (int k = 0; k < kLayers - 1; ++k) one.push_back(2.0 + 0.5 * k);
  }
  g_model.clear();
  for (int m = 1; m <= models; ++m) g_model.insert(g_model.end(), one.begin(), one.end());
  g_data.assign(static_cast<std::size_t>(MDATA::Dat.NDataT), 0.0);
  MSMAT::SMATCREATE(MMAKEG::G, MDATA::Dat.NDataT, g_mod.NParT, "G");
  MERROR::LogUnit = 97;  // no open unit: the timing lines are dropped
}

MMAKEG::TCALCFIELDSFN forward(bool real) { return real ? MCALCFIELDS::CALCFIELDS : sounding; }

void jacobian(benchmark::State& state, int models, int threads, bool real) {
  build(models, real);
  MPARALLEL::NCPU = threads;
  omp_set_num_threads(threads);
  double dense = 0.0;
  for (auto _ : state) {
    bool recompute = true;
    MMAKEG::MAKEJACOBIAN({std::span<double>(&dense, 1), 1, 1}, g_data, g_model, 0, 0, false,
                         MDATA::Dat.NDataT, g_mod.NParT, recompute, false, 1, forward(real));
    benchmark::DoNotOptimize(MMAKEG::G.Values.data());
  }
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(models) * kGates * kPar,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

// Reference: the reference response and one perturbed response per parameter,
// in a plain loop on one vector.
void forward_responses(benchmark::State& state, bool real) {
  build(1, real);
  const MMAKEG::TCALCFIELDSFN calc = forward(real);
  std::vector<double> d0(kGates), d(kGates), x = g_model;
  for (auto _ : state) {
    int n = kGates, init = 1;
    calc(d0, x, n, kPar, 1, 1, 1, -1, init, false, false, false);
    for (int k = 0; k < kPar; ++k) {
      const double p = x[static_cast<std::size_t>(k)];
      x[static_cast<std::size_t>(k)] = p * 1.02;
      init = 0;
      calc(d, x, n, kPar, 1, 1, 1, k + 1, init, false, false, k == kPar - 1);
      x[static_cast<std::size_t>(k)] = p;
      benchmark::DoNotOptimize(d.data());
    }
  }
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(kGates) * kPar,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void BM_JacobianOneSounding(benchmark::State& state) { jacobian(state, 1, 1, false); }
void BM_ForwardResponsesOfOneSounding(benchmark::State& state) { forward_responses(state, false); }
void BM_Jacobian1000Soundings(benchmark::State& state) {
  jacobian(state, 1000, static_cast<int>(state.range(0)), false);
}

// The real transient method: the soundings over the benchmark earth (30 gates,
// impulse response) computed by CALCFIELDS at the low filter density (about 30
// ms per response on one core); 8 soundings for the thread comparison.
constexpr int kRealSoundings = 8;
void BM_RealTemJacobianOneSounding(benchmark::State& state) { jacobian(state, 1, 1, true); }
void BM_RealTemForwardResponsesOfOneSounding(benchmark::State& state) { forward_responses(state, true); }
void BM_RealTemJacobianManySoundings(benchmark::State& state) {
  jacobian(state, kRealSoundings, static_cast<int>(state.range(0)), true);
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
