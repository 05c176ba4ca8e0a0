// FEM sounding over a 30-layer earth: a vertical magnetic dipole, receiver at
// 50 m, 10 frequencies with Hx and Hy in-phase and quadrature each. The
// response with the data in field order (one evaluation serves the four data
// of a frequency) against the same data ordered so that every datum needs its
// own evaluation (the reference form).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "forward/fem/fem_response.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "support/thirty_layer_earth.hpp"

namespace {

constexpr int kNFreq = 10;

// The model vector of the benchmark earth: resistivities, then thicknesses.
std::vector<double> earth_model() {
  TKERNELSTATE S;
  bench_earth::set_thirty_layers(S);
  std::vector<double> p;
  for (int l = 1; l <= bench_earth::kNLay; ++l) p.push_back(1.0 / S.Sigma[l].real());
  for (int l = 1; l < bench_earth::kNLay; ++l) p.push_back(S.Thick[l]);
  return p;
}

// Adds a set of the 40 data; grouped: per frequency Hx, Hx, Hy, Hy (codes 3, 4).
int add_set(bool grouped) {
  MDATA::TDAT& dat = MDATA::Dat;
  MDATA::ALLOCATETDAT(dat);
  const int n = dat.NDSAlloc;
  dat.SetPar(13, n) = 50.0;
  dat.SetModel(1, n) = 1;
  dat.SetModel(2, n) = 1;
  MDATA::TDATASET& info = dat.DataSet[n - 1];
  info.IDataFirst = dat.NDataT + 1;
  auto row = [&](double f, int code, int rx) {
    const int i = ++dat.NDataT;
    MEMINV::DataTable(i, 1) = f;
    MEMINV::DataTable(i, 4) = code;
    MEMINV::DataTable(i, 5) = 0;
    MEMINV::DataTable(i, 6) = 3;
    MEMINV::DataTable(i, 7) = rx;
  };
  auto freq = [](int j) { return 100.0 * std::pow(10.0, 0.3 * j); };
  if (grouped) {
    for (int j = 0; j < kNFreq; ++j)
      for (int rx : {1, 2})
        for (int code : {3, 4}) row(freq(j), code, rx);
  } else {
    for (int rx : {1, 2})
      for (int code : {3, 4})
        for (int j = 0; j < kNFreq; ++j) row(freq(j), code, rx);
  }
  info.NData = dat.NDataT - info.IDataFirst + 1;
  info.IDataLast = dat.NDataT;
  return n;
}

void run(benchmark::State& st, bool grouped) {
  MDATA::Dat = MDATA::TDAT{};
  MEMINV::MEMINVRELEASE();
  MEMINV::NMaxData = 100;
  MEMINV::MEMINVINITMEMORY();
  const int set = add_set(grouped);
  const std::vector<double> model = earth_model();
  std::vector<double> out(4 * kNFreq);
  int init = 0;
  for (auto _ : st) {
    CALCFEM(out, model, 4 * kNFreq, static_cast<int>(model.size()), set, init);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_FemSoundingShared(benchmark::State& st) { run(st, true); }
void BM_FemSoundingOneEvaluationPerDatum(benchmark::State& st) { run(st, false); }

}  // namespace

BENCHMARK(BM_FemSoundingShared)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FemSoundingOneEvaluationPerDatum)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
