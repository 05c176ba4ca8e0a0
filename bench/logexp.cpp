// LOGEXP (parallel static loops, per-thread negative counts) against a plain
// serial loop of the same transform, on a data-set-sized vector with a few
// negative values, in one run.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

#include "driver/merror.hpp"
#include "inversion/eminv_transforms.hpp"

namespace {

std::vector<double> data_vector(std::size_t n) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(1e-3, 1e3);
  std::vector<double> v(n);
  for (double& x : v) x = u(rng);
  for (std::size_t i = 0; i < n; i += 997) v[i] = -v[i];
  return v;
}

void BM_LogExp(benchmark::State& state) {
  const std::vector<double> base = data_vector(static_cast<std::size_t>(state.range(0)));
  omp_set_num_threads(static_cast<int>(state.range(1)));
  MERROR::LogUnit = 99;  // an unconnected unit: the warning line of each call goes nowhere
  std::vector<double> v = base;
  for (auto _ : state) {
    int loglin = 0, logneg = 0, mode = 0;
    v = base;
    LOGEXP(v, loglin, mode, logneg);
    benchmark::DoNotOptimize(v.data());
  }
}

// Reference: the textbook serial loop (|v|, ln) with a shared count.
void BM_SerialLog(benchmark::State& state) {
  const std::vector<double> base = data_vector(static_cast<std::size_t>(state.range(0)));
  std::vector<double> v = base;
  for (auto _ : state) {
    v = base;
    long negatives = 0;
    for (double& x : v) {
      if (x < 0) {
        x = -x;
        ++negatives;
      } else if (x == 0) {
        x = double(1.0e-20f);
      }
      x = std::log(x);
    }
    benchmark::DoNotOptimize(negatives);
    benchmark::DoNotOptimize(v.data());
  }
}

}  // namespace

BENCHMARK(BM_LogExp)
    ->Args({1 << 20, 1})
    ->Args({1 << 20, 4})
    ->Args({1 << 20, 8})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SerialLog)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
