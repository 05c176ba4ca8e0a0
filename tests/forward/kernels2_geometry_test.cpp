// Plane geometry of wires and loops: local segment frames and distance ranges.
#include "forward/kernels/wire_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(WireGeometry, RotateIntoSegmentFrame) {
  // segment, receiver, expected local receiver, length, azimuth
  const struct {
    double s[4], rx, ry, lx, ly, L, phi;
  } rows[] = {
      {{0, 0, 4, 0}, 1, 2, 1, 2, 4, 0},             // along +x: unchanged
      {{1, 1, 1, 3}, 0, 2, 1, 1, 2, M_PI / 2},      // along +y: left is -x
      {{2, 0, 0, 0}, 1, -1, 1, 1, 2, M_PI},         // along -x: left is -y
      {{0, 2, 0, 0}, 1, 1, 1, 1, 2, 3 * M_PI / 2},  // along -y
      {{0, 0, 3, 3}, 3, 0, 3 / std::sqrt(2.0), -3 / std::sqrt(2.0), 3 * std::sqrt(2.0), M_PI / 4},
      {{1, 1, 5, 1}, 1, 1, 0, 0, 4, 0},  // receiver on the begin point
  };
  for (const auto& r : rows) {
    double tx = -1, ty = -1, rx = r.rx, ry = r.ry, L = 0, phi = -1;
    ROTATECOORDINATES(r.s, tx, ty, rx, ry, L, phi);
    EXPECT_NEAR(L, r.L, 1e-12);
    EXPECT_DOUBLE_EQ(tx, r.L / 2);
    EXPECT_EQ(ty, 0.0);
    EXPECT_NEAR(phi, r.phi, 1e-12);
    EXPECT_NEAR(rx, r.lx, 1e-12) << r.s[0] << r.s[1] << r.s[2] << r.s[3];
    EXPECT_NEAR(ry, r.ly, 1e-12);
  }
  // A segment of zero length has no direction: azimuth 0, distances kept.
  const double s[4] = {1, 1, 1, 1};
  double tx, ty, rx = 4, ry = 5, L, phi;
  ROTATECOORDINATES(s, tx, ty, rx, ry, L, phi);
  EXPECT_EQ(L, 0.0);
  EXPECT_EQ(phi, 0.0);
  EXPECT_NEAR(std::hypot(rx, ry), 5.0, 1e-12);
}

TEST(WireGeometry, WireDistanceRanges) {
  // Counterclockwise square of side 2 centred at the origin. The distance to a
  // side along y is taken along a line of slope 2/1e-4 (the dx floor), which
  // shifts it by about 5e-5 m.
  const double sq[16] = {-1, -1, 1, -1, 1, -1, 1, 1, 1, 1, -1, 1, -1, 1, -1, -1};
  const struct {
    double px, py, rmin, rmax;
  } rows[] = {
      {0, 0, 1, std::sqrt(2.0)},                       // centre
      {1, 1, 0, 2 * std::sqrt(2.0)},                   // on a vertex
      {0, -1, 0, std::hypot(1, 2)},                    // on a side
      {3, 0, 2, std::hypot(4, 1)},                     // outside beside a side
      {3, 3, 2 * std::sqrt(2.0), 4 * std::sqrt(2.0)},  // beyond a corner
  };
  for (const auto& r : rows) {
    double rmin, rmax;
    WIREDIST(r.px, r.py, sq, 4, rmin, rmax);
    EXPECT_NEAR(rmin, r.rmin, 1e-4) << r.px << " " << r.py;
    EXPECT_NEAR(rmax, r.rmax, 1e-9) << r.px << " " << r.py;
  }
  double rmin, rmax;
  WIREDIST(0, 0, sq, 0, rmin, rmax);
  EXPECT_EQ(rmin, 1e100);
  EXPECT_EQ(rmax, 1e-100);
  // A point on the line of a segment beyond its end: the end distance.
  const double seg[4] = {0, 0, 10, 0};
  WIREDIST(12, 0, seg, 1, rmin, rmax);
  EXPECT_NEAR(rmin, 2.0, 1e-12);
  EXPECT_NEAR(rmax, 12.0, 1e-12);
  // Nearly collinear points whose cosines round past 1 stay finite.
  WIREDIST(1e8 + 1, 1e-9, seg, 1, rmin, rmax);
  EXPECT_TRUE(std::isfinite(rmin));
  EXPECT_NEAR(rmin, 1e8 - 9, 1e-3);
}

TEST(WireGeometry, LineAndRectangleRanges) {
  const struct {
    int orient;
    double px, py, rmin, rmax;
  } lines[] = {
      {0, 8, 0, 3, 13},                 // on the line beyond end B
      {0, 1, 2, 2, std::hypot(6, 2)},   // beside, within the extent
      {0, 5, 2, 2, std::hypot(10, 2)},  // above end B: counts as within
      {1, 2, 1, 2, std::hypot(2, 6)},   // wire along y
  };
  for (const auto& r : lines) {
    double rmin, rmax;
    LINEDIST(10, 0, 0, r.px, r.py, rmin, rmax, r.orient);
    EXPECT_NEAR(rmin, r.rmin, 1e-12);
    EXPECT_NEAR(rmax, r.rmax, 1e-12);
  }
  double rmin, rmax;
  SQLOOPDIST(4, 4, 1, 1, 1, 1, rmin, rmax);  // centre of a square of side 2a, a = 2
  EXPECT_NEAR(rmin, 2.0, 1e-12);
  EXPECT_NEAR(rmax, 2 * std::sqrt(2.0), 1e-12);
  SQLOOPDIST(4, 2, 0, 0, 5, 4, rmin, rmax);  // beyond the corner (2, 1)
  EXPECT_NEAR(rmin, std::hypot(3, 3), 1e-12);
  EXPECT_NEAR(rmax, std::hypot(7, 5), 1e-12);
  SQLOOPDIST(4, 2, 0, 0, 0.5, 0.25, rmin, rmax);  // inside, nearer the top side
  EXPECT_NEAR(rmin, 0.75, 1e-12);
}

}  // namespace
