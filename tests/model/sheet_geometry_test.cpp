// The host that holds thin sheets: one earth written with its layers split
// gives one top of the sheets' layer, and a plate is moved onto it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/sheet_geometry.hpp"

namespace {

TEST(SheetHost, EqualNeighboursMergeBeforeTheTopIsTaken) {
  struct Case {
    std::vector<double> rho, thick, merged_rho, merged_thick;
    double top;
  };
  const Case cases[] = {
      {{100, 500}, {30}, {100, 500}, {30, 0}, 30},
      {{100, 100, 500}, {10, 20}, {100, 500}, {30, 0}, 30},           // the overburden split
      {{100, 100, 100, 500}, {5, 10, 15}, {100, 500}, {30, 0}, 30},   // in three
      {{100, 500, 500}, {30, 40}, {100, 500}, {30, 0}, 30},           // the basement split
      {{100, 500, 100}, {30, 40}, {100, 500, 100}, {30, 40, 0}, 30},  // not neighbours
      {{100, 100}, {30}, {100}, {0}, 0},                              // uniform: no interface
      {{2e5, 1e6, 500}, {10, 20}, {2e5, 500}, {30, 0}, 30},           // both raised to 1e20
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rho.size());
    std::vector<double> rho = c.rho, thick = c.thick;
    sheet_geometry::merge_equal_layers(rho, thick);
    EXPECT_EQ(rho, c.merged_rho);
    EXPECT_EQ(thick, c.merged_thick);
    EXPECT_EQ(sheet_geometry::basement_top(c.rho, c.thick), c.top);
  }
}

TEST(SheetHost, PlateAboveTheTopIsMovedOntoIt) {
  // Upper edge at 20 m, 150 m down a dip of 60 degrees: moved to 30 m.
  double z = 20;
  EXPECT_TRUE(sheet_geometry::keep_below(z, 150, 60, 30));
  EXPECT_EQ(z, 30);
  // Dip -10: the lower edge is the shallowest point; it is set on the top.
  z = 40;
  EXPECT_TRUE(sheet_geometry::keep_below(z, 150, -10, 30));
  EXPECT_NEAR(sheet_geometry::shallowest_depth(z, 150, -10), 30, 1e-12);
  // On the top already: unchanged.
  z = 30;
  EXPECT_FALSE(sheet_geometry::keep_below(z, 150, 60, 30));
  EXPECT_EQ(z, 30);
}

// Distances between plates whose nearest points are known: side by side,
// end to end, an edge above a face, crossing, coincident.
TEST(SheetHost, DistanceBetweenPlates) {
  using P = sheet_geometry::TPLATE;
  struct Case {
    P a, b;
    double d;
  };
  const P vertical{1000, 1000, 40, 300, 150, 0, 90};
  const Case cases[] = {
      {vertical, {1000, 1010, 40, 300, 150, 0, 90}, 10},     // parallel, 10 m apart
      {vertical, {1000, 1000.5, 40, 300, 150, 0, 90}, 0.5},  // parallel, 0.5 m apart
      {vertical, {1320, 1000, 40, 300, 150, 0, 90}, 20},     // end to end along strike
      {vertical, {1000, 900, 200, 300, 200, 0, 0}, 10},      // lower edge above a horizontal face
      {vertical, {1000, 1000, 40, 300, 150, 0, 90}, 0},      // coincident
      {vertical, {1000, 950, 60, 100, 100, 90, 90}, 0},      // crossing at right angles
      {vertical, {1000, 990, 40, 300, 150, 0, 60}, 0},       // dipping through it
      {vertical, {1000, 990, 40, 300, 150, 180, 60}, 10},    // dipping away from it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    EXPECT_NEAR(sheet_geometry::plate_distance(c.a, c.b), c.d, 1e-9);
    EXPECT_NEAR(sheet_geometry::plate_distance(c.b, c.a), c.d, 1e-9);
  }
}

}  // namespace
