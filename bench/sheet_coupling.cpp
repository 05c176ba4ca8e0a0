// Coupling of all cells of one sheet (strike 30, dip 60, upper edge 40 m deep,
// 200 m x 100 m) in a two-layer host (30 Ohm m, 20 m over 100 Ohm m) at 1 kHz,
// for 50, 200 and 400 cells (at most 20 dip rows), on 1 and 4 inner threads;
// against it the LU factorisation (zgetrf_) of a complex system of the same
// order as the sheet system (2 x cells), on one BLAS thread.
//
// The goals: the tensor no slower than the factorisation at 400 cells on one
// core, and a parallel efficiency of at least 0.7 on four threads.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <complex>
#include <random>
#include <vector>

#include "driver/mparallel.hpp"
#include "numerics/blas_lapack.hpp"
#include "sheet_grid.hpp"
#include "sheets/green4.hpp"
#include "sheets/restmodsheet.hpp"
#include "sheets/sheetstate.hpp"

extern "C" void openblas_set_num_threads(int num_threads);

namespace {

using cd = std::complex<double>;

// The benchmark sheet with `cells` cells (at most 20 dip rows) in the host.
void grid_of(int cells, GREEN4SHEETMOD::RealArray& w, GREEN4SHEETMOD::RealArray& h) {
  const int nd = cells == 50 ? 5 : (cells == 200 ? 10 : 20);
  bench_sheet::lay_out_sheet(0, cells / nd, nd, w, h);
  SHEETSTATE& S = SheetState();
  S.HostRho1 = 30, S.HostRho2 = 100, S.HostThick1 = 20, S.SheetFreq = 1000;
  S.NSimpHalf = 2;
  RESTMODSHEET::HFILTER();
}

void BM_SheetCouplingTensor(benchmark::State& st) {
  const int cells = static_cast<int>(st.range(0)), threads = static_cast<int>(st.range(1));
  MPARALLEL::NCPU = MPARALLEL::NCPUsLow = MPARALLEL::NCPUouter = threads;
  GREEN4SHEETMOD::RealArray w, h, xy;
  grid_of(cells, w, h);
  const SHEETSTATE& S = SheetState();
  xy.assign({2, cells});
  GREEN4SHEETMOD::TGREENARRAYS G;
  G.assign(cells);
  GREEN4SHEETMOD::TCELLGEOMETRY geo;
  geo.assign(S.NCellStrikeMax, S.NCellDipMax, 1);
  for (auto _ : st) {
    GREEN4SHEETMOD::GREEN4_NESTEDOPENMP(xy, cells, G, 0, 0, S.NCellStrikeMax, S.NCellDipMax, 1, w, h, geo);
    benchmark::DoNotOptimize(G.GreenSS.data());
  }
  st.counters["threads"] = threads;
}
BENCHMARK(BM_SheetCouplingTensor)
    ->ArgsProduct({{50, 200, 400}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Reference: LU factorisation of a dense diagonally dominant complex matrix of
// the sheet system's order.
void BM_SheetSystemFactorisation(benchmark::State& st) {
  const int n = 2 * static_cast<int>(st.range(0));
  openblas_set_num_threads(1);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<cd> a0(static_cast<std::size_t>(n) * n), a;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      a0[static_cast<std::size_t>(j) * n + i] = cd(u(rng), u(rng)) + (i == j ? n : 0.0);
  std::vector<int> piv(n);
  for (auto _ : st) {
    st.PauseTiming();
    a = a0;
    st.ResumeTiming();
    int info = 0;
    zgetrf_(&n, &n, a.data(), &n, piv.data(), &info);
    benchmark::DoNotOptimize(a.data());
  }
}
BENCHMARK(BM_SheetSystemFactorisation)->Arg(50)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
