// MSMAT element, row, column and diagonal access on the finalised container.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "driver/string_helpers.hpp"
#include "sparse/msmat.hpp"
#include "sparse/msmat_internal.hpp"

namespace MSMAT {

namespace {

// Value at (i, i) of a finalised, sorted real container (0 when not stored).
double diag_value(const TSPARSEMATCONTAINER& M, int i) {
  int p;
  SMATLOCATECSRIDX_TYPE(M, i, i, p, 0);
  return p < 0 ? 0.0 : M.Values[p];
}

// Keeps the largest failing row seen by any thread.
void record_failure(std::atomic<int>& worst, int row) {
  int cur = worst.load(std::memory_order_relaxed);
  while (row > cur && !worst.compare_exchange_weak(cur, row, std::memory_order_relaxed)) {}
}

// Calls put(i, d) with the diagonal value d of every row i of a finalised, sorted
// real container, rows split over the memory-bound threads; put returns false for
// a failing row. Returns the largest failing row (-1: none).
template <class Put>
int for_each_diag(const TSPARSEMATCONTAINER& M, Put put) {
  const int n = M.nRows;
  std::atomic<int> worst{-1};
  MPARALLEL::TTHREADMODEGUARD threads(2);
#pragma omp parallel for schedule(static) if (threads.parallel())
  for (int i = 0; i < n; ++i)
    if (!put(i, diag_value(M, i))) record_failure(worst, i);
  return worst.load();
}

}  // namespace

void SMATLOCATECSRIDX_TYPE(const TSPARSEMATCONTAINER& M, int Row, int Col, int& Pos, int Mode) {
  assert(M.IsCSR && detail::load_flag(M.IsSorted) && "row search needs sorted compressed rows");
  assert(Row >= 0 && Row < M.nRows);
  const int* ja = M.ColIdx.data();
  int lo = M.RowIdx[Row];
  int hi = M.RowIdx[Row + 1] - 1;
  Pos = -1;
  if (hi < lo) return;  // empty row: -1 in every mode
  for (;;) {
    if (hi - lo <= 1) {
      if (ja[lo] == Col) Pos = lo;
      else if (ja[hi] == Col) Pos = hi;
      break;
    }
    const int m = lo + (hi - lo) / 2;
    if (ja[m] == Col) {
      Pos = m;
      break;
    }
    if (ja[m] > Col) hi = m;
    else lo = m;
  }
  if (Pos >= 0 || Mode == 0) return;
  if (Mode == 1) Pos = Col < ja[lo] ? lo : hi;
  else Pos = ja[hi] < Col ? hi : lo;
}

double SMATGETVALUE_REAL(TSPARSEMATCONTAINER& M, int Row, int Col, int& Pos) {
  detail::require_real(M, "SMatGetValue_real");
  detail::finalize_sorted(M);
  SMATLOCATECSRIDX_TYPE(M, Row, Col, Pos, 0);
  return Pos < 0 ? 0.0 : M.Values[Pos];
}

void SMATUPDATECSR(TSPARSEMATCONTAINER& M, double Value, int Row, int Col, int& Pos) {
  detail::require_real(M, "SMatUpdateCSR");
  Pos = -1;
  detail::finalize_sorted(M);
  int p;
  SMATLOCATECSRIDX_TYPE(M, Row, Col, p, 0);
  if (p >= 0) {
    M.Values[p] = Value;
    Pos = p;
    return;
  }
  // Numbers as the caller sees them: rows 1-based; columns 1-based, or from 0 for
  // a zero-based table.
  std::string text = "Error updating values in sparse matrix " + detail::display_name(M, false) +
                     ". The value with indices" + " " + ffmt::I(std::int64_t(Row) + 1, 10) + " " +
                     ffmt::I(std::int64_t(Col) + (M.ZeroBased ? 0 : 1), 10) + " was not initialized.";
  if (text.size() > 256) text.resize(256);
  MERROR::FATALEXIT(trimmed(text) + " Error in subroutine SMatUpdateCSR.", 1);
}

void SMATGETROWNNZS(TSPARSEMATCONTAINER& M, int Row, int& RowNNZ, bool PositiveOnly) {
  if (PositiveOnly) detail::require_real(M, "SMatGetRowNNZs");
  SMATFINALIZE(M);
  const int first_col = M.ZeroBased ? 1 : 0;  // column 0 of a zero-based table is not listed
  int count = 0;
  for (int k = M.RowIdx[Row]; k < M.RowIdx[Row + 1]; ++k)
    if (M.ColIdx[k] >= first_col && (!PositiveOnly || M.Values[k] > 0.0)) ++count;
  RowNNZ = count;
}

void SMATGETROWNNZINDICES(TSPARSEMATCONTAINER& M, int Row, std::span<int> Indices, bool PositiveOnly) {
  if (PositiveOnly) detail::require_real(M, "SMatGetRowNNZIndices");
  SMATFINALIZE(M);
  const int first_col = M.ZeroBased ? 1 : 0;
  std::size_t n = 0;
  for (int k = M.RowIdx[Row]; k < M.RowIdx[Row + 1]; ++k) {
    if (M.ColIdx[k] >= first_col && (!PositiveOnly || M.Values[k] > 0.0)) {
      assert(n < Indices.size());
      Indices[n++] = M.ColIdx[k];
    }
  }
}

int SMATGETROWNNZCOLUMNS(TSPARSEMATCONTAINER& M, int Row, std::vector<int>& Cols, bool PositiveOnly) {
  int n = 0;
  SMATGETROWNNZS(M, Row, n, PositiveOnly);
  Cols.resize(std::size_t(n));
  if (n > 0) SMATGETROWNNZINDICES(M, Row, Cols, PositiveOnly);
  return n;
}

void SMATGETCOLVECTOR(TSPARSEMATCONTAINER& M, int Col, int& First, int& Last, std::span<double> Vec,
                      bool Full) {
  detail::require_real(M, "SMatGetColVector");
  detail::finalize_sorted(M);
  std::fill(Vec.begin(), Vec.end(), 0.0);
  First = M.nRows - 1;
  Last = 0;
  assert(Vec.size() >= std::size_t(std::max(M.nRows, 0)));
  std::size_t next = 0;
  for (int i = 0; i < M.nRows; ++i) {
    int p;
    SMATLOCATECSRIDX_TYPE(M, i, Col, p, 0);
    if (p < 0) continue;
    if (Full) {
      Vec[i] = M.Values[p];
    } else {
      Vec[next++] = M.Values[p];
      First = std::min(First, p);
      Last = std::max(Last, p);
    }
  }
}

void SMATGETDIAG_REAL(TSPARSEMATCONTAINER& M, std::span<double> Diag, bool Check) {
  if (std::int64_t(Diag.size()) < M.nRows)
    MERROR::FATALEXIT("Output array allocation too small in SMatGetDiag_real", 1);
  detail::require_real(M, "SMatGetDiag_real");
  detail::finalize_sorted(M);
  const int row = for_each_diag(M, [&](int i, double d) {
    if (Check && !(d > 0.0)) return false;
    Diag[i] = d;
    return true;
  });
  if (row >= 0) {
    std::string value = ffmt::list_item(diag_value(M, row));
    TRIM(value);  // leading blanks; trimmed() drops the trailing ones
    MERROR::FATALEXIT("Critical failure in SMatGetDiag_real, matrix-diagonal is " + trimmed(value) + " at " +
                          std::to_string(row + 1),
                      1);
  }
}

void SMATGETINVDIAG_REAL(TSPARSEMATCONTAINER& M, std::span<double> InvDiag) {
  detail::require_real(M, "SMatGetInvDiag_real");
  detail::finalize_sorted(M);
  assert(std::int64_t(InvDiag.size()) >= M.nRows);
  const int row = for_each_diag(M, [&](int i, double d) {
    if (!(std::abs(d) > 0.0)) return false;
    InvDiag[i] = 1.0 / d;
    return true;
  });
  if (row >= 0)
    MERROR::FATALEXIT(
        "Critical failure in SMatGetInvDiag_real, matrix-diagonal is 0 at " + ffmt::I(row + 1, 6), 1);
}

void SMATGETDIAGIDX_TYPE(TSPARSEMATCONTAINER& M, std::span<int> DiagIdx) {
  detail::finalize_sorted(M);
  assert(std::int64_t(DiagIdx.size()) >= M.nRows);
  const int n = M.nRows;
  MPARALLEL::TTHREADMODEGUARD threads(2);
#pragma omp parallel for schedule(static) if (threads.parallel())
  for (int i = 0; i < n; ++i) {
    int p;
    SMATLOCATECSRIDX_TYPE(M, i, i, p, 0);
    DiagIdx[i] = p;
  }
}

void SMATGETBLOCKROWIDX(TSPARSEMATCONTAINER& M, std::span<const std::array<int, 2>> Blocks,
                        std::span<std::array<int, 2>> BlockIdx) {
  detail::finalize_sorted(M);
  assert(std::int64_t(BlockIdx.size()) >= M.nRows);
  // One saved count for the whole call, restored once: the blocks run one after
  // another, each in its own region.
  MPARALLEL::TTHREADMODEGUARD threads(2);
  for (const auto& block : Blocks) {
    const int r0 = block[0], r1 = block[1];
#pragma omp parallel for schedule(static) if (threads.parallel())
    for (int i = r0; i <= r1; ++i) {
      int lo, hi;
      SMATLOCATECSRIDX_TYPE(M, i, r0, lo, 1);
      SMATLOCATECSRIDX_TYPE(M, i, r1, hi, -1);
      // Without an entry on the searched side the bound searches name a position
      // on the wrong side (or -1 for an empty row): the range is then empty
      // (hi < lo), as the block preconditioners read it without testing columns.
      if (lo < 0 || M.ColIdx[lo] < r0) lo = M.RowIdx[i + 1];
      if (hi < 0 || M.ColIdx[hi] > r1) hi = M.RowIdx[i] - 1;
      BlockIdx[i] = {lo, hi};
    }
  }
}

}  // namespace MSMAT
