// The sheet responses of the thin-sheet example (five central loops of radius
// 20 m across a 20 S plate of 8 x 3 cells in a two-layer host): the initiation
// over 1e-4 .. 1e6 Hz at 1, 2 and 4 threads (frequency samples per second and
// per thread; parallel efficiency = rate(N) / (N rate(1)), goal >= 0.7 at 4),
// then the transient of one sounding from its cached spectrum (CALCTEMSHEETS)
// against the layered transient of the same host on the same gates (CALCTEM):
// goal no slower.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/run_state.hpp"
#include "driver/units.hpp"
#include "forward/tem/calctem.hpp"
#include "forward/transforms/cosine_sine.hpp"
#include "job/input.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"
#include "sheets/calctemsheets.hpp"
#include "sheets/initfrequencysheetsampling.hpp"
#include "sheets/varbasicfunsheetmodeling.hpp"

#include "sheet_job.hpp"

namespace {

namespace V = VARBASICFUNSHEETMODELING;

MMODEL::TMOD g_mod;
bool g_loaded = false;

// The example's five soundings and its true model, read by the input driver
// from a scratch folder (the console output of the sampling goes to /dev/null).
void load() {
  if (g_loaded) return;
  g_loaded = true;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("ts_bench_sheet_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string mod = "Plate\n5 0\n";
  for (int s = 1; s <= 5; ++s) {
    std::string t = "Loop\n12 3\n";
    const std::string x = std::to_string(850 + 50 * s);
    t += x + " 1000 0 " + x + " 1000 0\n20\n3 3 3\n1 0\n0\n";
    for (int k = 0; k < 18; ++k) t += std::to_string(1e-5 * std::pow(300.0, k / 17.0)) + " 1e-9 0.03 0 0\n";
    std::ofstream(dir / ("s" + std::to_string(s) + ".tem")) << t;
    mod += "1 10 s" + std::to_string(s) + ".tem\n";
  }
  bench_sheet::read_plate_job(dir, mod, 8, 3, g_mod);
}

void threads(int n) {
  MPARALLEL::NCPU = MPARALLEL::NCPUsLow = MPARALLEL::NCPUouter = n;
  MPARALLEL::UseNested = 0;
  omp_set_max_active_levels(1);
}

// The initiation, its progress lines sent to /dev/null.
void initiate() {
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  INITFREQUENCYSHEETRESPONSE::INITIATEFREQURESPSHEET(1, 1, 5, g_mod.NParT, g_mod.ParPrior,
                                                     OrgConValues::FDenseCSHigh, V::FieldChainsFwd,
                                                     V::CouplingChainFwd);
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(null);
  ::close(saved);
}

void BM_SheetInitiation(benchmark::State& state) {
  load();
  const int n = static_cast<int>(state.range(0));
  threads(n);
  for (auto _ : state) initiate();
  threads(1);
  // Every sample is one solve of all five receivers.
  state.counters["samples/s/thread"] = benchmark::Counter(
      static_cast<double>(V::FieldChainsFwd[0].size()) / n, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CalcTemSheets(benchmark::State& state) {
  load();
  threads(1);
  if (V::FieldChainsFwd.empty() || V::FieldChainsFwd[2].empty()) initiate();
  CSFilterDensity() = OrgConValues::FDenseCSHigh;
  std::vector<double> out(18);
  int flag = 0;
  for (auto _ : state) {
    CALCFIELDSTEMSHEETS::CALCTEMSHEETS(out, {}, 18, 0, 3, flag);
    benchmark::DoNotOptimize(out.data());
  }
}

// Reference: the layered transient of the host alone on the same gates.
void BM_CalcTemHost(benchmark::State& state) {
  load();
  CSFilterDensity() = OrgConValues::FDenseCSHigh;
  const std::vector<double> host = {100, 500, 30};
  std::vector<double> out(18);
  for (auto _ : state) {
    MCALCFIELDSTEM::CALCTEM(out, host, 18, 3, 3, false, false);
    benchmark::DoNotOptimize(out.data());
  }
}

}  // namespace

BENCHMARK(BM_SheetInitiation)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CalcTemSheets)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CalcTemHost)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
