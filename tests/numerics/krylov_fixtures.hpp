// Small matrices for the tests of the incomplete LU, BiCGSTAB, the skyline and
// the dense solvers: 0-based compressed rows, dense column-major conversions,
// products and differences.
#pragma once

#include <cmath>
#include <random>
#include <vector>

namespace krylov_test {

struct Csr {
  int n = 0;
  std::vector<double> a;
  std::vector<int> ja;
  std::vector<int> ia;
};

// Compressed rows of the non-zero entries of a dense column-major n x n matrix.
inline Csr csr_from_dense(const std::vector<double>& d, int n) {
  Csr m;
  m.n = n;
  m.ia.push_back(0);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double v = d[std::size_t(j) * n + i];
      if (v != 0.0) {
        m.a.push_back(v);
        m.ja.push_back(j);
      }
    }
    m.ia.push_back(int(m.a.size()));
  }
  return m;
}

inline std::vector<double> dense_from_csr(const Csr& m) {
  std::vector<double> d(std::size_t(m.n) * m.n, 0.0);
  for (int i = 0; i < m.n; ++i)
    for (int k = m.ia[i]; k < m.ia[i + 1]; ++k) d[std::size_t(m.ja[k]) * m.n + i] += m.a[k];
  return d;
}

inline std::vector<double> matvec(const Csr& m, const std::vector<double>& x) {
  std::vector<double> y(m.n, 0.0);
  for (int i = 0; i < m.n; ++i)
    for (int k = m.ia[i]; k < m.ia[i + 1]; ++k) y[i] += m.a[k] * x[m.ja[k]];
  return y;
}

inline std::vector<double> matvec_t(const Csr& m, const std::vector<double>& x) {
  std::vector<double> y(m.n, 0.0);
  for (int i = 0; i < m.n; ++i)
    for (int k = m.ia[i]; k < m.ia[i + 1]; ++k) y[m.ja[k]] += m.a[k] * x[i];
  return y;
}

// Random sparse non-symmetric matrix, about `per_row` off-diagonal entries per
// row, with a diagonal that keeps the elimination away from tiny pivots. The
// columns of each row are shuffled so that no routine may rely on their order.
inline Csr random_sparse(int n, int per_row, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<int> col(0, n - 1);
  std::vector<double> d(std::size_t(n) * n, 0.0);
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < per_row; ++k) d[std::size_t(col(gen)) * n + i] = u(gen);
    d[std::size_t(i) * n + i] = 2.0 + per_row + u(gen);
  }
  Csr m = csr_from_dense(d, n);
  for (int i = 0; i < n; ++i) {
    for (int k = m.ia[i + 1] - 1; k > m.ia[i]; --k) {
      std::uniform_int_distribution<int> pick(m.ia[i], k);
      const int r = pick(gen);
      std::swap(m.a[k], m.a[r]);
      std::swap(m.ja[k], m.ja[r]);
    }
  }
  return m;
}

// Upwind finite differences of -lap(u) + beta . grad(u) on an nx x nx grid of the
// unit square (Dirichlet boundary), Peclet number about beta*h/2: a standard
// non-symmetric test system for Krylov solvers.
inline Csr convection_diffusion(int nx, double beta) {
  const int n = nx * nx;
  const double h = 1.0 / (nx + 1);
  Csr m;
  m.n = n;
  m.ia.push_back(0);
  for (int iy = 0; iy < nx; ++iy) {
    for (int ix = 0; ix < nx; ++ix) {
      const int row = iy * nx + ix;
      auto put = [&](int c, double v) {
        m.a.push_back(v);
        m.ja.push_back(c);
      };
      const double c_west = -1.0 - beta * h;  // upwind for beta > 0 along x
      if (iy > 0) put(row - nx, -1.0);
      if (ix > 0) put(row - 1, c_west);
      put(row, 4.0 + beta * h);
      if (ix < nx - 1) put(row + 1, -1.0);
      if (iy < nx - 1) put(row + nx, -1.0);
      m.ia.push_back(int(m.a.size()));
    }
  }
  return m;
}

inline double max_abs_diff(const std::vector<double>& x, const std::vector<double>& y) {
  double d = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) d = std::fmax(d, std::fabs(x[i] - y[i]));
  return d;
}

// Largest entry difference relative to the largest entry of ref.
inline double max_rel_diff(const std::vector<double>& x, const std::vector<double>& ref) {
  double scale = 0.0, d = 0.0;
  for (std::size_t k = 0; k < x.size(); ++k) {
    scale = std::fmax(scale, std::fabs(ref[k]));
    d = std::fmax(d, std::fabs(x[k] - ref[k]));
  }
  return d / scale;
}

inline double norm2(const std::vector<double>& x) {
  double s = 0.0;
  for (double v : x) s += v * v;
  return std::sqrt(s);
}

}  // namespace krylov_test
