// The fundamental-mode dispersion curve of a 20-layer earth (Vs 150 to 600
// m/s linear, ν 0.3, ρ 1800 to 2200 kg/m³, 3 m layers) at 60 frequencies
// log-spaced from 1 to 100 Hz, on one core: the galloping root search against
// the plain stepping (the reference) in the same run. "evaluations" counts the
// secular-function values per curve. Run with OPENBLAS_NUM_THREADS=1
// OMP_NUM_THREADS=1 for one-core figures.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "swd/calcfieldsswd.hpp"

namespace {

using namespace MCALCFIELDSSWD;

struct Case {
  TSWDEARTH earth;
  std::vector<double> freq, mode, resp;
  Case() {
    TSWDMODEL m;
    const int n = 20;
    for (int i = 0; i < n; ++i) {
      const double t = double(i) / (n - 1);
      m.Vs.push_back(150 + 450 * t);
      m.Rho.push_back(1800 + 400 * t);
      m.Poisson.push_back(0.3);
      if (i + 1 < n) m.H.push_back(3.0);
    }
    earth = swd_earth(m, 0, 2e-5);
    for (int j = 0; j < 60; ++j) freq.push_back(std::pow(100.0, j / 59.0));
    mode.assign(freq.size(), 1.0);
    resp.resize(freq.size());
  }
};

Case& bench_case() {
  static Case c;
  return c;
}

void run(benchmark::State& state, bool stepped) {
  Case& c = bench_case();
  std::int64_t evaluations = 0;
  for (auto _ : state) {
    evaluations = dispersion_curve(c.earth, c.freq, c.mode, c.resp, stepped);
    benchmark::DoNotOptimize(c.resp.data());
  }
  state.counters["evaluations"] = static_cast<double>(evaluations);
}

void BM_DispersionCurveStepped(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_DispersionCurveStepped)->Unit(benchmark::kMillisecond);

void BM_DispersionCurveGalloped(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_DispersionCurveGalloped)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
