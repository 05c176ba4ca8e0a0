// Forward-cell interpolation and the virtual-mold copy on 10^5 cells with
// three parameters of eight connections each, against a plain loop over flat
// arrays of the same connections in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelinterfacemodelspaces.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace {

namespace MV = MVOXELVARIABLES;
namespace MVC = MVOXELCLASSES;

// 100,000 × 3 × 8 = 2,400,000 connections in all. The index products built from these constants
// stay within int.
constexpr int kCells = 100000, kPar = 3, kConn = 8, kNodes = 50000;

struct TFLAT {
  std::vector<int> nodes;       // kCells × kPar × kConn node numbers
  std::vector<double> weights;  // the same weights
  std::vector<double> values;   // node values of the three parameters, node-major
  std::vector<double> out;      // kCells × kPar
} g_flat;

void set_up() {
  // Both benchmarks share this state and may be entered several times. Without the guard the
  // push_back calls below would append every connection again.
  if (!MV::FVMesh.empty()) return;
  MVC::MODELVOXELMESH m;
  m.NPar = kPar;
  m.NNodes = kNodes;
  MVC::allocate_parameter_lists(m, kPar);
  (*m.LogLin) = {0, 1, 0};
  m.Nodes.resize(kNodes);
  g_flat.values.resize(static_cast<std::size_t>(kNodes) * kPar);
  for (int n = 0; n < kNodes; ++n) {
    m.Nodes[static_cast<std::size_t>(n)].Par.resize(kPar);
    for (int p = 0; p < kPar; ++p) {
      // Values run from 1 to 97, so the logarithm of a log parameter is defined. Node 14,
      // parameter 0 gives 98 % 97 = 1 and so 2.
      const double v = 1.0 + (n * 7 + p) % 97;
      m.Nodes[static_cast<std::size_t>(n)].Par[static_cast<std::size_t>(p)].Value = v;
      g_flat.values[static_cast<std::size_t>(n) * kPar + static_cast<std::size_t>(p)] = v;
    }
  }
  MV::MVMesh.push_back(std::move(m));
  MV::VoxelModels.resize(1);
  MV::VoxelModels[0].LayParTable = {{1, 1}, {1, 2}, {1, 3}};
  MV::FVMesh.resize(1);
  MVC::FORWARDVOXELMESH& fm = MV::FVMesh[0];
  fm.ModelID = 1;
  fm.NPar = kPar;
  fm.Cells.resize(kCells);
  fm.VMOldValue.assign(static_cast<std::size_t>(kCells) * kPar, 0.0);
  for (int c = 0; c < kCells; ++c)
    for (int p = 0; p < kPar; ++p) {
      MVC::FORWARDPARVALUE par;
      std::vector<int> ids;
      std::vector<double> w;
      for (int k = 0; k < kConn; ++k) {
        // Node numbers count from 1: cell 1, connection 1 gives 13 + 977 + 1 = 991. The eight
        // offsets reach at most 6839, below kNodes, so a cell's nodes are all different.
        ids.push_back((c * 13 + k * 977) % kNodes + 1);
        // 1/8 is exact in binary, so the eight weights add up to exactly 1.
        w.push_back(1.0 / kConn);
        g_flat.nodes.push_back(ids.back());
        g_flat.weights.push_back(w.back());
      }
      par.NConnectedNodes = kConn;
      // The lists are moved only now, after their entries have been copied into g_flat.
      par.ConnectedNodeIDs = std::move(ids);
      par.Weights = std::move(w);
      // Counts from 1, cell by cell: cell 2, parameter 1 has index 2 * 3 + 1 + 1 = 8, which is
      // element 7 in the layout of g_flat.out.
      par.MoldIndex = c * kPar + p + 1;
      fm.Cells[static_cast<std::size_t>(c)].Par.push_back(std::move(par));
    }
  g_flat.out.assign(static_cast<std::size_t>(kCells) * kPar, 0.0);
  MVC::flatten_connections(fm);  // as the mold set-up does once the connections are final
}

void BM_UpdateForwardMeshesAndMold(benchmark::State& state) {
  set_up();
  for (auto _ : state) {
    MVOXELINTERFACEMODELSPACES::MVOXELUPDATEFORWARDMESHES();
    MVOXELINTERFACEMODELSPACES::MVOXELUPDATEVIRTUALMOLD();
    benchmark::DoNotOptimize(MV::FVMesh[0].VMOldValue.data());
  }
  // An item is a cell, so one item stands for three parameters and 24 connections in both
  // benchmarks.
  state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_UpdateForwardMeshesAndMold)->Unit(benchmark::kMillisecond);

// Reference: the same interpolation over flat arrays, straight into the mold vector.
void BM_FlatReference(benchmark::State& state) {
  set_up();
  // Must agree with the LogLin codes {0, 1, 0} of the set-up: code 0 is logarithmic, code 1
  // linear.
  const bool logs[kPar] = {true, false, true};
  for (auto _ : state) {
    // k is never computed from c, p and j; it just advances, which holds only while the set-up
    // appends in the order cell, parameter, connection.
    std::size_t k = 0;
    for (int c = 0; c < kCells; ++c)
      for (int p = 0; p < kPar; ++p) {
        double s = 0.0;
        for (int j = 0; j < kConn; ++j, ++k) {
          const double v = g_flat.values[static_cast<std::size_t>(g_flat.nodes[k] - 1) * kPar +
                                         static_cast<std::size_t>(p)];
          // Log parameters are averaged as log10 and raised back below, a weighted geometric mean.
          // Four nodes of 1 and four of 100 give s = 1 and a result of 10, where a linear
          // parameter would give 50.5.
          s += g_flat.weights[k] * (logs[p] ? std::log10(v) : v);
        }
        g_flat.out[static_cast<std::size_t>(c) * kPar + static_cast<std::size_t>(p)] = logs[p]
                                                                                           ? std::pow(10.0, s)
                                                                                           : s;
      }
    benchmark::DoNotOptimize(g_flat.out.data());
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_FlatReference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
