// Connection of the forward cells to the model-mesh nodes they interpolate from.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/units.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelinterfacemodelspaces.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace MVOXELINTERFACEMODELSPACES {

namespace {

namespace MV = MVOXELVARIABLES;
using MVOXELCLASSES::FORWARDMESHCELL;
using MVOXELCLASSES::FORWARDPARVALUE;
using MVOXELCLASSES::FORWARDVOXELMESH;
using MVOXELCLASSES::MODELVOXELMESH;

// The first failure of a parallel pass: the item with the lowest index wins,
// so the message is the same on any number of threads.
struct TFAILURE {
  int item = std::numeric_limits<int>::max();
  std::string text;
  void record(int b, std::string t) {
#pragma omp critical(voxel_connect_failure)
    if (b < item) {
      item = b;
      text = std::move(t);
    }
  }
  void raise() const {
    if (item != std::numeric_limits<int>::max()) MERROR::FATALEXIT(text, 1);
  }
};

std::string no_node(int f, int b, int m) {
  return "Forward mesh " + ffmt::I(f, 6) + ", cell " + ffmt::I(b, 8) + ": no node of model mesh " +
         ffmt::I(m, 6) + ". Error in mVoxelConnectForwardToModelMesh";
}

// Node of an unstructured model mesh by numbering: the model mesh's nodes follow
// the forward mesh's cells. Cell b of 1D model t: b less the cells of the
// non-voxel models up to its own. Surface cell: by a walk over the models'
// vertex counts; -1 when none matches.
int node_by_numbering(const FORWARDVOXELMESH& fm, const FORWARDMESHCELL& c, int b, bool surface) {
  const auto voxel_model = [&](const MVOXELCLASSES::CELLGROUP& g) {
    return !g.CellIDs.empty() && fm.Cells[static_cast<std::size_t>(g.CellIDs.front() - 1)].CellType == 11;
  };
  if (!surface) {
    int a = 0, v = 0;
    for (int t = 1; t <= c.OneDModelID && t <= static_cast<int>(fm.OneDModels.size()); ++t) {
      const MVOXELCLASSES::CELLGROUP& g = fm.OneDModels[static_cast<std::size_t>(t - 1)];
      a += g.NCells;
      if (voxel_model(g)) v += g.NCells;
    }
    return b + v - a;
  }
  if (fm.NOneDModels < 1 || c.Vertices.empty()) return -1;
  const int first = c.Vertices.front().NodeID;
  if (first == 1) return 1;
  int v = 1, s = 1;
  for (int k = 1; k <= fm.NOneDModels - 1 && k <= static_cast<int>(fm.OneDModels.size()); ++k) {
    const MVOXELCLASSES::CELLGROUP& g = fm.OneDModels[static_cast<std::size_t>(k - 1)];
    if (voxel_model(g)) {
      v += 4 * g.NCells + 5;
      s += 1;
    } else {
      v += g.NCells;
    }
    if (v == first) return s;
  }
  return -1;
}

// Connects parameter j (1-based) of item b (1-based) of `items` to model mesh m.
void connect_item(int f, const FORWARDVOXELMESH& fm, std::vector<FORWARDMESHCELL>& items, bool surface, int b,
                  int j, int m, TFAILURE& failure) {
  FORWARDMESHCELL& c = items[static_cast<std::size_t>(b - 1)];
  FORWARDPARVALUE& p = c.Par[static_cast<std::size_t>(j - 1)];
  if (m < 1 || m > static_cast<int>(MV::MVMesh.size())) return failure.record(b, no_node(f, b, m));
  MODELVOXELMESH& mesh = MV::MVMesh[static_cast<std::size_t>(m - 1)];
  std::vector<int> nodes, box;
  int found = 1;
  int code = MVOXELCLASSES::nearest_nodes(mesh, c.XC, c.YC, c.ZC, 1, nodes);
  if (nodes.front() == -1) nodes.front() = node_by_numbering(fm, c, b, surface);
  if (nodes.front() < 1 || nodes.front() > static_cast<int>(mesh.Nodes.size()))
    return failure.record(b, no_node(f, b, m));
  const MVOXELCLASSES::MODELMESHREGION& region = mesh.Regions[static_cast<std::size_t>(
      mesh.Nodes[static_cast<std::size_t>(nodes.front() - 1)].RegionID - 1)];
  const MVOXELCLASSES::INTERPOLATIONFUNCTION& interp = region.Interpolation();
  if (MVOXELCLASSES::is_advanced_interpolation(*interp.Settings)) {
    const auto& adv = static_cast<const MVOXELCLASSES::ADVANCEDINTSETTINGS&>(*interp.Settings);
    code = MVOXELCLASSES::nearest_nodes(mesh, c.XC, c.YC, c.ZC, adv.MaxNodes, nodes, &found,
                                        adv.SearchDistance, &box);
    if (code != 0) return failure.record(b, "error " + std::to_string(code) + " in mVoxelNNeighbor!!!");
    if (nodes.front() < 1) return failure.record(b, no_node(f, b, m));
    found = std::min(found, static_cast<int>(nodes.size()));
  }
  // The flags only ever turn true; every thread sets them under one lock.
#pragma omp critical
  {
    for (int k = 0; k < found; ++k) {
      MVOXELCLASSES::MODELMESHNODE& n =
          mesh.Nodes[static_cast<std::size_t>(nodes[static_cast<std::size_t>(k)] - 1)];
      n.Connected = true;
      n.InUse = true;
    }
    for (int id : box) {
      MVOXELCLASSES::MODELMESHNODE& n = mesh.Nodes[static_cast<std::size_t>(id - 1)];
      n.InWindow = true;
      n.InUse = true;
    }
  }
  // Weights; a node of another region leaves the list when the region keeps to itself.
  std::optional<double> zref;
  if (!surface && c.SurfaceCellID >= 1) {
    const FORWARDMESHCELL& top = fm.Cells[static_cast<std::size_t>(c.SurfaceCellID - 1)];
    zref = top.ZC + 0.5 * top.Thickness;
  }
  const int own_region = mesh.Nodes[static_cast<std::size_t>(nodes.front() - 1)].RegionID;
  std::vector<int> kept;
  std::vector<double> weights;
  double sum = 0.0;
  for (int k = 0; k < found; ++k) {
    const MVOXELCLASSES::MODELMESHNODE& n =
        mesh.Nodes[static_cast<std::size_t>(nodes[static_cast<std::size_t>(k)] - 1)];
    if (n.RegionID != own_region && region.SameRegionOnly != 0) continue;
    const double w = MVOXELCLASSES::MVOXELINTERPOLATIONWEIGHT(region, n, c, zref);
    kept.push_back(nodes[static_cast<std::size_t>(k)]);
    weights.push_back(w);
    sum += w;
  }
  for (double& w : weights) w /= sum;
  p.NConnectedNodes = static_cast<int>(kept.size());
  p.ConnectedNodeIDs = std::move(kept);
  p.Weights = std::move(weights);
  p.NWindow = static_cast<int>(box.size());
  p.WindowNodeIDs = std::move(box);
}

// One pass over the items for parameter j: connect to mesh m, or share the
// lists of parameter j − 1.
void pass(int f, const FORWARDVOXELMESH& fm, std::vector<FORWARDMESHCELL>& items, bool surface, int j, int m,
          bool share) {
  TFAILURE failure;
  const int n = static_cast<int>(items.size());
#pragma omp parallel for schedule(dynamic, 1)
  for (int b = 1; b <= n; ++b) {
    FORWARDMESHCELL& c = items[static_cast<std::size_t>(b - 1)];
    if (static_cast<int>(c.Par.size()) < j) continue;
    if (share) {
      const FORWARDPARVALUE& before = c.Par[static_cast<std::size_t>(j - 2)];
      FORWARDPARVALUE& p = c.Par[static_cast<std::size_t>(j - 1)];
      p.NConnectedNodes = before.NConnectedNodes;
      p.NWindow = before.NWindow;
      p.ConnectedNodeIDs = before.ConnectedNodeIDs;
      p.Weights = before.Weights;
      p.WindowNodeIDs = before.WindowNodeIDs;
    } else {
      connect_item(f, fm, items, surface, b, j, m, failure);
    }
  }
  failure.raise();
}

// Cells of `items` whose centre lies outside the horizontal extent of the
// nodes of the regular model mesh `mesh`: the search ties them to its border.
// With core_only the padding cells of a 3D grid (OutsideCore) are not counted:
// they reach far beyond any model mesh by design, and hold no transmitter or
// receiver.
int cells_outside(const std::vector<FORWARDMESHCELL>& items, const MODELVOXELMESH& mesh, bool core_only) {
  if (mesh.Connectivity != 1 || mesh.Nodes.empty()) return 0;
  double x0 = mesh.Nodes.front().X, x1 = x0, y0 = mesh.Nodes.front().Y, y1 = y0;
  for (const MVOXELCLASSES::MODELMESHNODE& n : mesh.Nodes) {
    x0 = std::min(x0, n.X);
    x1 = std::max(x1, n.X);
    y0 = std::min(y0, n.Y);
    y1 = std::max(y1, n.Y);
  }
  // A cell on the border (to rounding) lies inside.
  const double tol = 1e-9 * (1.0 + std::max({x1 - x0, y1 - y0, std::fabs(x0), std::fabs(y0)}));
  return static_cast<int>(std::count_if(items.begin(), items.end(), [&](const FORWARDMESHCELL& c) {
    if (core_only && c.OutsideCore) return false;
    return !(c.XC >= x0 - tol && c.XC <= x1 + tol && c.YC >= y0 - tol && c.YC <= y1 + tol);
  }));
}

void warn_outside(int f, int m, int count) {
  if (count == 0) return;
  const std::string line = " WARNING: " + std::to_string(count) + " cells of forward mesh " +
                           std::to_string(f) + " lie outside the horizontal extent of model mesh " +
                           std::to_string(m) + " and take the values of its border nodes";
  units::write_line(units::kConsole, line);
  if (MERROR::LogUnit != units::kConsole) units::write_line(MERROR::LogUnit, line);
}

}  // namespace

void MVOXELCONNECTFORWARDTOMODELMESH() {
  for (MODELVOXELMESH& mesh : MV::MVMesh) MVOXELCLASSES::MVOXELBUILDNEARESTNEIGHBORTREE(mesh);
  for (std::size_t i = 0; i < MV::FVMesh.size(); ++i) {
    FORWARDVOXELMESH& fm = MV::FVMesh[i];
    const int f = static_cast<int>(i + 1);
    const MVOXELCLASSES::VOXELMODEL& model = MV::VoxelModels[static_cast<std::size_t>(fm.ModelID - 1)];
    const auto mesh_of = [](const std::vector<MVOXELCLASSES::TPARMESHENTRY>& t, int j) {
      return j <= static_cast<int>(t.size()) ? t[static_cast<std::size_t>(j - 1)].MVMeshID : 0;
    };
    // One warning per model mesh with the count of the forward cells it holds
    // only by its border (the search ties them there without a word).
    for (int m = 1; m <= static_cast<int>(MV::MVMesh.size()); ++m) {
      const auto uses = [m](const std::vector<MVOXELCLASSES::TPARMESHENTRY>& t, int n) {
        for (int j = 1; j <= n && j <= static_cast<int>(t.size()); ++j)
          if (t[static_cast<std::size_t>(j - 1)].MVMeshID == m) return true;
        return false;
      };
      const MODELVOXELMESH& mesh = MV::MVMesh[static_cast<std::size_t>(m - 1)];
      int count = 0;
      if (uses(model.LayParTable, fm.NPar)) count += cells_outside(fm.Cells, mesh, fm.Is3D);
      if (uses(model.ExtraParTable, fm.NExtra)) count += cells_outside(fm.SurfaceCells, mesh, fm.Is3D);
      warn_outside(f, m, count);
    }
    int last = 0;
    for (int j = 1; j <= fm.NExtra; ++j) {
      const int m = mesh_of(model.ExtraParTable, j);
      const bool share = j > 1 && m == last;
      pass(f, fm, fm.SurfaceCells, true, j, m, share);
      if (!share) last = m;
    }
    for (int j = 1; j <= fm.NPar; ++j) {
      const int m = mesh_of(model.LayParTable, j);
      pass(f, fm, fm.Cells, false, j, m, m == 0 && j > 1);
    }
  }
  // A 3D forward mesh uses every node strictly inside the rectangle of its
  // first and last cell centres.
  for (const FORWARDVOXELMESH& fm : MV::FVMesh) {
    if (!fm.Is3D || fm.Cells.empty()) continue;
    const double x1 = fm.Cells.front().XC, y1 = fm.Cells.front().YC;
    const double x2 = fm.Cells.back().XC, y2 = fm.Cells.back().YC;
    for (MODELVOXELMESH& mesh : MV::MVMesh)
      for (MVOXELCLASSES::MODELMESHNODE& n : mesh.Nodes)
        if (n.X > x1 && n.X < x2 && n.Y > y1 && n.Y < y2) n.InUse = true;
  }
  // Cells with a vertex in use are in use and bring all their vertices in.
  for (MODELVOXELMESH& mesh : MV::MVMesh) {
    const auto node = [&](const MVOXELCLASSES::MESHVERTEX& v) -> MVOXELCLASSES::MODELMESHNODE& {
      return mesh.Nodes[static_cast<std::size_t>(v.NodeID - 1)];
    };
    mesh.NCellsInUse = 0;
    for (MVOXELCLASSES::MESHCELL& c : mesh.Cells)
      if (std::any_of(c.Vertices.begin(), c.Vertices.end(), [&](const auto& v) { return node(v).InUse; })) {
        c.InUse = true;
        ++mesh.NCellsInUse;
      }
    for (MVOXELCLASSES::MESHCELL& c : mesh.Cells)
      if (c.InUse)
        for (const auto& v : c.Vertices) node(v).InUse = true;
    mesh.NNodesInUse = static_cast<int>(
        std::count_if(mesh.Nodes.begin(), mesh.Nodes.end(), [](const auto& n) { return n.InUse; }));
    for (MVOXELCLASSES::MESHCELL& c : mesh.Cells)
      if (!c.InUse && !c.Vertices.empty() &&
          std::all_of(c.Vertices.begin(), c.Vertices.end(), [&](const auto& v) { return node(v).InUse; })) {
        c.InUse = true;
        ++mesh.NCellsInUse;
      }
  }
}

}  // namespace MVOXELINTERFACEMODELSPACES
