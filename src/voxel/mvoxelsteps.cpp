// The steps of the damped inversion in voxel mode.
#include "voxel/mvoxelsteps.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/run_flags.hpp"
#include "driver/units.hpp"
#include "inversion/memstd.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "numerics/special_functions.hpp"
#include "sparse/msmat.hpp"
#include "sparse/msolver.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace MVOXELINTERFACEMODELSPACES {

namespace {

namespace MV = MVOXELVARIABLES;
namespace MVC = MVOXELCLASSES;

std::size_t at(int oneBased) { return static_cast<std::size_t>(oneBased - 1); }

[[noreturn]] void logexp_fatal(std::string_view text) {
  std::string msg(text);
  msg.erase(msg.find_last_not_of(' ') + 1);
  MERROR::FATALEXIT(msg + " Fatal ERROR in subroutine mVoxelLogExp.", 1);
}

// Inversion parameter (MOldID) of parameter slot `par` of node `node` of model mesh `mesh`.
int mold_id(int mesh, int node, int par) { return MV::MVMesh[at(mesh)].Nodes[at(node)].Par[at(par)].MOldID; }

// Calls f(set, file) for every data file in order, set counting them from 1.
template <class F>
void for_each_data_file(F&& f) {
  int set = 0;
  for (MVC::FORWARDVOXELMESH& mesh : MV::FVMesh)
    for (MVC::DATAFILES& file : mesh.DataFiles) f(++set, file);
}

// The data rows (1-based, inclusive) of data set `set`, cut to `limit` rows; empty
// (last < first) when the container has no such set.
std::array<int, 2> data_rows(int set, std::size_t limit) {
  const MDATA::TDAT& dat = MDATA::Dat;
  if (set < 1 || static_cast<std::size_t>(set) > dat.DataSet.size()) return {1, 0};
  const MDATA::TDATASET& ds = dat.DataSet[at(set)];
  return {std::max(ds.IDataFirst, 1), std::min<int>(ds.IDataLast, static_cast<int>(limit))};
}

// Writes every file's LogLin code into its rows of DataLogLin.
void fill_data_loglin() {
  for_each_data_file([](int set, MVC::DATAFILES& file) {
    const auto [first, last] = data_rows(set, MV::DataLogLin.size());
    for (int k = first; k <= last; ++k) MV::DataLogLin[at(k)] = file.LogLin;
  });
}

// The percentage of n changed values among N, at most 99.99, as the warnings show it.
std::string percent_field(int n, std::size_t N) {
  return ffmt::F(std::min(100.0 * double(n) / double(N), 99.99), 5, 2);
}

// True when the leading entries of `vec` sum to those of the observed data or of
// the forward responses (within single-precision 1e-5 of them).
bool looks_like_data(std::span<const double> vec) {
  const std::size_t m = std::min<std::size_t>(vec.size(), 10);
  double sv = 0.0, so = 0.0, sf = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    sv += vec[i];
    if (static_cast<int>(i) < MEMINV::DataTable.extent(0)) so += MEMINV::DataTable(int(i) + 1, 2);
    if (i < MEMINV::FwrData.size()) sf += MEMINV::FwrData[i];
  }
  const double tol = double(1e-5f);
  return std::fabs(sv - so) <= tol * std::fabs(so) || std::fabs(sv - sf) <= tol * std::fabs(sf);
}

// B(row, col) += w at a stored position (0-based).
void add_stored(MSMAT::TSPARSEMATCONTAINER& B, double w, int row, int col) {
  int pos = -1;
  const double v = MSMAT::SMATGETVALUE_REAL(B, row, col, pos);
  MSMAT::SMATUPDATECSR(B, v + w, row, col, pos);
}

}  // namespace

void MVOXELMAKEDATACOV(std::span<double> Cd) {
  if (MV::DataLogLin.empty()) MV::DataLogLin.assign(Cd.size(), 0);
  const bool inversion = NIte > 0 || NIte < -99;
  const auto& table = MEMINV::DataTable;
  const auto& fwd = MEMINV::FwrData;
  const std::size_t limit = std::min(
      {Cd.size(), fwd.size(), static_cast<std::size_t>(std::max(table.extent(0), 0))});
  for_each_data_file([&](int set, MVC::DATAFILES& file) {
    file.DataSetIndex = set;
    const auto [first, last] = data_rows(set, limit);
    for (int k = first; k <= last; ++k) {
      if (static_cast<std::size_t>(k) <= MV::DataLogLin.size()) MV::DataLogLin[at(k)] = file.LogLin;
      const double obs = table(k, 2), res = fwd[at(k)];
      Cd[at(k)] = 1.0 / MVC::MVOXELDATACONSTRAINT(file, inversion ? obs : res, inversion ? res : obs,
                                                  table(k, 3), MV::VoxelNorms);
    }
  });
}

void MVOXELMAKEPARCOV(std::span<double> Cm) {
  for (const MVC::MODELVOXELMESH& mesh : MV::MVMesh) {
    for (const MVC::MODELMESHNODE& node : mesh.Nodes) {
      for (int k = 1; k <= mesh.NPar; ++k) {
        const MVC::MODELPARVALUE& p = node.Par[at(k)];
        if (p.MOldID < 1 || static_cast<std::size_t>(p.MOldID) > Cm.size()) continue;
        Cm[at(p.MOldID)] = p.Std > 0.0 ? 1.0 / MVC::MVOXELPRIORCONSTRAINT(p, MV::VoxelNorms[at(p.NormID)],
                                                                          (*mesh.LogLin)[at(k)])
                                       : -1.0;
      }
    }
  }
}

void MVOXELMAKEB() {
  MSMAT::TSPARSEMATCONTAINER& B = MEMSTD::B;
  const int n = MV::MSpace.NParT;
  MSMAT::SMATCREATE(B, n, n, "B");
  // Calls f(cell, value, q, r) for every constraint value with a positive Std of
  // an active cell joining two inversion parameters q and r (1-based). Both
  // passes take the same values, so the value pass finds every position stored.
  const auto each_value = [](auto&& f) {
    for (const MVC::CONSTRAINTVOXELMESH& cm : MV::CVMesh) {
      for (const MVC::CONSTRAINTCELL& cell : cm.Cells) {
        if (!cell.InUse) continue;
        for (const MVC::CONSTRVALUE& v : cell.Values) {
          if (!(v.Std > 0.0)) continue;
          const int q = mold_id(cell.ModelMeshID1, cell.NodeID1, v.ParID1);
          const int r = mold_id(cell.ModelMeshID2, cell.NodeID2, v.ParID2);
          if (q >= 1 && r >= 1) f(cell, v, q, r);
        }
      }
    }
  };
  int status = 0;
  each_value([&](const MVC::CONSTRAINTCELL&, const MVC::CONSTRVALUE&, int q, int r) {
    MSMAT::SMATADD_REAL(B, 0.0, q - 1, q - 1, status);
    MSMAT::SMATADD_REAL(B, 0.0, r - 1, q - 1, status);
    MSMAT::SMATADD_REAL(B, 0.0, q - 1, r - 1, status);
    MSMAT::SMATADD_REAL(B, 0.0, r - 1, r - 1, status);
  });
  MSMAT::SMATFINALIZE(B);
  MSMAT::SMATFILTER(B);
  const std::vector<double>& value = MV::MSpace.Value;
  each_value([&](const MVC::CONSTRAINTCELL& cell, const MVC::CONSTRVALUE& v, int q, int r) {
    if (v.ConstrType != 1) return;
    const int loglin = (*MV::MVMesh[at(cell.ModelMeshID1)].LogLin)[at(v.ParID1)];
    const double w = MVC::MVOXELCONSTRAINT(v, value[at(q)], value[at(r)], MV::VoxelNorms[at(v.NormID)],
                                           loglin);
    add_stored(B, w, q - 1, q - 1);
    add_stored(B, w, r - 1, r - 1);
    add_stored(B, -w, r - 1, q - 1);
    add_stored(B, -w, q - 1, r - 1);
  });
}

void MVOXELCHECKPARBOUNDS(std::span<double> Model) {
  // Clamps the parameter of slot `entry` through the regions of its mesh.
  const auto clamp = [&](const MVC::TPARMESHENTRY& entry, const MTMODID::TMODIDLAYPAR& kind) {
    // A parameter no model mesh carries has no regions.
    if (entry.MVMeshID < 1 || static_cast<std::size_t>(entry.MVMeshID) > MV::MVMesh.size()) return;
    const MVC::MODELVOXELMESH& mesh = MV::MVMesh[at(entry.MVMeshID)];
    if (entry.ParID < 1 || entry.ParID > mesh.NPar) return;
    for (const MVC::MODELMESHREGION& region : mesh.Regions) {
      const MVC::PARBOUND& b = region.Bounds[at(entry.ParID)];
      const double lo = b.MinIsDefault ? kind.MinValue : b.Min;
      const double hi = b.MaxIsDefault ? kind.MaxValue : b.Max;
      for (int node : region.NodeIDs) {
        const int k = mesh.Nodes[at(node)].Par[at(entry.ParID)].MOldID;
        if (k >= 1 && static_cast<std::size_t>(k) <= Model.size())
          Model[at(k)] = std::min(hi, std::max(lo, Model[at(k)]));
      }
    }
  };
  for (const MVC::VOXELMODEL& model : MV::VoxelModels) {
    const std::size_t nextra = std::min(model.ExtraParTable.size(), model.ID.ExtraPar.size());
    for (std::size_t e = 0; e < nextra; ++e) clamp(model.ExtraParTable[e], model.ID.ExtraPar[e]);
    const std::size_t nlay = std::min(model.LayParTable.size(), model.ID.LayPar.size());
    for (std::size_t e = 0; e < nlay; ++e) clamp(model.LayParTable[e], model.ID.LayPar[e]);
  }
}

void MVOXELLOGEXP(std::span<double> Vec, int Mode, int& LogNeg) {
  const std::size_t N = Vec.size();
  const int npar = MV::MSpace.NParT, ndata = MDATA::Dat.NDataT;
  const bool is_par = static_cast<int>(N) == npar, is_data = static_cast<int>(N) == ndata;
  if (!is_par && !is_data) logexp_fatal("Wrong number of elements in the input array.");
  if (N == 0) return;
  bool data = is_data;
  if (is_par && is_data) {
    units::write_line(MERROR::LogUnit, "-> WARNING: NDataT=NParT in logExp");
    data = looks_like_data(Vec);
  }
  if (data && MV::DataLogLin.size() < N) {
    MV::DataLogLin.resize(N, 1);
    fill_data_loglin();
  }
  std::vector<int>& loglin = data ? MV::DataLogLin : MV::ParLogLin;
  if (loglin.size() < N) logexp_fatal("Wrong number of elements in the input array.");
  int* code = loglin.data();
  double* x = Vec.data();
  const std::int64_t n = static_cast<std::int64_t>(N);

  if (Mode == 1) {
#pragma omp parallel for schedule(static)
    for (std::int64_t i = 0; i < n; ++i)
      if (code[i] == 0) x[i] = SREXP(x[i]);
    return;
  }
  if (Mode != 0) logexp_fatal("Wrong setting of Mode.");

  // Every logarithmic element: positive values to their logarithm, the others
  // handed to `other`; returns how many went there.
  const auto transform = [&](auto other) {
    int count = 0;
#pragma omp parallel for schedule(static) reduction(+ : count)
    for (std::int64_t i = 0; i < n; ++i) {
      if (code[i] != 0) continue;
      if (x[i] > 0.0) {
        x[i] = std::log(x[i]);
      } else {
        other(i);
        ++count;
      }
    }
    return count;
  };
  const auto warn = [&](int count, std::string_view tail) {
    units::write_line(MERROR::LogUnit, "-> WARNING: negative forward data (" + percent_field(count, N) +
                                           "%)! " + std::string(tail));
  };
  if (LogNeg == 0) {
    const int count = transform(
        [&](std::int64_t i) { x[i] = std::log(x[i] == 0.0 ? double(1.0e-20f) : std::fabs(x[i])); });
    if (count != 0) warn(count, "Data changed of sign before log conversion.");
  } else if (LogNeg == 1) {
    if (transform([](std::int64_t) {}) != 0)
      logexp_fatal("Can not take log to negative data. Change log/lin settings in the .vox file.");
  } else if (LogNeg == 2) {
    const int count = transform([&](std::int64_t i) { code[i] = 1; });
    if (count != 0) {
      LogNeg = -1;
      warn(count, "LogLin automatically switched to 1.");
    }
  }
}

void MVOXELBLOCKSPLITTER(int nRows, int nBlocks, int BlockMultiple, std::vector<std::array<int, 2>>& Blocks) {
  const int npar = MV::MSpace.NParT;
  if (nRows != npar || nBlocks < 1) {
    MSOLVER::equal_row_blocks(nRows, nBlocks, BlockMultiple, Blocks);
    return;
  }
  if (nBlocks == 1) {
    Blocks.assign(1, {0, npar - 1});
    return;
  }
  const MVC::MODELVOXELMESH* mesh = MV::MVMesh.empty() ? nullptr : &MV::MVMesh[0];
  if (mesh == nullptr || mesh->Connectivity != 1 || mesh->Nz < 1 || mesh->NPar < 1) {
    MSOLVER::equal_row_blocks(nRows, nBlocks, BlockMultiple, Blocks);
    return;
  }
  // Whole columns of nodes per block: the target node count raised to columns.
  const int nz = mesh->Nz;
  int target = mesh->NNodesInUse / nBlocks;
  target += (nz - target % nz) % nz;
  Blocks.assign(static_cast<std::size_t>(nBlocks), {npar, npar - 1});  // empty rows
  Blocks[0][0] = 0;
  std::size_t b = 0;
  int count = 0;
  const int ncolumns = (mesh->NNodes + nz - 1) / nz;
  for (int k = 1; k <= ncolumns && target > 0 && b + 1 < Blocks.size(); ++k) {
    const int e = mesh->Nodes[static_cast<std::size_t>((k - 1) * nz)].Par[at(mesh->NPar)].MOldID;
    if (e != -1) count += nz;
    if (count != target) continue;
    // The block ends at the last parameter of the column's first node.
    Blocks[b][1] = e - 1;
    Blocks[++b][0] = e;
    count = 0;
  }
  Blocks[b][1] = npar - 1;
}

}  // namespace MVOXELINTERFACEMODELSPACES
