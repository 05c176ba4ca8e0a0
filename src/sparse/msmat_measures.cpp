// MSMAT measures of a finalised matrix: diagonal dominance, widest row span,
// numerical symmetry, the upper triangle in place, the largest diagonal per
// parameter type.
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "sparse/msmat.hpp"
#include "sparse/msmat_internal.hpp"

namespace MSMAT {

namespace {

// Marker sum of a block from its first zero diagonal on.
constexpr double kZeroDiagonalSum = 50.0;

// Partial sums over explicit static blocks of rows, one block per thread of
// thread mode 2 (one block on one thread), combined in block order: the result
// depends on the thread count only through the block borders.
template <class RowRatio>
double blocked_sum(int n, bool zero_rule, RowRatio ratio) {
  MPARALLEL::TTHREADMODEGUARD threads(2);
  // Never more blocks than rows and never fewer than one, so n = 0 gives a single empty block and
  // a sum of 0.
  const int nb = threads.parallel() ? std::max(1, std::min(omp_get_max_threads(), n)) : 1;
  std::vector<double> partial(std::size_t(nb), 0.0);
#pragma omp parallel for schedule(static, 1) num_threads(nb) if (nb > 1)
  for (int b = 0; b < nb; ++b) {
    // The 64-bit product avoids overflow, and the borders cover each row exactly once: 10 rows in
    // 3 blocks give 0..3, 3..6 and 6..10, ends excluded.
    const int first = int(std::int64_t(n) * b / nb), last = int(std::int64_t(n) * (b + 1) / nb);
    double sum = 0.0;
    for (int i = first; i < last; ++i) {
      double d, s;
      ratio(i, d, s);
      // A zero diagonal discards what the block has summed so far and skips its remaining rows;
      // other blocks are unaffected.
      if (zero_rule && d == 0.0) {  // this block only, this call only
        sum = kZeroDiagonalSum;
        break;
      }
      // s includes the diagonal, so this is the off-diagonal sum relative to it: magnitudes 4, 1,
      // 1 with diagonal 4 give (6 - 4) / 4 = 0.5. Smaller means more dominant.
      sum += (s - d) / d;
    }
    partial[b] = sum;
  }
  double total = 0.0;
  for (double p : partial) total += p;
  return total;
}

}  // namespace

void SMATGETDIAGONALDOMINANT(TSPARSEMATCONTAINER& A, double& DiagDom) {
  detail::finalize_sorted(A);
  const int n = A.nRows;
  std::vector<int> diag(std::size_t(std::max(n, 0)));
  SMATGETDIAGIDX_TYPE(A, diag);
  const int* ia = A.RowIdx.data();
  if (!A.IsComplex) {
    const double* a = A.Values.data();
    // A row without a stored diagonal counts as a zero diagonal.
    DiagDom = blocked_sum(n, true, [&](int i, double& d, double& s) {
      d = diag[i] >= 0 ? std::abs(a[diag[i]]) : 0.0;
      s = 0.0;
      for (int k = ia[i]; k < ia[i + 1]; ++k) s += std::abs(a[k]);
    });
    // Real matrices divide by a fractional value, complex ones below by a truncated integer: n = 5
    // gives 1.5 here and 1 there. Both fall back to 1 for n up to 2.
    double divisor = (n - 2) * 0.5;
    if (!(divisor > 0.0)) divisor = 1.0;
    DiagDom /= divisor;
  } else {
    const std::complex<double>* a = A.CValues.data();
    // Magnitudes are rounded to single precision before they are summed in double.
    auto mag = [](std::complex<double> z) { return double(float(std::abs(z))); };
    DiagDom = blocked_sum(n, false, [&](int i, double& d, double& s) {
      d = diag[i] >= 0 ? mag(a[diag[i]]) : 0.0;
      s = 0.0;
      for (int k = ia[i]; k < ia[i + 1]; ++k) s += mag(a[k]);
    });
    int divisor = (n - 2) / 2;
    if (divisor <= 0) divisor = 1;
    DiagDom /= double(divisor);
  }
}

// Sorted rows let the first and last entry give the span, both ends included: columns 2, 5, 9
// yield 8. Empty rows are skipped, and a matrix without entries returns 0.
int SMATFINDMAXCOLDIF(const TSPARSEMATCONTAINER& A) {
  assert(A.IsCSR && detail::load_flag(A.IsSorted));
  int widest = 0;
  for (int i = 0; i < A.nRows; ++i) {
    const int first = A.RowIdx[i], end = A.RowIdx[i + 1];
    if (end > first) widest = std::max(widest, A.ColIdx[end - 1] - A.ColIdx[first] + 1);
  }
  return widest;
}

// Looks up the mirror (j, i) of every stored entry (i, j) and stops at the first mismatch. A
// mirror that is not stored counts as zero, so a one-sided entry passes only if its own value is
// zero.
bool SMATISASYMMETRIC(TSPARSEMATCONTAINER& A) {
  if (!detail::load_flag(A.IsSorted))
    MERROR::FATALEXIT("Input matrices for sMatIsASymmetric have to be sorted");
  detail::require_real(A, "sMatIsASymmetric");
  SMATFINALIZE(A);
  for (int i = 0; i < A.nRows; ++i)
    for (int k = A.RowIdx[i]; k < A.RowIdx[i + 1]; ++k) {
      const int j = A.ColIdx[k];
      const double h = A.Values[k];
      double v = 0.0;
      // A column beyond the last row has no mirror row to search; v stays zero.
      if (j < A.nRows) {
        int p;
        SMATLOCATECSRIDX_TYPE(A, j, i, p, 0);
        if (p >= 0) v = A.Values[p];
      }
      // The difference is relative to the mirror value: 1.0 against 1.000000001 differs by about
      // 1e-9 and fails. A zero mirror cannot be divided by and demands an exact zero.
      if (v != 0.0 ? std::abs((h - v) / v) > 1e-10 : h != 0.0) return false;
    }
  return true;
}

void SMATGETUPPERTRIANGULAR(TSPARSEMATCONTAINER& A) {
  assert(A.IsCSR && "SMATGETUPPERTRIANGULAR needs compressed rows");
  detail::require_real(A, "SMatGetUpperTriangular");
  int w = 0;
  for (int i = 0; i < A.nRows; ++i) {
    // Both borders are read before RowIdx[i] is overwritten; RowIdx[i + 1] still holds its old
    // value at this point. Since w never passes k, entries can be moved down in place and keep
    // their order.
    const int first = A.RowIdx[i], end = A.RowIdx[i + 1];
    A.RowIdx[i] = w;
    for (int k = first; k < end; ++k)
      if (A.ColIdx[k] >= i) {
        A.ColIdx[w] = A.ColIdx[k];
        A.Values[w] = A.Values[k];
        ++w;
      }
  }
  if (A.nRows >= 0 && !A.RowIdx.empty()) A.RowIdx[A.nRows] = w;
  A.nnz = w;
}

void SMATGETMAXDIAGPERTYPE(TSPARSEMATCONTAINER& A, std::span<const int> ParTypes, std::span<double> MaxDElem,
                           int& MissingDiagRow) {
  MissingDiagRow = -1;
  // Types without an accepted diagonal keep this starting value.
  std::fill(MaxDElem.begin(), MaxDElem.end(), 1e-4);
  detail::require_real(A, "SMatGetMaxDiagPerType");
  detail::finalize_sorted(A);
  assert(std::int64_t(ParTypes.size()) >= A.nRows);
  for (int i = 0; i < A.nRows; ++i) {
    int p;
    SMATLOCATECSRIDX_TYPE(A, i, i, p, 0);
    // The scan ends at the first row without a stored diagonal, reported zero-based; MaxDElem then
    // covers only the rows before it.
    if (p < 0) {
      MissingDiagRow = i;
      return;
    }
    // Types count from 1, hence the range test before t - 1 is used as an index.
    const int t = ParTypes[i];
    if (t < 1 || t > int(MaxDElem.size()))
      MERROR::FATALEXIT("Parameter type " + std::to_string(t) + " of row " + std::to_string(i + 1) +
                        " is outside 1.." + std::to_string(MaxDElem.size()) + " in SMatGetMaxDiagPerType");
    const double d = A.Values[p];
    // Values of 1e5 and above are ignored, and accepted ones are raised to at least 0.001: a first
    // diagonal of 0.0005 stores 0.001, after which 0.0007 no longer counts as larger.
    if (d > MaxDElem[t - 1] && d < 1e5) MaxDElem[t - 1] = std::max(d, 0.001);
  }
}

}  // namespace MSMAT
