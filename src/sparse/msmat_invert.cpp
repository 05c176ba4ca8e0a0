// MSMAT sparse inverse of a symmetric positive definite matrix (or its band)
// through one skyline L D L^T factorisation and a checked solve per column.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <vector>

#include "driver/mparallel.hpp"
#include "driver/string_helpers.hpp"
#include "numerics/mgaussdirectsol.hpp"
#include "numerics/sparse_formats.hpp"
#include "sparse/msmat.hpp"
#include "sparse/msmat_internal.hpp"
#include "sparse/msmathelper.hpp"

namespace MSMAT {

namespace {

// A column fails when a component of A x - e_j exceeds this (the tolerance is a
// single-precision 0.1).
const double kResidualTolerance = double(0.1f);
constexpr double kParallelMarker = 1e100;
constexpr double kSequentialMarker = 1000.0;

// Per-thread work of the column loop.
struct TCOLUMNWORK {
  std::vector<double> x, y, z;  // solution, A x, solver work (n each)
  std::vector<double> values;   // kept entries of the column (band)
  std::vector<int> rows, cols;
  explicit TCOLUMNWORK(int n) : x(std::size_t(n)), y(std::size_t(n)), z(std::size_t(n)) {}
};

// Solves, checks and appends column j; returns false when the column fails.
bool invert_column(TSPARSEMATCONTAINER& A, TSPARSEMATCONTAINER& R, std::span<const double> sky,
                   std::span<const int> ptr, int j, int w, double marker, TCOLUMNWORK& t) {
  const int n = A.nRows;
  std::fill(t.x.begin(), t.x.end(), 0.0);
  t.x[j] = 1.0;
  MSMATHELPER::SMATHELPERDIRECTSOLVE(sky, ptr, t.x, t.z);
  SMATAMULTV_VECTOR(A, t.x, t.y);
  bool failed = false;
  for (int i = 0; i < n; ++i)
    if (std::abs(t.y[i] - (i == j ? 1.0 : 0.0)) > kResidualTolerance) failed = true;
  t.values.clear();
  t.rows.clear();
  t.cols.clear();
  if (w >= 0) {
    const int lo = int(std::max<std::int64_t>(0, std::int64_t(j) - w));
    const int hi = int(std::min<std::int64_t>(n - 1, std::int64_t(j) + w));
    for (int i = lo; i <= hi; ++i)
      if (t.x[i] != 0.0) {  // NaN counts as not equal
        t.values.push_back(failed ? marker : t.x[i]);
        t.rows.push_back(i);
        t.cols.push_back(j);
      }
  }
  if (!t.values.empty()) {
    // One batch per column: its entries stay together.
    int status;
    SMATADDVALUES(R, t.values, t.rows, t.cols, std::int64_t(t.values.size()), status);
  }
  return !failed;
}

}  // namespace

void SMATINVERT(TSPARSEMATCONTAINER& A, TSPARSEMATCONTAINER& Result, int& Status, int HalfWidth,
                bool Parallel) {
  assert(&A != &Result);
  Status = 0;
  detail::require_real(A, "SMatInvert");
  SMATFINALIZE(A);
  const int n = A.nRows;
  std::string name = trimmed(A.Name) + "^-1";
  if (name.size() > 256) name.resize(256);
  // Sized for the band it can hold (the arrays grow if ever needed): small
  // inverses do not pay for a default-sized container.
  const std::int64_t band = std::int64_t(n) * (2 * std::int64_t(std::max(HalfWidth, 0)) + 1);
  SMATCREATE(Result, n, n, name, false, false, int(std::clamp<std::int64_t>(band, 1, SMatInitialSize)));
  Result.ZeroBased = false;

  // Profile form needs a stored (0,0) entry (the first pivot).
  bool first_diagonal = false;
  if (n > 0)
    for (int k = A.RowIdx[0]; k < A.RowIdx[1]; ++k) first_diagonal |= A.ColIdx[k] == 0;
  if (!first_diagonal) {
    Status = -1;
    return;
  }
  std::vector<int> ptr(std::size_t(n) + 1);
  std::int64_t length = 0;
  double dummy = 0.0;
  CSRSSK(n, 2, A.Values.data(), A.ColIdx.data(), A.RowIdx.data(), &dummy, ptr.data(), -1, length);
  if (length > INT_MAX) {  // beyond the 32-bit profile pointers
    Status = -1;
    return;
  }
  std::vector<double> sky;
  std::int64_t ierr = 0;
  try {
    sky.resize(std::size_t(length));
  } catch (const std::bad_alloc&) { detail::fatal_out_of_memory(); }
  CSRSSK(n, 2, A.Values.data(), A.ColIdx.data(), A.RowIdx.data(), sky.data(), ptr.data(), length, ierr);
  if (ierr != 0) {
    Status = -1;
    return;
  }
  MGAUSSDIRECTSOL::SKYFAC(n, int(length), ptr.data(), sky.data());
  const std::span<const int> diag(ptr.data(), std::size_t(n));

  if (Parallel) {
    std::atomic<bool> any_failed{false};
    MPARALLEL::TTHREADMODEGUARD threads(2);
#pragma omp parallel if (threads.parallel())
    {
      TCOLUMNWORK work(n);
      bool failed = false;
#pragma omp for schedule(static)
      for (int j = 0; j < n; ++j)
        failed |= !invert_column(A, Result, sky, diag, j, HalfWidth, kParallelMarker, work);
      if (failed) any_failed.store(true, std::memory_order_relaxed);
    }
    if (any_failed.load()) Status = -1;
  } else {
    TCOLUMNWORK work(n);
    for (int j = 0; j < n; ++j)
      if (!invert_column(A, Result, sky, diag, j, HalfWidth, kSequentialMarker, work)) Status = -1;
  }
}

}  // namespace MSMAT
