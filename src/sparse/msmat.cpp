// MSMAT life cycle: creation, appends, finalisation with the per-row column
// sort, clearing, re-sizing, destruction and the comparison with a dense array.
#include "sparse/msmat.hpp"

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/marrays.hpp"
#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "numerics/mquicksort.hpp"
#include "numerics/sparse_formats.hpp"
#include "sparse/msmat_internal.hpp"

namespace MSMAT {

bool SMatVerbose = false;
bool SMatCheckEntries = false;

namespace {

// One lock for every batch append of every container, one for every
// finalisation and row sort of every container.
std::mutex batch_mutex;
std::shared_mutex copy_mutex;  // shared while a batch copies, exclusive while arrays grow
std::mutex finalize_mutex;

// Re-sizes the entry arrays to `length` entries, keeping their contents; the row
// array holds nRows + 1 pointers in compressed form, and in coordinate form one
// row index per entry (never fewer than nRows + 1 elements).
void resize_entries(TSPARSEMATCONTAINER& M, std::int64_t length) {
  detail::require_32bit_length(M, length);
  detail::log_length(M, length, M.IsCSR);
  if (M.IsComplex) detail::resize_array(M.CValues, length);
  else detail::resize_array(M.Values, length);
  detail::resize_array(M.ColIdx, length);
  const std::int64_t rows1 = std::int64_t(M.nRows) + 1;
  detail::resize_array(M.RowIdx, M.IsCSR ? rows1 : std::max(length, rows1));
}

// Sorts the columns of every compressed row; the caller holds finalize_mutex.
void sort_rows(TSPARSEMATCONTAINER& M) {
  assert(M.IsCSR && "rows are sorted in compressed-row form only");
  const int n = M.nRows;
  const int* ia = M.RowIdx.data();
  int* ja = M.ColIdx.data();
  double* a = M.Values.data();
  std::complex<double>* ca = M.CValues.data();
  const bool complex = M.IsComplex;
  MPARALLEL::TTHREADMODEGUARD threads(2);
#pragma omp parallel if (threads.parallel())
  {
#pragma omp for schedule(static)
    for (int i = 0; i < n; ++i) {
      const int len = ia[i + 1] - ia[i];
      if (len < 2) continue;
      if (complex) MQUICKSORT::INTQSORTC_COMPLEX(ja + ia[i], ca + ia[i], len);
      else MQUICKSORT::INTQSORTC_REAL(ja + ia[i], a + ia[i], len);
    }
  }
}

// In-place conversion of nnz triplets (a, ja, ia: value, column, row) of an
// n-row matrix into compressed rows: ia[0 .. n] become the row pointers, a and ja
// the entries grouped by rows (unsorted within a row).
//
// COICSR follows the permutation cycles over the whole matrix, touching memory at
// random, which is slow once the arrays leave the caches. A large matrix is
// therefore first partitioned in place by row ranges (most significant bits of the
// row first, at most 256 ranges per level, so that the write heads stay in cache),
// down to pieces of at most kLeafEntries entries and kLeafRows rows, and COICSR
// converts each piece on its own. The ranges of the first level are processed in
// parallel. Work space: n+1 ints for the row pointers and, per thread, two arrays
// of kLeafRows+1 ints.
constexpr int kFanBits = 8;
constexpr int kLeafEntries = 65536;
constexpr int kLeafRows = 4096;

int bits_for(int n) {  // smallest s with 2^s >= n
  int s = 0;
  while ((std::int64_t(1) << s) < n) ++s;
  return s;
}

// Groups the entries [p0, p0+cnt), whose rows lie in [r0, r0+nrows), into ranges
// of 2^shift rows (cycle-leader pass); start[b] .. start[b+1]-1 holds range b.
template <class T>
int partition_rows(T* a, int* ja, int* ia, int p0, int cnt, int r0, int nrows, int& shift,
                   std::array<int, (1 << kFanBits) + 1>& start) {
  shift = std::max(0, bits_for(nrows) - kFanBits);
  const int nb = ((nrows - 1) >> shift) + 1;
  auto bucket = [r0, shift](int row) { return (row - r0) >> shift; };
  std::fill(start.begin(), start.begin() + nb + 1, 0);
  for (int k = p0; k < p0 + cnt; ++k) {
    assert(ia[k] >= r0 && ia[k] < r0 + nrows);
    ++start[std::size_t(bucket(ia[k])) + 1];
  }
  start[0] = p0;
  for (int b = 0; b < nb; ++b) start[b + 1] += start[b];
  std::array<int, (1 << kFanBits)> head;
  std::copy(start.begin(), start.begin() + nb, head.begin());
  for (int b = 0; b < nb; ++b) {
    while (head[b] < start[b + 1]) {
      const int k = head[b];
      int target = bucket(ia[k]);
      if (target == b) {
        ++head[b];
        continue;
      }
      int row = ia[k], col = ja[k];
      T val = a[k];
      while (target != b) {
        const int j = head[target]++;
        std::swap(row, ia[j]);
        std::swap(col, ja[j]);
        std::swap(val, a[j]);
        target = bucket(row);
      }
      ia[k] = row;
      ja[k] = col;
      a[k] = val;
      ++head[b];
    }
  }
  return nb;
}

// Converts the entries [p0, p0+cnt) with rows in [r0, r0+nrows) and writes the
// absolute start of each of their rows to ptr[r0 .. r0+nrows-1]. scratch and w
// hold kLeafRows+1 ints.
template <class T, class Convert>
void convert_rows(T* a, int* ja, int* ia, int p0, int cnt, int r0, int nrows, int* ptr, int* scratch, int* w,
                  Convert convert) {
  if (nrows == 1) {
    ptr[r0] = p0;
    return;
  }
  if (cnt <= kLeafEntries && nrows <= kLeafRows) {
    // In the entries' own segment when it can hold the row pointers.
    int* rows = cnt >= nrows + 1 ? ia + p0 : scratch;
    for (int k = 0; k < cnt; ++k) rows[k] = ia[p0 + k] - r0;
    convert(nrows, cnt, 1, a + p0, ja + p0, rows, w);
    for (int i = 0; i < nrows; ++i) ptr[r0 + i] = p0 + rows[i];
    return;
  }
  std::array<int, (1 << kFanBits) + 1> start;
  int shift;
  const int nb = partition_rows(a, ja, ia, p0, cnt, r0, nrows, shift, start);
  for (int b = 0; b < nb; ++b) {
    const int q0 = r0 + (b << shift);
    convert_rows(a, ja, ia, start[b], start[b + 1] - start[b], q0, std::min(1 << shift, r0 + nrows - q0), ptr,
                 scratch, w, convert);
  }
}

template <class T, class Convert>
void to_compressed_rows(int n, std::int64_t nnz64, T* a, int* ja, int* ia, Convert convert) {
  const int nnz = int(nnz64);
  if (n <= 0) {
    assert(nnz == 0);
    ia[0] = 0;
    return;
  }
  smat_vector<int> work;
  detail::resize_array(work, std::int64_t(n) + 1);
  if (nnz <= kLeafEntries && n <= kLeafRows) {
    convert(n, nnz, 1, a, ja, ia, work.data());
    return;
  }
  // The row pointers go to `work` first, since ia still holds rows of other ranges.
  int* ptr = work.data();
  std::array<int, (1 << kFanBits) + 1> start;
  int shift;
  const int nb = partition_rows(a, ja, ia, 0, nnz, 0, n, shift, start);
  MPARALLEL::TTHREADMODEGUARD threads(2);
#pragma omp parallel if (threads.parallel())
  {
    smat_vector<int> scratch, w;  // this thread's leaf scratch and COICSR work
    detail::resize_array(scratch, kLeafRows + 1);
    detail::resize_array(w, kLeafRows + 1);
#pragma omp for schedule(dynamic, 1)
    for (int b = 0; b < nb; ++b) {
      const int q0 = b << shift;
      convert_rows(a, ja, ia, start[b], start[b + 1] - start[b], q0, std::min(1 << shift, n - q0), ptr,
                   scratch.data(), w.data(), convert);
    }
  }
  ptr[n] = nnz;
  std::copy(ptr, ptr + n + 1, ia);
}

void destroy_arrays(TSPARSEMATCONTAINER& M) {
  smat_vector<double>().swap(M.Values);
  smat_vector<std::complex<double>>().swap(M.CValues);
  smat_vector<int>().swap(M.RowIdx);
  smat_vector<int>().swap(M.ColIdx);
  M.HasArrays = false;
  M.nnz = 0;
  M.nRows = 0;
  M.nCols = 0;
  M.Transposed = false;
  M.CreatedAsCSR = false;
  M.IsCSR = false;
  M.IsSorted = false;
  M.IsComplex = false;
  M.IsFinalized = false;
  detail::log_text(M, "Destroyed");
}

}  // namespace

// ---- helpers shared by the MSMAT sources ------------------------------------
namespace detail {

void fatal_out_of_memory() { MERROR::FATALEXIT(MARRAYS::kReallocMessage, 1); }

void require_real(const TSPARSEMATCONTAINER& M, std::string_view operation) {
  if (M.IsComplex) MERROR::FATALEXIT(std::string(operation) + " only works for real matrices", 1);
}

std::string display_name(const TSPARSEMATCONTAINER& M, bool with_transpose) {
  std::string s = trimmed(M.Name);
  if (with_transpose && M.Transposed) s += "_T";
  return s;
}

void require_32bit_length(const TSPARSEMATCONTAINER& M, std::int64_t length) {
  if (length > INT_MAX)
    MERROR::FATALEXIT("Sparse matrix " + display_name(M, false) + " needs " + std::to_string(length) +
                          " entries, more than the 2147483647 that its 32-bit indices allow.",
                      1);
}

void log_text(const TSPARSEMATCONTAINER& M, std::string_view text, bool with_transpose) {
  if (!SMatVerbose) return;
  units::write_line(units::kConsole, " Matrix " + display_name(M, with_transpose) + ": " + std::string(text));
}

void log_length(const TSPARSEMATCONTAINER& M, std::int64_t length, bool compressed) {
  if (!SMatVerbose) return;
  const double bytes = compressed ? 12.0 * double(length) + 4.0 * double(M.nRows) : 16.0 * double(length);
  const double mb = std::floor(bytes / 1048576.0);
  const std::string len = length <= INT_MAX ? ffmt::list_item(int(length))
                                            : ffmt::list_item(std::int64_t(length));
  units::write_line(units::kConsole, " Matrix " + display_name(M, false) + ": New array length=" + len +
                                         ", " + ffmt::list_item(mb) + " MB");
}

void finalize(TSPARSEMATCONTAINER& M, bool zero_diagonal) {
  assert(M.HasArrays && "finalising a container that was not created");
  if (load_flag(M.IsFinalized)) return;
  std::lock_guard<std::mutex> lock(finalize_mutex);
  if (load_flag(M.IsFinalized)) return;  // another thread finished it meanwhile
  if (!M.IsCSR) {
    const std::int64_t rows1 = std::int64_t(M.nRows) + 1;
    log_length(M, M.nnz, false);
    std::int64_t n = M.nnz;
    if (n == 0 && zero_diagonal) n = std::min(M.nRows, M.nCols);  // square part only
    if (M.IsComplex) cut_array(M.CValues, n);
    else cut_array(M.Values, n);
    cut_array(M.ColIdx, n);
    resize_array(M.RowIdx, std::max(n, rows1));
    if (M.nnz == 0 && n > 0) {
      // An empty matrix becomes the zero diagonal of its square part.
      for (int i = 0; i < int(n); ++i) {
        M.RowIdx[i] = i;
        M.ColIdx[i] = i;
        if (M.IsComplex) M.CValues[i] = 0.0;
        else M.Values[i] = 0.0;
      }
      M.nnz = n;
    }
    if (M.IsComplex)
      to_compressed_rows(M.nRows, M.nnz, M.CValues.data(), M.ColIdx.data(), M.RowIdx.data(), COICSR_COMPLEX);
    else to_compressed_rows(M.nRows, M.nnz, M.Values.data(), M.ColIdx.data(), M.RowIdx.data(), COICSR);
    M.IsCSR = true;
    store_flag(M.IsSorted, false);
  }
  if (M.SortOnFinalize && !load_flag(M.IsSorted)) {
    sort_rows(M);
    store_flag(M.IsSorted, true);
  }
  log_length(M, M.nnz, true);
  if (M.IsComplex) cut_array(M.CValues, M.nnz);
  else cut_array(M.Values, M.nnz);
  cut_array(M.ColIdx, M.nnz);
  cut_array(M.RowIdx, std::int64_t(M.nRows) + 1);
  store_flag(M.IsFinalized, true);  // published last: readers see final arrays
}

}  // namespace detail

// ---- life cycle ----------------------------------------------------------------

TSPARSEMATCONTAINER::~TSPARSEMATCONTAINER() {
  if (HasArrays || SMatVerbose) destroy_arrays(*this);
}

void SMATCREATE(TSPARSEMATCONTAINER& M, int nRows, int nCols, std::string_view Name, bool IsCSR,
                bool IsComplex, int InitialSize) {
  assert(nRows >= 0 && nCols >= 0);
  if (SMATEXISTS(M)) destroy_arrays(M);
  M.IsFinalized = false;
  M.Transposed = false;
  M.SortOnFinalize = true;
  M.IsCSR = IsCSR;
  M.CreatedAsCSR = IsCSR;
  M.IsComplex = IsComplex;
  M.IsSorted = false;
  M.nRows = nRows;
  M.nCols = nCols;
  M.Name = trimmed(Name.substr(0, std::min<std::size_t>(Name.size(), 256)));
  M.nnz = 0;
  const std::int64_t cap = InitialSize >= 1 ? InitialSize : SMatInitialSize;
  detail::resize_array(M.ColIdx, cap);
  if (IsComplex) detail::resize_array(M.CValues, cap);
  else detail::resize_array(M.Values, cap);
  detail::resize_array(M.RowIdx, IsCSR ? std::int64_t(nRows) + 1 : cap);
  std::fill(M.RowIdx.begin(), M.RowIdx.end(), 0);
  M.HasArrays = true;
  if (SMatVerbose) {
    detail::log_text(M, "Created");
    units::write_line(units::kConsole, " Rows=" + ffmt::list_item(nRows) + " Cols=" + ffmt::list_item(nCols));
  }
}

void SMATADD_REAL(TSPARSEMATCONTAINER& M, double value, int iRow, int iCol, int& Status) {
  assert(M.HasArrays && "append to a container that was not created");
  detail::require_real(M, "SMatAdd_real");
  detail::store_flag(M.IsFinalized, false);
  if (M.IsCSR) {
    Status = kSMatRefusedCSR;
    detail::log_text(M, "Cannot call SMatAdd when matrix has been converted to CSR form.", true);
    return;
  }
  if (SMatCheckEntries) {
    Status = kSMatDone;
    if (iCol < 0 || iCol >= M.nCols) {
      Status = kSMatRefusedCheck;
      detail::log_text(M,
                       "ColIndex out of bounds error in SMatAdd, CorCol= " + ffmt::I(iCol + 1, 10) +
                           ", bounds=1: " + ffmt::I(M.nCols, 10) + ".",
                       true);
    }
    if (iRow < 0 || iRow >= M.nRows) {
      Status = kSMatRefusedCheck;
      detail::log_text(M,
                       "RowIndex out of bounds error in SMatAdd, iRow= " + ffmt::I(iRow + 1, 10) +
                           ", bounds=1: " + ffmt::I(M.nRows, 10) + ".",
                       true);
    }
    for (std::int64_t k = 0; Status == kSMatDone && k < M.nnz; ++k) {
      if (M.RowIdx[k] == iRow && M.ColIdx[k] == iCol) {
        Status = kSMatRefusedCheck;
        detail::log_text(M,
                         "Double entries found in SMatAdd, irow= " + ffmt::I(iRow + 1, 10) +
                             ", CorCol= " + ffmt::I(iCol + 1, 10) + ".",
                         true);
      }
    }
    if (Status != kSMatDone) return;
  }
  Status = kSMatDone;
  if (M.nnz + 1 > M.capacity()) resize_entries(M, 2 * M.nnz + 3);
  const std::int64_t k = M.nnz++;
  M.ColIdx[k] = iCol;
  M.Values[k] = value;
  M.RowIdx[k] = iRow;
}

void SMATADDVALUES(TSPARSEMATCONTAINER& M, std::span<const double> ValList, std::span<const int> RowList,
                   std::span<const int> ColList, std::int64_t nValues, int& Status) {
  if (M.ZeroBased) MERROR::FATALEXIT("0 indexed matrices not supported. Error in SMatAddValues", 1);
  detail::require_real(M, "SMatAddValues");
  assert(nValues >= 0 && std::int64_t(ValList.size()) >= nValues && std::int64_t(RowList.size()) >= nValues &&
         std::int64_t(ColList.size()) >= nValues);
  std::int64_t stored = 0;  // triplets of the batch that are not skipped
  for (std::int64_t t = 0; t < nValues; ++t) stored += ColList[t] != -1 && RowList[t] != -1;

  // Reserve the positions under the batch lock, growing first when needed (growth
  // waits until no other batch is copying); copy outside it while holding the
  // copy lock shared, so that batches copy in parallel and no growth moves the
  // arrays meanwhile.
  std::int64_t k;
  std::shared_lock<std::shared_mutex> copying;
  {
    std::lock_guard<std::mutex> lock(batch_mutex);
    assert(M.HasArrays && "append to a container that was not created");
    detail::store_flag(M.IsFinalized, false);
    if (M.IsCSR) {
      Status = kSMatRefusedCSR;
      detail::log_text(M, "Cannot call SMatAddValues when matrix has been converted to CSR form.", true);
      return;
    }
    const std::int64_t need = M.nnz + nValues;
    if (need > M.capacity()) {
      // Geometric growth: a run of many batches copies each entry O(1) times.
      std::unique_lock<std::shared_mutex> no_copies(copy_mutex);
      resize_entries(M, std::max(need, std::min<std::int64_t>(2 * M.nnz + 3, INT_MAX)));
    }
    k = M.nnz;
    M.nnz += stored;
    copying = std::shared_lock<std::shared_mutex>(copy_mutex);
  }
  Status = kSMatDone;
  double* a = M.Values.data();
  int* ja = M.ColIdx.data();
  int* ia = M.RowIdx.data();
  for (std::int64_t t = 0; t < nValues; ++t) {
    if (ColList[t] == -1 || RowList[t] == -1) continue;
    a[k] = ValList[t];
    ja[k] = ColList[t];
    ia[k] = RowList[t];
    ++k;
  }
}

void SMATFINALIZE(TSPARSEMATCONTAINER& M) { detail::finalize(M, true); }

void SMATSORTCOLINDICES(TSPARSEMATCONTAINER& M) {
  if (detail::load_flag(M.IsSorted)) return;
  assert(M.IsCSR && "SMATSORTCOLINDICES needs compressed rows: finalise first");
  if (!M.IsCSR) return;  // coordinate form has no rows to sort
  std::lock_guard<std::mutex> lock(finalize_mutex);
  if (detail::load_flag(M.IsSorted)) return;
  sort_rows(M);
  detail::store_flag(M.IsSorted, true);
}

void SMATCLEAR(TSPARSEMATCONTAINER& M) {
  assert(M.HasArrays && "clearing a container that was not created");
  if (M.CreatedAsCSR) {
    // Compressed form kept; the row pointers describe nRows empty rows until the
    // owner writes new contents.
    std::fill(M.RowIdx.begin(), M.RowIdx.end(), 0);
  } else if (M.IsCSR) {
    detail::resize_array(M.RowIdx,
                         std::max<std::int64_t>(std::int64_t(M.ColIdx.size()), std::int64_t(M.nRows) + 1));
  }
  M.IsCSR = M.CreatedAsCSR;
  M.IsFinalized = false;
  M.IsSorted = false;  // refilled rows come out of the conversion unsorted
  M.Transposed = false;
  M.nnz = 0;
  detail::log_text(M, "Cleared");
}

void SMATRESCALE(TSPARSEMATCONTAINER& M, std::int64_t NewLength) {
  assert(M.HasArrays);
  assert(NewLength >= M.nnz && "SMATRESCALE below the stored entries");
  resize_entries(M, std::max(NewLength, M.nnz));
}

void SMATRESCALENOROWS(TSPARSEMATCONTAINER& M, int NewRows) {
  if (M.IsCSR) MERROR::FATALEXIT("Enable to rescale rowcount in sparse matrix for CSR format", 1);
  M.nRows = NewRows;
}

bool SMATEXISTS(const TSPARSEMATCONTAINER& M) { return M.HasArrays; }

void SMATDESTROY(TSPARSEMATCONTAINER& M) { destroy_arrays(M); }

void SMATCOMPARETODENSE(TSPARSEMATCONTAINER& M, const double* Dense, int DenseRows, int DenseCols, int ld,
                        int& Status) {
  detail::require_real(M, "SMatCompareToDense");
  SMATFINALIZE(M);
  Status = 1;
  if (DenseRows != M.nRows || DenseCols != M.nCols || (M.nRows > 0 && ld < M.nRows)) return;
  std::vector<double> row(std::size_t(std::max(M.nCols, 0)));
  for (int i = 0; i < M.nRows; ++i) {
    std::fill(row.begin(), row.end(), 0.0);
    for (int k = M.RowIdx[i]; k < M.RowIdx[i + 1]; ++k) {
      const int j = M.ColIdx[k];
      if (j < 0 || j >= M.nCols) return;  // an entry outside the matrix never matches
      row[j] = M.Values[k];
    }
    for (int j = 0; j < M.nCols; ++j) {
      const double d = Dense[i + std::int64_t(j) * ld];
      const bool same = row[j] == d || (std::isnan(row[j]) && std::isnan(d));
      if (!same) return;
    }
  }
  Status = 0;
}

}  // namespace MSMAT
