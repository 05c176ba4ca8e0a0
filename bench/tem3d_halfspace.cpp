// Accuracy and cost of the 3D transient forward response on the half-space
// grid: a 100 m square loop (corners on cell centres) with a central z-receiver
// on a 100 ohm m half-space under 1e7 ohm m air, 11 gates 1e-5 .. 1e-3 s, the
// direct solver; a 10 m core over +-65 m and 100 m depth, 9 cells growing by 1.5
// at the sides and below, 2 air cells of 10 m and 9 growing by 1.7 above (32 x
// 32 x 31 nodes, 92,224 edges). Counters: the largest deviation from the
// closed form (tests/tem3d/square_loop_reference.hpp) over the gates from
// 2.5e-5 s at n steps per decade, and with n = 15 the median over those gates
// of the convergence ratio (d15 - d30) / (d30 - d60) (second order: 4; first
// order: 2); n = 5 is the density of the derivative axes. Negative n: |n|
// logarithmic times per decade (steps growing by 10^(1/|n|), no tenfold step
// at the decades). Each run is one forward solution (its time is the cost of
// one forward response of this grid; counters: its matrix factorisations and
// solves).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "driver/mparveloinc.hpp"
#include "driver/mtcon.hpp"
#include "tem3d/grid_fixture.hpp"
#include "tem3d/m3dtemresp.hpp"
#include "tem3d/square_loop_reference.hpp"

namespace {

std::vector<double> gates() {
  std::vector<double> g;
  for (int i = 0; i <= 10; ++i) g.push_back(1e-5 * std::pow(10.0, 0.2 * i));
  return g;
}

std::vector<double> halfspace_data(int per_decade) {
  MPARVELOINC::INITCON();
  MTCON::SET(MPARVELOINC::AllConAt(MPARVELOINC::Pos::Solver3DType), std::int32_t(10));
  MTCON::SET(MPARVELOINC::AllConAt(MPARVELOINC::Pos::Solver3DNStepsPrDec), std::int32_t(per_decade));
  const std::vector<double> x = grid_fixture::padded_nodes(-65, 65, 10, 9, 1.5);
  std::vector<double> z = grid_fixture::padded_nodes(-100, 20, 10, 9, 1.5);
  // Above z = 20: nine air cells growing by 1.7 instead of 1.5.
  z.resize(z.size() - 9);
  double step = 10, pos = z.back();
  for (int i = 0; i < 9; ++i) {
    step *= 1.7;
    z.push_back(pos += step);
  }
  M3DTEMVARIABLES::T3DTEMPROBLEM p;
  grid_fixture::make_problem(p, x, x, z);
  const auto& d = p.MeshDesc;
  std::vector<double> sigma;
  for (int k = 0; k + 1 < d.Nz; ++k)
    for (int c = 0; c < (d.Nx - 1) * (d.Ny - 1); ++c)
      sigma.push_back(0.5 * (z[std::size_t(k)] + z[std::size_t(k + 1)]) > 0 ? 1e-7 : 0.01);
  grid_fixture::add_transmitter(p, {{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}},
                                {{{0, 0, 0, 3}, gates()}}, true);
  M3DTEMRESP::M3DTEMSOLVEFWRPROBLEM(p, sigma);
  std::vector<double> out = p.Tx[0].RxResp[0];
  grid_fixture::release_data();
  return out;
}

std::map<int, std::vector<double>>& runs() {
  static std::map<int, std::vector<double>> r;
  return r;
}

void BM_HalfSpace(benchmark::State& st) {
  const int n = static_cast<int>(st.range(0));
  const std::int64_t builds = M3DTEMRESP::system_builds(), solves = M3DTEMRESP::system_solves();
  for (auto _ : st) runs()[n] = halfspace_data(n);
  st.counters["factorisations"] = double(M3DTEMRESP::system_builds() - builds);
  st.counters["solves"] = double(M3DTEMRESP::system_solves() - solves);
  const std::vector<double> g = gates();
  double worst = 0.0;
  for (std::size_t i = 0; i < g.size(); ++i)
    if (g[i] >= 2.5e-5)
      worst = std::max(worst, std::abs(runs()[n][i] / square_loop::centre_dbdt(g[i], 50, 0.01) - 1.0));
  st.counters["max_dev_pct"] = 100.0 * worst;
  for (std::size_t i = 0; i < g.size(); ++i)
    std::fprintf(stderr, "n %d gate %.3e data %.6e dev %.2f %%\n", n, g[i], runs()[n][i],
                 100.0 * (runs()[n][i] / square_loop::centre_dbdt(g[i], 50, 0.01) - 1.0));
  st.counters["dev_1e-5_pct"] = 100.0 * (runs()[n][0] / square_loop::centre_dbdt(g[0], 50, 0.01) - 1.0);
  st.counters["dev_1e-3_pct"] = 100.0 * (runs()[n][10] / square_loop::centre_dbdt(g[10], 50, 0.01) - 1.0);
  if (n == 60 && runs().count(15) && runs().count(30)) {
    std::vector<double> ratio;
    for (std::size_t i = 0; i < g.size(); ++i)
      if (g[i] >= 2.5e-5) ratio.push_back((runs()[15][i] - runs()[30][i]) / (runs()[30][i] - runs()[60][i]));
    std::sort(ratio.begin(), ratio.end());
    st.counters["median_ratio"] = ratio[ratio.size() / 2];
  }
}

}  // namespace

BENCHMARK(BM_HalfSpace)
    ->Arg(5)
    ->Arg(15)
    ->Arg(30)
    ->Arg(60)
    ->Arg(-15)
    ->Arg(-30)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
