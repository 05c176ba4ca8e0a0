#include "electrical/mip2d.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>

#include "driver/merror.hpp"
#include "driver/string_helpers.hpp"
#include "model/mmesh2d.hpp"

namespace MIP2D {

std::string few_columns_message() {
  return "Mesh must have at least two node columns. Mesh file: " + trimmed(MMESH2D::MeshFileName);
}

void MIPMINMESHDIST() {
  MMESH2D::TMESH2D& m = *MMESH2D::Mesh;
  if (m.Nx < 2) MERROR::FATALEXIT(few_columns_message(), 1);
  const auto nx = static_cast<std::size_t>(m.Nx);
  assert(m.ColX.size() >= nx && m.ColY.size() >= nx);
  auto gap = [&m](std::size_t j) {  // map distance of columns j and j + 1 (0-based)
    const double dx = m.ColX[j + 1] - m.ColX[j], dy = m.ColY[j + 1] - m.ColY[j];
    return std::sqrt(dx * dx + dy * dy);
  };
  double d = gap(0);
  for (std::size_t j = 1; j + 1 < nx; ++j) d = std::min(d, gap(j));
  m.MinDist = d;
}

}  // namespace MIP2D
