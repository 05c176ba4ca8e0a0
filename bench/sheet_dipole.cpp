// Vertical dipole field at one receiver, all components (three integrals or
// three filter tables per dipole), on both routes at the route threshold: the
// filter tables at induction number 14.9 and the integrals between Bessel zeros
// at 15.1, in a three-layer host (1, 10, 100 Ohm m under 30 and 50 m), dipole at
// 5 m depth, receiver 100 m off at 40 m depth. Each route is the other's
// reference (they agree to 1e-4 there).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include "forward/kernels/kernel_state.hpp"
#include "sheets/inputsheetmodule.hpp"
#include "sheets/sheet_arrays.hpp"
#include "sheets/sheetstate.hpp"
#include "sheets/source1d.hpp"

namespace {

constexpr double kR = 105.94810050208545;  // dipole-receiver distance, m

TKERNELSTATE& host(double N) {
  const double f = (N / kR) * (N / kR) / (1.2566370761211003e-6 * 1.0) / (2 * M_PI);
  SheetState().SheetFreq = f;
  int st = 2;
  const std::vector<double> rho{1, 10, 100};
  INPUTSHEETMODULE::INPUTSHEET(st, 1, 1, 3, rho, std::vector<double>(3, 1.0), std::vector<double>{30, 50});
  TKERNELSTATE& S = KernelState();
  for (int l = 1; l <= 3; ++l) S.Sigma[l] = 1.0 / rho[l - 1];
  S.Thick[1] = 30;
  S.Thick[2] = 50;
  S.Omega = 2 * M_PI * f;
  S.TxX = S.TxY = 0;
  S.TxZ = 5;
  return S;
}

void run(benchmark::State& st, double N, int stype) {
  TKERNELSTATE& S = host(N);
  model_arrays::ColMajor<double, 2> x, y, z;
  x.assign({1, 1});
  y.assign({1, 1});
  z.assign({1, 1});
  x(1, 1) = 80, y(1, 1) = 60, z(1, 1) = 40;
  sheets::TRXFIELDS F;
  F.assign(1, 1, 1);
  // The integration route writes two lines per receiver and component: to
  // /dev/null while timing.
  std::fflush(stdout);
  const int saved = dup(1), null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  for (auto _ : st) {
    S.NewModel = 1;
    SOURCE1DSHEETMOD::VDIP1D(S, 1, 1, 1, SOURCE1DSHEETMOD::CompRequest{1, 1, 1, 1, 1, 1}, x, y, z, F, stype);
    benchmark::DoNotOptimize(F[1](1, 1, 1));
  }
  std::fflush(stdout);
  dup2(saved, 1);
  close(null);
  close(saved);
  // Three evaluations per dipole: two pairs and Hz (VMD) or Ez (VED).
  st.counters["s_per_component"] = benchmark::Counter(
      static_cast<double>(st.iterations()) * 3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_VDip1DFilterRoute(benchmark::State& st) { run(st, 14.9, static_cast<int>(st.range(0))); }
void BM_VDip1DIntegrationRoute(benchmark::State& st) { run(st, 15.1, static_cast<int>(st.range(0))); }

BENCHMARK(BM_VDip1DFilterRoute)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VDip1DIntegrationRoute)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
