// IP time transform of one DC/IP datum: a Cole-Cole half-space kernel, a wave
// of four alternating subwaves (2 s on, 2 s off, type 2) and 20 windowed gates
// from 1 ms to 1.8 s. The cosine/sine transform (density 10) and the gate
// evaluation on its spline are timed apart; goal: the gates cost at most 10 %
// of the transform. The whole datum (filters, transform, spline, gates) is
// timed as the forwards call it.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <complex>
#include <vector>

#include "electrical/ip_gates.hpp"
#include "electrical/mipfrequency2time.hpp"
#include "forward/transforms/transform_state.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"

namespace {

constexpr int kGates = 20;
constexpr double kTMin = 1e-3 / 2.5, kTMax = 16.0 * 2.5;  // every edge time of the gates, widened

std::complex<double> cole_cole(double f) {
  const std::complex<double> iwt(0.0, 6.283185307179586 * f * 0.01);
  return 100.0 * (1.0 - 0.5 * (1.0 - 1.0 / (1.0 + std::pow(iwt, 0.5))));
}

void kernel(std::complex<double>& v, double f, int, int, bool&) { v = cole_cole(f); }

// Gate times, windows and the wave of the datum.
struct TDATUM {
  std::vector<double> t, open, close;
  MDATA::TIPWAVE wave;
};

const TDATUM& datum() {
  static const TDATUM d = [] {
    TDATUM d;
    for (int g = 0; g < kGates; ++g) {
      const double t = 1e-3 * std::pow(1800.0, g / (kGates - 1.0));
      d.t.push_back(t);
      d.open.push_back(t / 1.1);
      d.close.push_back(t * 1.1);
    }
    d.wave.WaveType = 2;
    d.wave.NSubWaves = 4;
    for (int m = 0; m < 4; ++m) d.wave.SubWaves.push_back({2.0, 2.0, 0.0, m % 2 == 0 ? 1.0 : -1.0});
    d.wave.WindowStart = 0.5;
    d.wave.WindowEnd = 1.8;
    d.wave.EndTime = 16.0;
    return d;
  }();
  return d;
}

// The records of the datum: DC row 1, gate rows 2..21, one set.
void make_records() {
  MDATA::Dat = MDATA::TDAT{};
  MEMINV::MEMINVRELEASE();
  MEMINV::NMaxData = kGates + 4;
  MEMINV::MEMINVINITMEMORY();
  MDATA::ALLOCATETDAT(MDATA::Dat);
  MDATA::TDAT& dat = MDATA::Dat;
  const TDATUM& d = datum();
  dat.DataSet[0] = {MDATA::kDTypeDCIP, kGates + 1, 1, kGates + 1};
  auto& T = MEMINV::DataTable;
  T(1, 9) = 2;
  T(1, 10) = kGates + 1;
  T(1, 13) = 1;
  for (int g = 0; g < kGates; ++g) T(g + 2, 1) = d.t[static_cast<std::size_t>(g)];
  dat.IPWaveSet[0].NWaves = 1;
  dat.IPWaveSet[0].Waves = {d.wave};
  dat.GateSet[0].FiniteGates = true;
  dat.GateSet[0].GateOpen = {0.0};
  dat.GateSet[0].GateClose = {0.0};
  for (int g = 0; g < kGates; ++g) {
    dat.GateSet[0].GateOpen.push_back(d.open[static_cast<std::size_t>(g)]);
    dat.GateSet[0].GateClose.push_back(d.close[static_cast<std::size_t>(g)]);
  }
}

void BM_IpCosineSineTransform(benchmark::State& st) {
  TTRANSFORMSTATE& T = TransformState();
  T.TxWaveCode = kTxWaveStep;
  int status = 0;
  for (auto _ : st) {
    double eps = 1e-6;
    TRANSCS(T, kTMin, kTMax, kernel, eps, 1, 10, true, false, status);
    benchmark::DoNotOptimize(T.CosSin.TransientValues.data());
  }
}

void BM_IpGatesOnTheSpline(benchmark::State& st) {
  TTRANSFORMSTATE& T = TransformState();
  T.TxWaveCode = kTxWaveStep;
  int status = 0;
  double eps = 1e-6;
  TRANSCS(T, kTMin, kTMax, kernel, eps, 1, 10, true, false, status);
  MIPFREQUENCY2TIME::TSTEPSPLINE spline;
  MIPFREQUENCY2TIME::step_spline(T.CosSin, 10, kTMin, spline);
  const ip_gates::TSPLINEVIEW& S = spline.view;
  const TDATUM& D = datum();
  const ip_gates::TGATEWINDOWS w{true, D.open, D.close};
  std::vector<double> gates(kGates);
  for (auto _ : st) {
    double dc = 100.0;
    ip_gates::gate_values(S, D.wave, dc, D.t, w, gates);
    benchmark::DoNotOptimize(gates.data());
  }
}

void BM_IpWholeDatum(benchmark::State& st) {
  make_records();
  std::vector<double> gates(kGates);
  for (auto _ : st) {
    double dc = 100.0;
    MIPFREQUENCY2TIME::freq2time(dc, gates, kTMin, kTMax, 1, 1, 1, kernel, 10);
    benchmark::DoNotOptimize(gates.data());
  }
}

}  // namespace

BENCHMARK(BM_IpCosineSineTransform)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IpGatesOnTheSpline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IpWholeDatum)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
