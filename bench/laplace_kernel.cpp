// Real layered-earth kernel of the inverse-Laplace transform for a block of 128
// wavenumbers over a 20-layer earth: the block form (layer loop outside,
// wavenumbers inside) against the simple form that runs the whole recursion for
// one wavenumber at a time. Argument 1: four permeable layers (the permeable
// admittances and the static image). Counter: wavenumbers per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/resp2_laplace.hpp"

namespace {

struct Block {
  std::vector<double> lambda, lambda2, out;
  explicit Block(bool permeable) : lambda(128), lambda2(128), out(128) {
    TKERNELSTATE& S = KernelState();
    S.NLay = 20;
    for (int l = 1; l <= 20; ++l) {
      S.Sigma[l] = 0.01 * (1.0 + 0.5 * std::sin(0.7 * l));
      S.MyR[l] = permeable && l >= 3 && l <= 6 ? 1.5 : 1.0;
      if (l < 20) S.Thick[l] = 5.0 + l;
    }
    S.TxZ = S.RxZ = -1.0;
    for (int i = 0; i < 128; ++i) {
      lambda[i] = std::pow(10.0, (i - 90) / 10.0);
      lambda2[i] = lambda[i] * lambda[i];
    }
  }
};

void BM_KernelBlock(benchmark::State& state) {
  Block B(state.range(0) != 0);
  for (auto _ : state) {
    RESP2_LAPLACE::KERNEL_BLOCKVERSION(B.lambda.data(), B.lambda2.data(), B.out.data(), 1, 1e4, 128);
    benchmark::DoNotOptimize(B.out.data());
  }
  state.counters["lambda/s"] = benchmark::Counter(128.0 * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_KernelOneByOne(benchmark::State& state) {
  Block B(state.range(0) != 0);
  for (auto _ : state) {
    for (int i = 0; i < 128; ++i)
      RESP2_LAPLACE::KERNEL_BLOCKVERSION(&B.lambda[i], &B.lambda2[i], &B.out[i], 1, 1e4, 1);
    benchmark::DoNotOptimize(B.out.data());
  }
  state.counters["lambda/s"] = benchmark::Counter(128.0 * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_KernelBlock)->Arg(0)->Arg(1);
BENCHMARK(BM_KernelOneByOne)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
