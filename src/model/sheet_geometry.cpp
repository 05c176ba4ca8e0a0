// Where a thin sheet lies in its host.
#include "model/sheet_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace sheet_geometry {

double shallowest_depth(double z, double height, double dip) {
  constexpr double deg = 3.141592653589793 / 180.0;
  return std::min(z, z + height * std::sin(dip * deg));
}

namespace {

double raised(double r) { return r > 99999 ? 1.0000000200408773e20 : r; }

}  // namespace

double basement_top(int nlay, double rho1, double rho2, double thick1) {
  if (nlay < 2) return 0.0;
  return raised(rho1) != raised(rho2) ? thick1 : 0.0;
}

void merge_equal_layers(std::vector<double>& rho, std::vector<double>& thick) {
  thick.resize(rho.size(), 0.0);
  std::size_t n = 0;  // layers kept
  for (std::size_t i = 0; i < rho.size(); ++i) {
    if (n > 0 && raised(rho[i]) == raised(rho[n - 1])) {
      thick[n - 1] += thick[i];
    } else {
      rho[n] = rho[i], thick[n] = thick[i];
      ++n;
    }
  }
  rho.resize(n);
  thick.resize(n);
  if (n > 0) thick[n - 1] = 0.0;  // the basement
}

double basement_top(std::span<const double> rho, std::span<const double> thick) {
  std::vector<double> r(rho.begin(), rho.end());
  std::vector<double> t(thick.begin(), thick.begin() + std::min(thick.size(), r.size()));
  merge_equal_layers(r, t);
  return basement_top(static_cast<int>(r.size()), r.empty() ? 0.0 : r[0], r.size() > 1 ? r[1] : 0.0,
                      t.empty() ? 0.0 : t[0]);
}

bool keep_below(double& z, double height, double dip, double top) {
  const double shallowest = shallowest_depth(z, height, dip);
  if (!above(shallowest, top)) return false;
  z += top - shallowest;
  return true;
}

bool above(double shallowest, double top) {
  return shallowest < top - 1e-9 * (1.0 + std::abs(top) + std::abs(shallowest));
}

}  // namespace sheet_geometry
