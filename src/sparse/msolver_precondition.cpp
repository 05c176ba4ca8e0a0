// MSOLVER preconditioners: block symmetric Gauss-Seidel, ILU(0) (real and
// complex), block ILUT and whole-matrix ILUT.
#include <omp.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <complex>
#include <new>

#include "driver/mparallel.hpp"
#include "driver/out_of_memory.hpp"
#include "numerics/ilut.hpp"
#include "numerics/ilut_core.hpp"
#include "sparse/msmat_internal.hpp"
#include "sparse/msolver.hpp"
#include "sparse/msolver_internal.hpp"

namespace MSOLVER {

namespace {

// Code of a block whose work arrays could not be allocated (no factorisation code).
constexpr int kWorkAllocFailed = INT_MIN;

// Ends the run when a factor's positions cannot be indexed by 32-bit integers.
void require_32bit_positions(std::int64_t length) {
  if (length > INT_MAX) MSMAT::detail::fatal_out_of_memory();
}

// ILU(0) on A's pattern, values of type T (double or complex).
template <class T>
void factorise_lu0(MSMAT::TSPARSEMATCONTAINER& A, const MSMAT::smat_vector<T>& values,
                   MSMAT::smat_vector<T>& F) {
  const int n = A.nRows;
  std::vector<int> diag;
  MSMAT::detail::resize_array(diag, n);
  // Finalises and sorts A first, so the copy below is taken in the sorted order.
  MSMAT::SMATGETDIAGIDX_TYPE(A, diag);
  const std::int64_t nnz = A.nnz;
  MSMAT::detail::resize_array(F, nnz);
  std::copy_n(values.begin(), nnz, F.begin());
  std::vector<int> marker;  // marker[c]: position of column c in the current row, or -1
  MSMAT::detail::resize_array(marker, std::max(A.nRows, A.nCols));
  std::fill(marker.begin(), marker.end(), -1);
  const int* ia = A.RowIdx.data();
  const int* ja = A.ColIdx.data();
  T* f = F.data();
  for (int i = 0; i < n; ++i) {
    for (int p = ia[i]; p < ia[i + 1]; ++p) marker[ja[p]] = p;
    for (int p = ia[i]; p < diag[i]; ++p) {  // sorted row: the entries left of the diagonal
      const int k = ja[p];
      const T t = f[p] * f[diag[k]];  // f[diag[k]] holds 1 / pivot of row k
      f[p] = t;
      for (int q = diag[k] + 1; q < ia[k + 1]; ++q) {
        const int w = marker[ja[q]];
        if (w >= 0) f[w] -= f[q] * t;  // no fill: updates outside the pattern are dropped
      }
    }
    // A missing or exactly zero pivot ends the factorisation without a message,
    // leaving the rows from i on incomplete (a NaN pivot goes on).
    if (diag[i] < 0 || f[diag[i]] == T(0.0)) return;
    f[diag[i]] = T(1.0) / f[diag[i]];
    for (int p = ia[i]; p < ia[i + 1]; ++p) marker[ja[p]] = -1;
  }
}

}  // namespace

void APPLY_BPRECONDITION_BSOR(std::span<const int> ColIdx, std::span<const double> Values,
                              std::span<const std::array<int, 2>> BlockRowIdx, std::span<const int> DiagIdx,
                              std::span<const double> InvDiag, std::span<const double> r, std::span<double> z,
                              std::span<const std::array<int, 2>> Blocks) {
  const int nb = int(Blocks.size());
  const int* ja = ColIdx.data();
  const double* a = Values.data();
  const std::array<int, 2>* range = BlockRowIdx.data();
  const int* diag = DiagIdx.data();
  const double* inv = InvDiag.data();
  const double* rp = r.data();
  double* zp = z.data();
  const std::array<int, 2>* blocks = Blocks.data();
  const bool parallel = MPARALLEL::STARTOPENMP(2);
#pragma omp parallel for schedule(static) if (parallel)
  for (int b = 0; b < nb; ++b) {
    const int s = blocks[b][0], e = blocks[b][1];
    // Forward: y = D (D+L)^-1 r, row by row with the in-block entries left of the diagonal.
    for (int i = s; i <= e; ++i) {
      double zi = rp[i];
      for (int p = range[i][0]; p < diag[i]; ++p) {
        const int j = ja[p];
        zi -= a[p] * inv[j] * zp[j];
      }
      zp[i] = zi;
    }
    // Backward: (D+U) z = y with the in-block entries right of the diagonal.
    for (int i = e; i >= s; --i) {
      double zi = zp[i];
      for (int p = range[i][1]; p > diag[i]; --p) zi -= a[p] * zp[ja[p]];
      zp[i] = zi * inv[i];
    }
  }
}

void COMPUTE_PRECONDITION_LU0_REAL(MSMAT::TSPARSEMATCONTAINER& A, TSOLVERSETTINGS& S) {
  assert(!A.IsComplex);
  factorise_lu0(A, A.Values, S.PrecValues);
}

void COMPUTE_PRECONDITION_LU0_COMPLEX(MSMAT::TSPARSEMATCONTAINER& A, TSOLVERSETTINGS& S) {
  assert(A.IsComplex);
  factorise_lu0(A, A.CValues, S.PrecCValues);
}

void BLUT_FACTORIZATION_REAL(int n, const double* Values, const int* ColIdx,
                             const std::array<int, 2>* RowRange, int Fill, double DropTol, double* FacValues,
                             int* FacColIdx, int* FacDiagPtr, int Capacity, double* WorkRow, int* WorkIdx,
                             int ColOffset, int& ErrorCode) {
  const auto block_rows = [RowRange](int i) {
    return std::pair<int, int>{RowRange[i][0], RowRange[i][1] + 1};
  };
  ilut_core::factorise(n, Values, ColIdx, block_rows, ColOffset, Fill, DropTol, FacValues, FacColIdx,
                       FacDiagPtr, Capacity, WorkRow, WorkIdx, ErrorCode);
}

void COMPUTE_PRECONDITION_BLUT_REAL(MSMAT::TSPARSEMATCONTAINER& A, TSOLVERSETTINGS& S) {
  assert(!A.IsComplex);
  assert(S.nBlocks == int(S.Blocks.size()));
  std::vector<std::array<int, 2>> range;
  MSMAT::detail::resize_array(range, A.nRows);
  MSMAT::SMATGETBLOCKROWIDX(A, S.Blocks, range);

  const int nb = int(S.Blocks.size());
  const std::array<int, 2>* blocks = S.Blocks.data();
  int dmax = 0;
  for (int b = 0; b < nb; ++b) dmax = std::max(dmax, blocks[b][1] - blocks[b][0] + 1);
  const int fill = S.LUTFill;
  const double droptol = S.LUTDropTol;
  // Column length: room for dmax rows of at most 2 fill entries and the pivots.
  const std::int64_t C = std::max<std::int64_t>(0, std::int64_t(dmax) * (2 * std::int64_t(fill) + 1));
  require_32bit_positions(C);
  MSMAT::detail::resize_array(S.BLUTValues, C * nb);
  MSMAT::detail::resize_array(S.BLUTColIdx, C * nb);
  MSMAT::detail::resize_array(S.BLUTDiagPtr, std::int64_t(dmax) * nb);

  std::vector<int> codes(std::size_t(nb), 0);
  const double* a = A.Values.data();
  const int* ja = A.ColIdx.data();
  double* V = S.BLUTValues.data();
  int* J = S.BLUTColIdx.data();
  int* D = S.BLUTDiagPtr.data();
  const bool parallel = MPARALLEL::STARTOPENMP(2);
#pragma omp parallel for schedule(static) if (parallel)
  for (int b = 0; b < nb; ++b) {
    const int f = blocks[b][0];
    const int n = blocks[b][1] - f + 1;
    std::vector<double> work_row;
    std::vector<int> work_idx;
    try {
      const out_of_memory::CatchesBadAlloc catches;  // reported below, after the region
      work_row.resize(std::size_t(std::max(n, 0)) + 1);
      work_idx.resize(2 * std::size_t(std::max(n, 0)));
    } catch (const std::bad_alloc&) {
      codes[b] = kWorkAllocFailed;
      continue;
    }
    // At most 2 n fill positions are needed, below the column length C.
    const int capacity = int(std::max<std::int64_t>(0, 2 * std::int64_t(n) * fill));
    BLUT_FACTORIZATION_REAL(n, a, ja, range.data() + f, fill, droptol, V + b * C, J + b * C,
                            D + std::int64_t(b) * dmax, capacity, work_row.data(), work_idx.data(), f,
                            codes[b]);
  }

  // Several failing blocks: the lowest-numbered one is reported.
  for (int code : codes) {
    if (code == kWorkAllocFailed) MSMAT::detail::fatal_out_of_memory();
    if (code != 0) detail::fatal_factorization(code);
  }
}

void APPLY_BPRECONDITION_BLUT(std::span<const std::array<int, 2>> Blocks, std::span<const double> r,
                              std::span<double> z, std::span<const double> BLUTValues,
                              std::span<const int> BLUTColIdx, std::span<const int> BLUTDiagPtr) {
  const int nb = int(Blocks.size());
  if (nb == 0) return;
  const std::int64_t C = std::int64_t(BLUTValues.size()) / nb;
  const std::int64_t dmax = std::int64_t(BLUTDiagPtr.size()) / nb;
  assert(std::int64_t(BLUTColIdx.size()) == C * nb);
  const std::array<int, 2>* blocks = Blocks.data();
  const double* rp = r.data();
  double* zp = z.data();
  const double* V = BLUTValues.data();
  const int* J = BLUTColIdx.data();
  const int* D = BLUTDiagPtr.data();
  const bool parallel = MPARALLEL::STARTOPENMP(2);
#pragma omp parallel for schedule(static) if (parallel)
  for (int b = 0; b < nb; ++b) {
    const int f = blocks[b][0];
    const int n = blocks[b][1] - f + 1;
    if (n < 1) continue;
    // The block's factor in local numbering: the whole-matrix transposed solve on
    // the block's rows. The transposed solve is kept as the solvers have always
    // applied it; for the symmetric systems of the conjugate gradients a factor
    // that drops nothing gives the same result as (LU)^-1.
    LUTSOL(n, rp + f, zp + f, V + b * C, J + b * C, D + b * dmax);
  }
}

void COMPUTE_PRECONDITION_LUT_REAL(MSMAT::TSPARSEMATCONTAINER& A, TSOLVERSETTINGS& S) {
  assert(!A.IsComplex);
  MSMAT::SMATFINALIZE(A);
  const int n = A.nRows;
  const std::int64_t K = 2 * std::int64_t(n) * S.LUTFill + 2;
  require_32bit_positions(K);
  MSMAT::detail::resize_array(S.PrecValues, K);
  MSMAT::detail::resize_array(S.LUTColIdx, K);
  MSMAT::detail::resize_array(S.LUTDiagPtr, std::int64_t(n) + 1);
  std::vector<int> work_idx;
  MSMAT::detail::resize_array(work_idx, 2 * std::int64_t(n));
  std::vector<double> work_row;
  MSMAT::detail::resize_array(work_row, n);
  int iwk = int(std::max<std::int64_t>(K, 0));
  int code = 0;
  ILUT(n, A.Values.data(), A.ColIdx.data(), A.RowIdx.data(), S.LUTFill, S.LUTDropTol, S.PrecValues.data(),
       S.LUTColIdx.data(), S.LUTDiagPtr.data(), iwk, work_row.data(), work_idx.data(), code);
  if (code != 0) detail::fatal_factorization(code);
}

}  // namespace MSOLVER
