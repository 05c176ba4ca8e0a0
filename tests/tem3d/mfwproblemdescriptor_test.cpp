// Tensor mesh descriptor: counts, index round trips, the locator and the
// fatal texts.
#include "tem3d/mfwproblemdescriptor.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "support/fatal_message.hpp"

namespace {

using namespace MFWPROBLEMDESCRIPTOR;

// The quadratic term makes the widths grow, so no two cells of an axis are equal: with step 1 the
// nodes are 0, 1.1, 2.4 and the widths 1.1, 1.3. n = 1 gives a single plane at 0.
std::vector<double> nodes(int n, double step = 1.0) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(i * step + 0.1 * i * i);
  return v;
}

// Each axis gets its own step, and Ordering is assigned after the create call, so the ordering 1
// meshes below share the same geometry.
TFWPROBLEMDESCRIPTOR mesh(int nx, int ny, int nz, int dimension = 3, int ordering = 2) {
  TFWPROBLEMDESCRIPTOR d;
  MFWPROBLEMDESCRIPTORCREATE(d, nx, ny, nz, nodes(nx), nodes(ny, 2.0), nodes(nz, 3.0), dimension);
  d.Ordering = ordering;
  return d;
}

TEST(MeshDescriptor, CountsMatchTheBlockSums) {
  EXPECT_EQ(MFWPROBLEMDESCRIPTORGETNOFACES(mesh(2, 2, 2)), 6);
  EXPECT_EQ(MFWPROBLEMDESCRIPTORGETNOEDGES(mesh(2, 2, 2)), 12);
  // The blocks in x, y, z order are 36 + 32 + 30 = 98 faces, and 40 + 45 + 48 = 133 edges on the
  // next line.
  EXPECT_EQ(MFWPROBLEMDESCRIPTORGETNOFACES(mesh(3, 4, 5)), 98);
  EXPECT_EQ(MFWPROBLEMDESCRIPTORGETNOEDGES(mesh(3, 4, 5)), 133);
  // Includes axes with a single plane, where every block with a factor n - 1 on that axis
  // vanishes. For (1, 3, 4) only the 1 * 2 * 3 = 6 x-faces remain, and 8 + 9 = 17 edges.
  for (auto [nx, ny, nz] : {std::array{1, 3, 4}, {2, 1, 3}, {4, 3, 1}, {5, 6, 7}, {2, 9, 2}}) {
    const TFWPROBLEMDESCRIPTOR d = mesh(nx, ny, nz);
    const int faces = nx * (ny - 1) * (nz - 1) + (nx - 1) * ny * (nz - 1) + (nx - 1) * (ny - 1) * nz;
    const int edges = (nx - 1) * ny * nz + nx * (ny - 1) * nz + nx * ny * (nz - 1);
    EXPECT_EQ(MFWPROBLEMDESCRIPTORGETNOFACES(d), faces) << nx << ny << nz;
    EXPECT_EQ(MFWPROBLEMDESCRIPTORGETNOEDGES(d), edges) << nx << ny << nz;
  }
  // One x plane means no cell along x, so the widths and their inverses are empty; callers must
  // not read dx[0] on such a mesh.
  TFWPROBLEMDESCRIPTOR flat = mesh(1, 3, 4);
  EXPECT_TRUE(flat.dx.empty());
  EXPECT_TRUE(flat.InvDx.empty());
  EXPECT_EQ(flat.dy.size(), 2u);
}

// A round trip alone would accept any consistent permutation, so fixed indices at the block
// boundaries pin the actual order as well.
TEST(MeshDescriptor, IndexRoundTrips) {
  const TFWPROBLEMDESCRIPTOR d = mesh(3, 4, 5);
  for (int component : {1, 2}) {
    const int n = component == 1 ? MFWPROBLEMDESCRIPTORGETNOFACES(d) : MFWPROBLEMDESCRIPTORGETNOEDGES(d);
    for (int index = 1; index <= n; ++index) {
      std::array<int, 4> ijkd{};
      MFWPROBLEMDESCRIPTORGETIJKFROMINDEXFW(d, index, ijkd, component);
      int back = 0;
      MFWPROBLEMDESCRIPTORGETINDEXFROMIJKFW(d, back, ijkd, component);
      ASSERT_EQ(back, index) << component;
    }
  }
  std::array<int, 4> ijkd{};
  // The 36 x-faces come first, so index 37 must be the first y-face, (1, 1, 1, 2). The last
  // indices, 98 and 133, must be the highest z-face and z-edge: a z-face stops at i = 2 and j = 3
  // but reaches plane 5, a z-edge reaches (3, 4) but stops at k = 4.
  const int nfx = 3 * 3 * 4;
  MFWPROBLEMDESCRIPTORGETIJKFROMINDEXFW(d, nfx + 1, ijkd, 1);
  EXPECT_EQ(ijkd, (std::array<int, 4>{1, 1, 1, 2}));
  MFWPROBLEMDESCRIPTORGETIJKFROMINDEXFW(d, 98, ijkd, 1);
  EXPECT_EQ(ijkd, (std::array<int, 4>{2, 3, 5, 3}));
  MFWPROBLEMDESCRIPTORGETIJKFROMINDEXFW(d, 133, ijkd, 2);
  EXPECT_EQ(ijkd, (std::array<int, 4>{3, 4, 4, 3}));

  // Ordering 1, node entries (Dimension 1) and node-component entries (3).
  for (int dim : {1, 3}) {
    const TFWPROBLEMDESCRIPTOR o = mesh(3, 4, 5, dim, 1);
    // The 60 nodes carry dim entries each, so the valid range ends at 60 for Dimension 1 and at
    // 180 for Dimension 3.
    for (int index = 1; index <= dim * 60; ++index) {
      // The direction starts at 1, a valid value for the conversion back even where the first call
      // does not set it.
      std::array<int, 4> e{0, 0, 0, 1};
      MFWPROBLEMDESCRIPTORGETIJKFROMINDEXFW(o, index, e);
      int back = 0;
      MFWPROBLEMDESCRIPTORGETINDEXFROMIJKFW(o, back, e);
      ASSERT_EQ(back, index) << dim;
    }
  }

  std::array<int, 3> ijk{};
  CONVERTINDEXTOIJK(3 * 4 * 5, 3, 4, 5, ijk);
  EXPECT_EQ(ijk, (std::array<int, 3>{3, 4, 5}));
  CONVERTINDEXTOIJK(1, 3, 4, 5, ijk);
  EXPECT_EQ(ijk, (std::array<int, 3>{1, 1, 1}));
  for (int index = 1; index <= 60; ++index) {
    CONVERTINDEXTOIJK(index, 3, 4, 5, ijk);
    int back = 0;
    CONVERTIJKTOINDEX(back, 3, 4, 5, ijk);
    ASSERT_EQ(back, index);
  }
}

TEST(MeshDescriptor, LocatesCellsPerAxis) {
  TFWPROBLEMDESCRIPTOR d;
  const std::vector<double> x{0, 1, 3, 7}, y{0, 2}, z{-1, 0, 1};
  MFWPROBLEMDESCRIPTORCREATE(d, 4, 2, 3, x, y, z, 3);
  struct Case {
    double p;
    int i;
  } cases[] = {{-0.5, 0}, {0, 1}, {0.99, 1}, {1, 2}, {5, 3}, {7, 3}, {7.01, 4}};
  for (const Case& c : cases) {
    std::array<int, 3> ijk{};
    LOCATEGRIDCELLINMESH(d, {c.p, 1.0, 0.5}, ijk);
    EXPECT_EQ(ijk[0], c.i) << c.p;
    EXPECT_EQ(ijk[1], 1);
    EXPECT_EQ(ijk[2], 2);
  }
  std::array<int, 3> ijk{};
  LOCATEGRIDCELLINMESH(d, {3, 2, 1}, ijk);  // y on the last of two planes, z on the last
  EXPECT_EQ(ijk, (std::array<int, 3>{3, 1, 2}));
  LOCATEGRIDCELLINMESH(d, {3, -1, 2}, ijk);
  // Each axis is located on its own: y = -1 gives 0 and z = 2 gives 3, the plane count, while x =
  // 3 still finds its cell.
  EXPECT_EQ(ijk, (std::array<int, 3>{3, 0, 3}));
}

TEST(MeshDescriptor, FatalTexts) {
  const TFWPROBLEMDESCRIPTOR d2 = mesh(3, 4, 5);
  const TFWPROBLEMDESCRIPTOR o1 = mesh(3, 4, 5, 1, 1), o3 = mesh(3, 4, 5, 3, 1);
  TFWPROBLEMDESCRIPTOR bad_dim = mesh(3, 4, 5, 3, 2);
  // Dimension is changed after a valid create, so that the check inside the index routines is the
  // one reached.
  bad_dim.Dimension = 1;
  std::array<int, 4> e{};
  int index = 0;
  const std::vector<double> c{0, 1, 2};
  struct Case {
    // Stored as a callable so that nothing runs while the table is built; each call happens inside
    // fatal_message. The lambdas capture the meshes and outputs by reference, so these must stay
    // in scope until the loop ends.
    std::function<void()> call;
    std::string text;
  } cases[] = {
      {[&] { MFWPROBLEMDESCRIPTORGETIJKFROMINDEXFW(d2, 0, e, 1); },
       "index out of range in mFWProblemDescriptorGetijkFromIndexFW"},
      {[&] { MFWPROBLEMDESCRIPTORGETIJKFROMINDEXFW(d2, 99, e, 1); },
       "index out of range in mFWProblemDescriptorGetijkFromIndexFW"},
      {[&] { MFWPROBLEMDESCRIPTORGETIJKFROMINDEXFW(o3, 181, e); },
       "index out of range in mFWProblemDescriptorGetijkFromIndexFW"},
      {[&] { MFWPROBLEMDESCRIPTORGETIJKFROMINDEXFW(d2, 1, e, 3); },
       "Component has to 1 or 2 for ordering = 2."},
      {[&] {
         MFWPROBLEMDESCRIPTORGETINDEXFROMIJKFW(d2, index, {1, 1, 1, 1}, 4);
       },
       "Component has to be 1, 2 or 3 in mFWProblemDescriptorGetIndexFromijkFW"},
      {[&] { MFWPROBLEMDESCRIPTORGETIJKFROMINDEXFW(bad_dim, 1, e); },
       "Only dimension = 3 for Ordering = 2 (XYZ ordered)"},
      {[&] {
         MFWPROBLEMDESCRIPTORGETINDEXFROMIJKFW(bad_dim, index, {1, 1, 1, 1});
       },
       "Only dimension = 3 for Ordering = 2 (XYZ ordered)"},
      {[&] {
         TFWPROBLEMDESCRIPTOR d;
         MFWPROBLEMDESCRIPTORCREATE(d, 3, 3, 3, c, c, c, 2);
       },
       "Dimension has to be 1 or 3 in mFWProblemDescriptorCreate"},
      {[&] {
         TFWPROBLEMDESCRIPTOR d;
         MFWPROBLEMDESCRIPTORCREATE(d, 3, 3, 3, c, c, c, std::nullopt, std::nullopt, 2);
       },
       "Only XYZ ordering (order=2) for the 3D case."},
      {[&] {
         // This and the next three cases step one past a limit on a 3 by 4 by 5 mesh: i = 0, j =
         // 5, k = 6 and direction 4. The other indices stay valid, so only one check can fire.
         MFWPROBLEMDESCRIPTORGETINDEXFROMIJKFW(o1, index, {0, 1, 1, 1});
       },
       "i out of limits in mFWProblemDescriptorGetIndexFromijkFW"},
      {[&] {
         MFWPROBLEMDESCRIPTORGETINDEXFROMIJKFW(o1, index, {1, 5, 1, 1});
       },
       "j out of limits in mFWProblemDescriptorGetIndexFromijkFW"},
      {[&] {
         MFWPROBLEMDESCRIPTORGETINDEXFROMIJKFW(o1, index, {1, 1, 6, 1});
       },
       "k out of limits in mFWProblemDescriptorGetIndexFromijkFW"},
      {[&] {
         MFWPROBLEMDESCRIPTORGETINDEXFROMIJKFW(o3, index, {1, 1, 1, 4});
       },
       "dir out of limits in mFWProblemDescriptorGetIndexFromijkFW"},
  };
  for (const Case& c : cases) EXPECT_EQ(test_support::fatal_message(c.call), c.text);
}

}  // namespace
