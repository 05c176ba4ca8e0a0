// Reading a model mesh file of 1,000,000 points (a 100 × 100 × 100 block, no
// cells) with one 5-component point array, against a reference that converts
// the same numbers with one std::from_chars pass over the file's text held in
// memory. Both report the bytes of the file as their throughput.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelinputoutput.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace {

namespace MV = MVOXELVARIABLES;
namespace MVC = MVOXELCLASSES;

constexpr int kN = 100;

std::string file_name() {
  return (std::filesystem::temp_directory_path() / "bench_voxel_mesh_reader.vtk").string();
}

// Writes the file once and returns its text.
const std::string& file_text() {
  static const std::string text = [] {
    std::string t = "# vtk DataFile Version 3.0\nblock\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS " +
                    std::to_string(kN * kN * kN) + " double\n";
    char buf[128];
    for (int j = 0; j < kN; ++j)
      for (int i = 0; i < kN; ++i)
        for (int k = 0; k < kN; ++k) {
          std::snprintf(buf, sizeof buf, "%.3f %.3f %.3f\n", 500000.0 + 25.0 * i, 6200000.0 + 25.0 * j,
                        40.0 - 3.7 * k);
          t += buf;
        }
    t += "CELLS 0 0\nCELL_TYPES 0\nPOINT_DATA " + std::to_string(kN * kN * kN) +
         "\nFIELD FieldData 1\nResistivity 5 " + std::to_string(kN * kN * kN) + " double\n";
    for (int n = 0; n < kN * kN * kN; ++n) {
      std::snprintf(buf, sizeof buf, "%.6g 20 0.3 1 1\n", 10.0 + 0.37 * (n % 997));
      t += buf;
    }
    std::ofstream(file_name()) << t;
    return t;
  }();
  return text;
}

void BM_MVOXELREADMESH(benchmark::State& state) {
  const std::string& text = file_text();
  MV::NNorms = 1;
  for (auto _ : state) {
    MVC::MODELVOXELMESH m;
    m.FileName = file_name();
    m.FileName.resize(1024, ' ');
    m.NPar = 1;
    MVC::allocate_parameter_lists(m, 1);
    m.NRegions = 1;
    m.Regions.resize(1);
    MVOXELINPUTOUTPUT::MVOXELREADMESH(m);
    benchmark::DoNotOptimize(m.Nodes.back().Par[0].Value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_MVOXELREADMESH)->Unit(benchmark::kMillisecond);

// Reference: every blank-separated token converted by std::from_chars, the
// words that are not numbers passed over.
void BM_FromCharsPass(benchmark::State& state) {
  const std::string& text = file_text();
  for (auto _ : state) {
    double sum = 0.0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
      while (p < end && (*p == ' ' || *p == '\n')) ++p;
      const char* q = p;
      while (q < end && *q != ' ' && *q != '\n') ++q;
      double v = 0.0;
      if (std::from_chars(p, q, v).ec == std::errc()) sum += v;
      p = q;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_FromCharsPass)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
