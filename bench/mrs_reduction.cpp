// Reduction of one MRS grid plane (154 x 154 points, the shallow axis of a 50 m
// loop) with 24 pulse moments off resonance, per point and pulse moment, against
// a plain loop of the same transcendental calls (one atan2, two sin/cos, one sqrt
// per point) in the same run. Goal: the reduction at most 2x the plain loop.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <vector>

#include "driver/orgconvalues.hpp"
#include "model/meminv.hpp"
#include "mrs/mmrsprocedures.hpp"
#include "mrs/mrs_records.hpp"
#include "mrs/mrs_settings.hpp"

namespace {

using cd = std::complex<double>;
constexpr int kMoments = 24;

struct Plane {
  std::vector<double> x, q;
  std::vector<cd> alpha, beta, zeta, k1d;
  Plane() {
    static mrs_test::GridSettings grid;  // planes from 1 m, 5 and 20 per decade
    OrgConValues::NSampInShallow = 32;
    std::vector<double> z;
    MMRSPROCEDURES::MAKEXYZVECSHALLOW(50.0, 1, {}, x, z);
    for (int i = 0; i < kMoments; ++i) q.push_back(0.1 * std::pow(100.0, i / (kMoments - 1.0)));
    mrs_test::MrsRecords::one_set(q, {}, 2.0);
    const std::size_t n = x.size() * x.size();
    for (std::size_t p = 0; p < n; ++p) {
      alpha.emplace_back(1e-9 * (1.0 + 0.5 * std::sin(0.001 * p)));
      beta.emplace_back(0.2e-9);
      zeta.push_back(std::polar(1.0, 0.3 + 1e-4 * p));
    }
    k1d.resize(q.size());
  }
  double per_item() const { return static_cast<double>(alpha.size()) * kMoments; }
};

Plane& plane() {
  static Plane p;
  return p;
}

void BM_Reduction(benchmark::State& state) {
  Plane& p = plane();
  for (auto _ : state) {
    MMRSPROCEDURES::INTK1DSPLINE(1, p.q, MMRS::EarthField[0].B0, p.alpha, p.beta, p.zeta, p.x, p.x, p.k1d);
    benchmark::DoNotOptimize(p.k1d.data());
  }
  state.counters["ns_per_point_and_moment"] = benchmark::Counter(
      p.per_item(), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The transcendental calls alone, over the same points and pulse moments.
void BM_PlainTranscendentals(benchmark::State& state) {
  Plane& p = plane();
  std::vector<double> out(p.alpha.size());
  const double omega = 0.04 * 6.283185307179586 * 2.0;
  for (auto _ : state) {
    for (double q : p.q) {
      for (std::size_t i = 0; i < p.alpha.size(); ++i) {
        const double theta = 1.33759e8 * q * (p.alpha[i].real() - p.beta[i].real());
        const double eff = std::sqrt(theta * theta + omega * omega);
        const double phi = std::atan2(theta, omega);
        out[i] = std::sin(phi) * std::sin(eff) + std::cos(phi) * std::cos(eff);
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.counters["ns_per_point_and_moment"] = benchmark::Counter(
      p.per_item(), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Reduction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTranscendentals)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
