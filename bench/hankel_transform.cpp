// J0/J1 Hankel transforms of a 20-layer TE reflection kernel (1 kHz) over the
// radius grid 1 m .. 1 km: the lagged convolution with its kernel cache
// (CCONVJ01, J0 then J1 of the same kernel with reuse) against the simple form
// that sums all 301 filter terms per radius and evaluates the kernel for each.
// Counters: kernel evaluations per transform pair and radii per call.
// The quadrature road (zero_quadrature.hpp) of one radius, 1 km at r/delta = 10
// (10 kHz, skin depth 100 m) against the filter's transform of the same kernel
// over the one radius.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>

#include "forward/transforms/hankel_transforms.hpp"
#include "forward/transforms/zero_quadrature.hpp"
#include "numerics/special_functions.hpp"

namespace {

using cd = std::complex<double>;

struct Layered {
  static constexpr int kLayers = 20;
  double sigma[kLayers];
  double thick[kLayers - 1];
  double omega = 2 * 3.141592653589793 * 1000.0;
  long evaluations = 0;
  Layered() {
    for (int j = 0; j < kLayers; ++j) sigma[j] = 0.01 * (1.0 + 0.5 * std::sin(0.7 * j));
    for (int j = 0; j < kLayers - 1; ++j) thick[j] = 5.0 + j;
  }
  // r_TE(lambda) lambda: the TE reflection coefficient at the surface by the
  // admittance recursion from the basement upward.
  cd operator()(double lambda, int) {
    ++evaluations;
    const double mu0 = 1.2566370614359173e-6;
    const double l2 = lambda * lambda;
    cd Y = std::sqrt(cd(l2, omega * mu0 * sigma[kLayers - 1]));
    for (int j = kLayers - 2; j >= 0; --j) {
      const cd u = std::sqrt(cd(l2, omega * mu0 * sigma[j]));
      cd t, e;
      SCTANH(u * thick[j], t, e);
      Y = u * (Y + u * t) / (u + Y * t);
    }
    return (lambda - Y) / (lambda + Y) * lambda;
  }
};

void BM_LaggedConvolution(benchmark::State& state) {
  Layered k;
  long calls = 0;
  for (auto _ : state) {
    double tol = 1e-6;
    int flag = 0;
    CCONVJ01(0, 1.0, 1000.0, k, -1, tol, 1, flag);
    CCONVJ01(1, 1.0, 1000.0, k, 1, tol, 1, flag);
    benchmark::DoNotOptimize(HankelResults().HankelValue[0]);
    ++calls;
  }
  state.counters["kernel_evals_per_pair"] = double(k.evaluations) / double(calls);
  state.counters["radii"] = HankelResults().HankelNR;
}

void BM_DirectReference(benchmark::State& state) {
  Layered k;
  long calls = 0;
  cd out[2][hankel::kMaxRadii];
  for (auto _ : state) {
    for (int mode = 0; mode < 2; ++mode) {
      const auto& c = mode == 0 ? J0BLK10PI4 : J1BLK10PI4;
      for (int n = 0; n <= 30; ++n) {
        const double r = std::pow(10.0, n / 10.0);
        cd s = 0.0;
        for (int i = 0; i < 301; ++i) {
          const double lambda = std::pow(10.0, (i - 200) / 10.0) / r;
          s += c[i] * lambda * k(lambda, 0);
        }
        out[mode][n] = s / r;
      }
    }
    benchmark::DoNotOptimize(out[0][0]);
    ++calls;
  }
  state.counters["kernel_evals_per_pair"] = double(k.evaluations) / double(calls);
  state.counters["radii"] = 31;
}

// The kernel at 10 kHz on 0.025 S/m: skin depth 100 m.
Layered at_10kHz() {
  Layered k;
  k.omega = 2 * 3.141592653589793 * 1e4;
  for (double& s : k.sigma) s = 0.025;
  return k;
}

void BM_QuadratureOneRadius(benchmark::State& state) {
  Layered k = at_10kHz();
  long calls = 0;
  for (auto _ : state) {
    const hankel::QuadratureResult q = hankel::zero_quadrature(0, 1000.0, k, 1, 4.0 / 100.0, 0.0, 1e-8);
    benchmark::DoNotOptimize(q.value);
    ++calls;
  }
  state.counters["kernel_evals"] = double(k.evaluations) / double(calls);
}

void BM_FilterOneRadius(benchmark::State& state) {
  Layered k = at_10kHz();
  long calls = 0;
  for (auto _ : state) {
    double tol = 1e-6;
    int flag = 0;
    CCONVJ01(HankelResults(), hankel::Table::Accurate, 0, 1000.0, 1000.0, k, -1, tol, 1, flag);
    benchmark::DoNotOptimize(HankelResults().HankelValue[0]);
    ++calls;
  }
  state.counters["kernel_evals"] = double(k.evaluations) / double(calls);
}

BENCHMARK(BM_LaggedConvolution)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QuadratureOneRadius)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilterOneRadius)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
