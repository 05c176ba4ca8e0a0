// The DOI layer grid, the grid resistivities and the crossing depths.
#include <gtest/gtest.h>

#include <vector>

#include "driver/orgconvalues.hpp"
#include "inversion/doi/pendepth.hpp"
#include "model/model_fixture.hpp"

namespace {

using DoiGrid = ModelSetTest;

// The N - 1 thicknesses and N depth points of a grid of N layers; the last layer is the
// half-space, which has a depth point but no thickness.
struct TGRID {
  std::vector<double> thk, depth;
};
// The end depths are not arguments: PENDEPTHNEWTHK takes them from OrgConValues, so a test sets
// those before it calls this.
TGRID grid(int N) {
  TGRID g{std::vector<double>(static_cast<std::size_t>(N - 1)),
          std::vector<double>(static_cast<std::size_t>(N))};
  PENDEPTHNEWTHK(g.thk, g.depth, N);
  return g;
}

TEST_F(DoiGrid, DefaultGridIsTheFirstTrialWhoseHalfSpacePointReachesDepthN) {
  long trials = 0;
  // The trials start at h = 1 and add the single-precision 1e-5 each time, so trial 9122 is 1 +
  // 9121 steps = 1.09121 less the rounding of that constant. The exact comparison therefore also
  // pins the step's precision.
  EXPECT_EQ(doi_growth_factor(19, 2.5, 220.0, &trials), 1.0912099976958416);
  EXPECT_EQ(trials, 9122);
  const TGRID g = grid(19);
  // The first thickness is twice DOIDepth1 (2 x 2.5 m), which puts the first centre at 2.5 m;
  // thickness 18 is 5 h^17 = 22.05 m.
  EXPECT_EQ(g.thk[0], 5.0);
  EXPECT_NEAR(g.thk[17], 22.05, 0.01);
  EXPECT_EQ(g.depth[0], 2.5);
  EXPECT_NEAR(g.depth[17], 197.958, 1e-3);
  EXPECT_EQ(g.depth[18], 220.00824197842576);
  // The trial before did not reach 220 m.
  const double h = 1.0912099976958416 - double(1e-5f);
  double t = 5.0, s = 5.0;
  // t grows before it is added, so after the loop s is the bottom of layer 18 and t its thickness.
  // The half-space point, one t below that layer's centre, is then s + t / 2.
  for (int i = 2; i <= 18; ++i) s += t *= h;
  EXPECT_LT(s + t / 2.0, 220.0);
  // Depth points: layer centres, the half-space point one last thickness below the deepest centre.
  for (int i = 2; i <= 18; ++i)
    EXPECT_DOUBLE_EQ(g.depth[static_cast<std::size_t>(i - 1)] - g.depth[static_cast<std::size_t>(i - 2)],
                     (g.thk[static_cast<std::size_t>(i - 2)] + g.thk[static_cast<std::size_t>(i - 1)]) / 2.0);
  EXPECT_DOUBLE_EQ(g.depth[18] - g.depth[17], g.thk[17]);
}

TEST_F(DoiGrid, ThreeLayersAndTheUniformGrid) {
  TGRID g = grid(3);
  // With thicknesses 5 and 5 h the half-space point lies at 5 + 5 h + 2.5 h, and 5 + 7.5 h = 220
  // gives h = 28.6667.
  EXPECT_NEAR(g.thk[1] / g.thk[0], 28.6667, 1e-4);
  EXPECT_EQ(g.depth[2], 220.00001975810846);
  EXPECT_EQ(g.depth[1], g.thk[0] + g.thk[1] / 2.0);
  // A last depth the uniform grid already reaches: h = 1, Depth(N) = (2N - 1) DOIDepth1.
  OrgConValues::DOIDepthN = 20.0;
  g = grid(5);
  EXPECT_EQ(g.thk, std::vector<double>(4, 5.0));
  EXPECT_EQ(g.depth.back(), 22.5);
}

TEST_F(DoiGrid, RefusedGridsNameTheSetting) {
  // Five entries are too few for the cases with N = 19, so the settings have to be refused before
  // the grid is written.
  std::vector<double> thk(5), depth(5);
  const struct {
    int N;
    double depth1, depthN;
    const char* message;
  } cases[] = {
      {2, 2.5, 220.0, "Number of layers for penetration depth calculations must be 3 or more"},
      {19, 2.5, 0.0, "DOIDepthN must be greater than 0"},
      {19, 2.5, -5.0, "DOIDepthN must be greater than 0"},
      {19, 0.0, 220.0, "DOIDepth1 must be greater than 0"},
      {19, -1.0, 220.0, "DOIDepth1 must be greater than 0"},
  };
  for (const auto& c : cases) {
    // Both depths are set in every case, so that no bad value of the case before decides the
    // message.
    OrgConValues::DOIDepth1 = c.depth1;
    OrgConValues::DOIDepthN = c.depthN;
    EXPECT_EQ(fatal_message([&] { PENDEPTHNEWTHK(thk, depth, c.N); }),
              std::string(c.message) + " Error in subroutine PenDepthNewThick");
  }
}

// Grid resistivities: (source resistivities and thicknesses, grid thicknesses,
// expected in DC and EM averaging).
TEST_F(DoiGrid, GridResistivitiesKeepTransverseResistanceOrConductance) {
  // A source holds M resistivities, then M - 1 thicknesses. In the first case 5 m of 10 and 5 m of
  // 100 ohm m share a 10 m layer: DC gives (50 + 500) / 10 = 55, EM gives 10 / (5/10 + 5/100) =
  // 18.18. The last expected value belongs to the half-space.
  const struct {
    const char* what;
    std::vector<double> source;
    int M;
    std::vector<double> thk;
    std::vector<double> dc, em;
  } cases[] = {
      {"5 m of 10 and of 100 ohm m in one 10 m layer",
       {10, 100, 5},
       2,
       {10, 10},
       {55, 100, 100},
       {10.0 / 0.55, 100, 100}},
      {"one-layer source", {42}, 1, {5, 7}, {42, 42, 42}, {42, 42, 42}},
      {"grid layers inside source layers",
       {10, 100, 20},
       2,
       {5, 5, 10, 10},
       {10, 10, 10, 100, 100},
       {10, 10, 10, 100, 100}},
      // A grid boundary on the source boundary (10 m): the layer above takes
      // nothing from below, the one below a zero piece from above.
      {"boundary on a source boundary",
       {10, 100, 1000, 10, 10},
       3,
       {10, 20},
       {10, 550, 1000},
       {10, 20.0 / (10.0 / 100 + 10.0 / 1000), 1000}},
  };
  for (const auto& c : cases) {
    const int N = static_cast<int>(c.thk.size()) + 1;
    for (int dcem : {1, 2}) {
      // Prefilled with -1, which no case expects, so a layer left unwritten fails the comparison.
      std::vector<double> res(static_cast<std::size_t>(N), -1.0);
      PENDEPTHNEWRES(c.source, c.M, c.thk, res, N, dcem);
      const std::vector<double>& want = dcem == 1 ? c.dc : c.em;
      for (int k = 0; k < N; ++k)
        EXPECT_NEAR(res[static_cast<std::size_t>(k)], want[static_cast<std::size_t>(k)], 1e-12 * want[k])
            << c.what << ", DCEM " << dcem << ", layer " << k + 1;
    }
  }
}

TEST_F(DoiGrid, GridResistivityFailures) {
  std::vector<double> res(3);
  const std::vector<double> source = {10, 100, 5};
  EXPECT_EQ(fatal_message([&] {
              PENDEPTHNEWRES(source, 2, std::vector<double>{10, 10}, res, 3, 3);
            }),
            "Value of DCEM not recognized. Error in subroutine PenDepthNewRes");
  EXPECT_EQ(fatal_message([&] {
              // The thickness of -20 m puts the second grid boundary at -10 m, above the first at
              // 10 m.
              PENDEPTHNEWRES(source, 2, std::vector<double>{10, -20}, res, 3, 1);
            }),
            "Value of LayerDiff not recognized. Error in subroutine PenDepthNewRes");
}

TEST(DoiCrossing, FallingAndRisingCurves) {
  const std::vector<double> z = {1, 2, 3, 4}, cum = {3, 2, 1, 0.5};
  // Linear between neighbouring points: 1.5 lies halfway from 2 at 2 m to 1 at 3 m. Thresholds at
  // or beyond the end values give the end depths, without extrapolation.
  EXPECT_EQ(doi_falling_crossing(cum, z, 1.5), 2.5);
  EXPECT_EQ(doi_falling_crossing(cum, z, 0.5), 4.0);  // at v(N)
  EXPECT_EQ(doi_falling_crossing(cum, z, 0.1), 4.0);
  EXPECT_EQ(doi_falling_crossing(cum, z, 3.0), 1.0);  // at v(1)
  EXPECT_EQ(doi_falling_crossing(cum, z, 7.0), 1.0);
  EXPECT_DOUBLE_EQ(doi_falling_crossing(cum, z, 0.75), 3.5);

  const std::vector<double> centres = {1, 3, 6, 10};
  const std::vector<double> rel = {1, 0.4, 0.1, 0.01}, factor = {1.2, 1.5, 2.5, 6.0};
  // Between 0.1 at 6 m and 0.01 at 10 m: 6 + 4 x 0.05 / 0.09 = 8.222.
  EXPECT_NEAR(doi_falling_crossing(rel, centres, 0.05), 8.222, 5e-4);
  EXPECT_NEAR(doi_falling_crossing(rel, centres, 0.02), 9.556, 5e-4);
  EXPECT_NEAR(doi_rising_crossing(factor, centres, 2.0), 4.5, 1e-12);
  // Between 2.5 at 6 m and 6.0 at 10 m: 6 + 4 x 2.5 / 3.5 = 8.857.
  EXPECT_NEAR(doi_rising_crossing(factor, centres, 5.0), 8.857, 5e-4);
  EXPECT_EQ(doi_rising_crossing(factor, centres, 1.0), 1.0);   // below the top factor
  EXPECT_EQ(doi_rising_crossing(factor, centres, 6.0), 10.0);  // at the half-space's factor
  // A profile falling with depth: between its ends the deepest centre wins.
  EXPECT_EQ(doi_rising_crossing(std::vector<double>{6, 2.5, 1.5, 1.2}, centres, 2.0), 10.0);
}

TEST_F(DoiGrid, LogLine) {
  // Just the point count is passed; the two depths come from OrgConValues. The first depth is
  // padded to five characters, hence the two blanks before 2.50 and the single one before 150.00
  // below.
  EXPECT_EQ(doi_log_line(19), "-> Calculating DOI with 19 points from  2.50 m to 220.00 m");
  // Values beyond the fields widen them rather than print as stars.
  OrgConValues::DOIDepthN = 1000.0;
  EXPECT_EQ(doi_log_line(100), "-> Calculating DOI with 100 points from  2.50 m to 1000.00 m");
  OrgConValues::DOIDepth1 = 150.0;
  OrgConValues::DOIDepthN = 12345.5;
  EXPECT_EQ(doi_log_line(38), "-> Calculating DOI with 38 points from 150.00 m to 12345.50 m");
}

}  // namespace
