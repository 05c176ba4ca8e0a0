// Tiling of a survey with copies of one tensor-grid template, and the grids
// written into the forward mesh and the 3D problems.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "numerics/special_functions.hpp"
#include "sparse/msolver.hpp"
#include "tem3d/m3dtemvariables.hpp"
#include "tem3d/mfwproblemdescriptor.hpp"
#include "voxel/mvoxel3dinterface.hpp"

namespace MVOXEL3DINTERFACE {

// Covers a survey area with copies of one grid template and writes them out as mesh nodes, cells
// and 3D problems. tile_survey takes the evenly spaced core of the template lines from
// core_extent, counts the grids, places their centres and gives each model its nearest grid,
// reporting failure through Fault. build_grids then turns the finished TTILING into records and
// relies on the size limits tile_survey has checked. The byte functions work from counts alone, so
// they can run before anything is allocated. Grid, node, cell and file numbers are 1-based, while
// the vectors holding them are 0-based.
double SurveyTheta = 0.0;
double SurveyX0 = 0.0;
double SurveyY0 = 0.0;
std::vector<std::array<double, 3>> ModelPos;

namespace {

// Start value of an empty core: lo = +1e20 and hi = -1e20 give a negative width, which grid_count
// reads as "no core".
constexpr double kNoCore = double(1e20f);
constexpr std::int64_t kMaxInt = std::numeric_limits<std::int32_t>::max();

// Grids needed over `extent` with core width w: 1 without a core; 0 when the
// count does not fit 32 bits.
int grid_count(double extent, double w) {
  // The negated test also sends a NaN width to the single-grid case.
  if (!(w > 0.0)) return 1;
  const double q = std::ceil(extent / w);
  // The range is tested while q is still a double, because converting an oversized double to int
  // is undefined.
  if (!std::isfinite(q) || q > static_cast<double>(kMaxInt)) return 0;
  // An extent of 250 with w = 100 gives ceil(2.5) = 3 grids; a zero extent, as with a single
  // sounding, still gets 1.
  return std::max(static_cast<int>(q), 1);
}

}  // namespace

// The core runs from the first to the last line that takes part in two equal successive steps. For
// lines -40, -10, 0, 10, 40 the steps are 30, 10, 10, 30, so lo = -10 and hi = 10. Separate even
// stretches are merged into one core, and the steps must be exactly equal as doubles.
void core_extent(std::span<const double> t, double& lo, double& hi) {
  lo = kNoCore;
  hi = -kNoCore;
  // Written as i + 2 < size, since size - 2 would wrap around for fewer than two lines.
  for (std::size_t i = 0; i + 2 < t.size(); ++i)
    if (t[i + 1] - t[i] == t[i + 2] - t[i + 1]) {
      lo = std::min(lo, t[i]);
      hi = std::max(hi, t[i + 2]);
    }
}

// Turns p about the vertical through (x0, y0), with theta in degrees. At theta = 90 the point (x0
// + 1, y0) goes to (x0, y0 + 1).
std::array<double, 3> survey_frame(const std::array<double, 3>& p, double theta, double x0, double y0) {
  if (theta == 0.0) return p;
  double r[3][3];
  ROTATIONMATRIX(theta * 3.141592653589793 / 180.0, 3, r);  // right-handed: +theta turns x towards y
  const double dx = p[0] - x0, dy = p[1] - y0;
  return {x0 + r[0][0] * dx + r[0][1] * dy, y0 + r[1][0] * dx + r[1][1] * dy, p[2]};  // heights kept
}

// Splits the files into runs with 1-based, inclusive ends: model numbers 1, 1, 2, 2, 2 give First
// = {1, 3} and Last = {2, 5}. Only a rise in the number opens a run, and a skipped number gets no
// run, so a position in First is a running count, not the model number.
void model_file_ranges(std::span<const int> FileModelNo, std::vector<int>& First, std::vector<int>& Last) {
  First.clear();
  Last.clear();
  if (FileModelNo.empty()) return;
  First.push_back(1);
  for (std::size_t i = 1; i < FileModelNo.size(); ++i)
    if (FileModelNo[i] > FileModelNo[i - 1]) {
      Last.push_back(static_cast<int>(i));
      First.push_back(static_cast<int>(i) + 1);
    }
  Last.push_back(static_cast<int>(FileModelNo.size()));
}

// The products are formed in double so that a tiling far too large for integers still yields a
// usable estimate.
double tiled_mesh_bytes(std::int64_t ng, std::int64_t nserved, std::int64_t n1, std::int64_t n2,
                        std::int64_t n3) {
  const double nodes = double(n1) * double(n2) * double(n3);
  const double cells = double(std::max<std::int64_t>(n1 - 1, 0)) * double(std::max<std::int64_t>(n2 - 1, 0)) *
                       double(std::max<std::int64_t>(n3 - 1, 0));
  // Per node of the mesh its record; per cell its record, 8 vertices and one
  // parameter (two heap blocks of 16 bytes of bookkeeping each), the
  // parameter's two interpolation lists of one entry (about 80 bytes each), its
  // conversion-matrix and virtual-mold entries (a run of 200 grids of 13^3
  // nodes measured about 760 bytes a cell, this count 670). Per node of a
  // served grid about 75 stored entries of the operators (Curl and its
  // transpose 12 each, the averages 26, Div, Grad and its transpose 18, the
  // diagonals 7) and 6 doubles of mass vectors.
  const double per_node = sizeof(MVOXELCLASSES::MESHNODE);
  const double per_cell = sizeof(MVOXELCLASSES::FORWARDMESHCELL) + 8.0 * sizeof(MVOXELCLASSES::MESHVERTEX) +
                          sizeof(MVOXELCLASSES::FORWARDPARVALUE) + 2.0 * 16.0 + 2.0 * 80.0 +
                          2.0 * sizeof(double) + 3.0 * sizeof(int);
  const double per_served_node = 75.0 * (sizeof(double) + sizeof(int)) + 6.0 * sizeof(double);
  // Mesh records are counted for every grid, operators only for grids that have a model.
  return double(ng) * (nodes * per_node + cells * per_cell) + double(nserved) * nodes * per_served_node;
}

// Estimates one grid's solver from about three edges per node. For 1000 nodes the Pardiso branch
// gives 460 * 10 * 1000 = 4.6 MB, the dense one 3000 * 3000 * 8 = 72 MB, and the remaining one 16
// * 8 * 3000 = 0.384 MB.
double grid_solver_bytes(double nodes, int solver_type) {
  namespace T = MSOLVER::SolverType;
  const double edges = 3.0 * nodes;
  if (solver_type == T::Pardiso || solver_type == T::PardisoSplit) return 460.0 * std::cbrt(nodes) * nodes;
  if (solver_type == T::Dense) return sizeof(double) * edges * edges;
  return 16.0 * sizeof(double) * edges;
}

double field_history_bytes(std::int64_t nedges, std::span<const int> ecols) {
  double columns = 0.0;
  // Negative column counts add nothing: counts 3 and -1 over 1000 edges give 6 * 1000 * 8 = 48000
  // bytes.
  for (int c : ecols) columns += 2.0 * std::max(c, 0);
  return columns * double(nedges) * sizeof(double);
}

// On a fault the result comes back early with Centres, ModelGrid and Files empty, so Fault must be
// checked before the tiling is used.
TTILING tile_survey(std::span<const double> xt, std::span<const double> yt, std::span<const double> zt,
                    const TMODELS3D& models, const std::function<void(std::int64_t)>& before_allocation) {
  TTILING t;
  // As written, relative to the grid's centre: x = y = 0 at the sounding, z = 0
  // the ground.
  t.X.assign(xt.begin(), xt.end());
  t.Y.assign(yt.begin(), yt.end());
  t.Z.assign(zt.begin(), zt.end());
  core_extent(t.X, t.CoreX0, t.CoreX1);
  core_extent(t.Y, t.CoreY0, t.CoreY1);

  const double big = std::numeric_limits<double>::max();
  double xmin = big, xmax = -big, ymin = big, ymax = -big;
  const std::size_t nm = models.Pos.size();
  for (std::size_t m = 0; m < nm; ++m) {
    // Only models flagged Inside shape the tiled rectangle; the others are still assigned to a
    // grid further down.
    if (!models.Inside[m]) continue;
    xmin = std::min(xmin, models.Pos[m][0]);
    xmax = std::max(xmax, models.Pos[m][0]);
    ymin = std::min(ymin, models.Pos[m][1]);
    ymax = std::max(ymax, models.Pos[m][1]);
  }
  // The bounds are still crossed only when no model widened them.
  if (xmin > xmax) {
    t.Fault = TILINGFAULT::NoModelInside;
    return t;
  }
  t.NGridsX = grid_count(xmax - xmin, t.CoreX1 - t.CoreX0);
  t.NGridsY = grid_count(ymax - ymin, t.CoreY1 - t.CoreY0);
  const std::int64_t per_grid = std::int64_t(xt.size()) * std::int64_t(yt.size()) * std::int64_t(zt.size());
  // Two 32-bit counts multiply without overflow in 64 bits, but the node total has more factors
  // and is compared in double. This limit is what lets build_grids number nodes and cells with
  // int.
  if (t.NGridsX == 0 || t.NGridsY == 0 || std::int64_t{t.NGridsX} * t.NGridsY > kMaxInt ||
      double(t.NGridsX) * double(t.NGridsY) * double(per_grid) + double(nm) > double(kMaxInt)) {
    t.Fault = TILINGFAULT::TooManyGrids;
    return t;
  }
  const int ng = t.NGridsX * t.NGridsY;
  // Runs once the grid count is known and before the per-grid arrays grow, so the callback can
  // still stop an oversized run.
  if (before_allocation) before_allocation(ng);

  // hx and hy are half the spacing of the centres. With xmin = 0, xmax = 300 and 3 grids, hx = 50
  // and the centres fall at 50, 150 and 250.
  const double hx = (0.5 * (xmax - xmin)) / t.NGridsX, hy = (0.5 * (ymax - ymin)) / t.NGridsY;
  t.Centres.resize(static_cast<std::size_t>(ng));
  // The y index runs fastest, so grid number ix * NGridsY + iy + 1 identifies the tile.
  for (int ix = 0; ix < t.NGridsX; ++ix)
    for (int iy = 0; iy < t.NGridsY; ++iy)
      t.Centres[static_cast<std::size_t>(ix * t.NGridsY + iy)] = {xmin + hx * (2 * ix + 1),
                                                                  ymin + hy * (2 * iy + 1), 0.0};

  // Every model to the nearest centre; a tie keeps the lower grid.
  t.ModelGrid.assign(nm, 1);
  std::vector<int> count(static_cast<std::size_t>(ng), 0);
  std::vector<double> zsum(static_cast<std::size_t>(ng), 0.0);
  double zall = 0.0;
  for (std::size_t m = 0; m < nm; ++m) {
    double best = std::numeric_limits<double>::infinity();  // also a model beyond 1e10 m finds its grid
    for (int g = 0; g < ng; ++g) {
      const auto& c = t.Centres[static_cast<std::size_t>(g)];
      const double d = std::sqrt((c[0] - models.Pos[m][0]) * (c[0] - models.Pos[m][0]) +
                                 (c[1] - models.Pos[m][1]) * (c[1] - models.Pos[m][1]));
      if (d < best) {
        best = d;
        t.ModelGrid[m] = g + 1;
      }
    }
    const std::size_t g = static_cast<std::size_t>(t.ModelGrid[m] - 1);
    ++count[g];
    zsum[g] += models.Pos[m][2];
    zall += models.Pos[m][2];
  }
  // A grid that no model is nearest to sits at the mean elevation of all models.
  t.Served.assign(static_cast<std::size_t>(ng), 0);
  // nm is at least 1 here because a model inside was found above, so the overall mean is defined.
  for (std::size_t g = 0; g < t.Centres.size(); ++g) {
    t.Centres[g][2] = count[g] > 0 ? zsum[g] / count[g] : zall / static_cast<double>(nm);
    t.Served[g] = count[g] > 0 ? 1 : 0;
    t.NServed += t.Served[g];
  }

  t.Files.resize(static_cast<std::size_t>(ng));
  for (std::size_t m = 0; m < nm; ++m)
    for (int d = models.FirstFile[m]; d <= models.LastFile[m]; ++d)
      t.Files[static_cast<std::size_t>(t.ModelGrid[m] - 1)].push_back(d);
  // Files were gathered in model order; sorting makes each grid's list ascending whatever order
  // the models' ranges have.
  for (std::vector<int>& f : t.Files) std::sort(f.begin(), f.end());
  return t;
}

// Counts one extra node per model after the grid nodes, matching the NNodes that build_grids sets.
std::int64_t tiled_node_count(const TTILING& t, std::size_t nmodels) {
  return static_cast<std::int64_t>(t.Centres.size()) * static_cast<std::int64_t>(t.X.size()) *
             static_cast<std::int64_t>(t.Y.size()) * static_cast<std::int64_t>(t.Z.size()) +
         static_cast<std::int64_t>(nmodels);
}

// Needs a tiling without Fault and fm.DataFiles already sized. Nodes are written before cells
// because every cell vertex copies its node's position.
void build_grids(MVOXELCLASSES::FORWARDVOXELMESH& fm, const TTILING& t, const TMODELS3D& models) {
  using MFWPROBLEMDESCRIPTOR::CONVERTIJKTOINDEX;
  using MFWPROBLEMDESCRIPTOR::CONVERTINDEXTOIJK;
  const int n1 = static_cast<int>(t.X.size()), n2 = static_cast<int>(t.Y.size()),
            n3 = static_cast<int>(t.Z.size());
  const int kn = n1 * n2 * n3, kc = (n1 - 1) * (n2 - 1) * (n3 - 1);
  const int ng = static_cast<int>(t.Centres.size());
  const int nm = static_cast<int>(models.Pos.size());

  // Both arrays are refilled from defaults, and the same index means the same grid in each.
  fm.Grids3D.assign(static_cast<std::size_t>(ng), {});
  M3DTEMVARIABLES::Grids3DTEM.assign(static_cast<std::size_t>(ng), {});
  for (int g = 0; g < ng; ++g) {
    MVOXELCLASSES::CELLGROUP& c = fm.Grids3D[static_cast<std::size_t>(g)];
    c.XC = t.Centres[static_cast<std::size_t>(g)][0];
    c.YC = t.Centres[static_cast<std::size_t>(g)][1];
    c.ZC = t.Centres[static_cast<std::size_t>(g)][2];
    c.NCells = kc;
    M3DTEMVARIABLES::T3DTEMPROBLEM& p = M3DTEMVARIABLES::Grids3DTEM[static_cast<std::size_t>(g)];
    // Cells of a grid are contiguous: with 13 lines per axis kc = 1728, and the second grid owns
    // cells 1729 to 3456.
    p.FirstCell = g * kc + 1;
    p.LastCell = (g + 1) * kc;
    p.DataSets = t.Files[static_cast<std::size_t>(g)];
  }

  fm.NNodes = ng * kn + nm;
  fm.Nodes.assign(static_cast<std::size_t>(fm.NNodes), {});
  std::array<int, 3> ijk{};
  for (int g = 0; g < ng; ++g) {
    const auto& c = t.Centres[static_cast<std::size_t>(g)];
    for (int n = 1; n <= kn; ++n) {
      CONVERTINDEXTOIJK(n, n1, n2, n3, ijk);
      MVOXELCLASSES::MESHNODE& node = fm.Nodes[static_cast<std::size_t>(g * kn + n - 1)];
      node.X = c[0] + t.X[static_cast<std::size_t>(ijk[0] - 1)];
      node.Y = c[1] + t.Y[static_cast<std::size_t>(ijk[1] - 1)];
      node.Z = c[2] + t.Z[static_cast<std::size_t>(ijk[2] - 1)];
    }
  }
  // Model positions follow the grid nodes and serve as no cell's vertex.
  for (int m = 0; m < nm; ++m) {
    MVOXELCLASSES::MESHNODE& node = fm.Nodes[static_cast<std::size_t>(ng * kn + m)];
    node.X = models.Pos[static_cast<std::size_t>(m)][0];
    node.Y = models.Pos[static_cast<std::size_t>(m)][1];
    node.Z = models.Pos[static_cast<std::size_t>(m)][2];
  }

  fm.NCells = ng * kc;
  fm.NPar = 1;
  fm.Cells.assign(static_cast<std::size_t>(fm.NCells), {});
  for (int g = 0; g < ng; ++g) {
    const auto& c = t.Centres[static_cast<std::size_t>(g)];
    for (int l = 1; l <= kc; ++l) {
      MVOXELCLASSES::FORWARDMESHCELL& cell = fm.Cells[static_cast<std::size_t>(g * kc + l - 1)];
      cell.Par.resize(1);
      cell.NVertices = 8;
      cell.Vertices.resize(8);
      // Cells are numbered over one fewer line per axis than nodes, so l is unpacked with the cell
      // counts and the vertex is packed again with the node counts.
      CONVERTINDEXTOIJK(l, n1 - 1, n2 - 1, n3 - 1, ijk);
      int v = 0;
      double sx = 0.0, sy = 0.0, sz = 0.0;
      for (int dk = 0; dk <= 1; ++dk)
        for (int dj = 0; dj <= 1; ++dj)
          for (int di = 0; di <= 1; ++di) {  // the VTK voxel order
            int n = 0;
            CONVERTIJKTOINDEX(n, n1, n2, n3, {ijk[0] + di, ijk[1] + dj, ijk[2] + dk});
            MVOXELCLASSES::MESHVERTEX& vx = cell.Vertices[static_cast<std::size_t>(v++)];
            vx.NodeID = g * kn + n;
            const MVOXELCLASSES::MESHNODE& node = fm.Nodes[static_cast<std::size_t>(vx.NodeID - 1)];
            vx.X = node.X;
            vx.Y = node.Y;
            vx.Z = node.Z;
            sx += vx.X;
            sy += vx.Y;
            sz += vx.Z;
          }
      // 11 is VTK_VOXEL, which expects x to vary fastest, then y, then z; the loops above and this
      // code must change together.
      cell.CellType = 11;
      cell.XC = sx / cell.NVertices;
      cell.YC = sy / cell.NVertices;
      cell.ZC = sz / cell.NVertices;
      // Tests the cell centre, horizontally only. A template without a core fails the test
      // everywhere, so its cells are all marked outside.
      cell.OutsideCore = !(c[0] + t.CoreX0 < cell.XC && cell.XC < c[0] + t.CoreX1 &&
                           c[1] + t.CoreY0 < cell.YC && cell.YC < c[1] + t.CoreY1);
    }
  }

  // For these meshes ForwardMeshSubID holds the 1-based grid number of the file's model.
  for (int m = 0; m < nm; ++m)
    for (int d = models.FirstFile[static_cast<std::size_t>(m)];
         d <= models.LastFile[static_cast<std::size_t>(m)]; ++d)
      if (d >= 1 && d <= static_cast<int>(fm.DataFiles.size()))
        fm.DataFiles[static_cast<std::size_t>(d - 1)].ForwardMeshSubID =
            t.ModelGrid[static_cast<std::size_t>(m)];
}

}  // namespace MVOXEL3DINTERFACE
