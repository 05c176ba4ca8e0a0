/*
 * Each test points the global MMESH2D::Mesh at a mesh filled by hand, runs the argument-less
 * minimum-distance routine, and checks either MinDist on that mesh or the fatal message.
 */
#include "electrical/mip2d.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "model/mmesh2d.hpp"
#include "support/fatal_message.hpp"

namespace {

TEST(MinMeshDist, SmallestMapDistanceOfNeighbouringColumns) {
  struct Case {
    std::vector<double> x, y;
    double dist;
  } cases[] = {
      {{0, 10, 5}, {0, 0, 0}, 5},          // unordered columns: the second and third
      {{0, 3}, {0, 4}, 5},                 // a profile bent in plan view, two columns
      {{0, 10, 10, 25}, {1, 1, 1, 1}, 0},  // coincident columns
      {{0, 1, 3, 6}, {0, 0, 0, 0}, 1},     // the first pair
  };
  for (MMESH2D::TMESH2D* mesh : {&MMESH2D::LowResMesh, &MMESH2D::HighResMesh})
    for (const Case& c : cases) {
      mesh->ColX = c.x;
      mesh->ColY = c.y;
      // The two meshes are reused across cases, so Nx must follow the new columns: it drops from 3
      // to 2 after the first case.
      mesh->Nx = static_cast<int>(c.x.size());
      MMESH2D::Mesh = mesh;
      MIP2D::MIPMINMESHDIST();
      // Exact comparison works because the distances are whole: sqrt(3*3 + 4*4) = 5, where x alone
      // would give 3.
      EXPECT_EQ(mesh->MinDist, c.dist);
    }
  MMESH2D::Mesh = nullptr;
}

TEST(MinMeshDist, FewerThanTwoColumnsEndTheRun) {
  MMESH2D::TMESH2D mesh;
  mesh.Nx = 1;
  mesh.ColX = {0};
  mesh.ColY = {0};
  MMESH2D::Mesh = &mesh;
  MMESH2D::MeshFileName = "profile.msh";
  EXPECT_EQ(test_support::fatal_message([] { MIP2D::MIPMINMESHDIST(); }),
            "Mesh must have at least two node columns. Mesh file: profile.msh");
  // The mesh is local to this test, so the global pointer would dangle once it returns.
  MMESH2D::Mesh = nullptr;
  MMESH2D::MeshFileName.clear();
}

}  // namespace
