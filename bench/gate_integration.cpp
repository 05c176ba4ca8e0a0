// Gate averages of a convolved signal: the closed-form integrals over the
// pieces of its log-time spline against a 2000-point Simpson rule on the same
// spline, in one run (300 samples, 30 gates).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "forward/tem/msysrespconv.hpp"

namespace {

struct Signal {
  std::vector<double> t, y, open, close;
};

const Signal& signal() {
  static const Signal s = [] {
    Signal s;
    for (int k = 0; k < 300; ++k) {
      const double t = 1e-6 * std::pow(1e4, k / 299.0);
      s.t.push_back(t);
      s.y.push_back(std::exp(-t * 2e3) / std::sqrt(t));
    }
    for (int g = 0; g < 30; ++g) {
      s.open.push_back(2e-6 * std::pow(1.3, g));
      s.close.push_back(s.open.back() * 1.25);
    }
    return s;
  }();
  return s;
}

void BM_GateAverageAnalytic(benchmark::State& st) {
  const Signal& s = signal();
  std::vector<double> out(30);
  for (auto _ : st) {
    MSYSRESPCONV::FULLWAVEGATEINTECONVSIGNAL(s.t, s.y, s.open, s.close, 0, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_GateAverageAnalytic);

// Reference: ∫ Q(x) e^x dx over [ln o, ln c] by Simpson's rule on 2000 intervals.
void BM_GateAverageSimpson2000(benchmark::State& st) {
  const Signal& s = signal();
  MSYSRESPCONV::TFUNC F;
  std::vector<double> out(30);
  for (auto _ : st) {
    MSYSRESPCONV::INITANDSPLINELOGX(s.t, s.y, F);
    int j = 0;
    for (int g = 0; g < 30; ++g) {
      const double a = std::log(s.open[g]), b = std::log(s.close[g]);
      const int n = 2000;
      const double h = (b - a) / n;
      double sum = 0.0;
      for (int k = 0; k <= n; ++k) {
        const double x = a + k * h;
        const double w = (k == 0 || k == n) ? 1.0 : (k % 2 ? 4.0 : 2.0);
        sum += w * MSYSRESPCONV::EVALSPLINE(F, x, &j) * std::exp(x);
      }
      out[g] = sum * h / 3.0 / (s.close[g] - s.open[g]);
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_GateAverageSimpson2000);

}  // namespace

BENCHMARK_MAIN();
