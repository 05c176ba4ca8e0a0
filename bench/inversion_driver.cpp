// The inversion driver over 2,000 laterally constrained three-layer soundings,
// three iterations (Jacobian, damped steps, trial forwards, norms, stores and
// the result file), at 1 thread and at all cores: sounding-iterations per
// second per core, and the parallel efficiency rate(N) / (N rate(1)).
//
// The soundings' forward is a stand-in of the shape of a transient response
// through a digital filter: per gate a 120-point filter sum over a three-layer
// apparent-resistivity curve (a few thousand transcendental calls per
// response, about 1 % of a real transient sounding). With so cheap a forward
// the figure shows what the driver and the damped step solver add around the
// forward calls. The reference form is the same run at one thread.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/run_flags.hpp"
#include "inversion/eminv.hpp"
#include "inversion/memstd.hpp"
#include "inversion/mmakeg.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"

namespace {

constexpr int kSoundings = 2000;
constexpr int kLayers = 3;
constexpr int kPar = 2 * kLayers - 1;
constexpr int kGates = 20;
constexpr int kFilter = 120;
constexpr int kIterations = 3;

double gate_time(int g) { return 1e-5 * std::pow(10.0, 0.15 * g); }

// Three-layer apparent resistivity at diffusion depth delta (m): the layers
// weighted by the share of the depth range each covers.
double rho_a(std::span<const double> x, double delta) {
  const double h1 = x[3], h2 = x[3] + x[4];
  const double w1 = delta * delta / (delta * delta + h1 * h1);
  const double w2 = delta * delta / (delta * delta + h2 * h2);
  return x[0] * (1.0 - w1) + x[1] * (w1 - w2) + x[2] * w2;
}

// dB/dt-like decay of each gate: a filter sum over diffusion depths around
// the gate's own.
void sounding(std::span<double> Fwr, std::span<const double> x, int&, int, int, int, int, int, int&, bool,
              bool, bool) {
  for (std::size_t g = 0; g < Fwr.size(); ++g) {
    const double t = gate_time(static_cast<int>(g));
    double s = 0.0;
    for (int k = 0; k < kFilter; ++k) {
      const double u = -3.0 + 6.0 * k / (kFilter - 1);
      const double delta = 500.0 * std::sqrt(t * 100.0) * std::exp(0.5 * u);
      s += std::exp(-0.5 * u * u) * std::pow(rho_a(x, delta), -1.5);
    }
    Fwr[g] = s * std::pow(t, -2.5) * 1e-12;
  }
}

MMODEL::TMOD g_mod;

// The model set, its data sets and observed data (the stand-in forward of a
// true model with a +-3 % pattern), the settings of the run.
void build() {
  MPARVELOINC::INITCON();
  MCONIO::INITORGCONVALUES();
  namespace O = OrgConValues;
  O::CalcAnalysis = 0;
  O::DOI = 0;
  O::OutputGen = 0;
  NIte = kIterations;
  MERROR::LogUnit = 97;  // no open unit: the log lines are dropped
  MERROR::IteUnit = 0;

  g_mod = MMODEL::TMOD{};
  MMODEL::Mod = &g_mod;
  MDATA::Dat = MDATA::TDAT{};
  const int npar = kSoundings * kPar;
  g_mod.NSModel = 2;
  for (int m = 1; m <= kSoundings; ++m) {
    MDATA::ALLOCATETDAT(MDATA::Dat);
    MDATA::TDATASET& s = MDATA::Dat.DataSet[static_cast<std::size_t>(m - 1)];
    s.DType = MDATA::kDTypeTEM;
    s.NData = kGates;
    s.IDataFirst = (m - 1) * kGates + 1;
    s.IDataLast = m * kGates;
    MDATA::Dat.SetModel(1, m) = m;
    MDATA::Dat.SetModel(2, m) = 1;
    MTMODID::TMODIDEXTENDED id;
    MTMODID::MTMODIDINIT(id, 1);
    id.NLay = kLayers;
    id.NPar = kPar;
    id.ParOffset = (m - 1) * kPar + 1;
    id.DepthOffset = (m - 1) * (kLayers - 1) + 1;
    id.NSModel = 2;
    id.FirstSet = id.LastSet = m;
    g_mod.ID.push_back(id);
    g_mod.XYZ.push_back({50.0 * (m - 1), 0.0, 0.0, 0.0, 0.0});
    for (double v : {50.0, 50.0, 50.0, 15.0, 30.0}) g_mod.ParPrior.push_back(v);
    for (int t : {1, 1, 1, 2, 2}) g_mod.ParTypeT.push_back(t);
  }
  g_mod.NModels = kSoundings;
  g_mod.NParT = npar;
  g_mod.NDepthT = kSoundings * (kLayers - 1);
  g_mod.StdPar.assign(static_cast<std::size_t>(npar), -1.0);
  g_mod.DepthPrior.assign(static_cast<std::size_t>(g_mod.NDepthT), -1.0);
  g_mod.StdDepth.assign(static_cast<std::size_t>(g_mod.NDepthT), -1.0);
  g_mod.SModelSP.ZeroBased = true;
  MSMAT::SMATCREATE(g_mod.SModelSP, npar, 2, "SModelSP");
  MSMAT::SMATCREATE(g_mod.SDepthSP, g_mod.NDepthT, 2, "SDepthSP");
  int st = 0;
  for (int p = 1; p <= npar - kPar; ++p) MSMAT::SMATADD_REAL(g_mod.SModelSP, 1.3, p - 1, 1, st);
  MSMAT::SMATFINALIZE(g_mod.SModelSP);
  MDATA::Dat.NDataT = kSoundings * kGates;
  MDATA::Dat.NDS = kSoundings;
  MDATA::Dat.HasTEM = 1;
  g_mod.ModelFile = (std::filesystem::temp_directory_path() / "terrasond_bench_inversion.mod").string();

  MEMINV::MEMINVRELEASE();
  MEMINV::NMaxData = MDATA::Dat.NDataT + 1;
  MEMINV::MEMINVINITMEMORY();
  const std::vector<double> truth = {100.0, 10.0, 300.0, 20.0, 40.0};
  std::vector<double> d(kGates);
  int n = kGates, init = 1;
  sounding(d, truth, n, kPar, 1, 1, 1, -1, init, false, false, false);
  for (int i = 1; i <= MDATA::Dat.NDataT; ++i) {
    const int g = (i - 1) % kGates;
    MEMINV::DataTable(i, 1) = gate_time(g);
    MEMINV::DataTable(i, 2) = d[static_cast<std::size_t>(g)] * (1.0 + 0.03 * ((i % 3) - 1));
    MEMINV::DataTable(i, 3) = 0.03;
  }
}

void set_threads(int threads) {
  MPARALLEL::NCPU = MPARALLEL::NCPUsLow = MPARALLEL::NCPUouter = threads;
  MPARALLEL::UseNested = 0;
  MPARALLEL::NCPUInner = 1;
  MPARALLEL::NCPUInnerLow = 0;
  OrgConValues::NCPUs = threads;
  omp_set_num_threads(threads);
}

void BM_InversionDriver(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    build();
    set_threads(threads);
    state.ResumeTiming();
    EMINV(sounding);
  }
  std::filesystem::remove(std::filesystem::temp_directory_path() / "terrasond_bench_inversion.emo");
  const double work = static_cast<double>(kSoundings) * kIterations;
  state.counters["sounding-ite/s"] = benchmark::Counter(work, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["sounding-ite/s/core"] = benchmark::Counter(work / threads,
                                                             benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_InversionDriver)->Arg(1)->Arg(omp_get_num_procs())->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
