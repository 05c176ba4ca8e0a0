// The damped Gauss-Newton step of a production-size inversion: 1,000 soundings of
// 30 layers (59 parameters each, 59,000 in all), 30 data per sounding, every
// parameter tied to the same parameter of the next sounding, consecutive
// resistivities tied vertically, a weak prior everywhere. One case is one call
// of INVERT5SPARSE (assembly of G^T Cd^-1 G + Cm^-1 + B, one damped solve:
// level 2 with NMaxDamp 1 takes the first try), with the direct solver (type 10)
// and with the automatic choice (an iterative solver), against the simple form:
// the same damped matrix built by CHOLMOD from sorted triplets of G (G^T G by
// cholmod_aat, the prior, B and the damping added by cholmod_add) and
// factorised by supernodal CHOLMOD. Every case runs once; the counter
// "step_diff" is the largest difference of the reference step to the step of the
// direct-solver case (run first), relative to its largest component. First
// argument: the number of soundings (1000 the production size, 100 a quick run).
#include <benchmark/benchmark.h>
#include <omp.h>
#include <suitesparse/cholmod.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "driver/mparallel.hpp"
#include "inversion/memstd.hpp"
#include "inversion/minvers.hpp"
#include "inversion/mmakeg.hpp"
#include "production_sensitivity.hpp"
#include "sparse/msmat.hpp"
#include "sparse/msolver.hpp"

namespace {

using Long = SuiteSparse_long;

using bench_production::kLayers;
using bench_production::sensitivity;
constexpr int kParPerSounding = 2 * kLayers - 1;  // resistivities, then thicknesses
constexpr int kDataPerSounding = bench_production::kData;
constexpr double kDataVariance = 0.03 * 0.03;
constexpr double kPriorVariance = 4.0;
constexpr double kLateralWeight = 14.5;   // 1 / ln(1.3)^2
constexpr double kVerticalWeight = 2.08;  // 1 / ln(2)^2
constexpr double kDampInit = 2.0, kDampFactor = 2.0;
constexpr int kLevel = 2;

struct Problem {
  int soundings = 0, npar = 0, rows = 0;
  std::vector<double> Cd, Cm, DObs, DFwd, M, MPrior;
  std::vector<int> ParType;
  std::vector<Long> ti, tj;  // sorted triplets of G (row-major)
  std::vector<double> tx;
  std::vector<double> direct_step;
};

// Constraint pairs (i, j, w) of B, i < j.
template <class F>
void for_each_tie(int soundings, F&& f) {
  for (int s = 0; s < soundings; ++s)
    for (int j = 0; j < kParPerSounding; ++j) {
      const int p = s * kParPerSounding + j;
      if (s + 1 < soundings) f(p, p + kParPerSounding, kLateralWeight);
      if (j + 1 < kLayers) f(p, p + 1, kVerticalWeight);
    }
}

// The problem of `soundings` soundings, installed as MMAKEG::G and MEMSTD::B.
Problem& problem(int soundings) {
  static std::map<int, Problem> problems;
  static int installed = 0;
  if (MPARALLEL::NCPUsLow == 0) {
    MPARALLEL::NCPUsLow = std::min(8, omp_get_max_threads());
    MPARALLEL::NCPU = MPARALLEL::NCPUsLow;
  }
  Problem& p = problems[soundings];
  const int npar = soundings * kParPerSounding, rows = soundings * kDataPerSounding;
  if (p.Cd.empty()) {
    p.soundings = soundings;
    p.npar = npar;
    p.rows = rows;
    p.Cd.assign(rows, kDataVariance);
    p.Cm.assign(npar, kPriorVariance);
    p.M.resize(npar);
    p.MPrior.assign(npar, std::log(100.0));
    p.ParType.assign(npar, 1);
    for (int i = 0; i < npar; ++i) p.M[i] = std::log(100.0) + 0.2 * std::sin(0.013 * i);
    p.DObs.resize(rows);
    p.DFwd.resize(rows);
    for (int r = 0; r < rows; ++r) {
      p.DObs[r] = 0.05 * std::cos(0.07 * r);
      p.DFwd[r] = 0.02 * std::sin(0.05 * r);
    }
    for (int s = 0; s < soundings; ++s)
      for (int d = 0; d < kDataPerSounding; ++d)
        for (int j = 0; j < kParPerSounding; ++j) {
          p.ti.push_back(s * kDataPerSounding + d);
          p.tj.push_back(s * kParPerSounding + j);
          p.tx.push_back(sensitivity(s, d, j));
        }
  }
  if (installed == soundings) return p;
  installed = soundings;

  // The module matrices the step reads.
  MSMAT::TSPARSEMATCONTAINER& G = MMAKEG::G;
  MSMAT::SMATCREATE(G, rows, npar, "G", false, false, int(p.tx.size()));
  int st = 0;
  for (std::size_t k = 0; k < p.tx.size(); ++k)
    MSMAT::SMATADD_REAL(G, p.tx[k], int(p.ti[k]), int(p.tj[k]), st);
  MSMAT::SMATFINALIZE(G);
  MSMAT::TSPARSEMATCONTAINER& B = MEMSTD::B;
  MSMAT::SMATCREATE(B, npar, npar, "Bv+Bh", false, false, 5 * npar);
  std::vector<double> bdiag(npar, 0.0);
  for_each_tie(soundings, [&](int i, int j, double w) {
    bdiag[i] += w;
    bdiag[j] += w;
    MSMAT::SMATADD_REAL(B, -w, i, j, st);
    MSMAT::SMATADD_REAL(B, -w, j, i, st);
  });
  for (int i = 0; i < npar; ++i) MSMAT::SMATADD_REAL(B, bdiag[i], i, i, st);
  MSMAT::SMATFINALIZE(B);
  return p;
}

double max_rel_diff(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size() || a.empty()) return -1.0;
  double d = 0.0, m = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    d = std::max(d, std::abs(a[i] - b[i]));
    m = std::max(m, std::abs(b[i]));
  }
  return d / m;
}

// ---- the step solver ---------------------------------------------------------------

void BM_DampedStep(benchmark::State& state) {
  Problem& p = problem(int(state.range(0)));
  const int npar = p.npar, rows = p.rows;
  const int requested = int(state.range(1));
  std::vector<double> mnew(npar), rhs_save(npar);
  int ndamp = 0, solver = requested, invmode = 0;
  for (auto _ : state) {
    solver = requested;
    invmode = 0;
    MINVERS::INVERT5SPARSE(p.Cd, p.Cm, p.DObs, p.DFwd, p.M, mnew, p.MPrior, rhs_save, kDampInit, kDampFactor,
                           1e30, ndamp, kLevel, kLevel - 1, 0, p.ParType, 1, solver, 1, kParPerSounding,
                           invmode, rows, npar, -1, false);
    benchmark::DoNotOptimize(mnew.data());
  }
  std::vector<double> step(npar);
  for (int i = 0; i < npar; ++i) step[i] = mnew[i] - p.M[i];
  if (requested == MSOLVER::SolverType::Pardiso) p.direct_step = step;
  else state.counters["step_diff"] = max_rel_diff(step, p.direct_step);
  state.counters["nnz"] = double(MINVERS::spNormal.nnz);
  state.counters["solver"] = solver;
}

// ---- the simple form: CHOLMOD from sorted triplets -----------------------------------

void BM_CholmodFromTriplets(benchmark::State& state) {
  Problem& p = problem(int(state.range(0)));
  const int npar = p.npar, rows = p.rows;
  cholmod_common c{};
  cholmod_l_start(&c);
  c.print = 0;
  c.supernodal = CHOLMOD_SUPERNODAL;
  std::vector<double> step(npar);
  for (auto _ : state) {
    // G^T with the rows of G scaled by Cd^-1/2, from its triplets.
    cholmod_triplet* t = cholmod_l_allocate_triplet(npar, rows, p.tx.size(), 0, CHOLMOD_REAL, &c);
    Long* ti = static_cast<Long*>(t->i);
    Long* tj = static_cast<Long*>(t->j);
    double* tx = static_cast<double*>(t->x);
    for (std::size_t k = 0; k < p.tx.size(); ++k) {
      ti[k] = p.tj[k];
      tj[k] = p.ti[k];
      tx[k] = p.tx[k] / std::sqrt(p.Cd[std::size_t(p.ti[k])]);
    }
    t->nnz = p.tx.size();
    cholmod_sparse* gt = cholmod_l_triplet_to_sparse(t, p.tx.size(), &c);
    cholmod_sparse* n = cholmod_l_aat(gt, nullptr, 0, 1, &c);  // G^T Cd^-1 G, both triangles
    cholmod_l_sort(n, &c);

    // The prior, B and the damping, as triplets of the upper triangle.
    std::vector<double> diag(npar, 1.0 / kPriorVariance);
    {
      const Long* np = static_cast<const Long*>(n->p);
      const Long* ni = static_cast<const Long*>(n->i);
      const double* nx = static_cast<const double*>(n->x);
      for (Long j = 0; j < npar; ++j)
        for (Long k = np[j]; k < np[j + 1]; ++k)
          if (ni[k] == j) diag[j] += nx[k];
    }
    std::vector<double> bd(npar, 0.0);
    std::vector<Long> ri, rj;
    std::vector<double> rx;
    for_each_tie(p.soundings, [&](int i, int j, double w) {
      bd[i] += w;
      bd[j] += w;
      ri.push_back(i);
      rj.push_back(j);
      rx.push_back(-w);
      ri.push_back(j);
      rj.push_back(i);
      rx.push_back(-w);
    });
    double max_d = 1e-4;
    for (int i = 0; i < npar; ++i) {
      const double d = diag[i] + bd[i];
      if (d > max_d && d < 1e5) max_d = std::max(d, 0.001);
    }
    const double damping = std::pow(kDampFactor, kLevel + 1) * max_d / kDampInit;
    for (int i = 0; i < npar; ++i) {
      ri.push_back(i);
      rj.push_back(i);
      rx.push_back(1.0 / kPriorVariance + bd[i] + damping);
    }
    cholmod_triplet* r = cholmod_l_allocate_triplet(npar, npar, rx.size(), 0, CHOLMOD_REAL, &c);
    std::copy(ri.begin(), ri.end(), static_cast<Long*>(r->i));
    std::copy(rj.begin(), rj.end(), static_cast<Long*>(r->j));
    std::copy(rx.begin(), rx.end(), static_cast<double*>(r->x));
    r->nnz = rx.size();
    cholmod_sparse* rs = cholmod_l_triplet_to_sparse(r, rx.size(), &c);
    double one[2] = {1.0, 0.0};
    cholmod_sparse* a = cholmod_l_add(n, rs, one, one, 1, 1, &c);
    a->stype = 1;  // symmetric: the upper triangle is read

    // g = G^T Cd^-1 (dobs - dfwd) + Cm^-1 (mprior - m) - B m.
    std::vector<double> res(rows), g(npar);
    for (int k = 0; k < rows; ++k) res[k] = (p.DObs[k] - p.DFwd[k]) / std::sqrt(p.Cd[k]);
    cholmod_dense dr{}, dg{};
    dr.nrow = dr.d = dr.nzmax = rows;
    dr.ncol = 1;
    dr.x = res.data();
    dr.xtype = CHOLMOD_REAL;
    dg = dr;
    dg.nrow = dg.d = dg.nzmax = npar;
    dg.x = g.data();
    double zero[2] = {0.0, 0.0};
    cholmod_l_sdmult(gt, 0, one, zero, &dr, &dg, &c);
    for (int i = 0; i < npar; ++i) g[i] += (p.MPrior[i] - p.M[i]) / kPriorVariance - bd[i] * p.M[i];
    for_each_tie(p.soundings, [&](int i, int j, double w) {
      g[i] += w * p.M[j];
      g[j] += w * p.M[i];
    });

    cholmod_factor* L = cholmod_l_analyze(a, &c);
    cholmod_l_factorize(a, L, &c);
    cholmod_dense* x = cholmod_l_solve(CHOLMOD_A, L, &dg, &c);
    std::copy_n(static_cast<const double*>(x->x), npar, step.begin());
    state.counters["nnz"] = double(cholmod_l_nnz(a, &c));
    cholmod_l_free_dense(&x, &c);
    cholmod_l_free_factor(&L, &c);
    cholmod_l_free_sparse(&a, &c);
    cholmod_l_free_sparse(&rs, &c);
    cholmod_l_free_triplet(&r, &c);
    cholmod_l_free_sparse(&n, &c);
    cholmod_l_free_sparse(&gt, &c);
    cholmod_l_free_triplet(&t, &c);
  }
  cholmod_l_finish(&c);
  state.counters["step_diff"] = max_rel_diff(step, p.direct_step);
}

}  // namespace

// Per size: the direct case first (the reference compares with its step).
void step_args(benchmark::internal::Benchmark* b) {
  for (const int soundings : {100, 1000})
    b->Args({soundings, MSOLVER::SolverType::Pardiso})->Args({soundings, MSOLVER::SolverType::Automatic});
}

BENCHMARK(BM_DampedStep)->Apply(step_args)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CholmodFromTriplets)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
