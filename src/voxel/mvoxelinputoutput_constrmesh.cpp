// Constraint mesh from a model file: vertical constraints between the layers
// of a model and lateral ones between the same layer of neighbouring models,
// or between the grid neighbours of a regular grid over the survey area.
//
// Parameter lines (after value and STD, which are passed over):
//   ".mod"  [vertical] lateral(1..Count)            Count by NSModel
//   ".mo2"  [vertical] Count offsets(1..Count) lateral(1..Count)
// where the vertical STD stands on every layer but the last (and on no extra
// parameter), and an offset d names the model d places further on.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/string_helpers.hpp"
#include "voxel/mvoxelinputoutput_modfile.hpp"

namespace MVOXELINPUTOUTPUT {

namespace {

using modfile::TMODFILEREADER;
using MVOXELCLASSES::CONSTRAINTCELL;
using MVOXELCLASSES::CONSTRAINTVOXELMESH;

// Width given to the reader for parameter lines and block heads; a ".mo2" line holds an offset and
// an STD for each neighbour, so it can grow long.
constexpr std::size_t kLineWidth = 20000;
// 0.001 as a single-precision value, added to the STD of the grid's lateral
// constraints along v.
constexpr double kAlongV = static_cast<double>(0.001f);

// One parsed parameter line. Offsets and LateralStd both hold Count items, and item q of one
// belongs with item q of the other. When cells are built, the offsets come from the model's first
// parameter while each parameter supplies its own STDs.
struct TNEIGHBOURS {
  int Count = 0;
  std::vector<int> Offsets;
  std::vector<double> LateralStd;
  double VerticalStd = 0.0;
  // The lateral STD of neighbour q (1-based); 0 (no constraint) beyond the list.
  double lateral(int q) const {
    // Lists of two parameters may differ in length: with 4 neighbours in the first and 2 in the
    // second, q = 3 gives the second parameter 0. q must be at least 1.
    return q <= static_cast<int>(LateralStd.size()) ? LateralStd[static_cast<std::size_t>(q - 1)] : 0.0;
  }
};

// One parameter line by its layout; `count` is the ".mod" neighbour count.
TNEIGHBOURS parse_line(TMODFILEREADER& r, bool mo2, bool vertical, int count) {
  const std::string line = r.text_line(kLineWidth);
  modfile::TLISTRECORD t(line);
  TNEIGHBOURS n;
  double skip = 0.0;
  t(skip)(skip);
  if (vertical) t(n.VerticalStd);
  if (mo2) {
    t(n.Count);
    // Each offset and STD takes an item of the line.
    if (!t.ok() || n.Count > static_cast<int>(line.size())) r.fail_eof(false);
    // A negative count is taken as an empty list, so the sizes below cannot wrap round to huge
    // unsigned values.
    n.Count = std::max(n.Count, 0);
  } else {
    n.Count = count;
  }
  n.Offsets.assign(static_cast<std::size_t>(n.Count), 0);
  n.LateralStd.assign(static_cast<std::size_t>(n.Count), 0.0);
  // A ".mod" line has no offsets of its own: count 3 on model 5 gives offsets 1, 2, 3, that is
  // models 6, 7 and 8.
  if (mo2) t.ints(n.Offsets);
  else
    for (int q = 0; q < n.Count; ++q) n.Offsets[static_cast<std::size_t>(q)] = q + 1;
  for (double& s : n.LateralStd) t(s);
  if (!t.ok()) r.fail_eof(false);
  return n;
}

// Builds a two-node cell within one mesh from 1-based node numbers. The vertex coordinates stay 0
// until the last loop of the reader fills them from the nodes. Values gets one entry per mesh
// parameter, and an entry whose parameter has no match in the model keeps what it is given here.
CONSTRAINTCELL new_cell(const CONSTRAINTVOXELMESH& m, int n1, int n2) {
  CONSTRAINTCELL c;
  c.CellType = 3;
  c.NVertices = 2;
  c.Vertices = {{n1, 0.0, 0.0, 0.0}, {n2, 0.0, 0.0, 0.0}};
  c.ModelMeshID1 = c.ModelMeshID2 = m.ID;
  c.NodeID1 = n1;
  c.NodeID2 = n2;
  c.Values.assign(static_cast<std::size_t>(std::max(m.NPar, 0)), {});
  for (MVOXELCLASSES::CONSTRVALUE& v : c.Values) v.ConstrType = 1;
  return c;
}

}  // namespace

// The first block decides the path. If the header names a grid file that opens, nodes and cells
// come from that block and the grid, and the loop ends there. Otherwise every block is read, its
// neighbour lists are stored, and cells are built afterwards, when the number of models that
// offsets may reach is known.
void MVOXELREADMODFILEASCONSTRAINTMESH(CONSTRAINTVOXELMESH& Mesh, const MTMODID::TMODIDEXTENDED& Descriptor) {
  const MTMODID::TMODIDEXTENDED& D = Descriptor;
  const int npar_lay = static_cast<int>(D.LayPar.size()), nextra = static_cast<int>(D.ExtraPar.size());
  if (!Mesh.ParTypes) MVOXELCLASSES::allocate_parameter_lists(Mesh, Mesh.NPar);
  const std::string name = trimmed(Mesh.FileName);
  const bool mo2 = !name.empty() && name.back() == '2';
  // One layer parameter among the mesh types makes the whole mesh layered; extra parameters in it
  // then find no index and stay at −1.
  const bool layered = modfile::is_layer_mesh(Mesh, D);

  TMODFILEREADER r(modfile::TREADERKIND::ConstraintMesh, Mesh.FileName, npar_lay, nextra);
  r.open();
  r.read_preamble(D.ModType, true);
  Mesh.Header = r.Header;
  double theta = 0.0;  // a working value here: a constraint mesh has no grid frame
  r.parse_header(theta);
  const int M = r.NFileModels;
  std::vector<bool> inside(static_cast<std::size_t>(M), true);
  // The prepass reads the positions of all blocks and returns to the first one, so the main loop
  // below starts at the same place with or without a rectangle.
  if (r.Items.Resized) inside = r.survey_prepass(theta, kLineWidth);
  // Models inside the rectangle get consecutive 1-based node numbers, the others −1: inside = yes,
  // no, yes, yes gives 1, −1, 2, 3. The mesh of extra parameters uses these; a layered mesh
  // numbers all models.
  std::vector<int> model_node(static_cast<std::size_t>(M), -1);
  for (int m = 0, k = 0; m < M; ++m)
    if (inside[static_cast<std::size_t>(m)]) model_node[static_cast<std::size_t>(m)] = ++k;

  // For mesh parameter p (element p − 1) the parameter of the type it stands
  // for (0-based), −1 none.
  std::vector<int> kind(Mesh.ParTypes->size(), -1);
  for (std::size_t p = 0; p < kind.size(); ++p)
    kind[p] = modfile::type_index(D, layered, (*Mesh.ParTypes)[p]);
  const int nsmodel = r.NSModel;
  // Neighbour count of a ".mod" line for model m: NSModel − 1, cut to the models that follow. With
  // NSModel 4 and 10 models, models 1 to 7 have 3, then 2, 1 and 0. It must match the file, as it
  // fixes how many STDs are read from the line.
  const auto rule = [&](int m) {
    return static_cast<int>(
        std::max<std::int64_t>(0, std::min<std::int64_t>(std::int64_t{nsmodel} - 1, M - m)));
  };
  const auto set_value = [&](CONSTRAINTCELL& c, std::size_t p, int norm, double std) {
    MVOXELCLASSES::CONSTRVALUE& v = c.Values[p];
    v.ParID1 = v.ParID2 = static_cast<int>(p + 1);
    v.ParType1 = v.ParType2 = (*Mesh.ParTypes)[p];
    v.NormID = norm;
    v.Std = std;
  };
  const auto norm_of = [&](int k, int which) {  // which 1 vertical, 2 lateral of layer parameter k
    // NormIDs holds three entries per layer parameter, then two per extra parameter. For layer
    // parameter k = 1 the vertical norm is at index 4 and the lateral one at 5.
    return r.NormIDs[static_cast<std::size_t>(3 * k + which)];
  };
  const int per_model = layered ? npar_lay : nextra;
  std::vector<TNEIGHBOURS> lists;
  Mesh.Nodes.clear();
  Mesh.Cells.clear();
  int nlay = 0;
  bool grid = false;

  for (int m = 1; m <= M; ++m) {
    const modfile::TBLOCKHEAD h = r.block_head(m, kLineWidth);
    // Node and list positions are computed from one layer count, so a change between blocks would
    // shift all later indices.
    if (m > 1 && h.NLay != nlay) r.fail_layers(m);
    nlay = h.NLay;
    const int L = h.NLay;
    if (m == 1) {
      // Has to come before the rest of the first block is read, since both branches below consume
      // it differently. The trials may also replace theta and the norm IDs.
      if (layered) grid = r.header_trials(theta);
      modfile::set_parameter_names(Mesh, D, layered);
      if (!grid) {
        // Counted in 64 bits and checked before the nodes are allocated. A layered mesh counts all
        // M models; the other kind counts just those inside the rectangle.
        const std::int64_t nodes = layered ? static_cast<std::int64_t>(M) * L
                                           : static_cast<std::int64_t>(
                                                 std::count(inside.begin(), inside.end(), true));
        if (nodes > modfile::kMaxMeshNodes)
          r.fail_mod("The mesh would have " + std::to_string(nodes) + " nodes; it may have at most " +
                     std::to_string(modfile::kMaxMeshNodes) + " nodes.");
        Mesh.Nodes.assign(static_cast<std::size_t>(nodes), {});
        lists.reserve(static_cast<std::size_t>(M) * per_model * (layered ? L : 1));
      }
    }
    if (grid) {
      // Regular grid: the STDs of each layer from the first block.
      r.read_grid();
      r.skip(nextra);
      std::vector<std::array<double, 2>> values(static_cast<std::size_t>(L) * kind.size(), {0.0, 0.0});
      for (int k = 0; k < npar_lay; ++k)
        for (int l = 1; l <= L; ++l) {
          // Such a line is passed over unparsed, so its layout is not checked, but it must still
          // be consumed to keep the reader in step.
          if (std::find(kind.begin(), kind.end(), k) == kind.end()) {  // no mesh parameter holds it
            r.skip(1);
            continue;
          }
          const bool top = l < L;
          const std::string line = r.text_line(kLineWidth);
          modfile::TLISTRECORD t(line);
          double skip = 0.0, vertical = 0.0, lateral = 0.0;
          t(skip)(skip);
          if (top) t(vertical);
          if (mo2) {
            int count = 0;
            t(count);
            if (!t.ok() || count > static_cast<int>(line.size())) r.fail_eof(false);
            // The offsets are read to get past them to the first STD. Neighbours come from the
            // grid here, so one lateral STD serves the layer, and a count of 0 leaves it at 0.
            std::vector<int> offsets(static_cast<std::size_t>(std::max(count, 0)));
            t.ints(offsets);
            if (count >= 1) t(lateral);
          } else {
            t(lateral);
          }
          if (!t.ok()) r.fail_eof(false);
          for (std::size_t p = 0; p < kind.size(); ++p)
            if (kind[p] == k) values[static_cast<std::size_t>(l - 1) * kind.size() + p] = {vertical, lateral};
        }
      std::vector<double> t(static_cast<std::size_t>(L - 1));
      for (double& x : t) x = r.read_real();
      const std::vector<double> depth = modfile::layer_depths(t, L);
      // Completes the block, leaving the reader at the head of block 2, where bounding_box expects
      // it.
      r.skip(L - 1);
      // With a rectangle the zeros are placeholders that grid_over replaces by the header's
      // limits. Without one, bounding_box reads the remaining blocks to find the extent of the
      // models.
      const std::array<double, 4> box = r.Items.Resized ? std::array<double, 4>{} : r.bounding_box(h.X, h.Y);
      const modfile::TREGULARGRID g = r.grid_over(box[0], box[1], box[2], box[3], theta, L);
      const int nx = static_cast<int>(g.Nx), ny = static_cast<int>(g.Ny), nz = L;
      Mesh.Nodes.assign(static_cast<std::size_t>(nx) * ny * nz, {});
      for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i) {
          const double X = g.column_x(i, j, r.Items.DeltaX, r.Items.DeltaY);
          const double Y = g.column_y(i, j, r.Items.DeltaX, r.Items.DeltaY);
          const double top = r.grid_top(X, Y);
          for (int l = 1; l <= nz; ++l) {
            // Layers run fastest, then i, then j. With nx = 3 and nz = 4, column i = 2, j = 2
            // starts at index 16, node number 17.
            MVOXELCLASSES::MESHNODE& n =
                Mesh.Nodes[static_cast<std::size_t>(((j - 1) * nx + (i - 1)) * nz + l - 1)];
            n.X = X;
            n.Y = Y;
            n.Z = top + depth[static_cast<std::size_t>(l - 1)];
          }
        }
      // The exact number of cells: for 3 x 2 columns of 4 layers, 4 * (4 + 3) = 28 lateral and 3 *
      // 6 = 18 vertical.
      Mesh.Cells.reserve(static_cast<std::size_t>(nz) * ((nx - 1) * ny + nx * (ny - 1)) +
                         static_cast<std::size_t>(nz - 1) * nx * ny);
      // which is 1 for vertical, 2 along i and 3 along j; the last two share the lateral STD and
      // norm of layer l.
      const auto add = [&](int n1, int n2, int l, int which) {
        CONSTRAINTCELL c = new_cell(Mesh, n1, n2);
        for (std::size_t p = 0; p < kind.size(); ++p) {
          if (kind[p] < 0) continue;
          const std::array<double, 2>& v = values[static_cast<std::size_t>(l - 1) * kind.size() + p];
          double s = which == 1 ? v[0] : v[1];
          if (which == 3 && s > 0.0) s += kAlongV;  // along v, active constraints only
          set_value(c, p, norm_of(kind[p], which == 1 ? 1 : 2), s);
        }
        Mesh.Cells.push_back(std::move(c));
      };
      for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i)
          for (int l = 1; l <= nz; ++l) {
            // Links go forward alone, so each pair is made once. With nx = 3 and nz = 4, node 1
            // joins 5 along i, 13 along j and 2 below it.
            const int n = ((j - 1) * nx + (i - 1)) * nz + l;
            if (i < nx) add(n, n + nz, l, 2);
            if (j < ny) add(n, n + nx * nz, l, 3);
            if (l < nz) add(n, n + 1, l, 1);
          }
      break;
    }

    if (layered) {
      r.skip(nextra);
      // The order of these loops, parameter outside and layer inside, is what the index in the
      // list lambda below relies on.
      for (int k = 0; k < npar_lay; ++k)
        for (int l = 1; l <= L; ++l) lists.push_back(parse_line(r, mo2, l < L, rule(m)));
      std::vector<double> t(static_cast<std::size_t>(L - 1));
      for (double& x : t) x = r.read_real();
      const std::vector<double> depth = modfile::layer_depths(t, L);
      for (int l = 1; l <= L; ++l) {
        MVOXELCLASSES::MESHNODE& n = Mesh.Nodes[static_cast<std::size_t>((m - 1) * L + l - 1)];
        n.X = h.X;
        n.Y = h.Y;
        n.Z = h.Z + depth[static_cast<std::size_t>(l - 1)];
      }
    } else {
      // Lists are stored for models outside the rectangle too, because they are looked up by model
      // number, not by node number.
      for (int j = 0; j < nextra; ++j) lists.push_back(parse_line(r, mo2, false, rule(m)));
      r.skip(static_cast<std::int64_t>(npar_lay) * L + L - 1);
      if (inside[static_cast<std::size_t>(m - 1)]) {
        MVOXELCLASSES::MESHNODE& n =
            Mesh.Nodes[static_cast<std::size_t>(model_node[static_cast<std::size_t>(m - 1)] - 1)];
        n.X = h.X;
        n.Y = h.Y;
        n.Z = h.Z;
      }
    }
    r.skip(L - 1);
  }

  if (!grid && per_model > 0) {
    const int L = nlay;
    // List of model m (1-based), parameter k (0-based), layer l (1-based).
    const auto list = [&](int m, int k, int l) -> const TNEIGHBOURS& {
      // With 2 layer parameters and 3 layers, model 2, k = 1, l = 2 is at (1 * 2 + 1) * 3 + 1 =
      // 10.
      return layered ? lists[static_cast<std::size_t>(((m - 1) * npar_lay + k) * L + l - 1)]
                     : lists[static_cast<std::size_t>((m - 1) * nextra + k)];
    };
    // The neighbours that make cells must be models of the file.
    for (int m = 1; m < M; ++m)
      for (int l = 1; l <= (layered ? L : 1); ++l)
        for (int d : list(m, 0, l).Offsets)
          if (d < 1 || d > M - m)
            r.fail_mod("Neighbour offset" + ffmt::I(d, 6) + " of model" + ffmt::I(m, 6) +
                       " leads outside the file");
    for (int m = 1; m <= M; ++m) {
      if (layered) {
        for (int l = 1; l <= L; ++l) {
          const int n = (m - 1) * L + l;
          if (l < L) {
            CONSTRAINTCELL c = new_cell(Mesh, n, n + 1);
            for (std::size_t p = 0; p < kind.size(); ++p)
              if (kind[p] >= 0) set_value(c, p, norm_of(kind[p], 1), list(m, kind[p], l).VerticalStd);
            Mesh.Cells.push_back(std::move(c));
          }
          // The last model has no later neighbour, and its offsets were left out of the range
          // check above.
          if (m == M) continue;
          const TNEIGHBOURS& first = list(m, 0, l);
          for (int q = 1; q <= first.Count; ++q) {
            // An offset of d models is d * L nodes: with 4 layers, layer 3 of model 2 is node 7,
            // and d = 2 leads to node 15, layer 3 of model 4.
            CONSTRAINTCELL c = new_cell(Mesh, n, n + first.Offsets[static_cast<std::size_t>(q - 1)] * L);
            for (std::size_t p = 0; p < kind.size(); ++p)
              if (kind[p] >= 0) set_value(c, p, norm_of(kind[p], 2), list(m, kind[p], l).lateral(q));
            Mesh.Cells.push_back(std::move(c));
          }
        }
      } else if (m < M && inside[static_cast<std::size_t>(m - 1)]) {
        const TNEIGHBOURS& first = list(m, 0, 1);
        for (int q = 1; q <= first.Count; ++q) {
          const int other = m + first.Offsets[static_cast<std::size_t>(q - 1)];
          // A model outside the rectangle has no node, so the pair is dropped. q still advances,
          // which keeps the following STDs with their own neighbours.
          if (!inside[static_cast<std::size_t>(other - 1)]) continue;
          CONSTRAINTCELL c = new_cell(Mesh, model_node[static_cast<std::size_t>(m - 1)],
                                      model_node[static_cast<std::size_t>(other - 1)]);
          // Norm IDs of extra parameters follow the three per layer parameter, two each with the
          // lateral one second: 2 layer parameters and kind 1 give index 6 + 2 + 1 = 9.
          for (std::size_t p = 0; p < kind.size(); ++p)
            if (kind[p] >= 0)
              set_value(c, p, r.NormIDs[static_cast<std::size_t>(3 * npar_lay + 2 * kind[p] + 1)],
                        list(m, kind[p], 1).lateral(q));
          Mesh.Cells.push_back(std::move(c));
        }
      }
    }
  }

  Mesh.NConstrPar = Mesh.NPar;
  Mesh.NNodes = static_cast<int>(Mesh.Nodes.size());
  Mesh.NCells = static_cast<int>(Mesh.Cells.size());
  // Runs once nodes and cells are complete, on both paths, and copies node positions into the
  // vertices that new_cell left at 0.
  for (CONSTRAINTCELL& c : Mesh.Cells)
    for (MVOXELCLASSES::MESHVERTEX& v : c.Vertices) {
      const MVOXELCLASSES::MESHNODE& n = Mesh.Nodes[static_cast<std::size_t>(v.NodeID - 1)];
      v.X = n.X;
      v.Y = n.Y;
      v.Z = n.Z;
    }
  Mesh.Header = name + " Constraints";
}

}  // namespace MVOXELINPUTOUTPUT
