// Schlumberger sounding (30 spacings AB/2 from 1 m to 1 km, apparent
// resistivity) over five layers: CALCDCP with one transform table for the set
// against the reference form that transforms each spacing on its own (a set
// per spacing, the kernel cache cleared at every call). Goal: the set at least
// 10 times faster.
//
// BM_DcSoundingLatticeReference is the former read, kept to measure the cost of
// the exact one in the same run: one table on the transform's lattice and the
// four-point cubic read of each spacing (3e-3 off between the radii).
//
// Both run at 1 and at 4 threads, each thread on its own sets; items/s is
// soundings per second, so the parallel efficiency is items/s at 4 threads
// over 4 times items/s at 1 thread (goal 0.8). Run with OMP_NUM_THREADS=1.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "electrical/dc_forward.hpp"
#include "electrical/dc_sets.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/transforms/hankel_transforms.hpp"
#include "forward/transforms/interpolation.hpp"
#include "model/mdata.hpp"
#include "numerics/special_functions.hpp"

namespace {

constexpr int kSpacings = 30;
constexpr int kThreads = 4;

// Per benchmark thread: the sounding's set and its one-spacing sets.
struct TSETS {
  int sounding = 0;
  std::vector<int> single;
};

std::vector<TSETS> make_sets() {
  dc_sets::reset(kThreads * 2 * kSpacings + 8);
  std::vector<double> s;
  for (int i = 0; i < kSpacings; ++i) s.push_back(std::pow(10.0, 3.0 * i / (kSpacings - 1)));
  std::vector<TSETS> sets(kThreads);
  for (TSETS& t : sets) {
    t.sounding = dc_sets::add(20, 1, dc_sets::spacings(20, s));
    for (double a : s) t.single.push_back(dc_sets::add(20, 1, dc_sets::spacings(20, {a})));
  }
  return sets;
}

const std::vector<TSETS>& sets() {
  static const std::vector<TSETS> s = make_sets();
  return s;
}

const std::vector<double> kModel = {100.0, 20.0, 300.0, 10.0, 1000.0, 5.0, 12.0, 40.0, 80.0};

void BM_DcSoundingOneTable(benchmark::State& st) {
  const TSETS& t = sets()[static_cast<std::size_t>(st.thread_index())];
  std::vector<double> out(kSpacings);
  int geom = 1;
  CALCDCP(out, kModel, kSpacings, static_cast<int>(kModel.size()), t.sounding, geom);
  geom = 0;
  for (auto _ : st) {
    CALCDCP(out, kModel, kSpacings, static_cast<int>(kModel.size()), t.sounding, geom);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(st.iterations());
}

void BM_DcSoundingLatticeReference(benchmark::State& st) {
  const TSETS& t = sets()[static_cast<std::size_t>(st.thread_index())];
  const MDATA::TDAT& dat = MDATA::Dat;
  const double rmin = dat.SetPar(4, t.sounding), rmax = dat.SetPar(5, t.sounding);
  std::vector<double> spacing(kSpacings), out(kSpacings);
  for (int i = 0; i < kSpacings; ++i)
    spacing[static_cast<std::size_t>(i)] = rmin * std::pow(rmax / rmin, i / 29.0);
  TKERNELSTATE& S = KernelState();
  const int n = (static_cast<int>(kModel.size()) + 1) / 2;
  for (auto _ : st) {
    S.NLay = n;
    for (int i = 1; i <= n; ++i) S.Sigma[i] = 1.0 / kModel[static_cast<std::size_t>(i - 1)];
    for (int i = 1; i < n; ++i) S.Thick[i] = kModel[static_cast<std::size_t>(n + i - 1)];
    int err = 0;
    dc_forward::DCPSCH(rmin / 1.5848931924611136, rmax * 1.5848931924611136, -1, err);
    const THANKELRESULTS& R = S.hankel();
    double L[hankel::kMaxRadii];
    for (int j = 0; j < R.HankelNR; ++j) L[j] = std::log(std::abs(R.HankelValue[j].real()));
    for (int i = 0; i < kSpacings; ++i) {
      const double r = spacing[static_cast<std::size_t>(i)];
      int k = 0;
      while (k < R.HankelNR && r > R.HankelRadius[k] * (1.0 + 1e-6)) ++k;
      double w[4];
      INTP4CD(std::log10(r / R.HankelRadius[k - 1]), 0.1, 0.1, 0.1, w[0], w[1], w[2], w[3]);
      out[static_cast<std::size_t>(i)] = 2.0 * 3.141592653589793 * r * r *
                                         SREXP(w[0] * L[k - 2] + w[1] * L[k - 1] + w[2] * L[k] +
                                               w[3] * L[k + 1]);
    }
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(st.iterations());
}

void BM_DcSoundingEachSpacingAlone(benchmark::State& st) {
  const TSETS& t = sets()[static_cast<std::size_t>(st.thread_index())];
  std::vector<double> out(1);
  int geom = 1;
  for (int s : t.single) CALCDCP(out, kModel, 1, static_cast<int>(kModel.size()), s, geom);
  geom = 0;
  for (auto _ : st) {
    for (int s : t.single) {
      CALCDCP(out, kModel, 1, static_cast<int>(kModel.size()), s, geom);
      benchmark::DoNotOptimize(out.data());
    }
  }
  st.SetItemsProcessed(st.iterations());
}

}  // namespace

BENCHMARK(BM_DcSoundingOneTable)->Unit(benchmark::kMicrosecond)->Threads(1)->Threads(kThreads)->UseRealTime();
BENCHMARK(BM_DcSoundingLatticeReference)
    ->Unit(benchmark::kMicrosecond)
    ->Threads(1)
    ->Threads(kThreads)
    ->UseRealTime();
BENCHMARK(BM_DcSoundingEachSpacingAlone)
    ->Unit(benchmark::kMicrosecond)
    ->Threads(1)
    ->Threads(kThreads)
    ->UseRealTime();
BENCHMARK_MAIN();
