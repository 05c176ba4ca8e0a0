// Helpers of the solver tests: small matrices in the container, dense products.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "sparse/msmat.hpp"
#include "sparse/msolver.hpp"

namespace msolver_test {

// Container of the non-zero elements of the column-major n x n array d (sorted rows).
inline void from_dense(MSMAT::TSPARSEMATCONTAINER& m, const std::vector<double>& d, int n) {
  MSMAT::SMATTOSPARSE(m, d.data(), n, n, n, false, "A");
}

// 5-point operator of a g x g grid, rows sorted: diagonal d, neighbours
// south (i - g), west (i - 1), east (i + 1), north (i + g).
inline void grid_operator(MSMAT::TSPARSEMATCONTAINER& m, int g, double d, double south, double west,
                          double east, double north) {
  const int n = g * g;
  MSMAT::SMATCREATE(m, n, n, "Grid operator", true, false, 5 * n);
  int k = 0;
  for (int i = 0; i < n; ++i) {
    m.RowIdx[i] = k;
    const int x = i % g, y = i / g;
    const auto put = [&](int c, double v) {
      m.ColIdx[k] = c;
      m.Values[k] = v;
      ++k;
    };
    if (y > 0) put(i - g, south);
    if (x > 0) put(i - 1, west);
    put(i, d);
    if (x < g - 1) put(i + 1, east);
    if (y < g - 1) put(i + g, north);
  }
  m.RowIdx[n] = k;
  m.nnz = k;
  m.IsSorted = true;
  MSMAT::SMATFINALIZE(m);
}

// 5-point Laplacian of a g x g grid (diagonal 4, neighbours -1), rows sorted.
inline void grid_laplacian(MSMAT::TSPARSEMATCONTAINER& m, int g) {
  grid_operator(m, g, 4.0, -1.0, -1.0, -1.0, -1.0);
}

// Convection-diffusion on a g x g grid (upwind flow in +x and +y): unsymmetric,
// diagonally dominant.
inline void grid_convection_diffusion(MSMAT::TSPARSEMATCONTAINER& m, int g) {
  grid_operator(m, g, 4.6, -1.4, -1.2, -0.8, -0.6);
}

// y = A x for the stored compressed rows.
inline std::vector<double> multiply(const MSMAT::TSPARSEMATCONTAINER& a, const std::vector<double>& x) {
  std::vector<double> y(std::size_t(a.nRows), 0.0);
  for (int i = 0; i < a.nRows; ++i)
    for (int k = a.RowIdx[i]; k < a.RowIdx[i + 1]; ++k) y[i] += a.Values[k] * x[a.ColIdx[k]];
  return y;
}

// Random symmetric positive definite column-major n x n array: M^T M + n I.
inline std::vector<double> random_spd(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> m(std::size_t(n) * n), a(std::size_t(n) * n, 0.0);
  for (double& v : m) v = u(gen);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < n; ++k)
        a[i + std::size_t(j) * n] += m[k + std::size_t(i) * n] * m[k + std::size_t(j) * n];
      if (i == j) a[i + std::size_t(j) * n] += n;
    }
  return a;
}

// Equal split of n rows into nb contiguous blocks.
inline std::vector<std::array<int, 2>> equal_blocks(int n, int nb) {
  std::vector<std::array<int, 2>> b;
  for (int k = 0; k < nb; ++k)
    b.push_back({int(std::int64_t(n) * k / nb), int(std::int64_t(n) * (k + 1) / nb) - 1});
  return b;
}

}  // namespace msolver_test
