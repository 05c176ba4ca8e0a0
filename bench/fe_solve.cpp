// Two-dimensional finite-element solve of one frequency with sensitivities:
// 161 x 31 nodes, 40 surface electrodes, 200 quadrupoles, complex
// conductivities, on one core with one BLAS thread. The direct-solver layer
// against the profile (skyline) reference in the same run; the counter
// ms_per_wavenumber is the time of one call over its wavenumbers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <vector>

#include "electrical/cr2.hpp"
#include "electrical/fe2d_fixture.hpp"

namespace {

using fe2d_test::cplx;

struct Problem {
  CR2::TCR2INPUT in;
  MIP2DJACOBIAN::TIP2DKERNELS store;
  std::vector<cplx> resp;
};

Problem make_problem() {
  std::vector<double> x, z;
  for (int i = 0; i < 161; ++i) x.push_back(2.0 * i);
  double step = 0.5;
  z.push_back(0.0);
  for (int j = 1; j < 31; ++j, step *= 1.12) z.push_back(z.back() + step);
  const int ny = static_cast<int>(z.size());
  std::vector<int> elec;
  for (int e = 0; e < 40; ++e) elec.push_back(fe2d_test::node(1 + 4 * e, 1, ny));
  std::vector<fe2d_test::Quad> quads;
  for (int n = 1; quads.size() < 200; ++n)  // dipole-dipole, growing separations
    for (int a = 1; a + n + 2 <= 40 && quads.size() < 200; a += 1)
      quads.push_back({a, a + 1, a + n + 1, a + n + 2});
  const auto sigma = [](int i, int j) {
    return cplx(0.01 * (1.0 + 0.5 * std::sin(0.1 * i + 0.3 * j)), 0.001 * std::cos(0.05 * i));
  };
  const auto cell = [](int i, int j) { return ((i - 1) / 4) * 10 + std::min((j - 1) / 3, 9) + 1; };
  const int ncell = 40 * 10;
  Problem p{fe2d_test::make_record(x, z, elec, quads, sigma, cell, ncell),
            fe2d_test::make_store(static_cast<int>(quads.size()), ncell, 1), std::vector<cplx>(quads.size())};
  return p;
}

void run(benchmark::State& st, CR2::TSolverPath path, bool sens) {
  fe2d_test::single_blas_thread();
  Problem p = make_problem();
  p.in.DoSens = sens;
  double ms = 0.0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    CR2::FORJAC(p.in, p.resp, p.store, 1, 1.0, path);
    benchmark::DoNotOptimize(p.resp.data());
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  st.counters["ms_per_wavenumber"] = benchmark::Counter(ms / p.in.NKwn, benchmark::Counter::kAvgIterations);
  st.counters["wavenumbers"] = p.in.NKwn;
}

// With sensitivities (the run's case), then the responses alone (the solves).
void BM_ForJacLayer(benchmark::State& st) { run(st, CR2::TSolverPath::Layer, true); }
void BM_ForJacProfileReference(benchmark::State& st) { run(st, CR2::TSolverPath::Profile, true); }
void BM_ResponsesLayer(benchmark::State& st) { run(st, CR2::TSolverPath::Layer, false); }
void BM_ResponsesProfileReference(benchmark::State& st) { run(st, CR2::TSolverPath::Profile, false); }

BENCHMARK(BM_ForJacLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForJacProfileReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResponsesLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResponsesProfileReference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
