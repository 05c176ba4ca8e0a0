// One central-loop frequency response (Hz on the axis of a 19.95 m loop on the
// surface, 0.5 m above its centre) of a 30-layer earth, per frequency, on one core: CLOOP (adaptive
// truncation, per-wavenumber caches, guarded recursion) against a simple
// reference form, the full 301-point filter sum with a plain tanh impedance
// recursion at every abscissa. The counter rel_diff is the largest relative
// difference of the two over the frequencies of the run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <vector>

#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/loops.hpp"
#include "forward/transforms/filter_tables.hpp"
#include "forward/transforms/hankel_transforms.hpp"
#include "support/thirty_layer_earth.hpp"

namespace {

using cd = std::complex<double>;
const double kA = std::pow(10.0, 1.3);  // loop radius on the radius grid (19.95 m)
using bench_earth::kNLay;
constexpr double kRxZ = -0.5;  // receiver height above the loop, m (z down)

void set_model(double f) {
  TKERNELSTATE& S = KernelState();
  bench_earth::set_thirty_layers(S);
  S.Omega = 2.0 * M_PI * f;
  S.LoopRadius = kA;
  S.RxType = kernel::kHz;
  S.TxX = S.TxY = S.TxZ = S.RxX = S.RxY = 0.0;
  S.RxZ = kRxZ;
  S.NewModel = S.NewTx = S.NewRx = 1;
}

cd cloop(double f) {
  set_model(f);
  int flag;
  CLOOP(kA, kA, -1, flag);
  return HankelResults().HankelValue[0];
}

// Reference: Hz = (a/2) (1/a) sum_i c_i K(lambda_i) with the accurate pair
// J1BLK10PI2, K = lambda^2 (1 + R0) e / u0, e = exp(u0 RxZ),
// lambda_i = 10^((i - 200)/10) / a, R0 from the textbook admittance recursion.
cd reference(double f) {
  set_model(f);
  const TKERNELSTATE& S = KernelState();
  const double w = S.Omega, mu0 = phys::kMu0;
  std::vector<cd> k2(kNLay + 1);
  for (int l = 1; l <= kNLay; ++l)
    k2[l] = cd(w * w * mu0 * phys::kEps0Kernel * S.Epsi[l], -w * mu0 * S.Sigma[l].real());
  cd sum = 0.0;
  for (int i = 0; i <= 300; ++i) {
    const double lambda = std::pow(10.0, (i - 200) / 10.0) / kA;
    const cd u0 = std::sqrt(cd(lambda * lambda - w * w * phys::kMu0Eps0Kernel, 0.0));
    cd Y = std::sqrt(lambda * lambda - k2[kNLay]);
    for (int l = kNLay - 1; l >= 1; --l) {
      const cd ul = std::sqrt(lambda * lambda - k2[l]);
      const cd t = std::tanh(ul * S.Thick[l]);
      Y = ul * (Y + ul * t) / (ul + Y * t);
    }
    const cd R0 = (u0 - Y) / (u0 + Y);
    sum += J1BLK10PI2[i] * lambda * lambda * (1.0 + R0) * std::exp(u0 * kRxZ) / u0;
  }
  return sum * 0.5;
}

const std::vector<double> kFreqs = {1.0, 10.0, 100.0, 1e3, 1e4, 1e5};

double largest_difference() {
  double d = 0.0;
  for (double f : kFreqs) {
    const cd a = cloop(f), b = reference(f);
    d = std::max(d, std::abs(a - b) / std::abs(b));
  }
  return d;
}

void BM_CLoop30Layers(benchmark::State& state) {
  size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(cloop(kFreqs[k++ % kFreqs.size()]));
  state.counters["rel_diff"] = largest_difference();
}
BENCHMARK(BM_CLoop30Layers);

void BM_Reference30Layers(benchmark::State& state) {
  size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(reference(kFreqs[k++ % kFreqs.size()]));
}
BENCHMARK(BM_Reference30Layers);

}  // namespace

BENCHMARK_MAIN();
