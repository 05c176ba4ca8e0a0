// Natural cubic splines (second derivative zero at both end knots) through n
// points (x_i, y_i) with strictly increasing knots. The routines return the
// coefficients only; evaluation, interval search and extrapolation belong to
// the callers. On interval i, x_i <= x <= x_{i+1} (0-based i = 0 .. n-2):
//   S(x) = y_i + b_i t + c_i t^2 + d_i t^3,  t = x - x_i,
// so b_i = S'(x_i), c_i = S''(x_i)/2, d_i = S'''/6 on the interval. At the last
// knot b_{n-1} = S'(x_{n-1}), c_{n-1} = 0 and d_{n-1} = d_{n-2}.
// n = 2: the straight line (b = slope, c = 0 in the first two entries);
// n <= 1: b = c = 0 in the first two entries. b, c and d need max(n, 2)
// entries and serve as work storage; only their first max(n, 2) entries are
// written. Nothing is checked (equal knots give infinite coefficients), nothing
// allocated, no state: thread-safe on separate arrays.
//
// The arguments are strided views so that a row or a column of a larger
// (column-major) matrix can be passed directly.
#pragma once

#include <cstddef>
#include <optional>
#include <type_traits>
#include <vector>

namespace MCLASSICNUMERICS {

// Non-owning strided view of doubles: element i at data[i * stride].
template <class T>
struct strided_view {
  T* data = nullptr;
  int size = 0;
  std::ptrdiff_t stride = 1;

  strided_view() = default;
  strided_view(T* p, int n, std::ptrdiff_t s = 1) : data(p), size(n), stride(s) {}
  template <class V>
  requires requires(V& v) {
    v.data();
    v.size();
  }
  strided_view(V& v) : data(v.data()), size(static_cast<int>(v.size())) {}
  // A const view from a mutable one.
  template <class U>
  requires(!std::is_same_v<U, T> && std::is_convertible_v<U*, T*>) strided_view(const strided_view<U>& o)
      : data(o.data), size(o.size), stride(o.stride) {}

  T& operator[](int i) const { return data[static_cast<std::ptrdiff_t>(i) * stride]; }
};
using vec_view = strided_view<double>;
using const_vec_view = strided_view<const double>;

// Coefficients b, c, d of the natural spline through (x_i, y_i), i < n, where
// n is the optional argument or else x.size.
void NATURALSPLINEDOUBLE(const_vec_view x, const_vec_view y, vec_view b, vec_view c, vec_view d,
                         std::optional<int> n = std::nullopt);

// Prepares a fixed abscissa set (n = x.size): widths h_i = x_{i+1} - x_i and
// reciprocals g_i = 1/h_i, i = 0 .. n-2 (both need max(n-1, 2) entries). For
// n <= 2 only the first two widths are set (to 0).
void PREPNATURALSPLINECONSTANTX(const_vec_view x, vec_view widths, vec_view recips);

// The coefficients of NATURALSPLINEDOUBLE for one value vector y on abscissae
// prepared by PREPNATURALSPLINECONSTANTX from the same x (n = x.size); slopes
// are formed with the reciprocals, so the results agree with
// NATURALSPLINEDOUBLE up to rounding. For n <= 2 the first two entries of d
// are set to 0 as well.
void NATURALSPLINECONSTANTX(const_vec_view x, const_vec_view y, vec_view b, vec_view c, vec_view d,
                            const_vec_view widths, const_vec_view recips);

}  // namespace MCLASSICNUMERICS
