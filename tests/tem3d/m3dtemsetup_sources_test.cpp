// Transmitter wires on a 3D grid: the segment potential against closed forms,
// the static field of a square loop, reversal and repeats, and the initial
// electric field by the discrete Ampere law.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "driver/mparveloinc.hpp"
#include "numerics/physical_constants.hpp"
#include "support/fatal_message.hpp"
#include "tem3d/grid_fixture.hpp"
#include "tem3d/m3dtemresp.hpp"
#include "tem3d/m3dtemsetup.hpp"

namespace {

using namespace MFWPROBLEMDESCRIPTOR;
using M3DTEMVARIABLES::T3DTEMPROBLEM;
using Point = std::array<double, 3>;
using Loop = std::vector<Point>;

constexpr double kPi = std::numbers::pi;

int edge_index(const TFWPROBLEMDESCRIPTOR& d, std::array<int, 4> ijkd) {
  int n = 0;
  MFWPROBLEMDESCRIPTORGETINDEXFROMIJKFW(d, n, ijkd, 2);
  return n;
}

Point midpoint(const TFWPROBLEMDESCRIPTOR& d, int e) {
  std::array<int, 4> ijkd{};
  MFWPROBLEMDESCRIPTORGETIJKFROMINDEXFW(d, e, ijkd, 2);
  Point p{d.x[ijkd[0] - 1], d.y[ijkd[1] - 1], d.z[ijkd[2] - 1]};
  const std::vector<double>* w[3] = {&d.dx, &d.dy, &d.dz};
  p[ijkd[3] - 1] += 0.5 * (*w[ijkd[3] - 1])[ijkd[ijkd[3] - 1] - 1];
  return p;
}

// (1/4 pi) (a . e_dir)/|a| int_0^|a| ds / |P - start - s a/|a||, in mesh
// coordinates without rotations.
double biot_savart(const TFWPROBLEMDESCRIPTOR& d, int e, const Point& a0, const Point& a1) {
  std::array<int, 4> ijkd{};
  MFWPROBLEMDESCRIPTORGETIJKFROMINDEXFW(d, e, ijkd, 2);
  const Point p = midpoint(d, e);
  const double len = std::hypot(a1[0] - a0[0], a1[1] - a0[1], a1[2] - a0[2]);
  Point u, r;
  for (int m = 0; m < 3; ++m) {
    u[m] = (a1[m] - a0[m]) / len;
    r[m] = p[m] - a0[m];
  }
  const double s = r[0] * u[0] + r[1] * u[1] + r[2] * u[2];
  const double rho = std::hypot(r[0] - s * u[0], r[1] - s * u[1], r[2] - s * u[2]);
  return (std::asinh(s / rho) - std::asinh((s - len) / rho)) * u[ijkd[3] - 1] / (4 * kPi);
}

TFWPROBLEMDESCRIPTOR mesh(const std::vector<double>& x, const std::vector<double>& y,
                          const std::vector<double>& z) {
  TFWPROBLEMDESCRIPTOR d;
  MFWPROBLEMDESCRIPTORCREATE(d, int(x.size()), int(y.size()), int(z.size()), x, y, z, 3);
  d.Ordering = 2;
  return d;
}

TEST(WireField, SegmentPotentialClosedForms) {
  const TFWPROBLEMDESCRIPTOR d = mesh({-3, 0, 4, 6, 8.5, 11}, {-2, 1, 2.5, 5}, {-4, -1, 0, 1.5, 5});
  std::vector<double> v(std::size_t(MFWPROBLEMDESCRIPTORGETNOEDGES(d)));
  // The x-edge from (4, 1, 0) to (6, 1, 0): 2 asinh(5) / 4 pi at its midpoint (5, 1, 0).
  M3DTEMSETUP::M3DTEMVECTORPOTENTIALFROMLINESEGMENT(d, {0, 0, 0}, {10, 0, 0}, v);
  EXPECT_NEAR(v[edge_index(d, {3, 2, 3, 1}) - 1], 2 * std::asinh(5.0) / (4 * kPi), 1e-12);
  EXPECT_NEAR(v[edge_index(d, {3, 2, 3, 1}) - 1], 0.368036, 1e-6);

  // Along y (first rotation the quarter turn), along z both ways (second the
  // quarter turn, L = -az), along -x, and oblique ones; off every edge line.
  const std::pair<Point, Point> segments[] = {
      {{0.3, -1.3, 0.7}, {0.3, 6.1, 0.7}},  {{1.1, 1.7, -3.3}, {1.1, 1.7, 4.2}},
      {{1.1, 1.7, 4.2}, {1.1, 1.7, -3.3}},  {{9.3, 0.2, 0.4}, {-1.7, 0.2, 0.4}},
      {{0.3, -0.7, 0.2}, {7.1, 5.3, -2.9}}, {{-2.2, 4.4, 3.1}, {9.8, -1.1, 0.6}},
      {{5.5, 3.3, -2.2}, {5.5, -1.4, 3.9}}};
  for (const auto& [a0, a1] : segments) {
    M3DTEMSETUP::M3DTEMVECTORPOTENTIALFROMLINESEGMENT(d, a0, a1, v);
    for (int e = 1; e <= int(v.size()); ++e)
      ASSERT_NEAR(v[e - 1], biot_savart(d, e, a0, a1), 1e-12)
          << e << " from " << a0[0] << "," << a0[1] << "," << a0[2];
  }
  // A zero-length segment gives zeros.
  std::fill(v.begin(), v.end(), 7.0);
  M3DTEMSETUP::M3DTEMVECTORPOTENTIALFROMLINESEGMENT(d, {1, 1, 1}, {1, 1, 1}, v);
  EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](double x) { return x == 0.0; }));
}

// The fixture mesh: 10 m core cells over +-100 m in x and y, +-50 m in z, four
// padding cells growing by 1.5 beyond.
T3DTEMPROBLEM& loop_problem() {
  static T3DTEMPROBLEM p = [] {
    MPARVELOINC::INITCON();
    T3DTEMPROBLEM q;
    grid_fixture::make_problem(q, grid_fixture::padded_nodes(-100, 100, 10, 6, 1.5),
                               grid_fixture::padded_nodes(-100, 100, 10, 6, 1.5),
                               grid_fixture::padded_nodes(-50, 50, 10, 6, 1.5));
    return q;
  }();
  return p;
}

std::vector<double> static_h(T3DTEMPROBLEM& p, const Loop& loop) {
  std::vector<double> h(std::size_t(p.Ops.Curl.nRows), -1.0);
  M3DTEMSETUP::M3DTEMSTATICHFROMLINES(p.MeshDesc, p.Ops, loop, h);
  return h;
}

// Square loop of side 100 m at z = 0, corners on cell centres.
const Loop kSquare{{-45, -45, 0}, {55, -45, 0}, {55, 55, 0}, {-45, 55, 0}};

TEST(WireField, SquareLoopCentreField) {
  T3DTEMPROBLEM& p = loop_problem();
  const std::vector<double> h = static_h(p, kSquare);
  // The z-face of the cell (0..10, 0..10) on the plane z = 0, centred at (5, 5, 0).
  std::array<int, 3> ijk{};
  LOCATEGRIDCELLINMESH(p.MeshDesc, {5, 5, 0}, ijk);
  int f = 0;
  MFWPROBLEMDESCRIPTORGETINDEXFROMIJKFW(p.MeshDesc, f, {ijk[0], ijk[1], ijk[2], 3}, 1);
  const double exact = 2 * std::sqrt(2.0) / (kPi * 100);
  EXPECT_NEAR(h[f - 1] / exact - 1, 0.0, 0.01);  // +0.54 %, as an independent finite-volume run
}

double max_abs(const std::vector<double>& v) {
  double m = 0;
  for (double x : v) m = std::max(m, std::abs(x));
  return m;
}

// Reversal negates the field (also for wires along mesh lines, where edge
// midpoints lie on the wires); a repeated first corner changes nothing; a
// single corner gives zero; every geometry gives finite values.
TEST(WireField, ReversalRepeatsAndFiniteness) {
  T3DTEMPROBLEM& p = loop_problem();
  const double near = 1.0001e-5;
  const Loop loops[] = {
      kSquare,
      {{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}},                      // along mesh lines
      {{-30, -20, -10}, {40, -20, -10}, {40, 20, 10}, {-30, 20, 10}, {-30, 0, 20}},  // tilted, vertical wire
      {{150, 10 + near, 0},
       {5150, 10 + near, 0},
       {5150, 110, 0},
       {150, 110, 0}},  // 5000 m, 1e-5 m off midpoints
  };
  for (const Loop& loop : loops) {
    const std::vector<double> h = static_h(p, loop);
    Loop rev(loop.rbegin(), loop.rend()), repeated = loop;
    repeated.push_back(loop.front());
    const std::vector<double> hr = static_h(p, rev), hp = static_h(p, repeated);
    const double scale = max_abs(h);
    ASSERT_GT(scale, 0.0);
    for (std::size_t f = 0; f < h.size(); ++f) {
      ASSERT_TRUE(std::isfinite(h[f])) << f;
      ASSERT_NEAR(hr[f], -h[f], 1e-15 * scale) << f;
    }
    EXPECT_EQ(hp, h);
  }
  EXPECT_EQ(max_abs(static_h(p, {{3, 4, 5}})), 0.0);
  EXPECT_EQ(max_abs(static_h(p, {})), 0.0);

  T3DTEMPROBLEM q;
  q.MeshDesc = p.MeshDesc;
  q.MeshDesc.Ordering = 1;
  std::vector<double> h(10);
  EXPECT_EQ(test_support::fatal_message(
                [&] { M3DTEMSETUP::M3DTEMSTATICHFROMLINES(q.MeshDesc, q.Ops, kSquare, h); }),
            "only ordering == 2 is allowed");
}

// The conduction current through the dual faces of the x-edges of one cell
// column, sigma E dx' dy' = (SigmaEdges E0)/dx, adds up to the loop current.
TEST(InitialField, DiscreteAmpereLaw) {
  T3DTEMPROBLEM& p = loop_problem();
  const auto& d = p.MeshDesc;
  const int ncell = (d.Nx - 1) * (d.Ny - 1) * (d.Nz - 1), nedges = p.Ops.Curl.nCols;
  grid_fixture::set_masses(p, std::vector<double>(std::size_t(ncell), 0.01));
  const std::vector<double> h = static_h(p, kSquare);
  std::vector<double> e0(static_cast<std::size_t>(nedges));
  M3DTEMRESP::M3DTEMINITIALEFIELDFROMH(p.Ops, p.SigmaEdges, p.MuInvFaces, h, e0);
  std::array<int, 3> ijk{};
  LOCATEGRIDCELLINMESH(d, {5, 0, 0}, ijk);
  double below = 0, above = 0;
  for (int k = 1; k <= d.Nz; ++k)
    for (int j = 1; j <= d.Ny; ++j) {
      const int e = edge_index(d, {ijk[0], j, k, 1});
      const double current = p.SigmaEdges[e - 1] * e0[e - 1] / d.dx[ijk[0] - 1];
      (d.y[j - 1] < 0 ? below : above) += current;
    }
  // 1.003 on this mesh: the sum is the line integral of H_z across the mesh,
  // short by the field beyond its ends (0.96 with four padding cells).
  EXPECT_NEAR(below, 1.0, 0.05);
  EXPECT_NEAR(above, -below, 1e-12);

  // Linear in H, inverse in sigma; zero H gives zero E.
  std::vector<double> h2(h), e2(e0.size()), e3(e0.size());
  for (double& v : h2) v *= 3.0;
  M3DTEMRESP::M3DTEMINITIALEFIELDFROMH(p.Ops, p.SigmaEdges, p.MuInvFaces, h2, e2);
  grid_fixture::set_masses(p, std::vector<double>(std::size_t(ncell), 0.02));
  M3DTEMRESP::M3DTEMINITIALEFIELDFROMH(p.Ops, p.SigmaEdges, p.MuInvFaces, h, e3);
  const double scale = max_abs(e0);
  for (std::size_t e = 0; e < e0.size(); ++e) {
    ASSERT_NEAR(e2[e], 3 * e0[e], 1e-14 * scale);
    ASSERT_NEAR(e3[e], 0.5 * e0[e], 1e-14 * scale);
  }
  std::fill(h2.begin(), h2.end(), 0.0);
  M3DTEMRESP::M3DTEMINITIALEFIELDFROMH(p.Ops, p.SigmaEdges, p.MuInvFaces, h2, e2);
  EXPECT_EQ(max_abs(e2), 0.0);
}

}  // namespace
