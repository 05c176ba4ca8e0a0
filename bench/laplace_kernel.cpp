// Real layered-earth kernel of the inverse-Laplace transform for a block of 128
// wavenumbers over a 20-layer earth: the block form (layer loop outside,
// wavenumbers inside) against the simple form that runs the whole recursion for
// one wavenumber at a time. Argument 1: four permeable layers (the permeable
// admittances and the static image). Counter: wavenumbers per second.
// The central loop's impulse over the same earth, 10 us to 10 ms: the inversion
// of dF/ds (the kernel's recursion carried with its derivative) against the
// simple form, a central difference of the step at t (1 +- 1e-3); counter: their
// largest relative difference up to 0.1 ms (later the difference quotient
// magnifies the step's own rounding: 2e-3 at 0.16 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/resp2_laplace.hpp"
#include "forward/transforms/frequency_to_time.hpp"
#include "forward/transforms/mhankfilt.hpp"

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

// Loop of 20 m over the earth of Block, and the impulse at the times of the
// grid 10 us .. 10 ms (5 per decade) by either road.
std::vector<double> loop_impulse(bool byDerivative) {
  Block B(false);
  TKERNELSTATE& S = KernelState();
  MHANKFILT::INITHANKELFILTERS();
  RESP2_LAPLACE::RESP2_LAPLACE_INIT(12);
  RESP2_LAPLACE::LaplaceState().LaplaceFilter = MHANKFILT::GETHANKELFILTER(1.0, 0.0, 0.5, 10);
  S.LoopRadius = 20.0;
  S.PrimaryFieldFactor = 0.0;
  S.RxType = 3;
  double st = 0.0;
  int ierr = 0;
  const TCOSSINSTATE& T = CosSinState();
  std::vector<double> out;
  if (byDerivative) {
    S.Transforms.TxWaveCode = kTxWaveImpulse;
    RESP2_LAPLACE::TKLOOP_LAPLACE(1e-5, 1e-2, 5, 1e-6, ierr, st);
    out.assign(T.TransientValues.begin(), T.TransientValues.begin() + T.TransientN);
  } else {
    S.Transforms.TxWaveCode = kTxWaveStep;
    const double d = 1e-3;
    for (int k = 0; k < 18; ++k) {
      const double t = 1e-5 * std::pow(10.0, k / 5.0);
      RESP2_LAPLACE::TKLOOP_LAPLACE(t * (1 + d), t * (1 + d), 10, 1e-6, ierr, st);
      const double up = T.TransientValues[0];
      RESP2_LAPLACE::TKLOOP_LAPLACE(t * (1 - d), t * (1 - d), 10, 1e-6, ierr, st);
      out.push_back((up - T.TransientValues[0]) / (2 * d * t));
    }
  }
  S.Transforms.TxWaveCode = kTxWaveStep;
  return out;
}

void BM_LoopImpulse(benchmark::State& state) {
  const bool byDerivative = state.range(0) == 0;
  std::vector<double> v;
  for (auto _ : state) {
    v = loop_impulse(byDerivative);
    benchmark::DoNotOptimize(v.data());
  }
  const std::vector<double> a = loop_impulse(true), b = loop_impulse(false);
  double diff = 0.0;
  for (int k = 0; k <= 5; ++k) diff = std::max(diff, std::abs(a[k] / b[k] - 1.0));
  state.counters["rel_diff"] = diff;
  state.SetLabel(byDerivative ? "dF/ds" : "step difference");
}

BENCHMARK(BM_KernelBlock)->Arg(0)->Arg(1);
BENCHMARK(BM_LoopImpulse)->Arg(0)->Arg(1);
BENCHMARK(BM_KernelOneByOne)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
