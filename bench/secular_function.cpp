// The Rayleigh secular function of a 20-layer earth (Vs 150 to 600 m/s, ν 0.3,
// ρ 1800 to 2200 kg/m³, 3 m layers) at 20 Hz over wavenumbers from the
// evanescent to the propagating range: the one-wavenumber form (the reference)
// against the lane form in the same run. Items are wavenumbers; "s_per_layer"
// is the time per wavenumber and layer. Run with OPENBLAS_NUM_THREADS=1
// OMP_NUM_THREADS=1 for one-core figures.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "swd/calcfieldsswd.hpp"

namespace {

using MCALCFIELDSSWD::kSecularLanes;

struct Earth {
  std::vector<double> h, vs, vp, rho;
  std::vector<double> k;  // a block of wavenumbers, a multiple of kSecularLanes
  double omega = 2 * M_PI * 20;
  Earth() {
    const int n = 20;
    for (int i = 0; i < n; ++i) {
      const double t = double(i) / (n - 1);
      vs.push_back(150 + 450 * t);
      vp.push_back(vs.back() * std::sqrt((2 - 0.6) / (1 - 0.6)));
      rho.push_back(1800 + 400 * t);
      h.push_back(3.0);
    }
    for (int j = 0; j < 256; ++j) k.push_back(omega / (140 + 600.0 * j / 256));
  }
};

const Earth& earth() {
  static const Earth e;
  return e;
}

void set_counters(benchmark::State& state, std::size_t per_iteration) {
  const double n = double(state.iterations()) * double(per_iteration);
  state.SetItemsProcessed(static_cast<std::int64_t>(n));
  // Seconds per wavenumber and layer (shown with the prefix n for ns).
  state.counters["s_per_layer"] = benchmark::Counter(
      n * double(earth().vs.size()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SecularOneWavenumber(benchmark::State& state) {
  const Earth& e = earth();
  const int n = static_cast<int>(e.vs.size());
  for (auto _ : state) {
    double sum = 0;
    for (double k : e.k) {
      double v;
      MCALCFIELDSSWD::MATRIX_FUN(k, n, e.h.data(), e.vs.data(), e.vp.data(), e.rho.data(), e.omega, v, 0);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  set_counters(state, e.k.size());
}
BENCHMARK(BM_SecularOneWavenumber);

void BM_SecularLanes(benchmark::State& state) {
  const Earth& e = earth();
  const int n = static_cast<int>(e.vs.size());
  double v[kSecularLanes];
  for (auto _ : state) {
    double sum = 0;
    for (std::size_t j = 0; j < e.k.size(); j += kSecularLanes) {
      MCALCFIELDSSWD::matrix_fun_lanes(&e.k[j], n, e.h.data(), e.vs.data(), e.vp.data(), e.rho.data(),
                                       e.omega, v, 0);
      sum += v[0];
    }
    benchmark::DoNotOptimize(sum);
  }
  set_counters(state, e.k.size());
}
BENCHMARK(BM_SecularLanes);

}  // namespace

BENCHMARK_MAIN();
