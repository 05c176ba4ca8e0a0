// The Jacobian of a voxel inversion.
#include "voxel/mmakeg_voxel.hpp"

#include <algorithm>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/run_flags.hpp"
#include "driver/units.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace MMAKEG {

namespace {

namespace MV = MVOXELVARIABLES;
namespace MVC = MVOXELCLASSES;

// A model-mesh node parameter takes part unless its prior deviation fixes it.
inline bool free_in_mold(double s) { return s > 0.00101 || s < 0.0; }

// What mold parameter q of a forward mesh draws from: the connection record
// of its node or cell and the model mesh and slot of its parameter number;
// conn is null for a cell parameter without voxel counterpart.
struct TMOLDLINK {
  const MVC::FORWARDPARVALUE* conn = nullptr;
  const MVC::MODELVOXELMESH* mesh = nullptr;
  int slot = 0;
};

// The links of every mold parameter of forward mesh im (0-based); a parameter
// number without an entry in the model's table ends the run.
std::vector<TMOLDLINK> mold_links(int im) {
  const MVC::FORWARDVOXELMESH& fm = MV::FVMesh[static_cast<std::size_t>(im)];
  const MVC::VOXELMODEL& model = MV::VoxelModels[static_cast<std::size_t>(fm.ModelID - 1)];
  const int npar = fm.VMOldMod.NParT;
  std::vector<TMOLDLINK> links(static_cast<std::size_t>(std::max(npar, 0)));
  for (int q = 1; q <= npar; ++q) {
    const bool node = fm.VMOldIsExtra[static_cast<std::size_t>(q - 1)];
    const int e = fm.VMOldCellID[static_cast<std::size_t>(q - 1)];
    const int p = fm.VMOldParID[static_cast<std::size_t>(q - 1)];
    if (!node && p <= 0) continue;
    const std::vector<MVC::TPARMESHENTRY>& table = node ? model.ExtraParTable : model.LayParTable;
    const int mm = p >= 1 && p <= static_cast<int>(table.size())
                       ? table[static_cast<std::size_t>(p - 1)].MVMeshID
                       : 0;
    if (mm < 1 || mm > static_cast<int>(MV::MVMesh.size()))
      MERROR::FATALEXIT("Forward mesh " + std::to_string(im + 1) + ": parameter number " + std::to_string(p) +
                            " of mold parameter " + std::to_string(q) +
                            " has no model-mesh entry. Error in subroutine mVoxelMakeG",
                        1);
    const std::vector<MVC::FORWARDMESHCELL>& elements = node ? fm.SurfaceCells : fm.Cells;
    TMOLDLINK& l = links[static_cast<std::size_t>(q - 1)];
    l.conn = &elements[static_cast<std::size_t>(e - 1)].Par[static_cast<std::size_t>(p - 1)];
    l.mesh = &MV::MVMesh[static_cast<std::size_t>(mm - 1)];
    l.slot = table[static_cast<std::size_t>(p - 1)].ParID;
  }
  return links;
}

// Calls f(M, w) for every connected node of mold parameter q that takes part:
// M its inversion parameter (0-based column), w its interpolation weight.
template <class F>
inline void for_each_voxel(const TMOLDLINK& l, F&& f) {
  if (l.conn == nullptr) return;
  for (int n = 0; n < l.conn->NConnectedNodes; ++n) {
    const MVC::MODELPARVALUE& rec =
        l.mesh->Nodes[static_cast<std::size_t>(l.conn->ConnectedNodeIDs[static_cast<std::size_t>(n)] - 1)]
            .Par[static_cast<std::size_t>(l.slot - 1)];
    // A parameter of a node not in use (MOldID -1) is not inverted.
    if (rec.MOldID >= 1 && free_in_mold(rec.Std))
      f(rec.MOldID - 1, l.conn->Weights[static_cast<std::size_t>(n)]);
  }
}

// The record of inversion parameter k (1-based) on its model-mesh node, found
// through its grouped index (nodes not in use have no inversion parameter).
const MVC::MODELPARVALUE& node_record(int k) {
  const MV::TMOLD& mo = MV::MSpace.MOld;
  const std::size_t i = static_cast<std::size_t>(mo.GroupedIndex[static_cast<std::size_t>(k - 1)] - 1);
  const MVC::VOXELMODEL& model = MV::VoxelModels[static_cast<std::size_t>(mo.ModelID[i] - 1)];
  const MVC::MODELVOXELMESH& mesh = MV::MVMesh[static_cast<std::size_t>(
      model.ModelMeshIDs[static_cast<std::size_t>(mo.VMeshID[i] - 1)] - 1)];
  return mesh.Nodes[static_cast<std::size_t>(mo.NodeID[i] - 1)]
      .Par[static_cast<std::size_t>(mo.ParID[i] - 1)];
}

}  // namespace

void MVOXELMAKEG(TDENSEJACOBIAN Dense, std::span<const double> DFwdNew, std::span<const double> DFwdOld,
                 std::span<double> MNew, std::span<const double>, int, int, int, int DepthRef, bool TwoSided,
                 int NRows, int, bool& Recompute, bool, bool HighAccuracy, int Ite, bool&, TMAKEGFN Makeg,
                 TMAKEG3DTEMFN Make3D, TCLOCKFN Clock) {
  const int R = NRows;
  const int nmesh = MV::NForwardMeshes;
  const int npart = MV::MSpace.NParT;
  std::vector<TROWPARLIST> row_pars(static_cast<std::size_t>(std::max(nmesh, 0)) *
                                    static_cast<std::size_t>(std::max(R, 0)));
  auto rows_of = [&](int im) { return row_pars.begin() + static_cast<std::ptrdiff_t>(im) * R; };
  std::vector<MSMAT::TSPARSEMATCONTAINER> gmesh(static_cast<std::size_t>(std::max(nmesh, 0)));
  std::vector<std::vector<TMOLDLINK>> links(gmesh.size());
  double dense_place = 0.0;
  const TDENSEJACOBIAN dense1 = Dense.Values.empty()
                                    ? TDENSEJACOBIAN{std::span<double>(&dense_place, 1), 1, 1}
                                    : TDENSEJACOBIAN{Dense.Values.first(1), 1, 1};
  MVOXELVARIABLES::VoxelMode = false;
  double t0 = Clock();
  for (int im = 0; im < nmesh; ++im) {
    MVC::FORWARDVOXELMESH& fm = MV::FVMesh[static_cast<std::size_t>(im)];
    MMODEL::Mod = &fm.VMOldMod;
    MDATA::Dat.HasAltPar = fm.AltFlag;
    MDATA::Dat.HasAngPar = fm.AngFlag;
    MDATA::Dat.HasExtraPar = fm.AltAngFlag;
    bool adjoint = fm.Dimensionality != 1;
    const int npar = fm.VMOldMod.NParT;
    MSMAT::SMATDESTROY(G);
    MSMAT::SMATCREATE(G, R, npar, "G");
    if (fm.Dimensionality == 3) {
      // On the forward time axes: the Jacobian of the data the misfit uses.
      Make3D(G, MV::MSpace.Value, false, R, npar, true);
    } else {
      links[static_cast<std::size_t>(im)] = mold_links(im);
      std::span<double> mold(fm.VMOldValue);
      // Linear spaces; the Broyden update of a mold has no previous mold Jacobian.
      Makeg(dense1, DFwdNew, DFwdOld, mold, mold, 1, 1, 1, DepthRef, TwoSided, R, npar, Recompute, false,
            HighAccuracy, Ite, adjoint);
    }
    MSMAT::TSPARSEMATCONTAINER& gm = gmesh[static_cast<std::size_t>(im)];
    MSMAT::SMATCREATECOPY(G, gm);
    if (!gm.SortOnFinalize) {
      gm.SortOnFinalize = true;
      MSMAT::SMATSORTCOLINDICES(gm);
    }
    const double now = Clock();
    if (fm.Dimensionality == 3) {
      // The layered Jacobians time themselves; the 3D one is timed here.
      RunTimes.ForwardDeriv += now - t0;
      units::write_line(MERROR::LogUnit, " - computation time: " + ffmt::F(now - t0, 8, 2) + " s");
      t0 = now;
      continue;
    }
    t0 = now;
    // Pattern: the voxel columns each row reaches, one thread per row.
    const std::vector<TMOLDLINK>& lk = links[static_cast<std::size_t>(im)];
    auto rp = rows_of(im);
    const int grows = std::min(gm.nRows, R);
#pragma omp parallel for schedule(static)
    for (int r = 0; r < grows; ++r) {
      TROWPARLIST& list = rp[r];
      for (int k = gm.RowIdx[static_cast<std::size_t>(r)]; k < gm.RowIdx[static_cast<std::size_t>(r) + 1];
           ++k)
        for_each_voxel(lk[static_cast<std::size_t>(gm.ColIdx[static_cast<std::size_t>(k)])],
                       [&](int M, double) { list.append(M); });
    }
  }

  // The pattern of GVox: per row the sorted set of reached columns, zeros.
  MSMAT::TSPARSEMATCONTAINER gvox;
  std::int64_t total = 0;
  for (const TROWPARLIST& l : row_pars) total += l.Count;
  if (total == 0) {
    MSMAT::SMATCREATE(gvox, R, npart, "G");
  } else {
    MSMAT::SMATCREATE(gvox, R, npart, "G", true, false, static_cast<int>(total));
    std::vector<int> cols;
    std::int64_t nnz = 0;
    for (int r = 0; r < R; ++r) {
      cols.clear();
      for (int im = 0; im < nmesh; ++im) {
        TROWPARLIST& l = rows_of(im)[r];
        cols.insert(cols.end(), l.Pars.begin(), l.Pars.begin() + l.Count);
        l = TROWPARLIST{};
      }
      std::sort(cols.begin(), cols.end());
      cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
      for (int c : cols) {
        gvox.ColIdx[static_cast<std::size_t>(nnz)] = c;
        gvox.Values[static_cast<std::size_t>(nnz)] = 0.0;
        ++nnz;
      }
      gvox.RowIdx[static_cast<std::size_t>(r) + 1] = static_cast<int>(nnz);
    }
    gvox.nnz = nnz;
  }
  row_pars = {};
  units::write(MERROR::LogUnit, "Jacobian manipulation for Voxel Inversion...");
  gvox.SortOnFinalize = true;
  MSMAT::SMATFINALIZE(gvox);
  MVOXELVARIABLES::VoxelMode = true;

  // Values: GVox(r, M) += GMesh(r, q) w over the connected nodes, one thread per row.
  for (int im = 0; im < nmesh; ++im) {
    if (MV::FVMesh[static_cast<std::size_t>(im)].Dimensionality == 3) continue;
    const MSMAT::TSPARSEMATCONTAINER& gm = gmesh[static_cast<std::size_t>(im)];
    const std::vector<TMOLDLINK>& lk = links[static_cast<std::size_t>(im)];
    const int grows = std::min(gm.nRows, R);
#pragma omp parallel for schedule(static)
    for (int r = 0; r < grows; ++r) {
      const auto row_begin = gvox.ColIdx.begin() + gvox.RowIdx[static_cast<std::size_t>(r)];
      const auto row_end = gvox.ColIdx.begin() + gvox.RowIdx[static_cast<std::size_t>(r) + 1];
      for (int k = gm.RowIdx[static_cast<std::size_t>(r)]; k < gm.RowIdx[static_cast<std::size_t>(r) + 1];
           ++k) {
        const double g = gm.Values[static_cast<std::size_t>(k)];
        for_each_voxel(lk[static_cast<std::size_t>(gm.ColIdx[static_cast<std::size_t>(k)])],
                       [&](int M, double w) {
                         const auto pos = std::lower_bound(row_begin, row_end, M) - gvox.ColIdx.begin();
                         gvox.Values[static_cast<std::size_t>(pos)] += g * w;
                       });
      }
    }
  }

  // Three-dimensional meshes: their matrices without the fixed columns, added.
  std::vector<double> scale;
  for (int im = 0; im < nmesh; ++im) {
    if (MV::FVMesh[static_cast<std::size_t>(im)].Dimensionality != 3) continue;
    if (scale.empty()) {
      scale.assign(static_cast<std::size_t>(npart), 1.0);
      for (int k = 1; k <= npart; ++k) {
        const double s = node_record(k).Std;
        if (s >= 0.0 && s <= 0.001) scale[static_cast<std::size_t>(k - 1)] = 0.0;
      }
    }
    MSMAT::TSPARSEMATCONTAINER& gm = gmesh[static_cast<std::size_t>(im)];
    MSMAT::SMATAMULTD(gm, scale);
    MSMAT::TSPARSEMATCONTAINER sum;
    MSMAT::SMATASUMB(gvox, gm, sum);
    MSMAT::SMATCLEAR(gvox);
    MSMAT::SMATCREATECOPY(sum, gvox);
  }
  MSMAT::SMATFINALIZE(gvox);

  // Logarithmic parameters: columns times m; logarithmic data: rows over d.
  scale.assign(static_cast<std::size_t>(std::max(npart, 0)), 1.0);
  bool any = false;
  for (int k = 0; k < gvox.nCols && k < npart; ++k)
    if (MV::ParLogLin[static_cast<std::size_t>(k)] == 0) {
      scale[static_cast<std::size_t>(k)] = MNew[static_cast<std::size_t>(k)];
      any = true;
    }
  if (any) MSMAT::SMATAMULTD(gvox, scale);
  scale.assign(static_cast<std::size_t>(std::max(R, 0)), 1.0);
  any = false;
  for (int r = 0; r < R; ++r)
    if (MV::DataLogLin[static_cast<std::size_t>(r)] == 0) {
      scale[static_cast<std::size_t>(r)] = DFwdNew[static_cast<std::size_t>(r)];
      any = true;
    }
  if (any) {
    for (double& s : scale) s = 1.0 / s;
    MSMAT::SMATDMULTA(gvox, scale);
  }

  MSMAT::SMATDESTROY(G);
  MSMAT::SMATCREATECOPY(gvox, G);
  const double elapsed = Clock() - t0;
  RunTimes.ForwardDeriv += elapsed;
  units::write_line(MERROR::LogUnit, ffmt::F(elapsed, 8, 2) + " s");
}

}  // namespace MMAKEG
