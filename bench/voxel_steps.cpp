// The voxel constraint matrix against one compressed-row build of the same
// triplets, and the voxel log/linear transform against a plain loop, in one run.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

#include "driver/merror.hpp"
#include "inversion/memstd.hpp"
#include "sparse/msmat.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelsteps.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace {

namespace MV = MVOXELVARIABLES;
namespace MVC = MVOXELCLASSES;

// n linear parameters on one mesh, each joined to its six neighbours of a 3D
// lattice of side 46 (three constraint values per parameter), L2 norm.
void lattice(int n) {
  // Everything is assigned afresh on each call, so a repeated call with another n leaves no cells
  // of the earlier one behind.
  MV::MVMesh.assign(1, {});
  MV::CVMesh.assign(1, {});
  MV::VoxelNorms.clear();
  MVC::NORMFUNCTION norm;
  norm.NormType = 1;
  MVC::MVOXELNORMINIT(norm);
  MV::VoxelNorms.push_back(std::move(norm));
  MV::NNorms = 1;
  MVC::MODELVOXELMESH& m = MV::MVMesh[0];
  m.NPar = 1;
  m.NNodes = n;
  MVC::allocate_parameter_lists(m, 1);
  (*m.LogLin)[0] = 1;
  m.Nodes.resize(static_cast<std::size_t>(n));
  MV::MSpace.NParT = n;
  MV::MSpace.Value.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    m.Nodes[i].Par.resize(1);
    m.Nodes[i].Par[0].MOldID = i + 1;
    // Values cycle through 10 to 26 and are never zero, which the reference needs as it divides by
    // them.
    MV::MSpace.Value[i] = 10.0 + i % 17;
  }
  const int side = 46, plane = side * side;
  for (int i = 0; i < n; ++i) {
    for (int step : {1, side, plane}) {
      // Only the neighbour ahead is stored, so each pair occurs once, and pairs that run past the
      // end are dropped. For n = 100,000 that leaves 300,000 - (1 + 46 + 2116) = 297,837 cells.
      if (i + step >= n) continue;
      MVC::CONSTRAINTCELL c;
      c.InUse = true;
      c.ModelMeshID1 = c.ModelMeshID2 = 1;
      c.NodeID1 = i + 1;
      c.NodeID2 = i + step + 1;
      MVC::CONSTRVALUE v;
      v.NormID = 1;
      v.ConstrType = 1;
      v.ParID1 = v.ParID2 = 1;
      v.Std = 0.1;
      c.Values.push_back(v);
      MV::CVMesh[0].Cells.push_back(std::move(c));
    }
  }
}

void BM_VoxelMakeB(benchmark::State& state) {
  // Built ahead of the loop, so only the matrix build is timed.
  lattice(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    MVOXELINTERFACEMODELSPACES::MVOXELMAKEB();
    benchmark::DoNotOptimize(MEMSTD::B.nnz);
  }
}

// Reference: the same four triplets per constraint value appended with their
// weights, one finalisation and one merge of repeated positions.
void BM_TripletBuild(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  lattice(n);
  MSMAT::TSPARSEMATCONTAINER B;
  for (auto _ : state) {
    MSMAT::SMATCREATE(B, n, n, "ref");
    int status = 0;
    for (const MVC::CONSTRAINTCELL& c : MV::CVMesh[0].Cells) {
      const int q = c.NodeID1 - 1, r = c.NodeID2 - 1;
      // Std is relative to the value of the first node: with Std = 0.1, a = 10 gives s = 1 and w =
      // 1, while a = 20 gives s = 2 and w = 0.25.
      const double a = MV::MSpace.Value[q], s = c.Values[0].Std * a, w = 1.0 / (s * s);
      // The four entries are those of w * (x_q - x_r)^2: symmetric, with each row summing to zero.
      MSMAT::SMATADD_REAL(B, w, q, q, status);
      MSMAT::SMATADD_REAL(B, -w, r, q, status);
      MSMAT::SMATADD_REAL(B, -w, q, r, status);
      MSMAT::SMATADD_REAL(B, w, r, r, status);
    }
    MSMAT::SMATFINALIZE(B);
    // Needed because positions repeat: an inner node receives a diagonal entry from each of its
    // six constraints.
    MSMAT::SMATFILTER(B);
    benchmark::DoNotOptimize(B.nnz);
  }
}

// The fixed seed gives both transform benchmarks the same input. The lower bound of 1e-3 keeps
// every logarithm finite.
std::vector<double> positive_vector(int n) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(1e-3, 1e3);
  std::vector<double> v(static_cast<std::size_t>(n));
  for (double& x : v) x = u(rng);
  return v;
}

void BM_VoxelLogExp(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  omp_set_num_threads(static_cast<int>(state.range(1)));
  MV::MSpace.NParT = n;
  MV::ParLogLin.assign(static_cast<std::size_t>(n), 0);
  // Every fifth parameter is linear and keeps its value, so of 1,000,000 entries 800,000 are
  // transformed. The reference uses the same pattern.
  for (int i = 0; i < n; i += 5) MV::ParLogLin[i] = 1;
  const std::vector<double> base = positive_vector(n);
  std::vector<double> v = base;
  for (auto _ : state) {
    // The transform works in place, so each pass must start from the untouched values; a second
    // logarithm would meet negative numbers. The copy is part of the time in both benchmarks.
    v = base;
    int logneg = 1;
    MVOXELINTERFACEMODELSPACES::MVOXELLOGEXP(v, 0, logneg);
    benchmark::DoNotOptimize(v.data());
  }
}

// Reference: the plain serial loop over the codes.
void BM_PlainLog(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<int> code(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < n; i += 5) code[i] = 1;
  const std::vector<double> base = positive_vector(n);
  std::vector<double> v = base;
  for (auto _ : state) {
    v = base;
    for (int i = 0; i < n; ++i)
      if (code[i] == 0) v[i] = std::log(v[i]);
    benchmark::DoNotOptimize(v.data());
  }
}

}  // namespace

BENCHMARK(BM_VoxelMakeB)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TripletBuild)->Arg(100000)->Unit(benchmark::kMillisecond);
// The first argument is the vector length, the second the thread count.
BENCHMARK(BM_VoxelLogExp)->Args({1000000, 1})->Args({1000000, 4})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLog)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
