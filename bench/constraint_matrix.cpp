// MAKEB (two passes into coordinate form and in-place values, then the sum of
// the vertical and lateral matrices) against a sort-and-sum of the same
// triplets, on 10,000 soundings of 30 layers with lateral constraints to the
// next three models, depth-referenced (arg 0) and elevation-referenced (arg 1).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/orgconvalues.hpp"
#include "inversion/memstd.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"

namespace {

constexpr int kModels = 10000, kLayers = 30, kNSModel = 3;

// The model set of the benchmark: type-1 soundings on a profile with a
// surface that rises and falls by a few metres, layers 4 to 8 m thick.
MMODEL::TMOD& model_set() {
  static MMODEL::TMOD mod;
  if (!mod.ID.empty()) return mod;
  MPARVELOINC::INITCON();
  MCONIO::INITORGCONVALUES();
  MTMODID::TMODIDEXTENDED proto;
  MTMODID::MTMODIDINIT(proto, 1);
  proto.NLay = kLayers;
  proto.NPar = 2 * kLayers - 1;
  const int npar = kModels * proto.NPar;
  mod.ParPrior.resize(npar);
  MSMAT::SMATCREATE(mod.SModelSP, npar, kNSModel, "SModelSP");
  mod.SModelSP.ZeroBased = true;
  int st = 0;
  for (int m = 0; m < kModels; ++m) {
    MTMODID::TMODIDEXTENDED id = proto;
    id.ParOffset = m * proto.NPar + 1;
    mod.ID.push_back(id);
    MMODEL::TMODPOS pos;
    pos.Z = 100.0 + 3.0 * std::sin(0.01 * m);
    mod.XYZ.push_back(pos);
    for (int k = 0; k < proto.NPar; ++k) {
      const int p = id.ParOffset + k;  // 1-based
      mod.ParPrior[p - 1] = k < kLayers ? 100.0 : 4.0 + (k % 5);
      if (k != kLayers - 1 && k != proto.NPar - 1) MSMAT::SMATADD_REAL(mod.SModelSP, 0.3, p - 1, 0, st);
      for (int d = 1; d < kNSModel && m + d < kModels; ++d)
        MSMAT::SMATADD_REAL(mod.SModelSP, 0.5, p - 1, d, st);
    }
  }
  mod.NModels = kModels;
  mod.NParT = npar;
  mod.NSModel = kNSModel;
  MSMAT::SMATFINALIZE(mod.SModelSP);
  return mod;
}

void BM_MakeB(benchmark::State& state) {
  MMODEL::Mod = &model_set();
  OrgConValues::DepthRef = static_cast<int>(state.range(0));
  const std::vector<double> model(MMODEL::Mod->ParPrior);
  const int n = MMODEL::Mod->NParT;
  for (auto _ : state) {
    MEMSTD::MAKEB(model, n, 0);
    benchmark::DoNotOptimize(MEMSTD::B.Values.data());
  }
  state.counters["nnz"] = static_cast<double>(MEMSTD::B.nnz);
}

// Reference: the same contributions as triplets, sorted by position and summed
// into compressed rows.
void BM_SortAndSumTriplets(benchmark::State& state) {
  MMODEL::Mod = &model_set();
  OrgConValues::DepthRef = static_cast<int>(state.range(0));
  const std::vector<double> model(MMODEL::Mod->ParPrior);
  const int n = MMODEL::Mod->NParT;
  std::vector<MEMSTD::TBTRIPLET> t;
  std::vector<int> rowptr(n + 1), cols;
  std::vector<double> vals;
  for (auto _ : state) {
    MEMSTD::MAKEB_TRIPLETS(model, n, 0, t);
    std::sort(t.begin(), t.end(), [](const MEMSTD::TBTRIPLET& a, const MEMSTD::TBTRIPLET& b) {
      return a.Row != b.Row ? a.Row < b.Row : a.Col < b.Col;
    });
    cols.clear();
    vals.clear();
    std::fill(rowptr.begin(), rowptr.end(), 0);
    for (std::size_t k = 0; k < t.size(); ++k) {
      if (k > 0 && t[k].Row == t[k - 1].Row && t[k].Col == t[k - 1].Col) {
        vals.back() += t[k].Value;
        continue;
      }
      cols.push_back(t[k].Col);
      vals.push_back(t[k].Value);
      ++rowptr[t[k].Row + 1];
    }
    for (int i = 0; i < n; ++i) rowptr[i + 1] += rowptr[i];
    benchmark::DoNotOptimize(vals.data());
  }
  state.counters["nnz"] = static_cast<double>(vals.size());
}

BENCHMARK(BM_MakeB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortAndSumTriplets)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
