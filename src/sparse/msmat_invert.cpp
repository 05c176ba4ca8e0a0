// MSMAT sparse inverse of a symmetric positive definite matrix (or its band)
// through one skyline L D L^T factorisation: a band by the selected inversion of
// the factor, the whole inverse by a checked solve per column.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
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
// A column whose residual bound stays below this passes without its own solve:
// far enough below the tolerance that the check of the solved column, with its
// own rounding, could not fail it.
const double kClearedResidual = kResidualTolerance / 8;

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

// Profile geometry of the factor: row j of the lower triangle (column j of U)
// holds columns first(j) .. j at sky[diag[j] - j + first(j)] .. sky[diag[j]].
int profile_first(std::span<const int> diag, int j) {
  const int start = j > 0 ? diag[std::size_t(j) - 1] + 1 : 0;
  return j - (diag[std::size_t(j)] - start);
}

// The selected inversion reads the factor as a band of half-width `factor_band`
// and keeps the inverse on the half-width max(HalfWidth, factor_band): about
// n * band * kept multiply-adds, against n * (profile + stored entries) per
// column for the solves. It is taken when it is the cheaper of the two.
bool selected_inversion_pays(int factor_band, int kept_band, std::int64_t profile_length) {
  return double(factor_band) * double(kept_band) <= double(profile_length);
}

// Band of Z = (U^T D U)^-1 from the factor alone (U unit upper): U Z = D^-1 U^-T
// is lower triangular with diagonal D^-1, so for i >= j
//   Z(j, i) = delta(i, j) / d(j) - sum_{k = j+1 .. j+b} U(j, k) Z(k, i),
// and the columns from the last one down need no entry outside the band.
// u[j*b + s-1] = U(j, j+s); z[j*(kb+1) + t] = Z(j, j+t).
void selected_inverse(int n, int b, int kb, std::span<const double> u, std::span<const double> d,
                      std::span<double> z) {
  const std::size_t zs = std::size_t(kb) + 1;
  for (int j = n - 1; j >= 0; --j) {
    const double* uj = u.data() + std::size_t(j) * std::size_t(b);
    double* zj = z.data() + std::size_t(j) * zs;
    const int sb = std::min(b, n - 1 - j);
    const int tb = std::min(kb, n - 1 - j);
    for (int t = 1; t <= tb; ++t) {
      double s = 0.0;
      const int mid = std::min(t, sb);
      // k = j+s at or above row i = j+t: Z(k, i) in column k at offset t-s.
      for (int q = 1; q <= mid; ++q) s += uj[q - 1] * z[std::size_t(j + q) * zs + std::size_t(t - q)];
      // k below i: Z(i, k) in column i at offset q-t.
      const double* zi = z.data() + std::size_t(j + t) * zs;
      for (int q = mid + 1; q <= sb; ++q) s += uj[q - 1] * zi[q - t];
      zj[t] = -s;
    }
    double s = 0.0;
    for (int q = 1; q <= sb; ++q) s += uj[q - 1] * zj[q];
    zj[0] = 1.0 / d[std::size_t(j)] - s;
  }
}

// Bound on the residual of every column: A Z - I = (A - U^T D U) Z = E Z, and
// for a positive definite Z |Z(k, j)| <= sqrt(Z(k, k) Z(j, j)), so
//   |(A z_j - e_j)_i| <= g_i sqrt(Z(j, j)),  g_i = sum_k |E(i, k)| sqrt(Z(k, k)),
// with E widened by the rounding of the solve and of the product that the
// column check would do. E is formed on the profile of the factor (both
// triangles) and on the stored entries of A outside it. Returns max g_i (NaN when anything is not finite).
double residual_bound(TSPARSEMATCONTAINER& A, std::span<const double> sky, std::span<const int> diag,
                      std::span<const double> root_diagonal, bool parallel) {
  const int n = A.nRows;
  const std::size_t length = std::size_t(diag[std::size_t(n) - 1]) + 1;
  // The checked column is a solved one: the triangular solves are exact for
  // U^T D U + dM with |dM| <= k eps |U^T| D |U|, and the product A x adds up to
  // k eps |A| |x| (k the longest row, with room to spare).
  int longest = 1;
  for (int i = 0; i < n; ++i) {
    longest = std::max(longest, i - profile_first(diag, i) + 1);
    longest = std::max(longest, A.RowIdx[std::size_t(i) + 1] - A.RowIdx[std::size_t(i)]);
  }
  const double rounding = 4.0 * (longest + 2) * std::numeric_limits<double>::epsilon();
  std::vector<double> lower, upper, g;
  try {
    lower.assign(length, 0.0);  // A(i, k), k <= i, then |E(i, k)|
    upper.assign(length, 0.0);  // A(k, i), k < i, then |E(k, i)|
    g.assign(std::size_t(n), 0.0);
  } catch (const std::bad_alloc&) { detail::fatal_out_of_memory(); }
  for (int i = 0; i < n; ++i)
    for (int p = A.RowIdx[std::size_t(i)]; p < A.RowIdx[std::size_t(i) + 1]; ++p) {
      const int c = A.ColIdx[std::size_t(p)];
      const double v = A.Values[std::size_t(p)];
      if (c <= i) lower[std::size_t(diag[std::size_t(i)] - i + c)] += v;
      else if (profile_first(diag, c) <= i) upper[std::size_t(diag[std::size_t(c)] - c + i)] += v;
      else g[std::size_t(i)] += (1.0 + rounding) * std::abs(v) * root_diagonal[std::size_t(c)];
    }
    // M = U^T D U on the profile, row by row: M(i, k) = sum_m U(m, i) d(m) U(m, k).
#pragma omp parallel for schedule(dynamic, 64) if (parallel)
  for (int i = 0; i < n; ++i) {
    const int fi = profile_first(diag, i);
    const double* ui = sky.data() + (diag[std::size_t(i)] - i);  // ui[m] = U(m, i)
    for (int k = fi; k <= i; ++k) {
      const double* uk = sky.data() + (diag[std::size_t(k)] - k);
      double m = k < i ? ui[k] * sky[std::size_t(diag[std::size_t(k)])]
                       : sky[std::size_t(diag[std::size_t(i)])];
      double magnitude = std::abs(m);
      for (int q = std::max(fi, profile_first(diag, k)); q < k; ++q) {
        const double term = ui[q] * sky[std::size_t(diag[std::size_t(q)])] * uk[q];
        m += term;
        magnitude += std::abs(term);
      }
      const std::size_t pos = std::size_t(diag[std::size_t(i)] - i + k);
      lower[pos] = std::abs(lower[pos] - m) + rounding * (magnitude + std::abs(lower[pos]));
      upper[pos] = k < i ? std::abs(upper[pos] - m) + rounding * (magnitude + std::abs(upper[pos])) : 0.0;
    }
  }
  double worst = 0.0;
  for (int i = 0; i < n; ++i) {
    const int fi = profile_first(diag, i);
    const std::size_t row = std::size_t(diag[std::size_t(i)] - i);
    double gi = g[std::size_t(i)];
    for (int k = fi; k <= i; ++k) {
      gi += lower[row + std::size_t(k)] * root_diagonal[std::size_t(k)];
      g[std::size_t(k)] += upper[row + std::size_t(k)] * root_diagonal[std::size_t(i)];  // row k < i
    }
    g[std::size_t(i)] = gi;
  }
  for (double gi : g) {
    if (!std::isfinite(gi)) return std::nan("");
    worst = std::max(worst, gi);
  }
  return worst;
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

  // The parallel mode runs on every thread of the run; each column (and each
  // row of the residual bound) is one thread's work, so the result does not
  // depend on the thread count.
  std::optional<MPARALLEL::TTHREADMODEGUARD> threads;
  if (Parallel) threads.emplace(1);
  const bool parallel = Parallel && threads->parallel();
  const double marker = Parallel ? kParallelMarker : kSequentialMarker;
  auto solve_columns = [&](std::span<const int> columns) {
    std::atomic<bool> any_failed{false};
#pragma omp parallel if (parallel)
    {
      TCOLUMNWORK work(n);
      bool failed = false;
#pragma omp for schedule(static)
      for (std::size_t c = 0; c < columns.size(); ++c)
        failed |= !invert_column(A, Result, sky, diag, columns[c], HalfWidth, marker, work);
      if (failed) any_failed.store(true, std::memory_order_relaxed);
    }
    if (any_failed.load()) Status = -1;
  };
  std::vector<int> columns;

  // A band narrower than the matrix of a positive definite factor: the band of
  // the inverse from the factor, each column's residual bounded from it. The
  // columns the bound does not clear (and every column otherwise) are solved
  // and checked one by one.
  int factor_band = 0;
  for (int j = 0; j < n; ++j) factor_band = std::max(factor_band, j - profile_first(diag, j));
  const int kept = std::max(HalfWidth, factor_band);
  bool selected = HalfWidth >= 0 && HalfWidth < n - 1 && selected_inversion_pays(factor_band, kept, length);
  for (int j = 0; j < n && selected; ++j) {
    const double d = sky[std::size_t(diag[std::size_t(j)])];
    selected = d > 0.0 && std::isfinite(d);
  }
  if (!selected) {
    columns.resize(std::size_t(n));
    std::iota(columns.begin(), columns.end(), 0);
    solve_columns(columns);
    return;
  }

  const std::size_t zs = std::size_t(kept) + 1;
  std::vector<double> z, root;
  try {
    std::vector<double> u(std::size_t(n) * std::size_t(factor_band), 0.0);
    std::vector<double> d(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      d[std::size_t(i)] = sky[std::size_t(diag[std::size_t(i)])];
      for (int m = profile_first(diag, i); m < i; ++m)
        u[std::size_t(m) * std::size_t(factor_band) + std::size_t(i - m - 1)] =
            sky[std::size_t(diag[std::size_t(i)] - i + m)];
    }
    z.resize(std::size_t(n) * zs);
    selected_inverse(n, factor_band, kept, u, d, z);
    root.resize(std::size_t(n));
  } catch (const std::bad_alloc&) { detail::fatal_out_of_memory(); }
  bool definite = true;
  for (int j = 0; j < n; ++j) {
    const double zjj = z[std::size_t(j) * zs];
    definite = definite && zjj > 0.0 && std::isfinite(zjj);
    root[std::size_t(j)] = std::sqrt(std::max(zjj, 0.0));
  }
  const double bound = definite ? residual_bound(A, sky, diag, root, parallel) : std::nan("");

  std::vector<double> values;
  std::vector<int> rows, cols;
  for (int j = 0; j < n; ++j) {
    if (!(bound * root[std::size_t(j)] <= kClearedResidual)) {  // NaN is not cleared
      columns.push_back(j);
      continue;
    }
    values.clear();
    rows.clear();
    cols.clear();
    const int lo = std::max(0, j - HalfWidth), hi = std::min(n - 1, j + HalfWidth);
    for (int i = lo; i <= hi; ++i) {
      const double v = i >= j ? z[std::size_t(j) * zs + std::size_t(i - j)]
                              : z[std::size_t(i) * zs + std::size_t(j - i)];
      if (v != 0.0) {
        values.push_back(v);
        rows.push_back(i);
        cols.push_back(j);
      }
    }
    if (!values.empty()) {
      int status;
      SMATADDVALUES(Result, values, rows, cols, std::int64_t(values.size()), status);
    }
  }
  if (!columns.empty()) solve_columns(columns);
}

}  // namespace MSMAT
