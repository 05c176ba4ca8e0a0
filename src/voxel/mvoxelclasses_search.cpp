// Nearest-neighbour search on regular model meshes: bisection along the grid
// lines in the grid frame, then along the levels of the nearest column.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "driver/list_directed.hpp"
#include "driver/merror.hpp"
#include "driver/string_helpers.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace MVOXELCLASSES {

namespace {

[[noreturn]] void header_error(const MODELVOXELMESH& mesh, const char* what) {
  MERROR::FATALEXIT("Error in reading mesh details in mesh header for file " + trimmed(mesh.FileName) + what +
                        ". Error in mVoxelBuildNearestNeighborTree",
                    1);
}

// One axis of the grid: N lines with coordinates g(1..N), rising (x, y) or
// falling (the levels of a column).
struct TAXIS {
  int N;
  int depth;
  const double* g;  // g[k − 1] is line k
  bool falling;
  // Positions past N read as the last line, since the bisection may probe beyond the grid. There
  // is no lower guard, so k must be at least 1.
  double at(int k) const { return g[std::min(k, N) - 1]; }
};

// Nearest line to r by bisection over 2^depth positions, then one step to a
// closer neighbour; ties keep the bisection's line.
int axis_search(const TAXIS& a, double r) {
  if (a.depth == 0) return 1;
  int i = 1 << (a.depth - 1);
  for (int k = a.depth - 1; k >= 1; --k) {
    const int step = 1 << (k - 1);
    const bool above = a.at(i) >= r;
    // On a falling axis a value at or above r means the target lies at a higher index, so the
    // direction is reversed.
    i = (above != a.falling) ? i - step : i + step;
  }
  const double d = std::fabs(r - a.at(i));
  if (std::fabs(r - a.at(i + 1)) < d || std::fabs(r - a.at(std::max(i - 1, 1))) < d) {
    const bool below = a.falling ? a.at(i) >= r : a.at(i) < r;
    i = below ? i + 1 : i - 1;
  }
  // The bisection may end on a position past N, which at() read as line N; the clamp turns it into
  // a real line number.
  return std::clamp(i, 1, a.N);
}

// The second line of the square and cube searches.
int partner(const TAXIS& a, int i, double r) {
  if (a.N < 2) return i;  // a single line (one level) is its own partner
  if (i == 1) return 2;
  if (i == a.N) return a.N - 1;
  // A tie goes to the higher line, as it does in bracket.
  return std::fabs(r - a.at(i - 1)) >= std::fabs(r - a.at(i + 1)) ? i + 1 : i - 1;
}

struct TRANGE {
  int lo, hi;
};

// The two lines bracketing r about the nearest line i for a window of w lines.
TRANGE bracket(const TAXIS& a, int i, int w, double r) {
  if (i == 1) return {1, 2};
  // For w = 1 the pair must begin at the nearest line, because window then keeps only p.lo. The
  // line N + 1 named here does not exist and is cut off by window.
  if (i == a.N) return w == 1 ? TRANGE{a.N, a.N + 1} : TRANGE{a.N - 1, a.N};
  if (std::fabs(r - a.at(i - 1)) >= std::fabs(r - a.at(i + 1))) return {i, i + 1};
  return w == 1 ? TRANGE{i, i + 1} : TRANGE{i - 1, i};
}

// The window of w lines about a bracketing pair, cut at the grid's border.
TRANGE window(const TRANGE& p, int w, int n) {
  // Away from the border this gives exactly w lines, the odd one on the low side: the pair {5, 6}
  // becomes {5, 5} for w = 1, {4, 6} for w = 3 and {4, 7} for w = 4. At the border the window
  // shrinks and is not shifted.
  return {std::max(p.lo - (w + 1) / 2 + 1, 1), std::min(p.hi + w / 2 - 1, n)};
}

// Box half-width in lines: none along an axis of one line or coinciding first lines.
int box_lines(const std::vector<double>& grid, double radius) {
  if (grid.size() < 2 || grid[1] == grid[0]) return 0;
  return static_cast<int>(radius / (grid[1] - grid[0]));
}

// View of a mesh with 1-based line and node numbers. It and its axes point into the mesh's own
// vectors, so they must not be used after those are resized.
struct TGRID {
  const MODELVOXELMESH& m;
  // Levels run fastest, then x, then y: with Nz = 3 and Nx = 4, node(2, 3, 1) is 1 + 3 * (1 + 4 *
  // 2) = 28. The tree builder and column rely on this order.
  int node(int ix, int iy, int iz) const { return iz + m.Nz * ((ix - 1) + m.Nx * (iy - 1)); }
  TAXIS x() const { return {m.Nx, m.LevelsX, m.GridX.data(), false}; }
  TAXIS y() const { return {m.Ny, m.LevelsY, m.GridY.data(), false}; }
  TAXIS column(int ix, int iy) const {
    return {m.Nz, m.LevelsZ, m.NodeZ.data() + (node(ix, iy, 1) - 1), true};
  }
};

// Collects the nodes of a single level. The pairs may come in either order, as a partner line can
// lie below the nearest one, and may name line N + 1, which the cut at the border removes.
void radius_box(const TGRID& g, TRANGE px, TRANGE py, int level, double radius, std::vector<int>& out) {
  const int nx = box_lines(g.m.GridX, radius), ny = box_lines(g.m.GridY, radius);
  const int x0 = std::max(std::min(px.lo, px.hi) - nx, 1), x1 = std::min(std::max(px.lo, px.hi) + nx, g.m.Nx);
  const int y0 = std::max(std::min(py.lo, py.hi) - ny, 1), y1 = std::min(std::max(py.lo, py.hi) + ny, g.m.Ny);
  out.clear();
  for (int ix = x0; ix <= x1; ++ix)
    for (int iy = y0; iy <= y1; ++iy) out.push_back(g.node(ix, iy, level));
}

}  // namespace

// Reads the grid's size and origin from the header and derives the line coordinates that
// nearest_nodes bisects. It must run before any search on a mesh of connectivity 1; other meshes
// are left untouched.
void MVOXELBUILDNEARESTNEIGHBORTREE(MODELVOXELMESH& mesh) {
  if (mesh.Connectivity != 1) return;
  ldio::ListReader in(mesh.Header);
  int n[3] = {0, 0, 0};
  double f[4] = {0.0, 0.0, 0.0, 0.0};
  for (int& v : n)
    if (in.read(v) != ldio::Status::Ok)
      header_error(mesh, ". Mandatory mesh details for connectivity 1: Nx,Ny,Nz,theta,x0,y0,z0");
  for (double& v : f)
    if (in.read(v) != ldio::Status::Ok)
      header_error(mesh, ". Mandatory mesh details for connectivity 1: Nx,Ny,Nz,theta,x0,y0,z0");
  mesh.Nx = n[0];
  mesh.Ny = n[1];
  mesh.Nz = n[2];
  mesh.GridOrigin.Theta = f[0];
  mesh.GridOrigin.X0 = f[1];
  mesh.GridOrigin.Y0 = f[2];
  mesh.GridOrigin.Z0 = f[3];
  const std::int64_t nxy = static_cast<std::int64_t>(mesh.Nx) * mesh.Ny;
  // A mesh with one node per column counts as one level whatever Nz the header gives: 10 x 5
  // columns and 50 nodes set Nz to 1.
  if (nxy == mesh.NNodes) mesh.Nz = 1;
  if (mesh.Nx < 1 || mesh.Ny < 1 || mesh.Nz < 1 || nxy * mesh.Nz != mesh.NNodes ||
      static_cast<std::int64_t>(mesh.Nodes.size()) < mesh.NNodes)
    header_error(mesh, ". Nx*Ny*Nz must be equal to the number of mesh nodes");
  mesh.LevelsX = search_levels(mesh.Nx);
  mesh.LevelsY = search_levels(mesh.Ny);
  mesh.LevelsZ = search_levels(mesh.Nz);
  const INPUTPOINT& o = mesh.GridOrigin;
  mesh.GridX.resize(static_cast<std::size_t>(mesh.Nx));
  mesh.GridY.resize(static_cast<std::size_t>(mesh.Ny));
  mesh.NodeZ.resize(static_cast<std::size_t>(mesh.NNodes));
  for (int ix = 1; ix <= mesh.Nx; ++ix) {
    // The first node of each column in the first row is enough, because in the turned frame x
    // depends on ix alone. GridY likewise takes the first column of each row.
    const MESHNODE& p = mesh.Nodes[static_cast<std::size_t>(mesh.Nz * (ix - 1))];
    mesh.GridX[static_cast<std::size_t>(ix - 1)] = o.MVOXELROTATEDX(p.X, p.Y, p.Z);
  }
  for (std::size_t k = 0; k < mesh.NodeZ.size(); ++k) mesh.NodeZ[k] = mesh.Nodes[k].Z - o.Z0;
  for (int iy = 1; iy <= mesh.Ny; ++iy) {
    const MESHNODE& p = mesh.Nodes[static_cast<std::size_t>(mesh.Nz * mesh.Nx * (iy - 1))];
    mesh.GridY[static_cast<std::size_t>(iy - 1)] = o.MVOXELROTATEDY(p.X, p.Y, p.Z);
  }
  // The bisection takes the grid lines in rising order; descending ones would
  // tie every point to the end lines.
  const auto descends = [](const std::vector<double>& g) {
    // Equal neighbours pass; the negated comparison also catches NaN.
    return std::adjacent_find(g.begin(), g.end(), [](double a, double b) { return !(b >= a); }) != g.end();
  };
  if (descends(mesh.GridX) || descends(mesh.GridY))
    MERROR::FATALEXIT("Error in mesh file " + trimmed(mesh.FileName) +
                          ". The node columns of a regular mesh must follow rising x, then rising y of the "
                          "grid turned by theta. Error in mVoxelBuildNearestNeighborTree",
                      1);
}

// Returns 0 on success, 20 for an unsupported neighbour count, and 10 or 30 when a 4 or 8 node
// search lacks a second x or y line. NodeIDs[0] is the nearest node, or -1 when the connectivity
// is not 1.
int nearest_nodes(const MODELVOXELMESH& mesh, double x, double y, double z, int NNeighbors,
                  std::vector<int>& NodeIDs, int* NFound, std::optional<double> Radius,
                  std::vector<int>* NodesInRadius) {
  if (NFound != nullptr) *NFound = NNeighbors;
  if (mesh.Connectivity != 1) {
    NodeIDs.assign(1, -1);
    return 0;
  }
  // Sized by what the search finds, never by the count asked for: a window
  // holds at most the mesh's nodes, the square and cube searches 4 or 8.
  NodeIDs.assign(1, 0);
  const INPUTPOINT& o = mesh.GridOrigin;
  const double xr = o.MVOXELROTATEDX(x, y, z), yr = o.MVOXELROTATEDY(x, y, z), zr = o.MVOXELROTATEDZ(x, y, z);
  const TGRID g{mesh};
  const TAXIS ax = g.x(), ay = g.y();
  const int ix = axis_search(ax, xr), iy = axis_search(ay, yr);
  const TAXIS az = g.column(ix, iy);
  const int iz = axis_search(az, zr);
  NodeIDs[0] = g.node(ix, iy, iz);
  if (NNeighbors <= 1) return 0;
  const bool box = Radius.has_value() && NodesInRadius != nullptr;

  const MODELMESHNODE& nearest = mesh.Nodes[static_cast<std::size_t>(NodeIDs[0] - 1)];
  // The region of the nearest node decides the kind of search, also when the window reaches into
  // other regions.
  const INTERPOLATIONFUNCTION& interp =
      mesh.Regions[static_cast<std::size_t>(nearest.RegionID - 1)].Interpolation();
  const int type = interp.InterpolationType;
  if (type == 21 || type == 22 || type == 23) {
    const std::vector<SETTINGITEM>& s = interp.Settings->WeightSettings;
    // Position of Nx among the weight settings: it follows one order for type 21, but two orders
    // and two depths for types 22 and 23.
    const std::size_t first = type == 21 ? 1 : 4;
    const auto size_of = [&](std::size_t k, int n) {
      return static_cast<int>(std::lround(std::clamp(s[first + k].Value, 1.0, static_cast<double>(n))));
    };
    const int wx = size_of(0, mesh.Nx), wy = size_of(1, mesh.Ny), wz = size_of(2, mesh.Nz);
    const TRANGE px = bracket(ax, ix, wx, xr), py = bracket(ay, iy, wy, yr);
    const TRANGE rx = window(px, wx, mesh.Nx), ry = window(py, wy, mesh.Ny);
    // NNeighbors only limits the memory reserved here; the window may yield more or fewer nodes,
    // and NFound reports the true count.
    NodeIDs.reserve(static_cast<std::size_t>(
        std::min<std::int64_t>({NNeighbors, mesh.NNodes, std::int64_t(wx + 1) * (wy + 1) * (wz + 1)})));
    std::size_t count = 1;
    int level = iz;
    for (int jx = rx.lo; jx <= rx.hi; ++jx)
      for (int jy = ry.lo; jy <= ry.hi; ++jy) {
        const TAXIS col = g.column(jx, jy);
        // Levels differ from column to column, so the side of iz is chosen anew in each one, while
        // iz itself comes from the nearest column.
        const TRANGE pz = bracket(col, iz, wz, zr);
        level = std::min(pz.lo, pz.hi);
        const TRANGE rz = window(pz, wz, mesh.Nz);
        for (int jz = rz.lo; jz <= rz.hi; ++jz) {
          const int id = g.node(jx, jy, jz);
          // The nearest node already holds the first slot and must not appear twice.
          if (id == NodeIDs[0]) continue;
          if (count < NodeIDs.size()) NodeIDs[count] = id;
          else NodeIDs.push_back(id);
          ++count;
        }
      }
    NodeIDs.resize(count);
    if (NFound != nullptr) *NFound = static_cast<int>(count);
    if (box) radius_box(g, px, py, std::min(level, mesh.Nz), *Radius, *NodesInRadius);
    return 0;
  }
  if (NNeighbors != 4 && NNeighbors != 8) return 20;
  if (mesh.Nx < 2 || mesh.Ny < 2) return NNeighbors == 4 ? 10 : 30;
  NodeIDs.resize(static_cast<std::size_t>(NNeighbors));
  const int px = partner(ax, ix, xr), py = partner(ay, iy, yr);
  NodeIDs[1] = g.node(px, iy, iz);
  NodeIDs[2] = g.node(ix, py, iz);
  // The order is fixed: nearest, x partner, y partner, diagonal. The 8 node search repeats it on
  // the second level.
  NodeIDs[3] = g.node(px, py, iz);
  if (NNeighbors == 4) {
    if (box) radius_box(g, {ix, px}, {iy, py}, iz, *Radius, *NodesInRadius);
    return 0;
  }
  // With a single level pz equals iz, so the last four nodes repeat the first four.
  const int pz = partner(az, iz, zr);
  NodeIDs[4] = g.node(ix, iy, pz);
  NodeIDs[5] = g.node(px, iy, pz);
  NodeIDs[6] = g.node(ix, py, pz);
  NodeIDs[7] = g.node(px, py, pz);
  return 0;
}

void MVOXELNNEIGHBOR(const MODELVOXELMESH& mesh, double x, double y, double z, int NNeighbors,
                     std::vector<int>& NodeIDs, int* NFound, std::optional<double> Radius,
                     std::vector<int>* NodesInRadius) {
  const int code = nearest_nodes(mesh, x, y, z, NNeighbors, NodeIDs, NFound, Radius, NodesInRadius);
  // Any nonzero code from nearest_nodes is passed to FATALEXIT here, so code that wants to handle
  // it must call nearest_nodes itself.
  if (code != 0) MERROR::FATALEXIT("error " + std::to_string(code) + " in mVoxelNNeighbor!!!", 1);
}

}  // namespace MVOXELCLASSES
