// The real mold, the conversion matrix, the constraint-mesh check and the
// norm counters of the voxel set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "driver/orgconvalues.hpp"
#include "inversion/eminv.hpp"
#include "sparse/msmat.hpp"
#include "support/fatal_message.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelinterfacemodelspaces.hpp"
#include "voxel/mvoxelvariables.hpp"
#include "voxel_state.hpp"

namespace {

namespace MV = MVOXELVARIABLES;
namespace MVC = MVOXELCLASSES;
namespace MI = MVOXELINTERFACEMODELSPACES;
using test_support::fatal_message;

// A model mesh of the given node positions, npar parameters per node, all in use.
MVC::MODELVOXELMESH mesh_of(const std::vector<std::array<double, 3>>& at, int npar, int connectivity = 0) {
  MVC::MODELVOXELMESH m;
  m.Connectivity = connectivity;
  m.NPar = npar;
  m.NNodes = static_cast<int>(at.size());
  MVC::allocate_parameter_lists(m, npar);
  for (const auto& p : at) {
    MVC::MODELMESHNODE n;
    n.X = p[0];
    n.Y = p[1];
    n.Z = p[2];
    n.InUse = true;
    n.RegionID = 1;
    n.Par.resize(static_cast<std::size_t>(npar));
    for (int k = 0; k < npar; ++k) n.Par[static_cast<std::size_t>(k)].Value = 10.0 * (k + 1) + m.Nodes.size();
    m.Nodes.push_back(n);
  }
  m.Regions.resize(1);
  m.Regions[0].InterpolationID = 1;
  return m;
}

struct ModelSpace : testing::Test {
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    voxel_test::clear_voxel_project();
    OrgConValues::LogModel = 0;
    OrgConValues::NExcludedNorms = OrgConValues::NChangedNorms = 0;
    OrgConValues::ExcludedNorm.clear();
    OrgConValues::ChangedNorm.clear();
    OrgConValues::VoxelDummyValue = 9999.0;
  }
  static void one_model(std::vector<int> meshes) {
    MV::VoxelModels.resize(1);
    MV::VoxelModels[0].ModelMeshIDs = std::move(meshes);
    MV::VoxelModels[0].NMeshes = static_cast<int>(MV::VoxelModels[0].ModelMeshIDs.size());
    MV::NModelMeshes = static_cast<int>(MV::MVMesh.size());
  }
  static int mold_id(int mesh, int node, int par) {
    return MV::MVMesh[static_cast<std::size_t>(mesh - 1)]
        .Nodes[static_cast<std::size_t>(node - 1)]
        .Par[static_cast<std::size_t>(par - 1)]
        .MOldID;
  }
};

TEST_F(ModelSpace, RealMoldGroupsAttachedNodesBeforeTheirReferenceNode) {
  // The reference: a regular 2 x 1 x 1 grid; S: two nodes nearest its node 1.
  MV::MVMesh.push_back(mesh_of({{0, 0, 0}, {100, 0, 0}}, 1, 1));
  MV::MVMesh[0].Header = "2 1 1 0 0 0 0";
  MVC::MVOXELBUILDNEARESTNEIGHBORTREE(MV::MVMesh[0]);
  MV::MVMesh.push_back(mesh_of({{1, 0, 0}, {2, 0, 0}}, 2));
  one_model({1, 2});
  MI::MVOXELINITREALMOLD();
  EXPECT_EQ(MV::MSpace.NNodePar, 6);
  EXPECT_EQ(MV::MSpace.NParT, 6);
  EXPECT_EQ(mold_id(1, 1, 1), 5);
  EXPECT_EQ(mold_id(1, 2, 1), 6);
  EXPECT_EQ((std::vector<int>{mold_id(2, 1, 1), mold_id(2, 1, 2), mold_id(2, 2, 1), mold_id(2, 2, 2)}),
            (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(MV::MSpace.MOld.MVMeshID, (std::vector<int>{2, 2, 2, 2, 1, 1}));
  EXPECT_EQ(MV::MSpace.MOld.NodeID, (std::vector<int>{1, 1, 2, 2, 1, 2}));
  EXPECT_EQ(MV::MSpace.MOld.ParID, (std::vector<int>{1, 2, 1, 2, 1, 1}));
  EXPECT_EQ(MV::MSpace.MOld.GroupedIndex, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(MV::MSpace.Value[4], MV::MVMesh[0].Nodes[0].Par[0].Value);
}

TEST_F(ModelSpace, OneMeshNodesNotInUseAndTheLogLinCodes) {
  MV::MVMesh.push_back(mesh_of({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 2));
  (*MV::MVMesh[0].ParTypes) = {1, 2};
  MV::MVMesh[0].Nodes[1].InUse = false;
  one_model({1});
  MI::MVOXELINITREALMOLD();
  EXPECT_EQ(MV::MSpace.NParT, 4);
  EXPECT_EQ(MV::MSpace.MOld.NodeID, (std::vector<int>{1, 1, 2, 2, 3, 3}));
  EXPECT_EQ(mold_id(1, 2, 1), -1);
  EXPECT_EQ(mold_id(1, 3, 2), 4);
  EXPECT_EQ(MV::MSpace.MOld.GroupedIndex, (std::vector<int>{1, 2, 5, 6}));
  EXPECT_EQ(MV::MSpace.ParType, (std::vector<int>{1, 2, 1, 2, -1, -1}));
  EXPECT_EQ(MV::ParLogLin, (std::vector<int>{0, 0, 0, 0, -1, -1}));
  EXPECT_EQ(OrgConValues::LogModel, 0);
  // One linear parameter raises LogModel.
  MV::MVMesh[0].LogLin->at(1) = 1;
  MI::MVOXELINITREALMOLD();
  EXPECT_EQ(OrgConValues::LogModel, 1);
  // No node in use: only spare entries.
  for (auto& n : MV::MVMesh[0].Nodes) n.InUse = false;
  MI::MVOXELINITREALMOLD();
  EXPECT_EQ(MV::MSpace.NParT, 0);
  EXPECT_EQ(MV::MSpace.Value, std::vector<double>(6, 0.0));
  EXPECT_EQ(MV::MSpace.ParType, std::vector<int>(6, -1));
}

TEST_F(ModelSpace, UnstructuredReferenceAttachesBySounding) {
  MV::MVMesh.push_back(mesh_of({{0, 0, 0}, {0, 0, -5}, {0, 0, -9}, {50, 0, 0}, {50, 0, -5}}, 1));
  MV::MVMesh.push_back(mesh_of({{0, 0, 1}, {50, 0, 1}}, 1));
  one_model({1, 2});
  // Forward mesh 1: a voxel sounding of 3 cells, one of point cells, a voxel one of 2.
  MV::FVMesh.resize(1);
  MVC::FORWARDVOXELMESH& fm = MV::FVMesh[0];
  fm.Cells.resize(7);
  for (int c = 0; c < 7; ++c) fm.Cells[static_cast<std::size_t>(c)].CellType = (c == 3 || c == 4) ? 1 : 11;
  fm.OneDModels.resize(3);
  fm.OneDModels[0].NCells = 3;
  fm.OneDModels[0].CellIDs = {1, 2, 3};
  fm.OneDModels[1].NCells = 2;
  fm.OneDModels[1].CellIDs = {4, 5};
  fm.OneDModels[2].NCells = 2;
  fm.OneDModels[2].CellIDs = {6, 7};
  MI::MVOXELINITREALMOLD();
  // S node 1 on reference node 1, S node 2 on reference node 4 (1 + 3).
  EXPECT_EQ(mold_id(2, 1, 1), 1);
  EXPECT_EQ(mold_id(1, 1, 1), 2);
  EXPECT_EQ(mold_id(2, 2, 1), 5);
  EXPECT_EQ(mold_id(1, 4, 1), 6);
  // A third node has no voxel sounding left.
  MV::MVMesh[1] = mesh_of({{0, 0, 1}, {50, 0, 1}, {90, 0, 1}}, 1);
  EXPECT_EQ(fatal_message([] { MI::MVOXELINITREALMOLD(); }),
            "Node        3 of model mesh    2 has no voxel sounding in forward mesh 1. Error in "
            "mVoxelInitRealMold");
}

TEST_F(ModelSpace, ConversionMatrixOfTheThreeDimensionalMesh) {
  MV::MVMesh.push_back(mesh_of({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}}, 1, 1));
  MV::MVMesh[0].Header = "2 2 1 0 0 0 0";
  MVC::MVOXELBUILDNEARESTNEIGHBORTREE(MV::MVMesh[0]);
  MV::MVMesh.push_back(mesh_of({{0, 0, -5}, {10, 0, -5}}, 1));
  one_model({1, 2});
  MV::VoxelModels[0].LayParTable = {{1, 1}, {2, 1}, {0, 0}};
  MV::FVMesh.resize(2);
  MV::FVMesh[0].Cells.resize(9);  // a 1D mesh first: its cells are no rows
  MVC::FORWARDVOXELMESH& fm = MV::FVMesh[1];
  fm.Is3D = true;
  fm.ModelID = 1;
  fm.NPar = 3;
  fm.Cells.resize(4);
  const auto link = [](MVC::FORWARDPARVALUE& p, std::vector<int> nodes, std::vector<double> w) {
    p.NConnectedNodes = static_cast<int>(nodes.size());
    p.ConnectedNodeIDs = std::move(nodes);
    p.Weights = std::move(w);
  };
  for (MVC::FORWARDMESHCELL& c : fm.Cells) c.Par.resize(3);
  link(fm.Cells[0].Par[0], {1, 2}, {0.75, 0.25});
  link(fm.Cells[0].Par[1], {1}, {1.0});
  link(fm.Cells[1].Par[0], {3, 3}, {0.4, 0.6});  // a repeated pair sums once finalised
  link(fm.Cells[1].Par[1], {2, 1}, {0.5, 0.5});
  link(fm.Cells[1].Par[2], {1}, {1.0});  // mesh 0: adds nothing
  link(fm.Cells[2].Par[0], {1}, {1.0});
  fm.Cells[2].ZC = 3.0;  // in the air: an empty row
  MSMAT::TSPARSEMATCONTAINER conv;
  MI::MVOXELINITREALMOLD(&conv);
  MSMAT::SMATFINALIZE(conv);
  ASSERT_EQ(conv.nRows, 4);
  ASSERT_EQ(conv.nCols, 6);
  // Columns: the inversion index of each node's parameter.
  const auto col = [](int mesh, int node) { return mold_id(mesh, node, 1) - 1; };
  std::vector<double> want(4 * 6, 0.0);
  const auto add = [&](int row, int c, double w) { want[static_cast<std::size_t>(c * 4 + row)] += w; };
  add(0, col(1, 1), 0.75);
  add(0, col(1, 2), 0.25);
  add(0, col(2, 1), 1.0);
  add(1, col(1, 3), 1.0);
  add(1, col(2, 2), 0.5);
  add(1, col(2, 1), 0.5);
  // Column j of the matrix by its product with unit vectors (stored repeats add up).
  for (int c = 0; c < 6; ++c) {
    std::vector<double> x(6, 0.0), y(4, 0.0);
    x[static_cast<std::size_t>(c)] = 1.0;
    MSMAT::SMATAMULTV_VECTOR(conv, x, y);
    for (int r = 0; r < 4; ++r)
      EXPECT_NEAR(y[static_cast<std::size_t>(r)], want[static_cast<std::size_t>(c * 4 + r)], 1e-15)
          << r << " " << c;
  }
  MSMAT::SMATDESTROY(conv);
  // Two 3D forward meshes are refused.
  MV::FVMesh[0].Is3D = true;
  EXPECT_EQ(fatal_message([&] { MI::MVOXELINITREALMOLD(&conv); }),
            "Only one 3D forward mesh is supported. Error in mVoxelInitRealMold");
}

// Two model meshes and a constraint mesh on mesh 1 whose cells join mesh-1
// nodes to each other and to mesh 2; three norms.
struct ConstraintCheck : ModelSpace {
  void SetUp() override {
    ModelSpace::SetUp();
    MV::MVMesh.push_back(mesh_of({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}}, 2));
    MV::MVMesh.push_back(mesh_of({{0, 0, -50}, {10, 0, -50}}, 1));
    one_model({1, 2});
    MV::NNorms = 3;
    MV::CVMesh.resize(2);
    MV::CVMesh[0].NConstrPar = 2;
    MV::CVMesh[0].Cells = {cell(1, 1, 1, 2, {{1, 1, 1}, {2, 2, 1}}),
                           cell(1, 2, 2, 1, {{1, 1, 2}, {2, 1, 3}})};
  }
  // A cell from node n1 of mesh m1 to node n2 of mesh m2, values {par1, par2, norm}, vertices on the nodes.
  static MVC::CONSTRAINTCELL cell(int m1, int n1, int m2, int n2, std::vector<std::array<int, 3>> values) {
    MVC::CONSTRAINTCELL c;
    c.ModelMeshID1 = m1;
    c.NodeID1 = n1;
    c.ModelMeshID2 = m2;
    c.NodeID2 = n2;
    for (int k : {0, 1}) {
      const MVC::MODELMESHNODE& n = MV::MVMesh[static_cast<std::size_t>((k == 0 ? m1 : m2) - 1)]
                                        .Nodes[static_cast<std::size_t>((k == 0 ? n1 : n2) - 1)];
      c.Vertices.push_back({k == 0 ? n1 : n2, n.X, n.Y, n.Z});
    }
    for (const auto& v : values) {
      MVC::CONSTRVALUE cv;
      cv.ParID1 = v[0];
      cv.ParID2 = v[1];
      cv.NormID = v[2];
      cv.Std = 0.1;
      c.Values.push_back(cv);
    }
    return c;
  }
};

TEST_F(ConstraintCheck, EveryTestNamesTheFirstFaultyCell) {
  MI::MVOXELCHECKCONSTRAINTMESHES();  // valid meshes, and an empty one, pass
  const std::string tail = ". Error in subroutine mVoxelCheckConstraintMeshes.";
  struct Row {
    const char* what;
    std::function<void(MVC::CONSTRAINTCELL&)> spoil;
    std::string message;
  };
  const std::vector<Row> rows = {
      {"first mesh", [](auto& c) { c.ModelMeshID1 = 2; },
       "Wrong first model mesh ID in constraint-cell         2 of constraint mesh  1. The model ID should be "
       "  1 "
       "while it is  2"},
      {"first node", [](auto& c) { c.NodeID1 = 4; },
       "Wrong first node ID in constraint-cell         2 of constraint mesh  1. The node ID should be "
       "comprised "
       "between   1 and  3"},
      {"norm before the second value's parameter",
       [](auto& c) {
         c.Values[0].NormID = 0;
         c.Values[1].ParID1 = 0;
       },
       "Wrong norm ID        0 in constraint  1, cell   2 of constraint mesh  1. The norm ID should be "
       "comprised "
       "between 1 and   3"},
      {"first parameter", [](auto& c) { c.Values[1].ParID1 = 3; },
       "Wrong first Par ID in constraint  2, cell         2 of constraint mesh  1. The Par ID should be "
       "comprised "
       "between   1 and  2"},
      {"second mesh", [](auto& c) { c.ModelMeshID2 = 3; },
       "Wrong second model mesh ID in constraint-cell         2 of constraint mesh  1. The modelID should be "
       "comprised between 1 and   2"},
      {"second node", [](auto& c) { c.NodeID2 = 0; },
       "Wrong second node ID in constraint-cell         2 of constraint mesh  1. The node ID should be "
       "comprised "
       "between   1 and  2"},
      {"second parameter beyond mesh 2's one", [](auto& c) { c.Values[1].ParID2 = 2; },
       "Wrong second Par ID in constraint  2, cell         2 of constraint mesh  1. The Par ID should be "
       "comprised "
       "between   1 and  1"},
      {"vertex 1 off by 0.1000001", [](auto& c) { c.Vertices[0].Y += 0.1000001; },
       "Vertex 1 of Constraint cell      2 of mesh  1 does not correspond to the position of node      2 of "
       "model "
       "mesh  1"},
      {"vertex 2 off in z", [](auto& c) { c.Vertices[1].Z -= 50.0; },
       "Vertex 2 of Constraint cell      2 of mesh  1 does not correspond to the position of node      1 of "
       "model "
       "mesh  2"},
  };
  for (const Row& r : rows) {
    SetUp();
    MV::CVMesh[0].Cells[1] = cell(1, 2, 2, 1, {{1, 1, 2}, {2, 1, 3}});
    r.spoil(MV::CVMesh[0].Cells[1]);
    MV::CVMesh[0].Cells.push_back(MV::CVMesh[0].Cells[1]);  // a later faulty cell is not reported
    EXPECT_EQ(fatal_message([] { MI::MVOXELCHECKCONSTRAINTMESHES(); }), r.message + tail) << r.what;
  }
  // A distance of exactly 0.1 passes; a mesh completed from its grid ignores dz (for both ends).
  SetUp();
  MV::CVMesh[0].Cells[0].Vertices[0].X += 0.1;
  MV::CVMesh[0].Cells[1].Vertices[1].Z += 40.0;
  MV::MVMesh[0].Complete = false;
  MI::MVOXELCHECKCONSTRAINTMESHES();
  // Numbers wider than their fields keep all their digits.
  SetUp();
  MV::CVMesh[0].Cells.resize(100000, MV::CVMesh[0].Cells[0]);
  MV::CVMesh[0].Cells.back().Values[0].NormID = 7;
  EXPECT_EQ(
      fatal_message([] { MI::MVOXELCHECKCONSTRAINTMESHES(); }),
      "Wrong norm ID        7 in constraint  1, cell  100000 of constraint mesh  1. The norm ID should be "
      "comprised between 1 and   3" +
          tail);
  SetUp();
  MV::MVMesh[0].NNodes = 5000;
  MV::CVMesh[0].Cells[0].NodeID1 = 5001;
  EXPECT_EQ(fatal_message([] { MI::MVOXELCHECKCONSTRAINTMESHES(); }),
            "Wrong first node ID in constraint-cell         1 of constraint mesh  1. The node ID should be "
            "comprised "
            "between   1 and 5000" +
                tail);
}

// Norm counters on a chain C - D - E - F of model mesh 1 (C connected) plus a
// node G joined to C, a node H not in use joined to C, and node I alone.
struct Counters : ConstraintCheck {
  void SetUp() override {
    ModelSpace::SetUp();
    MV::MVMesh.push_back(
        mesh_of({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}}, 2));
    *MV::MVMesh[0].ParTypes = {1, 2};
    one_model({1});
    MV::NNorms = 4;
    MV::VoxelNorms.resize(4);
    const int types[] = {1, 2, 12, 3};
    for (int n = 0; n < 4; ++n) {
      MV::VoxelNorms[static_cast<std::size_t>(n)].NormType = types[n];
      ASSERT_TRUE(MVC::MVOXELNORMINIT(MV::VoxelNorms[static_cast<std::size_t>(n)]));
    }
    MVC::MODELVOXELMESH& m = MV::MVMesh[0];
    m.Nodes[0].Connected = true;  // C
    m.Nodes[5].InUse = false;     // H
    for (auto& n : m.Nodes)
      for (auto& p : n.Par) {
        p.Std = 0.2;
        p.NormID = 1;
      }
    MI::MVOXELINITREALMOLD();
    MV::CVMesh.resize(1);
    MV::CVMesh[0].NConstrPar = 1;
    // C-D, D-E, E-F (norm 3), C-G (norm 2), C-H.
    MV::CVMesh[0].Cells = {cell(1, 1, 1, 2, {{1, 1, 3}}), cell(1, 2, 1, 3, {{1, 1, 3}}),
                           cell(1, 3, 1, 4, {{1, 1, 3}}), cell(1, 1, 1, 5, {{1, 1, 2}}),
                           cell(1, 1, 1, 6, {{1, 1, 1}})};
  }
  static MVC::MODELMESHNODE& node(int n) { return MV::MVMesh[0].Nodes[static_cast<std::size_t>(n - 1)]; }
  static MVC::CONSTRAINTCELL& ccell(int c) { return MV::CVMesh[0].Cells[static_cast<std::size_t>(c - 1)]; }
};

TEST_F(Counters, EdgeLevelsCountsAndFlags) {
  testing::internal::CaptureStdout();
  MI::MVOXELNORMCOUNTERS();
  const std::string out = testing::internal::GetCapturedStdout();
  // 7 nodes x 2 priors, H not in use: 12 priors under norm 1, 6 mesh priors x 2.
  EXPECT_EQ(MV::VoxelNorms[0].NElements, 12);
  EXPECT_EQ(MV::MVMesh[0].NPriors, 12);
  EXPECT_EQ(node(6).Par[0].Value, 9999.0);
  // Constraints: C-H (H not in use) is dropped, its cell inactive.
  EXPECT_EQ(ccell(5).Values[0].Std, -1.0);
  EXPECT_FALSE(ccell(5).InUse);
  EXPECT_EQ(MV::CVMesh[0].NCellsInUse, 4);
  EXPECT_EQ(MV::VoxelNorms[2].NElements, 3);
  EXPECT_EQ(MV::VoxelNorms[1].NElements, 1);
  EXPECT_EQ(MV::VoxelNorms[3].NElements, 0);  // unused: initial values
  EXPECT_EQ(MV::VoxelNorms[3].MinSTD, 1e9);
  EXPECT_EQ(MV::VoxelNorms[3].MaxSTD, 1e-9);
  EXPECT_EQ(ccell(1).Values[0].ParType1, 1);
  EXPECT_TRUE(MVOXELVARIABLES::VoxelReweightedConstraints);  // norm 2 is L1
  EXPECT_FALSE(MVOXELVARIABLES::VoxelReweightedPriors);      // norm 1 is L2
  // The chain: node levels 1, 2, 3; parameter levels 0, 2, 3; value levels 0, 2, 3.
  EXPECT_EQ((std::vector<int>{node(2).Edge, node(3).Edge, node(4).Edge}), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ((std::vector<int>{node(2).Par[0].Edge, node(3).Par[0].Edge, node(4).Par[1].Edge}),
            (std::vector<int>{0, 2, 3}));
  EXPECT_EQ((std::vector<int>{ccell(1).Edge, ccell(2).Edge, ccell(3).Edge}), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ((std::vector<int>{ccell(1).Values[0].Edge, ccell(2).Values[0].Edge, ccell(3).Values[0].Edge}),
            (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(node(5).Edge, 1);  // G next to C
  EXPECT_EQ(node(7).Edge, 0);  // I: no chain reaches it
  EXPECT_EQ(MV::MVMesh[0].NConnectedNodes, 1);
  EXPECT_EQ(MV::MVMesh[0].MaxEdge, 3);
  EXPECT_EQ(MV::MVMesh[0].EdgeCounts, (std::vector<int>{2, 2, 1, 1}));  // C and I; D and G; E; F
  EXPECT_EQ(out, " NConnectedNodes MOld & MVMesh           2           1\n");
}

TEST_F(Counters, ExcludedAndChangedNormsOnUnconnectedNodes) {
  struct Row {
    std::vector<int> excluded;
    std::vector<std::array<int, 2>> changes;
    int prior_norm_d, prior_norm_c;  // norms of node D's and C's first prior afterwards
    double prior_std_d;
    int value_norm_cd, value_norm_de;
    double value_std_cd;
  };
  const Row rows[] = {
      {{}, {{2, 3}, {3, 4}}, 4, 2, 0.2, 2, 4, 0.1},  // chained: 2 -> 3 -> 4; C-D never changed
      {{}, {{3, 4}, {2, 3}}, 3, 2, 0.2, 2, 3, 0.1},  // the other order: 2 -> 3
      {{2}, {{2, 3}}, 3, 2, -1.0, 2, 3, -1.0},       // excluded (tested before the change), still changed
      {{3}, {{2, 3}}, 3, 2, 0.2, 2, 3, 0.1},         // a norm changed onto an excluded one stays
  };
  for (const Row& r : rows) {
    SetUp();
    for (auto& n : MV::MVMesh[0].Nodes) n.Par[0].NormID = 2;
    ccell(1).Values[0].NormID = 2;
    ccell(2).Values[0].NormID = 2;
    OrgConValues::ExcludedNorm = r.excluded;
    OrgConValues::NExcludedNorms = static_cast<int>(r.excluded.size());
    OrgConValues::ChangedNorm = r.changes;
    OrgConValues::NChangedNorms = static_cast<int>(r.changes.size());
    testing::internal::CaptureStdout();
    MI::MVOXELNORMCOUNTERS();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(node(2).Par[0].NormID, r.prior_norm_d);
    EXPECT_EQ(node(1).Par[0].NormID, r.prior_norm_c);  // connected: untouched
    EXPECT_EQ(node(2).Par[0].Std, r.prior_std_d);
    EXPECT_EQ(ccell(1).Values[0].NormID, r.value_norm_cd);
    EXPECT_EQ(ccell(2).Values[0].NormID, r.value_norm_de);
    EXPECT_EQ(ccell(1).Values[0].Std, r.value_std_cd);
  }
  SetUp();
  OrgConValues::ChangedNorm = {{1, 5}};
  OrgConValues::NChangedNorms = 1;
  EXPECT_EQ(fatal_message([] { MI::MVOXELNORMCOUNTERS(); }),
            "ChangedNorm: the new norm index      5 must lie between 1 and      4");
}

}  // namespace
