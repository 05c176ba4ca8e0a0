// The real mold: the grouped order of all node parameters, the numbering of
// the inversion parameters, and the conversion matrix to the 3D forward cells.
#include <algorithm>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/orgconvalues.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelinterfacemodelspaces.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace MVOXELINTERFACEMODELSPACES {

namespace {

namespace MV = MVOXELVARIABLES;
using MVOXELCLASSES::MODELVOXELMESH;

// Mesh IDs are 1-based here and in the lists that hold them, hence the shift; the ID is not
// range-checked, so callers must pass one that exists.
MODELVOXELMESH& mesh_of(int id) { return MV::MVMesh[static_cast<std::size_t>(id - 1)]; }

// Calls f(model E, position j, mesh ID) for every mesh but the reference (the
// first mesh of the first model), models in order, meshes in list order.
template <class F>
void for_each_other_mesh(F&& f) {
  for (std::size_t e = 0; e < MV::VoxelModels.size(); ++e) {
    const std::vector<int>& ids = MV::VoxelModels[e].ModelMeshIDs;
    // Only the first model skips position 0, the reference. Steps 2 and 4 of the mold both run
    // through here and pair their nodes by running count alone, so the visiting order must be the
    // same in both passes.
    for (std::size_t j = e == 0 ? 1 : 0; j < ids.size(); ++j)
      f(static_cast<int>(e + 1), static_cast<int>(j + 1), ids[j]);
  }
}

// Reference node of node h of another mesh on an unstructured reference: the
// first cell node of the h-th 1D model of forward mesh 1 whose first cell is a
// voxel cell.
int sounding_node(int h, int mesh) {
  // r is the 1-based node the next voxel sounding starts at. With voxel groups of 3 and 4 cells
  // and a non-voxel group between them, h = 1 gives 1 and h = 2 gives 4, because skipped groups do
  // not advance r.
  int counted = 0, r = 1;
  if (!MV::FVMesh.empty()) {
    const MVOXELCLASSES::FORWARDVOXELMESH& fm = MV::FVMesh.front();
    for (const MVOXELCLASSES::CELLGROUP& g : fm.OneDModels) {
      // The first cell alone decides the kind of the whole group; a group without cells counts as
      // non-voxel.
      const bool voxel = !g.CellIDs.empty() &&
                         fm.Cells[static_cast<std::size_t>(g.CellIDs.front() - 1)].CellType == 11;
      if (!voxel) continue;
      if (++counted == h) return r;
      r += g.NCells;
    }
  }
  // Reached when there is no forward mesh or when h exceeds the number of voxel soundings.
  MERROR::FATALEXIT("Node " + ffmt::I(h, 8) + " of model mesh " + ffmt::I(mesh, 4) +
                        " has no voxel sounding in forward mesh 1. Error in mVoxelInitRealMold",
                    1);
}

[[noreturn]] void inconsistent(int e, int j, int s, int h, int p) {
  MERROR::FATALEXIT(ffmt::list_item("MSpace%MOld%ModelID(M)=") + ffmt::list_item(e) +
                        ffmt::list_item("MSpace%MOld%VMeshID(M)=") + ffmt::list_item(j) +
                        ffmt::list_item("MSpace%MOld%MVMeshID(M)=") + ffmt::list_item(s) +
                        ffmt::list_item("MSpace%MOld%NodeID(M)=") + ffmt::list_item(h) +
                        ffmt::list_item("MSpace%MOld%ParID(M)=") + ffmt::list_item(p) +
                        ". Error in mVoxelInitRealMold",
                    1);
}

// Must run after the inversion parameters are numbered: it takes its column from MOldID and its
// width from NParT.
void fill_conversion(MSMAT::TSPARSEMATCONTAINER& conv) {
  const MVOXELCLASSES::FORWARDVOXELMESH* three = nullptr;
  for (const MVOXELCLASSES::FORWARDVOXELMESH& fm : MV::FVMesh) {
    if (!fm.Is3D) continue;
    if (three != nullptr)
      MERROR::FATALEXIT("Only one 3D forward mesh is supported. Error in mVoxelInitRealMold", 1);
    three = &fm;
  }
  if (MSMAT::SMATEXISTS(conv)) MSMAT::SMATDESTROY(conv);
  // Without a 3D mesh the matrix still gets a valid shape, one row per cell of the first forward
  // mesh, but no entries.
  const int rows = three != nullptr
                       ? static_cast<int>(three->Cells.size())
                       : (MV::FVMesh.empty() ? 0 : static_cast<int>(MV::FVMesh.front().Cells.size()));
  MSMAT::SMATCREATE(conv, rows, MV::MSpace.NParT, "conversionmat");
  if (three == nullptr) return;
  const MVOXELCLASSES::VOXELMODEL& model = MV::VoxelModels[static_cast<std::size_t>(three->ModelID - 1)];
  int status = 0;
  for (int f = 1; f <= three->NPar && f <= static_cast<int>(model.LayParTable.size()); ++f) {
    const MVOXELCLASSES::TPARMESHENTRY& link = model.LayParTable[static_cast<std::size_t>(f - 1)];
    if (link.MVMeshID == 0) continue;
    const MODELVOXELMESH& m = mesh_of(link.MVMeshID);
    // Cells are taken to lie grid after grid, each grid as large as the first; the lower bound of
    // 1 keeps the division below defined. With 100 cells per grid, cell index 250 falls in grid
    // index 2, and the clamp holds any surplus cells in the last grid.
    const std::size_t per_grid = three->Grids3D.empty() ? 0
                                                        : std::size_t(std::max(three->Grids3D[0].NCells, 1));
    for (std::size_t i = 0; i < three->Cells.size(); ++i) {
      const MVOXELCLASSES::FORWARDMESHCELL& c = three->Cells[i];
      // Air above the ground plane of the cell's grid (its elevation).
      const std::size_t g = per_grid > 0 ? std::min(i / per_grid, three->Grids3D.size() - 1) : 0;
      const double ground = per_grid > 0 ? three->Grids3D[g].ZC : 0.0;
      if (c.ZC > ground || static_cast<int>(c.Par.size()) < f) continue;  // air cells: empty rows
      const MVOXELCLASSES::FORWARDPARVALUE& p = c.Par[static_cast<std::size_t>(f - 1)];
      for (int k = 0; k < p.NConnectedNodes; ++k) {
        const int col = m.Nodes[static_cast<std::size_t>(p.ConnectedNodeIDs[static_cast<std::size_t>(k)] - 1)]
                            .Par[static_cast<std::size_t>(link.ParID - 1)]
                            .MOldID;
        // Nodes not in use carry MOldID -1 and have no column. Rows and columns are passed
        // 0-based, whereas MOldID counts from 1.
        if (col >= 1)
          MSMAT::SMATADD_REAL(conv, p.Weights[static_cast<std::size_t>(k)], static_cast<int>(i), col - 1,
                              status);
      }
    }
  }
}

}  // namespace

// MOldID has two meanings in turn: from step 3 to step 5 it is the place in the grouped order, and
// step 7 overwrites it with the inversion index, or -1. The InUse marks must be set before the
// call, since they decide which parameters are numbered.
void MVOXELINITREALMOLD(MSMAT::TSPARSEMATCONTAINER* Conversion) {
  MV::TMSPACE& space = MV::MSpace;
  // 1. Count.
  int npar_total = 0;
  for (const MVOXELCLASSES::VOXELMODEL& model : MV::VoxelModels)
    for (int id : model.ModelMeshIDs) npar_total += mesh_of(id).NPar * mesh_of(id).NNodes;
  // Clears results of an earlier call, including GroupedIndex, which is only appended to below.
  space = {};
  space.NNodePar = npar_total;
  MV::TMOLD& mo = space.MOld;
  const std::size_t n = static_cast<std::size_t>(npar_total);
  mo.ModelID.assign(n, 0);
  mo.VMeshID.assign(n, 0);
  mo.MVMeshID.assign(n, 0);
  mo.NodeID.assign(n, 0);
  mo.ParID.assign(n, 0);
  // Without a reference mesh the mold stays zero-filled and Conversion is left untouched.
  if (MV::VoxelModels.empty() || MV::VoxelModels.front().ModelMeshIDs.empty()) return;
  MODELVOXELMESH& ref = mesh_of(MV::VoxelModels.front().ModelMeshIDs.front());
  const int J = ref.NPar;
  // Counts places, not nodes: each attached node adds the NPar of its own mesh. Step 4 counts it
  // down again as the places are handed out.
  std::vector<int> attached(static_cast<std::size_t>(ref.NNodes), 0);
  std::vector<int> attach_node;

  // 2. Attach every node of every other mesh to its nearest reference node.
  std::vector<int> ids;
  for_each_other_mesh([&](int, int, int s) {
    MODELVOXELMESH& m = mesh_of(s);
    for (int h = 1; h <= m.NNodes; ++h) {
      const MVOXELCLASSES::MODELMESHNODE& node = m.Nodes[static_cast<std::size_t>(h - 1)];
      MVOXELCLASSES::nearest_nodes(ref, node.X, node.Y, node.Z, 1, ids);
      // A search result of -1 means no nearest node was given, so the node is matched by its
      // sounding number instead.
      const int r = ids.front() == -1 ? sounding_node(h, s) : ids.front();
      attached[static_cast<std::size_t>(r - 1)] += m.NPar;
      attach_node.push_back(r);
    }
  });
  // 3. Each reference node ends a block of its attached places and its own.
  int total = 0;
  for (int r = 1; r <= ref.NNodes && J > 0; ++r) {
    // Adding r's own attached places first leaves the gap in front of its parameters. With J = 2
    // and 3 places attached to node 1, node 1 gets places 4 and 5, and node 2, with none attached,
    // gets 6 and 7.
    total += attached[static_cast<std::size_t>(r - 1)];
    for (int p = 1; p <= J; ++p)
      ref.Nodes[static_cast<std::size_t>(r - 1)].Par[static_cast<std::size_t>(p - 1)].MOldID = (r - 1) * J +
                                                                                               total + p;
  }
  // 4. The attached nodes fill the free places in traversal order.
  std::size_t L = 0;
  for_each_other_mesh([&](int, int, int s) {
    MODELVOXELMESH& m = mesh_of(s);
    for (int h = 1; h <= m.NNodes; ++h, ++L) {
      const int r = attach_node[L];
      // The reference node's first own place is the end of the gap, and c is how much of the gap
      // is still free. With a = 4, c = 3 and one parameter per node, successive nodes take places
      // 1, 2 and 3.
      const int a = ref.Nodes[static_cast<std::size_t>(r - 1)].Par.front().MOldID;
      const int c = attached[static_cast<std::size_t>(r - 1)];
      attached[static_cast<std::size_t>(r - 1)] = c - m.NPar;
      for (int p = 1; p <= m.NPar; ++p)
        m.Nodes[static_cast<std::size_t>(h - 1)].Par[static_cast<std::size_t>(p - 1)].MOldID = a - c + p - 1;
    }
  });
  // 5. The grouped order.
  for (std::size_t e = 0; e < MV::VoxelModels.size(); ++e) {
    const std::vector<int>& mids = MV::VoxelModels[e].ModelMeshIDs;
    for (std::size_t j = 0; j < mids.size(); ++j) {
      MODELVOXELMESH& m = mesh_of(mids[j]);
      for (int p = 1; p <= m.NPar; ++p)
        for (int h = 1; h <= m.NNodes; ++h) {
          const int M = m.Nodes[static_cast<std::size_t>(h - 1)].Par[static_cast<std::size_t>(p - 1)].MOldID;
          // Checked before M is used as an index; a place outside the mold ends the run with the
          // node's identity.
          if (M < 1 || M > npar_total)
            inconsistent(static_cast<int>(e + 1), static_cast<int>(j + 1), mids[j], h, p);
          // The mold is the inverse of MOldID: from a place back to model, mesh, node and
          // parameter. Later steps walk it instead of the meshes.
          const std::size_t k = static_cast<std::size_t>(M - 1);
          mo.ModelID[k] = static_cast<int>(e + 1);
          mo.VMeshID[k] = static_cast<int>(j + 1);
          mo.MVMeshID[k] = mids[j];
          mo.NodeID[k] = h;
          mo.ParID[k] = p;
        }
    }
  }
  // 6, 7. The inversion parameters: the node parameters of nodes in use.
  space.Value.assign(n, 0.0);
  space.ParType.assign(n, -1);
  MV::ParLogLin.assign(n, -1);
  int count = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (mo.ModelID[k] == 0) continue;
    const MVOXELCLASSES::VOXELMODEL& model = MV::VoxelModels[static_cast<std::size_t>(mo.ModelID[k] - 1)];
    MODELVOXELMESH& m = mesh_of(model.ModelMeshIDs[static_cast<std::size_t>(mo.VMeshID[k] - 1)]);
    MVOXELCLASSES::MODELMESHNODE& node = m.Nodes[static_cast<std::size_t>(mo.NodeID[k] - 1)];
    const std::size_t p = static_cast<std::size_t>(mo.ParID[k] - 1);
    // MVOXELUPDATEMODELMESHES and MVOXELSAVEANALYSIS repeat this walk with the same InUse test to
    // match values to nodes, so changing InUse afterwards would shift their numbering.
    if (!node.InUse) {
      node.Par[p].MOldID = -1;
      continue;
    }
    const std::size_t i = static_cast<std::size_t>(count++);
    // A mesh without a LogLin list counts as 0, which the forward interpolation treats as
    // logarithmic.
    const int loglin = m.LogLin ? (*m.LogLin)[p] : 0;
    MV::ParLogLin[i] = loglin;
    space.ParType[i] = m.ParTypes ? (*m.ParTypes)[p] : 0;
    // The maximum only raises the flag, so one linear parameter is enough and a value set earlier
    // survives.
    OrgConValues::LogModel = std::max(OrgConValues::LogModel, loglin);
    // count was already advanced, so this is the 1-based index that belongs to slot i.
    node.Par[p].MOldID = count;
    space.Value[i] = node.Par[p].Value;
    // Leads from inversion index back to grouped place. If places 2 and 3 of 5 are not in use, the
    // list is 1, 4, 5 and place 4 becomes inversion parameter 2.
    mo.GroupedIndex.push_back(static_cast<int>(k + 1));
  }
  space.NParT = count;
  // 8. The conversion matrix.
  if (Conversion != nullptr) fill_conversion(*Conversion);
}

}  // namespace MVOXELINTERFACEMODELSPACES
