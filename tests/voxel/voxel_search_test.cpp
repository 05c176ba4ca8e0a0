// Nearest-neighbour search on regular model meshes against a brute-force scan,
// and the neighbour sets of the interpolations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/fatal_message.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelvariables.hpp"
#include "voxel_search_fixture.hpp"

namespace {

namespace MV = MVOXELVARIABLES;
namespace MVC = MVOXELCLASSES;
using voxel_test::plain_mesh;
using voxel_test::plain_node;

int nearest_index(const std::vector<double>& g, double r) {
  int best = 0;
  for (std::size_t i = 1; i < g.size(); ++i)
    if (std::fabs(g[i] - r) < std::fabs(g[static_cast<std::size_t>(best)] - r)) best = static_cast<int>(i);
  return best + 1;
}

TEST(VoxelSearch, NearestNodeAgreesWithAScan) {
  const std::vector<double> gx = {0, 7, 20, 22, 41, 60, 95}, gy = {-30, -5, 0, 18, 50};
  // Levels fall from a column-dependent top, with column-dependent spacing.
  const auto z = [](int ix, int iy, int k) {
    return 12.0 - 3.0 * ix + iy - (4.0 + 0.7 * ix * iy) * (k - 1) * (k - 1);
  };
  MVC::MODELVOXELMESH m = voxel_test::regular_mesh(gx, gy, 4, z, 0.3);
  MVC::MVOXELBUILDNEARESTNEIGHBORTREE(m);
  ASSERT_EQ(m.Nz, 4);
  EXPECT_EQ(m.LevelsX, 3);
  EXPECT_EQ(m.LevelsY, 3);
  EXPECT_EQ(m.LevelsZ, 2);
  voxel_test::TLCG rnd;
  const MVC::INPUTPOINT& o = m.GridOrigin;
  std::vector<int> ids;
  for (int p = 0; p < 2000; ++p) {
    // Points from beyond the grid on every side.
    const double a = -20.0 + 140.0 * rnd.next(), b = -50.0 + 120.0 * rnd.next(),
                 h = -80.0 + 110.0 * rnd.next();
    const double x = 500.0 + std::cos(0.3) * a - std::sin(0.3) * b,
                 y = -200.0 + std::sin(0.3) * a + std::cos(0.3) * b;
    const int ix = nearest_index(m.GridX, o.MVOXELROTATEDX(x, y, h));
    const int iy = nearest_index(m.GridY, o.MVOXELROTATEDY(x, y, h));
    const int base = 4 * ((ix - 1) + 7 * (iy - 1));
    const std::vector<double> col(m.NodeZ.begin() + base, m.NodeZ.begin() + base + 4);
    const int iz = nearest_index(col, h - 30.0);
    MVC::MVOXELNNEIGHBOR(m, x, y, h, 1, ids);
    ASSERT_EQ(ids.size(), 1u);
    ASSERT_EQ(ids[0], base + iz) << "point " << p << " (" << a << ", " << b << ", " << h << ")";
  }
}

TEST(VoxelSearch, GridShapesAndHeaderMessages) {
  const int sizes[] = {1, 2, 3, 5, 9}, depths[] = {0, 1, 2, 3, 4};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(MVC::search_levels(sizes[i]), depths[i]) << sizes[i];
  // Nx·Ny nodes: one level whatever the header says.
  MVC::MODELVOXELMESH flat = plain_mesh(3, 2, 1);
  flat.Header.replace(0, 5, "3 2 5");
  MVC::MVOXELBUILDNEARESTNEIGHBORTREE(flat);
  EXPECT_EQ(flat.Nz, 1);
  // One x line: depth 0, every point on line 1.
  MVC::MODELVOXELMESH line = plain_mesh(1, 4, 2);
  MVC::MVOXELBUILDNEARESTNEIGHBORTREE(line);
  EXPECT_EQ(line.LevelsX, 0);
  std::vector<int> ids;
  MVC::MVOXELNNEIGHBOR(line, 500.0, 21.0, -12.0, 1, ids);
  EXPECT_EQ(ids[0], plain_node(line, 1, 3, 2));

  MVC::MODELVOXELMESH bad = plain_mesh(2, 2, 2);
  bad.FileName.replace(0, 8, "mesh.vtk");
  bad.Header = "2 2 2 0.0 1.0";
  EXPECT_EQ(test_support::fatal_message([&] { MVC::MVOXELBUILDNEARESTNEIGHBORTREE(bad); }),
            "Error in reading mesh details in mesh header for file mesh.vtk. Mandatory mesh details for "
            "connectivity 1: Nx,Ny,Nz,theta,x0,y0,z0. Error in mVoxelBuildNearestNeighborTree");
  bad.Header = "2 3 2 0 0 0 0";
  EXPECT_EQ(
      test_support::fatal_message([&] { MVC::MVOXELBUILDNEARESTNEIGHBORTREE(bad); }),
      "Error in reading mesh details in mesh header for file mesh.vtk. Nx*Ny*Nz must be equal to the number "
      "of mesh nodes. Error in mVoxelBuildNearestNeighborTree");
  // Node columns along falling x (or y) would tie every point to the end columns.
  for (const bool along_x : {true, false}) {
    std::vector<double> rising = {0.0, 25.0, 50.0}, falling = {50.0, 25.0, 0.0};
    MVC::MODELVOXELMESH down = along_x
                                   ? voxel_test::regular_mesh(
                                         falling, rising, 2, [](int, int, int k) { return -1.0 * k; }, 0.0)
                                   : voxel_test::regular_mesh(
                                         rising, falling, 2, [](int, int, int k) { return -1.0 * k; }, 0.0);
    down.FileName.replace(0, 8, "down.vtk");
    EXPECT_EQ(
        test_support::fatal_message([&] { MVC::MVOXELBUILDNEARESTNEIGHBORTREE(down); }),
        "Error in mesh file down.vtk. The node columns of a regular mesh must follow rising x, then rising "
        "y of the grid turned by theta. Error in mVoxelBuildNearestNeighborTree");
  }
  // An unstructured mesh answers -1.
  MVC::MODELVOXELMESH loose;
  loose.Connectivity = 0;
  MVC::MVOXELNNEIGHBOR(loose, 0, 0, 0, 4, ids);
  EXPECT_EQ(ids, std::vector<int>{-1});
}

TEST(VoxelSearch, NeighbourSetsOfTheInterpolations) {
  MVC::MODELVOXELMESH m = plain_mesh(5, 4, 3);
  MVC::MVOXELBUILDNEARESTNEIGHBORTREE(m);
  MV::VoxelInterpolations.clear();
  MV::VoxelInterpolations.resize(1);
  const auto use = [](int type, std::vector<double> values) {
    MVC::INTERPOLATIONFUNCTION& f = MV::VoxelInterpolations[0];
    f = {};
    f.InterpolationType = type;
    ASSERT_TRUE(MVC::MVOXELINTERPOLATIONINIT(f));
    for (std::size_t i = 0; i < values.size(); ++i) f.Settings->WeightSettings[i].Value = values[i];
  };
  const auto N = [&](int ix, int iy, int iz) { return plain_node(m, ix, iy, iz); };
  std::vector<int> ids, box;
  int found = 0;

  // Square: the point (12, 17, -3) lies nearest (2, 3, 1); partners x 3, y 2.
  use(1, {});
  MVC::MVOXELNNEIGHBOR(m, 12, 17, -3, 4, ids, &found, 10.0, &box);
  EXPECT_EQ(ids, (std::vector<int>{N(2, 3, 1), N(3, 3, 1), N(2, 2, 1), N(3, 2, 1)}));
  EXPECT_EQ(found, 4);
  EXPECT_EQ(box.size(), 4u * 4u);  // x 1..4, y 1..4 at one line of margin
  MVC::MVOXELNNEIGHBOR(m, 12, 17, -3, 4, ids, &found, 0.0, &box);
  EXPECT_EQ(box, (std::vector<int>{N(2, 2, 1), N(2, 3, 1), N(3, 2, 1), N(3, 3, 1)}));
  // Cube: the vertical partner below.
  MVC::MVOXELNNEIGHBOR(m, 12, 17, -3, 8, ids, &found);
  EXPECT_EQ(ids[4], N(2, 3, 2));
  EXPECT_EQ(ids[7], N(3, 2, 2));
  // At a corner the partners turn inward.
  MVC::MVOXELNNEIGHBOR(m, -5, -5, 5, 4, ids);
  EXPECT_EQ(ids, (std::vector<int>{N(1, 1, 1), N(2, 1, 1), N(1, 2, 1), N(2, 2, 1)}));
  // One neighbour ignores the box.
  box.assign(3, 7);
  MVC::MVOXELNNEIGHBOR(m, 12, 17, -3, 1, ids, &found, 10.0, &box);
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_EQ(box.size(), 3u);

  // Windows of 2 x 2 x 2 (types 21, 22, 23): interior 8 nodes, cut at a corner.
  struct Row {
    int type;
    std::vector<double> values;
    double x, y, z;
    int found;
  };
  const Row rows[] = {
      {21, {2, 2, 2, 2}, 12, 17, -3, 8},
      {22, {1, 2, 10, 30, 2, 2, 2}, 12, 17, -3, 8},
      {23, {1, 2, 10, 30, 2, 2, 2}, 12, 17, -3, 8},
      {21, {2, 3, 3, 3}, 12, 17, -12, 27},
      {21, {2, 3, 3, 3}, -5, -5, 5, 8},  // corner: 2 x 2 x 2 of the 3 x 3 x 3
      {21, {2, 1, 1, 1}, 12, 17, -3, 1},
      {21, {2, 9, 9, 9}, 12, 17, -3, 32},  // limited to 5 x 4 x 3 and cut: 4 x 4 x 2
  };
  for (const Row& r : rows) {
    use(r.type, r.values);
    MVC::MVOXELNNEIGHBOR(m, r.x, r.y, r.z, 64, ids, &found, 10.0, &box);
    EXPECT_EQ(found, r.found) << r.type << " " << r.values[1];
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(r.found));
    EXPECT_EQ(std::count(ids.begin(), ids.end(), ids[0]), 1);  // the nearest node once
  }
  use(21, {2, 2, 2, 2});
  MVC::MVOXELNNEIGHBOR(m, 12, 17, -3, 8, ids, &found);
  std::vector<int> want = {N(2, 2, 1), N(2, 2, 2), N(2, 3, 1), N(2, 3, 2),
                           N(3, 2, 1), N(3, 2, 2), N(3, 3, 1), N(3, 3, 2)};
  std::sort(ids.begin(), ids.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(ids, want);

  // A count far beyond the mesh sizes nothing by it: the window's nodes, or the refusal.
  use(21, {2, 2, 2, 2});
  MVC::MVOXELNNEIGHBOR(m, 12, 17, -3, 2000000000, ids, &found);
  EXPECT_EQ(found, 8);
  EXPECT_LT(ids.capacity(), 64u);
  use(2, {2});
  EXPECT_EQ(MVC::nearest_nodes(m, 12, 17, -3, 2000000000, ids), 20);
  EXPECT_LT(ids.capacity(), 64u);

  // Type 2 asks for the square or cube; other counts are an error.
  use(2, {2});
  EXPECT_EQ(MVC::nearest_nodes(m, 12, 17, -3, 3, ids), 20);
  EXPECT_EQ(test_support::fatal_message([&] { MVC::MVOXELNNEIGHBOR(m, 12, 17, -3, 3, ids); }),
            "error 20 in mVoxelNNeighbor!!!");
  MVC::MODELVOXELMESH line = plain_mesh(1, 3, 2);
  MVC::MVOXELBUILDNEARESTNEIGHBORTREE(line);
  EXPECT_EQ(MVC::nearest_nodes(line, 0, 0, 0, 4, ids), 10);
  EXPECT_EQ(MVC::nearest_nodes(line, 0, 0, 0, 8, ids), 30);
  // One level: the cube collapses onto the square.
  MVC::MODELVOXELMESH flat = plain_mesh(3, 3, 1);
  MVC::MVOXELBUILDNEARESTNEIGHBORTREE(flat);
  MVC::MVOXELNNEIGHBOR(flat, 12, 17, 0, 8, ids);
  EXPECT_EQ(std::vector<int>(ids.begin() + 4, ids.end()), std::vector<int>(ids.begin(), ids.begin() + 4));
  MV::VoxelInterpolations.clear();
}

}  // namespace
