// One central-loop transient sounding (20 m loop radius, 18 gates 10 us to
// 3 ms) over a plate of 100 cells (20 x 5: 300 m along strike, 150 m down dip
// 60 degrees from 40 m, 20 S) in a two-layer host (100 ohm-m for 30 m over
// 500 ohm-m), at one thread: the sheet initiation and the transient of its
// spectrum, against a reference that samples the spectrum as the sheets did
// before their axis became the transform's frequency grid (200 frequencies
// evenly in log10 f over 1e-4 .. 1e6 Hz, then every interval refined to the
// tolerance 1e-3 and read by interpolation); and the same sounding from a
// square loop of the loop's area (data set 2), also as before (run it alone:
// --benchmark_filter=/3). Counters: the solves (samples)
// and, for the new sampling of the circular loop, its largest relative
// difference to the reference's gates.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/run_flags.hpp"
#include "driver/run_state.hpp"
#include "driver/units.hpp"
#include "forward/kernels/polygon_loops.hpp"
#include "forward/transforms/cosine_sine.hpp"
#include "job/input.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"
#include "sheets/calctemsheets.hpp"
#include "sheets/initfrequencysheetresponse.hpp"
#include "sheets/initfrequencysheetsampling.hpp"
#include "sheets/respfreqsheet.hpp"
#include "sheets/sheetstate.hpp"
#include "sheets/varbasicfunsheetmodeling.hpp"

#include "sheet_job.hpp"

namespace {

namespace R = INITFREQUENCYSHEETRESPONSE;
namespace V = VARBASICFUNSHEETMODELING;

constexpr int kGates = 18;
MMODEL::TMOD g_mod;
bool g_loaded = false;

void load() {
  if (g_loaded) return;
  g_loaded = true;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("ts_bench_sheet_sounding_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string t = "Loop\n12 3\n1000 1000 0 1000 1000 0\n20\n3 3 3\n1 0\n0\n";
  for (int k = 0; k < kGates; ++k)
    t += std::to_string(1e-5 * std::pow(300.0, k / (kGates - 1.0))) + " 1e-9 0.03 0 0\n";
  std::ofstream(dir / "s.tem") << t;
  std::string q = t;
  q.replace(q.find("12 3\n"), 5, "7 3\n");
  q.replace(q.find("\n20\n"), 4, "\n35.4490770181103 35.4490770181103\n");  // 20 sqrt(pi)
  std::ofstream(dir / "q.tem") << q;
  const std::string mod = "Plate\n2 0\n1 10 s.tem\n1 10 q.tem\n";
  bench_sheet::read_plate_job(dir, mod, 20, 5, g_mod);
  MPARALLEL::NCPU = MPARALLEL::NCPUsLow = MPARALLEL::NCPUouter = 1;
  MPARALLEL::UseNested = 0;
}

// stdout to /dev/null while `body` runs (the sampling's progress lines).
template <class F>
void quietly(F&& body) {
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  body();
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(null);
  ::close(saved);
}

void initiate(int d) {
  quietly([d] {
    R::INITIATEFREQURESPSHEET(1, d, d, g_mod.NParT, g_mod.ParPrior, OrgConValues::FDenseCSHigh,
                              V::FieldChainsFwd, V::CouplingChainFwd);
  });
}

// The previous sampling, serially: the axis of 200 frequencies and its
// significance, then every interval refined on a copy of the chain (host only
// above the last significant frequency), merged back.
void initiate_reference(int d) {
  quietly([d] {
    SheetHankelAccuracy = true;
    V::SheetFreqTol = double(0.001f);
    int model = 0;
    R::INITIATESPARAMALLREC(d, d, std::span<const double>(g_mod.ParPrior).first(g_mod.NParT), model);
    R::keep_sheets_in_basement(model);
    CSFilterDensity() = OrgConValues::FDenseCSHigh;
    constexpr int NF = 200;
    V::FieldChainsFwd.assign(2, {});
    V::TFIELDCHAIN& chain = V::FieldChainsFwd[static_cast<std::size_t>(d - 1)];
    SheetState().HostOnlySolve = false;
    RESPFREQSHEET::SheetRatioCheck = true;
    R::TFIELDALLREC F;
    int L = 0;
    for (int i = 1; i <= NF; ++i) {
      const double key = i == 1 ? -4.0 : 10.0 * (i - 1) / (NF - 1) + -4.0;
      RESPFREQSHEET::SheetRespSignificant = 0;
      R::CALCONEFREQUALLREC(std::pow(10.0, key), d, d, F);
      std::array<std::complex<double>, 6> row;
      for (int c = 1; c <= 6; ++c) row[static_cast<std::size_t>(c - 1)] = F(1, c);
      V::INSERTFIELDBETWEENTWO(chain, key, row);
      if (RESPFREQSHEET::SheetRespSignificant == 1) L = i;
    }
    RESPFREQSHEET::SheetRatioCheck = false;
    const int S = L == 0 ? NF : 1;
    auto pass = [&](int a, int b, bool hostOnly) {
      std::vector<V::TFIELDCHAIN> local(1, chain);
      std::vector<V::TFIELDCHAIN::iterator> starts;
      for (auto it = local[0].begin(); it != local[0].end(); ++it) starts.push_back(it);
      for (int j = a; j <= b; ++j) {
        SheetState().HostOnlySolve = hostOnly;
        R::LocCounterAutoSampling = 0;
        std::vector<V::TFIELDCHAIN::iterator> cursor = {starts[static_cast<std::size_t>(j - 1)]};
        R::AUTO_SAMPLING_FIELD_ALLREC(local, cursor, d, d);
      }
      V::INSERT_FIELD_EL(chain, local[0]);
    };
    if (S > 1) pass(1, S - 1, true);
    if (0 < L && L < NF) pass(L, NF - 1, true);
    if (L >= S) pass(S, L == NF ? NF - 1 : L, false);
    SheetState().HostOnlySolve = false;
  });
}

std::vector<double> gates(int d) {
  CSFilterDensity() = OrgConValues::FDenseCSHigh;
  std::vector<double> out(kGates);
  int flag = 0;
  CALCFIELDSTEMSHEETS::CALCTEMSHEETS(out, {}, kGates, 0, d, flag);
  return out;
}

std::vector<double> g_reference;

void BM_SheetSounding100(benchmark::State& state) {
  load();
  const bool reference = state.range(0) == 0 || state.range(0) == 3;
  const int d = state.range(0) >= 2 ? 2 : 1;
  std::vector<double> out;
  for (auto _ : state) {
    if (reference) initiate_reference(d);
    else initiate(d);
    out = gates(d);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["samples"] = static_cast<double>(V::FieldChainsFwd[static_cast<std::size_t>(d - 1)].size());
  if (reference && d == 1) g_reference = out;
  if (d == 1 && !reference && g_reference.size() == out.size()) {
    double worst = 0.0;
    for (std::size_t g = 0; g < out.size(); ++g)
      worst = std::max(worst, std::abs(out[g] / g_reference[g] - 1.0));
    state.counters["max_rel_diff"] = worst;
  }
  state.SetLabel(std::string(d == 1 ? "circle, " : "square, ") +
                 (reference ? "reference: 200 + refinement" : "transform grid"));
}

}  // namespace

// Reference first: the new circular loop compares its gates with it.
BENCHMARK(BM_SheetSounding100)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
// The square loop sampled as before, once (minutes).
BENCHMARK(BM_SheetSounding100)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
