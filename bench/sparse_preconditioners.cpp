// The block preconditioners of the conjugate gradients on the 5-point Laplacian
// of a 1000 x 1000 grid (10^6 rows) split into 15 row blocks, each against a
// simple form in the same run:
//   block ILUT build (15 blocks in parallel)  vs the whole-matrix ILUT (serial);
//   block ILUT apply                          vs LUTSOL with the whole factor;
//   block Gauss-Seidel apply                  vs a plain serial symmetric sweep
//                                              that tests each entry's column.
// Run briefly: --benchmark_min_time=0.05s.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <vector>

#include "driver/mparallel.hpp"
#include "grid_laplacian.hpp"
#include "numerics/ilut.hpp"
#include "sparse/msmat.hpp"
#include "sparse/msolver.hpp"

namespace {

// Times the building and application of block preconditioners against serial forms on one shared
// linear system. The first benchmark to run creates that system and later ones reuse it, so none
// may change its matrix or right-hand side. Build cases factorise inside the timed loop, with new
// settings each time. Apply cases prepare their factors or diagonals once before the loop and time
// the application alone.
constexpr int kGrid = 1000;
constexpr int kBlocks = 15;
constexpr int kFill = 10;

struct Problem {
  MSMAT::TSPARSEMATCONTAINER a;
  std::vector<std::array<int, 2>> blocks;
  std::vector<double> r;
};

Problem& problem() {
  static Problem p = [] {
    Problem x;
    const int g = kGrid, n = g * g;
    bench_grids::grid_laplacian(x.a, g, "Laplacian");
    // Both ends of a range are inclusive, and each block starts right after the previous one ends,
    // so every row belongs to exactly one block: block 0 is 0 to 66665, block 1 is 66666 to
    // 133332, and block 14 ends at 999999. The 64-bit product leaves room for larger grids.
    for (int b = 0; b < kBlocks; ++b)
      x.blocks.push_back({int(std::int64_t(n) * b / kBlocks), int(std::int64_t(n) * (b + 1) / kBlocks) - 1});
    x.r.resize(n);
    for (int i = 0; i < n; ++i) x.r[i] = 1.0 + 0.001 * (i % 977);
    return x;
  }();
  return p;
}

void use_threads() {
  // The block count caps the threads, since a block is the unit of parallel work. Both settings
  // are globals and stay in force for benchmarks that run later.
  MPARALLEL::NCPUsLow = std::min(kBlocks, omp_get_num_procs());
  MPARALLEL::NCPU = MPARALLEL::NCPUsLow;
}

void prepare_blut(MSOLVER::TSOLVERSETTINGS& s) {
  Problem& p = problem();
  s.Blocks = p.blocks;
  s.nBlocks = kBlocks;
  s.LUTFill = kFill;
  s.LUTDropTol = MSOLVER::kLUTDropTolDefault;
}

void BM_BlockIlutBuild(benchmark::State& state) {
  Problem& p = problem();
  use_threads();
  for (auto _ : state) {
    MSOLVER::TSOLVERSETTINGS s;
    prepare_blut(s);
    MSOLVER::COMPUTE_PRECONDITION_BLUT_REAL(p.a, s);
    benchmark::DoNotOptimize(s.BLUTValues.data());
  }
}

void BM_WholeIlutBuild(benchmark::State& state) {
  Problem& p = problem();
  for (auto _ : state) {
    MSOLVER::TSOLVERSETTINGS s;
    s.LUTFill = kFill;
    s.LUTDropTol = MSOLVER::kLUTDropTolDefault;
    MSOLVER::COMPUTE_PRECONDITION_LUT_REAL(p.a, s);
    benchmark::DoNotOptimize(s.PrecValues.data());
  }
}

void BM_BlockIlutApply(benchmark::State& state) {
  Problem& p = problem();
  use_threads();
  MSOLVER::TSOLVERSETTINGS s;
  prepare_blut(s);
  MSOLVER::COMPUTE_PRECONDITION_BLUT_REAL(p.a, s);
  std::vector<double> z(p.r.size());
  for (auto _ : state) {
    MSOLVER::APPLY_BPRECONDITION_BLUT(s.Blocks, p.r, z, s.BLUTValues, s.BLUTColIdx, s.BLUTDiagPtr);
    benchmark::DoNotOptimize(z.data());
  }
}

void BM_WholeLutsolApply(benchmark::State& state) {
  Problem& p = problem();
  MSOLVER::TSOLVERSETTINGS s;
  s.LUTFill = kFill;
  s.LUTDropTol = MSOLVER::kLUTDropTolDefault;
  MSOLVER::COMPUTE_PRECONDITION_LUT_REAL(p.a, s);
  const int n = p.a.nRows;
  std::vector<double> z(n);
  for (auto _ : state) {
    LUTSOL(n, p.r.data(), z.data(), s.PrecValues.data(), s.LUTColIdx.data(), s.LUTDiagPtr.data());
    benchmark::DoNotOptimize(z.data());
  }
}

void BM_BlockGaussSeidelApply(benchmark::State& state) {
  Problem& p = problem();
  use_threads();
  const int n = p.a.nRows;
  std::vector<int> diag(n);
  std::vector<double> inv(n), z(n);
  std::vector<std::array<int, 2>> range(n);
  MSMAT::SMATGETDIAGIDX_TYPE(p.a, diag);
  MSMAT::SMATGETINVDIAG_REAL(p.a, inv);
  MSMAT::SMATGETBLOCKROWIDX(p.a, p.blocks, range);
  for (auto _ : state) {
    MSOLVER::APPLY_BPRECONDITION_BSOR(p.a.ColIdx, p.a.Values, range, diag, inv, p.r, z, p.blocks);
    benchmark::DoNotOptimize(z.data());
  }
}

// Reference: one forward and one backward Gauss-Seidel sweep over the whole
// matrix on one thread, each entry's column tested against the row.
void BM_SerialSymmetricSweep(benchmark::State& state) {
  Problem& p = problem();
  const MSMAT::TSPARSEMATCONTAINER& a = p.a;
  const int n = a.nRows;
  // Every row needs a stored diagonal entry; without one, d[i] stays 0 and the sweeps divide by
  // zero.
  std::vector<double> d(n), z(n);
  for (int i = 0; i < n; ++i)
    for (int k = a.RowIdx[i]; k < a.RowIdx[i + 1]; ++k)
      if (a.ColIdx[k] == i) d[i] = a.Values[k];
  for (auto _ : state) {
    // The forward pass keeps z scaled by the diagonal, hence the division by d of the column.
    // Ascending order matters: row i reads z of lower rows already updated in this pass. With
    // diagonal 4, coupling -1 and r = (1, 1), z becomes (1, 1.25).
    for (int i = 0; i < n; ++i) {
      double s = p.r[i];
      for (int k = a.RowIdx[i]; k < a.RowIdx[i + 1]; ++k)
        if (a.ColIdx[k] < i) s -= a.Values[k] / d[a.ColIdx[k]] * z[a.ColIdx[k]];
      z[i] = s;
    }
    // The backward pass works in place and needs descending order, as z of higher rows must be
    // final. The example continues with z[1] = 1.25 / 4 = 0.3125 and z[0] = (1 + 0.3125) / 4 =
    // 0.328125.
    for (int i = n - 1; i >= 0; --i) {
      double s = z[i];
      for (int k = a.RowIdx[i]; k < a.RowIdx[i + 1]; ++k)
        if (a.ColIdx[k] > i) s -= a.Values[k] * z[a.ColIdx[k]];
      z[i] = s / d[i];
    }
    benchmark::DoNotOptimize(z.data());
  }
}

}  // namespace

// Wall time is the measure because the CPU time of the main thread would miss work done by the
// other OpenMP threads.
BENCHMARK(BM_BlockIlutBuild)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeIlutBuild)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlockIlutApply)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeLutsolApply)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlockGaussSeidelApply)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SerialSymmetricSweep)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
