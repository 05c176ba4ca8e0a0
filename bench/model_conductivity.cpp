// Layer conductivities of a 50-layer resistivity Cole-Cole model at 40
// frequencies through the descriptor accessor (gather the layer's parameters,
// one indirect call) against the simple reference of evaluating the Cole-Cole
// formula inline on the parameter vector.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <vector>

#include "driver/mparveloinc.hpp"
#include "model/mtmodid.hpp"

namespace {

constexpr int kLayers = 50;
constexpr int kFreqs = 40;

// Values are grouped by parameter, not by layer: Rho0 fills indices 0-49, M0 50-99, Trho 100-149
// and C 150-199. The last layer has no thickness, so 49 follow and the vector holds 249 values.
std::vector<double> model_vector() {
  std::vector<double> v;
  for (int i = 0; i < kLayers; ++i) v.push_back(10.0 + i);        // Rho0
  for (int i = 0; i < kLayers; ++i) v.push_back(100.0 + 2 * i);   // M0
  for (int i = 0; i < kLayers; ++i) v.push_back(1e-3 * (1 + i));  // Trho
  for (int i = 0; i < kLayers; ++i) v.push_back(0.3 + 0.01 * i);  // C
  for (int i = 0; i < kLayers - 1; ++i) v.push_back(5.0);         // thicknesses
  return v;
}

// Log-spaced from 0.01 Hz at k = 0 to 10^3.85, about 7.1 kHz, at k = 39.
std::vector<double> freqs() {
  std::vector<double> f;
  for (int k = 0; k < kFreqs; ++k) f.push_back(std::pow(10.0, -2 + 0.15 * k));
  return f;
}

// Set-up stays outside the timed loop: the id is initialised for type 11 before the values are
// uploaded to it. Layers count from 1 here, from 0 in the inline form.
void BM_AccessorCSigma(benchmark::State& state) {
  MPARVELOINC::INITCON();
  const std::vector<double> v = model_vector();
  const std::vector<double> f = freqs();
  MTMODID::TMODIDEXTENDED id;
  MTMODID::MTMODIDINIT(id, 11);
  MTMODID::MTMODIDUPLOAD(id, v);
  for (auto _ : state) {
    std::complex<double> sum = 0;
    for (double fk : f)
      for (int l = 1; l <= kLayers; ++l) sum += MTMODID::MTMODIDCSIGMA(id, l, fk);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kLayers * kFreqs);
}

void BM_InlineColeCole(benchmark::State& state) {
  const std::vector<double> v = model_vector();
  const std::vector<double> f = freqs();
  for (auto _ : state) {
    std::complex<double> sum = 0;
    for (double fk : f) {
      const double w = 6.283185307179586 * fk;
      for (int l = 0; l < kLayers; ++l) {
        // M0 is divided by 1000 to give a fraction: layer 0 has 100, so m = 0.1.
        const double rho0 = v[l], m = v[kLayers + l] / 1000, tau = v[2 * kLayers + l], c = v[3 * kLayers + l];
        const std::complex<double> p = std::pow(std::complex<double>(0, w * tau), c);
        // With p near 0 this tends to 1 / rho0, with large p to 1 / (rho0 (1 - m)): 0.1 and 0.111
        // for layer 0.
        sum += 1.0 / (rho0 * (1.0 - m * (1.0 - 1.0 / (1.0 + p))));
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kLayers * kFreqs);
}

}  // namespace

BENCHMARK(BM_AccessorCSigma);
BENCHMARK(BM_InlineColeCole);
BENCHMARK_MAIN();
