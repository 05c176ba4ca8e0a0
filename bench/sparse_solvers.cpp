// The direct sparse solver layer and the prepared solves, each against a simple
// or direct form in the same run, on the 5-point Laplacian of a g x g grid and
// the 7-point Laplacian of a g^3 grid; the production sizes 1000^2 (10^6 rows) and
// 58^3 (195,112 rows), and 300^2 and 30^3 for a quick run on a shared machine
// (first two arguments: dimension, grid size):
//   layer phases 12, 22, 33 (mtype 2)  vs CHOLMOD called directly, same settings;
//   layer phases 12, 33 (mtype 11)     vs UMFPACK called directly (2D only);
//   preparation + one solve, type 10   vs types 11 and 14 (500 iterations at most);
//   conjugate gradients, types 11, 14  vs plain unpreconditioned CG (2D).
// Heavy: every case runs once. Run with --benchmark_filter to pick cases.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <suitesparse/cholmod.h>
#include <suitesparse/umfpack.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "driver/mparallel.hpp"
#include "sparse/direct_solver.hpp"
#include "sparse/msmat.hpp"
#include "sparse/msolver.hpp"

namespace {

using Long = SuiteSparse_long;
using V = std::vector<double>;

// Laplacian of a g^dim grid (diagonal 2 dim, neighbours -1), sorted rows.
void grid_laplacian(MSMAT::TSPARSEMATCONTAINER& m, int g, int dim) {
  const int n = dim == 2 ? g * g : g * g * g;
  // The size passed here is an upper bound, because rows on the grid boundary have fewer
  // neighbours. For g = 1000 in 2D it is 5,000,000, while 4,996,000 entries are written; nnz is
  // set to the true count at the end.
  MSMAT::SMATCREATE(m, n, n, "Laplacian", true, false, (2 * dim + 1) * n);
  const int stride[3] = {1, g, g * g};
  int k = 0;
  for (int i = 0; i < n; ++i) {
    m.RowIdx[i] = k;
    const int c[3] = {i % g, (i / g) % g, i / (g * g)};
    // Lower neighbours go from the largest stride to the smallest, then the diagonal, then upper
    // neighbours from the smallest stride up. This gives ascending columns, which IsSorted below
    // relies on. In 2D with g = 300, row 301 gets columns 1, 300, 301, 302, 601.
    for (int d = dim - 1; d >= 0; --d)
      if (c[d] > 0) m.ColIdx[k] = i - stride[d], m.Values[k++] = -1.0;
    m.ColIdx[k] = i, m.Values[k++] = 2.0 * dim;
    for (int d = 0; d < dim; ++d)
      if (c[d] < g - 1) m.ColIdx[k] = i + stride[d], m.Values[k++] = -1.0;
  }
  m.RowIdx[n] = k;
  m.nnz = k;
  m.IsSorted = true;
  MSMAT::SMATFINALIZE(m);
}

struct Problem {
  MSMAT::TSPARSEMATCONTAINER full, upper;
  V b;
};

Problem& problem(int dim, int g) {
  // Each grid is built once and kept for the whole run. References handed out stay valid when
  // other grids are added, since std::map does not move its elements.
  static std::map<std::pair<int, int>, Problem> problems;
  if (MPARALLEL::NCPUsLow == 0) {  // up to 15 row blocks (OMP_NUM_THREADS lowers it)
    MPARALLEL::NCPUsLow = std::min(15, omp_get_max_threads());
    MPARALLEL::NCPU = MPARALLEL::NCPUsLow;
  }
  Problem& p = problems[{dim, g}];
  // An empty b marks a record not yet built, so b is filled last, after both matrices are ready.
  if (p.b.empty()) {
    grid_laplacian(p.full, g, dim);
    MSMAT::SMATCREATECOPY(p.full, p.upper);
    MSMAT::SMATGETUPPERTRIANGULAR(p.upper);
    p.b.resize(p.full.nRows);
    for (int i = 0; i < p.full.nRows; ++i) p.b[i] = 1.0 + 0.001 * (i % 977);
  }
  return p;
}

// ---- the layer -----------------------------------------------------------------

struct Layer {
  // The handle carries the factorisation from one call to the next, so a solve must use the same
  // Layer object as the phase 12 call before it. It has to start zeroed.
  std::array<void*, 64> pt{};
  std::array<int, 64> iparm{};
  // Phase -1 releases everything held under the handle and needs no matrix, hence the null
  // pointers.
  ~Layer() { call(-1, 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr); }
  int call(int phase, int mtype, int n, const double* a, const int* ia, const int* ja, double* b, double* x) {
    int error = 0;
    MDIRECTSOLVER::PARDISO(pt.data(), 1, 1, mtype, phase, n, a, ia, ja, nullptr, 1, iparm.data(), 0, b, x,
                           error);
    return error;
  }
  int run(int phase, int mtype, MSMAT::TSPARSEMATCONTAINER& m, double* b, double* x) {
    return call(phase, mtype, m.nRows, m.Values.data(), m.RowIdx.data(), m.ColIdx.data(), b, x);
  }
};

void BM_Layer(benchmark::State& state) {
  Problem& p = problem(int(state.range(0)), int(state.range(1)));
  const int mtype = int(state.range(2)), phase = int(state.range(3));
  // The symmetric type 2 takes only the upper triangle, diagonal included; the unsymmetric type 11
  // needs all entries.
  auto& m = mtype == 2 ? p.upper : p.full;
  V x(p.b.size());
  Layer h;
  // Phases 22 and 33 need an existing analysis or factor, which is made here outside the timing.
  // Phase 12 starts from an empty handle instead.
  if (phase != 12 && h.run(12, mtype, m, p.b.data(), x.data()) != 0) state.SkipWithError("factor");
  for (auto _ : state) {
    if (h.run(phase, mtype, m, p.b.data(), x.data()) != 0) state.SkipWithError("layer");
    benchmark::DoNotOptimize(x.data());
  }
}

// ---- CHOLMOD and UMFPACK called directly ----------------------------------------

struct Direct {
  // The cholmod_l_ routines take 64-bit indices, so the int arrays are copied. The sparse header s
  // only borrows these copies and the values of m, so m must outlive this object.
  std::vector<Long> ia, ja;
  cholmod_common c{};
  cholmod_sparse s{};
  cholmod_factor* L = nullptr;
  explicit Direct(MSMAT::TSPARSEMATCONTAINER& m) {
    ia.assign(m.RowIdx.begin(), m.RowIdx.begin() + m.nRows + 1);
    ja.assign(m.ColIdx.begin(), m.ColIdx.begin() + m.nnz);
    cholmod_l_start(&c);
    // Settings come after cholmod_l_start, which resets the whole common block to its defaults.
    c.print = 0;
    c.supernodal = CHOLMOD_SUPERNODAL;
    c.final_ll = false;
    s.nrow = s.ncol = std::size_t(m.nRows);
    s.nzmax = std::size_t(m.nnz);
    s.p = ia.data();
    s.i = ja.data();
    s.x = m.Values.data();
    // CHOLMOD reads compressed columns. The rows of the upper triangle, taken as columns, are the
    // lower triangle of the same symmetric matrix, so -1 (lower part stored) fits without a
    // transposition: entry (0, 1) in row 0 is read as row 1 of column 0.
    s.stype = -1;
    s.itype = CHOLMOD_LONG;
    s.xtype = CHOLMOD_REAL;
    s.dtype = CHOLMOD_DOUBLE;
    s.sorted = true;
    s.packed = true;
  }
  ~Direct() {
    // The factor goes first, because freeing it still needs the common block.
    cholmod_l_free_factor(&L, &c);
    cholmod_l_finish(&c);
  }
};

void BM_Cholmod(benchmark::State& state) {
  Problem& p = problem(int(state.range(0)), int(state.range(1)));
  const int phase = int(state.range(2));
  Direct d(p.upper);
  const std::size_t n = p.b.size();
  if (phase != 12) {
    d.L = cholmod_l_analyze(&d.s, &d.c);
    cholmod_l_factorize(&d.s, d.L, &d.c);
  }
  cholmod_dense rhs{};
  // This is a view of p.b, not a copy; the leading dimension d equals the row count for a single
  // column.
  rhs.nrow = rhs.d = n;
  rhs.ncol = 1;
  rhs.nzmax = n;
  rhs.x = p.b.data();
  rhs.xtype = CHOLMOD_REAL;
  rhs.dtype = CHOLMOD_DOUBLE;
  for (auto _ : state) {
    if (phase == 12) {
      // On the first pass L is still null and freeing it does nothing; on further passes this
      // drops the old factor before a new one is made.
      cholmod_l_free_factor(&d.L, &d.c);
      d.L = cholmod_l_analyze(&d.s, &d.c);
      cholmod_l_factorize(&d.s, d.L, &d.c);
    } else if (phase == 22) {
      // Only the numeric values are computed again; the ordering and symbolic analysis already in
      // L are reused.
      cholmod_l_factorize(&d.s, d.L, &d.c);
    } else {
      // Each solve allocates its own result, so the time includes that allocation and its release.
      cholmod_dense* x = cholmod_l_solve(CHOLMOD_A, d.L, &rhs, &d.c);
      benchmark::DoNotOptimize(x->x);
      cholmod_l_free_dense(&x, &d.c);
    }
  }
}

void BM_Umfpack(benchmark::State& state) {
  Problem& p = problem(2, int(state.range(0)));
  const int phase = int(state.range(1));
  auto& m = p.full;
  const Long n = m.nRows;
  std::vector<Long> ia(m.RowIdx.begin(), m.RowIdx.begin() + n + 1),
      ja(m.ColIdx.begin(), m.ColIdx.begin() + m.nnz);
  double control[UMFPACK_CONTROL], info[UMFPACK_INFO];
  umfpack_dl_defaults(control);
  void *sym = nullptr, *num = nullptr;
  const auto factor = [&] {
    umfpack_dl_symbolic(n, n, ia.data(), ja.data(), m.Values.data(), &sym, control, info);
    umfpack_dl_numeric(ia.data(), ja.data(), m.Values.data(), sym, &num, control, info);
  };
  if (phase != 12) factor();
  V x(n);
  for (auto _ : state) {
    if (phase == 12) {
      umfpack_dl_free_numeric(&num);
      umfpack_dl_free_symbolic(&sym);
      factor();
    } else {
      // UMFPACK expects compressed columns, so the row arrays describe the transpose to it.
      // Solving with UMFPACK_At therefore solves the system with the matrix as stored by rows.
      umfpack_dl_solve(UMFPACK_At, ia.data(), ja.data(), m.Values.data(), x.data(), p.b.data(), num, control,
                       info);
    }
    benchmark::DoNotOptimize(x.data());
  }
  umfpack_dl_free_numeric(&num);
  umfpack_dl_free_symbolic(&sym);
}

// ---- preparation and one solve ----------------------------------------------------

void BM_PrepareAndSolve(benchmark::State& state) {
  Problem& p = problem(int(state.range(0)), int(state.range(1)));
  const int type = int(state.range(2));
  const int n = p.full.nRows;
  V b(n), x(n);
  int iterations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    MSMAT::TSPARSEMATCONTAINER a;
    // Preparation gets its own copy, so the shared matrix stays as built for other cases. The
    // copying is kept out of the time.
    MSMAT::SMATCREATECOPY(p.full, a);
    state.ResumeTiming();
    MSOLVER::TSOLVERSETTINGS s;
    MSOLVER::SETSOLVERSETTINGS(s, a, type);
    if (type == 10) {
      b = p.b;
      int error = 0;
      // Phase 33 only solves, so it depends on the factor that the preparation has left in
      // PardisoHandle. The right-hand side is used unscaled here, unlike in the iterative branch.
      MDIRECTSOLVER::PARDISO(s.PardisoHandle.data(), 1, 1, s.PardisoMType, 33, n, a.Values.data(),
                             a.RowIdx.data(), a.ColIdx.data(), nullptr, 1, s.PardisoIparm.data(), 0, b.data(),
                             x.data(), error);
      iterations = 1;
    } else {
      // The iterative types take a right-hand side multiplied by InvSqrtDiag and start from zero.
      // The result in x is not scaled back, so it must not be compared directly with that of type
      // 10.
      for (int i = 0; i < n; ++i) b[i] = p.b[i] * s.InvSqrtDiag[i], x[i] = 0.0;
      MSOLVER::SINGLERHS(a, b, x, s);
      iterations = s.Iterations;
    }
    benchmark::DoNotOptimize(x.data());
  }
  state.counters["iterations"] = iterations;
}

// ---- conjugate gradients against plain CG -----------------------------------------

struct Prepared {
  MSMAT::TSPARSEMATCONTAINER a;
  MSOLVER::TSOLVERSETTINGS s;
  V b;
};

Prepared& prepared(int g, int type) {
  // Type 0 is the key of the plain CG record. It is prepared as type 11, so the reference gets a
  // system prepared the same way, but in a record of its own.
  static std::map<std::pair<int, int>, Prepared> records;
  Prepared& p = records[{g, type}];
  if (p.b.empty()) {
    Problem& q = problem(2, g);
    MSMAT::SMATCREATECOPY(q.full, p.a);
    MSOLVER::SETSOLVERSETTINGS(p.s, p.a, type == 0 ? 11 : type);
    p.b.resize(q.b.size());
    for (std::size_t i = 0; i < p.b.size(); ++i) p.b[i] = q.b[i] * p.s.InvSqrtDiag[i];
  }
  return p;
}

void BM_PCG(benchmark::State& state) {
  Prepared& p = prepared(int(state.range(0)), int(state.range(1)));
  V x(p.b.size());
  for (auto _ : state) {
    // Without the reset, a repeated solve would start from the previous solution and its converged
    // flag.
    std::fill(x.begin(), x.end(), 0.0);
    p.s.Converged = false;
    MSOLVER::SINGLERHS(p.a, p.b, x, p.s);
    benchmark::DoNotOptimize(x.data());
  }
  state.counters["iterations"] = p.s.Iterations;
}

// Reference: unpreconditioned CG, plain loops, the same tests and limits.
void BM_PlainCG(benchmark::State& state) {
  Prepared& p = prepared(int(state.range(0)), 0);
  auto& a = p.a;
  const int n = a.nRows;
  V x(n), r(n), d(n), q(n);
  int k = 0;
  for (auto _ : state) {
    std::fill(x.begin(), x.end(), 0.0);
    // With x = 0 the residual is the right-hand side itself, so no matrix product is needed to
    // start.
    r = p.b;
    d = r;
    double rr = 0.0;
    for (double v : r) rr += v * v;
    for (k = 1; k <= p.s.MaxIter; ++k) {
      for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int j = a.RowIdx[i]; j < a.RowIdx[i + 1]; ++j) s += a.Values[j] * d[a.ColIdx[j]];
        q[i] = s;
      }
      double dq = 0.0;
      for (int i = 0; i < n; ++i) dq += d[i] * q[i];
      // For the 1 x 1 system 4 x = 2: rr = 4, q = 8, dq = 16, alpha = 0.25, which gives x = 0.5
      // and a zero residual after one step.
      const double alpha = rr / dq;
      double rr_new = 0.0, xx = 0.0;
      for (int i = 0; i < n; ++i) {
        x[i] += alpha * d[i];
        r[i] -= alpha * q[i];
        rr_new += r[i] * r[i];
        xx += x[i] * x[i];
      }
      // The direction update needs both the new and the old squared residual, so rr may be
      // overwritten only after this loop.
      for (int i = 0; i < n; ++i) d[i] = r[i] + rr_new / rr * d[i];
      rr = rr_new;
      // The relative test divides by the norm of the current solution, not of the right-hand side;
      // xx is therefore summed from the updated x.
      if (std::sqrt(rr) / std::sqrt(xx) <= p.s.RelTol || std::sqrt(rr) <= p.s.AbsTol) break;
    }
    benchmark::DoNotOptimize(x.data());
  }
  // When the loop ends at the limit without meeting a test, k is one past it: a limit of 500 shows
  // as 501.
  state.counters["iterations"] = k;
}

}  // namespace

// Grids: {dimension, size} of the production and the quick problems.
void direct_args(benchmark::internal::Benchmark* b) {
  for (const auto& [dim, g] : {std::pair{2, 300}, {3, 30}, {2, 1000}, {3, 58}}) {
    for (int phase : {12, 22, 33}) b->Args({dim, g, 2, phase});
    // Type 11 runs only in 2D and only for phases 12 and 33, matching the cases of BM_Umfpack.
    if (dim == 2) b->Args({dim, g, 11, 12})->Args({dim, g, 11, 33});
  }
}
void cholmod_args(benchmark::internal::Benchmark* b) {
  for (const auto& [dim, g] : {std::pair{2, 300}, {3, 30}, {2, 1000}, {3, 58}})
    for (int phase : {12, 22, 33}) b->Args({dim, g, phase});
}
void prepare_args(benchmark::internal::Benchmark* b) {
  for (const auto& [dim, g] : {std::pair{2, 300}, {3, 30}, {2, 1000}, {3, 58}})
    for (int type : {10, 11, 14}) b->Args({dim, g, type});
}

// A single iteration means a phase 12 case times one factorisation from an empty handle, with no
// release of an earlier factor in it.
BENCHMARK(BM_Layer)->Apply(direct_args)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cholmod)->Apply(cholmod_args)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Umfpack)->ArgsProduct({{300, 1000}, {12, 33}})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareAndSolve)->Apply(prepare_args)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PCG)->ArgsProduct({{300, 1000}, {11, 14}})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCG)->Arg(300)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
