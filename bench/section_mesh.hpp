// The structured mesh of the two-dimensional section benchmarks: node columns
// `dx` apart from x 0 (map y 0), `rows` rows from depth 0 whose steps start at
// `first` and grow by `growth`, and `nelec` surface electrodes on every second
// column from column `elec_col` on.
#pragma once

#include <vector>

#include "model/mmesh2d.hpp"

namespace section_bench {

inline void graded_mesh(MMESH2D::TMESH2D& m, int columns, int rows, double dx, double first, double growth,
                        int elec_col, int nelec) {
  m.Nx = columns;
  m.Ny = m.NRows = rows;
  m.NNode = columns * rows;
  m.NElem = (columns - 1) * (rows - 1);
  std::vector<double> z{0.0};
  for (double step = first; static_cast<int>(z.size()) < rows; step *= growth) z.push_back(z.back() + step);
  for (int c = 0; c < columns; ++c) {
    m.ColX.push_back(dx * c);
    m.ColY.push_back(0.0);
    m.ColDist.push_back(dx * c);
    for (double r : z) m.NodeDepth.push_back(r);
  }
  m.y = m.NodeDepth;
  m.MinDist = dx;
  for (int e = 0; e < nelec; ++e) {
    m.ElecCol.push_back(elec_col + 2 * e);
    m.ElecRow.push_back(1);
  }
  m.NElec = nelec;
}

}  // namespace section_bench
