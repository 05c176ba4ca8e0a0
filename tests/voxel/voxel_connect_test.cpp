// Connection of forward cells to model-mesh nodes: weights, shared lists,
// regions, unstructured numbering, the nodes and cells in use.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "support/fatal_message.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelinterfacemodelspaces.hpp"
#include "voxel/mvoxelvariables.hpp"
#include "voxel_search_fixture.hpp"

namespace {

namespace MV = MVOXELVARIABLES;
namespace MVC = MVOXELCLASSES;
using MVOXELINTERFACEMODELSPACES::MVOXELCONNECTFORWARDTOMODELMESH;

MVC::FORWARDMESHCELL cell_at(double x, double y, double z, int npar) {
  MVC::FORWARDMESHCELL c;
  c.XC = x;
  c.YC = y;
  c.ZC = z;
  c.Par.resize(static_cast<std::size_t>(npar));
  return c;
}

// One model on a 4 x 4 x 3 model mesh (10 m spacing) and one forward mesh of
// cells scattered over it, two layer parameters (the second without a mesh
// of its own) and two extra parameters on the same mesh.
struct Connect : testing::Test {
  void build(int type, std::vector<double> settings = {}, int max_nodes = 0, double radius = 0.0) {
    MV::MVMesh.clear();
    MV::MVMesh.push_back(voxel_test::plain_mesh(4, 4, 3));
    MVC::MVOXELBUILDNEARESTNEIGHBORTREE(MV::MVMesh[0]);  // the grid counts, for node numbers
    MV::VoxelInterpolations.clear();
    MV::VoxelInterpolations.resize(1);
    MVC::INTERPOLATIONFUNCTION& f = MV::VoxelInterpolations[0];
    f.InterpolationType = type;
    ASSERT_TRUE(MVC::MVOXELINTERPOLATIONINIT(f));
    for (std::size_t i = 0; i < settings.size(); ++i) f.Settings->WeightSettings[i].Value = settings[i];
    if (auto* a = dynamic_cast<MVC::ADVANCEDINTSETTINGS*>(f.Settings.get())) {
      a->MaxNodes = max_nodes;
      a->SearchDistance = radius;
    }
    MV::VoxelModels.assign(1, {});
    MV::VoxelModels[0].ExtraParTable = {{1, 1}, {1, 2}};
    MV::VoxelModels[0].LayParTable = {{1, 1}, {0, 0}};
    MV::FVMesh.clear();
    MV::FVMesh.resize(1);
    MVC::FORWARDVOXELMESH& fm = MV::FVMesh[0];
    fm.ModelID = 1;
    fm.NPar = 2;
    fm.NExtra = 2;
    voxel_test::TLCG rnd;
    for (int b = 0; b < 40; ++b) {
      fm.Cells.push_back(
          cell_at(2.0 + 26.0 * rnd.next(), 3.0 + 25.0 * rnd.next(), -2.0 - 16.0 * rnd.next(), 2));
      fm.Cells.back().SurfaceCellID = 1;
    }
    for (int s = 0; s < 3; ++s) fm.SurfaceCells.push_back(cell_at(5.0 + 9.0 * s, 12.0, 0.0, 2));
  }
  void TearDown() override {
    MV::MVMesh.clear();
    MV::FVMesh.clear();
    MV::VoxelModels.clear();
    MV::VoxelInterpolations.clear();
  }
  static double weight_sum(const MVC::FORWARDPARVALUE& p) {
    return std::accumulate(p.Weights.begin(), p.Weights.end(), 0.0);
  }
};

TEST_F(Connect, InterpolationsGiveNormalisedWeightsAndSharedLists) {
  build(1);
  MVOXELCONNECTFORWARDTOMODELMESH();
  const MVC::FORWARDVOXELMESH& fm = MV::FVMesh[0];
  for (const MVC::FORWARDMESHCELL& c : fm.Cells) {
    const MVC::FORWARDPARVALUE& p = c.Par[0];
    ASSERT_EQ(p.NConnectedNodes, 1);
    EXPECT_EQ(p.Weights[0], 1.0);
    EXPECT_EQ(p.NWindow, 0);
    // The second layer parameter has no mesh: the very lists of the first.
    EXPECT_TRUE(c.Par[1].ConnectedNodeIDs.shares(p.ConnectedNodeIDs));
    EXPECT_TRUE(c.Par[1].Weights.shares(p.Weights));
    EXPECT_EQ(c.Par[1].NConnectedNodes, 1);
    EXPECT_TRUE(MV::MVMesh[0].Nodes[static_cast<std::size_t>(p.ConnectedNodeIDs[0] - 1)].Connected);
  }
  // Consecutive extra parameters on one mesh share too.
  for (const MVC::FORWARDMESHCELL& s : fm.SurfaceCells)
    EXPECT_TRUE(s.Par[1].Weights.shares(s.Par[0].Weights));

  struct Row {
    int type;
    std::vector<double> settings;
    int max_nodes, connected;
  };
  const Row rows[] = {{2, {2}, 4, 4},
                      {2, {2}, 8, 8},
                      {21, {2, 2, 2, 2}, 8, 8},
                      {22, {1, 3, 5, 15, 2, 2, 2}, 8, 8},
                      {23, {1, 3, 5, 15, 2, 2, 2}, 8, 8}};
  for (const Row& r : rows) {
    build(r.type, r.settings, r.max_nodes, 5.0);
    MVOXELCONNECTFORWARDTOMODELMESH();
    for (const MVC::FORWARDMESHCELL& c : MV::FVMesh[0].Cells) {
      EXPECT_EQ(c.Par[0].NConnectedNodes, r.connected) << r.type;
      EXPECT_NEAR(weight_sum(c.Par[0]), 1.0, 1e-15) << r.type;
      for (int k = 0; k < c.Par[0].NConnectedNodes; ++k)
        EXPECT_TRUE(MV::MVMesh[0].Nodes[static_cast<std::size_t>(c.Par[0].ConnectedNodeIDs[k] - 1)].InUse);
    }
    // The square search marks its box; the cube has none.
    EXPECT_EQ(MV::FVMesh[0].Cells[0].Par[0].NWindow > 0, r.max_nodes == 4 || r.type > 2) << r.type;
  }
}

TEST_F(Connect, NodesOfAnotherRegionLeaveAKeepInRegionWindow) {
  build(21, {2, 2, 2, 2}, 8, 0.0);
  MVC::MODELVOXELMESH& m = MV::MVMesh[0];
  m.Regions.resize(2);
  m.Regions[1].InterpolationID = 1;
  m.Regions[0].SameRegionOnly = 1;
  // Cell near node (2, 2, 1); its window reaches column (3, 3), made region 2.
  MVC::FORWARDVOXELMESH& fm = MV::FVMesh[0];
  fm.Cells.assign(1, cell_at(12.0, 12.0, -3.0, 2));
  const int other = voxel_test::plain_node(m, 3, 3, 1);
  for (int k = 0; k < 3; ++k) m.Nodes[static_cast<std::size_t>(other - 1 + k)].RegionID = 2;
  MVOXELCONNECTFORWARDTOMODELMESH();
  const MVC::FORWARDPARVALUE& p = fm.Cells[0].Par[0];
  EXPECT_EQ(p.NConnectedNodes, 6);
  EXPECT_NEAR(weight_sum(p), 1.0, 1e-15);
  for (int k = 0; k < p.NConnectedNodes; ++k) EXPECT_NE(p.ConnectedNodeIDs[k], other);
  EXPECT_TRUE(m.Nodes[static_cast<std::size_t>(other - 1)].InUse);  // still marked
}

TEST_F(Connect, UnstructuredMeshesConnectByNumbering) {
  build(1);
  MVC::MODELVOXELMESH& m = MV::MVMesh[0];
  m.Connectivity = 0;
  MVC::FORWARDVOXELMESH& fm = MV::FVMesh[0];
  // Model 1: three voxel cells (type 11); model 2: two vertex cells.
  fm.Cells.assign(5, cell_at(0, 0, 0, 2));
  for (int b = 0; b < 5; ++b) {
    fm.Cells[static_cast<std::size_t>(b)].CellType = b < 3 ? 11 : 1;
    fm.Cells[static_cast<std::size_t>(b)].OneDModelID = b < 3 ? 1 : 2;
  }
  fm.NOneDModels = 2;
  fm.OneDModels.resize(2);
  fm.OneDModels[0].NCells = 3;
  fm.OneDModels[0].CellIDs = {1, 2, 3};
  fm.OneDModels[1].NCells = 2;
  fm.OneDModels[1].CellIDs = {4, 5};
  // Surface cells: the first vertex 1 gives node 1; after the voxel model
  // (4·3 + 5 vertices) node 2.
  fm.SurfaceCells.assign(2, cell_at(0, 0, 0, 2));
  fm.SurfaceCells[0].Vertices.resize(1);
  fm.SurfaceCells[0].Vertices[0].NodeID = 1;
  fm.SurfaceCells[1].Vertices.resize(1);
  fm.SurfaceCells[1].Vertices[0].NodeID = 18;
  MVOXELCONNECTFORWARDTOMODELMESH();
  const std::vector<int> want = {1, 2, 3, 2, 3};  // b, then b + V − A = b − 2
  for (int b = 0; b < 5; ++b)
    EXPECT_EQ(fm.Cells[static_cast<std::size_t>(b)].Par[0].ConnectedNodeIDs[0],
              want[static_cast<std::size_t>(b)]);
  EXPECT_EQ(fm.SurfaceCells[0].Par[0].ConnectedNodeIDs[0], 1);
  EXPECT_EQ(fm.SurfaceCells[1].Par[0].ConnectedNodeIDs[0], 2);

  // A first parameter without a model mesh names the cell.
  MV::VoxelModels[0].LayParTable[0].MVMeshID = 0;
  EXPECT_EQ(test_support::fatal_message([] { MVOXELCONNECTFORWARDTOMODELMESH(); }),
            "Forward mesh      1, cell        1: no node of model mesh      0. Error in "
            "mVoxelConnectForwardToModelMesh");
  // An advanced interpolation on an unstructured mesh finds no node.
  MV::VoxelModels[0].LayParTable[0].MVMeshID = 1;
  MV::VoxelInterpolations[0] = {};
  MV::VoxelInterpolations[0].InterpolationType = 21;
  ASSERT_TRUE(MVC::MVOXELINTERPOLATIONINIT(MV::VoxelInterpolations[0]));
  EXPECT_NE(
      test_support::fatal_message([] { MVOXELCONNECTFORWARDTOMODELMESH(); }).find("cell        1: no node"),
      std::string::npos);
}

TEST_F(Connect, NodesAndCellsInUse) {
  build(1);
  MVC::MODELVOXELMESH& m = MV::MVMesh[0];
  MVC::FORWARDVOXELMESH& fm = MV::FVMesh[0];
  // One cell on node (1, 1, 1); a 3D mesh spanning (5, 5)..(25, 25).
  fm.Cells.assign(1, cell_at(0.0, 0.0, 0.0, 2));
  fm.SurfaceCells.clear();
  fm.NExtra = 0;
  MV::FVMesh.resize(2);
  MVC::FORWARDVOXELMESH& three = MV::FVMesh[1];
  three.Is3D = true;
  three.ModelID = 1;
  three.Cells = {cell_at(5.0, 5.0, 0.0, 0), cell_at(20.0, 25.0, 0.0, 0)};
  // Model cells: A joins node 1 (in use) with two unused nodes; B joins those two.
  const int n1 = voxel_test::plain_node(m, 1, 1, 1), a2 = voxel_test::plain_node(m, 4, 4, 3),
            a3 = voxel_test::plain_node(m, 4, 3, 3), c4 = voxel_test::plain_node(m, 4, 1, 3);
  const auto cell = [](std::vector<int> ids) {
    MVC::MESHCELL c;
    for (int id : ids) c.Vertices.push_back({id, 0.0, 0.0, 0.0});
    c.NVertices = static_cast<int>(ids.size());
    return c;
  };
  m.Cells = {cell({n1, a2, a3}), cell({a2, a3}), cell({c4})};
  MVOXELCONNECTFORWARDTOMODELMESH();
  // Strictly inside 5 < x < 20, 5 < y < 25: x line 2, y lines 2 and 3, all levels.
  for (int iy = 1; iy <= 4; ++iy)
    for (int ix = 1; ix <= 4; ++ix)
      for (int iz = 1; iz <= 3; ++iz) {
        const bool inside = ix == 2 && (iy == 2 || iy == 3);
        const int id = voxel_test::plain_node(m, ix, iy, iz);
        const bool want = inside || id == n1 || id == a2 || id == a3;
        EXPECT_EQ(m.Nodes[static_cast<std::size_t>(id - 1)].InUse, want) << ix << " " << iy << " " << iz;
      }
  EXPECT_EQ(m.NNodesInUse, 6 + 3);
  EXPECT_TRUE(m.Cells[0].InUse && m.Cells[1].InUse && !m.Cells[2].InUse);
  EXPECT_EQ(m.NCellsInUse, 2);
}

TEST_F(Connect, SameRecordsOnAnyNumberOfThreads) {
  const auto snapshot = [] {
    std::vector<double> out;
    for (const MVC::FORWARDMESHCELL& c : MV::FVMesh[0].Cells)
      for (const MVC::FORWARDPARVALUE& p : c.Par) {
        out.push_back(p.NConnectedNodes);
        for (int k = 0; k < p.NConnectedNodes; ++k)
          out.push_back(p.ConnectedNodeIDs[k]), out.push_back(p.Weights[k]);
        for (int id : p.WindowNodeIDs) out.push_back(id);
      }
    for (const MVC::MODELMESHNODE& n : MV::MVMesh[0].Nodes)
      out.push_back(n.InUse + 2 * n.Connected + 4 * n.InWindow);
    return out;
  };
  build(23, {1, 3, 5, 15, 2, 2, 2}, 8, 10.0);
  omp_set_num_threads(1);
  MVOXELCONNECTFORWARDTOMODELMESH();
  const std::vector<double> one = snapshot();
  build(23, {1, 3, 5, 15, 2, 2, 2}, 8, 10.0);
  omp_set_num_threads(8);
  MVOXELCONNECTFORWARDTOMODELMESH();
  omp_set_num_threads(1);
  EXPECT_EQ(snapshot(), one);
}

// Forward cells beyond the model mesh's horizontal extent (0..30 m) are tied
// to its border nodes: one warning with their count, on the console and in
// the log; none when every cell lies within (the border included). The
// padding cells of a 3D grid (outside its core) are not counted.
TEST_F(Connect, CellsOutsideTheModelMeshAreCountedInOneWarning) {
  const auto warning = [](int n) {
    return " WARNING: " + std::to_string(n) +
           " cells of forward mesh 1 lie outside the horizontal extent of model mesh 1 and take the values "
           "of its border nodes\n";
  };
  for (const int variant : {0, 1, 2}) {  // all inside; three outside; the same with cell 2 a 3D padding cell
    SCOPED_TRACE(variant);
    build(1);
    MVC::FORWARDVOXELMESH& fm = MV::FVMesh[0];
    fm.Cells[0].XC = 30.0;  // on the border
    if (variant >= 1) {
      fm.Cells[1].XC = 1e6;
      fm.Cells[2].YC = -0.5;
      fm.SurfaceCells[0].XC = 31.0;
    }
    if (variant == 2) {
      fm.Is3D = true;
      fm.Cells[1].OutsideCore = true;
    }
    testing::internal::CaptureStdout();
    MVOXELCONNECTFORWARDTOMODELMESH();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), variant == 0 ? "" : warning(variant == 1 ? 3 : 2));
  }
}

}  // namespace
