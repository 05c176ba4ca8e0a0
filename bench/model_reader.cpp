// Reading the models part of a model file: N models of 30 layers with lateral
// constraints to the two following models (NSModel 3), through the whole
// reader (sections, constraint tables, normalisation, coupling pattern),
// against the simple reference of splitting the same lines into numbers.
// Both should grow linearly with N.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "driver/line_reader.hpp"
#include "driver/list_directed.hpp"
#include "driver/mconio.hpp"
#include "driver/mparveloinc.hpp"
#include "model/mmodel.hpp"
#include "model/mreadmodels.hpp"
#include "model/mtmodid.hpp"

namespace {

constexpr int kLayers = 30;
constexpr int kNSModel = 3;

// The models part of N models of type 1 in ".mod" layout.
std::string models_text(int n) {
  std::string s = "10\n";
  auto lateral = [](int k) {
    std::string c;
    for (int j = 0; j < k; ++j) c += " 0.2";
    return c;
  };
  for (int m = 1; m <= n; ++m) {
    const std::string c = lateral(std::min(n - m, kNSModel - 1));
    s += std::to_string(kLayers) + " " + std::to_string(10 * m) + " 0 0\n";
    for (int l = 1; l <= kLayers; ++l) s += "100 0.5" + std::string(l < kLayers ? " 0.3" : "") + c + "\n";
    for (int l = 1; l < kLayers; ++l) s += "5 0.5" + std::string(l < kLayers - 1 ? " 0.3" : "") + c + "\n";
    for (int l = 1; l < kLayers; ++l) s += "10 2" + c + "\n";
  }
  return s;
}

void BM_ReadModels(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::string text = models_text(n);
  MPARVELOINC::INITCON();
  MCONIO::INITORGCONVALUES();
  MTMODID::ModTypeID.assign(n, MTMODID::TMODIDEXTENDED{});
  for (auto& id : MTMODID::ModTypeID) MTMODID::MTMODIDINIT(id, 1);
  for (auto _ : state) {
    MMODEL::TMOD mod;
    mod.NModels = n;
    mod.NSModel = kNSModel;
    mod.ModFileKind = 1;
    MMODEL::Mod = &mod;
    std::istringstream in(text);
    ldio::LineReader unit(in);
    bool dlm = false;
    READMODELS(unit, "bench.mod", dlm);
    benchmark::DoNotOptimize(mod.ParPrior.data());
    MMODEL::Mod = nullptr;
  }
  state.SetComplexityN(n);
}

// Reference: the same lines read and split into numbers, nothing stored.
void BM_SplitLines(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::string text = models_text(n);
  for (auto _ : state) {
    std::istringstream in(text);
    ldio::LineReader unit(in);
    std::string line;
    double sum = 0.0;
    while (unit.next(line)) {
      const auto v = ldio::read_doubles(line, 4096);
      if (v && !v->empty()) sum += v->front();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetComplexityN(n);
}

BENCHMARK(BM_ReadModels)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_SplitLines)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
