// The MRS sounding response end to end: static limit, layer-split invariance,
// loops, threads, the kernel cache and the dumps.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "forward/kernels/kernel_state.hpp"
#include "mrs/biot_savart.hpp"
#include "mrs/mrs_sounding.hpp"
#include "support/sanitized.hpp"
#include "support/threads.hpp"

namespace {

using namespace MMRSPROCEDURES;
using Vec = std::vector<double>;

class CalcMrsTest : public mrs_test::SoundingTest {};

double max_rel(const Vec& a, const Vec& b) {
  double m = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]) / std::abs(b[i]));
  return m;
}

TEST_F(CalcMrsTest, StaticLimitFollowsTheBiotSavartKernel) {
  // The default horizontal samples; planes 5, 8.9, 15.8, 28.1 and 50 m, then 63,
  // 79, 100 and 126 m.
  mrs_test::set_depth_grid(5.0, 1.3, 4, 10, 32, 22);
  layered(1, {1e6}, {0.3}, {0.2}, {});
  const int n = mrs_set(1, {0.5, 2.0, 8.0}, 90.0);
  table();
  forward(n);
  const TKERNELSLOT k = PLAINKERNEL(1, n);
  ASSERT_TRUE(k.valid);
  const double L = 5.326158864531788e-23 / (5.5224e-23 * 293.15) * 2.67518e8 *
                   std::pow(MMRS::EarthField[0].B0, 2);
  int planes = 0;
  for (std::size_t iz = 0; iz < k.ZDisc.size(); ++iz) {
    const double z = k.ZDisc[iz];
    if (z < 5.0 || z > 60.0) continue;
    ++planes;
    Vec ref(3);
    double big = 0.0;
    for (int q = 0; q < 3; ++q) {
      // The reference converges to 4 digits with 1200 intervals at 5 m (q 8), 600 deeper.
      ref[static_cast<std::size_t>(q)] = mrs_test::static_kernel(L, 50.0, z, std::vector{0.5, 2.0, 8.0}[q],
                                                                 z < 8.0 ? 1200 : 600);
      big = std::max(big, std::abs(k.K1D[3 * iz + static_cast<std::size_t>(q)]));
    }
    for (int q = 0; q < 3; ++q)
      EXPECT_NEAR(std::abs(k.K1D[3 * iz + static_cast<std::size_t>(q)]),
                  std::abs(ref[static_cast<std::size_t>(q)]), 1e-2 * big)
          << "z " << z << " q " << q;
  }
  EXPECT_GE(planes, 5);
}

TEST_F(CalcMrsTest, ShallowPlanesFollowTheGradedStaticKernel) {
  // Planes at 20 per decade from 0.75 m to 0.15 sides, or from 0.01 m (the
  // default MinDepth) to 0.02 sides, the default horizontal samples (and twice
  // as many in one set). Beside the wires the tip angle turns by about
  // 26.75 q / z rad and magnifies any error of the loop field by as much: the
  // rows hold 1e-3 of the kernel's peak only with the field's static part exact
  // and off the transform table, with the near-wire rule where the sinh grid
  // misses the turn (4e-2 to 1.4 of the peak), and with the phase window
  // beyond 100 rad. Rows of separate loops take a receiver loop on the
  // transmitter, whose kernel is the single loop's. The shallow rows reach a
  // phase of 2675 rad; the reference's cost grows as its square.
  struct Case {
    double side, z, q;
    int samples;
    bool two;
    double top;  // the first plane (m)
  };
  const Case cases[] = {{50.0, 0.75, 1.0, 32, false, 0.75},    {50.0, 0.75, 3.0, 32, false, 0.75},
                        {50.0, 0.75, 10.0, 32, false, 0.75},   {50.0, 0.75, 10.0, 64, false, 0.75},
                        {50.0, 0.75, 10.0, 32, true, 0.75},    {50.0, 1.5, 10.0, 32, false, 0.75},
                        {50.0, 5.96, 10.0, 32, false, 0.75},   {100.0, 1.5, 10.0, 32, false, 0.75},
                        {100.0, 1.5, 10.0, 32, true, 0.75},    {100.0, 2.99, 3.0, 32, false, 0.75},
                        {50.0, 0.01, 1.0, 32, false, 0.01},    {50.0, 0.0316, 1.0, 32, false, 0.01},
                        {50.0, 0.0316, 3.0, 32, false, 0.01},  {50.0, 0.1, 3.0, 32, false, 0.01},
                        {50.0, 0.1, 10.0, 32, false, 0.01},    {50.0, 0.1, 10.0, 32, true, 0.01},
                        {50.0, 0.316, 1.0, 32, false, 0.01},   {50.0, 0.316, 10.0, 32, false, 0.01},
                        {100.0, 0.0316, 1.0, 32, false, 0.01}, {100.0, 0.1, 10.0, 32, true, 0.01}};
  const std::vector<double> q{1.0, 3.0, 10.0};
  layered(1, {1e6}, {0.3}, {0.2}, {});
  struct Set {
    double side;
    int samples;
    bool two;
    double top;
    int n;
  };
  std::vector<Set> sets;
  const auto same = [](const Set& s, const Case& c) {
    return s.side == c.side && s.samples == c.samples && s.two == c.two && s.top == c.top;
  };
  for (const Case& c : cases) {
    bool known = false;
    for (const Set& s : sets) known = known || same(s, c);
    if (known) continue;
    const int n = mrs_set(1, q, 90.0);
    mrs_test::square_corners(MMRS::MRSLoops[static_cast<std::size_t>(n - 1)], c.side);
    if (c.two) receiver(n, c.side, 0.0, 0.0);
    sets.push_back({c.side, c.samples, c.two, c.top, n});
  }
  table();
  test_support::set_threads(4);
  for (const Set& s : sets) {
    mrs_test::set_depth_grid(s.top, s.top < 0.1 ? 0.02 : 0.15, 20, 20, s.samples, 22);
    forward(s.n);
  }
  const double L = 5.326158864531788e-23 / (5.5224e-23 * 293.15) * 2.67518e8 *
                   std::pow(MMRS::EarthField[0].B0, 2);
  // The reference of a plane, each computed once.
  std::map<std::array<double, 3>, double> refs;
  const auto ref = [&](double side, double z, double pulse) {
    const std::array<double, 3> key{side, z, pulse};
    const auto it = refs.find(key);
    if (it != refs.end()) return it->second;
    return refs[key] = mrs_test::graded_static_kernel(L, side, z, pulse, 8.0);
  };
  for (const Case& c : cases) {
    // The references of the shallowest planes at the larger pulse moments take
    // most of the test's half minute: the release build checks them.
    if (test_support::kSanitizerBuild && c.top < 0.75 && c.q > 1.0) continue;
    const std::size_t iq = static_cast<std::size_t>(std::find(q.begin(), q.end(), c.q) - q.begin());
    double peak = 0.0;  // the kernel peaks between 0.2 and 1.2 sides at these pulse moments
    for (double r : {0.2, 0.3, 0.5, 0.8, 1.2}) peak = std::max(peak, std::abs(ref(c.side, r * c.side, c.q)));
    int n = 0;
    for (const Set& s : sets)
      if (same(s, c)) n = s.n;
    const TKERNELSLOT k = PLAINKERNEL(1, n);
    ASSERT_TRUE(k.valid);
    std::size_t iz = 0;
    while (iz < k.ZDisc.size() && std::abs(k.ZDisc[iz] - c.z) > 0.01 * c.z) ++iz;
    ASSERT_LT(iz, k.ZDisc.size()) << c.z;
    EXPECT_NEAR(k.K1D[3 * iz + iq].real(), ref(c.side, k.ZDisc[iz], c.q), 1e-3 * peak)
        << "side " << c.side << " z " << c.z << " q " << c.q << " samples " << c.samples << " two " << c.two;
  }
  test_support::set_threads(1);
}

TEST_F(CalcMrsTest, ShallowPlanesUnderATiltedEarthField) {
  // A tilted Earth field sees the wires' vertical field: the phase across a
  // wire falls to (nearly) zero beside it (1.73 depths off at inclination 60,
  // under it at 0; no exact zero at declination 30) and away from the wires
  // only as 1/d, and the kernel's integrand has a 1/r^6 tail beyond the grid;
  // off the wires the phase has stationary points (30 rad in the loop's middle
  // at inclination 0, q 10 A s), which the window must leave on the rule; near
  // a corner a cross-section runs along the ridge of the wire across it, and
  // along a wire the phase turns with the vertical field of the wire across
  // (20 rad per depth 10 depths from the end at 0.1 m); at inclination 0 and
  // declination 45 the maximum under each wire is flat.
  // A 50 m loop, the default horizontal samples, planes at 10 per decade; 0.794
  // m takes the rule without the phase window.
  struct Case {
    double incl, decl, z, q;
    bool two;
    double top;  // the first plane (m)
  };
  const Case cases[] = {{60.0, 0.0, 0.1, 10.0, false, 0.1},     {60.0, 0.0, 0.1, 10.0, true, 0.1},
                        {60.0, 0.0, 0.794, 10.0, false, 0.794}, {60.0, 30.0, 0.316, 10.0, false, 0.1},
                        {0.0, 0.0, 0.1, 3.0, false, 0.1},       {0.0, 0.0, 0.1, 10.0, false, 0.1},
                        {0.0, 0.0, 0.794, 10.0, false, 0.794},  {60.0, 0.0, 0.562, 10.0, false, 0.562},
                        {0.0, 0.0, 0.316, 3.0, false, 0.316},   {60.0, 0.0, 0.2, 10.0, false, 0.2},
                        {60.0, 0.0, 0.447, 10.0, false, 0.447}, {0.0, 0.0, 0.355, 10.0, false, 0.355},
                        {0.0, 45.0, 0.1, 10.0, false, 0.1},     {0.0, 30.0, 0.1, 10.0, false, 0.1},
                        {30.0, 0.0, 0.2, 10.0, false, 0.2},     {0.0, 45.0, 0.0316, 3.0, false, 0.0316}};
  const std::vector<double> q{3.0, 10.0};
  layered(1, {1e6}, {0.3}, {0.2}, {});
  std::vector<int> sets;
  for (const Case& c : cases) {
    const int n = mrs_set(1, q, c.incl);
    MMRS::EarthField[static_cast<std::size_t>(n - 1)].Declination = c.decl;
    if (c.two) receiver(n, 50.0, 0.0, 0.0);
    sets.push_back(n);
  }
  table();
  test_support::set_threads(4);
  const double L = 5.326158864531788e-23 / (5.5224e-23 * 293.15) * 2.67518e8 *
                   std::pow(MMRS::EarthField[0].B0, 2);
  // The reference of a plane, each computed once.
  std::map<std::array<double, 4>, double> refs;
  const auto ref = [&](const Case& c, double z) {
    const std::array<double, 4> key{c.incl, c.decl, c.q, z};
    const auto it = refs.find(key);
    if (it != refs.end()) return it->second;
    return refs[key] = mrs_test::graded_tilted_kernel(L, 50.0, z, c.q, c.incl, c.decl);
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    // The references of 0.1 and 0.2 m at q 10 take most of the test's time: the
    // release build checks them.
    if (test_support::kSanitizerBuild && c.z < 0.3 && c.q > 3.0) continue;
    mrs_test::set_depth_grid(c.top, 0.016, 10, 20, 32, 22);
    forward(sets[k]);
    const TKERNELSLOT kern = PLAINKERNEL(1, sets[k]);
    ASSERT_TRUE(kern.valid);
    double peak = 0.0;  // between 0.2 and 1.2 sides
    for (double r : {0.2, 0.3, 0.5, 0.8, 1.2}) peak = std::max(peak, std::abs(ref(c, 50.0 * r)));
    std::size_t iz = 0;
    while (iz < kern.ZDisc.size() && std::abs(kern.ZDisc[iz] - c.z) > 0.01 * c.z) ++iz;
    ASSERT_LT(iz, kern.ZDisc.size()) << c.z;
    const std::size_t iq = c.q == q[0] ? 0 : 1;
    EXPECT_NEAR(kern.K1D[2 * iz + iq].real(), ref(c, kern.ZDisc[iz]), 1e-3 * peak)
        << "inclination " << c.incl << " declination " << c.decl << " z " << c.z << " q " << c.q << " two "
        << c.two;
  }
  test_support::set_threads(1);
}

TEST_F(CalcMrsTest, DeepPlanesHoldTheirFullPlaneIntegral) {
  // Five planes per decade below 10 m (63, 100, 158, 251 m ... past 5 loop
  // sides), the default horizontal samples. The deep kernel spreads over a few
  // depths: a grid that stops three loop sides beyond the wires loses 2 % of it
  // at 126 m and 27 % at 251 m.
  mrs_test::set_depth_grid(1.0, 5.0, 2, 5, 32, 22);
  layered(1, {1e6}, {0.3}, {0.2}, {});
  const std::vector<double> q{1.0, 8.0};
  const int n = mrs_set(1, q, 90.0);
  table();
  forward(n);
  const TKERNELSLOT k = PLAINKERNEL(1, n);
  ASSERT_TRUE(k.valid);
  const double L = 5.326158864531788e-23 / (5.5224e-23 * 293.15) * 2.67518e8 *
                   std::pow(MMRS::EarthField[0].B0, 2);
  int planes = 0;
  for (std::size_t iz = 0; iz < k.ZDisc.size(); ++iz) {
    const double z = k.ZDisc[iz];
    if (z < 60.0 || z > 5.1 * 50.0) continue;
    ++planes;
    for (std::size_t iq = 0; iq < q.size(); ++iq) {
      const double ref = mrs_test::static_kernel(L, 50.0, z, q[iq]);
      EXPECT_NEAR(std::abs(k.K1D[2 * iz + iq]), std::abs(ref), 1e-2 * std::abs(ref))
          << "z " << z << " q " << q[iq];
    }
  }
  EXPECT_EQ(planes, 4);
}

TEST_F(CalcMrsTest, LoopsGiveTheSameKernelWhereverTheirCornersPutThem) {
  // Corners in site coordinates (0 to 50 m) or anywhere else: a layered earth
  // sees a one-loop set's loop the same anywhere, and two loops the same for
  // corners moved by what their position moves (a square 10 m off the origin
  // was 15 % of the peak off at 5 m; the grids are laid out about the loops'
  // positions).
  layered(1, {100}, {0.2}, {0.1}, {});
  const std::vector<double> q{0.5, 4.0};
  const auto at = [](int n, bool rx) -> MMRS::TMRSLOOP& {
    return (rx ? MMRS::RxLoops : MMRS::MRSLoops)[static_cast<std::size_t>(n - 1)];
  };
  struct Pair {
    int a, b;  // the same geometry
  };
  std::vector<Pair> pairs;
  const int centred = mrs_set(1, q);
  for (const auto& [x, y] : {std::pair{25.0, 25.0}, std::pair{10.3, -7.1}}) {
    const int n = mrs_set(1, q);
    mrs_test::square_corners(at(n, false), 50.0, x, y);
    pairs.push_back({centred, n});
  }
  // Two coincident loops, both moved; a receiver at X 10 or its corners there.
  const int two = mrs_set(1, q), two_moved = mrs_set(1, q);
  receiver(two, 50.0, 0.0, 0.0);
  receiver(two_moved, 50.0, 0.0, 0.0);
  mrs_test::square_corners(at(two_moved, false), 50.0, 10.3, -7.1);
  mrs_test::square_corners(at(two_moved, true), 50.0, 10.3, -7.1);
  pairs.push_back({two, two_moved});
  const int apart = mrs_set(1, q), apart_moved = mrs_set(1, q);
  receiver(apart, 50.0, 10.0, 0.0);
  receiver(apart_moved, 50.0, 0.0, 0.0);
  mrs_test::square_corners(at(apart_moved, true), 50.0, 10.0, 0.0);
  pairs.push_back({apart, apart_moved});
  table();
  test_support::set_threads(4);
  for (const Pair& p : pairs) {
    const Vec da = forward(p.a), db = forward(p.b);
    EXPECT_LT(max_rel(db, da), 1e-9) << p.b;
    const TKERNELSLOT ka = PLAINKERNEL(1, p.a), kb = PLAINKERNEL(1, p.b);
    ASSERT_TRUE(ka.valid && kb.valid);
    ASSERT_EQ(ka.K1D.size(), kb.K1D.size());
    double peak = 0.0;
    for (const auto& v : ka.K1D) peak = std::max(peak, std::abs(v));
    for (std::size_t i = 0; i < ka.K1D.size(); ++i)
      EXPECT_LT(std::abs(kb.K1D[i] - ka.K1D[i]), 1e-9 * peak) << p.b;
  }
  test_support::set_threads(1);
  EXPECT_EQ(at(pairs[0].b, false).Wires(1, 1), 0.0);  // the stored table stays
  EXPECT_EQ(at(apart_moved, true).X, 0.0);
}

TEST_F(CalcMrsTest, RectangularLoopsFollowTheirStaticKernel) {
  // A one-loop set's grids are laid out from the side along x; loops up to the
  // reader's side ratio (1.05) keep the kernel within 1e-3 of its peak, either
  // way round (55 m by 50 m was 4.6e-3 off at q 10 A s on the planes above the
  // switch to the deep grid, 20 per decade here).
  mrs_test::set_depth_grid(1.0, 5.0, 20, 5, 32, 22);
  layered(1, {1e6}, {0.3}, {0.2}, {});
  const std::vector<double> q{3.0, 10.0};
  struct Case {
    double sx, sy, incl, decl;
  };
  const Case cases[] = {{52.5, 50.0, 90.0, 0.0}, {50.0, 52.5, 90.0, 0.0}, {52.5, 50.0, 60.0, 30.0}};
  std::vector<int> sets;
  for (const Case& c : cases) {
    const int n = mrs_set(1, q, c.incl);
    MMRS::EarthField[static_cast<std::size_t>(n - 1)].Declination = c.decl;
    mrs_test::rectangle_corners(MMRS::MRSLoops[static_cast<std::size_t>(n - 1)], c.sx, c.sy);
    sets.push_back(n);
  }
  table();
  test_support::set_threads(4);
  const double L = 5.326158864531788e-23 / (5.5224e-23 * 293.15) * 2.67518e8 *
                   std::pow(MMRS::EarthField[0].B0, 2);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    forward(sets[k]);
    const TKERNELSLOT kern = PLAINKERNEL(1, sets[k]);
    ASSERT_TRUE(kern.valid);
    for (std::size_t iq = 0; iq < q.size(); ++iq) {
      std::vector<double> ref;
      double peak = 0.0;
      for (std::size_t iz = 0; iz < kern.ZDisc.size() && kern.ZDisc[iz] <= 260.0; ++iz) {
        ref.push_back(
            mrs_test::graded_tilted_kernel(L, c.sx, kern.ZDisc[iz], q[iq], c.incl, c.decl, 8.0, c.sy));
        peak = std::max(peak, std::abs(ref.back()));
      }
      for (std::size_t iz = 0; iz < ref.size(); ++iz)
        EXPECT_NEAR(kern.K1D[2 * iz + iq].real(), ref[iz], 1e-3 * peak)
            << c.sx << " m by " << c.sy << " m, I " << c.incl << ", q " << q[iq] << ", z " << kern.ZDisc[iz];
    }
  }
  test_support::set_threads(1);
}

TEST_F(CalcMrsTest, SplitHalfSpaceGivesTheSameData) {
  // The default samples but in the first decade (10 planes there): the interface
  // at 10 m puts planes on both sides of the switch to the deep grid (0.2 loop
  // sides), whose kernels must agree.
  OrgConValues::NSampInShallow = 32;
  OrgConValues::NSampInDeep = 22;
  OrgConValues::NDecShallow = 10;
  OrgConValues::NDecDeep = 20;
  test_support::set_threads(4);
  layered(1, {100}, {0.2}, {0.1}, {});
  layered(2, {100, 100, 100}, {0.2, 0.2, 0.2}, {0.1, 0.1, 0.1}, {10, 30});
  const int a = mrs_set(1, {0.3, 1.0, 4.0});
  const int b = mrs_set(2, {0.3, 1.0, 4.0});
  table();
  const Vec da = forward(a), db = forward(b);
  test_support::set_threads(1);
  // The interface planes change the depth spline of the kernel: 5e-5 at q 0.3 A s,
  // 1.3e-3 at 4 A s, where the kernel oscillates fastest with depth.
  EXPECT_LT(max_rel(db, da), 2e-3);
}

TEST_F(CalcMrsTest, CoincidentReceiverAndShiftedReceiverLoops) {
  layered(1, {100}, {0.2}, {0.1}, {});
  const int one = mrs_set(1, {0.5, 2.0});
  const int two = mrs_set(1, {0.5, 2.0});
  receiver(two, 50.0, 0.0, 0.0);
  table();
  test_support::set_threads(4);
  const Vec d1 = forward(one), d2 = forward(two);
  // The single loop mirrors one quadrant; the separate-loop set computes every
  // point, whose wire integrals start at the other end of mirrored wires: the two
  // agree to the wire quadrature's accuracy.
  EXPECT_LT(max_rel(d2, d1), 2e-3);

  // A receiver at X 10 (then Y 10): every call sees its wires placed there once,
  // the stored table stays, and both loops take the separate-loop shape 2.
  for (const auto& [x, y] : {std::pair{10.0, 0.0}, std::pair{0.0, 10.0}}) {
    MMRS::RxLoops[1].X = x;
    MMRS::RxLoops[1].Y = y;
    for (int call = 0; call < 2; ++call) {
      RESETKERNELCACHE();
      test_support::set_threads(1);  // the calling thread computes every plane
      forward(two);
      const auto& wires = KernelState().TxWires;  // its last pass: the receiver
      ASSERT_EQ(wires.size(), 4u);
      EXPECT_EQ(wires[0][0], -25.0 + x);
      EXPECT_EQ(wires[0][1], -25.0 + y);
      EXPECT_EQ(MMRS::RxLoops[1].Wires(1, 1), -25.0);
      EXPECT_EQ(MMRS::RxLoops[1].Wires(2, 1), -25.0);
      EXPECT_EQ(MMRS::MRSLoops[1].Shape, 2);
      EXPECT_EQ(MMRS::RxLoops[1].Shape, 2);
      EXPECT_EQ(MMRS::MRSLoops[1].Size, 50.0);
    }
  }
  EXPECT_EQ(MMRS::MRSLoops[0].Shape, 1);
}

// The data-file reader's bounds still give finite, non-zero data: Larmor
// frequency 1e5 Hz, pulse moment 1e6 A s, inclination +-90 degrees, corners at
// 1e4 m (a 20 km square) or the loop 1e4 m above ground, frequency offset 1e5 Hz
// with a 100 s pulse, time 0. Beyond them the kernel ends in NaN (6e158 Hz,
// 5e152 A s) or in its radial table (30 km squares on these grids).
TEST_F(CalcMrsTest, TheDataFileBoundsGiveFiniteData) {
  struct Case {
    double side, z, incl;
  };
  for (const Case& c : {Case{2e4, 0.0, 90.0}, Case{50.0, -1e4, -90.0}}) {
    RESETKERNELCACHE();
    mod_ = MMODEL::TMOD{};
    pars_.clear();
    MDATA::Dat = MDATA::TDAT{};
    mrs_test::MrsRecords::clear();
    layered(1, {1.0, 1.0}, {0.1, 0.3}, {0.1, 0.2}, {10});
    const int n = mrs_set(1, {1e6}, c.incl);
    MMRS::EarthField[0].B0 = 6.283185307179586 * 1e5 / 2.67518e8;
    MMRS::EarthField[0].FLarmor = -1e5;
    mrs_test::square_corners(MMRS::MRSLoops[0], c.side);
    MMRS::MRSLoops[0].Z = c.z;
    MMRS::SetPulseLength[0] = 100.0;
    MEMINV::DataTable(1, 1) = 0.0;
    MEMINV::DataTable(1, 5) = 1e5;
    table();
    for (double v : forward(n)) {
      EXPECT_TRUE(std::isfinite(v)) << c.side;
      EXPECT_NE(v, 0.0) << c.side;
    }
  }
}

TEST_F(CalcMrsTest, KernelIsTheSameOnEveryThreadCount) {
  layered(1, {30, 300}, {0.1, 0.3}, {0.1, 0.2}, {12});
  const int n = mrs_set(1, {0.5, 3.0});
  table();
  std::vector<TKERNELSLOT> runs;
  for (int threads : {1, 2, 4}) {
    RESETKERNELCACHE();
    test_support::set_threads(threads);
    forward(n);
    runs.push_back(PLAINKERNEL(1, n));
  }
  // Inside a region that refuses nesting: the serial form on the calling thread.
  RESETKERNELCACHE();
  test_support::set_threads(2);
#pragma omp parallel num_threads(2)
  {
#pragma omp single
    forward(n);
  }
  runs.push_back(PLAINKERNEL(1, n));
  test_support::set_threads(1);
  for (const TKERNELSLOT& r : runs) {
    EXPECT_EQ(r.K1D, runs[0].K1D);
    EXPECT_EQ(r.ZDisc, runs[0].ZDisc);
  }
}

TEST_F(CalcMrsTest, KernelCacheFollowsTheProfile) {
  // Model 1: type 134 with shifts over layered resistivities; model 2 uniform.
  layered(2, {100, 100}, {0.1, 0.3}, {0.1, 0.2}, {10});
  const int a = mrs_set(1, {0.5, 2.0});
  const int b = mrs_set(1, {0.5, 2.0, 6.0});  // a second set of model 1, other NQ
  const int c = mrs_set(2, {0.5, 2.0});
  MMRS::Q.NTotal = 3;
  // Shifts (3), then rho, W, T2*, C of two layers and one thickness.
  model(1, 134, {0.0, 0.1, 0.2, 30, 300, 0.1, 0.3, 0.1, 0.2, 1, 1, 10});
  table();
  Vec& p1 = pars_[0];
  Vec& p2 = pars_[1];
  struct Step {
    const char* what;
    int set;
    Vec* pars;
    int index;  // parameter changed (0-based), -1 none
    double value;
    int par_id;
    long computes;
  };
  const Step steps[] = {
      {"first call", a, &p1, -1, 0, -1, 1},
      {"plain again", a, &p1, -1, 0, -1, 0},
      {"resistivity column", a, &p1, 3, 31, 4, 1},
      {"plain after it", a, &p1, 3, 30, -1, 0},
      {"W column", a, &p1, 5, 0.11, 6, 0},
      {"T2* column", a, &p1, 7, 0.11, 8, 0},
      {"C column", a, &p1, 9, 1.1, 10, 0},
      {"shift column", a, &p1, 1, 0.15, 2, 0},
      {"thickness over layered sigma", a, &p1, 11, 11, 12, 1},
      {"the other set of the model", b, &p1, 11, 10, -1, 1},
      {"uniform sigma", c, &p2, -1, 0, -1, 1},
      {"thickness over uniform sigma", c, &p2, 6, 12, 7, 0},
  };
  for (const Step& s : steps) {
    if (s.index >= 0) (*s.pars)[static_cast<std::size_t>(s.index)] = s.value;
    const long before = KERNELCOMPUTATIONS();
    const Vec d = forward(s.set, s.par_id);
    EXPECT_EQ(KERNELCOMPUTATIONS() - before, s.computes) << s.what;
    EXPECT_EQ(d.size(),
              static_cast<std::size_t>(MDATA::Dat.DataSet[static_cast<std::size_t>(s.set - 1)].NData));
  }
  EXPECT_EQ(PLAINKERNEL(1, b).K1D.size(), 3 * PLAINKERNEL(1, b).ZDisc.size());
}

TEST_F(CalcMrsTest, EveryJacobianColumnEqualsAFreshForward) {
  layered(1, {30, 300}, {0.1, 0.3}, {0.1, 0.2}, {10});
  const int n = mrs_set(1, {0.5, 2.0});
  table();
  Vec& p = pars_[0];
  const Vec base = p;
  for (int i = 0; i < static_cast<int>(p.size()); ++i) {
    p = base;
    forward(n);  // the plain forward of the iteration
    p[static_cast<std::size_t>(i)] *= 1.01;
    const Vec column = forward(n, i + 1);
    RESETKERNELCACHE();
    const Vec fresh = forward(n);
    for (std::size_t j = 0; j < column.size(); ++j)
      EXPECT_NEAR(column[j], fresh[j], 1e-10 * std::abs(fresh[j])) << "parameter " << i + 1 << " datum " << j;
    RESETKERNELCACHE();
  }
  p = base;
}

TEST_F(CalcMrsTest, KernelDumpsFollowPlainForwards) {
  layered(1, {100}, {0.2}, {0.1}, {});
  const int n = mrs_set(1, {0.5});
  table();
  OrgConValues::PrintKernels = 2;
  const std::filesystem::path k1 = path("Kernel1D.txt"), ki = path("KernelInt.txt");
  forward(n);
  EXPECT_TRUE(std::filesystem::exists(k1));
  EXPECT_TRUE(std::filesystem::exists(ki));
  std::filesystem::remove(k1);
  std::filesystem::remove(ki);
  forward(n);  // from the cache
  EXPECT_FALSE(std::filesystem::exists(k1));
  EXPECT_TRUE(std::filesystem::exists(ki));
  std::filesystem::remove(ki);
  pars_[0][0] = 120;
  forward(n, 1);  // a perturbed call computes but writes nothing
  EXPECT_FALSE(std::filesystem::exists(k1));
  EXPECT_FALSE(std::filesystem::exists(ki));
}

}  // namespace
