// Filling the sparse container: 10^7 random triplets appended in batches from
// every thread (from a small initial capacity, so the arrays grow many times) and
// finalised to sorted compressed rows, against the simple reference of sorting
// the same triplets by (row, column) with std::sort on one thread.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <random>
#include <vector>

#include "driver/mparallel.hpp"
#include "sparse/msmat.hpp"

namespace {

constexpr int kRows = 100000;
constexpr int kCols = 100000;
constexpr std::int64_t kTriplets = 10000000;
constexpr std::int64_t kBatch = 4096;

struct Triplets {
  std::vector<int> rows, cols;
  std::vector<double> values;
};

const Triplets& triplets() {
  static const Triplets t = [] {
    Triplets x;
    std::mt19937_64 gen(7);
    std::uniform_int_distribution<int> r(0, kRows - 1), c(0, kCols - 1);
    std::uniform_real_distribution<double> v(-1.0, 1.0);
    x.rows.resize(kTriplets);
    x.cols.resize(kTriplets);
    x.values.resize(kTriplets);
    for (std::int64_t k = 0; k < kTriplets; ++k) {
      x.rows[k] = r(gen);
      x.cols[k] = c(gen);
      x.values[k] = v(gen);
    }
    return x;
  }();
  return t;
}

// Thread mode 2 (the row sort) uses all threads, as after the run's thread set-up.
void use_all_threads() {
  MPARALLEL::NCPU = omp_get_num_procs();
  MPARALLEL::NCPUsLow = omp_get_num_procs();
}

void BM_ContainerAppendAndFinalize(benchmark::State& state) {
  const Triplets& t = triplets();
  use_all_threads();
  const int nthreads = int(state.range(0));
  const std::int64_t nbatches = (kTriplets + kBatch - 1) / kBatch;
  for (auto _ : state) {
    MSMAT::TSPARSEMATCONTAINER m;
    MSMAT::SMATCREATE(m, kRows, kCols, "G", false, false, 1000);
#pragma omp parallel for schedule(dynamic, 1) num_threads(nthreads)
    for (std::int64_t b = 0; b < nbatches; ++b) {
      const std::int64_t k0 = b * kBatch, n = std::min(kBatch, kTriplets - k0);
      int status;
      MSMAT::SMATADDVALUES(m, {t.values.data() + k0, std::size_t(n)}, {t.rows.data() + k0, std::size_t(n)},
                           {t.cols.data() + k0, std::size_t(n)}, n, status);
    }
    MSMAT::SMATFINALIZE(m);
    benchmark::DoNotOptimize(m.Values.data());
  }
  state.SetItemsProcessed(state.iterations() * kTriplets);
}
BENCHMARK(BM_ContainerAppendAndFinalize)
    ->Arg(1)
    ->Arg(omp_get_num_procs())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Reference: the triplets as records, sorted by (row, column) on one thread.
void BM_StdSortReference(benchmark::State& state) {
  const Triplets& t = triplets();
  struct Rec {
    int row, col;
    double value;
  };
  for (auto _ : state) {
    std::vector<Rec> r(kTriplets);
    for (std::int64_t k = 0; k < kTriplets; ++k) r[k] = {t.rows[k], t.cols[k], t.values[k]};
    std::sort(r.begin(), r.end(),
              [](const Rec& a, const Rec& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
    benchmark::DoNotOptimize(r.data());
  }
  state.SetItemsProcessed(state.iterations() * kTriplets);
}
BENCHMARK(BM_StdSortReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
