// Model mesh from a model file: one node per model (a mesh of extra
// parameters only), one column of layer nodes per model, or a regular grid of
// columns over the survey area whose tops come from a grid file.
#include <algorithm>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/list_directed.hpp"
#include "driver/string_helpers.hpp"
#include "voxel/mvoxelinputoutput_modfile.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace MVOXELINPUTOUTPUT {

namespace {

using modfile::TMODFILEREADER;
using MVOXELCLASSES::MESHCELL;
using MVOXELCLASSES::MODELMESHNODE;
using MVOXELCLASSES::MODELVOXELMESH;

constexpr std::size_t kLineWidth = 4096;

struct TVALUE {
  double value = 0.0, std = 0.0;
};

// Takes one pair per call, the value and then its standard deviation. Callers use it even for
// parameters the mesh lacks, because the call also moves the file on.
TVALUE read_value(TMODFILEREADER& r) {
  TVALUE v;
  double* p[2] = {&v.value, &v.std};
  r.read(std::span<double* const>(p, 2));
  return v;
}

// The value read also becomes the prior and the saved value, so the three start out equal.
void store(MVOXELCLASSES::MODELPARVALUE& par, const TVALUE& v, int norm) {
  par.Value = v.value;
  par.Std = v.std;
  par.NormID = norm;
  par.Prior = v.value;
  par.SavedValue = v.value;
}

// The vertices get node ids with zero coordinates, because cells may be built before the nodes are
// filled; the reader copies the coordinates in at its end.
MESHCELL cell_of(int type, std::initializer_list<int> nodes) {
  MESHCELL c;
  c.CellType = type;
  c.NVertices = static_cast<int>(nodes.size());
  for (int n : nodes) c.Vertices.push_back({n, 0.0, 0.0, 0.0});
  return c;
}

// Nodes of NPar default parameter records, region 1.
void allocate_nodes(MODELVOXELMESH& m, std::int64_t n, const TMODFILEREADER& r) {
  // The count arrives in 64 bits and is checked before it is narrowed to int and before memory is
  // taken.
  if (n > modfile::kMaxMeshNodes)
    r.fail_mod("The mesh would have " + std::to_string(n) + " nodes; it may have at most " +
               std::to_string(modfile::kMaxMeshNodes) + " nodes.");
  m.NNodes = static_cast<int>(n);
  MODELMESHNODE node;
  node.RegionID = 1;
  node.Par.resize(static_cast<std::size_t>(std::max(m.NPar, 0)));
  m.Nodes.assign(static_cast<std::size_t>(n), node);
}

// The cells of a grid of nx·ny columns of nz nodes, numbered column by
// column (layers fastest, then along u, then along v).
void grid_cells(MODELVOXELMESH& m, int nx, int ny, int nz) {
  m.Cells.clear();
  // Ids are 1-based. With nx = 3 and nz = 4, column (2, 2) has the offset (3 + 1)·4 = 16, so its
  // top node is 17.
  const auto node = [&](int i, int j, int l) { return ((j - 1) * nx + (i - 1)) * nz + l; };
  // A single column becomes one point cell when it has one node, otherwise nz − 1 line cells
  // joining successive nodes.
  if (nx * ny == 1) {
    if (nz == 1) m.Cells.push_back(cell_of(1, {1}));
    for (int c = 1; c < nz; ++c) m.Cells.push_back(cell_of(3, {c, c + 1}));
  } else if (ny == 1) {
    // Vertical four-sided cells between neighbouring columns, lower edge first and then the upper
    // one backwards, so the nodes run around the outline. With nz = 3 the first cell is {2, 5, 4,
    // 1}.
    for (int k = 1; k < nx; ++k)
      for (int l = 1; l < nz; ++l)
        m.Cells.push_back(cell_of(9, {(k - 1) * nz + l + 1, k * nz + l + 1, k * nz + l, (k - 1) * nz + l}));
  } else {
    // Eight-node cells: the lower four nodes around, then the upper four in the same sense. For a
    // 2 by 2 by 2 grid the cell is {2, 4, 8, 6, 1, 3, 7, 5}.
    for (int i = 1; i < nx; ++i)
      for (int j = 1; j < ny; ++j)
        for (int l = 1; l < nz; ++l)
          m.Cells.push_back(cell_of(
              12, {node(i, j, l + 1), node(i + 1, j, l + 1), node(i + 1, j + 1, l + 1), node(i, j + 1, l + 1),
                   node(i, j, l), node(i + 1, j, l), node(i + 1, j + 1, l), node(i, j + 1, l)}));
  }
}

}  // namespace

void MVOXELREADMODFILEASMODELMESH(MODELVOXELMESH& Mesh, const MTMODID::TMODIDEXTENDED& Descriptor) {
  const MTMODID::TMODIDEXTENDED& D = Descriptor;
  const int npar_lay = static_cast<int>(D.LayPar.size()), nextra = static_cast<int>(D.ExtraPar.size());
  // The lists have to exist before is_layer_mesh and slot look at the parameter types. Lists the
  // caller already set are kept.
  if (!Mesh.ParTypes) MVOXELCLASSES::allocate_parameter_lists(Mesh, Mesh.NPar);
  Mesh.NRegions = 1;
  if (Mesh.Regions.empty()) Mesh.Regions.resize(1);
  const bool layered = modfile::is_layer_mesh(Mesh, D);

  TMODFILEREADER r(modfile::TREADERKIND::ModelMesh, Mesh.FileName, npar_lay, nextra);
  r.open();
  r.read_preamble(D.ModType, false);
  Mesh.Header = r.Header;
  // Pads the header with blanks to at least 2048 characters; a longer one keeps its length.
  Mesh.Header.resize(std::max<std::size_t>(Mesh.Header.size(), 2048), ' ');
  // Being a reference, theta changes whenever GridOrigin.Theta does, both when the header is
  // parsed and when the grid's origin is stored below.
  double& theta = Mesh.GridOrigin.Theta;  // the header's theta is stored in the mesh
  r.parse_header(theta);
  const int M = r.NFileModels;
  std::vector<bool> in(static_cast<std::size_t>(M), true);
  int kept = M;
  if (r.Items.Resized) {
    in = r.survey_prepass(theta, kLineWidth);
    kept = static_cast<int>(std::count(in.begin(), in.end(), true));
    if (kept == 0)
      r.fail_mod("No data files left after survey resize. Change the rectangle defining the resized area");
  }

  // The mesh parameter that each parameter of the type fills (the first of
  // its type), −1 none.
  const auto slot = [&](bool layer, int k) {
    const int code = layer ? D.LayPar[static_cast<std::size_t>(k)].ParType
                           : D.ExtraPar[static_cast<std::size_t>(k)].ParType;
    // A code the mesh does not carry gives −1; the callers then drop the value but have still read
    // its line.
    for (std::size_t p = 0; p < Mesh.ParTypes->size(); ++p)
      if ((*Mesh.ParTypes)[p] == code) return static_cast<int>(p);
    return -1;
  };
  // NormIDs holds three entries per layer parameter followed by two per extra parameter, and the
  // first of each set is used. With two layer parameters, the second extra parameter (k = 1) takes
  // index 3·2 + 2·1 = 8.
  const auto layer_norm = [&](int k) { return r.NormIDs[static_cast<std::size_t>(3 * k)]; };
  const auto extra_norm = [&](int k) { return r.NormIDs[static_cast<std::size_t>(3 * npar_lay + 2 * k)]; };
  Mesh.Nodes.clear();
  Mesh.Cells.clear();
  bool grid = false;
  int nlay = 0;
  int node = 0;  // extra-parameter mesh: nodes given so far
  for (int b = 1; b <= M; ++b) {
    const modfile::TBLOCKHEAD h = r.block_head(b, kLineWidth);
    // Node indices are computed as block times L, with storage sized from the first block, so a
    // change in the layer count ends the run.
    if (b > 1 && h.NLay != nlay) r.fail_layers(b);
    nlay = h.NLay;
    const int L = h.NLay;
    if (!layered) {
      // Set up at the first block even if that block lies outside the rectangle; the node count
      // comes from the pre-pass.
      if (b == 1) {
        modfile::set_parameter_names(Mesh, D, false);
        allocate_nodes(Mesh, kept, r);
        for (int c = 1; c <= kept; ++c) Mesh.Cells.push_back(cell_of(1, {c}));
      }
      // The rotated test of the survey pre-pass, so that the nodes are those
      // it counted.
      if (!in[static_cast<std::size_t>(b - 1)]) {
        r.skip(r.block_rest(L));
        continue;
      }
      // The index moves on for kept models alone, so node ids run from 1 to kept without gaps and
      // match the point cells made above.
      MODELMESHNODE& n = Mesh.Nodes[static_cast<std::size_t>(node++)];
      for (int k = 0; k < nextra; ++k) {
        const TVALUE v = read_value(r);
        const int p = slot(false, k);
        if (p >= 0) store(n.Par[static_cast<std::size_t>(p)], v, extra_norm(k));
      }
      // Passes the layer parameter lines and the thicknesses; the L − 1 further lines follow
      // below. With one layer parameter and L = 3 that is 5 lines here and 2 there.
      r.skip(static_cast<std::int64_t>(npar_lay) * L + L - 1);
      n.X = h.X;
      n.Y = h.Y;
      n.Z = h.Z;
      r.skip(L - 1);
      continue;
    }

    // The first block settles whether a grid file is used. If not, the header has to begin with
    // seven readable values, Nx to Z0; a null item is refused too, since each status must be Ok.
    if (b == 1 && Mesh.Connectivity == 1) {
      grid = r.header_trials(theta);
      if (!grid) {
        ldio::ListReader details(r.Header);
        MODELVOXELMESH& m = Mesh;
        if (details.read(m.Nx) != ldio::Status::Ok || details.read(m.Ny) != ldio::Status::Ok ||
            details.read(m.Nz) != ldio::Status::Ok || details.read(m.GridOrigin.Theta) != ldio::Status::Ok ||
            details.read(m.GridOrigin.X0) != ldio::Status::Ok ||
            details.read(m.GridOrigin.Y0) != ldio::Status::Ok ||
            details.read(m.GridOrigin.Z0) != ldio::Status::Ok)
          r.fail("Error in reading mesh details in mesh header for file " + r.name() +
                 ". Mandatory mesh details for connectivity 1: Nx,Ny,Nz,theta,x0,y0,z0.");
        // The layer count of the file and the one declared in the header have to agree before
        // nodes are made from either.
        if (L != m.Nz)
          r.fail_mod(
              "Error in reading the number of layers of 1st model. It should be equal to the number of z "
              "nodes "
              "indicated in the header.");
      }
    }
    // The layer values of a block into the nodes of column `first`.
    std::vector<std::vector<TVALUE>> values(static_cast<std::size_t>(npar_lay));
    r.skip(nextra);
    // Indexed as values[parameter][layer], in the order of the lines: a parameter's layers from
    // the top down, then the next parameter.
    for (int k = 0; k < npar_lay; ++k)
      for (int l = 0; l < L; ++l) values[static_cast<std::size_t>(k)].push_back(read_value(r));
    std::vector<double> t(static_cast<std::size_t>(std::max(L - 1, 0)));
    for (double& x : t) x = r.read_real();
    const std::vector<double> depth = modfile::layer_depths(t, L);
    r.skip(L - 1);
    // Writes one column; first is the 0-based index of its top node. The depths are offsets, so
    // one set serves under any top: the model's own Z, or the grid surface at each column.
    const auto fill = [&](int first, double X, double Y, double top) {
      for (int l = 0; l < L; ++l) {
        MODELMESHNODE& n = Mesh.Nodes[static_cast<std::size_t>(first + l)];
        n.RegionID = 1;
        n.X = X;
        n.Y = Y;
        n.Z = top + depth[static_cast<std::size_t>(l)];
        for (int k = 0; k < npar_lay; ++k) {
          const int p = slot(true, k);
          if (p >= 0)
            store(n.Par[static_cast<std::size_t>(p)],
                  values[static_cast<std::size_t>(k)][static_cast<std::size_t>(l)], layer_norm(k));
        }
      }
    };

    if (grid) {
      // The regular grid, all from the first block; the other blocks give at
      // most the bounding box.
      r.read_grid();
      modfile::set_parameter_names(Mesh, D, true);
      // bounding_box expects the file to stand just after the first block, which is why that block
      // was read to its last line above. With a survey rectangle the zeros are placeholders and
      // the header's rectangle is used.
      const std::array<double, 4> box = r.Items.Resized ? std::array<double, 4>{} : r.bounding_box(h.X, h.Y);
      const modfile::TREGULARGRID g = r.grid_over(box[0], box[1], box[2], box[3], theta, L);
      const int nx = static_cast<int>(g.Nx), ny = static_cast<int>(g.Ny);
      Mesh.Nx = nx;
      Mesh.Ny = ny;
      Mesh.Nz = L;
      // Replaces the header's angle with the grid's normalised one. This has to come after
      // grid_over, which takes the old value through theta.
      Mesh.GridOrigin = {g.X0, g.Y0, 0.0, g.Theta};
      allocate_nodes(Mesh, static_cast<std::int64_t>(nx) * ny * L, r);
      for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i) {
          const double X = g.column_x(i, j, r.Items.DeltaX, r.Items.DeltaY);
          const double Y = g.column_y(i, j, r.Items.DeltaX, r.Items.DeltaY);
          // The index is the numbering of grid_cells less one. Values and depths are the first
          // model's in every column; only position and top differ.
          fill(((j - 1) * nx + (i - 1)) * L, X, Y, r.grid_top(X, Y));
        }
      grid_cells(Mesh, nx, ny, L);
      // The new header starts with the same seven items, in the same order, that the branch
      // without a grid file reads; the spacings, the grid name and the L depths follow.
      std::string header;
      for (const std::string& item :
           {ffmt::list_item(nx), ffmt::list_item(ny), ffmt::list_item(L), ffmt::list_item(g.Theta),
            ffmt::list_item(g.X0), ffmt::list_item(g.Y0), ffmt::list_item(0.0),
            ffmt::list_item(r.Items.DeltaX), ffmt::list_item(r.Items.DeltaY),
            ffmt::list_item(std::string_view(r.GridName))})
        header += item;
      for (double d : depth) header += ffmt::list_item(d);
      Mesh.Header = header;
      // The remaining blocks are not needed, and bounding_box may already have read past them.
      break;
    }
    if (b == 1) {
      modfile::set_parameter_names(Mesh, D, true);
      allocate_nodes(Mesh, static_cast<std::int64_t>(M) * L, r);
      if (M >= 2) {
        // Joins models that follow each other in the file, whatever their distance, giving (M −
        // 1)·(L − 1) cells: 6 for four models of three layers.
        for (int m = 0; m <= M - 2; ++m)
          for (int k = 0; k <= L - 2; ++k)
            Mesh.Cells.push_back(
                cell_of(9, {m * L + k + 2, (m + 1) * L + k + 2, (m + 1) * L + k + 1, m * L + k + 1}));
      } else {
        grid_cells(Mesh, 1, 1, L);
      }
    }
    // Block 3 with L = 4 fills indices 8 to 11, which are node ids 9 to 12.
    fill((b - 1) * L, h.X, h.Y, h.Z);
  }

  // A prior is weighted by its norm: every active one must name a norm.
  for (const MODELMESHNODE& n : Mesh.Nodes)
    for (const MVOXELCLASSES::MODELPARVALUE& p : n.Par)
      if (p.Std > 0.0 && (p.NormID < 1 || p.NormID > MVOXELVARIABLES::NNorms)) r.fail_norm_ids();
  Mesh.NNodes = static_cast<int>(Mesh.Nodes.size());
  Mesh.NCells = static_cast<int>(Mesh.Cells.size());
  // Done last, when the node positions are final; NodeID is 1-based.
  for (MESHCELL& c : Mesh.Cells)
    for (MVOXELCLASSES::MESHVERTEX& v : c.Vertices) {
      const MODELMESHNODE& n = Mesh.Nodes[static_cast<std::size_t>(v.NodeID - 1)];
      v.X = n.X;
      v.Y = n.Y;
      v.Z = n.Z;
    }
  // The first region takes the whole mesh, node ids 1 to NNodes. It exists because an empty region
  // list was given one entry at the start.
  MVOXELCLASSES::MODELMESHREGION& region = Mesh.Regions.front();
  region.NNodes = Mesh.NNodes;
  region.NodeIDs.resize(static_cast<std::size_t>(Mesh.NNodes));
  for (int k = 0; k < Mesh.NNodes; ++k) region.NodeIDs[static_cast<std::size_t>(k)] = k + 1;
}

}  // namespace MVOXELINPUTOUTPUT
