// Sparse algebra: the normal matrix G^T G of a realistic Jacobian (5,000 x 1,000,
// 1 % filled) through the copying transpose and the product, and the sum of two
// constraint matrices (200,000 x 200,000, 5 entries per row), each on the
// two-pass path, the one-pass row merge (result sorted afterwards, as its callers
// finalise it), CXSparse (with the double transpose that sorts its rows) and a
// simple reference form: the dense BLAS product, and the accumulation of sorted
// triplets. Last the in-place transpose against the copy.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <suitesparse/cs.h>

#include <random>
#include <vector>

#include "driver/mparallel.hpp"
#include "numerics/blas_lapack.hpp"
#include "sparse/msmat.hpp"
#include "sparse/msmathelper.hpp"

namespace {

using MSMAT::TSPARSEMATCONTAINER;

void set_threads(int n) {
  MPARALLEL::NCPU = n;
  MPARALLEL::NCPUsLow = n;
  omp_set_num_threads(n);
}

void random_fill(TSPARSEMATCONTAINER& m, int rows, int cols, double density, unsigned seed,
                 const char* name) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  MSMAT::SMATCREATE(m, rows, cols, name);
  int status;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j)
      if (u(gen) < density) MSMAT::SMATADD_REAL(m, u(gen) - 0.5, i, j, status);
  MSMAT::SMATFINALIZE(m);
}

TSPARSEMATCONTAINER& jacobian() {
  static TSPARSEMATCONTAINER g = [] {
    TSPARSEMATCONTAINER m;
    random_fill(m, 5000, 1000, 0.01, 3, "G");
    return m;
  }();
  return g;
}

// A constraint matrix: each row the difference of a parameter with four
// neighbours at random offsets.
void constraints(TSPARSEMATCONTAINER& m, int n, unsigned seed, const char* name) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> col(0, n - 1);
  MSMAT::SMATCREATE(m, n, n, name, false, false, 5 * n);
  int status;
  for (int i = 0; i < n; ++i) {
    MSMAT::SMATADD_REAL(m, 4.0, i, i, status);
    for (int k = 0; k < 4; ++k) MSMAT::SMATADD_REAL(m, -1.0, i, col(gen), status);
  }
  MSMAT::SMATFINALIZE(m);
}

constexpr int kConstraintRows = 200000;
TSPARSEMATCONTAINER& bv() {
  static TSPARSEMATCONTAINER m = [] {
    TSPARSEMATCONTAINER x;
    constraints(x, kConstraintRows, 11, "Bv");
    return x;
  }();
  return m;
}
TSPARSEMATCONTAINER& bh() {
  static TSPARSEMATCONTAINER m = [] {
    TSPARSEMATCONTAINER x;
    constraints(x, kConstraintRows, 12, "Bh");
    return x;
  }();
  return m;
}

// The compressed rows of M as the compressed columns of M^T.
cs_di as_columns_of_transpose(TSPARSEMATCONTAINER& M) {
  cs_di c{};
  c.nzmax = int(M.nnz);
  c.m = M.nCols;
  c.n = M.nRows;
  c.p = M.RowIdx.data();
  c.i = M.ColIdx.data();
  c.x = M.Values.data();
  c.nz = -1;
  return c;
}

// Sorted rows from a CXSparse result: two transposes.
cs_di* sorted(cs_di* c) {
  cs_di* t = cs_di_transpose(c, 1);
  cs_di_spfree(c);
  cs_di* s = cs_di_transpose(t, 1);
  cs_di_spfree(t);
  return s;
}

// ---- G^T G -------------------------------------------------------------------

void BM_GtG_TwoPass(benchmark::State& state) {
  set_threads(int(state.range(0)));
  TSPARSEMATCONTAINER gt, n;
  for (auto _ : state) {
    MSMAT::SMATGETTRANSPOSE(jacobian(), gt);
    MSMAT::SMATAMULTB(gt, jacobian(), n, true);
    benchmark::DoNotOptimize(n.Values.data());
  }
  state.counters["nnz"] = double(n.nnz);
}
BENCHMARK(BM_GtG_TwoPass)->Arg(1)->Arg(omp_get_num_procs())->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GtG_RowMerge(benchmark::State& state) {
  set_threads(1);
  TSPARSEMATCONTAINER gt, n;
  for (auto _ : state) {
    MSMAT::SMATGETTRANSPOSE(jacobian(), gt);
    MSMAT::SMATFINALIZE(gt);
    MSMAT::SMATCREATE(n, gt.nRows, jacobian().nCols, "N", true);
    int nnz;
    TSPARSEMATCONTAINER& g = jacobian();
    MSMATHELPER::SMATHELPERAMULTB(
        {gt.Values.data(), std::size_t(gt.nnz)}, {gt.ColIdx.data(), std::size_t(gt.nnz)},
        {gt.RowIdx.data(), std::size_t(gt.nRows) + 1}, g.nCols, {g.Values.data(), std::size_t(g.nnz)},
        {g.ColIdx.data(), std::size_t(g.nnz)}, {g.RowIdx.data(), std::size_t(g.nRows) + 1}, n.Values,
        n.ColIdx, {n.RowIdx.data(), n.RowIdx.size()}, nnz);
    n.nnz = nnz;
    MSMAT::SMATFINALIZE(n);  // sorts the rows and cuts the arrays, as its readers do
    benchmark::DoNotOptimize(n.Values.data());
  }
}
BENCHMARK(BM_GtG_RowMerge)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GtG_CXSparse(benchmark::State& state) {
  set_threads(1);
  TSPARSEMATCONTAINER gt;
  for (auto _ : state) {
    MSMAT::SMATGETTRANSPOSE(jacobian(), gt);
    MSMAT::SMATFINALIZE(gt);
    // C = Gt G in rows is C^T = G^T Gt in columns: columns of G^T are rows of G.
    cs_di a = as_columns_of_transpose(jacobian()), b = as_columns_of_transpose(gt);
    cs_di* c = sorted(cs_di_multiply(&a, &b));
    benchmark::DoNotOptimize(c->x);
    cs_di_spfree(c);
  }
}
BENCHMARK(BM_GtG_CXSparse)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GtG_DenseBLAS(benchmark::State& state) {
  set_threads(int(state.range(0)));
  TSPARSEMATCONTAINER& g = jacobian();
  std::vector<double> d(std::size_t(g.nRows) * g.nCols), n(std::size_t(g.nCols) * g.nCols);
  MSMAT::SMATTODENSE(g, d);
  const int m = g.nCols, k = g.nRows;
  const double one = 1.0, zero = 0.0;
  for (auto _ : state) {
    dgemm_("T", "N", &m, &m, &k, &one, d.data(), &k, d.data(), &k, &zero, n.data(), &m, 1, 1);
    benchmark::DoNotOptimize(n.data());
  }
}
BENCHMARK(BM_GtG_DenseBLAS)->Arg(1)->Arg(omp_get_num_procs())->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Bv + Bh --------------------------------------------------------------------

void BM_Sum_TwoPass(benchmark::State& state) {
  set_threads(int(state.range(0)));
  TSPARSEMATCONTAINER c;
  for (auto _ : state) {
    MSMAT::SMATASUMB(bv(), bh(), c);
    benchmark::DoNotOptimize(c.Values.data());
  }
}
BENCHMARK(BM_Sum_TwoPass)->Arg(1)->Arg(omp_get_num_procs())->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sum_RowMerge(benchmark::State& state) {
  set_threads(1);
  TSPARSEMATCONTAINER c;
  TSPARSEMATCONTAINER &a = bv(), &b = bh();
  for (auto _ : state) {
    MSMAT::SMATCREATE(c, a.nRows, a.nCols, "C", true, false, 1);
    int nnz;
    MSMATHELPER::SMATHELPERASUMB({a.Values.data(), std::size_t(a.nnz)}, {a.ColIdx.data(), std::size_t(a.nnz)},
                                 {a.RowIdx.data(), std::size_t(a.nRows) + 1}, a.nCols,
                                 {b.Values.data(), std::size_t(b.nnz)}, {b.ColIdx.data(), std::size_t(b.nnz)},
                                 {b.RowIdx.data(), std::size_t(b.nRows) + 1}, c.Values, c.ColIdx,
                                 {c.RowIdx.data(), c.RowIdx.size()}, nnz);
    c.nnz = nnz;
    MSMAT::SMATFINALIZE(c);
    benchmark::DoNotOptimize(c.Values.data());
  }
}
BENCHMARK(BM_Sum_RowMerge)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sum_CXSparse(benchmark::State& state) {
  set_threads(1);
  for (auto _ : state) {
    cs_di a = as_columns_of_transpose(bv()), b = as_columns_of_transpose(bh());
    cs_di* c = sorted(cs_di_add(&a, &b, 1.0, 1.0));
    benchmark::DoNotOptimize(c->x);
    cs_di_spfree(c);
  }
}
BENCHMARK(BM_Sum_CXSparse)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: both matrices as triplets, finalised (sorted rows) and merged.
void BM_Sum_SortedTriplets(benchmark::State& state) {
  set_threads(1);
  TSPARSEMATCONTAINER c;
  for (auto _ : state) {
    MSMAT::SMATCREATE(c, kConstraintRows, kConstraintRows, "C", false, false, int(bv().nnz + bh().nnz));
    int status;
    for (TSPARSEMATCONTAINER* m : {&bv(), &bh()})
      for (int i = 0; i < m->nRows; ++i)
        for (int k = m->RowIdx[i]; k < m->RowIdx[i + 1]; ++k)
          MSMAT::SMATADD_REAL(c, m->Values[k], i, m->ColIdx[k], status);
    MSMAT::SMATFINALIZE(c);
    MSMAT::SMATFILTER(c);
    benchmark::DoNotOptimize(c.Values.data());
  }
}
BENCHMARK(BM_Sum_SortedTriplets)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- transposes ----------------------------------------------------------------

void BM_Transpose_InPlace(benchmark::State& state) {
  set_threads(1);
  TSPARSEMATCONTAINER g;
  MSMAT::SMATCREATECOPY(jacobian(), g);
  for (auto _ : state) {
    MSMAT::SMATTRANSPOSE(g);
    benchmark::DoNotOptimize(g.Values.data());
  }
}
BENCHMARK(BM_Transpose_InPlace)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Transpose_Copy(benchmark::State& state) {
  set_threads(1);
  TSPARSEMATCONTAINER gt;
  for (auto _ : state) {
    MSMAT::SMATGETTRANSPOSE(jacobian(), gt);
    benchmark::DoNotOptimize(gt.Values.data());
  }
}
BENCHMARK(BM_Transpose_Copy)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The operands are built before any timing.
  jacobian();
  bv();
  bh();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
