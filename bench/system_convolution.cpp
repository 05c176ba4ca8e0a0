// Time-domain convolutions on adaptive grids against their plain forms, in one
// run: the system-response convolution on the adaptive grid against
// SYSRESPCONV on every point of the finest grid (200 earth samples, 500
// system-response samples, 3 decades, default settings), and a first-order
// filter stage in closed form (CONVFILTER) against the same stage by
// quadrature on the same adaptive grid.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "driver/mparveloinc.hpp"
#include "forward/tem/msysrespconv.hpp"

namespace {

using namespace MSYSRESPCONV;

constexpr double kTMin = 1e-5, kTMax = 1e-2;

// The earth response (t + 1 µs)^(−3/2) at 200 times from 1e-7 s to 1e-1 s, with
// t = 0 in front, as this thread's response spline; and system response 1: a
// ramp from −20 µs to 0 with an exponential tail to 100 µs, 500 samples.
void setup() {
  static bool table = [] {
    MPARVELOINC::INITCON();
    std::vector<double> ts, vs;
    for (int k = 0; k < 500; ++k) {
      const double t = -2e-5 + 1.2e-4 * k / 499.0;
      ts.push_back(t);
      vs.push_back(t < 0.0 ? 1.0 + t / 2e-5 : std::exp(-t / 1e-5));
    }
    SETNSYSRESP(1);
    SETSYSRESP(ts, vs, 1, 1, 0.0, {});
    return true;
  }();
  (void)table;
  std::vector<double> t, v, te, ve;
  for (int k = 0; k < 200; ++k) {
    t.push_back(1e-7 * std::pow(1e6, k / 199.0));
    v.push_back(std::pow(t.back() + 1e-6, -1.5));
  }
  int n = 0;
  ADDRESPEARLYTIMES(t, v, 200, te, ve, n);
  UPDATERESP(te, ve, n);
}

void BM_AdaptiveSamplingConvolution(benchmark::State& st) {
  setup();
  std::vector<double> t, v;
  int n = 0;
  for (auto _ : st) {
    ADAPTIVESAMPLINGCONVOLUTION(kTMin, kTMax, 1, n, t, v);
    benchmark::DoNotOptimize(v.data());
  }
  st.counters["samples"] = n;
}
BENCHMARK(BM_AdaptiveSamplingConvolution)->Unit(benchmark::kMicrosecond);

// Reference: every point of the finest grid (96 per decade).
void BM_SysRespConvFinestGrid(benchmark::State& st) {
  setup();
  const double q = std::pow(10.0, 1.0 / 96);
  const int n = int(std::floor(std::log10(kTMax / kTMin) * 96)) + 4;
  std::vector<double> v(n);
  for (auto _ : st) {
    double t = kTMin / q;
    for (int j = 0; j < n; ++j, t *= q) SYSRESPCONV(t, 1, v[j]);
    benchmark::DoNotOptimize(v.data());
  }
  st.counters["samples"] = n;
}
BENCHMARK(BM_SysRespConvFinestGrid)->Unit(benchmark::kMicrosecond);

TINSTRUMENTFILTERS first_order() {
  TINSTRUMENTFILTERS f;
  f.NLowPass = 1;
  f.LowPassType[0] = kFilterButterworth;
  f.LowPassFreq[0] = 2e5;
  f.LowPassParam[0] = 1.0;
  return f;
}

void BM_ConvFilterClosedForm(benchmark::State& st) {
  setup();
  const TINSTRUMENTFILTERS f = first_order();
  std::vector<double> t, v;
  int n = 0;
  for (auto _ : st) {
    CONVFILTER(kTMin, kTMax, 0.0, 0, t, v, n, f);
    benchmark::DoNotOptimize(v.data());
  }
  st.counters["samples"] = n;
}
BENCHMARK(BM_ConvFilterClosedForm)->Unit(benchmark::kMicrosecond);

// Reference: the same stage by quadrature of the first-order impulse response.
void BM_ConvFilterQuadrature(benchmark::State& st) {
  setup();
  const MFILTERFUNCTIONS::TFILTERPAR par{6.283185307179586 * 2e5, 1.0};
  std::vector<double> t, v;
  int n = 0;
  for (auto _ : st) {
    auto eval = [&](double s) {
      double y = 0.0;
      CONVFILTERONRESP(s, y, MFILTERFUNCTIONS::BUTTERFILTER, par, RespSpline());
      return y;
    };
    ADAPTIVESAMPLING(kTMin, kTMax, eval, n, t, v, true, false, 0.01, {12, 48});
    benchmark::DoNotOptimize(v.data());
  }
  st.counters["samples"] = n;
}
BENCHMARK(BM_ConvFilterQuadrature)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
