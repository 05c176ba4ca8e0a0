// Normal matrix G^T C^-1 G of a banded Jacobian: MATGGSPARSE (stretches, low
// thread count) against the same full product through the BLAS (dgemm) in one
// run. The default size is small; set TERRASOND_BENCH_LARGE=1 for a Jacobian of
// realistic shape (20000 data x 4000 parameters, 1 % of the entries non-zero).
//
//   bench_normal_equations [--benchmark_filter=...]
//   TERRASOND_BENCH_LARGE=1 bench_normal_equations
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "driver/mparallel.hpp"
#include "numerics/blas_lapack.hpp"
#include "numerics/normal_equations.hpp"

namespace {

// Jacobian (m x n, column-major) and its stretch table: three row blocks as the
// inversion passes them (data rows, then two groups of constraint rows); in the
// data block column u is non-zero on `density` m contiguous rows whose position
// moves with u (each parameter is seen by the data of its own neighbourhood),
// in the constraint blocks on two rows.
struct Problem {
  int m = 0, n = 0, nblocks = 3;
  std::vector<double> g, a, var;
  std::vector<int> range;
};

Problem make_problem(int m, int n, double density) {
  Problem p;
  p.m = m;
  p.n = n;
  p.g.assign(std::size_t(m) * n, 0.0);
  p.range.assign(std::size_t(2) * n * p.nblocks, 0);
  p.var.assign(m, 0.0);
  std::mt19937 gen(17u);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int ndata = m - n / 5;  // constraint rows: n/10 per group
  const int first[3] = {0, ndata, ndata + n / 10};
  const int last[3] = {ndata - 1, ndata + n / 10 - 1, m - 1};
  const int width = std::max(1, int(density * m));
  for (int c = 0; c < n; ++c) {
    for (int b = 0; b < 3; ++b) {
      const int len = last[b] - first[b] + 1;
      const int w = std::min(len, b == 0 ? width : 2);
      const int start = first[b] + int((long long)(len - w) * c / std::max(1, n - 1));
      for (int r = start; r < start + w; ++r) p.g[std::size_t(c) * m + r] = u(gen);
      int* rr = &p.range[2 * (std::size_t(c) + std::size_t(n) * b)];
      rr[0] = start + 1;
      rr[1] = start + w;
    }
  }
  for (int r = 0; r < m; ++r) p.var[r] = 0.01 + 0.001 * (r % 7);
  p.a.assign(std::size_t(n) * m, 0.0);
  MATGTC_1SPARSE(p.g.data(), p.var.data(), p.a.data(), m, n, p.range.data(), p.nblocks);
  return p;
}

// percent: share of the data rows in each column's stretch (1: the banded
// Jacobian of a layered inversion, 100: a fully dense one).
const Problem& problem(int percent) {
  static std::unique_ptr<Problem> p;
  static int made_for = -1;
  if (made_for != percent) {
    p.reset();
    const bool large = std::getenv("TERRASOND_BENCH_LARGE") != nullptr;
    p = std::make_unique<Problem>(large ? make_problem(20000, 4000, 0.01 * percent)
                                        : make_problem(5000, 1000, 0.01 * percent));
    made_for = percent;
  }
  return *p;
}

void BM_MATGGSPARSE(benchmark::State& state) {
  const Problem& p = problem(int(state.range(1)));
  const int threads = state.range(0) == 0 ? omp_get_num_procs() : int(state.range(0));
  MPARALLEL::NCPU = MPARALLEL::NCPUsLow = threads;
  std::vector<double> out(std::size_t(p.n) * p.n);
  for (auto _ : state) {
    MATGGSPARSE(p.a.data(), p.g.data(), out.data(), p.n, p.m, p.range.data(), p.nblocks);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["threads"] = threads;
  state.counters["percent"] = double(state.range(1));
  state.counters["n"] = p.n;
  state.counters["m"] = p.m;
}

// Reference: the same product as a full dense multiplication (OpenBLAS threads).
void BM_DGEMM(benchmark::State& state) {
  const Problem& p = problem(int(state.range(0)));
  std::vector<double> out(std::size_t(p.n) * p.n);
  const double one = 1.0, zero = 0.0;
  for (auto _ : state) {
    dgemm_("N", "N", &p.n, &p.n, &p.m, &one, p.a.data(), &p.n, p.g.data(), &p.m, &zero, out.data(), &p.n, 1,
           1);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["n"] = p.n;
  state.counters["m"] = p.m;
}

}  // namespace

// Arguments: thread count (0: all processors), stretch share in percent. The
// benchmarks run in registration order, so each Jacobian is built once.
BENCHMARK(BM_MATGGSPARSE)->ArgsProduct({{1, 4, 0}, {1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DGEMM)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MATGGSPARSE)->ArgsProduct({{1, 0}, {100}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DGEMM)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
