// Speed of whole soundings over the 30-layer earth (support/tem_soundings.hpp),
// microseconds per sounding: a vertical magnetic dipole (Hz 1 mm deep at 100 m)
// and a central loop (radius 19.95 m), each step-off and impulse at 31 times
// through one cosine/sine transform and a spline in ln t, and at 25 frequencies.
// Run with OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 for one-core figures. The
// frequency soundings run also with the filter pair alone (FilterRoad: the
// cost without the quadrature road). The step-off soundings also run on 8 threads at once, each on its own records
// (parallel efficiency = time per sounding at 1 thread / at 8 threads).
//
// The finite-difference Jacobian of a 30-layer central-loop sounding (31 gates,
// 59 columns) as the inversion forms it, per sounding: its columns formed with
// the base forward (MMAKEG::BatchedColumns), and the reference form, the base
// and the 59 perturbed forwards one after another; with one forward of the
// sounding, so that a column's share of a forward reads (Jacobian - forward) /
// 59 / forward.
//
// The recursion that dominates them, for a source in the air at the 69
// wavenumbers of one transform (amplitudes of the receiver's layer 1, or of
// every layer), is timed as the kernels run it (eight wavenumbers at once,
// reflect_lanes.hpp), one wavenumber at a time (REFLECT1), and in a simple
// reference form: the textbook admittance recursion with plain complex
// divisions and tanh over every layer, and every layer's amplitudes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "central_loop_sets.hpp"
#include "driver/merror.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/reflect.hpp"
#include "forward/kernels/reflect_lanes.hpp"
#include "inversion/mmakeg.hpp"
#include "job/mcalcfields.hpp"
#include "support/tem_soundings.hpp"
#include "support/thirty_layer_earth.hpp"

namespace {

using cd = std::complex<double>;
using tem_soundings::Source;

void transient(benchmark::State& st, Source src, bool impulse) {
  for (auto _ : st) benchmark::DoNotOptimize(tem_soundings::transient_sounding(src, impulse));
}
// filterOnly: the transforms take the filter pair alone (the cost of the
// frequency sounding without the quadrature, the measure of the road rule).
void frequencies(benchmark::State& st, Source src, bool filterOnly = false) {
  KernelState().FilterRoadOnly = filterOnly;
  for (auto _ : st) benchmark::DoNotOptimize(tem_soundings::frequency_sounding(src));
  KernelState().FilterRoadOnly = false;
}

void BM_VmdStepOff31Times(benchmark::State& st) { transient(st, Source::kVmd, false); }
void BM_VmdImpulse31Times(benchmark::State& st) { transient(st, Source::kVmd, true); }
void BM_CentralLoopStepOff31Times(benchmark::State& st) { transient(st, Source::kCentralLoop, false); }
void BM_CentralLoopImpulse31Times(benchmark::State& st) { transient(st, Source::kCentralLoop, true); }
void BM_Vmd25Frequencies(benchmark::State& st) { frequencies(st, Source::kVmd); }
void BM_CentralLoop25Frequencies(benchmark::State& st) { frequencies(st, Source::kCentralLoop); }
void BM_Vmd25FrequenciesFilterRoad(benchmark::State& st) { frequencies(st, Source::kVmd, true); }
void BM_CentralLoop25FrequenciesFilterRoad(benchmark::State& st) {
  frequencies(st, Source::kCentralLoop, true);
}

BENCHMARK(BM_VmdStepOff31Times)->Unit(benchmark::kMicrosecond)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_VmdImpulse31Times)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CentralLoopStepOff31Times)->Unit(benchmark::kMicrosecond)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_CentralLoopImpulse31Times)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vmd25Frequencies)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CentralLoop25Frequencies)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vmd25FrequenciesFilterRoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CentralLoop25FrequenciesFilterRoad)->Unit(benchmark::kMicrosecond);

// One sounding of bench_tem over the 30-layer earth.
constexpr int kJacobianGates = 31;
MMODEL::TMOD g_mod;
std::vector<double> g_model, g_data;
void build_sounding() {
  bench_tem::build(g_mod, 1, bench_earth::kNLay, kJacobianGates);
  g_model = bench_earth::thirty_layer_parameters();
  g_data.assign(static_cast<std::size_t>(MDATA::Dat.NDataT), 0.0);
  MSMAT::SMATDESTROY(MMAKEG::G);
  MSMAT::SMATCREATE(MMAKEG::G, MDATA::Dat.NDataT, g_mod.NParT, "G");
  MERROR::LogUnit = 97;  // no open unit: the timing lines are dropped
}
void BM_CentralLoopForward31Gates(benchmark::State& st) {
  build_sounding();
  for (auto _ : st) {
    int n = MDATA::Dat.NDataT, init = 1;
    MCALCFIELDS::CALCFIELDS(g_data, g_model, n, g_mod.NParT, 1, 1, 1, -1, init, false, false, false);
    benchmark::DoNotOptimize(g_data.data());
  }
}
void jacobian(benchmark::State& st, bool batched) {
  build_sounding();
  MMAKEG::BatchedColumns = batched;
  double dense = 0.0;
  for (auto _ : st) {
    bool recompute = true;
    MMAKEG::MAKEJACOBIAN({std::span<double>(&dense, 1), 1, 1}, g_data, g_model, 0, 0, false,
                         MDATA::Dat.NDataT, g_mod.NParT, recompute, false, 1, MCALCFIELDS::CALCFIELDS);
    benchmark::DoNotOptimize(MMAKEG::G.Values.data());
  }
  MMAKEG::BatchedColumns = true;
  st.counters["columns/s"] = benchmark::Counter(static_cast<double>(g_mod.NParT),
                                                benchmark::Counter::kIsIterationInvariantRate);
}
void BM_CentralLoopJacobianBatched(benchmark::State& st) { jacobian(st, true); }
void BM_CentralLoopJacobianSeparateForwards(benchmark::State& st) { jacobian(st, false); }
BENCHMARK(BM_CentralLoopForward31Gates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CentralLoopJacobianBatched)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CentralLoopJacobianSeparateForwards)->Unit(benchmark::kMillisecond);

// 69 wavenumbers spaced as those of the Hankel grid, around 1/100 m.
constexpr int kNLambda = 69;
double lambda(int i) { return std::pow(10.0, (i - 50) / 10.0) / 100.0; }

TKERNELSTATE& reflect_earth() {
  TKERNELSTATE& S = KernelState();
  bench_earth::set_thirty_layers(S);
  S.Omega = 2.0 * M_PI * 1e3;
  S.NewModel = 1;
  return S;
}

// Amplitudes of layer 1 only (the receiver's layer) or of every layer.
void reflect1(benchmark::State& st, int bottom) {
  TKERNELSTATE& S = reflect_earth();
  cd down[kernel::kMaxLayers + 1], up[kernel::kMaxLayers + 1], u[kernel::kMaxLayers + 1], rd, ru;
  for (auto _ : st) {
    S.NewModel = 1;
    for (int i = 0; i < kNLambda; ++i) {
      REFLECT1(S, lambda(i), down, up, u, rd, ru, 0, 1, 0, bottom);
      S.NewModel = -1;
      benchmark::DoNotOptimize(rd);
      benchmark::DoNotOptimize(down[1]);
    }
  }
}
void BM_Reflect1SourceInAirReceiverLayer(benchmark::State& st) { reflect1(st, 1); }
void BM_Reflect1SourceInAirEveryLayer(benchmark::State& st) { reflect1(st, bench_earth::kNLay); }
BENCHMARK(BM_Reflect1SourceInAirReceiverLayer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reflect1SourceInAirEveryLayer)->Unit(benchmark::kMicrosecond);

// The same wavenumbers through the recursion over lanes, kernel::kLanes at a time.
void lane_reflect1(benchmark::State& st, int bottom) {
  TKERNELSTATE& S = reflect_earth();
  const cd* IZ = nullptr;
  {
    cd down[kernel::kMaxLayers + 1], up[kernel::kMaxLayers + 1], u[kernel::kMaxLayers + 1], rd, ru;
    REFLECT1(S, lambda(0), down, up, u, rd, ru, 0, 1, 0, bottom);  // builds the layer table
    IZ = S.Green.ZYHat[0].data();
  }
  constexpr int W = kernel::kLanes;
  static cd down[W][kernel::kMaxLayers + 1], up[W][kernel::kMaxLayers + 1], u[W][kernel::kMaxLayers + 1];
  cd rd[W], ru[W];
  reflect_lanes::LaneOutput out[W];
  for (int k = 0; k < W; ++k) out[k] = {down[k], up[k], u[k], &rd[k], &ru[k]};
  for (auto _ : st) {
    for (int i = 0; i < kNLambda; i += W) {
      double lam[W];
      const int count = std::min(W, kNLambda - i);
      for (int k = 0; k < count; ++k) lam[k] = lambda(i + k);
      benchmark::DoNotOptimize(reflect_lanes::recursion(S, IZ, lam, count, out, 0, 0, bottom));
      benchmark::DoNotOptimize(rd[0]);
    }
  }
}
void BM_LaneRecursionSourceInAirReceiverLayer(benchmark::State& st) { lane_reflect1(st, 1); }
void BM_LaneRecursionSourceInAirEveryLayer(benchmark::State& st) { lane_reflect1(st, bench_earth::kNLay); }
BENCHMARK(BM_LaneRecursionSourceInAirReceiverLayer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LaneRecursionSourceInAirEveryLayer)->Unit(benchmark::kMicrosecond);

void BM_Reflect1Reference(benchmark::State& st) {
  TKERNELSTATE& S = reflect_earth();
  const int N = S.NLay;
  const double w = S.Omega, mu0 = phys::kMu0;
  cd k2[kernel::kMaxLayers + 1], u[kernel::kMaxLayers + 1], r[kernel::kMaxLayers + 1];
  cd down[kernel::kMaxLayers + 1], up[kernel::kMaxLayers + 1];
  for (auto _ : st) {
    k2[0] = w * w * phys::kMu0Eps0Kernel;
    for (int l = 1; l <= N; ++l) k2[l] = cd(w * w * mu0 * phys::kEps0Kernel, -w * mu0 * S.Sigma[l].real());
    for (int i = 0; i < kNLambda; ++i) {
      const double l2 = lambda(i) * lambda(i);
      for (int l = 0; l <= N; ++l) u[l] = std::sqrt(l2 - k2[l]);
      cd Y = u[N];
      for (int l = N - 1; l >= 1; --l) {
        r[l] = (u[l] - Y) / (u[l] + Y);
        const cd t = std::tanh(u[l] * S.Thick[l]);
        Y = u[l] * (Y + u[l] * t) / (u[l] + Y * t);
      }
      r[0] = (u[0] - Y) / (u[0] + Y);
      cd a = 1.0;
      for (int l = 1; l < N; ++l) {
        const cd e2 = std::exp(-2.0 * u[l] * S.Thick[l]);
        down[l] = a * (1.0 + r[l - 1]) / (1.0 + r[l] * e2);
        up[l] = down[l] * r[l] * e2;
        a = down[l] * std::exp(-u[l] * S.Thick[l]);
      }
      down[N] = a * (1.0 + r[N - 1]);
      benchmark::DoNotOptimize(down[N]);
      benchmark::DoNotOptimize(up[1]);
    }
  }
}
BENCHMARK(BM_Reflect1Reference)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
