// One-dimensional forward mesh from a model file: one 1D model and surface
// cell per data file, a column of voxels below each model for its first data
// file and point cells at the voxel centres for the further ones.
#include <climits>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/string_helpers.hpp"
#include "voxel/mvoxelinputoutput_modfile.hpp"

namespace MVOXELINPUTOUTPUT {

namespace {

using MVOXELCLASSES::FORWARDMESHCELL;
using MVOXELCLASSES::MESHNODE;

// The same width goes to the survey pre-pass and to the main loop, so both parse a block's first
// line from the same text.
constexpr std::size_t kLineWidth = 4096;
constexpr int kVoxel = 11;
constexpr int kVertex = 1;

// Node ids are 1-based while the vector is 0-based. The coordinates are copied into the vertex, so
// the node has to be filled before this is called; a later change to the node does not reach the
// vertex.
MVOXELCLASSES::MESHVERTEX vertex_of(const std::vector<MESHNODE>& nodes, int id) {
  const MESHNODE& n = nodes[static_cast<std::size_t>(id - 1)];
  return {id, n.X, n.Y, n.Z};
}

}  // namespace

void MVOXELREADMODFILEASFORWARDMESH(MVOXELCLASSES::FORWARDVOXELMESH& Mesh, double CellWidth) {
  using modfile::TMODFILEREADER;
  TMODFILEREADER r(modfile::TREADERKIND::ForwardMesh, Mesh.FileName, Mesh.NPar, Mesh.NExtra);
  r.open();
  r.read_preamble(-1, false);
  // Data-set line i belongs to data file i, and the selection below indexes DataFiles and LineNos
  // by line number, so the two counts have to agree before anything is moved.
  if (r.NDataLines != Mesh.NDataFiles)
    r.fail_mod("the number of files differs from the number of files associated with the forward mesh");
  double theta = 0.0;  // degrees here: only the survey rectangle's rotation
  r.parse_header(theta);
  const int M = r.NFileModels;
  std::vector<bool> in(static_cast<std::size_t>(M), true);
  // The pre-pass runs through the blocks and returns to the first one, so the main loop can read
  // from the start again.
  if (r.Items.Resized) in = r.survey_prepass(theta, kLineWidth);
  Mesh.Header = trimmed(Mesh.FileName) + " Forward";

  // Negative counts become zero here because both are later converted to unsigned sizes for
  // resize, where −1 would turn into a huge number.
  const int npar = std::max(Mesh.NPar, 0), nextra = std::max(Mesh.NExtra, 0);
  int N = 0;
  for (int m = 0; m < M; ++m)
    if (in[static_cast<std::size_t>(m)])
      N += r.LastLine[static_cast<std::size_t>(m)] - r.FirstLine[static_cast<std::size_t>(m)] + 1;
  // Data files of the models left out drop out; the later ones move up whole
  // and stand for the 1D model of their new position.
  {
    std::vector<MVOXELCLASSES::DATAFILES> kept;
    std::vector<int> lines;
    for (int m = 0; m < M; ++m) {
      if (!in[static_cast<std::size_t>(m)]) continue;
      for (int i = r.FirstLine[static_cast<std::size_t>(m)]; i <= r.LastLine[static_cast<std::size_t>(m)];
           ++i) {
        if (static_cast<std::size_t>(i) <= Mesh.DataFiles.size()) {
          kept.push_back(Mesh.DataFiles[static_cast<std::size_t>(i - 1)]);
          if (static_cast<int>(kept.size()) != i)
            kept.back().ForwardMeshSubID = static_cast<int>(kept.size());
        }
        if (static_cast<std::size_t>(i) <= Mesh.LineNos.size())
          lines.push_back(Mesh.LineNos[static_cast<std::size_t>(i - 1)]);
      }
    }
    // Equal counts mean that no model was dropped, and the original lists stay untouched.
    if (N != Mesh.NDataFiles) {
      Mesh.DataFiles = std::move(kept);
      if (!Mesh.LineNos.empty()) Mesh.LineNos = std::move(lines);
    }
  }
  Mesh.NDataFiles = N;
  Mesh.NOneDModels = Mesh.NOneDModelsRead = N;
  Mesh.OneDModels.assign(static_cast<std::size_t>(N), {});
  Mesh.SurfaceCells.assign(static_cast<std::size_t>(N), {});
  for (FORWARDMESHCELL& s : Mesh.SurfaceCells) {
    s.CellType = kVertex;
    s.NVertices = 1;
    s.Vertices.resize(1);
    s.Par.resize(static_cast<std::size_t>(nextra));
  }
  Mesh.Cells.clear();
  Mesh.Nodes.clear();
  Mesh.NCells = Mesh.NNodes = 0;

  const double d = CellWidth / 2.0;
  // Running totals over the blocks: E data-set lines of dropped models, P nodes used, J cells
  // used.
  int E = 0, P = 0, J = 0;
  bool made = false;
  for (int m = 1; m <= M; ++m) {
    const int first = r.FirstLine[static_cast<std::size_t>(m - 1)];
    const int n = r.LastLine[static_cast<std::size_t>(m - 1)] - first + 1;
    const int v = first - E;
    const modfile::TBLOCKHEAD h = r.block_head(v, kLineWidth);
    const int L = h.NLay;
    // A dropped block still has to be passed over in full, or the next block_head would start
    // inside it.
    if (!in[static_cast<std::size_t>(m - 1)]) {
      E += n;
      r.skip(r.block_rest(L));
      continue;
    }
    const std::string few_layers =
        "A forward-mesh model needs at least two layers and positive thicknesses, model" + ffmt::I(v, 6);
    if (L < 2) r.fail_mod(few_layers);
    Mesh.OneDModels[static_cast<std::size_t>(v - 1)].NCells = L;
    FORWARDMESHCELL& top = Mesh.SurfaceCells[static_cast<std::size_t>(v - 1)];
    top.XC = h.X;
    top.YC = h.Y;
    top.ZC = h.Z;
    // The first data file of a model takes 1 + 4(L + 1) = 4L + 5 nodes, a further one L. One model
    // with L = 3 and three data files gives 17 + 2·3 = 23 nodes and 9 cells. Sizing once also
    // keeps the references into Cells and Nodes valid while they are filled.
    if (!made) {
      // Sized once from the selected data files and this model's layers.
      made = true;
      std::int64_t nodes = 0;
      for (int k = 0; k < M; ++k)
        if (in[static_cast<std::size_t>(k)])
          nodes += (4 * static_cast<std::int64_t>(L) + 5) +
                   static_cast<std::int64_t>(L) *
                       (r.LastLine[static_cast<std::size_t>(k)] - r.FirstLine[static_cast<std::size_t>(k)]);
      const std::int64_t cells = static_cast<std::int64_t>(N) * L;
      // The totals are tested in 64 bits before they are narrowed to int.
      if (nodes > modfile::kMaxMeshNodes || cells > modfile::kMaxMeshNodes)
        r.fail_mod("The forward mesh would have " + std::to_string(nodes) + " nodes; it may have at most " +
                   std::to_string(modfile::kMaxMeshNodes) + " nodes.");
      Mesh.NCells = static_cast<int>(cells);
      Mesh.NNodes = static_cast<int>(nodes);
      Mesh.Cells.assign(static_cast<std::size_t>(cells), {});
      Mesh.Nodes.assign(static_cast<std::size_t>(nodes), {});
    }
    // The arrays were sized with the first kept model's layer count, so a differing count would
    // upset the node and cell numbering. Comparing with the data file just before is enough, since
    // further data files copy L from their model.
    if (v >= 2 && Mesh.OneDModels[static_cast<std::size_t>(v - 1)].NCells !=
                      Mesh.OneDModels[static_cast<std::size_t>(v - 2)].NCells)
      r.fail_layers(v);
    MVOXELCLASSES::CELLGROUP& g = Mesh.OneDModels[static_cast<std::size_t>(v - 1)];
    g.NLayers = L;
    g.CellIDs.assign(static_cast<std::size_t>(L), 0);
    g.ModelIDs = {v};
    // The parameter values are read to move through the block and are then discarded; the mesh
    // gets parameter records of the right length instead.
    for (int k = 0; k < nextra; ++k) r.read_real();
    top.OneDModelID = v;
    for (int k = 1; k <= L; ++k) {
      // Cell ids run on without gaps, top layer first, one data file after the other.
      g.CellIDs[static_cast<std::size_t>(k - 1)] = ++J;
      Mesh.Cells[static_cast<std::size_t>(J - 1)].OneDModelID = v;
      for (int q = 0; q < npar; ++q) r.read_real();
    }
    const auto cell = [&](int k) -> FORWARDMESHCELL& {
      return Mesh.Cells[static_cast<std::size_t>(g.CellIDs[static_cast<std::size_t>(k - 1)] - 1)];
    };
    for (int k = 1; k < L; ++k) {
      const double t = r.read_real();
      // Written as a negated comparison so that a NaN is refused as well.
      if (!(t > 0.0)) r.fail_mod(few_layers);
      cell(k).Thickness = t;
    }
    // The half-space continues the last layer (L = 2) or the last ratio.
    {
      const double t = cell(L - 1).Thickness;
      // Thicknesses 10 and 20 (L = 3) give a last cell of 20·(20/10) = 40; with L = 2 a single
      // thickness 10 is repeated. Both divisors were checked to be positive above.
      cell(L).Thickness = L == 2 ? t : t * (t / cell(L - 2).Thickness);
    }
    for (int k = 1; k < L; ++k) r.read_real();  // the depths

    // The column: the model's point, four corners per level, voxels between.
    const int P0 = P;
    Mesh.Nodes[static_cast<std::size_t>(P0)] = {false, h.X, h.Y, h.Z};
    top.Vertices[0] = vertex_of(Mesh.Nodes, P0 + 1);
    double z = h.Z;
    // Level 0 is the model's top and level k the bottom of layer k, so z falls by one thickness
    // per level.
    for (int k = 0; k <= L; ++k) {
      if (k >= 1) z -= cell(k).Thickness;
      for (int c = 1; c <= 4; ++c) {
        // Corners 1 to 4 have the signs (−,+), (+,+), (−,−), (+,−) in x and y: x alternates, and y
        // changes after the second because 0.4·c truncates to 0, 0, 1, 1.
        const double sx = c % 2 == 0 ? 1.0 : -1.0;
        const double sy = static_cast<int>(0.4f * static_cast<float>(c)) % 2 == 0 ? 1.0 : -1.0;
        Mesh.Nodes[static_cast<std::size_t>(P0 + 1 + 4 * k + c - 1)] = {false, h.X + d * sx, h.Y + d * sy, z};
      }
    }
    for (int k = 1; k <= L; ++k) {
      FORWARDMESHCELL& c = cell(k);
      c.CellType = kVoxel;
      c.NVertices = 8;
      c.Vertices.clear();
      // The four lower corners come first, then the four upper ones. Corner q of a level has node
      // id P0 + 1 + 4·level + q, one more than the index it was stored at.
      for (int level : {k, k - 1})
        for (int q = 1; q <= 4; ++q) c.Vertices.push_back(vertex_of(Mesh.Nodes, P0 + 1 + 4 * level + q));
      double x = 0.0, y = 0.0, zc = 0.0;
      for (const MVOXELCLASSES::MESHVERTEX& w : c.Vertices) {
        x += w.X;
        y += w.Y;
        zc += w.Z;
      }
      c.XC = x / 8.0;
      c.YC = y / 8.0;
      c.ZC = zc / 8.0;
      c.Par.resize(static_cast<std::size_t>(npar));
    }
    P = P0 + 4 * L + 5;

    // Further data files of the model: point cells at the voxel centres.
    for (int s = v + 1; s <= v + n - 1; ++s) {
      MVOXELCLASSES::CELLGROUP& gs = Mesh.OneDModels[static_cast<std::size_t>(s - 1)];
      const MVOXELCLASSES::CELLGROUP& before = Mesh.OneDModels[static_cast<std::size_t>(s - 2)];
      gs.NCells = gs.NLayers = L;
      gs.CellIDs.assign(static_cast<std::size_t>(L), 0);
      gs.ModelIDs = {s};
      FORWARDMESHCELL& ts = Mesh.SurfaceCells[static_cast<std::size_t>(s - 1)];
      ts.OneDModelID = s;
      ts.XC = h.X;
      ts.YC = h.Y;
      ts.ZC = h.Z;
      ts.Vertices[0] = vertex_of(Mesh.Nodes, P0 + 1);
      for (int k = 1; k <= L; ++k) {
        gs.CellIDs[static_cast<std::size_t>(k - 1)] = ++J;
        const FORWARDMESHCELL& above =
            Mesh.Cells[static_cast<std::size_t>(before.CellIDs[static_cast<std::size_t>(k - 1)] - 1)];
        FORWARDMESHCELL& c = Mesh.Cells[static_cast<std::size_t>(J - 1)];
        c.OneDModelID = s;
        c.Thickness = above.Thickness;
        // The node is stored before vertex_of reads it back for the cell's vertex.
        Mesh.Nodes[static_cast<std::size_t>(P + k - 1)] = {false, above.XC, above.YC, above.ZC};
        c.CellType = kVertex;
        c.NVertices = 1;
        c.Vertices = {vertex_of(Mesh.Nodes, P + k)};
        c.XC = above.XC;
        c.YC = above.YC;
        c.ZC = above.ZC;
        c.Par.resize(static_cast<std::size_t>(npar));
      }
      P += L;
    }
  }
  for (int i = 1; i <= N; ++i) Mesh.SurfaceCells[static_cast<std::size_t>(i - 1)].SurfaceCellID = i;
  // Each cell takes the id of the topmost cell of its own 1D model. The list is not empty, because
  // a kept model has at least two layers.
  for (FORWARDMESHCELL& c : Mesh.Cells)
    c.SurfaceCellID = Mesh.OneDModels[static_cast<std::size_t>(c.OneDModelID - 1)].CellIDs.front();
}

}  // namespace MVOXELINPUTOUTPUT
