// The cumulated approximate analysis of the depth of investigation on a
// transposed Jacobian of 200 DOI models (24 layers, 4 parameter kinds, 30 data
// each), against a plain form of the same numbers in the same run: per layer
// the half-space derivatives summed again over all layers below, every value
// looked up by row and column, the normal matrix inverted with the same LAPACK
// calls. Then the analysis at 1 thread and at all cores.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "driver/mparallel.hpp"
#include "inversion/doi/pendepth.hpp"
#include "numerics/blas_lapack.hpp"
#include "sparse/msmat.hpp"

namespace {

constexpr int kModels = 200, kLayers = 24, kKinds = 4, kData = 30;

MSMAT::TSPARSEMATCONTAINER g_jacobian;
TDOICAAINPUT g_input;

void build() {
  if (g_jacobian.nRows > 0) return;
  TDOICAAINPUT& in = g_input;
  in.K = kLayers;
  in.P = kKinds;
  in.NM = kModels;
  in.ND = kModels * kData;
  in.NP.assign(kModels, kKinds);
  in.Centres.assign({kLayers, kModels});
  for (int m = 1; m <= kModels; ++m) {
    in.LayerStart.push_back(1 + (m - 1) * kLayers * kKinds);
    for (int l = 1; l <= kLayers; ++l) in.Centres(l, m) = 2.0 * l - 1.0;
  }
  in.Observed.assign(in.ND, 1.0);
  in.RelStd.assign(in.ND, 0.05);
  in.Forward.assign(in.ND, 1.02);
  in.NIte = 3;
  MSMAT::SMATCREATE(g_jacobian, kModels * kLayers * kKinds, in.ND, "GD");
  for (int m = 0; m < kModels; ++m)
    for (int p = 0; p < kKinds; ++p)
      for (int l = 0; l < kLayers; ++l)
        for (int i = 0; i < kData; ++i) {
          int st = 0;
          const double g = 0.05 * std::exp(-l / (1.0 + i)) * (1.0 + 0.3 * p) * std::cos(0.1 * (m + p + i));
          MSMAT::SMATADD_REAL(g_jacobian, g, (m * kKinds + p) * kLayers + l, m * kData + i, st);
        }
  MSMAT::SMATFINALIZE(g_jacobian);
}

void threads(int n) {
  MPARALLEL::NCPU = MPARALLEL::NCPUsLow = MPARALLEL::NCPUouter = n;
  MPARALLEL::NCPUInner = 1;
}

// The plain form: for every model and layer the half-space derivatives of each
// datum of the model summed anew over the layers below.
double plain(const TDOICAAINPUT& in, MSMAT::TSPARSEMATCONTAINER& G) {
  double check = 0.0;
  std::vector<double> cum(kData * kKinds), A(kKinds * kKinds), work(kKinds);
  std::vector<int> ipiv(kKinds);
  const int n = kKinds;
  for (int m = 1; m <= kModels; ++m) {
    const int d0 = (m - 1) * kData;
    for (int l = kLayers; l >= 1; --l) {
      for (int p = 1; p <= kKinds; ++p)
        for (int i = 0; i < kData; ++i) {
          double s = 0.0;
          for (int ll = l; ll <= kLayers; ++ll) {
            int pos = 0;
            s += MSMAT::SMATGETVALUE_REAL(G, in.LayerStart[m - 1] - 1 + kLayers * (p - 1) + ll - 1, d0 + i,
                                          pos);
          }
          cum[(p - 1) * kData + i] = s;
        }
      for (int p = 0; p < kKinds; ++p)
        for (int q = 0; q < kKinds; ++q) {
          double s = 0.0;
          for (int i = 0; i < kData; ++i) {
            const TDOIWEIGHT w = doi_datum_weight(in.Observed[d0 + i], in.RelStd[d0 + i], in.Forward[d0 + i],
                                                  in.LogData, in.NIte);
            s += cum[p * kData + i] * cum[q * kData + i] * w.InvSigma2;
          }
          A[q * kKinds + p] = s + (p == q ? 0.01 : 0.0);
        }
      int info = 0;
      dgetrf_(&n, &n, A.data(), &n, ipiv.data(), &info);
      dgetri_(&n, A.data(), &n, ipiv.data(), work.data(), &n, &info);
      check += A[0];
    }
  }
  return check;
}

void BM_CumulatedAnalysis(benchmark::State& state) {
  build();
  threads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const TDOICAA r = doi_caa(g_jacobian, g_input);
    benchmark::DoNotOptimize(r.StdFactor.data());
  }
  state.counters["layers/s"] = benchmark::Counter(static_cast<double>(kModels) * kLayers,
                                                  benchmark::Counter::kIsIterationInvariantRate);
  threads(1);
}

void BM_CumulatedAnalysisPlainForm(benchmark::State& state) {
  build();
  for (auto _ : state) benchmark::DoNotOptimize(plain(g_input, g_jacobian));
  state.counters["layers/s"] = benchmark::Counter(static_cast<double>(kModels) * kLayers,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_CumulatedAnalysis)
    ->Arg(1)
    ->Arg(omp_get_num_procs())
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CumulatedAnalysisPlainForm)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
