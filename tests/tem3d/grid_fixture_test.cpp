// The grid fixture: time axes of the worked examples, and a problem with one
// transmitter as the two set-up steps leave it.
#include "tem3d/grid_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "driver/mparveloinc.hpp"
#include "driver/mtcon.hpp"

namespace {

// Worked examples of the time-axis rule (four significant digits).
TEST(GridFixture, TimeAxes) {
  // Each row holds the arguments, then the expected point count, first and last time. Row 1 starts
  // at 1e-5 / 10 = 1e-6, so m = -90 and l = ceil(15 * -1.9896) = -29 give 61 points, the first at
  // 1e-5 / 15 and the last one step of 6e-3 past 1e-2.
  struct Case {
    double tmin, tmax;
    int n;
    bool cap;
    std::size_t count;
    double first, last;
  } cases[] = {{1e-5, 1e-2, 15, false, 61, 6.667e-7, 1.6e-2},
               {1e-5, 1e-2, 15, true, 76, 6.667e-8, 1.6e-2},
               {3e-6, 2e-3, 5, false, 20, 5.024e-7, 9.993e-3},
               {1e-5, 1e-2, -10, false, 43, 1e-6, 1.585e-2},
               {1e-5, 1e-2, -4, true, 23, 1e-7, 3.162e-2}};
  for (const Case& c : cases) {
    const std::vector<double> t = grid_fixture::time_axis(c.tmin, c.tmax, c.n, c.cap);
    ASSERT_EQ(t.size(), c.count) << c.n << " " << c.cap;
    EXPECT_NEAR(t.front(), c.first, 5e-4 * c.first);
    EXPECT_NEAR(t.back(), c.last, 5e-4 * c.last);
    for (std::size_t i = 1; i < t.size(); ++i) EXPECT_GT(t[i], t[i - 1]);
    // The factor is 10^(1/96), by which time_axis stretches tmax, so the axis must reach past the
    // last gate.
    EXPECT_GE(t.back(), c.tmax * 1.0242752213815922);
  }
  // 3e-6 .. 2e-3 by 5: the rest of the decade below 1e-5 gets no points.
  const std::vector<double> t = grid_fixture::time_axis(3e-6, 2e-3, 5, false);
  // With m = floor(5 * log10(3e-7)) = -33, k0 is -5.6 and the first five steps end at 10^-5.6 =
  // 2.512e-6. The cast truncates k0 to -5, so the next step is already 9e-5 / 5 = 1.8e-5.
  EXPECT_NEAR(t[4], 2.512e-6, 1e-9);
  EXPECT_NEAR(t[5], 2.051e-5, 1e-8);
  EXPECT_TRUE(grid_fixture::time_axis(1e-5, 1e-2, 0, false).empty());
}

TEST(GridFixture, ProblemWithOneTransmitter) {
  MPARVELOINC::INITCON();
  // Must precede make_problem, which copies the solver settings into p.
  MTCON::SET(MPARVELOINC::AllConAt(MPARVELOINC::Pos::Solver3DType), std::int32_t(10));
  M3DTEMVARIABLES::T3DTEMPROBLEM p;
  grid_fixture::make_problem(p, {0, 10, 20, 35}, {0, 10, 25}, {-20, -5, 0, 10, 30});
  MTCON::SET(MPARVELOINC::AllConAt(MPARVELOINC::Pos::Solver3DType),
             std::int32_t(15));  // after set-up: no effect
  EXPECT_EQ(p.SolverType, 10);
  EXPECT_EQ(p.NRHS, 1);
  EXPECT_EQ(p.AbsTol, 1e-9);
  EXPECT_EQ(p.RelTol, 1e-12);
  EXPECT_EQ(p.DerivRelTol, 1e-6);
  EXPECT_EQ(p.BlockOverlap, 1000);
  EXPECT_EQ(p.EntriesForSplit, 9);
  EXPECT_EQ(p.Reorder, 1);
  EXPECT_TRUE(p.NewOrdering);
  EXPECT_EQ(p.LastCell, 3 * 2 * 4);
  const int nedges = MFWPROBLEMDESCRIPTOR::MFWPROBLEMDESCRIPTORGETNOEDGES(p.MeshDesc);
  EXPECT_EQ(p.SigmaEdges.size(), std::size_t(nedges));
  EXPECT_EQ(p.MuInvFaces.size(),
            std::size_t(MFWPROBLEMDESCRIPTOR::MFWPROBLEMDESCRIPTORGETNOFACES(p.MeshDesc)));
  EXPECT_EQ(p.Ops.Curl.nCols, nedges);
  // The two settings read at each use see the registry's value of the moment.
  EXPECT_EQ(M3DTEMVARIABLES::air_resistivity(), 1e7);
  MTCON::SET(MPARVELOINC::AllConAt(MPARVELOINC::Pos::AirResistivity3D), 5000.0);
  MTCON::SET(MPARVELOINC::AllConAt(MPARVELOINC::Pos::Solver3DJacobiLimit), 0.5);
  EXPECT_EQ(M3DTEMVARIABLES::air_resistivity(), 5000.0);
  EXPECT_EQ(M3DTEMVARIABLES::jacobi_limit(), 0.5);

  const auto& tx = grid_fixture::add_transmitter(
      p, {{5, 5, 0}, {15, 5, 0}, {15, 15, 0}, {5, 15, 0}},
      {{{10, 10, 0, 3}, {1e-5, 1e-4, 1e-3}}, {{25, 10, 0, 1}, {2e-5, 1e-2}}});
  EXPECT_EQ(tx.RxDataSet, (std::vector<int>{1, 2}));
  EXPECT_EQ(tx.RxResp[1].size(), 2u);
  EXPECT_EQ(MDATA::Dat.SetPar(5, 2), 1e-2);
  // Rows run on across data sets: the three gates of set 1 fill rows 1 to 3, so row 4 is the first
  // gate of set 2.
  EXPECT_EQ(MEMINV::DataTable(4, 1), 2e-5);
  // One axis serves both receivers: its start comes from the 1e-5 gate of the first, its end from
  // the 1e-2 gate of the second.
  EXPECT_EQ(tx.Times, grid_fixture::time_axis(1e-5, 1e-2, 15, false));
  EXPECT_EQ(tx.TimesDeriv, grid_fixture::time_axis(1e-5, 1e-2, 5, false));
  // The longer axis counts: 61 points in Times against 21 in TimesDeriv, plus one column.
  EXPECT_EQ(tx.ECols, 62);
  EXPECT_EQ(tx.E.size(), std::size_t(nedges) * 62);
  grid_fixture::release_data();
  MPARVELOINC::INITCON();
}

}  // namespace
