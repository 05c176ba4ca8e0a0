// Misfit norms of a voxel model.
#include "voxel/mvoxelnorms.hpp"

#include <algorithm>
#include <cmath>

#include "model/mdata.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace MVOXELNORMS {

namespace {

namespace MV = MVOXELVARIABLES;
namespace MVC = MVOXELCLASSES;

// Converts the 1-based numbers kept in the records to a vector index, so 1 addresses element 0. A
// 0 would wrap round to a huge std::size_t, which is why the MOldID tests below come before the
// lookups.
std::size_t at(int oneBased) { return static_cast<std::size_t>(oneBased - 1); }

// Squared difference of two values of a parameter with code `loglin`.
double squared_difference(double a, double b, int loglin) {
  // Code 0 compares natural logarithms, so both values must then be positive: 100 against 10 gives
  // ln 10 = 2.303 and a square of 5.30, the same as 10 against 1.
  const double d = loglin != 0 ? a - b : std::log(a) - std::log(b);
  return d * d;
}

double rms(double sum, int count) { return count > 0 ? std::sqrt(sum / count) : 0.0; }

// A norm component being summed, and the per-norm sums it feeds.
struct TPART {
  double sum = 0.0;
  int count = 0;
  // Books an already weighted term twice, in the component and under its 1-based norm number, so
  // the per-norm vectors must be sized before the first call.
  void add(double t, int norm, MV::TVOXELNORMSUMS& sums) {
    sum += t;
    ++count;
    sums.Sum[at(norm)] += t;
    ++sums.Count[at(norm)];
  }
};

}  // namespace

// Sums into VoxelModelNormSums and copies the result to VoxelNormSums at the end. MVOXELNORMDATA
// starts again from VoxelModelNormSums, so it can be repeated for new responses without the model
// terms being summed anew.
void MVOXELNORMMODEL(MNORM::TNORM& Norm) {
  const std::size_t nnorms = static_cast<std::size_t>(std::max(MV::NNorms, 0));
  MV::TVOXELNORMSUMS& sums = MV::VoxelModelNormSums;
  sums.Sum.assign(nnorms, 0.0);
  sums.Count.assign(nnorms, 0);
  const std::vector<double>& value = MV::MSpace.Value;

  TPART constraints;
  for (const MVC::CONSTRAINTVOXELMESH& cm : MV::CVMesh) {
    for (const MVC::CONSTRAINTCELL& cell : cm.Cells) {
      for (const MVC::CONSTRVALUE& v : cell.Values) {
        if (!(v.Std > 0.0)) continue;
        const int q = MV::MVMesh[at(cell.ModelMeshID1)].Nodes[at(cell.NodeID1)].Par[at(v.ParID1)].MOldID;
        const int r = MV::MVMesh[at(cell.ModelMeshID2)].Nodes[at(cell.NodeID2)].Par[at(v.ParID2)].MOldID;
        // MOldID indexes the model space vector from 1. A constraint with an end outside that
        // vector has no value to compare there, and is left out of both the sum and the count.
        if (q < 1 || r < 1) continue;
        const double a = value[at(q)], b = value[at(r)];
        const int loglin = (*MV::MVMesh[at(cell.ModelMeshID1)].LogLin)[at(v.ParID1)];
        const double w = MVC::MVOXELCONSTRAINT(v, a, b, MV::VoxelNorms[at(v.NormID)], loglin);
        constraints.add(w * squared_difference(a, b, loglin), v.NormID, sums);
      }
    }
  }

  TPART priors;
  for (const MVC::MODELVOXELMESH& mesh : MV::MVMesh) {
    for (const MVC::MODELMESHNODE& node : mesh.Nodes) {
      for (int k = 1; k <= mesh.NPar; ++k) {
        const MVC::MODELPARVALUE& p = node.Par[at(k)];
        if (p.MOldID < 1 || !(p.Std > 0.0)) continue;
        const int loglin = (*mesh.LogLin)[at(k)];
        const double w = MVC::MVOXELPRIORCONSTRAINT(p, MV::VoxelNorms[at(p.NormID)], loglin);
        priors.add(w * squared_difference(p.Value, p.Prior, loglin), p.NormID, sums);
      }
    }
  }

  MV::VoxelNormSums = sums;
  Norm.Apriori = rms(priors.sum, priors.count);
  Norm.NApriori = priors.count;
  Norm.Vertical = rms(constraints.sum, constraints.count);
  Norm.NVertical = constraints.count;
}

void MVOXELNORMDATA(std::span<const double> DataObs, std::span<const double> FwdData,
                    std::span<const double> Cd, MNORM::TNORM& Norm, int NData, int /*NDepth*/) {
  const std::size_t nnorms = static_cast<std::size_t>(std::max(MV::NNorms, 0));
  MV::TVOXELNORMSUMS& sums = MV::VoxelNormSums;
  // Overwrites what an earlier call left, which was already turned into root-mean-square values;
  // adding to those would mix roots with sums.
  sums = MV::VoxelModelNormSums;
  sums.Sum.resize(nnorms, 0.0);
  sums.Count.resize(nnorms, 0);

  const MDATA::TDAT& dat = MDATA::Dat;
  const std::size_t limit = std::min({DataObs.size(), FwdData.size(), Cd.size()});
  // Data rows (1-based, inclusive) of data set s; empty when the container lacks it.
  const auto rows = [&](int s) -> std::array<int, 2> {
    if (static_cast<std::size_t>(s) > dat.DataSet.size()) return {1, 0};
    const MDATA::TDATASET& ds = dat.DataSet[at(s)];
    return {std::max(ds.IDataFirst, 1), std::min(ds.IDataLast, static_cast<int>(limit))};
  };

  std::size_t nfiles = 0;
  for (const MVC::FORWARDVOXELMESH& mesh : MV::FVMesh) nfiles += mesh.DataFiles.size();
  if (Norm.DataSetNorm.size() < nfiles) Norm.DataSetNorm.resize(nfiles, 0.0);

  double total = 0.0;
  int s = 0;
  for (MVC::FORWARDVOXELMESH& mesh : MV::FVMesh) {
    for (MVC::CELLGROUP& m : mesh.OneDModels) {
      m.Misfit = 0.0;
      m.NData = 0;
    }
    for (MVC::DATAFILES& file : mesh.DataFiles) {
      // The data set number runs on across the meshes: with 2 files in the first mesh and 1 in the
      // second, the second mesh's file is set 3.
      const auto [first, last] = rows(++s);
      const int n = std::max(last - first + 1, 0);
      const bool has_model = file.ForwardMeshSubID >= 1 &&
                             static_cast<std::size_t>(file.ForwardMeshSubID) <= mesh.OneDModels.size();
      MVC::CELLGROUP* model = has_model ? &mesh.OneDModels[at(file.ForwardMeshSubID)] : nullptr;
      double misfit = 0.0;
      for (int i = first; i <= last; ++i) {
        const double d = DataObs[at(i)] - FwdData[at(i)];
        misfit += d * d / Cd[at(i)];
      }
      total += misfit;
      if (model != nullptr) {
        model->NData += n;
        // Misfit holds a plain sum until the loop after the files, because several files may feed
        // one 1D model. Sums of 6 over 3 data and 10 over 1 datum give sqrt(16 / 4) = 2, which
        // averaging the two files' own values would not.
        model->Misfit += misfit;
      }
      sums.Sum[at(file.NormID)] += misfit;
      sums.Count[at(file.NormID)] += n;
      file.Misfit = rms(misfit, n);
      Norm.DataSetNorm[at(s)] = file.Misfit;
    }
    for (MVC::CELLGROUP& m : mesh.OneDModels) m.Misfit = rms(m.Misfit, m.NData);
  }
  for (std::size_t k = 0; k < nnorms; ++k)
    if (sums.Count[k] > 0) sums.Sum[k] = std::sqrt(sums.Sum[k] / sums.Count[k]);

  // The divisor is the caller's NData, not the number of rows summed above.
  Norm.Data = rms(total, NData);
  Norm.NData = NData;
}

}  // namespace MVOXELNORMS
