// Where a thin sheet lies in its host.
#include "model/sheet_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace sheet_geometry {

double shallowest_depth(double z, double height, double dip) {
  constexpr double deg = 3.141592653589793 / 180.0;
  return std::min(z, z + height * std::sin(dip * deg));
}

double basement_top(int nlay, double rho1, double rho2, double thick1) {
  if (nlay < 2) return 0.0;
  auto raised = [](double r) { return r > 99999 ? 1.0000000200408773e20 : r; };
  return raised(rho1) != raised(rho2) ? thick1 : 0.0;
}

bool above(double shallowest, double top) {
  return shallowest < top - 1e-9 * (1.0 + std::abs(top) + std::abs(shallowest));
}

}  // namespace sheet_geometry
