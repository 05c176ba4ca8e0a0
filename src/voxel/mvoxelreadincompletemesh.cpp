// Regular model meshes whose file lists only some of the grid's nodes: the
// header line describes the grid and names the elevation grid file; every node
// and cell is generated, the listed points are matched to their nodes and the
// other nodes take the data of the next listed node.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/line_reader.hpp"
#include "driver/list_directed.hpp"
#include "driver/marrays.hpp"
#include "driver/merror.hpp"
#include "driver/string_helpers.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelinputoutput.hpp"
#include "voxel/mvoxeltokens.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace MVOXELINPUTOUTPUT {

namespace {

namespace MVC = MVOXELCLASSES;

[[noreturn]] void fail(const std::string& text) {
  MERROR::FATALEXIT(trimmed(text) + " Error in subroutine mVoxelReadIncompleteMesh", 1);
}

// The grid description of the header line.
struct TREGULARGRID {
  // The node counts are at least 1 once read_header has returned. Theta goes straight into
  // std::cos and std::sin, so it is in radians. ZOffsets has one entry per level, added to the
  // elevation found for a column.
  int Nx = 0, Ny = 0, Nz = 0;
  double Theta = 0.0, Xmin = 0.0, Ymin = 0.0, Zmin = 0.0, DeltaX = 0.0, DeltaY = 0.0;
  std::string GrdFileName;
  std::vector<double> ZOffsets;
};

TREGULARGRID read_header(const MVC::MODELVOXELMESH& m, const std::string& name) {
  TREGULARGRID g;
  ldio::ListReader h(m.Header, ldio::ListReader::Mode::PathSafe);
  const auto ok = [](ldio::Status s) { return s == ldio::Status::Ok; };
  // The chain stops at the first value that cannot be read, and later reads are skipped once good
  // is false. One message at the end therefore covers every header fault.
  bool good = ok(h.read(g.Nx)) && ok(h.read(g.Ny)) && ok(h.read(g.Nz)) && g.Nx >= 1 && g.Ny >= 1 && g.Nz >= 1;
  for (double* v : {&g.Theta, &g.Xmin, &g.Ymin, &g.Zmin, &g.DeltaX, &g.DeltaY})
    good = good && ok(h.read(*v)) && std::isfinite(*v);
  good = good && std::int64_t(g.Nx) * g.Ny * g.Nz <= std::numeric_limits<int>::max();
  good = good && ok(h.read(g.GrdFileName));
  if (good) g.GrdFileName = g.GrdFileName.substr(0, 1024);
  // Nz is at most the number of items the 2048 characters of the header hold.
  good = good && g.Nz <= 1024;
  if (good) {
    g.ZOffsets.resize(static_cast<std::size_t>(g.Nz));
    // Nz level offsets follow the file name, so a header with Nz = 3 ends in three numbers.
    for (double& z : g.ZOffsets) good = good && ok(h.read(z)) && std::isfinite(z);
  }
  if (!good)
    fail("Error in mesh file " + name +
         ". The fileheader does not contain enough information for an incomplete mesh." +
         " Requred info: Nx,Ny,Nz,Theta,Xmin,Ymin,Zmin,DeltaX,DeltaY,GrdFileName");
  return g;
}

// The elevation grid as a regular mesh of one level, with its search structure.
void read_grid(const std::string& grid, MVC::MODELVOXELMESH& gm) {
  ldio::LineReader in(grid);
  if (!in.is_open()) fail("Unable to open file " + grid + " check name/spelling.");
  TTOKENSTREAM s(in);
  const std::string in_grid = "Error in file " + grid + ". ";
  std::string l;
  // The first line is read and passed over without looking at its content; the sizes come from the
  // next one.
  if (!s.line(l, 0)) fail("End of file encountered in " + grid + " before reading completion.");
  int ncols = 0, nrows = 0;
  s.start();
  if (!s.value(ncols) || !s.value(nrows) || ncols < 1 || nrows < 1 ||
      !in.may_hold(std::int64_t(ncols) * nrows))
    fail(in_grid + "Unable to read number of cols and rows of the grid.");
  double x0 = 0.0, x1 = 0.0, y0 = 0.0, y1 = 0.0, z = 0.0;
  s.start();
  if (!s.value(x0) || !s.value(x1)) fail(in_grid + "Unable to read min and max values of the x components.");
  if (x0 == x1 && ncols != 1)
    fail(in_grid + "Min and max values of the x components cannot be equal with NCols=/1.");
  s.start();
  if (!s.value(y0) || !s.value(y1)) fail(in_grid + "Unable to read min and max values of the y components.");
  if (y0 == y1 && nrows != 1)
    fail(in_grid + "Min and max values of the y components cannot be equal with NRows=/1.");
  s.start();
  // The z range is read to make sure it is there, both numbers into the same variable, and is not
  // used further.
  if (!s.value(z) || !s.value(z)) fail(in_grid + "Unable to read min and max values of the z components.");
  gm.Connectivity = 1;
  gm.NNodes = ncols * nrows;
  gm.FileName = grid;
  // Written in the order in which read_header takes its first values, Nx, Ny, Nz, Theta: the grid
  // becomes a mesh of ncols x nrows nodes on 1 level, not turned.
  gm.Header = ffmt::I(ncols, 10) + ffmt::I(nrows, 10) + " 1 0 0 0 0";
  gm.Nodes.assign(static_cast<std::size_t>(gm.NNodes), MVC::MODELMESHNODE{});
  for (int r = 1; r <= nrows; ++r) {
    s.start();
    for (int c = 1; c <= ncols; ++c) {
      // x runs fastest: with 10 columns, column 2 of row 3 is element 1 + 10 * 2 = 21, counted
      // from 0.
      MVC::MODELMESHNODE& node = gm.Nodes[static_cast<std::size_t>(c - 1 + ncols * (r - 1))];
      if (!s.value(node.Z)) fail(in_grid + "Unable to read the grid values.");
      // The ends are included, so 5 columns from 0 to 100 lie 25 apart and column 2 is at 25. A
      // single column has no spacing, and the formula would divide by zero.
      node.X = ncols == 1 ? x0 : x0 + (c - 1) * (x1 - x0) / (ncols - 1);
      node.Y = nrows == 1 ? y0 : y0 + (r - 1) * (y1 - y0) / (nrows - 1);
    }
  }
  // Built last, since the search structure depends on the node positions set above.
  MVC::MVOXELBUILDNEARESTNEIGHBORTREE(gm);
}

// Vertical tolerance of the matching: a hundredth of the first offset, or of
// the smallest non-zero level spacing when the first offset is 0.
double vertical_tolerance(const std::vector<double>& z) {
  // A first offset of -2 gives 0.02. Offsets 0, -1 and -3 have spacings 1 and 2, of which the
  // smaller gives 0.01. Repeated offsets are passed over in the search for the smallest spacing.
  if (z[0] != 0.0) return 0.01 * std::fabs(z[0]);
  double spacing = 0.0;
  for (std::size_t k = 1; k < z.size(); ++k) {
    const double d = std::fabs(z[k] - z[k - 1]);
    if (d > 0.0 && (spacing == 0.0 || d < spacing)) spacing = d;
  }
  return 0.01 * spacing;
}

}  // namespace

void MVOXELREADINCOMPLETEMESH(MVOXELCLASSES::MODELVOXELMESH& Mesh, ldio::LineReader& In) {
  const std::string name = trimmed(Mesh.FileName);
  const std::string in_mesh = "Error in mesh file " + name + ". ";
  const TREGULARGRID g = read_header(Mesh, name);
  Mesh.NNodes = g.Nx * g.Ny * g.Nz;  // the caller has checked the product against the largest mesh

  std::vector<int> grid_node(1);
  {
    // The elevation grid lives in this block alone, so its memory is released before the region
    // lists are built at the end.
    MVC::MODELVOXELMESH gm;
    read_grid(g.GrdFileName, gm);

    // The listed points.
    TTOKENSTREAM s(In);
    std::string w;
    int npoints = 0;
    s.start();
    if (!s.word(w) || !s.value(npoints) || npoints < 0) fail(in_mesh + "Unable to read the mesh points.");
    if (npoints == 0) fail(in_mesh + "An incomplete regular mesh must list at least one point.");
    // The count comes from the file, so it is held against what the file can contain before the
    // three coordinate arrays are sized from it.
    if (!In.may_hold(3 * std::int64_t(npoints))) fail(in_mesh + "Unable to read the mesh points.");
    // One cell fewer than nodes in each direction: 3 x 3 x 2 nodes give 2 * 2 * 1 = 4 cells. A
    // direction with a single node gives no cells at all.
    const std::int64_t ncell_count = std::int64_t(g.Nx - 1) * (g.Ny - 1) * (g.Nz - 1);
    // An estimate of the nodes with their parameter values and of the cells with their eight
    // vertices, made before either is allocated. The std::max keeps a negative NPar from turning
    // into a huge unsigned product.
    const double bytes = double(Mesh.NNodes) * (sizeof(MVC::MODELMESHNODE) +
                                                std::max(Mesh.NPar, 0) * sizeof(MVC::MODELPARVALUE)) +
                         double(ncell_count) * (sizeof(MVC::MESHCELL) + 8 * sizeof(MVC::MESHVERTEX));
    MARRAYS::check_input_memory(bytes,
                                "the regular model mesh of " + std::to_string(g.Nx) + " x " +
                                    std::to_string(g.Ny) + " x " + std::to_string(g.Nz) + " nodes",
                                "Mesh file " + name + ", line 2.");

    std::vector<double> px(static_cast<std::size_t>(npoints)), py(px.size()), pz(px.size());
    s.start();
    for (std::size_t p = 0; p < px.size(); ++p)
      if (!s.value(px[p]) || !s.value(py[p]) || !s.value(pz[p]))
        fail(in_mesh + "Unable to read the mesh points.");

    // Nodes, turned by Theta about (Xmin, Ymin) as the search of the mesh expects,
    // each listed point matched to the node it lies on, in node order. The
    // matching runs first, on positions alone, and stops at the last listed
    // point: a file that cannot fill the grid is refused before it is sized.
    const double ct = std::cos(g.Theta), st = std::sin(g.Theta);
    // A point may lie up to a hundredth of the node spacing off its node: a DeltaX of 25 allows
    // less than 0.25. The absolute value admits grids that run towards smaller coordinates.
    const double tx = 0.01 * std::fabs(g.DeltaX), ty = 0.01 * std::fabs(g.DeltaY);
    const double tz = vertical_tolerance(g.ZOffsets);
    // Gives the horizontal position of column (i, j) and returns the Z of the elevation grid node
    // the search finds for it. Both passes over the grid use it, so the nodes generated later lie
    // exactly where the points were matched. With Theta 0, Xmin 100 and DeltaX 10, i = 3 lies at x
    // = 120.
    const auto column = [&](int i, int j, double& x, double& y) {
      const double u = (i - 1) * g.DeltaX, v = (j - 1) * g.DeltaY;
      x = g.Xmin + ct * u - st * v;
      y = g.Ymin + st * u + ct * v;
      MVC::MVOXELNNEIGHBOR(gm, x, y, 0.0, 1, grid_node);
      return gm.Nodes[static_cast<std::size_t>(grid_node[0] - 1)].Z;
    };
    // Holds the node number of each listed point. The nodes are walked once with p moving forward
    // alone, so the file must list its points in node order, and the numbers come out strictly
    // increasing, which the filling of the other nodes depends on.
    std::vector<int> listed(px.size(), 0);
    std::size_t p = 0;
    for (int j = 1; j <= g.Ny && p < px.size(); ++j)
      for (int i = 1; i <= g.Nx && p < px.size(); ++i) {
        double x = 0.0, y = 0.0;
        const double e = column(i, j, x, y);
        for (int k = 1; k <= g.Nz && p < px.size(); ++k) {
          const double dx = x - px[p], dy = y - py[p];
          // Separations in the grid frame.
          const double du = ct * dx + st * dy, dv = ct * dy - st * dx;
          const double z = e + g.ZOffsets[static_cast<std::size_t>(k - 1)];
          if (std::fabs(du) < tx && std::fabs(dv) < ty && std::fabs(z - pz[p]) < tz)
            listed[p++] = k + g.Nz * (i - 1) + g.Nz * g.Nx * (j - 1);
        }
      }
    if (p < px.size())
      fail(in_mesh + "Point" + ffmt::I(static_cast<std::int64_t>(p) + 1, 8) +
           " of the file lies on no node of the regular mesh.");

    Mesh.Nodes.assign(static_cast<std::size_t>(Mesh.NNodes), MVC::MODELMESHNODE{});
    for (int j = 1; j <= g.Ny; ++j)
      for (int i = 1; i <= g.Nx; ++i) {
        double x = 0.0, y = 0.0;
        const double e = column(i, j, x, y);
        for (int k = 1; k <= g.Nz; ++k) {
          const int n = k + g.Nz * (i - 1) + g.Nz * g.Nx * (j - 1);
          MVC::MODELMESHNODE& node = Mesh.Nodes[static_cast<std::size_t>(n - 1)];
          node.X = x;
          node.Y = y;
          node.Z = e + g.ZOffsets[static_cast<std::size_t>(k - 1)];
          node.RegionID = 1;
          node.Par.assign(static_cast<std::size_t>(Mesh.NPar), MVC::MODELPARVALUE{});
          for (MVC::MODELPARVALUE& par : node.Par) {
            par.Value = 1.0;
            par.Prior = 1.0;
            // A Std that is not positive means no prior, and MVOXELNORMMODEL leaves such a
            // parameter out of its sum. Listed points overwrite this value later; the other nodes
            // keep it.
            par.Std = -1.0;
            par.NormID = 1;
          }
        }
      }

    // Cells, i outermost, then j, then k.
    const auto node_of = [&](int i, int j, int k) { return k + g.Nz * (i - 1) + g.Nz * g.Nx * (j - 1); };
    Mesh.NCells = static_cast<int>(ncell_count);
    Mesh.Cells.assign(static_cast<std::size_t>(Mesh.NCells), MVC::MESHCELL{});
    std::size_t c = 0;
    for (int i = 1; i < g.Nx; ++i)
      for (int j = 1; j < g.Ny; ++j)
        for (int k = 1; k < g.Nz; ++k) {
          MVC::MESHCELL& cell = Mesh.Cells[c++];
          cell.CellType = 12;
          cell.NVertices = 8;
          // The four corners of level k + 1 come first, in a ring, then those of level k in the
          // same ring. In a 2 x 2 x 2 grid this gives nodes 2, 4, 8, 6 and then 1, 3, 7, 5.
          const int ids[8] = {
              node_of(i, j, k + 1),     node_of(i + 1, j, k + 1), node_of(i + 1, j + 1, k + 1),
              node_of(i, j + 1, k + 1), node_of(i, j, k),         node_of(i + 1, j, k),
              node_of(i + 1, j + 1, k), node_of(i, j + 1, k)};
          cell.Vertices.resize(8);
          for (int v = 0; v < 8; ++v) {
            const MVC::MODELMESHNODE& node = Mesh.Nodes[static_cast<std::size_t>(ids[v] - 1)];
            cell.Vertices[static_cast<std::size_t>(v)] = {ids[v], node.X, node.Y, node.Z};
          }
        }

    // The file's cells, read and passed over: the generated cells stand for them.
    int ncells = 0, size = 0;
    s.start();
    if (!s.word(w) || w != "cells" || !s.value(ncells) || !s.value(size) || ncells < 0 || size < 0)
      fail(in_mesh + "Unable to read the number of mesh cells after point section.");
    s.start();
    // The entries have to be consumed although they are not used, because the cell types and the
    // point data come after them in the same stream.
    for (int k = 0; k < size; ++k)
      if (!s.skip()) fail(in_mesh + "Unable to read the cell vertexes.");
    s.start();
    if (!s.word(w) || w != "cell_types")
      fail(in_mesh + "Unable to read the CELL_TYPES keyword after cell vertexes.");
    s.start();
    for (int k = 0; k < ncells; ++k)
      if (!s.skip()) fail(in_mesh + "Unable to read cell types.");

    // The point data of the listed points.
    int d = 0;
    s.start();
    if (!s.word(w) || !s.value(d)) fail(in_mesh + "Unable to read data keyword or data number.");
    if (w != "point_data")
      fail(in_mesh + "Wrong data keyword for model mesh. POINT_DATA keyword is expected.");
    int a = 0;
    s.start();
    if (!s.word(w) || w != "field") fail(in_mesh + "Only FIELD data descriptor is supported.");
    s.again();
    // Two words are read before the array count, the second replacing the first, so the name of
    // the field is not checked.
    if (!s.word(w) || !s.word(w) || !s.value(a)) fail(in_mesh + "Only FIELD data descriptor is supported.");
    if (a != Mesh.NPar)
      fail(in_mesh +
           "The number of arrays of the FIELD data descriptor must be identical to the number of parameter " +
           "associated with the model mesh.");
    const int nnorms = MVOXELVARIABLES::NNorms;
    for (int ia = 1; ia <= Mesh.NPar; ++ia) {
      const std::size_t q = static_cast<std::size_t>(ia - 1);
      std::string array;
      int ncomp = 0, ntuples = 0;
      if (!s.array_name(array) || !s.value(ncomp) || !s.value(ntuples))
        fail(in_mesh + "Unable to read the number of components and/or the number of data of the" +
             ffmt::I(ia, 2) + " th array of the FIELD data structure.");
      if (Mesh.ParNames && Mesh.ParNames->size() > q) {
        (*Mesh.ParNames)[q] = array.substr(0, 20);
        (*Mesh.ParNames)[q].resize(20, ' ');
      }
      if (ncomp < 5)
        fail(
            in_mesh +
            "Wrong number of components for FIELD data. 5 components are required for model meshes: starting "
            "value, prior value, std," +
            " normID and regionID.");
      const std::string bad = in_mesh + "Error reading the " + ffmt::I(ia, 2) + "th data array.";
      // The rows of an array follow the order of the listed points, so row t belongs to node
      // listed[t - 1]. The region number is a property of the node but stands in every array; each
      // array overwrites it, and the last one read stays.
      for (int m : listed) {
        MVC::MODELMESHNODE& node = Mesh.Nodes[static_cast<std::size_t>(m - 1)];
        MVC::MODELPARVALUE& par = node.Par[q];
        s.start();
        if (!s.value(par.Value) || !s.value(par.Prior) || !s.value(par.Std) || !s.value(par.NormID) ||
            !s.value(node.RegionID))
          fail(bad);
        for (int k = 5; k < ncomp; ++k)
          if (!s.skip()) fail(bad);
      }
      // Every node not listed takes the data of the next listed node (the last
      // listed one after it), the donor's prior as its value and no prior of its own.
      int from = 1;
      // With listed nodes 3 and 7 of 10, nodes 1 and 2 take the data of 3, nodes 4 to 6 those of
      // 7, and the additional last turn gives nodes 8 to 10 those of 7 as well. The listed nodes
      // fall between the filled stretches and keep what was read for them.
      for (std::size_t m = 0; m <= listed.size(); ++m) {
        const int donor = listed[std::min(m, listed.size() - 1)];
        const int to = m < listed.size() ? listed[m] - 1 : Mesh.NNodes;
        const MVC::MODELMESHNODE& dn = Mesh.Nodes[static_cast<std::size_t>(donor - 1)];
        for (int n = from; n <= to; ++n) {
          MVC::MODELMESHNODE& node = Mesh.Nodes[static_cast<std::size_t>(n - 1)];
          MVC::MODELPARVALUE& par = node.Par[q];
          par.Value = par.Prior = dn.Par[q].Prior;
          par.NormID = dn.Par[q].NormID;
          node.RegionID = dn.RegionID;
        }
        if (m < listed.size()) from = listed[m] + 1;
      }
      // A parameter counts as logarithmic when its code is 0, and also when no code is held for
      // it.
      const bool log = !Mesh.LogLin || Mesh.LogLin->size() <= q || (*Mesh.LogLin)[q] == 0;
      for (int m : listed) {
        MVC::MODELMESHNODE& node = Mesh.Nodes[static_cast<std::size_t>(m - 1)];
        MVC::MODELPARVALUE& par = node.Par[q];
        par.SavedValue = par.Value;
        // An empty text means the node passed; otherwise the text is added to the message and the
        // run ends.
        const std::string fault = node_parameter_fault(node, ia, m, nnorms, Mesh.NRegions, log);
        if (!fault.empty()) fail(bad + fault);
      }
    }
  }
  // Comes last because the region numbers of the nodes are final only after the last data array
  // has been read and spread.
  fill_region_nodes(Mesh);
}

}  // namespace MVOXELINPUTOUTPUT
