// Jacobian of one transmitter of a 3D grid on the benchmark grid
// (tem3d_benchmark_grid.hpp): one receiver, a derivative axis of 25 steps (6
// linear steps per decade from 1e-7 s to the last gate).
//   JacobianForTx: M3DTEMCALCJACOBIMATRIXFORTX (the sample differences, one
//     adjoint stepping per sample and the product with the difference
//     matrix), with the peak resident memory of the process after the call
//     and the call's own work arrays as counters.
//   BackwardSolvesReference: the same 25 adjoint steppings alone, each from a
//     unit source of the receiver at its step.
//   IterativeJacobianForTx/t: the same Jacobian with the iterative A-Phi
//     solver on t threads (its adjoint steppings side by side on the threads,
//     the A-Phi matrices made once).
//   IterativeBackwardSolvesReference: its 25 adjoint steppings alone on one
//     thread from the receiver's source, the A-Phi matrices of every step
//     length made once and shared.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>

#include <cstddef>
#include <cstdlib>
#include <utility>
#include <vector>

#include "support/threads.hpp"
#include "tem3d/m3dtemresp.hpp"
#include "tem3d_benchmark_grid.hpp"

namespace {

constexpr int kSteps = 25;

M3DTEMVARIABLES::T3DTEMPROBLEM& prepared() {
  static M3DTEMVARIABLES::T3DTEMPROBLEM& p = []() -> M3DTEMVARIABLES::T3DTEMPROBLEM& {
    auto& q = tem3d_bench::problem();
    auto& tx = q.Tx[0];
    tx.TimesDeriv = grid_fixture::time_axis(1e-5, 1e-3, 6, true);
    if (tx.ECols < kSteps + 1) {
      tx.ECols = kSteps + 1;
      tx.E.assign(q.SigmaEdges.size() * std::size_t(kSteps + 1), 0.0);
    }
    if (int(tx.TimesDeriv.size()) != kSteps) std::abort();
    M3DTEMRESP::M3DTEMSOLVEFORWARDEFIELDS(q, true);
    return q;
  }();
  return p;
}

double peak_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0;
}

void BM_JacobianForTx(benchmark::State& st) {
  auto& p = prepared();
  const int nc = p.Ops.CellVolume.nRows;
  M3DTEMRESP::TDENSEMATRIX J{2, nc, std::vector<double>(std::size_t(2) * std::size_t(nc), 0.0)};
  for (auto _ : st) {
    M3DTEMRESP::M3DTEMCALCJACOBIMATRIXFORTX(p, 1, true, J);
    benchmark::DoNotOptimize(J.V.data());
  }
  const double ne = double(p.SigmaEdges.size());
  // Residual derivatives, adjoint fields and sources (nE x nT each, stages
  // alike), Y (nC x nP nT) and Ds (nD x nP nT).
  st.counters["work_MB"] = (5.0 * ne * kSteps + double(nc) * kSteps + 2.0 * kSteps) * 8.0 / 1e6;
  st.counters["peak_rss_MB"] = peak_mb();
}

void BM_BackwardSolvesReference(benchmark::State& st) {
  auto& p = prepared();
  const std::size_t ne = p.SigmaEdges.size();
  std::vector<double> src(ne * kSteps, 0.0), adj(ne * kSteps);
  for (auto _ : st)
    for (int it = 1; it <= kSteps; ++it) {
      double* b = src.data() + std::size_t(it - 1) * ne;
      b[ne / 2] = 1.0;
      M3DTEMRESP::M3DTEMSOLVEBACKWARDSEFIELDS(p, 1, src, adj, true);
      b[ne / 2] = 0.0;
      benchmark::DoNotOptimize(adj.data());
    }
}

// t threads in the parallel regions and the BLAS library for the call's life.
struct Threads {
  explicit Threads(int threads) {
    test_support::set_threads(threads);
    omp_set_num_threads(threads);
    grid_fixture::blas_threads(threads);
  }
  ~Threads() {
    test_support::set_threads(0);
    omp_set_num_threads(1);
    grid_fixture::blas_threads(1);
  }
};

// User and system processor time of the process so far (s).
std::pair<double, double> cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto s = [](const timeval& t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); };
  return {s(u.ru_utime), s(u.ru_stime)};
}

void BM_DirectJacobianForTx(benchmark::State& st) {
  auto& p = prepared();
  const Threads threads(int(st.range(0)));
  const int nc = p.Ops.CellVolume.nRows;
  M3DTEMRESP::TDENSEMATRIX J{2, nc, std::vector<double>(std::size_t(2) * std::size_t(nc), 0.0)};
  const std::pair<double, double> t0 = cpu_seconds();
  for (auto _ : st) {
    M3DTEMRESP::M3DTEMCALCJACOBIMATRIXFORTX(p, 1, true, J);
    benchmark::DoNotOptimize(J.V.data());
  }
  const std::pair<double, double> t1 = cpu_seconds();
  st.counters["user_s"] = t1.first - t0.first;
  st.counters["sys_s"] = t1.second - t0.second;
  st.counters["peak_rss_MB"] = peak_mb();
}

// The iterative solver on the prepared problem for the call's life (the fields
// of the direct solver's stepping serve its residual derivatives).
struct Iterative {
  M3DTEMVARIABLES::T3DTEMPROBLEM& p;
  explicit Iterative(int threads) : p(prepared()) {
    p.SolverType = 15;
    test_support::set_threads(threads);
    omp_set_num_threads(threads);
  }
  ~Iterative() {
    p.SolverType = 10;
    test_support::set_threads(0);
    omp_set_num_threads(1);
  }
};

void BM_IterativeJacobianForTx(benchmark::State& st) {
  const Iterative it(int(st.range(0)));
  const int nc = it.p.Ops.CellVolume.nRows;
  M3DTEMRESP::TDENSEMATRIX J{2, nc, std::vector<double>(std::size_t(2) * std::size_t(nc), 0.0)};
  for (auto _ : st) {
    M3DTEMRESP::M3DTEMCALCJACOBIMATRIXFORTX(it.p, 1, true, J);
    benchmark::DoNotOptimize(J.V.data());
  }
}

// The iterations of a solve depend on its source: the receiver's row of
// -InterpolationMatrix Curl, as in the Jacobian.
void BM_IterativeBackwardSolvesReference(benchmark::State& st) {
  const Iterative it(1);
  const std::size_t ne = it.p.SigmaEdges.size();
  MSMAT::TSPARSEMATCONTAINER R;
  MSMAT::SMATAMULTB(it.p.Tx[0].InterpolationMatrix, it.p.Ops.Curl, R);
  MSMAT::SMATFINALIZE(R);
  std::vector<double> src(ne * kSteps, 0.0), adj(ne * kSteps);
  for (auto _ : st) {
    M3DTEMRESP::TSTEPFACTORS shared;
    for (int k = 1; k <= kSteps; ++k) {
      double* b = src.data() + std::size_t(k - 1) * ne;
      for (int j = R.RowIdx[0]; j < R.RowIdx[1]; ++j)
        b[std::size_t(R.ColIdx[std::size_t(j)])] = -R.Values[std::size_t(j)];
      M3DTEMRESP::M3DTEMSOLVEBACKWARDSEFIELDS(it.p, 1, src, adj, true, {}, &shared);
      for (int j = R.RowIdx[0]; j < R.RowIdx[1]; ++j) b[std::size_t(R.ColIdx[std::size_t(j)])] = 0.0;
      benchmark::DoNotOptimize(adj.data());
    }
  }
  MSMAT::SMATDESTROY(R);
}

}  // namespace

BENCHMARK(BM_JacobianForTx)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_BackwardSolvesReference)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_DirectJacobianForTx)->Arg(1)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_IterativeJacobianForTx)->Arg(1)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_IterativeBackwardSolvesReference)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
