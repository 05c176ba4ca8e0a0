// Schlumberger sounding (30 spacings AB/2 from 1 m to 1 km, apparent
// resistivity) over five layers: CALCDCP with one transform table for the set
// against the reference form that transforms each spacing on its own (a set
// per spacing, the kernel cache cleared at every call). Goal: the set at least
// 10 times faster.
//
// Both run at 1 and at 4 threads, each thread on its own sets; items/s is
// soundings per second, so the parallel efficiency is items/s at 4 threads
// over 4 times items/s at 1 thread (goal 0.8). Run with OMP_NUM_THREADS=1.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "electrical/dc_forward.hpp"
#include "electrical/dc_sets.hpp"
#include "model/mdata.hpp"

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
BENCHMARK(BM_DcSoundingEachSpacingAlone)
    ->Unit(benchmark::kMicrosecond)
    ->Threads(1)
    ->Threads(kThreads)
    ->UseRealTime();
BENCHMARK_MAIN();
