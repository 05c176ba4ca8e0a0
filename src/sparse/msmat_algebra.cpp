// MSMAT sparse algebra: the sum and the product of two named matrices (dense,
// two-pass and row-merge paths) and the copying and in-place transposes.
#include <omp.h>

#include <algorithm>
#include <climits>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "driver/mtictoc.hpp"
#include "driver/run_flags.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "numerics/blas_lapack.hpp"
#include "numerics/sparse_formats.hpp"
#include "sparse/msmat.hpp"
#include "sparse/msmat_internal.hpp"
#include "sparse/msmathelper.hpp"

namespace MSMAT {

namespace {

// Forms sums and products of finalised real matrices in a separate result container, and scales or
// transposes matrices. Sum and product finalise both operands, check their shapes and column
// ranges, and then follow one of three routes picked by the shared switches UseDenseAlgebra and
// SMatUseMKL: dense arrays, a counting pass followed by a filling pass, or a row merge. The range
// checks come first because the kernels use stored columns as array indices. The products with an
// inverse diagonal reuse the transpose and the general product where they can.
constexpr std::size_t kNameLength = 256;

// "A+B" or "A*B" with "_T" behind a transposed operand, cut to the name length.
std::string composed_name(const TSPARSEMATCONTAINER& A, char op, const TSPARSEMATCONTAINER& B) {
  std::string s = detail::display_name(A, true) + op + detail::display_name(B, true);
  if (s.size() > kNameLength) s.resize(kNameLength);
  return s;
}

// "Matrix A,B: <text>" with the plain trimmed names.
std::string pair_message(const TSPARSEMATCONTAINER& A, const TSPARSEMATCONTAINER& B, std::string_view text) {
  return "Matrix " + trimmed(A.Name) + "," + trimmed(B.Name) + ": " + std::string(text);
}

// The product's dimension line on standard output, then the end of the run.
[[noreturn]] void product_mismatch(const std::string& left, const std::string& right) {
  const std::string line = "Matrix " + left + "," + right + ": dimension mismatch error in SMatAmultB";
  units::write_line(units::kConsole, ffmt::list_item(line));
  MERROR::FATALEXIT(line);
}

// True when every stored column of the finalised matrix lies in 0 .. limit-1.
bool columns_within(const TSPARSEMATCONTAINER& M, int limit) {
  const int* ja = M.ColIdx.data();
  const std::int64_t n = M.nnz;
  bool bad = false;
  // One unsigned comparison covers both ends: a column of -1 becomes 4294967295 and fails like one
  // that is too large. The limit must not be negative, or it would turn into a huge bound itself.
  for (std::int64_t k = 0; k < n; ++k) bad |= unsigned(ja[k]) >= unsigned(limit);
  return !bad;
}

// True when every row of the compressed matrix has strictly ascending columns
// (sorted, no position stored twice).
bool strictly_ascending_rows(const TSPARSEMATCONTAINER& M) {
  const int* ia = M.RowIdx.data();
  const int* ja = M.ColIdx.data();
  bool ok = true;
  // Starting at the second entry lets empty and one-entry rows pass. Equal neighbours fail too:
  // columns 3, 5, 5 break at 5 < 5.
  for (int i = 0; i < M.nRows; ++i)
    for (int k = ia[i] + 1; k < ia[i + 1]; ++k) ok &= ja[k - 1] < ja[k];
  return ok;
}

// A freshly made result: an ordinary matrix, whatever the container held before.
void ordinary_result(TSPARSEMATCONTAINER& C) { C.ZeroBased = false; }

// Column-major dense copy of the finalised real matrix (zeros where nothing is
// stored).
smat_vector<double> dense_of(TSPARSEMATCONTAINER& M) {
  smat_vector<double> d;
  // The size is formed in 64 bits, since 50000 x 50000 already exceeds the range of int.
  detail::resize_array(d, std::int64_t(M.nRows) * M.nCols);
  SMATTODENSE(M, d);
  return d;
}

// The span ends at nnz, so storage beyond the last entry stays out of view.
std::span<const double> values_of(const TSPARSEMATCONTAINER& M) {
  return {M.Values.data(), std::size_t(M.nnz)};
}
std::span<const int> columns_of(const TSPARSEMATCONTAINER& M) {
  return {M.ColIdx.data(), std::size_t(M.nnz)};
}
// One offset more than there are rows: the last one closes the last row.
std::span<const int> rows_of(const TSPARSEMATCONTAINER& M) {
  return {M.RowIdx.data(), std::size_t(M.nRows) + 1};
}

// Sizes C's entry arrays to exactly n entries between the two passes.
void size_entries(TSPARSEMATCONTAINER& C, std::int64_t n) {
  // Row offsets are plain ints, so the count is checked before the arrays are sized to it.
  detail::require_32bit_length(C, n);
  detail::cut_array(C.Values, n);
  detail::cut_array(C.ColIdx, n);
  C.nnz = n;
}

}  // namespace

// ---- sum ------------------------------------------------------------------------

void SMATASUMB(TSPARSEMATCONTAINER& A, TSPARSEMATCONTAINER& B, TSPARSEMATCONTAINER& C) {
  // C is re-created before the operands are merged, so it can be neither of them.
  assert(&C != &A && &C != &B && "SMATASUMB writes a third container");
  detail::require_real(A, "SMatAsumB");
  detail::require_real(B, "SMatAsumB");
  SMATFINALIZE(A);
  SMATFINALIZE(B);
  if (A.nCols != B.nCols || A.nRows != B.nRows) {
    const std::string head = pair_message(A, B, "dimension mismatch error in SMatAsumB");
    units::write_line(units::kConsole, ffmt::list_item(head));
    units::write_line(units::kConsole, ffmt::list_item("iA rows=") + ffmt::list_item(A.nRows));
    units::write_line(units::kConsole, ffmt::list_item("iB rows=") + ffmt::list_item(B.nRows));
    units::write_line(units::kConsole, ffmt::list_item("iA cols=") + ffmt::list_item(A.nCols));
    units::write_line(units::kConsole, ffmt::list_item("iB cols=") + ffmt::list_item(B.nCols));
    MERROR::FATALEXIT(head);
  }
  // Finalising comes before this test because the scan reads ColIdx up to nnz.
  if (!columns_within(A, A.nCols) || !columns_within(B, B.nCols))
    MERROR::FATALEXIT(pair_message(A, B, "column index out of range in SMatAsumB"));
  const std::string name = composed_name(A, '+', B);

  if (UseDenseAlgebra) {
    smat_vector<double> dc = dense_of(A);
    const smat_vector<double> db = dense_of(B);
    // Both copies are column-major with the same shape, so offset p names the same element in
    // each.
    for (std::size_t p = 0; p < dc.size(); ++p) dc[p] += db[p];
    SMATTOSPARSE(C, dc.data(), A.nRows, B.nCols, A.nRows, true);
    ordinary_result(C);
    return;
  }

  // Capacity 1 is only a placeholder, as the entry count is not known until the operands have been
  // merged.
  SMATCREATE(C, A.nRows, B.nCols, name, true, false, 1);
  ordinary_result(C);
  // The stopwatch is process-wide: started only for its report, so that threads
  // may sum matrices side by side.
  if (SMatVerbose) MTICTOC::TIC();
  std::int64_t n;
  if (SMatUseMKL) {
    MPARALLEL::TTHREADMODEGUARD threads(2);
    const MSMATHELPER::TCSRVIEW va = MSMATHELPER::csr_view(A), vb = MSMATHELPER::csr_view(B);
    // Pass 1 gets no value or column array: it returns the entry count, and RowIdx is handed to
    // both passes. C's arrays must be sized before pass 2 takes their addresses, because resizing
    // can move them.
    n = MSMATHELPER::SUMTWOPASS(1, va, vb, nullptr, nullptr, C.RowIdx.data());
    size_entries(C, n);
    MSMATHELPER::SUMTWOPASS(2, va, vb, C.Values.data(), C.ColIdx.data(), C.RowIdx.data());
  } else {
    int count;
    // This route receives C's value and column arrays themselves rather than raw pointers, and
    // needs no counting call before it; the number of entries comes back in count.
    MSMATHELPER::SMATHELPERASUMB(values_of(A), columns_of(A), rows_of(A), C.nCols, values_of(B),
                                 columns_of(B), rows_of(B), C.Values, C.ColIdx,
                                 {C.RowIdx.data(), C.RowIdx.size()}, count);
    n = count;
  }
  if (SMatVerbose) MTICTOC::TOC("Matrix sum", C.Name);
  // Only the entry count is recorded here. The sorted and finalised flags stay as SMATCREATE left
  // them.
  C.nnz = n;
}

// ---- product -------------------------------------------------------------------

void SMATAMULTB(TSPARSEMATCONTAINER& A, TSPARSEMATCONTAINER& B, TSPARSEMATCONTAINER& C, bool AssumeSorted) {
  assert(&C != &A && &C != &B && "SMATAMULTB writes a third container");
  // The guard lives until the method returns, so the thread mode covers whichever of the three
  // routes is taken.
  MPARALLEL::TTHREADMODEGUARD threads(2);
  detail::require_real(A, "SMatAmultB");
  detail::require_real(B, "SMatAmultB");
  SMATFINALIZE(A);
  SMATFINALIZE(B);
  // C is emptied before the shapes are compared, so its old content is gone even when the operands
  // do not fit. It also gives up its storage before the dense copies are allocated.
  SMATDESTROY(C);
  if (A.nCols != B.nRows) product_mismatch(trimmed(A.Name), trimmed(B.Name));
  // A column of A selects a row of B, a column of B a marker of the result.
  if (!columns_within(A, A.nCols) || !columns_within(B, B.nCols))
    MERROR::FATALEXIT("Memory corruption error in SMatHelperAMultB");
  const std::string name = composed_name(A, '*', B);

  if (UseDenseAlgebra) {
    const smat_vector<double> da = dense_of(A), db = dense_of(B);
    smat_vector<double> dc;
    const int m = A.nRows, n = B.nCols, k = A.nCols;
    detail::resize_array(dc, std::int64_t(m) * n);
    // The zeros are the answer when dgemm is skipped: a 3 x 0 matrix times a 0 x 4 matrix is a 3 x
    // 4 matrix of zeros.
    std::fill(dc.begin(), dc.end(), 0.0);
    if (m > 0 && n > 0 && k > 0) {
      const double one = 1.0, zero = 0.0;
      // BLAS demands leading dimensions of at least 1. B's is k, because its row count equals A's
      // column count. The two trailing 1s in the call are the hidden lengths of the character
      // arguments.
      const int lda = std::max(m, 1), ldb = std::max(k, 1), ldc = std::max(m, 1);
      dgemm_("N", "N", &m, &n, &k, &one, da.data(), &lda, db.data(), &ldb, &zero, dc.data(), &ldc, 1, 1);
    }
    SMATTOSPARSE(C, dc.data(), m, n, m, true);
    ordinary_result(C);
    return;
  }

  if (SMatUseMKL) {
    SMATCREATE(C, A.nRows, B.nCols, name, true, false, 1);
    ordinary_result(C);
    const MSMATHELPER::TCSRVIEW va = MSMATHELPER::csr_view(A), vb = MSMATHELPER::csr_view(B);
    // The counting pass runs as the argument, so C's arrays have their final size before the
    // filling pass asks for their addresses.
    size_entries(C, MSMATHELPER::PRODUCTTWOPASS(1, va, vb, nullptr, nullptr, C.RowIdx.data()));
    MSMATHELPER::PRODUCTTWOPASS(2, va, vb, C.Values.data(), C.ColIdx.data(), C.RowIdx.data());
    // The rows are ascending whatever the operands' order; only the caller's
    // promise to read them so marks the result finalised.
    if (AssumeSorted) {
      detail::store_flag(C.IsSorted, true);
      detail::store_flag(C.IsFinalized, true);
    }
  } else {
    SMATCREATE(C, A.nRows, B.nCols, name, true, false);
    ordinary_result(C);
    int count;
    MSMATHELPER::SMATHELPERAMULTB(values_of(A), columns_of(A), rows_of(A), C.nCols, values_of(B),
                                  columns_of(B), rows_of(B), C.Values, C.ColIdx,
                                  {C.RowIdx.data(), C.RowIdx.size()}, count);
    // The helper sees only C's arrays, so the entry count has to be stored in the container by
    // hand.
    C.nnz = count;
  }
}

// ---- transposes ----------------------------------------------------------------

void SMATGETTRANSPOSE(TSPARSEMATCONTAINER& A, TSPARSEMATCONTAINER& AT) {
  assert(&A != &AT && "SMATGETTRANSPOSE writes a second container");
  detail::require_real(A, "SMatGetTranspose");
  SMATFINALIZE(A);
  // A stored column becomes a row number of the result, so one outside the range would index past
  // AT's row offsets.
  if (!columns_within(A, A.nCols))
    MERROR::FATALEXIT("Matrix " + detail::display_name(A, true) +
                      ": transposition error in SMatGetTranspose");
  std::string name = trimmed(A.Name) + "_T";
  if (name.size() > kNameLength) name.resize(kNameLength);
  // The transpose has exactly as many entries as A, so its arrays get their full size at once and
  // no counting pass is needed.
  SMATCREATE(AT, A.nCols, A.nRows, name, true, false, int(A.nnz));
  ordinary_result(AT);
  AT.nnz = A.nnz;
  // A's rows are visited in order, which leaves each row of AT ascending. Entries at (0,2), (1,0)
  // and (1,2) of a 2 x 3 matrix give AT the row offsets 0, 1, 1, 3 and the columns 1, 0, 1.
  CSRCSC2(A.nRows, A.nCols, 1, 0, A.Values.data(), A.ColIdx.data(), A.RowIdx.data(), AT.Values.data(),
          AT.ColIdx.data(), AT.RowIdx.data());
}

// Transposes within the matrix's own arrays, real or complex, with one extra int per entry as work
// space. The entries are permuted rather than copied to a second container, and the rows may end
// up unsorted.
void SMATTRANSPOSE(TSPARSEMATCONTAINER& A) {
  SMATFINALIZE(A);
  // Checked before anything moves, so that a bad matrix is left as it was.
  if (!columns_within(A, A.nCols))
    MERROR::FATALEXIT("Matrix " + detail::display_name(A, true) + ": transposition error in SMatTranspose");
  const int rows = A.nRows, cols = A.nCols;
  smat_vector<int> work;
  detail::resize_array(work, A.nnz);
  // The same array holds the old offsets on entry and the new ones on return, so it needs room for
  // the longer set: a 2 x 5 matrix brings 3 offsets and leaves with 6.
  detail::resize_array(A.RowIdx, std::int64_t(std::max(rows, cols)) + 1);
  // m goes in as the column count and comes back as the number of columns up to the last stored
  // one. With 5 columns and nothing stored beyond column 2, m returns as 3, and offsets 4 and 5
  // are then filled from offset 3.
  int m = cols, ierr = 0;
  if (A.IsComplex)
    TRANSP_COMPLEX(rows, m, A.CValues.data(), A.ColIdx.data(), A.RowIdx.data(), work.data(), ierr);
  else TRANSP(rows, m, A.Values.data(), A.ColIdx.data(), A.RowIdx.data(), work.data(), ierr);
  assert(ierr == 0 && m <= cols);
  // A matrix with more rows than columns has leftover old offsets at the end, which are dropped
  // here.
  detail::cut_array(A.RowIdx, std::int64_t(cols) + 1);
  // Columns past the last stored one become empty rows.
  std::fill(A.RowIdx.begin() + m + 1, A.RowIdx.end(), A.RowIdx[m]);
  A.nRows = cols;
  A.nCols = rows;
  A.Transposed = !A.Transposed;
  // Clearing both flags makes the next finalise process the rows again before anything searches
  // them.
  detail::store_flag(A.IsSorted, false);
  detail::store_flag(A.IsFinalized, false);
}

// ---- vector and diagonal products --------------------------------------------

void SMATAMULTV_VECTOR(TSPARSEMATCONTAINER& A, std::span<const double> x, std::span<double> y) {
  MPARALLEL::TTHREADMODEGUARD threads(2);
  detail::require_real(A, "SMatAmultV_vector");
  SMATFINALIZE(A);
  assert(std::int64_t(y.size()) >= A.nRows && std::int64_t(x.size()) >= A.nCols);
  // x and y must not overlap, since rows of y are written while later rows still read x.
  AMUX(A.nRows, x.data(), y.data(), A.Values.data(), A.ColIdx.data(), A.RowIdx.data());
}

// Strided form: x is packed into a contiguous copy, multiplied, and the result is spread over y.
// With incx = 3, element k is read from x[3k]. Elements of y between the strides keep their
// values.
void SMATAMULTV_VECTOR(TSPARSEMATCONTAINER& A, const double* x, int incx, double* y, int incy) {
  assert(incx >= 1 && incy >= 1);
  if (incx == 1 && incy == 1) {
    SMATAMULTV_VECTOR(A, std::span<const double>(x, std::size_t(A.nCols)),
                      std::span<double>(y, std::size_t(A.nRows)));
    return;
  }
  std::vector<double> xc(std::size_t(std::max(A.nCols, 0))), yc(std::size_t(std::max(A.nRows, 0)));
  for (std::size_t k = 0; k < xc.size(); ++k) xc[k] = x[std::int64_t(k) * incx];
  SMATAMULTV_VECTOR(A, xc, yc);
  for (std::size_t k = 0; k < yc.size(); ++k) y[std::int64_t(k) * incy] = yc[k];
}

namespace {

// Rejects other storage instead of finalising it. The callers walk RowIdx directly and change
// values only, so rows in any order will do and the flags stay valid.
void require_compressed(const TSPARSEMATCONTAINER& A, std::string_view operation) {
  if (!A.IsCSR) MERROR::FATALEXIT(std::string(operation) + " only works for compressed-row matrices");
  detail::require_real(A, operation);
}

}  // namespace

// Scales entry (i, j) by d[i] and d[j], so d must cover both rows and columns. A value of 4 at
// (0,2) with d[0] = 0.5 and d[2] = 0.25 becomes 2, then 0.5.
void SMATDAD(TSPARSEMATCONTAINER& A, std::span<const double> d) {
  require_compressed(A, "SMatDAD");
  assert(std::int64_t(d.size()) >= std::max(A.nRows, A.nCols));
  for (int i = 0; i < A.nRows; ++i) {
    const double di = d[i];
    for (int k = A.RowIdx[i]; k < A.RowIdx[i + 1]; ++k) A.Values[k] = (A.Values[k] * di) * d[A.ColIdx[k]];
  }
}

// Scales each column j by d[j]. The row of an entry does not matter, so one flat loop up to the
// closing row offset is enough; without rows that offset is not read.
void SMATAMULTD(TSPARSEMATCONTAINER& A, std::span<const double> d) {
  require_compressed(A, "SMatAmultD");
  assert(std::int64_t(d.size()) >= A.nCols);
  const int n = A.nRows > 0 ? A.RowIdx[A.nRows] : 0;
  for (int k = 0; k < n; ++k) A.Values[k] *= d[A.ColIdx[k]];
}

// Scales each row i by d[i]; columns are not looked at.
void SMATDMULTA(TSPARSEMATCONTAINER& A, std::span<const double> d) {
  require_compressed(A, "SMatDmultA");
  assert(std::int64_t(d.size()) >= A.nRows);
  for (int i = 0; i < A.nRows; ++i) {
    const double di = d[i];
    for (int k = A.RowIdx[i]; k < A.RowIdx[i + 1]; ++k) A.Values[k] = di * A.Values[k];
  }
}

// Runs over the whole value array and uses no indices, so the matrix need be neither compressed
// nor finalised.
void SMATAMULTR(TSPARSEMATCONTAINER& A, double r) {
  detail::require_real(A, "SMatAmultR");
  for (double& v : A.Values) v *= r;
}

// Divides each column j of A by d[j], with exactly one d per column. The sparse routes multiply by
// 1/d[j] while the dense route divides, so the last digits can differ between them.
void SMATAMULTD_1(TSPARSEMATCONTAINER& A, std::span<const double> d, TSPARSEMATCONTAINER& C) {
  assert(&A != &C);
  detail::require_real(A, "SMatAmultD_1");
  SMATFINALIZE(A);
  const int n = int(d.size());
  if (n != A.nCols) product_mismatch(detail::display_name(A, true), "Diagonal matrix");
  if (!UseDenseAlgebra) {
    std::vector<double> r(d.size());
    for (int k = 0; k < n; ++k) r[k] = 1.0 / d[k];
    TSPARSEMATCONTAINER diag;
    SMATCREATEDIAGONALMATRIX(diag, r);
    // Unsorted or repeated columns would not survive the general product unchanged, so only
    // strictly ascending rows may take over A's pattern directly.
    if (strictly_ascending_rows(A) && columns_within(A, A.nCols)) {
      // The product with the diagonal has exactly A's pattern: scale a copy.
      SMATCREATE(C, A.nRows, A.nCols, composed_name(A, '*', diag), true, false, 1);
      ordinary_result(C);
      size_entries(C, A.nnz);
      std::copy_n(A.RowIdx.begin(), std::int64_t(A.nRows) + 1, C.RowIdx.begin());
      const int* ja = A.ColIdx.data();
      const double* a = A.Values.data();
      int* jc = C.ColIdx.data();
      double* c = C.Values.data();
      const std::int64_t nnz = A.nnz;
      // Each iteration writes only its own entry k, so the threads need no coordination. Up to
      // 20000 entries the loop stays serial.
      MPARALLEL::TTHREADMODEGUARD threads(2);
#pragma omp parallel for schedule(static) if (threads.parallel() && nnz > 20000)
      for (std::int64_t k = 0; k < nnz; ++k) {
        jc[k] = ja[k];
        c[k] = a[k] * r[ja[k]];  // as the product forms it
      }
      return;
    }
    SMATAMULTB(A, diag, C);
    return;
  }
  smat_vector<double> cd = dense_of(A);
  const std::int64_t rows = A.nRows;
  for (int j = 0; j < A.nCols; ++j)
    for (std::int64_t i = 0; i < rows; ++i) cd[i + j * rows] /= d[j];
  SMATTOSPARSE(C, cd.data(), A.nRows, A.nCols, A.nRows, true);
  ordinary_result(C);
}

// Divides column i of the transpose by d[i], with one d per row of A: a value of 6 at (1,3) with
// d[1] = 2 ends up as 3 at (3,1). The sparse route leaves the length check to SMATAMULTD_1; the
// dense route makes its own.
void SMATA_TMULTD_1(TSPARSEMATCONTAINER& A, std::span<const double> d, TSPARSEMATCONTAINER& C) {
  assert(&A != &C);
  detail::require_real(A, "SMatA_TmultD_1");
  SMATFINALIZE(A);
  if (!UseDenseAlgebra) {
    TSPARSEMATCONTAINER t;
    SMATGETTRANSPOSE(A, t);
    t.SortOnFinalize = false;  // its rows are ascending already
    SMATAMULTD_1(t, d, C);
    return;
  }
  if (std::int64_t(d.size()) != A.nRows) product_mismatch(trimmed(A.Name) + "_T", "Diagonal matrix");
  const smat_vector<double> ad = dense_of(A);
  smat_vector<double> cd;
  const int rows = A.nRows, cols = A.nCols;
  detail::resize_array(cd, std::int64_t(rows) * cols);
  {
    // The inner block ends the guard before the conversion back to sparse storage.
    MPARALLEL::TTHREADMODEGUARD threads(2);
    // Iteration i writes column i of the result, contiguously.
#pragma omp parallel for schedule(static) if (threads.parallel())
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) cd[std::int64_t(i) * cols + j] = ad[i + std::int64_t(j) * rows] / d[i];
  }
  SMATTOSPARSE(C, cd.data(), cols, rows, cols, true);
  ordinary_result(C);
}

}  // namespace MSMAT
