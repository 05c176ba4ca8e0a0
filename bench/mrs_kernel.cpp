// The kernel of the example MRS sounding (50 m square loop, three layers of
// 100 ohm-m, the default grid settings) computed at 1 and 4 threads, in planes
// per second (goal: an efficiency of at least 0.8 at 4 threads), and a call that
// reuses the cached kernel (goal: at most 1 % of a computing call).
#include <benchmark/benchmark.h>

#include <vector>

#include <cmath>

#include "driver/mconio.hpp"
#include "driver/mparveloinc.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "model/mmrs_loops.hpp"
#include "model/mtmodid.hpp"
#include "mrs/calcfieldsmrs.hpp"
#include "mrs/mmrsprocedures.hpp"
#include "mrs/mrs_records.hpp"
#include "support/threads.hpp"

namespace {

// The example's set 1 of model 1, built in memory.
struct Example {
  // MMODEL::Mod points at this member, so the object must stay in place as long as the model is
  // used.
  MMODEL::TMOD mod;
  std::vector<double> pars{100, 100, 100, 0.05, 0.3, 0.05, 0.05, 0.2, 0.1, 5, 20};
  std::vector<double> resp;
  int set = 1;
  Example() {
    MPARVELOINC::INITCON();
    MCONIO::INITORGCONVALUES();  // the default grid settings
    MEMINV::NMaxData = 100;
    MEMINV::MEMINVINITMEMORY();
    MMODEL::Mod = &mod;
    mod.ID.resize(1);
    MTMODID::MTMODIDINIT(mod.ID[0], 131);
    MTMODID::MTMODIDUPLOAD(mod.ID[0], pars);
    MDATA::ALLOCATETDAT(MDATA::Dat);
    MDATA::Dat.NDS = 1;
    MDATA::Dat.SetModel(1, 1) = 1;
    MMRS::MRSLoops.assign(1, {});
    MMRS::RxLoops.assign(1, {});
    // The third value is the field whose proton Larmor frequency is 2000 Hz, 2 pi 2000 / 2.67518e8
    // = 4.70e-5 T. It has to change together with the -2000 beside it.
    MMRS::EarthField.assign(1, {60.0, 0.0, 6.283185307179586 * 2000.0 / 2.67518e8, -2000.0});
    MMRS::TwoLoopsFlag.assign(1, 0);
    MMRS::TwoLoops.assign(1, 0);
    MMRS::SetPulseLength.assign(1, 0.04);
    MMRS::SetTemperature.assign(1, 293.15);
    MMRS::TMRSLOOP& tx = MMRS::MRSLoops[0];
    mrs_test::square_corners(tx, 50.0);
    tx.NTurns = 1;
    int row = 1;
    for (int i = 0; i < 16; ++i) {
      // Sixteen log-spaced values from 0.1 to 10, each about 1.36 times the one before.
      const double q = 0.1 * std::pow(100.0, i / 15.0);
      tx.QValue.push_back(q);
      tx.QCount.push_back(4);
      // Rows count from 1 and each q owns four consecutive ones, so QFirst runs 1, 5, ..., 61.
      tx.QFirst.push_back(row);
      for (double t : {0.01, 0.03, 0.06, 0.12}) {
        MEMINV::DataTable(row, 1) = t;
        MEMINV::DataTable(row, 4) = q;
        MEMINV::DataTable(row, 6) = 1;
        ++row;
      }
    }
    tx.NQ = 16;
    MDATA::TDATASET& h = MDATA::Dat.DataSet[0];
    // row has moved one past the last filled row: it ends at 65, giving 64 data in the inclusive
    // range 1 to 64.
    h.NData = row - 1;
    h.IDataFirst = 1;
    h.IDataLast = row - 1;
    MMRSPROCEDURES::MMRSINITQ();
    MTMODID::MTMODIDUPLOAD(mod.ID[0], pars);
    resp.resize(static_cast<std::size_t>(h.NData));
  }
  void run() {
    int flag = 1;
    CALCMRS(resp, pars, static_cast<int>(resp.size()), static_cast<int>(pars.size()), set, flag, -1);
  }
};

// Built on first use and shared by both benchmarks, so the global tables are filled once.
Example& example() {
  static Example e;
  return e;
}

void BM_KernelComputed(benchmark::State& state) {
  Example& e = example();
  test_support::set_threads(static_cast<int>(state.range(0)), false);
  std::size_t planes = 0;
  for (auto _ : state) {
    // Dropped inside the timed loop, otherwise every pass after the first would reuse the kernel.
    MMRSPROCEDURES::RESETKERNELCACHE();
    e.run();
    benchmark::DoNotOptimize(e.resp.data());
    // Overwritten, not summed: the iteration-invariant rate below multiplies by the iteration
    // count itself.
    planes = MMRSPROCEDURES::PLAINKERNEL(1, e.set).ZDisc.size();
  }
  state.counters["planes_per_s"] = benchmark::Counter(static_cast<double>(planes),
                                                      benchmark::Counter::kIsIterationInvariantRate);
  test_support::set_threads(1);
}

void BM_KernelReused(benchmark::State& state) {
  Example& e = example();
  // This untimed call fills the cache, so the loop times reuse alone even when this benchmark is
  // run by itself.
  e.run();
  for (auto _ : state) {
    e.run();
    benchmark::DoNotOptimize(e.resp.data());
  }
}

// Wall time is needed because the main thread's CPU time would leave out the other threads' work.
// An efficiency of 0.8 means 3.2 times the one-thread planes_per_s.
BENCHMARK(BM_KernelComputed)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KernelReused)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
