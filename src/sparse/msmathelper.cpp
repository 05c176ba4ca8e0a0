// Compressed-row kernels of the sparse sum and product: the one-pass row merges
// and the two-pass (count, then fill) routines.
#include "sparse/msmathelper.hpp"

#include <omp.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/units.hpp"
#include "numerics/mgaussdirectsol.hpp"
#include "sparse/msmat_internal.hpp"

namespace MSMATHELPER {

namespace {

// Operands with fewer entries than this are combined on the calling thread.
constexpr std::int64_t kParallelWork = 20000;

constexpr const char* kProductCorruption = "Memory corruption error in SMatHelperAMultB";

// Appends (col, value) to the growable result arrays; count is the number of
// entries held. Growth to 2n+3 entries for the n held, as the container grows.
inline void append_entry(MSMAT::smat_vector<double>& values, MSMAT::smat_vector<int>& cols,
                         std::int64_t& count, int col, double value) {
  if (count + 1 > std::int64_t(values.size())) {
    const std::int64_t grown = 2 * count + 3;
    if (grown > INT_MAX)
      MERROR::FATALEXIT(
          "Sparse matrix product or sum needs more than the 2147483647 entries that "
          "its 32-bit indices allow.");
    MSMAT::detail::resize_array(values, grown);
    MSMAT::detail::resize_array(cols, grown);
  }
  cols[count] = col;
  values[count] = value;
  ++count;
}

// Adds value to column col of the row being built (marker[col]: its position,
// -1 when the row has no entry there yet), appending a new entry when needed.
inline void add_to_row(std::vector<int>& marker, MSMAT::smat_vector<double>& values,
                       MSMAT::smat_vector<int>& cols, std::int64_t& count, int col, double value) {
  if (marker[col] >= 0) {
    values[marker[col]] += value;
  } else {
    append_entry(values, cols, count, col, value);
    marker[col] = int(count - 1);
  }
}

// Per-thread work of the two-pass routines: mark[j] is the row that last reached
// column j (-1 none), acc[j] that row's value at column j.
struct TROWWORK {
  std::vector<int> mark;
  MSMAT::smat_vector<double> acc;
  explicit TROWWORK(int ncols, bool values) : mark(std::size_t(std::max(ncols, 0)), -1) {
    if (values) MSMAT::detail::resize_array(acc, ncols);
  }
};

// Writes the columns reached by row `row` (n of them, first-reached order in
// jc[0 .. n-1], all within lo .. hi) in ascending order with their values.
// A range not much wider than the count is scanned, else the columns are sorted.
inline void emit_sorted(const TROWWORK& w, int row, int n, int lo, int hi, double* c, int* jc) {
  if (n == 0) return;
  if (std::int64_t(hi) - lo + 1 <= 4 * std::int64_t(n)) {
    int p = 0;
    const int* mark = w.mark.data();
    // Branch-free (the test is hard to predict); every write lands below n, as
    // the loop ends at the n-th marked column.
    for (int j = lo; p < n; ++j) {
      jc[p] = j;
      p += mark[j] == row;
    }
  } else {
    std::sort(jc, jc + n);
  }
  for (int p = 0; p < n; ++p) c[p] = w.acc[jc[p]];
}

// Row i of A B: marks the columns it reaches and returns their count; with Fill
// also their values in w.acc and the columns, first-reached order, in cols.
// With Fill, ascending tells whether the first-reached order already ascends
// (then no sort is needed, as in a product with a diagonal matrix).
template <bool Fill>
inline int product_row(const TCSRVIEW& A, const TCSRVIEW& B, int i, TROWWORK& w, int* cols, bool& ascending) {
  int n = 0;
  int previous = -1;
  bool descent = false;
  int* mark = w.mark.data();
  double* acc = w.acc.data();
  for (int ka = A.ia[i]; ka < A.ia[i + 1]; ++ka) {
    const int r = A.ja[ka];
    const double s = Fill ? A.a[ka] : 0.0;
    for (int kb = B.ia[r]; kb < B.ia[r + 1]; ++kb) {
      const int j = B.ja[kb];
      if (mark[j] != i) {
        mark[j] = i;
        if constexpr (Fill) {
          acc[j] = s * B.a[kb];
          cols[n] = j;
          descent |= j < previous;
          previous = j;
        }
        ++n;
      } else if constexpr (Fill) {
        acc[j] += s * B.a[kb];
      }
    }
  }
  ascending = !descent;
  return n;
}

// Row pointers from the per-row counts held in ic[1 .. m]; the 64-bit total.
std::int64_t prefix_rows(int m, int* ic) {
  std::int64_t total = 0;
  ic[0] = 0;
  for (int i = 0; i < m; ++i) {
    total += ic[i + 1];
    ic[i + 1] = int(std::min<std::int64_t>(total, INT_MAX));
  }
  return total;
}

// Linear merge of two ascending rows (positions ka .. ea-1 of A, kb .. eb-1 of
// B); equal columns (also repeated within a row) become one entry. With Fill the
// entries go to c and jc. Returns the entry count. The choice of the side is
// data-dependent and hard to predict, so it is made with selects, not branches.
template <bool Fill>
inline int merge_sorted_rows(const TCSRVIEW& A, int ka, int ea, const TCSRVIEW& B, int kb, int eb, double* c,
                             int* jc) {
  int n = 0;
  int last = -1;
  while (ka < ea || kb < eb) {
    const int ca = ka < ea ? A.ja[ka] : INT_MAX;
    const int cb = kb < eb ? B.ja[kb] : INT_MAX;
    const bool take_a = ca <= cb;
    const int j = take_a ? ca : cb;
    if constexpr (Fill) {
      const double v = *(take_a ? A.a + ka : B.a + kb);
      if (j != last) {
        jc[n] = j;
        c[n] = v;
        ++n;
      } else {
        c[n - 1] += v;
      }
    } else {
      n += j != last;
    }
    last = j;
    ka += take_a;
    kb += !take_a;
  }
  return n;
}

}  // namespace

TCSRVIEW csr_view(const MSMAT::TSPARSEMATCONTAINER& M) {
  assert(M.IsCSR && !M.IsComplex);
  return TCSRVIEW{M.nRows,         M.nCols,         M.Values.data(),
                  M.ColIdx.data(), M.RowIdx.data(), MSMAT::detail::load_flag(M.IsSorted)};
}

// ---- row merges -------------------------------------------------------------

void SMATHELPERASUMB(std::span<const double> AValues, std::span<const int> AColIdx,
                     std::span<const int> ARowIdx, int NCol, std::span<const double> BValues,
                     std::span<const int> BColIdx, std::span<const int> BRowIdx,
                     MSMAT::smat_vector<double>& CValues, MSMAT::smat_vector<int>& CColIdx,
                     std::span<int> CRowIdx, int& NNZ) {
  NNZ = 0;
  const int rows = int(ARowIdx.size()) - 1;
  if (rows < 0) return;
  if (BRowIdx.size() < ARowIdx.size() || CRowIdx.size() < ARowIdx.size())
    MERROR::FATALEXIT("Row count mismatch error in SMatHelperAsumB");
  std::vector<int> marker(std::size_t(std::max(NCol, 0)), -1);  // position of column j in C's row
  auto check = [NCol](int j) {
    if (j < 0 || j >= NCol) MERROR::FATALEXIT("Column index out of range in SMatHelperAsumB");
  };
  std::int64_t count = 0;
  CRowIdx[0] = 0;
  for (int i = 0; i < rows; ++i) {
    for (int k = ARowIdx[i]; k < ARowIdx[i + 1]; ++k) {
      const int j = AColIdx[k];
      check(j);
      append_entry(CValues, CColIdx, count, j, AValues[k]);
      marker[j] = int(count - 1);
    }
    for (int k = BRowIdx[i]; k < BRowIdx[i + 1]; ++k) {
      const int j = BColIdx[k];
      check(j);
      add_to_row(marker, CValues, CColIdx, count, j, BValues[k]);
    }
    for (std::int64_t p = CRowIdx[i]; p < count; ++p) marker[CColIdx[p]] = -1;
    CRowIdx[i + 1] = int(count);
  }
  NNZ = int(count);
}

void SMATHELPERAMULTB(std::span<const double> AValues, std::span<const int> AColIdx,
                      std::span<const int> ARowIdx, int NCol, std::span<const double> BValues,
                      std::span<const int> BColIdx, std::span<const int> BRowIdx,
                      MSMAT::smat_vector<double>& CValues, MSMAT::smat_vector<int>& CColIdx,
                      std::span<int> CRowIdx, int& NNZ) {
  NNZ = 0;
  const int rows = int(ARowIdx.size()) - 1;
  const int brows = int(BRowIdx.size()) - 1;
  if (rows < 0) return;
  if (CRowIdx.size() < ARowIdx.size()) MERROR::FATALEXIT(kProductCorruption);
  std::vector<int> marker(std::size_t(std::max(NCol, 0)), -1);  // position of column j in C's row
  std::int64_t count = 0;
  CRowIdx[0] = 0;
  for (int i = 0; i < rows; ++i) {
    for (int ka = ARowIdx[i]; ka < ARowIdx[i + 1]; ++ka) {
      const double s = AValues[ka];
      const int r = AColIdx[ka];
      if (r < 0 || r >= brows) MERROR::FATALEXIT(kProductCorruption);
      for (int kb = BRowIdx[r]; kb < BRowIdx[r + 1]; ++kb) {
        const int j = BColIdx[kb];
        if (j < 0) {
          // Diagnostics of a corrupted column array, 1-based positions and columns.
          const std::string where = ffmt::list_item(kb + 1) + ffmt::list_item(j + 1);
          units::write_line(units::kConsole, ffmt::list_item("Hmmm") + where);
          units::write_line(units::kConsole, ffmt::list_item("Hmmm2") + where);
          append_entry(CValues, CColIdx, count, j, s * BValues[kb]);
          std::string all;
          for (std::int64_t p = 0; p < count; ++p) all += ffmt::list_item(CColIdx[p] + 1);
          units::write_line(units::kConsole, all);
          units::write_line(units::kConsole, ffmt::list_item("Hmmm3") + where);
          MERROR::FATALEXIT(kProductCorruption);
        }
        if (j >= NCol) MERROR::FATALEXIT(kProductCorruption);
        add_to_row(marker, CValues, CColIdx, count, j, s * BValues[kb]);
      }
    }
    for (std::int64_t p = CRowIdx[i]; p < count; ++p) marker[CColIdx[p]] = -1;
    CRowIdx[i + 1] = int(count);
  }
  NNZ = int(count);
}

// ---- two-pass routines ---------------------------------------------------------

std::int64_t SUMTWOPASS(int request, const TCSRVIEW& A, const TCSRVIEW& B, double* c, int* jc, int* ic) {
  assert(A.nRows == B.nRows && A.nCols == B.nCols && (request == 1 || request == 2));
  const int m = A.nRows;
  const bool fill = request == 2;
  const bool merge = A.sorted && B.sorted;
  const std::int64_t work = std::int64_t(A.ia[m]) + B.ia[m];
#pragma omp parallel if (work > kParallelWork)
  {
    TROWWORK w(merge ? 0 : A.nCols, fill);
#pragma omp for schedule(dynamic, 256)
    for (int i = 0; i < m; ++i) {
      const int ka = A.ia[i], ea = A.ia[i + 1], kb = B.ia[i], eb = B.ia[i + 1];
      if (merge) {
        if (fill) merge_sorted_rows<true>(A, ka, ea, B, kb, eb, c + ic[i], jc + ic[i]);
        else ic[i + 1] = merge_sorted_rows<false>(A, ka, ea, B, kb, eb, nullptr, nullptr);
        continue;
      }
      int n = 0, lo = INT_MAX, hi = -1;
      int* cols = fill ? jc + ic[i] : nullptr;
      auto reach = [&](int j, double v) {
        if (w.mark[j] != i) {
          w.mark[j] = i;
          if (fill) {
            w.acc[j] = v;
            cols[n] = j;
            lo = std::min(lo, j);
            hi = std::max(hi, j);
          }
          ++n;
        } else if (fill) {
          w.acc[j] += v;
        }
      };
      for (int k = ka; k < ea; ++k) reach(A.ja[k], fill ? A.a[k] : 0.0);
      for (int k = kb; k < eb; ++k) reach(B.ja[k], fill ? B.a[k] : 0.0);
      if (fill) emit_sorted(w, i, n, lo, hi, c + ic[i], cols);
      else ic[i + 1] = n;
    }
  }
  return fill ? std::int64_t(ic[m]) : prefix_rows(m, ic);
}

std::int64_t PRODUCTTWOPASS(int request, const TCSRVIEW& A, const TCSRVIEW& B, double* c, int* jc, int* ic) {
  assert(A.nCols == B.nRows && (request == 1 || request == 2));
  const int m = A.nRows;
  const bool fill = request == 2;
  const std::int64_t work = std::int64_t(A.ia[m]) + B.ia[B.nRows];
#pragma omp parallel if (work > kParallelWork)
  {
    TROWWORK w(B.nCols, fill);
    if (fill) {
#pragma omp for schedule(dynamic, 64)
      for (int i = 0; i < m; ++i) {
        bool ascending;
        const int n = product_row<true>(A, B, i, w, jc + ic[i], ascending);
        if (ascending)
          for (int p = ic[i]; p < ic[i] + n; ++p) c[p] = w.acc[jc[p]];
        else emit_sorted(w, i, n, 0, B.nCols - 1, c + ic[i], jc + ic[i]);
      }
    } else {
      bool unused;
#pragma omp for schedule(dynamic, 64)
      for (int i = 0; i < m; ++i) ic[i + 1] = product_row<false>(A, B, i, w, nullptr, unused);
    }
  }
  return fill ? std::int64_t(ic[m]) : prefix_rows(m, ic);
}

void SMATHELPERDIRECTSOLVE(std::span<const double> SkyValues, std::span<const int> SkyPointers,
                           std::span<double> x, std::span<double> z) {
  const int n = int(SkyPointers.size());
  assert(x.size() >= std::size_t(n) && z.size() >= std::size_t(n));
  if (n == 0) return;
  std::fill_n(z.begin(), n, 0.0);
  MGAUSSDIRECTSOL::SKYSOL(n, int(SkyValues.size()), SkyPointers.data(), SkyValues.data(), x.data(), z.data());
  std::copy_n(z.begin(), n, x.begin());
}

}  // namespace MSMATHELPER
