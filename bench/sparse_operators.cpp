// Sparse operators, each against a simple form in the same run:
//   * the matrix-vector product of a 1e6-row 2D Laplacian at 1 and all threads,
//     against a serial row loop;
//   * G^T Cd^-1 (SMATA_TMULTD_1) of a 20,000 x 4,000 Jacobian, 1 % filled, against
//     the transposed copy with its rows scaled in a loop;
//   * the 100^3 7-point Laplacian built from Kronecker products and sums, against
//     the assembly of its triplets;
//   * RCMSORT of that Laplacian with its nodes shuffled;
//   * the banded inverse (half-width 100) of a 3,000-row normal matrix, against
//     the dense Cholesky inverse DPOTRF/DPOTRI.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "driver/mparallel.hpp"
#include "sparse/msmat.hpp"
#include "sparse/msparsematrixpermutations.hpp"

extern "C" {
// The trailing size_t is the hidden length of the character argument that Fortran compilers
// append; callers pass 1 for "U".
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t);
void dpotri_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t);
}

namespace {

using MSMAT::TSPARSEMATCONTAINER;

// These settings are global and outlast a benchmark, so a benchmark that depends on the thread
// count has to set it again before its timed loop.
void set_threads(int n) {
  MPARALLEL::NCPU = n;
  MPARALLEL::NCPUsLow = n;
  omp_set_num_threads(n);
}

// Tridiagonal 2, -1 of order n.
void second_difference(TSPARSEMATCONTAINER& c, int n) {
  // v[k] is the value on the diagonal shifted by s[k], so the two lists must keep the same order
  // and length.
  const std::vector<double> v{-1.0, 2.0, -1.0};
  const std::vector<int> s{-1, 0, 1};
  MSMAT::SMATCREATESHIFTEDDIAGONAL(c, v, s, n, n);
}

// I (x) I (x) T + I (x) T (x) I + T (x) I (x) I of order n^3.
void kronecker_laplacian(TSPARSEMATCONTAINER& lap, int n) {
  // With unknowns numbered x + n * (y + n * z), the last Kronecker factor runs fastest: a couples
  // neighbours 1 apart, b those n apart and c those n^2 apart. The three diagonals of 2 add up to
  // 6, the value the triplet form writes directly.
  TSPARSEMATCONTAINER t, i, it, ii, a, b, c, ab, tmp;
  second_difference(t, n);
  MSMAT::SMATCREATEIDENTITY(i, n);
  MSMAT::SMATKRONECKERPRODREAL(i, i, ii);
  MSMAT::SMATKRONECKERPRODREAL(ii, t, a);
  MSMAT::SMATKRONECKERPRODREAL(i, t, it);
  MSMAT::SMATKRONECKERPRODREAL(it, i, b);
  MSMAT::SMATKRONECKERPRODREAL(t, ii, c);
  MSMAT::SMATASUMB(a, b, ab);
  MSMAT::SMATFINALIZE(ab);
  MSMAT::SMATASUMB(ab, c, lap);
  MSMAT::SMATFINALIZE(lap);
}

// The same matrix from its triplets (the simple form).
void triplet_laplacian(TSPARSEMATCONTAINER& lap, int n) {
  const int N = n * n * n;
  // 7 N is an upper bound for the capacity; the boundary nodes lack 6 n^2 neighbours, so n = 100
  // stores 6,940,000 entries.
  MSMAT::SMATCREATE(lap, N, N, "L", false, false, 7 * N);
  int status;
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const int p = x + n * (y + n * z);
        MSMAT::SMATADD_REAL(lap, 6.0, p, p, status);
        // The guards matter although p - 1 is mostly a valid index: for n = 100, node 100 has x =
        // 0, and p - 1 = 99 is the far end of the previous grid line, not a neighbour.
        if (x > 0) MSMAT::SMATADD_REAL(lap, -1.0, p, p - 1, status);
        if (x + 1 < n) MSMAT::SMATADD_REAL(lap, -1.0, p, p + 1, status);
        if (y > 0) MSMAT::SMATADD_REAL(lap, -1.0, p, p - n, status);
        if (y + 1 < n) MSMAT::SMATADD_REAL(lap, -1.0, p, p + n, status);
        if (z > 0) MSMAT::SMATADD_REAL(lap, -1.0, p, p - n * n, status);
        if (z + 1 < n) MSMAT::SMATADD_REAL(lap, -1.0, p, p + n * n, status);
      }
  MSMAT::SMATFINALIZE(lap);
}

// 2D 5-point Laplacian of 1000 x 1000 nodes.
TSPARSEMATCONTAINER& laplacian_2d() {
  // 10^6 rows with 5 entries each, less the 4 * 1000 neighbours missing at the edges: 4,996,000
  // entries.
  static TSPARSEMATCONTAINER m = [] {
    TSPARSEMATCONTAINER t, i, a, b, l;
    second_difference(t, 1000);
    MSMAT::SMATCREATEIDENTITY(i, 1000);
    MSMAT::SMATKRONECKERPRODREAL(i, t, a);
    MSMAT::SMATKRONECKERPRODREAL(t, i, b);
    MSMAT::SMATASUMB(a, b, l);
    MSMAT::SMATFINALIZE(l);
    return l;
  }();
  return m;
}

TSPARSEMATCONTAINER& jacobian() {
  static TSPARSEMATCONTAINER g = [] {
    TSPARSEMATCONTAINER m;
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::uniform_int_distribution<int> col(0, 3999);
    MSMAT::SMATCREATE(m, 20000, 4000, "G", false, false, 800000);
    int status;
    // 40 draws in each of 20,000 rows make the 800,000 entries reserved, 1 % of the matrix.
    // Columns are drawn with replacement, so a row can hit one twice; after merging, the count is
    // slightly lower.
    for (int i = 0; i < 20000; ++i)
      for (int k = 0; k < 40; ++k) MSMAT::SMATADD_REAL(m, u(gen) - 0.5, i, col(gen), status);
    MSMAT::SMATFINALIZE(m);
    MSMAT::SMATFILTER(m);  // a Jacobian stores each position once
    return m;
  }();
  return g;
}

std::vector<double>& data_variances() {
  static std::vector<double> d = [] {
    std::vector<double> x(20000);
    // The variances run from 1e-4 to 1.7e-3 and are never zero, as the division by them requires.
    for (std::size_t k = 0; k < x.size(); ++k) x[k] = 1e-4 * (1.0 + double(k % 17));
    return x;
  }();
  return d;
}

// A banded normal matrix of 3,000 parameters: G^T G of a Jacobian whose rows
// couple neighbouring parameters, plus a damping diagonal.
TSPARSEMATCONTAINER& normal_matrix() {
  static TSPARSEMATCONTAINER n = [] {
    const int np = 3000, nd = 6000;
    TSPARSEMATCONTAINER g, gt, c, damp, out;
    std::mt19937 gen(8);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> off(0, 30);
    MSMAT::SMATCREATE(g, nd, np, "G");
    int status;
    for (int i = 0; i < nd; ++i) {
      // The first column advances by one every two rows (i = 100 gives 50) and stops at 2969, so
      // that with the largest offset of 30 the last column is 2999, still inside the matrix.
      // Entries of one row lie at most 30 columns apart, which limits the half-width of G^T G to
      // 30.
      const int c0 = std::min(np - 31, (i * np) / nd);
      for (int k = 0; k < 6; ++k) MSMAT::SMATADD_REAL(g, u(gen), i, c0 + off(gen), status);
    }
    MSMAT::SMATGETTRANSPOSE(g, gt);
    MSMAT::SMATAMULTB(gt, g, c);
    // G^T G alone is only positive semidefinite, for instance when a parameter is hit by no row.
    // Adding the unit diagonal makes the matrix positive definite, which the Cholesky reference
    // needs.
    const std::vector<double> d(np, 1.0);
    MSMAT::SMATCREATEDIAGONALMATRIX(damp, d);
    MSMAT::SMATASUMB(c, damp, out);
    MSMAT::SMATFINALIZE(out);
    return out;
  }();
  return n;
}

// ---- matrix-vector product -----------------------------------------------------

void BM_MatVec(benchmark::State& state) {
  set_threads(int(state.range(0)));
  TSPARSEMATCONTAINER& a = laplacian_2d();
  std::vector<double> x(std::size_t(a.nCols), 1.0), y(std::size_t(a.nRows));
  for (std::size_t k = 0; k < x.size(); ++k) x[k] = double(k % 13);
  for (auto _ : state) {
    MSMAT::SMATAMULTV_VECTOR(a, x, y);
    benchmark::DoNotOptimize(y.data());
  }
  // Items are stored entries, counted the same way in the serial loop, so the two rates compare
  // directly.
  state.SetItemsProcessed(state.iterations() * a.nnz);
}
BENCHMARK(BM_MatVec)->Arg(1)->Arg(omp_get_num_procs())->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_MatVecSerialLoop(benchmark::State& state) {
  TSPARSEMATCONTAINER& a = laplacian_2d();
  std::vector<double> x(std::size_t(a.nCols), 1.0), y(std::size_t(a.nRows));
  for (std::size_t k = 0; k < x.size(); ++k) x[k] = double(k % 13);
  for (auto _ : state) {
    for (int i = 0; i < a.nRows; ++i) {
      double s = 0.0;
      // Zero-based compressed rows: row i owns the entries from RowIdx[i] up to, but not
      // including, RowIdx[i + 1].
      for (int k = a.RowIdx[i]; k < a.RowIdx[i + 1]; ++k) s += a.Values[k] * x[a.ColIdx[k]];
      y[i] = s;
    }
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * a.nnz);
}
BENCHMARK(BM_MatVecSerialLoop)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- G^T Cd^-1 ----------------------------------------------------------------

void BM_GtCdInv(benchmark::State& state) {
  set_threads(int(state.range(0)));
  TSPARSEMATCONTAINER c;
  for (auto _ : state) {
    MSMAT::SMATA_TMULTD_1(jacobian(), data_variances(), c);
    benchmark::DoNotOptimize(c.Values.data());
  }
}
BENCHMARK(BM_GtCdInv)->Arg(1)->Arg(omp_get_num_procs())->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GtCdInvTransposeAndScale(benchmark::State& state) {
  set_threads(1);
  TSPARSEMATCONTAINER c;
  const std::vector<double>& d = data_variances();
  for (auto _ : state) {
    MSMAT::SMATGETTRANSPOSE(jacobian(), c);
    // A column of the transpose is a row of G, that is a datum, so the column index selects the
    // variance. Using the row index would pick a parameter instead.
    for (std::int64_t k = 0; k < c.nnz; ++k) c.Values[k] /= d[c.ColIdx[k]];
    benchmark::DoNotOptimize(c.Values.data());
  }
}
BENCHMARK(BM_GtCdInvTransposeAndScale)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- 100^3 Laplacian ----------------------------------------------------------

void BM_LaplacianKronecker(benchmark::State& state) {
  set_threads(int(state.range(0)));
  TSPARSEMATCONTAINER lap;
  for (auto _ : state) {
    kronecker_laplacian(lap, 100);
    benchmark::DoNotOptimize(lap.Values.data());
  }
  state.counters["nnz"] = double(lap.nnz);
}
BENCHMARK(BM_LaplacianKronecker)
    ->Arg(1)
    ->Arg(omp_get_num_procs())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_LaplacianTriplets(benchmark::State& state) {
  set_threads(int(state.range(0)));
  TSPARSEMATCONTAINER lap;
  for (auto _ : state) {
    triplet_laplacian(lap, 100);
    benchmark::DoNotOptimize(lap.Values.data());
  }
}
BENCHMARK(BM_LaplacianTriplets)
    ->Arg(1)
    ->Arg(omp_get_num_procs())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_RcmSortShuffledLaplacian(benchmark::State& state) {
  set_threads(1);
  TSPARSEMATCONTAINER lap, shuffled;
  kronecker_laplacian(lap, 100);
  std::vector<int> p(std::size_t(lap.nRows));
  std::iota(p.begin(), p.end(), 0);
  // The fixed seed gives every run with the same library the same shuffle, so timings refer to the
  // same starting order.
  std::shuffle(p.begin(), p.end(), std::mt19937(2));
  std::vector<int> perm;
  for (auto _ : state) {
    // RCMSORT reorders its matrix in place, so each pass needs a newly shuffled one; otherwise the
    // second pass would time the sorting of an already sorted matrix. The copy and the permutation
    // are kept out of the measured time.
    state.PauseTiming();
    MSMAT::SMATCREATECOPY(lap, shuffled);
    MSPARSEMATRIXPERMUTATIONS::SYMPERM(shuffled, p);
    state.ResumeTiming();
    MSPARSEMATRIXPERMUTATIONS::RCMSORT(shuffled, perm);
    benchmark::DoNotOptimize(shuffled.Values.data());
  }
}
// The pass count is fixed because the untimed preparation is repeated with each pass and would
// lengthen the run without showing in the result.
BENCHMARK(BM_RcmSortShuffledLaplacian)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// ---- banded inverse -------------------------------------------------------------

void BM_BandedInverse(benchmark::State& state) {
  set_threads(int(state.range(0)));
  TSPARSEMATCONTAINER inv;
  int status;
  for (auto _ : state) {
    // The matrix has half-width 30 but its inverse is in general full; the half-width of 100
    // limits which part of it is computed, whereas the dense reference yields a whole triangle.
    MSMAT::SMATINVERT(normal_matrix(), inv, status, 100, true);
    MSMAT::SMATFINALIZE(inv);
    benchmark::DoNotOptimize(inv.Values.data());
  }
  // The counter shows the status of the last inversion only.
  state.counters["status"] = status;
}
BENCHMARK(BM_BandedInverse)->Arg(1)->Arg(omp_get_num_procs())->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DenseCholeskyInverse(benchmark::State& state) {
  set_threads(int(state.range(0)));
  TSPARSEMATCONTAINER& n = normal_matrix();
  std::vector<double> dense(std::size_t(n.nRows) * n.nCols), work(dense.size());
  // The matrix is symmetric, so it makes no difference to LAPACK whether the dense array is filled
  // by rows or by columns.
  MSMAT::SMATTODENSE(n, dense);
  const int order = n.nRows;
  int info;
  for (auto _ : state) {
    // Both LAPACK calls overwrite their array, so every pass restores the matrix first; without
    // this the second pass would factor the previous inverse. The copy of 9 million doubles, 72
    // MB, counts in the measured time.
    work = dense;
    dpotrf_("U", &order, work.data(), &order, &info, 1);
    // DPOTRI expects the factor just left by DPOTRF, with the same "U", and fills only the upper
    // triangle of the inverse.
    dpotri_("U", &order, work.data(), &order, &info, 1);
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_DenseCholeskyInverse)
    ->Arg(1)
    ->Arg(omp_get_num_procs())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  laplacian_2d();  // operands built before any timing
  jacobian();
  normal_matrix();
  // Initialize removes the flags it recognises from argv, so whatever is left is reported as an
  // error and ends the program before a benchmark runs.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
