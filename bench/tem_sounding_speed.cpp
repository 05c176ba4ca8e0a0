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
// The sounding of the laterally constrained inversion benchmark
// (scripts/bench-lci.sh), read from its files: its step-off forward and its
// Jacobian, batched and by separate forwards.
//
// The recursion that dominates them, for a source in the air at the 69
// wavenumbers of one transform (amplitudes of the receiver's layer 1, or of
// every layer), is timed as the kernels run it (eight wavenumbers at once,
// reflect_lanes.hpp), one wavenumber at a time (REFLECT1), and in a simple
// reference form: the textbook admittance recursion with plain complex
// divisions and tanh over every layer, and every layer's amplitudes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "central_loop_sets.hpp"
#include "driver/mconio.hpp"
#include "driver/merror.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/run_state.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/reflect.hpp"
#include "forward/kernels/reflect_lanes.hpp"
#include "forward/tem/msysrespconv.hpp"
#include "inversion/mmakeg.hpp"
#include "job/input.hpp"
#include "job/mcalcfields.hpp"
#include "model/mtmodid.hpp"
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
// The single-sided Jacobian of the loaded sounding at the parameters `model`,
// its columns batched with the base forward or from separate forwards.
void time_jacobian(benchmark::State& st, bool batched, std::vector<double>& model, int nPar) {
  MMAKEG::BatchedColumns = batched;
  double dense = 0.0;
  for (auto _ : st) {
    bool recompute = true;
    MMAKEG::MAKEJACOBIAN({std::span<double>(&dense, 1), 1, 1}, g_data, model, 0, 0, false, MDATA::Dat.NDataT,
                         nPar, recompute, false, 1, MCALCFIELDS::CALCFIELDS);
    benchmark::DoNotOptimize(MMAKEG::G.Values.data());
  }
  MMAKEG::BatchedColumns = true;
}
void jacobian(benchmark::State& st, bool batched) {
  build_sounding();
  time_jacobian(st, batched, g_model, g_mod.NParT);
  st.counters["columns/s"] = benchmark::Counter(static_cast<double>(g_mod.NParT),
                                                benchmark::Counter::kIsIterationInvariantRate);
}
void BM_CentralLoopJacobianBatched(benchmark::State& st) { jacobian(st, true); }
void BM_CentralLoopJacobianSeparateForwards(benchmark::State& st) { jacobian(st, false); }
BENCHMARK(BM_CentralLoopForward31Gates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CentralLoopJacobianBatched)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CentralLoopJacobianSeparateForwards)->Unit(benchmark::kMillisecond);

// The sounding of the inversion benchmark (scripts/bench_lci_job.py) read from
// its files as the job reads them: an in-loop receiver in a 20 m loop, dB/dt
// after a 10 us linear ramp-off through a 300 kHz first-order low-pass, 20 gates
// from 10 us to 7 ms, over 30 layers (thicknesses from 2 m growing to 300 m in
// all) that carry the benchmark's true earth (100, 10 and 300 ohm-m, boundaries
// at 20 and 60 m). Its forward at the forwards' density and its Jacobian (30
// resistivity columns, the thicknesses fixed) at the derivatives' density as the
// job forms them, the Jacobian also by separate forwards (the reference form).
MMODEL::TMOD g_lci;
std::vector<double> g_lci_model;
void load_lci_sounding() {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("ts_bench_lci_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string tem =
      "Central loop sounding 1\n 14 3\n 0 0 0 0 0 0\n 20.0 0.0\n 3 3 3\n 3 1\n"
      " 1 -1.000E-05 0.000E+00 1.00 0.00\n 1 0 1.000E+00\n 1 1 3.000E+05\n 0\n";
  for (int k = 0; k < 20; ++k) {
    char line[64];
    std::snprintf(line, sizeof line, " %.3E 1.000000E-09 3.00E-02 1 1\n", 1e-5 * std::pow(10.0, 0.15 * k));
    tem += line;
  }
  std::ofstream(dir / "s1.tem") << tem;
  // Thicknesses growing by one factor from 2 m to 300 m in all.
  constexpr int kLayers = 30;
  double lo = 1.0, hi = 2.0;
  for (int i = 0; i < 100; ++i) {
    const double q = 0.5 * (lo + hi);
    (2.0 * (std::pow(q, kLayers - 1) - 1.0) / (q - 1.0) > 300.0 ? hi : lo) = q;
  }
  const double q = 0.5 * (lo + hi);
  std::string mod = "LCI sounding\n1 0\n1 1 s1.tem\n10\n30 0 0 0\n";
  double top = 0.0;
  for (int l = 0; l < kLayers; ++l) {
    const double h = 2.0 * std::pow(q, l), mid = l + 1 < kLayers ? top + 0.5 * h : top;
    const double rho = mid < 20.0 ? 100.0 : mid < 60.0 ? 10.0 : 300.0;
    mod += " " + std::to_string(rho) + " -1\n";
    top += h;
  }
  for (int l = 0; l < kLayers - 1; ++l) mod += " " + std::to_string(2.0 * std::pow(q, l)) + " 0.001\n";
  for (int l = 0; l < kLayers - 1; ++l) mod += " -1 -1\n";
  std::ofstream(dir / "job.mod") << mod;
  MPARVELOINC::INITCON();
  MCONIO::INITORGCONVALUES();
  MERROR::LogUnit = 97;  // no open unit: the log lines are dropped
  MSYSRESPCONV::SETNSYSRESP(0);
  MTMODID::ModTypeID.clear();
  MDATA::Dat = MDATA::TDAT{};
  g_lci = MMODEL::TMOD{};
  MMODEL::Mod = &g_lci;
  ModelDir = dir.string() + "/";
  g_lci.ModelFile = (dir / "job.mod").string();
  g_lci.ModelFile.resize(256, ' ');
  INPUT();
  g_lci_model = g_lci.ParPrior;
  g_data.assign(static_cast<std::size_t>(MDATA::Dat.NDataT), 0.0);
  MSMAT::SMATDESTROY(MMAKEG::G);
  MSMAT::SMATCREATE(MMAKEG::G, MDATA::Dat.NDataT, g_lci.NParT, "G");
  std::filesystem::remove_all(dir);
}
void BM_LciSoundingStepOffForward(benchmark::State& st) {
  load_lci_sounding();
  for (auto _ : st) {
    int n = MDATA::Dat.NDataT, init = 1;
    MCALCFIELDS::CALCFIELDS(g_data, g_lci_model, n, g_lci.NParT, 1, 1, 1, -1, init, true, false, true);
    benchmark::DoNotOptimize(g_data.data());
  }
}
void lci_jacobian(benchmark::State& st, bool batched) {
  load_lci_sounding();
  time_jacobian(st, batched, g_lci_model, g_lci.NParT);
}
void BM_LciSoundingJacobianBatched(benchmark::State& st) { lci_jacobian(st, true); }
void BM_LciSoundingJacobianSeparateForwards(benchmark::State& st) { lci_jacobian(st, false); }
BENCHMARK(BM_LciSoundingStepOffForward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LciSoundingJacobianBatched)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LciSoundingJacobianSeparateForwards)->Unit(benchmark::kMillisecond);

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
