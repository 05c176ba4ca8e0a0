// Writing a 100 × 100 × 50 model mesh (500,000 nodes of one parameter with a
// prior, 485,199 voxel cells) as a complete mesh file, against a reference that
// formats the same values with std::to_chars into one buffer and writes it
// with one call. Both report the bytes of the file as their throughput.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelinputoutput.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace {

namespace MV = MVOXELVARIABLES;
namespace MVC = MVOXELCLASSES;

constexpr int kNx = 100, kNy = 100, kNz = 50;

std::string file_name() {
  return (std::filesystem::temp_directory_path() / "bench_voxel_mesh_file_MVMesh01_Ite01.vtk").string();
}

MVC::MODELVOXELMESH& set_up() {
  // Both benchmarks use the one mesh. The returned reference points into MVMesh and holds only
  // while that vector is not resized.
  if (!MV::MVMesh.empty()) return MV::MVMesh[0];
  MV::VoxelNorms.resize(1);
  MV::VoxelNorms[0].NormType = 1;
  MVC::MVOXELNORMINIT(MV::VoxelNorms[0]);
  MV::MVMesh.resize(1);
  MVC::MODELVOXELMESH& m = MV::MVMesh[0];
  m.Header = "100 100 50 0 0 0 0";
  MVC::allocate_parameter_lists(m, 1);
  m.NPar = 1;
  (*m.ParNames)[0] = "Resistivity         ";
  (*m.LogLin)[0] = 0;
  // Node number, counted from 1, in the order the loops below append: levels fastest, then x, then
  // y. id(1, 0, 0) = 51 and id(0, 1, 0) = 5001. A change to the loop order must be made here too.
  const auto id = [](int ix, int iy, int iz) { return (iy * kNx + ix) * kNz + iz + 1; };
  for (int iy = 0; iy < kNy; ++iy)
    for (int ix = 0; ix < kNx; ++ix)
      for (int iz = 0; iz < kNz; ++iz) {
        MVC::MODELMESHNODE n;
        n.X = 500000.0 + 25.0 * ix;
        n.Y = 6200000.0 + 25.0 * iy;
        n.Z = 40.0 - 3.7 * iz;
        n.InUse = true;
        n.RegionID = 1;
        MVC::MODELPARVALUE v;
        v.Value = 10.0 + 0.37 * (ix + iy + iz);
        v.Prior = 20.0;
        v.Std = 0.3;
        v.NormID = 1;
        // Taken before the push_back, so it equals the number of the node being built.
        v.MOldID = static_cast<int>(m.Nodes.size()) + 1;
        n.Par.push_back(v);
        m.Nodes.push_back(n);
      }
  // Cells lie between nodes, so each axis has one fewer: 99 × 99 × 49 = 480,249 cells.
  for (int iy = 0; iy + 1 < kNy; ++iy)
    for (int ix = 0; ix + 1 < kNx; ++ix)
      for (int iz = 0; iz + 1 < kNz; ++iz) {
        MVC::MESHCELL c;
        // 11 is VTK's voxel type, whose corners run x fastest, then y, then z.
        c.CellType = 11;
        c.InUse = true;
        for (int k = 0; k < 8; ++k) {
          MVC::MESHVERTEX v;
          // The bits of k select the corner: bit 0 steps x, bit 1 y, bit 2 the level. k = 5 is (ix
          // + 1, iy, iz + 1).
          v.NodeID = id(ix + (k & 1), iy + (k >> 1 & 1), iz + (k >> 2));
          c.Vertices.push_back(v);
        }
        c.NVertices = 8;
        m.Cells.push_back(c);
      }
  m.NNodes = static_cast<int>(m.Nodes.size());
  m.NCells = static_cast<int>(m.Cells.size());
  m.FileName = file_name();
  // The name is stored blank-padded to 1024 characters, so the file system calls below take
  // file_name() instead of this field.
  m.FileName.resize(1024, ' ');
  return m;
}

void BM_ModelMeshFile(benchmark::State& state) {
  MVC::MODELVOXELMESH& m = set_up();
  for (auto _ : state) MVOXELINPUTOUTPUT::MVOXELWRITEMESH(m, true);
  // The size is read after the loop, when the file exists, and before it is removed; it counts
  // once per iteration.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(file_name())));
  std::filesystem::remove(file_name());
}
BENCHMARK(BM_ModelMeshFile)->Unit(benchmark::kMillisecond);

// The same numbers as scientific and integer fields, blank-separated.
void BM_ModelMeshFileReference(benchmark::State& state) {
  MVC::MODELVOXELMESH& m = set_up();
  std::string buf;
  const auto real = [&buf](double v, int d) {
    char tmp[40];
    buf += ' ';
    // to_chars writes no terminating zero, so the text is appended up to the returned end pointer.
    buf.append(tmp, std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::scientific, d).ptr);
  };
  const auto integer = [&buf](int v) {
    char tmp[16];
    buf += ' ';
    buf.append(tmp, std::to_chars(tmp, tmp + sizeof tmp, v).ptr);
  };
  const std::string name = file_name() + ".reference";
  for (auto _ : state) {
    // The buffer is declared outside the loop so that later iterations can reuse the memory it has
    // grown to.
    buf.clear();
    for (const auto& n : m.Nodes) {
      real(n.X, 7), real(n.Y, 7), real(n.Z, 7);
      buf += '\n';
    }
    for (const auto& c : m.Cells) {
      integer(c.NVertices);
      // VTK numbers points from 0, the mesh from 1.
      for (const auto& v : c.Vertices) integer(v.NodeID - 1);
      buf += '\n';
    }
    for (const auto& n : m.Nodes) {
      const auto& v = n.Par[0];
      real(v.Value, 7), real(v.Prior, 7), real(v.Std, 2), integer(v.NormID), integer(n.RegionID);
      integer(n.DOI), real(v.CAna, 2), real(v.UCAna, 2), real(v.Std, 2), integer(v.MOldID);
      integer(n.Edge), integer(1);
      buf += '\n';
    }
    // Opening, writing and closing are all inside the timed loop. Mode "w" truncates, so the file
    // ends up with the bytes of one iteration, as the throughput below assumes.
    std::FILE* f = std::fopen(name.c_str(), "w");
    std::fwrite(buf.data(), 1, buf.size(), f);
    std::fclose(f);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(name)));
  std::filesystem::remove(name);
}
BENCHMARK(BM_ModelMeshFileReference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
