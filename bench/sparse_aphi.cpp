// The A-Phi preconditioner's application on the 7-point Laplacian of a 100^3 grid
// (10^6 A-Phi rows, R = Pr = I, overlap 1000, blocks from the builder) at 1 and
// 15 threads, against one plain whole-matrix symmetric Gauss-Seidel sweep of the
// same matrix; and the one entry of every solve against calling the conjugate
// gradients directly (60 x 60 grid Laplacian, block Gauss-Seidel).
// Run briefly: --benchmark_min_time=0.05s.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <vector>

#include "driver/mparallel.hpp"
#include "grid_laplacian.hpp"
#include "sparse/msmat.hpp"
#include "sparse/msolver.hpp"

namespace {

constexpr int kGrid = 100;

struct Problem {
  MSMAT::TSPARSEMATCONTAINER e;
  std::vector<double> r;
};

// The static is filled by the first call and shared afterwards. Both benchmarks fetch it before
// their timed loop, so the assembly of the million rows is never part of a measurement.
Problem& problem() {
  static Problem p = [] {
    Problem x;
    const int g = kGrid, n = g * g * g;
    MSMAT::SMATCREATE(x.e, n, n, "E", true, false, 7 * n);
    int k = 0;
    // The offsets ascend, so the columns of each row are written in rising order, which is what
    // IsSorted = true asserts below. Reordering this table would make that flag false.
    const int offsets[7] = {-g * g, -g, -1, 0, 1, g, g * g};
    for (int i = 0; i < n; ++i) {
      x.e.RowIdx[i] = k;
      // Grid position of node i = cx + g * (cy + g * cz); i = 12345 gives cx = 45, cy = 23, cz =
      // 1. A neighbour outside the grid is left out, so corner node 0 keeps only the offsets 0, 1,
      // 100 and 10000.
      const int cx = i % g, cy = (i / g) % g, cz = i / (g * g);
      const bool ok[7] = {cz > 0, cy > 0, cx > 0, true, cx < g - 1, cy < g - 1, cz < g - 1};
      for (int o = 0; o < 7; ++o)
        if (ok[o]) {
          x.e.ColIdx[k] = i + offsets[o];
          // Position 3 is offset 0, the diagonal. With at most six neighbours of -1 every row sums
          // to at least 0.5, so the matrix is strictly diagonally dominant.
          x.e.Values[k] = o == 3 ? 6.5 : -1.0;
          ++k;
        }
    }
    // The closing row pointer equals the true entry count, 7 n - 6 g^2 = 6,940,000, below the 7 n
    // reserved.
    x.e.RowIdx[n] = k;
    x.e.nnz = k;
    x.e.IsSorted = true;
    MSMAT::SMATFINALIZE(x.e);
    x.r.resize(n);
    for (int i = 0; i < n; ++i) x.r[i] = 1.0 + 0.001 * (i % 977);
    return x;
  }();
  return p;
}

void BM_APhiApply(benchmark::State& state) {
  Problem& p = problem();
  // Capped at the processors present: the argument 15 runs with 8 threads on a machine with 8.
  MPARALLEL::NCPUsLow = std::min(int(state.range(0)), omp_get_num_procs());
  MPARALLEL::NCPU = MPARALLEL::NCPUsLow;
  const int n = p.e.nRows;
  MSMAT::TSPARSEMATCONTAINER e, r, pr;
  // The set-up works on a copy, so the shared matrix that the reference sweep reads stays as
  // built.
  MSMAT::SMATCREATECOPY(p.e, e);
  MSMAT::SMATCREATEIDENTITY(r, n);
  MSMAT::SMATCREATEIDENTITY(pr, n);
  MSOLVER::TSOLVERSETTINGS s;
  MSOLVER::SETSOLVERAPHISETTINGS(s, 1000, 9);
  MSOLVER::COMPUTE_PRECONDITION_APHISYSTEM(e, s, r, pr);
  std::vector<int> diag(n);
  std::vector<double> inv(n), z(n);
  // Diagonal positions and inverses belong to s.APhiMatrix, not to e, so they are taken after the
  // set-up call. Everything up to here is untimed.
  MSMAT::SMATGETDIAGIDX_TYPE(s.APhiMatrix, diag);
  MSMAT::SMATGETINVDIAG_REAL(s.APhiMatrix, inv);
  for (auto _ : state) {
    MSOLVER::APPLY_PRECONDITION_BSOR_APHISYSTEM_REAL_WITH_OVERLAP(
        s.APhiMatrix.ColIdx, s.APhiMatrix.RowIdx, s.APhiMatrix.Values, diag, inv, p.r, z, s.Blocks,
        s.APhiRestriction, s.APhiProlongation, s.APhiWork);
    benchmark::DoNotOptimize(z.data());
  }
}

// Reference: one forward and one backward Gauss-Seidel sweep over the whole
// matrix on one thread.
void BM_WholeSymmetricSweep(benchmark::State& state) {
  Problem& p = problem();
  const int n = p.e.nRows;
  const int* rp = p.e.RowIdx.data();
  const int* col = p.e.ColIdx.data();
  const double* val = p.e.Values.data();
  std::vector<double> y(n), d(n);
  for (int i = 0; i < n; ++i)
    for (int q = rp[i]; q < rp[i + 1]; ++q)
      if (col[q] == i) d[i] = val[q];
  // The forward sweep starts from y = 0, so entries right of the diagonal contribute nothing and
  // are skipped. Row i needs the new y of earlier rows, which fixes the row order.
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      double a = p.r[i];
      for (int q = rp[i]; q < rp[i + 1]; ++q)
        if (col[q] < i) a -= val[q] * y[col[q]];
      y[i] = a / d[i];
    }
    // After the forward sweep r - L y equals D y, so the backward update reduces to subtracting (U
    // y) / d and needs no second read of the right-hand side. Descending order makes y[col[q]] the
    // already updated value.
    for (int i = n - 1; i >= 0; --i) {
      double a = 0.0;
      for (int q = rp[i]; q < rp[i + 1]; ++q)
        if (col[q] > i) a += val[q] * y[col[q]];
      y[i] -= a / d[i];
    }
    benchmark::DoNotOptimize(y.data());
  }
}

struct SolveProblem {
  MSMAT::TSPARSEMATCONTAINER a;
  MSOLVER::TSOLVERSETTINGS s;
  std::vector<double> b;
};

SolveProblem& solve_problem() {
  static SolveProblem p = [] {
    SolveProblem x;
    const int g = 60, n = g * g;
    bench_grids::grid_laplacian(x.a, g, "A");
    MSOLVER::SETSOLVERSETTINGS(x.s, x.a, 11, 1, 0, 2000);
    x.b.assign(std::size_t(n), 1.0);
    return x;
  }();
  return p;
}

void BM_Wrapper(benchmark::State& state) {
  SolveProblem& p = solve_problem();
  std::vector<double> x(p.b.size());
  for (auto _ : state) {
    // Each solve starts from zero, not from the solution the previous pass left in x.
    std::fill(x.begin(), x.end(), 0.0);
    MSOLVER::SINGLERHS_WRAPPER(p.a, p.b, x, p.s);
    benchmark::DoNotOptimize(x.data());
  }
  state.counters["iterations"] = p.s.Iterations;
}

// Reference: the conjugate gradients on the scaled right-hand side, as the entry
// calls them.
void BM_SingleRhsDirect(benchmark::State& state) {
  SolveProblem& p = solve_problem();
  std::vector<double> x(p.b.size()), b = p.b;
  // Scaling a local copy once, before the timing, leaves p.b unscaled for the other benchmark and
  // for repeated calls of this one.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] *= p.s.InvSqrtDiag[i];
  for (auto _ : state) {
    std::fill(x.begin(), x.end(), 0.0);
    // The settings object is shared by all solves, so the flag left by the previous one is cleared
    // first.
    p.s.Converged = false;
    MSOLVER::SINGLERHS(p.a, b, x, p.s);
    benchmark::DoNotOptimize(x.data());
  }
  state.counters["iterations"] = p.s.Iterations;
}

}  // namespace

// Wall-clock time is reported because the CPU time of the main thread would miss the work done by
// the other threads.
BENCHMARK(BM_APhiApply)->Arg(1)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeSymmetricSweep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Wrapper)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SingleRhsDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
