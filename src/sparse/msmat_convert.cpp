// MSMAT dense conversions, copies, NUMA redistribution and the dense matrix table.
#include <omp.h>

#include <algorithm>
#include <climits>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "sparse/msmat.hpp"
#include "sparse/msmat_internal.hpp"

namespace MSMAT {

// Moves matrices between compressed rows and column-major dense arrays, copies whole matrices or
// their leading rows, reallocates storage for NUMA and prints dense tables. Row pointers are only
// meaningful after finalisation, so the readers finalise their source first, while the NUMA step
// asserts that it has already happened. Full copies and full patterns write the arrays directly
// and set the flags themselves; partial copies and zero-skipping conversions add entry by entry
// and finalise at the end. Finalising may change a source, which is why sources are not const.
void SMATTODENSE(TSPARSEMATCONTAINER& M, std::span<double> Dense) {
  detail::require_real(M, "SMatToDense");
  SMATFINALIZE(M);
  const int nr = M.nRows, nc = M.nCols;
  assert(std::int64_t(Dense.size()) >= std::int64_t(nr) * nc);
  double* d = Dense.data();
  const int* ia = M.RowIdx.data();
  const int* ja = M.ColIdx.data();
  const double* a = M.Values.data();
  MPARALLEL::TTHREADMODEGUARD threads(2);
#pragma omp parallel if (threads.parallel())
  {
#pragma omp for schedule(static)
    // Clearing is split by column because columns are contiguous, filling by row because the
    // entries are. Each thread then writes only its own row indices, so no two threads touch the
    // same element.
    for (int j = 0; j < nc; ++j) std::fill_n(d + std::int64_t(j) * nr, nr, 0.0);
      // implicit barrier: the columns are zero before any row is filled
#pragma omp for schedule(static)
    for (int i = 0; i < nr; ++i)
      for (int k = ia[i]; k < ia[i + 1]; ++k) d[i + std::int64_t(ja[k]) * nr] = a[k];
  }
}

// Element (i, j) is read at i + j * ld, so ld may exceed DenseRows when the input is a block of a
// larger array. FullPattern stores zeros too, giving every row exactly DenseCols entries;
// otherwise only nonzero values are added.
void SMATTOSPARSE(TSPARSEMATCONTAINER& M, const double* Dense, int DenseRows, int DenseCols, int ld,
                  bool FullPattern, std::string_view Name) {
  const std::int64_t n = std::int64_t(DenseRows) * DenseCols;
  if (FullPattern) {
    // Must precede the fill: base = i * DenseCols is computed in int and stays in range only
    // because the total length was checked.
    detail::require_32bit_length(M, n);
    SMATCREATE(M, DenseRows, DenseCols, Name, true, false, int(std::max<std::int64_t>(n, 1)));
    M.nnz = n;
    detail::cut_array(M.Values, n);
    detail::cut_array(M.ColIdx, n);
    for (int i = 0; i < DenseRows; ++i) {
      // With 3 columns, row 2 starts at 6 and its pointers become 6 and 9.
      const int base = i * DenseCols;
      M.RowIdx[i] = base;
      M.RowIdx[i + 1] = base + DenseCols;
      for (int j = 0; j < DenseCols; ++j) {
        M.ColIdx[base + j] = j;
        M.Values[base + j] = Dense[i + std::int64_t(j) * ld];
      }
    }
    // Columns were written in ascending order and all row pointers are set, so both flags hold
    // without a finalise or sort pass.
    M.IsSorted = true;
    M.IsFinalized = true;
  } else {
    SMATCREATE(M, DenseRows, DenseCols, Name);
    int status;
    for (int j = 0; j < DenseCols; ++j)
      for (int i = 0; i < DenseRows; ++i) {
        const double v = Dense[i + std::int64_t(j) * ld];
        if (v != 0.0) SMATADD_REAL(M, v, i, j, status);  // NaN != 0: stored
      }
    SMATFINALIZE(M);
  }
  int status;
  SMATCOMPARETODENSE(M, Dense, DenseRows, DenseCols, ld, status);
}

void SMATCREATECOPY(TSPARSEMATCONTAINER& Src, TSPARSEMATCONTAINER& Copy) {
  assert(&Src != &Copy);
  SMATFINALIZE(Src);
  if (Src.IsComplex) MERROR::FATALEXIT("SMatCreateCopy only works for real matrices", 1);
  SMATCREATE(Copy, Src.nRows, Src.nCols, Src.Name, true, false, 1);
  // The container is created with a minimal size and then cut to exactly nnz entries; this must
  // come before the copies, which write through begin() and do not grow the arrays.
  detail::cut_array(Copy.Values, Src.nnz);
  detail::cut_array(Copy.ColIdx, Src.nnz);
  std::copy_n(Src.Values.begin(), Src.nnz, Copy.Values.begin());
  std::copy_n(Src.ColIdx.begin(), Src.nnz, Copy.ColIdx.begin());
  std::copy_n(Src.RowIdx.begin(), std::int64_t(Src.nRows) + 1, Copy.RowIdx.begin());
  Copy.nnz = Src.nnz;
  // The entry order is copied unchanged, so the copy is sorted exactly when the source is.
  Copy.IsSorted = detail::load_flag(Src.IsSorted);
  Copy.CreatedAsCSR = Src.CreatedAsCSR;
  Copy.SortOnFinalize = false;
  Copy.IsFinalized = true;
}

void SMATCREATEPARTIALCOPY(TSPARSEMATCONTAINER& Src, TSPARSEMATCONTAINER& Copy, int NCopyRows) {
  assert(&Src != &Copy && NCopyRows >= 0);
  detail::require_real(Src, "SMatCreatePartialCopy");
  SMATFINALIZE(Src);
  const int rows = std::min(NCopyRows, Src.nRows);
  // The pointer after the last copied row equals the number of entries before it: with RowIdx 0,
  // 2, 5, 9 and two rows, count is 5. Asking for more rows than the source has leaves the extra
  // ones empty.
  const int count = rows > 0 ? Src.RowIdx[rows] : 0;
  SMATCREATE(Copy, NCopyRows, Src.nCols, Src.Name, false, false, std::max(count, 1));
  int status;
  for (int i = 0; i < rows; ++i)
    for (int k = Src.RowIdx[i]; k < Src.RowIdx[i + 1]; ++k)
      SMATADD_REAL(Copy, Src.Values[k], i, Src.ColIdx[k], status);
  // No zero diagonal: rows the source does not hold stay empty.
  detail::finalize(Copy, false);
}

void SMATDISTRIBUTEFORNUMA(TSPARSEMATCONTAINER& M) {
  assert(M.IsCSR && detail::load_flag(M.IsFinalized) && "SMATDISTRIBUTEFORNUMA needs a finalised matrix");
  detail::require_real(M, "SMatDistributeForNUMA");
  const int nr = M.nRows;
  // The new arrays are not initialised (see default_init_allocator): each page is
  // first written by the thread whose static row block it holds.
  smat_vector<double> a;
  smat_vector<int> ja, ia;
  detail::resize_array(a, M.nnz);
  detail::resize_array(ja, M.nnz);
  detail::resize_array(ia, std::int64_t(nr) + 1);
  const int* oia = M.RowIdx.data();
  const int* oja = M.ColIdx.data();
  const double* oa = M.Values.data();
  double* na = a.data();
  int* nja = ja.data();
  int* nia = ia.data();
  {
    // The guard lives in its own block so that the thread mode ends before the arrays are swapped.
    MPARALLEL::TTHREADMODEGUARD threads(2);
#pragma omp parallel for schedule(static) if (threads.parallel())
    for (int i = 0; i < nr; ++i) {
      // Offsets stay the same as in the old arrays, so each row has a fixed target range and the
      // threads need no coordination.
      nia[i] = oia[i];
      std::copy(oa + oia[i], oa + oia[i + 1], na + oia[i]);
      std::copy(oja + oia[i], oja + oia[i + 1], nja + oia[i]);
    }
  }
  // The loop writes only the start of each row; the closing pointer has to be set separately, also
  // when there are no rows.
  nia[nr] = oia[nr];
  M.Values.swap(a);
  M.ColIdx.swap(ja);
  M.RowIdx.swap(ia);
}

void SMATWRITE(int Unit, TSPARSEMATCONTAINER& M, std::string_view Title) {
  detail::require_real(M, "SMatWrite");
  if (!detail::load_flag(M.IsFinalized)) SMATFINALIZE(M);
  // Each table position is looked up by column search, so the rows are sorted first; a negative
  // position means not stored and prints as zero.
  SMATSORTCOLINDICES(M);
  units::write_line(Unit, trimmed(Title));
  units::write_line(Unit, ffmt::I(M.nRows, 8) + ffmt::I(M.nCols, 8));
  std::string line;
  for (int i = 0; i < M.nRows; ++i) {
    line.clear();
    for (int j = 0; j < M.nCols; ++j) {
      int p;
      SMATLOCATECSRIDX_TYPE(M, i, j, p, 0);
      // A stored -0.0 is a value of zero: a blank, not a minus sign, leads it.
      const double v = p < 0 ? 0.0 : M.Values[p];
      ffmt::append_ES_lettered(line, v == 0.0 ? 0.0 : v, 15, 8, 1);
    }
    units::write_line(Unit, line);
  }
}

}  // namespace MSMAT
