// The reference form of the transient benchmarks: the bare cosine/sine
// transform of a sounding's time kernel over its gate times (10 us to 10 ms)
// widened by four filter spacings each side, accuracy 1e-6, on the records the
// caller prepared, every change flag set anew for each pass.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>

#include "forward/fem/source_state.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/transforms/frequency_to_time.hpp"

namespace bench_tem {

using TimeKernel = void (*)(TKERNELSTATE&, TSOURCESTATE&, std::complex<double>&, double, int, int, bool&);

// The benchmark loop of TRANSCS of Kernel at filter density p (1/decade).
template <TimeKernel Kernel>
void bare_transcs(benchmark::State& st, TKERNELSTATE& S, TSOURCESTATE& F, int p) {
  const double widen = std::pow(10.0, 4.0 / p);
  for (auto _ : st) {
    S.NewModel = S.NewTx = S.NewRx = 1;
    double eps = 1e-6;
    int err = 0;
    TRANSCS(
        S.Transforms, 1e-5 / widen, 1e-2 * widen,
        [&](std::complex<double>& v, double f, int i, int m, bool& g) { Kernel(S, F, v, f, i, m, g); }, eps,
        0, p, true, false, err);
    benchmark::DoNotOptimize(S.Transforms.CosSin.TransientValues.data());
  }
}

}  // namespace bench_tem
