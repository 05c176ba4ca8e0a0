// Time stepping of a 3D grid: a 100 ohm m half-space under air on a 30 x 30 x
// 30-node grid (78,300 edges), one 100 m square loop.
//   Stepping/n: the whole forward stepping of n equal steps with the direct
//     solver (four factorisations: the backward-Euler start, the sub-steps of
//     steps 2-4, which are long against their start (4, 2 and 2 internal steps
//     of a quarter and a half step), and the constant-step matrix); from step 5
//     on a step is whole, so the time of one user step there (two solves, its
//     two stages) is the difference of two n over their step difference.
//     Reference: cholmod_l_solve with a factor that cholmod_l_factorize made of
//     the same matrix, called directly (twice per step).
//   Rebuild: the matrix and its refactorisation for a new step length (kept
//     analysis) against cholmod_l_factorize of the same matrix.
//   APhiRebuild: the matrix and its A-phi preconditioner for a new step length.
//   APhiStep: one conjugate-gradient solve of a step with the A-phi
//     preconditioner from the previous field, with its iterations.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <suitesparse/cholmod.h>

#include <array>
#include <cstdint>
#include <vector>

#include "tem3d/m3dtemresp.hpp"
#include "tem3d_benchmark_grid.hpp"

namespace {

using M3DTEMVARIABLES::T3DTEMPROBLEM;

T3DTEMPROBLEM& problem() { return tem3d_bench::problem(); }

// Raw system matrix of step length dt (solver code 11 prepares nothing).
void raw_matrix(T3DTEMPROBLEM& p, double dt, MSMAT::TSPARSEMATCONTAINER& A) {
  const int type = p.SolverType;
  p.SolverType = 11;
  MSOLVER::TSOLVERSETTINGS S;
  M3DTEMRESP::M3DTEMMAKEFORWARDMATEFIELDS(p, dt, A, S);
  p.SolverType = type;
}

// CHOLMOD's own supernodal factor of A (compressed rows read as the columns of
// the symmetric matrix, upper triangle).
struct Reference {
  cholmod_common c{};
  cholmod_factor* L = nullptr;
  std::vector<std::int64_t> ia, ja;
  cholmod_sparse view{};
  explicit Reference(MSMAT::TSPARSEMATCONTAINER& A) {
    cholmod_l_start(&c);
    c.print = 0;
    c.supernodal = CHOLMOD_SUPERNODAL;
    c.final_ll = false;
    ia.assign(A.RowIdx.begin(), A.RowIdx.begin() + A.nRows + 1);
    ja.assign(A.ColIdx.begin(), A.ColIdx.begin() + A.nnz);
    view.nrow = view.ncol = std::size_t(A.nRows);
    view.nzmax = std::size_t(A.nnz);
    view.p = ia.data();
    view.i = ja.data();
    view.x = A.Values.data();
    view.stype = 1;
    view.itype = CHOLMOD_LONG;
    view.xtype = CHOLMOD_REAL;
    view.dtype = CHOLMOD_DOUBLE;
    view.sorted = true;
    view.packed = true;
    L = cholmod_l_analyze(&view, &c);
    cholmod_l_factorize(&view, L, &c);
  }
  ~Reference() {
    cholmod_l_free_factor(&L, &c);
    cholmod_l_finish(&c);
  }
};

void BM_Stepping(benchmark::State& st) {
  T3DTEMPROBLEM& p = problem();
  auto& tx = p.Tx[0];
  const int n = static_cast<int>(st.range(0));
  tx.Times.clear();
  for (int i = 1; i <= n; ++i) tx.Times.push_back(1e-6 * i);
  if (tx.ECols < n + 1) {
    tx.ECols = n + 1;
    tx.E.assign(p.SigmaEdges.size() * std::size_t(n + 1), 0.0);
  }
  const std::int64_t builds = M3DTEMRESP::system_builds(), solves = M3DTEMRESP::system_solves();
  for (auto _ : st) {
    M3DTEMRESP::M3DTEMSOLVEFORWARDEFIELDS(p);
    benchmark::DoNotOptimize(tx.E.data());
  }
  st.counters["edges"] = double(p.SigmaEdges.size());
  const double runs = double(st.iterations());
  st.counters["factorisations"] = double(M3DTEMRESP::system_builds() - builds) / runs;
  st.counters["solves"] = double(M3DTEMRESP::system_solves() - solves) / runs;
}

void BM_CholmodSolveReference(benchmark::State& st) {
  T3DTEMPROBLEM& p = problem();
  MSMAT::TSPARSEMATCONTAINER A;
  raw_matrix(p, 1e-6, A);
  Reference r(A);
  cholmod_dense* b = cholmod_l_ones(std::size_t(A.nRows), 1, CHOLMOD_REAL, &r.c);
  for (auto _ : st) {
    cholmod_dense* x = cholmod_l_solve(CHOLMOD_A, r.L, b, &r.c);
    benchmark::DoNotOptimize(x);
    cholmod_l_free_dense(&x, &r.c);
  }
  st.counters["factor_MB"] = double(r.L->xsize) * 8.0 / 1e6;
  cholmod_l_free_dense(&b, &r.c);
}

void BM_Rebuild(benchmark::State& st) {
  T3DTEMPROBLEM& p = problem();
  MSMAT::TSPARSEMATCONTAINER A;
  MSOLVER::TSOLVERSETTINGS S;
  M3DTEMRESP::M3DTEMMAKEFORWARDMATEFIELDS(p, 1e-6, A, S);  // the analysis
  double dt = 1e-6;
  for (auto _ : st) {
    dt *= 1.01;
    M3DTEMRESP::M3DTEMMAKEFORWARDMATEFIELDS(p, dt, A, S);
    benchmark::DoNotOptimize(A.Values.data());
  }
}

void BM_FactorizeReference(benchmark::State& st) {
  T3DTEMPROBLEM& p = problem();
  MSMAT::TSPARSEMATCONTAINER A;
  raw_matrix(p, 1e-6, A);
  Reference r(A);
  for (auto _ : st) {
    cholmod_l_factorize(&r.view, r.L, &r.c);
    benchmark::DoNotOptimize(r.L);
  }
  st.counters["factor_MB"] = double(r.L->xsize) * 8.0 / 1e6;
}

// The A-phi preconditioner for a new step length (what a sub-step length costs
// the iterative solver; compare with one APhiStep).
void BM_APhiRebuild(benchmark::State& st) {
  T3DTEMPROBLEM& p = problem();
  p.SolverType = 15;
  MSMAT::TSPARSEMATCONTAINER A;
  MSOLVER::TSOLVERSETTINGS S;
  double dt = 1e-6;
  for (auto _ : st) {
    dt *= 1.01;
    M3DTEMRESP::M3DTEMMAKEFORWARDMATEFIELDS(p, dt, A, S);
    benchmark::DoNotOptimize(A.Values.data());
  }
  p.SolverType = 10;
}

void BM_APhiStep(benchmark::State& st) {
  T3DTEMPROBLEM& p = problem();
  p.SolverType = 15;
  MSMAT::TSPARSEMATCONTAINER A;
  MSOLVER::TSOLVERSETTINGS S;
  M3DTEMRESP::M3DTEMMAKEFORWARDMATEFIELDS(p, 1e-6, A, S);
  const std::size_t ne = p.SigmaEdges.size();
  std::vector<double> e0(ne), b(ne), x(ne);
  M3DTEMRESP::M3DTEMINITIALEFIELDFROMH(p.Ops, p.SigmaEdges, p.MuInvFaces, p.Tx[0].StaticH, e0);
  for (std::size_t i = 0; i < ne; ++i) b[i] = p.SigmaEdges[i] * 1e6 * e0[i];
  int iterations = 0;
  for (auto _ : st) {
    x = e0;
    MSOLVER::SINGLERHS_WRAPPER(A, b, x, S);
    iterations = S.Iterations;
  }
  st.counters["iterations"] = iterations;
  p.SolverType = 10;
}

}  // namespace

BENCHMARK(BM_Stepping)->Arg(8)->Arg(28)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CholmodSolveReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FactorizeReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_APhiRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_APhiStep)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
