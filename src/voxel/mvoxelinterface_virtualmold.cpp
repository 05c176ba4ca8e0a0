// Virtual molds: the layered model sets through which the 1D forward meshes
// are computed, and the voxel forward response built on them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "driver/clocks.hpp"
#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/paths.hpp"
#include "driver/run_flags.hpp"
#include "driver/run_state.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "inversion/eminv.hpp"
#include "job/mcalcfields.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "tem3d/mcalcfields3dtem.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelinterfacemodelspaces.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace MVOXELINTERFACEMODELSPACES {

namespace {

namespace MV = MVOXELVARIABLES;
using MVOXELCLASSES::FORWARDMESHCELL;
using MVOXELCLASSES::FORWARDVOXELMESH;

// Standard deviation that fixes a thickness (inside 0 < s < 0.00101).
constexpr double kFixedStd = 0.000101;

// s without its leading and trailing blanks.
std::string adjusted(std::string s) {
  TRIM(s);
  return trimmed(s);
}

// The model set of one mesh's virtual mold.
void build_mold_set(FORWARDVOXELMESH& fm, int first_set) {
  MMODEL::TMOD& mold = fm.VMOldMod;
  mold = MMODEL::TMOD{};
  if (MMODEL::Mod != nullptr) mold.ModelFile = MMODEL::Mod->ModelFile;
  mold.FocusPrior = MVOXELVARIABLES::VoxelReweightedPriors;
  mold.FocusVertOrHoriz = MVOXELVARIABLES::VoxelReweightedConstraints;
  mold.FocusVert = mold.FocusHoriz = false;
  mold.FocusType = 1;
  mold.FocusPriorValue = mold.FocusVertValue = mold.FocusHorizValue = -1.0;
  const int type = fm.TypeDescriptor.ModType != 0 ? fm.TypeDescriptor.ModType : fm.ModelType;
  int first_par = 1;
  for (std::size_t m = 0; m < fm.OneDModels.size(); ++m) {
    const MVOXELCLASSES::CELLGROUP& g = fm.OneDModels[m];
    const int L = g.NLayers;
    const int npar = fm.NExtra + (fm.NPar + 1) * L - 1;
    MMODEL::ALLOCATETMOD(mold, L, npar, 0);
    MTMODID::TMODIDEXTENDED& id = mold.ID[m];
    const std::string number = std::to_string(m + 1);
    if (!MTMODID::MTMODIDINIT(id, type))
      MERROR::FATALEXIT("Unable to initialize model # " + number + " . Error in mVoxelInitVirtualMOld", 1);
    id.FocusPrior = mold.FocusPrior;
    id.FocusVertOrHoriz = mold.FocusVertOrHoriz;
    id.FocusVert = mold.FocusVert;
    id.FocusHoriz = mold.FocusHoriz;
    id.FocusType = mold.FocusType;
    id.FocusPriorValue = mold.FocusPriorValue;
    id.FocusVertValue = mold.FocusVertValue;
    id.FocusHorizValue = mold.FocusHorizValue;
    if (!MTMODID::MTMODIDFOCUSINIT(id, id.FocusType))
      MERROR::FATALEXIT(
          "Unable to initialize focusing in model # " + number + " . Error in mVoxelInitVirtualMOld", 1);
    const int s = g.ModelIDs.empty() ? 0 : g.ModelIDs.front();
    if (s >= 1 && s <= static_cast<int>(fm.SurfaceCells.size())) {
      const FORWARDMESHCELL& top = fm.SurfaceCells[static_cast<std::size_t>(s - 1)];
      mold.XYZ[m].X = top.XC;
      mold.XYZ[m].Y = top.YC;
      mold.XYZ[m].Z = top.ZC;
    }
    for (int k = 0; k < npar; ++k)
      mold.StdPar[static_cast<std::size_t>(first_par - 1 + k)] = k < npar - (L - 1) ? -1.0 : kFixedStd;
    first_par += npar;
    id.FirstSet = id.LastSet = first_set + static_cast<int>(m);
  }
  mold.NModels = static_cast<int>(fm.OneDModels.size());
  mold.NParT = first_par - 1;
  mold.NDepthT = 0;
  const std::array<int, 3> flags = MVOXELCLASSES::model_class_flags(type);
  fm.AltFlag = flags[0];
  fm.AngFlag = flags[1];
  fm.AltAngFlag = flags[2];
}

// Node values of the model-mesh parameters the forward meshes read, one
// contiguous column per (model mesh, parameter), log10 taken for a
// logarithmic parameter; reused from call to call.
struct TNODECOLUMNS {
  std::vector<std::int64_t> first;   // per model mesh: its first entry in offset
  std::vector<std::int64_t> offset;  // per (mesh, parameter): start of its column in values, -1 none
  std::vector<double> values;
  std::vector<const double*> slot_column;  // per parameter slot of the mesh at hand: its column, null none
  std::vector<char> slot_log;              // per slot: logarithmic
};
TNODECOLUMNS g_columns;

// Position of the link's (mesh, parameter) in g_columns.offset; -1 when the
// link names no parameter of a model mesh.
std::int64_t column_slot(const MVOXELCLASSES::TPARMESHENTRY& link) {
  if (link.MVMeshID < 1 || link.MVMeshID > static_cast<int>(MV::MVMesh.size())) return -1;
  const std::size_t m = static_cast<std::size_t>(link.MVMeshID - 1);
  if (link.ParID < 1 || link.ParID > MV::MVMesh[m].NPar) return -1;
  return g_columns.first[m] + link.ParID - 1;
}

// Fills g_columns with the columns the forward meshes' parameter tables name.
void gather_node_columns() {
  TNODECOLUMNS& g = g_columns;
  g.first.assign(MV::MVMesh.size() + 1, 0);
  for (std::size_t m = 0; m < MV::MVMesh.size(); ++m)
    g.first[m + 1] = g.first[m] + static_cast<std::int64_t>(std::max(MV::MVMesh[m].NPar, 0));
  g.offset.assign(static_cast<std::size_t>(g.first.back()), -1);
  std::int64_t size = 0;
  const auto need = [&](const std::vector<MVOXELCLASSES::TPARMESHENTRY>& table, int n) {
    for (int k = 0; k < n && k < static_cast<int>(table.size()); ++k) {
      const MVOXELCLASSES::TPARMESHENTRY& link = table[static_cast<std::size_t>(k)];
      const std::int64_t slot = column_slot(link);
      if (slot < 0) continue;
      std::int64_t& o = g.offset[static_cast<std::size_t>(slot)];
      if (o >= 0) continue;
      o = size;
      size += static_cast<std::int64_t>(MV::MVMesh[static_cast<std::size_t>(link.MVMeshID - 1)].Nodes.size());
    }
  };
  for (const FORWARDVOXELMESH& fm : MV::FVMesh) {
    const MVOXELCLASSES::VOXELMODEL& v = MV::VoxelModels[static_cast<std::size_t>(fm.ModelID - 1)];
    need(v.ExtraParTable, fm.NExtra);
    need(v.LayParTable, fm.NPar);
  }
  if (g.values.size() < static_cast<std::size_t>(size)) g.values.resize(static_cast<std::size_t>(size));
  for (std::size_t m = 0; m < MV::MVMesh.size(); ++m) {
    const MVOXELCLASSES::MODELVOXELMESH& mesh = MV::MVMesh[m];
    for (int q = 0; q < mesh.NPar; ++q) {
      const std::int64_t o = g.offset[static_cast<std::size_t>(g.first[m] + q)];
      if (o < 0) continue;
      const bool log = (mesh.LogLin ? (*mesh.LogLin)[static_cast<std::size_t>(q)] : 0) == 0;
      double* col = g.values.data() + o;
      for (const MVOXELCLASSES::MODELMESHNODE& node : mesh.Nodes) {
        const double x = node.Par[static_cast<std::size_t>(q)].Value;
        *col++ = log ? std::log10(x) : x;
      }
    }
  }
}

// Interpolates the cell parameters of one forward mesh from g_columns over
// its flat connections: 10^(weighted sum of log10) or the weighted sum.
void interpolate_mesh(FORWARDVOXELMESH& fm) {
  const MVOXELCLASSES::VOXELMODEL& v = MV::VoxelModels[static_cast<std::size_t>(fm.ModelID - 1)];
  if (!fm.Flat.Built) MVOXELCLASSES::flatten_connections(fm);
  // Per slot: its node column and whether it is logarithmic; no column, no update.
  const int nslots = std::max(fm.NExtra + fm.NPar, 0);
  std::vector<const double*>& column = g_columns.slot_column;
  std::vector<char>& is_log = g_columns.slot_log;
  column.assign(static_cast<std::size_t>(nslots), nullptr);
  is_log.assign(static_cast<std::size_t>(nslots), 0);
  for (int s = 0; s < nslots; ++s) {
    const bool extra = s < fm.NExtra;
    const std::vector<MVOXELCLASSES::TPARMESHENTRY>& table = extra ? v.ExtraParTable : v.LayParTable;
    const int k = extra ? s : s - fm.NExtra;
    if (k >= static_cast<int>(table.size())) continue;
    const MVOXELCLASSES::TPARMESHENTRY& link = table[static_cast<std::size_t>(k)];
    const std::int64_t slot = column_slot(link);
    if (slot < 0) continue;
    const MVOXELCLASSES::MODELVOXELMESH& mesh = MV::MVMesh[static_cast<std::size_t>(link.MVMeshID - 1)];
    column[static_cast<std::size_t>(s)] = g_columns.values.data() +
                                          g_columns.offset[static_cast<std::size_t>(slot)];
    is_log[static_cast<std::size_t>(s)] = (mesh.LogLin
                                               ? (*mesh.LogLin)[static_cast<std::size_t>(link.ParID - 1)]
                                               : 0) == 0;
  }
  MVOXELCLASSES::FLATCONNECTIONS& f = fm.Flat;
  const int* node = f.Node.data();
  const double* weight = f.Weight.data();
  for (std::size_t e = 0; e < f.Slot.size(); ++e) {
    const int s = f.Slot[e];
    if (s >= nslots || column[static_cast<std::size_t>(s)] == nullptr) continue;
    const double* col = column[static_cast<std::size_t>(s)];
    double sum = 0.0;
    for (std::int64_t j = f.Start[e]; j < f.Start[e + 1]; ++j) sum += weight[j] * col[node[j]];
    const bool extra = s < fm.NExtra;
    std::vector<FORWARDMESHCELL>& cells = extra ? fm.SurfaceCells : fm.Cells;
    f.Value[e] = is_log[static_cast<std::size_t>(s)] != 0 ? std::pow(10.0, sum) : sum;
    cells[static_cast<std::size_t>(f.Cell[e])]
        .Par[static_cast<std::size_t>(extra ? s : s - fm.NExtra)]
        .Value = f.Value[e];
  }
}

// VoxelMode off for the layered forward responses, back on at every exit.
struct TVOXELMODEOFF {
  TVOXELMODEOFF() { MVOXELVARIABLES::VoxelMode = false; }
  ~TVOXELMODEOFF() { MVOXELVARIABLES::VoxelMode = true; }
  TVOXELMODEOFF(const TVOXELMODEOFF&) = delete;
  TVOXELMODEOFF& operator=(const TVOXELMODEOFF&) = delete;
};

}  // namespace

void MVOXELINITVIRTUALMOLD() {
  if (MV::FVMesh.empty())
    MERROR::FATALEXIT("Voxel project without forward meshes. Error in mVoxelInitVirtualMOld", 1);
  int first_set = 1;
  for (std::size_t i = 0; i < MV::FVMesh.size(); ++i) {
    FORWARDVOXELMESH& fm = MV::FVMesh[i];
    // A data file of a 3D mesh names its grid (the tiling numbers them), one
    // of a 1D mesh its 1D model.
    const int nsub = static_cast<int>(fm.Is3D ? fm.Grids3D.size() : fm.OneDModels.size());
    for (std::size_t j = 0; j < fm.DataFiles.size(); ++j) {
      const int sub = fm.DataFiles[j].ForwardMeshSubID;
      if (sub < 1 || sub > nsub)
        MERROR::FATALEXIT("ForwardMeshSubID " + ffmt::I(sub, 6) + " of data file " +
                              ffmt::I(static_cast<int>(j + 1), 6) + " of forward mesh " +
                              ffmt::I(static_cast<int>(i + 1), 4) +
                              " names no 1D model. Error in mVoxelInitVirtualMOld",
                          1);
    }
    MVOXELCLASSES::lay_out_virtual_mold(fm);
    MVOXELCLASSES::flatten_connections(fm);
    build_mold_set(fm, first_set);
    first_set += static_cast<int>(fm.DataFiles.size());
  }
  MMODEL::Mod = &MV::FVMesh.front().VMOldMod;

  // One data set per data file, numbered across the meshes.
  MDATA::TDAT& dat = MDATA::Dat;
  dat.NDS = first_set - 1;
  MEMINV::NMaxData = MEMINV::kRowsPerSet * std::max(dat.NDS, 1);
  MEMINV::MaxDataSets = dat.NDS;
  MEMINV::MEMINVINITMEMORY();
  int d = 0;
  for (FORWARDVOXELMESH& fm : MV::FVMesh)
    for (std::size_t j = 0; j < fm.DataFiles.size(); ++j) {
      MVOXELCLASSES::DATAFILES& f = fm.DataFiles[j];
      MDATA::ALLOCATETDAT(dat);
      ++d;
      // Relative names are read beside the model file; the name keeps its case.
      std::string name = adjusted(f.DataFileName).substr(0, 256);
      if (!paths::is_absolute(name)) name = (trimmed(ModelDir) + name).substr(0, 256);
      MDATA::TDATASET& set = dat.DataSet[static_cast<std::size_t>(d - 1)];
      set.DataFile = name;
      set.DataFile.resize(256, ' ');
      set.DType = f.DataType;
      f.DataSetIndex = d;
      dat.SetModel(1, d) = static_cast<int>(j + 1);
      dat.SetModel(2, d) = fm.ModelType;
    }
}

void MVOXELUPDATEVIRTUALMOLD() {
  for (FORWARDVOXELMESH& fm : MV::FVMesh) {
    if (fm.Is3D) continue;
    const int n = static_cast<int>(fm.VMOldValue.size());
    if (!fm.Flat.Built) MVOXELCLASSES::flatten_connections(fm);
    // The flat copy holds every cell parameter's value in step with the cells.
    const MVOXELCLASSES::FLATCONNECTIONS& f = fm.Flat;
    for (std::size_t e = 0; e < f.Mold.size(); ++e)
      if (f.Mold[e] >= 1 && f.Mold[e] <= n)
        fm.VMOldValue[static_cast<std::size_t>(f.Mold[e] - 1)] = f.Value[e];
  }
}

void MVOXELUPDATEFORWARDMESHES() {
  gather_node_columns();
  for (FORWARDVOXELMESH& fm : MV::FVMesh) interpolate_mesh(fm);
}

void MVOXELFORWARDRESP(std::span<double> Fwr, std::span<const double> Model, int NDataT, int, int& First,
                       bool Approximate, TFORWARD3DFN Forward3D, TFORWARD1DFN Forward1D) {
  if (Forward3D == nullptr) Forward3D = MCALCFIELDS3DTEM::CALCFIELDS3DTEM;
  if (Forward1D == nullptr)
    Forward1D = [](std::span<double> f, std::span<const double> m, int n, int np, int& aux, bool approx) {
      MCALCFIELDS::FORWARDRESP(f, m, n, np, aux, approx);
    };
  MVOXELUPDATEMODELMESHES(Model.first(std::min<std::size_t>(
                              Model.size(), static_cast<std::size_t>(std::max(MV::MSpace.NParT, 0)))),
                          1);
  MVOXELUPDATEFORWARDMESHES();
  MVOXELUPDATEVIRTUALMOLD();
  {
    const TVOXELMODEOFF off;
    for (FORWARDVOXELMESH& fm : MV::FVMesh) {
      if (fm.Is3D) {
        // Timed into the run's table as the layered forward times itself.
        const double t0 = RUNCLOCK();
        Forward3D(Fwr.first(static_cast<std::size_t>(NDataT)), MV::MSpace.Value, Approximate);
        const double dt = RUNCLOCK() - t0;
        RunTimes.ForwardDeriv += dt;
        units::write_line(MERROR::LogUnit, " - computation time: " + ffmt::F(dt, 8, 2) + " s");
        continue;
      }
      MMODEL::Mod = &fm.VMOldMod;
      fm.ForwardFlag = First;
      MDATA::Dat.HasAltPar = fm.AltFlag;
      MDATA::Dat.HasAngPar = fm.AngFlag;
      MDATA::Dat.HasExtraPar = fm.AltAngFlag;
      Forward1D(Fwr.first(static_cast<std::size_t>(NDataT)), fm.VMOldValue, NDataT, fm.VMOldMod.NParT,
                fm.ForwardFlag, Approximate);
    }
  }
  if (!MV::FVMesh.empty()) First = MV::FVMesh.front().ForwardFlag;
}

}  // namespace MVOXELINTERFACEMODELSPACES
