// DC/IP sounding over three Cole-Cole layers: 20 Schlumberger quadrupoles, 20
// gates each (type 0 wave). CALCDCIP, whose kernel table computes each kernel
// frequency's column once for the set, against the reference form that
// recomputes the column at every kernel call (the same transforms, the column
// flag cleared before each). Goal: the table at least 10 times faster.
//
// CALCDCIP runs at 1 and at 4 threads, each thread on its own set; items/s is
// soundings per second, so the parallel efficiency is items/s at 4 threads
// over 4 times items/s at 1 thread (goal 0.8). Run with OMP_NUM_THREADS=1.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/orgconvalues.hpp"
#include "electrical/dc_sets.hpp"
#include "electrical/dcip_data_file.hpp"
#include "electrical/dcip_forward.hpp"
#include "electrical/dcip_internal.hpp"
#include "electrical/mipfrequency2time.hpp"
#include "electrical/mipspacefrequencyresponse.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"

namespace {

constexpr int kQuads = 20, kGates = 20, kThreads = 4;

// rho0, M0, tau, c per layer, then the thicknesses.
const std::vector<double> kModel = {100, 20, 500, 20, 200, 30, 0.01, 0.1, 0.01, 0.5, 0.5, 0.5, 5, 15};

struct TSETUP {
  MMODEL::TMOD mod;
  std::vector<int> sets;
};

TSETUP& setup() {
  static TSETUP s = [] {
    TSETUP s;
    MPARVELOINC::INITCON();
    MCONIO::INITORGCONVALUES();
    OrgConValues::FDenseCSLow = 10;
    dc_sets::reset(kThreads * kQuads * (kGates + 1) + 8);
    MIPPROCEDURES::ElectrodeZ.assign({MEMINV::NMaxData, 4});
    s.mod.NModels = 1;
    s.mod.ID.assign(1, MTMODID::TMODIDEXTENDED{});
    MTMODID::MTMODIDINIT(s.mod.ID[0], 11);
    MMODEL::Mod = &s.mod;
    std::vector<dc_sets::TROW> quads;
    for (int q = 0; q < kQuads; ++q) {
      const double L = 2.0 * std::pow(100.0, q / (kQuads - 1.0)), l = L < 20 ? 0.5 : 5.0;
      quads.push_back({L - l, L + l, L + l, L - l, 0, 0, 0, 0});
    }
    std::vector<double> gates;
    for (int g = 0; g < kGates; ++g) gates.push_back(1e-3 * std::pow(1000.0, g / (kGates - 1.0)));
    MDATA::TIPWAVE w;
    for (int t = 0; t < kThreads; ++t) s.sets.push_back(dc_sets::add_dcip(272, 1, quads, gates, w));
    std::vector<double> out(kQuads * (kGates + 1));
    for (int set : s.sets) CALCDCIP(out, kModel, static_cast<int>(out.size()), 14, set, 1, set, set);
    return s;
  }();
  return s;
}

void BM_DcipSoundingColumnTable(benchmark::State& st) {
  const int set = setup().sets[static_cast<std::size_t>(st.thread_index())];
  std::vector<double> out(kQuads * (kGates + 1));
  for (auto _ : st) {
    CALCDCIP(out, kModel, static_cast<int>(out.size()), 14, set, 0, set, set);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(st.iterations());
}

// The same sounding with the column of every kernel call computed anew.
void BM_DcipSoundingColumnPerCall(benchmark::State& st) {
  const int set = setup().sets[0];
  std::vector<double> out(kQuads * (kGates + 1));
  MIPSPACEFREQUENCYRESPONSE::TIPRECORD& R = MIPSPACEFREQUENCYRESPONSE::IPRecord();
  TKERNELSTATE& S = KernelState();
  const auto& T = MEMINV::DataTable;
  for (auto _ : st) {
    int e1 = 0, e2 = 0;
    MIPSPACEFREQUENCYRESPONSE::MIPSPACEFREQUENCYRESPONSEALLOCATEARRAYS(R, e1, e2, set, set, set, nullptr, 10);
    CALCDCRESPONSE(out, kModel, kQuads, 14, set, 0);
    R.MSet = 1;
    const MTMODID::TMODIDEXTENDED& id = dcip::model_of(1, kModel);
    dcip::load_thicknesses(S, id, kModel, false);
    const double widen = std::pow(10.0, 0.4);
    auto kernel = [&](std::complex<double>& v, double f, int column, int, bool&) {
      R.column_ready(column) = 0;
      v = dcip::surface_value(S, R, id, f, column);
    };
    const int f = MDATA::Dat.DataSet[static_cast<std::size_t>(set - 1)].IDataFirst;
    for (int q = 0; q < kQuads; ++q) {
      R.CurDatum = f + q;
      R.column_ready(R.SFDCIndex) = 0;
      double dc = dcip::surface_value(S, R, id, 0.0, R.SFDCIndex).real();
      std::span<double> gates(out.data() + kQuads + q * kGates, kGates);
      MIPFREQUENCY2TIME::MIPFREQ2TIME(dc, gates, kGates, R.TMin / widen, R.TMax * widen, 1,
                                      static_cast<int>(T(f + q, 12)), set, f + q, kernel);
      out[static_cast<std::size_t>(q)] = dc;
    }
    MIPSPACEFREQUENCYRESPONSE::release_tables(R);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(st.iterations());
}

}  // namespace

BENCHMARK(BM_DcipSoundingColumnTable)
    ->Unit(benchmark::kMillisecond)
    ->Threads(1)
    ->Threads(kThreads)
    ->UseRealTime();
BENCHMARK(BM_DcipSoundingColumnPerCall)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
