// The constraint-mesh check and the norm counters of the voxel set-up.
#include <algorithm>
#include <cmath>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/units.hpp"
#include "inversion/eminv.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelinterfacemodelspaces.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace MVOXELINTERFACEMODELSPACES {

namespace {

namespace MV = MVOXELVARIABLES;
namespace O = OrgConValues;
using MVOXELCLASSES::CONSTRAINTCELL;
using MVOXELCLASSES::CONSTRVALUE;
using MVOXELCLASSES::MODELMESHNODE;
using MVOXELCLASSES::MODELVOXELMESH;

// A number of a check message: one blank, then the integer right-aligned in
// `width` characters, with all its digits when it needs more.
std::string num(long v, std::size_t width) {
  // With width 2, 7 becomes "  7" and 123 becomes " 123". The leading blank is always added, so
  // most texts that join a number on have no blank of their own before it.
  std::string s = std::to_string(v);
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return " " + s;
}

// Ends the run. check_cell relies on this not returning, because its later lines index arrays with
// the IDs just tested.
[[noreturn]] void check_failed(const std::string& text) {
  MERROR::FATALEXIT(text + ". Error in subroutine mVoxelCheckConstraintMeshes.", 1);
}

// Both ends count as inside. With hi below lo nothing passes, so any node ID fails against a mesh
// with 0 nodes.
bool within(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Straight-line distance from a cell vertex to a node, or the horizontal distance alone when
// with_z is false.
double separation(const MVOXELCLASSES::MESHVERTEX& v, const MODELMESHNODE& n, bool with_z) {
  const double dx = v.X - n.X, dy = v.Y - n.Y, dz = with_z ? v.Z - n.Z : 0.0;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Tests one cell, with i and c counted from 1 as in the messages. The order matters: each ID is
// tested before it is used as an index, so the second mesh is looked up only after its ID has
// passed. Constraint mesh i must start from model mesh i.
void check_cell(int i, int c, const MVOXELCLASSES::CONSTRAINTVOXELMESH& cm, const CONSTRAINTCELL& cell) {
  const MODELVOXELMESH& own = MV::MVMesh[static_cast<std::size_t>(i - 1)];
  const std::string where = num(c, 8) + " of constraint mesh" + num(i, 2);
  if (cell.ModelMeshID1 != i)
    check_failed("Wrong first model mesh ID in constraint-cell " + where + ". The model ID should be " +
                 num(i, 2) + " while it is" + num(cell.ModelMeshID1, 2));
  if (!within(cell.NodeID1, 1, own.NNodes))
    check_failed("Wrong first node ID in constraint-cell " + where +
                 ". The node ID should be comprised between " + num(1, 2) + " and" + num(own.NNodes, 2));
  // The smaller of the two counts keeps the loops inside Values when NConstrPar is larger than the
  // list.
  const int nvalues = std::min<int>(cm.NConstrPar, static_cast<int>(cell.Values.size()));
  for (int k = 1; k <= nvalues; ++k) {
    const CONSTRVALUE& v = cell.Values[static_cast<std::size_t>(k - 1)];
    if (!within(v.ParID1, 1, own.NPar))
      check_failed("Wrong first Par ID in constraint" + num(k, 2) + ", cell " + where +
                   ". The Par ID should be comprised between " + num(1, 2) + " and" + num(own.NPar, 2));
    // count_term later uses this ID as an index without testing it.
    if (!within(v.NormID, 1, MV::NNorms))
      check_failed("Wrong norm ID" + num(v.NormID, 8) + " in constraint" + num(k, 2) + ", cell " + num(c, 2) +
                   " of constraint mesh" + num(i, 2) + ". The norm ID should be comprised between 1 and " +
                   num(MV::NNorms, 2));
  }
  if (!within(cell.ModelMeshID2, 1, MV::NModelMeshes))
    check_failed("Wrong second model mesh ID in constraint-cell " + where +
                 ". The modelID should be comprised between 1 and " + num(MV::NModelMeshes, 2));
  // The second parameter IDs need this mesh's NPar as their limit, which is why they get a loop of
  // their own below.
  const MODELVOXELMESH& other = MV::MVMesh[static_cast<std::size_t>(cell.ModelMeshID2 - 1)];
  if (!within(cell.NodeID2, 1, other.NNodes))
    check_failed("Wrong second node ID in constraint-cell " + where +
                 ". The node ID should be comprised between " + num(1, 2) + " and" + num(other.NNodes, 2));
  for (int k = 1; k <= nvalues; ++k)
    if (!within(cell.Values[static_cast<std::size_t>(k - 1)].ParID2, 1, other.NPar))
      check_failed("Wrong second Par ID in constraint" + num(k, 2) + ", cell " + where +
                   ". The Par ID should be comprised between " + num(1, 2) + " and" + num(other.NPar, 2));
  // Both ends on their nodes; dz counts unless the own model mesh was completed from its grid.
  const bool with_z = own.Complete;
  // The size test comes first so that Vertices[0] here and Vertices[1] below exist. A distance of
  // exactly 0.1 still passes.
  if (cell.Vertices.size() < 2 ||
      separation(cell.Vertices[0], own.Nodes[static_cast<std::size_t>(cell.NodeID1 - 1)], with_z) > 0.1)
    check_failed("Vertex 1 of Constraint cell" + num(c, 6) + " of mesh" + num(i, 2) +
                 " does not correspond to the position of node" + num(cell.NodeID1, 6) + " of model mesh" +
                 num(i, 2));
  if (separation(cell.Vertices[1], other.Nodes[static_cast<std::size_t>(cell.NodeID2 - 1)], with_z) > 0.1)
    check_failed("Vertex 2 of Constraint cell" + num(c, 6) + " of mesh" + num(i, 2) +
                 " does not correspond to the position of node" + num(cell.NodeID2, 6) + " of model mesh" +
                 num(cell.ModelMeshID2, 2));
}

bool excluded(int norm) {
  // Bounded by the declared count and by the list's real length, whichever is smaller.
  for (int k = 0; k < O::NExcludedNorms && k < static_cast<int>(O::ExcludedNorm.size()); ++k)
    if (O::ExcludedNorm[static_cast<std::size_t>(k)] == norm) return true;
  return false;
}

// The ChangedNorm pairs in order, each seeing the result of the ones before.
int changed(int norm) {
  // With the pairs 2 to 5 and then 5 to 7, norm 2 ends as 7. With the same pairs in reverse order
  // it ends as 5.
  for (int k = 0; k < O::NChangedNorms && k < static_cast<int>(O::ChangedNorm.size()); ++k)
    if (O::ChangedNorm[static_cast<std::size_t>(k)][0] == norm)
      norm = O::ChangedNorm[static_cast<std::size_t>(k)][1];
  return norm;
}

// Counts one active term of deviation s under norm n; true when the norm re-weights.
bool count_term(int n, double s) {
  // n counts from 1 and must name an existing norm, as nothing here tests it.
  MVOXELCLASSES::NORMFUNCTION& norm = MV::VoxelNorms[static_cast<std::size_t>(n - 1)];
  ++norm.NElements;
  norm.MinSTD = std::min(norm.MinSTD, s);
  norm.MaxSTD = std::max(norm.MaxSTD, s);
  // A norm without settings counts as not re-weighted.
  return norm.Settings != nullptr && norm.Settings->Reweighted;
}

// Returns a reference into MVMesh, so writes through it change the mesh. Both IDs count from 1 and
// must already be known to be in range.
MODELMESHNODE& node_of(int mesh, int node) {
  return MV::MVMesh[static_cast<std::size_t>(mesh - 1)].Nodes[static_cast<std::size_t>(node - 1)];
}

}  // namespace

// Stops at the first bad cell. It has to pass before MVOXELNORMCOUNTERS runs, which follows the
// same mesh, node and parameter IDs without testing them.
void MVOXELCHECKCONSTRAINTMESHES() {
  for (std::size_t i = 0; i < MV::CVMesh.size(); ++i) {
    const MVOXELCLASSES::CONSTRAINTVOXELMESH& cm = MV::CVMesh[i];
    for (std::size_t c = 0; c < cm.Cells.size(); ++c)
      check_cell(static_cast<int>(i + 1), static_cast<int>(c + 1), cm, cm.Cells[c]);
  }
}

// Needs the Connected and InUse flags of the nodes, which MVOXELCONNECTFORWARDTOMODELMESH sets.
// NElements, NPriors and NConnectedNodes are added to and not reset here, so they must hold their
// starting values on entry.
void MVOXELNORMCOUNTERS() {
  // A new norm of ChangedNorm must name a norm.
  for (int k = 0; k < O::NChangedNorms && k < static_cast<int>(O::ChangedNorm.size()); ++k) {
    // Tested before any norm ID is rewritten. The old index needs no test, since a pair that
    // matches no term has no effect.
    const int to = O::ChangedNorm[static_cast<std::size_t>(k)][1];
    if (!within(to, 1, MV::NNorms))
      MERROR::FATALEXIT("ChangedNorm: the new norm index " + ffmt::I(to, 6) + " must lie between 1 and " +
                            ffmt::I(MV::NNorms, 6),
                        1);
  }
  // 1. Priors.
  for (MODELVOXELMESH& m : MV::MVMesh)
    for (MODELMESHNODE& node : m.Nodes)
      for (MVOXELCLASSES::MODELPARVALUE& p : node.Par) {
        if (!node.InUse) {
          p.Value = O::VoxelDummyValue;
          continue;
        }
        // Written as a negation so that a NaN deviation is skipped along with zero and negative
        // ones.
        if (!(p.Std > 0.0)) continue;
        bool out = false;
        if (!node.Connected) {
          // Exclusion looks at the norm ID from before the change. If 3 is excluded and 2 changes
          // to 3, a prior that came in with norm 2 stays active under norm 3. Connected nodes keep
          // their norm and are not excluded.
          out = excluded(p.NormID);
          p.NormID = changed(p.NormID);
        }
        if (out) {
          // A negative deviation marks the term as off, because the tests for active terms ask for
          // Std above zero.
          p.Std = -1.0;
          continue;
        }
        if (count_term(p.NormID, p.Std)) MVOXELVARIABLES::VoxelReweightedPriors = true;
        ++m.NPriors;
      }
  // 2. Constraints.
  for (std::size_t i = 0; i < MV::CVMesh.size(); ++i) {
    MVOXELCLASSES::CONSTRAINTVOXELMESH& cm = MV::CVMesh[i];
    cm.NCellsInUse = 0;
    for (CONSTRAINTCELL& cell : cm.Cells) {
      const MODELMESHNODE& a = node_of(cell.ModelMeshID1, cell.NodeID1);
      const MODELMESHNODE& b = node_of(cell.ModelMeshID2, cell.NodeID2);
      for (CONSTRVALUE& v : cell.Values) {
        if (!(v.Std > 0.0)) continue;
        const int ia = a.Par[static_cast<std::size_t>(v.ParID1 - 1)].MOldID;
        const int ib = b.Par[static_cast<std::size_t>(v.ParID2 - 1)].MOldID;
        // One unconnected end is enough to exclude a value, whereas its norm changes only when
        // both ends are unconnected. This line must come first, as it needs the unchanged norm ID.
        const bool out = excluded(v.NormID) && (!a.Connected || !b.Connected);
        if (!a.Connected && !b.Connected) v.NormID = changed(v.NormID);
        if (ia >= 1 && ib >= 1 && !out) {
          // A single active value puts the whole cell in use.
          cell.InUse = true;
          v.InUse = true;
          if (count_term(v.NormID, v.Std)) MVOXELVARIABLES::VoxelReweightedConstraints = true;
          // Mesh i serves for the first end because the check made ModelMeshID1 equal to the
          // constraint mesh's own number.
          v.ParType1 = (*MV::MVMesh[i].ParTypes)[static_cast<std::size_t>(v.ParID1 - 1)];
          v.ParType2 = (*MV::MVMesh[static_cast<std::size_t>(cell.ModelMeshID2 - 1)]
                             .ParTypes)[static_cast<std::size_t>(v.ParID2 - 1)];
        } else {
          v.Std = -1.0;
        }
      }
      if (cell.InUse) ++cm.NCellsInUse;
    }
  }
  // 3. Edge seeds: an active cell with exactly one connected end.
  for (MVOXELCLASSES::CONSTRAINTVOXELMESH& cm : MV::CVMesh)
    for (CONSTRAINTCELL& cell : cm.Cells) {
      if (!cell.InUse) continue;
      MODELMESHNODE& a = node_of(cell.ModelMeshID1, cell.NodeID1);
      MODELMESHNODE& b = node_of(cell.ModelMeshID2, cell.NodeID2);
      // Equal flags mean both ends are connected or neither is, so the cell does not cross the
      // border. Otherwise the unconnected end gets level 1.
      if (a.Connected == b.Connected) continue;
      (a.Connected ? b : a).Edge = 1;
      cell.Edge = 1;
    }
  // 4. Propagation through active cells between unconnected nodes, mesh by mesh.
  const auto raise = [](MODELMESHNODE& n, int level) {
    n.Edge = level;
    for (MVOXELCLASSES::MODELPARVALUE& p : n.Par) p.Edge = level;
  };
  for (MVOXELCLASSES::CONSTRAINTVOXELMESH& cm : MV::CVMesh) {
    // Each round moves one cell further out. In a chain A-B-C-D with only A connected, B was
    // seeded with 1, round 1 gives C level 2, round 2 gives D level 3, and round 3 raises nothing
    // and ends the loop. Only nodes at level 0 are raised, so no node is raised twice.
    for (int level = 1;; ++level) {
      bool changed_any = false;
      for (CONSTRAINTCELL& cell : cm.Cells) {
        if (!cell.InUse) continue;
        MODELMESHNODE& a = node_of(cell.ModelMeshID1, cell.NodeID1);
        MODELMESHNODE& b = node_of(cell.ModelMeshID2, cell.NodeID2);
        if (a.Connected || b.Connected) continue;
        if (a.Edge == 0 && b.Edge == level) {
          raise(a, level + 1);
          changed_any = true;
        }
        if (b.Edge == 0 && a.Edge == level) {
          raise(b, level + 1);
          changed_any = true;
        }
      }
      if (!changed_any) break;
    }
    for (CONSTRAINTCELL& cell : cm.Cells) {
      if (!cell.InUse) continue;
      const MODELMESHNODE& a = node_of(cell.ModelMeshID1, cell.NodeID1);
      const MODELMESHNODE& b = node_of(cell.ModelMeshID2, cell.NodeID2);
      // Cells with one connected end are passed over and keep the level 1 from the seeding.
      if (a.Connected || b.Connected) continue;
      // The outer node decides: ends at levels 1 and 2 give the cell level 2.
      cell.Edge = std::max(a.Edge, b.Edge);
      for (CONSTRVALUE& v : cell.Values) v.Edge = cell.Edge;
    }
  }
  // 5. Per model mesh: connected nodes and the nodes of each edge level.
  for (MODELVOXELMESH& m : MV::MVMesh) {
    for (const MODELMESHNODE& n : m.Nodes) {
      if (!n.InUse) continue;
      if (n.Connected) ++m.NConnectedNodes;
      m.MaxEdge = std::max(m.MaxEdge, n.Edge);
    }
    // One slot per level including 0, so in-use nodes at levels 0, 0, 1 and 2 give the counts 2,
    // 1, 1. MaxEdge was taken over the same nodes, which keeps the index below in range.
    m.EdgeCounts.assign(static_cast<std::size_t>(m.MaxEdge + 1), 0);
    for (const MODELMESHNODE& n : m.Nodes)
      if (n.InUse) ++m.EdgeCounts[static_cast<std::size_t>(n.Edge)];
  }
  // 6, 7. Node parameters of connected nodes in the real mold, and the counts.
  const MV::TMOLD& mo = MV::MSpace.MOld;
  int t = 0;
  // Entries with a mesh ID below 1 have no node to look up, so that test must come first. Entries
  // are counted, not nodes: two entries on one connected node add 2.
  for (std::size_t k = 0; k < mo.MVMeshID.size(); ++k)
    if (mo.MVMeshID[k] >= 1 && node_of(mo.MVMeshID[k], mo.NodeID[k]).Connected) ++t;
  std::string line = ffmt::list_item("NConnectedNodes MOld & MVMesh") + ffmt::list_item(t);
  for (const MODELVOXELMESH& m : MV::MVMesh) line += ffmt::list_item(m.NConnectedNodes);
  units::write_line(units::kConsole, line);
}

}  // namespace MVOXELINTERFACEMODELSPACES
