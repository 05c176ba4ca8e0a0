// Connection of 10^6 forward cells to a 200 × 200 × 30 regular model mesh with
// a 3 × 3 × 2 window (interpolation type 21), at 1 and 4 threads; and single
// nearest-node queries on a 10^4-node mesh against a scan of every node.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelinterfacemodelspaces.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace {

namespace MV = MVOXELVARIABLES;
namespace MVC = MVOXELCLASSES;

// A linear congruential step that wraps modulo 2^64. The top 53 bits scaled by 2^-53 give a double
// in [0, 1), never 1. The state belongs to the caller, so a fixed seed repeats the same sequence.
double uniform(unsigned long long& s) {
  s = s * 6364136223846793005ULL + 1442695040888963407ULL;
  return static_cast<double>(s >> 11) * 0x1.0p-53;
}

// nx × ny × nz nodes 10 m apart, levels falling from 0.
MVC::MODELVOXELMESH grid(int nx, int ny, int nz) {
  MVC::MODELVOXELMESH m;
  m.Connectivity = 1;
  m.NNodes = nx * ny * nz;
  m.Header = std::to_string(nx) + " " + std::to_string(ny) + " " + std::to_string(nz) + " 0 0 0 0";
  m.Nodes.resize(static_cast<std::size_t>(m.NNodes));
  // k follows the loops, levels fastest, then x, then y: node (ix, iy, iz) sits at (iy * nx + ix)
  // * nz + iz. With nz = 30 the column ix = 1, iy = 0 starts at 30.
  std::size_t k = 0;
  for (int iy = 0; iy < ny; ++iy)
    for (int ix = 0; ix < nx; ++ix)
      for (int iz = 0; iz < nz; ++iz, ++k) {
        m.Nodes[k].X = 10.0 * ix;
        m.Nodes[k].Y = 10.0 * iy;
        m.Nodes[k].Z = -10.0 * iz;
        m.Nodes[k].RegionID = 1;
      }
  m.Regions.resize(1);
  m.Regions[0].InterpolationID = 1;
  MVC::MVOXELBUILDNEARESTNEIGHBORTREE(m);
  return m;
}

void set_up_connection() {
  // The library calls a benchmark function again for each Arg and while it settles the iteration
  // count; the guard keeps the meshes of the first call.
  if (!MV::FVMesh.empty()) return;
  MV::VoxelInterpolations.resize(1);
  MVC::INTERPOLATIONFUNCTION& f = MV::VoxelInterpolations[0];
  f.InterpolationType = 21;
  MVC::MVOXELINTERPOLATIONINIT(f);
  const double sizes[] = {2, 3, 3, 2};
  for (int i = 0; i < 4; ++i) f.Settings->WeightSettings[static_cast<std::size_t>(i)].Value = sizes[i];
  // The cast is unchecked and relies on the settings object that the initialisation made for type
  // 21. 18 = 3 × 3 × 2, the nodes of one full window.
  static_cast<MVC::ADVANCEDINTSETTINGS&>(*f.Settings).MaxNodes = 18;
  MV::MVMesh.push_back(grid(200, 200, 30));
  MV::VoxelModels.resize(1);
  MV::VoxelModels[0].LayParTable = {{1, 1}};
  MV::FVMesh.resize(1);
  MVC::FORWARDVOXELMESH& fm = MV::FVMesh[0];
  fm.ModelID = 1;
  fm.NPar = 1;
  fm.Cells.resize(1000000);
  unsigned long long s = 7;
  for (MVC::FORWARDMESHCELL& c : fm.Cells) {
    // 1990 = 199 × 10 and 290 = 29 × 10 are the extents of the grid, so every cell lies inside the
    // mesh.
    c.XC = 1990.0 * uniform(s);
    c.YC = 1990.0 * uniform(s);
    c.ZC = -290.0 * uniform(s);
    c.Par.resize(1);
  }
}

void BM_ConnectMillionCells(benchmark::State& state) {
  set_up_connection();
  omp_set_num_threads(static_cast<int>(state.range(0)));
  for (auto _ : state) MVOXELINTERFACEMODELSPACES::MVOXELCONNECTFORWARDTOMODELMESH();
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(MV::FVMesh[0].Cells.size()));
  omp_set_num_threads(1);
}
// Wall time is what counts here: the CPU time of the main thread alone would leave out the work of
// the other threads.
BENCHMARK(BM_ConnectMillionCells)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

const MVC::MODELVOXELMESH& small_mesh() {
  // 25 × 25 × 16 = 10,000 nodes spanning 240 m, 240 m and 150 m, the ranges the queries draw from.
  // Built at the first call and shared by both query benchmarks.
  static const MVC::MODELVOXELMESH m = grid(25, 25, 16);
  return m;
}

void BM_NearestNodeQuery(benchmark::State& state) {
  const MVC::MODELVOXELMESH& m = small_mesh();
  std::vector<int> ids;
  unsigned long long s = 3;
  for (auto _ : state) {
    MVC::MVOXELNNEIGHBOR(m, 240.0 * uniform(s), 240.0 * uniform(s), -150.0 * uniform(s), 1, ids);
    benchmark::DoNotOptimize(ids.data());
  }
}
BENCHMARK(BM_NearestNodeQuery);

// Reference: the nearest node by scanning every node (in the unrotated grid
// frame the nearest line along each axis, then the nearest level of that column).
void BM_NearestNodeScan(benchmark::State& state) {
  const MVC::MODELVOXELMESH& m = small_mesh();
  unsigned long long s = 3;
  for (auto _ : state) {
    const double x = 240.0 * uniform(s), y = 240.0 * uniform(s), z = -150.0 * uniform(s);
    std::size_t best = 0;
    double bx = 1e300, by = 1e300;
    // Taking the minimum of each axis by itself works only because the nodes form a full grid: the
    // column where the nearest x line and y line cross always exists.
    for (const MVC::MODELMESHNODE& n : m.Nodes) {
      bx = std::min(bx, std::fabs(n.X - x));
      by = std::min(by, std::fabs(n.Y - y));
    }
    double bz = 1e300;
    for (std::size_t k = 0; k < m.Nodes.size(); ++k) {
      const MVC::MODELMESHNODE& n = m.Nodes[k];
      // Exact comparison is sound, since bx and by came from the same expression on the same
      // values. The strict < keeps the first node on a tie.
      if (std::fabs(n.X - x) == bx && std::fabs(n.Y - y) == by && std::fabs(n.Z - z) < bz) {
        bz = std::fabs(n.Z - z);
        best = k;
      }
    }
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_NearestNodeScan);

}  // namespace

BENCHMARK_MAIN();
