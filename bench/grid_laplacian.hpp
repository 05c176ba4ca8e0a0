// The 5-point Laplacian of a g x g grid (diagonal 4, neighbours -1), rows sorted:
// the test matrix of the sparse solver benchmarks.
#pragma once

#include <string_view>

#include "sparse/msmat.hpp"

namespace bench_grids {

inline void grid_laplacian(MSMAT::TSPARSEMATCONTAINER& m, int g, std::string_view name) {
  const int n = g * g;
  MSMAT::SMATCREATE(m, n, n, name, true, false, 5 * n);
  int k = 0;
  for (int i = 0; i < n; ++i) {
    m.RowIdx[i] = k;
    const int cx = i % g, cy = i / g;
    const auto put = [&](int c, double v) {
      m.ColIdx[k] = c;
      m.Values[k] = v;
      ++k;
    };
    if (cy > 0) put(i - g, -1.0);
    if (cx > 0) put(i - 1, -1.0);
    put(i, 4.0);
    if (cx < g - 1) put(i + 1, -1.0);
    if (cy < g - 1) put(i + g, -1.0);
  }
  m.RowIdx[n] = k;
  m.nnz = k;
  m.IsSorted = true;
  MSMAT::SMATFINALIZE(m);
}

}  // namespace bench_grids
