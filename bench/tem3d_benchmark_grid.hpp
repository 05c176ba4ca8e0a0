// The 3D benchmark grid: a 100 ohm m half-space under air on a 30 x 30 x
// 30-node grid (78,300 edges), one 100 m square loop with a z-receiver of two
// gates 1e-5 and 1e-3 s, the direct solver. Built once per process.
#pragma once

#include <vector>

#include "driver/mparveloinc.hpp"
#include "tem3d/grid_fixture.hpp"

namespace tem3d_bench {

inline M3DTEMVARIABLES::T3DTEMPROBLEM& problem() {
  static M3DTEMVARIABLES::T3DTEMPROBLEM p = [] {
    MPARVELOINC::INITCON();
    M3DTEMVARIABLES::T3DTEMPROBLEM q;
    const std::vector<double> x = grid_fixture::padded_nodes(-105, 105, 10, 4, 1.5);
    grid_fixture::make_problem(q, x, x, grid_fixture::padded_nodes(-105, 105, 10, 4, 1.5));
    const auto& d = q.MeshDesc;
    std::vector<double> sigma;
    for (int k = 0; k + 1 < d.Nz; ++k)
      for (int c = 0; c < (d.Nx - 1) * (d.Ny - 1); ++c)
        sigma.push_back(d.z[std::size_t(k)] < 0 ? 1e-7 : 0.01);
    grid_fixture::set_masses(q, sigma);
    grid_fixture::add_transmitter(q, {{-45, -45, 0}, {55, -45, 0}, {55, 55, 0}, {-45, 55, 0}},
                                  {{{5, 5, 0, 3}, {1e-5, 1e-3}}});
    q.SolverType = 10;
    return q;
  }();
  return p;
}

}  // namespace tem3d_bench
