// Static field of a 100 m square loop on a 3D grid (10 m core cells over
// +-100 m, six padding cells growing by 1.5: about 75,000 edges), one core: the
// segment potentials over every edge and the curl. The reference form in the
// same run evaluates the potential in mesh coordinates (projection on the
// segment, two logarithms per edge) without the rotations.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

#include "driver/mparveloinc.hpp"
#include "numerics/physical_constants.hpp"
#include "tem3d/grid_fixture.hpp"
#include "tem3d/m3dtemsetup.hpp"

namespace {

using Point = std::array<double, 3>;

const std::vector<Point> kSquare{{-45, -45, 0}, {55, -45, 0}, {55, 55, 0}, {-45, 55, 0}};

M3DTEMVARIABLES::T3DTEMPROBLEM& problem() {
  static M3DTEMVARIABLES::T3DTEMPROBLEM p = [] {
    MPARVELOINC::INITCON();
    M3DTEMVARIABLES::T3DTEMPROBLEM q;
    grid_fixture::make_problem(q, grid_fixture::padded_nodes(-100, 100, 10, 6, 1.5),
                               grid_fixture::padded_nodes(-100, 100, 10, 6, 1.5),
                               grid_fixture::padded_nodes(-50, 50, 10, 6, 1.5));
    return q;
  }();
  return p;
}

void BM_StaticHFromLines(benchmark::State& st) {
  auto& p = problem();
  std::vector<double> h(static_cast<std::size_t>(p.Ops.Curl.nRows));
  for (auto _ : st) {
    M3DTEMSETUP::M3DTEMSTATICHFROMLINES(p.MeshDesc, p.Ops, kSquare, h);
    benchmark::DoNotOptimize(h.data());
  }
  st.counters["edges"] = p.Ops.Curl.nCols;
}

// Reference: ln(r1 + s1) - ln(r2 + s2) per edge in mesh coordinates.
void BM_StaticHReference(benchmark::State& st) {
  auto& p = problem();
  const auto& d = p.MeshDesc;
  const int nedges = p.Ops.Curl.nCols;
  std::vector<Point> mid(static_cast<std::size_t>(nedges));
  std::vector<int> dir(mid.size());
  for (int e = 1; e <= nedges; ++e) {
    std::array<int, 4> ijkd{};
    MFWPROBLEMDESCRIPTOR::MFWPROBLEMDESCRIPTORGETIJKFROMINDEXFW(d, e, ijkd, 2);
    Point m{d.x[ijkd[0] - 1], d.y[ijkd[1] - 1], d.z[ijkd[2] - 1]};
    const std::vector<double>* w[3] = {&d.dx, &d.dy, &d.dz};
    m[ijkd[3] - 1] += 0.5 * (*w[ijkd[3] - 1])[ijkd[ijkd[3] - 1] - 1];
    mid[e - 1] = m;
    dir[e - 1] = ijkd[3] - 1;
  }
  std::vector<double> a(mid.size()), h(static_cast<std::size_t>(p.Ops.Curl.nRows));
  for (auto _ : st) {
    std::fill(a.begin(), a.end(), 0.0);
    for (std::size_t s = 0; s < kSquare.size(); ++s) {
      const Point& p0 = kSquare[s];
      const Point& p1 = kSquare[(s + 1) % kSquare.size()];
      const double len = std::hypot(p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]);
      const Point u{(p1[0] - p0[0]) / len, (p1[1] - p0[1]) / len, (p1[2] - p0[2]) / len};
      for (std::size_t e = 0; e < mid.size(); ++e) {
        const double r0[3] = {mid[e][0] - p0[0], mid[e][1] - p0[1], mid[e][2] - p0[2]};
        const double s1 = r0[0] * u[0] + r0[1] * u[1] + r0[2] * u[2], s2 = s1 - len;
        const double rho2 = r0[0] * r0[0] + r0[1] * r0[1] + r0[2] * r0[2] - s1 * s1;
        const double v = std::log(std::sqrt(rho2 + s1 * s1) + s1) - std::log(std::sqrt(rho2 + s2 * s2) + s2);
        a[e] += v * u[static_cast<std::size_t>(dir[e])] * phys::kInvFourPi;
      }
    }
    MSMAT::SMATAMULTV_VECTOR(p.Ops.Curl, a, h);
    benchmark::DoNotOptimize(h.data());
  }
}

BENCHMARK(BM_StaticHFromLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaticHReference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
