// Natural cubic spline coefficients: the tridiagonal system for
// sigma_i = S''(x_i)/6,
//   h_{i-1} sigma_{i-1} + 2 (h_{i-1} + h_i) sigma_i + h_i sigma_{i+1} = s_i - s_{i-1},
// sigma_0 = sigma_{n-1} = 0, s_i the slope of interval i, solved by elimination
// without pivoting (diagonally dominant for increasing knots). b holds the
// eliminated diagonal and c the right-hand side and then sigma during the solve.
#include "numerics/mclassicnumerics.hpp"

namespace MCLASSICNUMERICS {

namespace {

// Coefficients for n < 3: the line through two points, or zero.
void short_spline(int n, const_vec_view x, const_vec_view y, vec_view b, vec_view c, vec_view d) {
  const double slope = (n == 2) ? (y[1] - y[0]) / (x[1] - x[0]) : 0.0;
  b[0] = b[1] = slope;
  c[0] = c[1] = 0.0;
  d[0] = d[1] = 0.0;
}

// Steps common to both forms once the widths h are known; g (reciprocal
// widths) may be empty, in which case slopes are quotients. d is written only
// after the solve, so it may hold the widths.
template <bool Prepared>
void solve_spline(int n, const_vec_view y, vec_view b, vec_view c, vec_view d, const_vec_view h,
                  const_vec_view g) {
  auto slope = [&](int i) {
    if constexpr (Prepared) return (y[i + 1] - y[i]) * g[i];
    else return (y[i + 1] - y[i]) / h[i];
  };
  b[1] = 2.0 * (h[0] + h[1]);
  c[1] = slope(1) - slope(0);
  for (int i = 2; i <= n - 2; ++i) {
    const double hm = h[i - 1];
    b[i] = 2.0 * (hm + h[i]) - hm * hm / b[i - 1];
    c[i] = slope(i) - slope(i - 1) - hm * c[i - 1] / b[i - 1];
  }
  c[n - 2] = c[n - 2] / b[n - 2];
  for (int i = n - 3; i >= 1; --i) c[i] = (c[i] - h[i] * c[i + 1]) / b[i];
  c[0] = 0.0;
  c[n - 1] = 0.0;
  b[n - 1] = h[n - 2] * c[n - 2] + (y[n - 1] - y[n - 2]) / h[n - 2];
  for (int i = 0; i <= n - 2; ++i) {
    const double hi = h[i], s0 = c[i], s1 = c[i + 1];
    if constexpr (Prepared) {
      d[i] = (s1 - s0) * g[i];
      b[i] = (y[i + 1] - y[i]) * g[i] - hi * (s1 + 2.0 * s0);
    } else {
      d[i] = (s1 - s0) / hi;
      b[i] = (y[i + 1] - y[i]) / hi - hi * (s1 + 2.0 * s0);
    }
    c[i] = 3.0 * s0;
  }
  c[n - 1] = 0.0;
  d[n - 1] = d[n - 2];
}

}  // namespace

void NATURALSPLINEDOUBLE(const_vec_view x, const_vec_view y, vec_view b, vec_view c, vec_view d,
                         std::optional<int> n_opt) {
  const int n = n_opt ? *n_opt : x.size;
  if (n < 3) {
    short_spline(n, x, y, b, c, d);
    return;
  }
  for (int i = 0; i <= n - 2; ++i) d[i] = x[i + 1] - x[i];
  // d doubles as the width array: solve_spline reads h[i] before it writes d[i].
  solve_spline<false>(n, y, b, c, d, d, const_vec_view{});
}

void PREPNATURALSPLINECONSTANTX(const_vec_view x, vec_view widths, vec_view recips) {
  const int n = x.size;
  if (n <= 2) {
    widths[0] = widths[1] = 0.0;
    return;
  }
  for (int i = 0; i <= n - 2; ++i) {
    widths[i] = x[i + 1] - x[i];
    recips[i] = 1.0 / widths[i];
  }
}

void NATURALSPLINECONSTANTX(const_vec_view x, const_vec_view y, vec_view b, vec_view c, vec_view d,
                            const_vec_view widths, const_vec_view recips) {
  const int n = x.size;
  if (n < 3) {
    short_spline(n, x, y, b, c, d);
    return;
  }
  solve_spline<true>(n, y, b, c, d, widths, recips);
}

}  // namespace MCLASSICNUMERICS
