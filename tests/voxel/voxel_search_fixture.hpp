// Regular model meshes for the search and connection tests: a rotated,
// non-uniform grid whose levels vary from column to column, and a plain
// unrotated one of 10 m spacing.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "voxel/mvoxelclasses.hpp"

namespace voxel_test {

// Deterministic uniform numbers in [0, 1) (the same on every platform).
struct TLCG {
  unsigned long long s = 12345;
  double next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) * 0x1.0p-53;
  }
};

// A regular mesh of nx × ny × nz nodes (level fastest, levels from the top):
// grid lines gx, gy in the grid frame, level k of column (ix, iy) at
// elevation z(ix, iy, k) (falling with k), frame origin (x0, y0, z0), rotation theta.
template <class Z>
MVOXELCLASSES::MODELVOXELMESH regular_mesh(const std::vector<double>& gx, const std::vector<double>& gy,
                                           int nz, Z z, double theta, double x0 = 500.0, double y0 = -200.0,
                                           double z0 = 30.0) {
  MVOXELCLASSES::MODELVOXELMESH m;
  m.Connectivity = 1;
  const int nx = static_cast<int>(gx.size()), ny = static_cast<int>(gy.size());
  m.NNodes = nx * ny * nz;
  m.Header = std::to_string(nx) + " " + std::to_string(ny) + " " + std::to_string(nz) + " ";
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.17g %.17g %.17g %.17g", theta, x0, y0, z0);
  m.Header += buf;
  m.Header.resize(2048, ' ');
  for (int iy = 1; iy <= ny; ++iy)
    for (int ix = 1; ix <= nx; ++ix)
      for (int iz = 1; iz <= nz; ++iz) {
        MVOXELCLASSES::MODELMESHNODE n;
        const double a = gx[static_cast<std::size_t>(ix - 1)], b = gy[static_cast<std::size_t>(iy - 1)];
        n.X = x0 + std::cos(theta) * a - std::sin(theta) * b;
        n.Y = y0 + std::sin(theta) * a + std::cos(theta) * b;
        n.Z = z(ix, iy, iz);
        n.RegionID = 1;
        n.Par.resize(2);
        m.Nodes.push_back(n);
      }
  m.NRegions = 1;
  m.Regions.resize(1);
  m.Regions[0].InterpolationID = 1;
  return m;
}

// nx × ny × nz nodes 10 m apart from (0, 0), levels at 0, −10, −20, ...
inline MVOXELCLASSES::MODELVOXELMESH plain_mesh(int nx, int ny, int nz) {
  std::vector<double> gx, gy;
  for (int i = 0; i < nx; ++i) gx.push_back(10.0 * i);
  for (int i = 0; i < ny; ++i) gy.push_back(10.0 * i);
  return regular_mesh(
      gx, gy, nz, [](int, int, int k) { return -10.0 * (k - 1); }, 0.0, 0.0, 0.0, 0.0);
}

inline int plain_node(const MVOXELCLASSES::MODELVOXELMESH& m, int ix, int iy, int iz) {
  return iz + m.Nz * ((ix - 1) + m.Nx * (iy - 1));
}

}  // namespace voxel_test
