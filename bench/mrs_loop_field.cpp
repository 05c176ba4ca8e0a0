// Loop field of a 100 m square loop on one shallow MRS grid plane (the default
// NSampInShallow 32) at 10 m depth, from static line-dipole kernels: the mirrored
// quadrant path of a single loop against the every-point path of the same grid
// (the form separate-loop sets take), in the same run. Goal: the quadrant path at
// least 3.5 times faster; points per second of each. The quadrant computed by the
// point routine (a window copy per point and component, a log10 per node), the
// plain form of the plane routine's wire integrals, gives the plane routine's
// speed-up; the kernel makes the quadrant's weights once per grid and takes each
// plane's field from them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <vector>

#include "driver/orgconvalues.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "model/mmrs_loops.hpp"
#include "mrs/biot_savart.hpp"
#include "mrs/mmrsprocedures.hpp"
#include "mrs/mrs_settings.hpp"

namespace {

using cd = std::complex<double>;

struct Plane {
  std::vector<double> x, rad;
  std::vector<cd> kh, kz, hx, hy, hz;
  Plane() {
    static mrs_test::GridSettings grid;  // planes from 1 m, 5 and 20 per decade
    OrgConValues::NSampInShallow = 32;
    std::vector<double> z;
    MMRSPROCEDURES::MAKEXYZVECSHALLOW(100.0, 1, {}, x, z);
    const double depth = 10.0;
    for (int k = -40; k <= 60; ++k) {
      const double r = std::pow(10.0, k / 10.0), d3 = std::pow(r * r + depth * depth, 1.5);
      rad.push_back(r);
      kh.emplace_back(-depth / d3);
      kz.emplace_back(r / d3);
    }
    hx.resize(x.size() * x.size());
    hy = hz = hx;
    MMRS::EarthField.assign(2, MMRS::TMRSEARTHFIELD{});
    MMRS::EarthField[0].FLarmor = MMRS::EarthField[1].FLarmor = -2000.0;
    MMRS::TwoLoopsFlag = {0, 1};
    TKERNELSTATE& S = KernelState();
    S.NLay = 1;
    S.Sigma[1] = 1e-6;
    S.MyR[1] = 1.0;
    S.TxZ = 0.0;
    S.RxZ = depth;
    S.TxWires = mrs_test::square_loop(100.0);
  }
};

void run(benchmark::State& state, int set) {
  static Plane p;
  TKERNELSTATE& S = KernelState();
  for (auto _ : state) {
    double lo = 0.0, hi = 0.0;
    int flag = 0, err = 0;
    MMRSPROCEDURES::LINELOOPGRIDPLANE2(S, set, 1, lo, hi, flag, p.x, p.x, p.hx, p.hy, p.hz, err, p.rad, p.kh,
                                       p.kz);
    benchmark::DoNotOptimize(p.hz.data());
  }
  state.counters["points_per_s"] = benchmark::Counter(static_cast<double>(p.hx.size()),
                                                      benchmark::Counter::kIsIterationInvariantRate);
}

// The quadrant's points one by one through the point routine, both components.
void BM_QuadrantByPointRoutine(benchmark::State& state) {
  static Plane p;
  TKERNELSTATE& S = KernelState();
  const std::size_t n = p.x.size(), h = n / 2;
  for (auto _ : state) {
    for (std::size_t i = h; i < n; ++i)
      for (std::size_t j = h; j < n; ++j) {
        double lo = 0.0, hi = 0.0;
        int flag = 0, err = 0;
        cd h1, h2, hz, unused;
        S.RxX = p.x[j];
        S.RxY = p.x[i];
        S.RxType = 1;
        MMRSPROCEDURES::LINELOOPGRID(S, lo, hi, flag, p.rad, p.kh, p.kz, h1, h2, err);
        S.RxType = 3;
        MMRSPROCEDURES::LINELOOPGRID(S, lo, hi, flag, p.rad, p.kh, p.kz, hz, unused, err);
        p.hx[j + n * i] = h1;
        p.hz[j + n * i] = hz;
      }
    benchmark::DoNotOptimize(p.hz.data());
  }
  state.counters["points_per_s"] = benchmark::Counter(static_cast<double>(p.hx.size()),
                                                      benchmark::Counter::kIsIterationInvariantRate);
}

// The quadrant's weights (made once per grid of a kernel) and the field from
// them (once per plane).
void BM_QuadrantWeights(benchmark::State& state) {
  static Plane p;
  MMRSPROCEDURES::TLOOPFIELDWEIGHTS w;
  for (auto _ : state) {
    MMRSPROCEDURES::LOOPFIELDWEIGHTS(KernelState().TxWires, true, p.x, p.x, p.rad, w);
    benchmark::DoNotOptimize(w.Rows.data());
  }
}

void BM_QuadrantFromWeights(benchmark::State& state) {
  static Plane p;
  MMRSPROCEDURES::TLOOPFIELDWEIGHTS w;
  const int n = static_cast<int>(p.x.size());
  MMRSPROCEDURES::LOOPFIELDWEIGHTS(KernelState().TxWires, true, p.x, p.x, p.rad, w);
  for (auto _ : state) {
    MMRSPROCEDURES::LOOPFIELDFROMWEIGHTS(w, 0, n, 0, n, p.kh, p.kz, p.hx, p.hy, p.hz);
    benchmark::DoNotOptimize(p.hz.data());
  }
  state.counters["points_per_s"] = benchmark::Counter(static_cast<double>(p.hx.size()),
                                                      benchmark::Counter::kIsIterationInvariantRate);
}

void BM_QuadrantPath(benchmark::State& state) { run(state, 1); }
void BM_EveryPointPath(benchmark::State& state) { run(state, 2); }

BENCHMARK(BM_QuadrantByPointRoutine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuadrantPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuadrantWeights)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuadrantFromWeights)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EveryPointPath)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
