// WRITEEMO of a large layered inversion (1,000 soundings of 30 layers with
// vertical and lateral constraints, 10 stored iterations, 30 TEM data per
// sounding) against snprintf of the same parameter and data values into a
// file, in one run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/merror.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/run_state.hpp"
#include "inversion/msaveoutput.hpp"
#include "inversion/output/result_file.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"
#include "sparse/msmat.hpp"

namespace {

// Per sounding, 30 resistivities and 29 thicknesses give kPar = 59, so the whole line has 59000
// parameters and 30000 data.
constexpr int kModels = 1000, kLayers = 30, kDataPerSet = 30, kIterations = 10;
constexpr int kPar = 2 * kLayers - 1;

// The process id in the name keeps two runs at the same time out of each other's files; main
// deletes the directory at the end.
const std::filesystem::path& dir() {
  static const std::filesystem::path d = std::filesystem::temp_directory_path() /
                                         ("ts_bench_emo_" + std::to_string(::getpid()));
  return d;
}

// MMODEL::Mod points at this object after set_up, so it has to outlive every benchmark.
MMODEL::TMOD g_mod;

// Fills the module state that WRITEEMO and the reference loop read. Both benchmarks call it, so
// either can run alone under a filter; the static flag stops a second call from appending the
// models, data sets and norms again.
void set_up() {
  static bool done = false;
  if (done) return;
  done = true;
  MPARVELOINC::INITCON();
  MCONIO::INITORGCONVALUES();
  std::filesystem::create_directories(dir());
  MERROR::LogUnit = 99;  // not connected: the completion lines go nowhere
  ModelDir = dir().string() + "/";
  g_mod.ModelFile = (dir() / "line.mod").string();
  g_mod.ModelFile.resize(256, ' ');
  g_mod.NModels = kModels;
  g_mod.NParT = kModels * kPar;
  g_mod.NSModel = 2;
  g_mod.NDepthT = kModels * (kLayers - 1);
  int st = 0;
  g_mod.SModelSP.ZeroBased = true;
  MSMAT::SMATCREATE(g_mod.SModelSP, g_mod.NParT, 2, "SModelSP");
  MSMAT::SMATCREATE(g_mod.SDepthSP, g_mod.NDepthT, 1, "SDepthSP");
  for (int m = 0; m < kModels; ++m) {
    MTMODID::TMODIDEXTENDED id;
    MTMODID::MTMODIDINIT(id, 1);
    id.NLay = kLayers;
    id.NPar = kPar;
    // Offsets are 1-based while the matrix rows below are 0-based, hence the -1 there: model m = 2
    // has ParOffset 119 and its first row is 118.
    id.ParOffset = m * kPar + 1;
    id.DepthOffset = m * (kLayers - 1) + 1;
    g_mod.ID.push_back(id);
    g_mod.XYZ.push_back({500000.0 + 10.0 * m, 6200000.0, 10.0, 0, 0});
    for (int i = 0; i < kPar; ++i) {
      // Column 0 ties a layer to the one below, so only the first 29 parameters get an entry;
      // column 1 ties a parameter to the next sounding, so the last sounding gets none.
      if (i < kLayers - 1) MSMAT::SMATADD_REAL(g_mod.SModelSP, 1.5, id.ParOffset - 1 + i, 0, st);
      if (m + 1 < kModels) MSMAT::SMATADD_REAL(g_mod.SModelSP, 0.1, id.ParOffset - 1 + i, 1, st);
    }
    for (int j = 0; j < kLayers - 1 && m + 1 < kModels; ++j)
      MSMAT::SMATADD_REAL(g_mod.SDepthSP, 0.2, id.DepthOffset - 1 + j, 0, st);
  }
  MSMAT::SMATFINALIZE(g_mod.SModelSP);
  MSMAT::SMATFINALIZE(g_mod.SDepthSP);
  g_mod.StdPar.assign(static_cast<std::size_t>(g_mod.NParT), 0.3);
  g_mod.StdDepth.assign(static_cast<std::size_t>(g_mod.NDepthT), -1.0);
  g_mod.DepthPrior.assign(static_cast<std::size_t>(g_mod.NDepthT), 0.0);
  MMODEL::Mod = &g_mod;

  // Set ahead of MEMINVINITMEMORY; the loop below fills DataTable up to this same row, 30000.
  MEMINV::NMaxData = kModels * kDataPerSet;
  MEMINV::MEMINVINITMEMORY();
  for (int s = 1; s <= kModels; ++s) {
    MDATA::ALLOCATETDAT(MDATA::Dat);
    auto& set = MDATA::Dat.DataSet[static_cast<std::size_t>(s - 1)];
    set.DType = MDATA::kDTypeTEM;
    set.NData = kDataPerSet;
    // First and last data rows are 1-based and inclusive: set 3 covers rows 61 to 90.
    set.IDataFirst = (s - 1) * kDataPerSet + 1;
    set.IDataLast = s * kDataPerSet;
    set.DataFile = (dir() / ("s" + std::to_string(s) + ".tem")).string();
    set.DataFile.resize(256, ' ');
    MDATA::Dat.SetModel(1, s) = s;
    for (int r : {22, 23, 24}) MDATA::Dat.SetPar(r, s) = 3;
    MDATA::Dat.SetPar(1, s) = 7;
    for (int k = 0; k < kDataPerSet; ++k) {
      const int g = set.IDataFirst + k;
      MEMINV::DataTable(g, 1) = 1e-5 * std::pow(1.3, k);
      MEMINV::DataTable(g, 2) = 1e-6 / (k + 1);
      MEMINV::DataTable(g, 3) = 0.05;
      MEMINV::DataTable(g, 4) = MEMINV::DataTable(g, 5) = 1;
    }
  }
  MDATA::Dat.NDS = kModels;
  MDATA::Dat.NDataT = kModels * kDataPerSet;

  const int nd = MDATA::Dat.NDataT;
  std::vector<double> par(static_cast<std::size_t>(g_mod.NParT)), fd(static_cast<std::size_t>(nd));
  // Iterations are stored from 0. The parameters shift by k and the responses grow by 1 % per
  // iteration, so the stored columns differ; at k = 0 the responses equal the data in column 2 of
  // DataTable.
  for (int k = 0; k < kIterations; ++k) {
    auto n = std::make_unique<MNORM::TNORM>();
    n->Data = n->Total = 10.0 / (k + 1);
    MSAVEOUTPUT::Norms.push_back(std::move(n));
    for (std::size_t i = 0; i < par.size(); ++i) par[i] = 100.0 / (1.0 + 1e-3 * static_cast<double>(i)) + k;
    for (std::size_t g = 0; g < fd.size(); ++g)
      fd[g] = 1e-6 / (1.0 + static_cast<double>(g % kDataPerSet)) * (1 + 0.01 * k);
    MSAVEOUTPUT::SAVEMODPAR(par, g_mod.NParT, k);
    MSAVEOUTPUT::SAVEFDATA(fd, nd, k);
  }
  // 5 * 30 - 4 = 146 values per sounding, 146000 in all.
  std::vector<double> ana(static_cast<std::size_t>(kModels) * (5 * kLayers - 4), 0.1);
  MSAVEOUTPUT::SAVEVARIANCESC(ana, static_cast<int>(ana.size()));
  MSAVEOUTPUT::SAVEVARIANCESUC(ana, static_cast<int>(ana.size()));
  MSAVEOUTPUT::SAVEMCON(par, g_mod.NParT);
}

void BM_WriteEmo(benchmark::State& state) {
  set_up();
  const std::string name = (dir() / "line.emo").string();
  for (auto _ : state) MOUTPUTEMO::WRITEEMO(name);
  // The size is read once after the loop and multiplied by the iterations, which relies on each
  // pass writing a file of the same length.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(name)));
}

// Reference: the parameter rows and the data lines of the same values, one
// snprintf per number into a line buffer, fputs per line.
void BM_SnprintfReference(benchmark::State& state) {
  set_up();
  const std::string name = (dir() / "reference.txt").string();
  const auto& par = MSAVEOUTPUT::MPar;
  const auto& fd = MSAVEOUTPUT::FData;
  // The longest line is a parameter row of about 10 + 59 * 11 = 659 characters. snprintf returns
  // the untruncated length, so the buffer must stay larger than any line or the remaining size
  // would wrap around.
  char line[4096];
  for (auto _ : state) {
    std::FILE* f = std::fopen(name.c_str(), "w");
    for (int m = 0; m < kModels; ++m)
      for (int it = 0; it < kIterations; ++it) {
        int at = std::snprintf(line, sizeof line, "  %6d  ", it);
        for (int i = 1; i <= kPar; ++i)
          at += std::snprintf(line + at, sizeof line - at, " %10.3E", par(m * kPar + i, it));
        std::fputs(line, f);
        std::fputc('\n', f);
      }
    for (int g = 1; g <= fd.Rows; ++g) {
      int at = std::snprintf(line, sizeof line, " %10.3E %10.3E%9.2E %6d %6d %6d", MEMINV::DataTable(g, 1),
                             MEMINV::DataTable(g, 2), MEMINV::DataTable(g, 3), 1, 1,
                             (g - 1) / kDataPerSet + 1);
      // Responses run from the last iteration back to the first.
      for (int it = kIterations - 1; it >= 0; --it)
        at += std::snprintf(line + at, sizeof line - at, " %12.5E", fd(g, it));
      std::fputs(line, f);
      std::fputc('\n', f);
    }
    // Closing inside the timed loop counts the flush of the buffered output.
    std::fclose(f);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(name)));
}

BENCHMARK(BM_WriteEmo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnprintfReference)->Unit(benchmark::kMillisecond);

}  // namespace

// Written out in place of BENCHMARK_MAIN so that the directory can be removed after the last
// benchmark; remove_all accepts a path that was never created.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(dir());
  return 0;
}
