// The voxel Jacobian on recorded mesh Jacobians: a mesh of soundings, a 2D
// section and a fake 3D mesh on one model mesh of five nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "driver/clocks.hpp"
#include "driver/run_flags.hpp"
#include "driver/voxel_hooks.hpp"
#include "model/mdata.hpp"
#include "model/model_fixture.hpp"
#include "tem3d/m3dtemvariables.hpp"
#include "voxel/mmakeg_voxel.hpp"
#include "voxel/mvoxelvariables.hpp"
#include "voxel/voxel_hooks_install.hpp"

namespace {

namespace MV = MVOXELVARIABLES;
namespace MVC = MVOXELCLASSES;

constexpr int R = 3;      // data rows
constexpr int NParT = 5;  // inversion parameters = model-mesh nodes

// Recorded Jacobian of mesh i (0-based): entry (r, q) of its mold, 0 when not stored.
double mesh_g(int i, int r, int q) {
  if (i == 0) return (r == 2 && q == 1) ? 0.0 : 1.0 + r + 0.5 * q;  // row 2 misses q 1
  if (i == 1) return r == 0 ? 0.0 : -2.0 + 0.3 * r - q;             // row 0 empty
  return 0.0;
}
// The fake 3D mesh: every column but 1 of every row.
double mesh3d(int r, int M) { return M != 1 ? 0.7 + r - 0.1 * M : 0.0; }

struct InnerCall {
  int mesh, npar, logm, logd, logdepth;
  bool broyden, adjoint, voxel;
};
std::vector<InnerCall> g_calls;

void inner(MMAKEG::TDENSEJACOBIAN, std::span<const double>, std::span<const double>, std::span<double> m,
           std::span<const double>, int logm, int logd, int logdepth, int, bool, int nrows, int npar, bool&,
           bool broyden, bool, int, bool& adjoint) {
  int i = 0;
  while (MMODEL::Mod != &MV::FVMesh[static_cast<std::size_t>(i)].VMOldMod) ++i;
  EXPECT_EQ(m.size(), static_cast<std::size_t>(npar));
  g_calls.push_back({i, npar, logm, logd, logdepth, broyden, adjoint, MV::VoxelMode});
  int st = 0;
  for (int r = 0; r < nrows; ++r)
    for (int q = 0; q < npar; ++q)
      if (mesh_g(i, r, q) != 0.0) MSMAT::SMATADD_REAL(MMAKEG::G, mesh_g(i, r, q), r, q, st);
  MSMAT::SMATFINALIZE(MMAKEG::G);
}
void fake3d(MSMAT::TSPARSEMATCONTAINER& G, std::span<const double> par, bool deriv, int nrows, int, bool) {
  EXPECT_EQ(par.size(), static_cast<std::size_t>(NParT));
  EXPECT_FALSE(deriv);  // the forward time axes: those of the data the misfit uses
  MSMAT::SMATCREATE(G, nrows, NParT, "G");
  int st = 0;
  for (int r = 0; r < nrows; ++r)
    for (int M = 0; M < NParT; ++M)
      if (mesh3d(r, M) != 0.0) MSMAT::SMATADD_REAL(G, mesh3d(r, M), r, M, st);
}
std::vector<double> g_clock;
std::size_t g_tick = 0;
double stub_clock() { return g_clock[std::min(g_tick++, g_clock.size() - 1)]; }

MVC::FORWARDPARVALUE conn(std::vector<int> nodes, std::vector<double> w) {
  MVC::FORWARDPARVALUE c;
  c.NConnectedNodes = static_cast<int>(nodes.size());
  c.Weights = std::move(w);
  c.ConnectedNodeIDs = std::move(nodes);
  return c;
}
MVC::FORWARDMESHCELL cell(MVC::FORWARDPARVALUE c) {
  MVC::FORWARDMESHCELL out;
  out.Par = {std::move(c)};
  return out;
}

// Node stds -1, 0.0011, 0.00101, 0.001, 0: nodes 1, 2 count everywhere, 3 only
// in 3D, 4 and 5 nowhere (their 3D columns zeroed).
struct VoxelJacobian : ModelSetTest {
  std::vector<double> d = {2.0, 7.0, 4.0}, m = {10.0, 2.0, 3.0, 4.0, 5.0};
  std::vector<double> stds = {-1.0, 0.0011, 0.00101, 0.001, 0.0};

  void SetUp() override {
    ModelSetTest::SetUp();
    MV::MVMesh.assign(1, {});
    for (int k = 1; k <= NParT; ++k) {
      MVC::MODELMESHNODE node;
      node.Par.resize(1);
      node.Par[0].MOldID = k;
      node.Par[0].Value = 1.0;
      node.Par[0].Std = stds[static_cast<std::size_t>(k - 1)];
      MV::MVMesh[0].Nodes.push_back(node);
    }
    MV::VoxelModels.resize(1);
    MV::VoxelModels[0].ModelMeshIDs = {1};
    MV::VoxelModels[0].ExtraParTable = {{1, 1}};
    MV::VoxelModels[0].LayParTable = {{1, 1}, {0, 0}};
    MV::MSpace.NParT = NParT;
    MV::MSpace.NNodePar = NParT;
    MV::MSpace.MOld = {std::vector<int>(NParT, 1), std::vector<int>(NParT, 1),
                       std::vector<int>(NParT, 1), {1, 2, 3, 4, 5},
                       std::vector<int>(NParT, 1), {1, 2, 3, 4, 5}};
    MV::MSpace.Value = m;
    MV::ParLogLin = {0, 1, 0, 1, 1};
    MV::DataLogLin = {0, 1, 0};
    MV::FVMesh.assign(3, {});
    // Soundings: q1 on cell 1 (nodes 1, 2), q2 on cell 2 (nodes 2, 3, 5), q3 a
    // cell parameter without counterpart.
    MVC::FORWARDVOXELMESH& a = MV::FVMesh[0];
    a.Dimensionality = 1;
    a.ModelID = 1;
    a.AltFlag = 1;
    a.VMOldMod.NParT = 3;
    a.VMOldValue = {1.0, 2.0, 3.0};
    a.VMOldIsExtra = {false, false, false};
    a.VMOldCellID = {1, 2, 1};
    a.VMOldParID = {1, 1, 0};
    a.Cells = {cell(conn({1, 2}, {0.25, 0.75})), cell(conn({2, 3, 5}, {0.5, 0.3, 0.2}))};
    // Section: q1 on node 1 (nodes 3, 4, 1), q2 on cell 1 (node 2).
    MVC::FORWARDVOXELMESH& b = MV::FVMesh[1];
    b.Dimensionality = 2;
    b.ModelID = 1;
    b.AngFlag = 1;
    b.VMOldMod.NParT = 2;
    b.VMOldValue = {4.0, 5.0};
    b.VMOldIsExtra = {true, false};
    b.VMOldCellID = {1, 1};
    b.VMOldParID = {1, 1};
    b.SurfaceCells = {cell(conn({3, 4, 1}, {0.4, 0.4, 0.2}))};
    b.Cells = {cell(conn({2}, {1.0}))};
    MVC::FORWARDVOXELMESH& c = MV::FVMesh[2];
    c.Dimensionality = 3;
    c.ModelID = 1;
    c.AltAngFlag = 1;
    c.VMOldMod.NParT = 7;
    MV::NForwardMeshes = 3;
    g_calls.clear();
    g_clock = {0.0};
    g_tick = 0;
  }
  void TearDown() override {
    MSMAT::SMATDESTROY(MMAKEG::G);
    MV::FVMesh.clear();
    MV::MVMesh.clear();
    MV::VoxelModels.clear();
    MV::MSpace = {};
    MV::NForwardMeshes = 0;
    MDATA::Dat = MDATA::TDAT{};
    omp_set_num_threads(1);
    ModelSetTest::TearDown();
  }

  void run(bool broyden = true, MMAKEG::TMAKEGFN makeg = inner, bool high = true) {
    double dense = 0.0;
    bool recompute = false, adjoint = false;
    MMAKEG::MVOXELMAKEG({std::span<double>(&dense, 1), 1, 1}, d, d, m, m, 0, 0, 0, 0, false, R, NParT,
                        recompute, broyden, high, 1, adjoint, makeg, fake3d, stub_clock);
  }
  // The expected Jacobian: sum of G_i W_i, plus the 3D matrix with the columns
  // of prior deviations in [0, 0.001] zeroed, then m / d scaled.
  std::vector<double> expected(bool with3d = true) {
    std::vector<double> e(R * NParT, 0.0);
    for (int i = 0; i < 2; ++i) {
      const MVC::FORWARDVOXELMESH& fm = MV::FVMesh[static_cast<std::size_t>(i)];
      for (int q = 0; q < fm.VMOldMod.NParT; ++q) {
        if (!fm.VMOldIsExtra[q] && fm.VMOldParID[q] <= 0) continue;
        const MVC::FORWARDPARVALUE& c =
            (fm.VMOldIsExtra[q] ? fm.SurfaceCells : fm.Cells)[fm.VMOldCellID[q] - 1].Par[0];
        for (int n = 0; n < c.NConnectedNodes; ++n) {
          const int M = c.ConnectedNodeIDs[n] - 1;
          const double s = stds[static_cast<std::size_t>(M)];
          if (s >= 0.0 && s <= 0.00101) continue;
          for (int r = 0; r < R; ++r) e[r + R * M] += mesh_g(i, r, q) * c.Weights[n];
        }
      }
    }
    if (with3d)
      for (int r = 0; r < R; ++r)
        for (int M = 0; M < NParT; ++M)
          if (!(stds[M] >= 0.0 && stds[M] <= 0.001)) e[r + R * M] += mesh3d(r, M);
    for (int r = 0; r < R; ++r)
      for (int M = 0; M < NParT; ++M) {
        if (MV::ParLogLin[M] == 0) e[r + R * M] *= m[M];
        if (MV::DataLogLin[r] == 0) e[r + R * M] /= d[r];
      }
    return e;
  }
  std::vector<double> dense_G() {
    std::vector<double> g(R * NParT);
    MSMAT::SMATTODENSE(MMAKEG::G, g);
    return g;
  }
};

TEST_F(VoxelJacobian, MeshJacobiansMapOntoTheVoxelParameters) {
  g_clock = {0.0, 1.0, 2.0, 10.0, 12.37};
  const double before = RunTimes.ForwardDeriv;
  run();
  EXPECT_EQ(MMAKEG::G.nRows, R);
  EXPECT_EQ(MMAKEG::G.nCols, NParT);
  EXPECT_TRUE(MMAKEG::G.IsFinalized);
  const std::vector<double> g = dense_G(), e = expected();
  for (int k = 0; k < R * NParT; ++k) EXPECT_NEAR(g[k], e[k], 1e-13 * std::fabs(e[k])) << k;
  // One entry per reached (row, parameter): node 2 of mesh 1 from q1 and q2
  // summed; row 0 of the section, node 3 of the 2D meshes and the zeroed
  // 3D columns stay stored.
  testing::internal::CaptureStdout();
  MSMAT::SMATCHECKFORDOUBLES(MMAKEG::G);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(MMAKEG::G.nnz, R * NParT);
  EXPECT_TRUE(MV::VoxelMode);
  // The mold Jacobians: linear spaces, no Broyden update, the adjoint flag for
  // the section, VoxelMode off; Mod and the indicators of the last mesh.
  ASSERT_EQ(g_calls.size(), 2u);
  for (const InnerCall& c : g_calls) {
    EXPECT_EQ(c.logm + c.logd + c.logdepth, 3);
    EXPECT_FALSE(c.broyden);
    EXPECT_FALSE(c.voxel);
    EXPECT_EQ(c.adjoint, c.mesh == 1);
    EXPECT_EQ(c.npar, MV::FVMesh[static_cast<std::size_t>(c.mesh)].VMOldMod.NParT);
  }
  EXPECT_EQ(MMODEL::Mod, &MV::FVMesh[2].VMOldMod);
  EXPECT_EQ(MDATA::Dat.HasExtraPar + 2 * MDATA::Dat.HasAltPar + 4 * MDATA::Dat.HasAngPar, 1);
  EXPECT_NE(log_text().find("Jacobian manipulation for Voxel Inversion...    2.37 s\n"), std::string::npos);
  // The 3D mesh's Jacobian (the clock from 2 to 10) is timed and logged here;
  // the layered ones time themselves.
  EXPECT_NE(log_text().find(" - computation time:     8.00 s\n"), std::string::npos);
  EXPECT_NEAR(RunTimes.ForwardDeriv - before, 8.0 + 2.37, 1e-12);
}

TEST_F(VoxelJacobian, ThreadCountsAndOnlyThreeDimensionalMeshes) {
  run();
  const std::vector<double> one = dense_G();
  omp_set_num_threads(4);
  run();
  EXPECT_EQ(dense_G(), one);  // bitwise

  // Only the 3D mesh: its matrix with the fixed columns zeroed, scaled.
  std::swap(MV::FVMesh[0], MV::FVMesh[2]);
  MV::NForwardMeshes = 1;
  run();
  std::vector<double> e(R * NParT, 0.0);
  for (int r = 0; r < R; ++r)
    for (int M = 0; M < NParT; ++M)
      if (!(stds[M] >= 0.0 && stds[M] <= 0.001))
        e[r + R * M] = mesh3d(r, M) * (MV::ParLogLin[M] == 0 ? m[M] : 1.0) /
                       (MV::DataLogLin[r] == 0 ? d[r] : 1.0);
  const std::vector<double> g = dense_G();
  for (int k = 0; k < R * NParT; ++k) EXPECT_NEAR(g[k], e[k], 1e-13 * std::fabs(e[k])) << k;
  EXPECT_EQ(g_calls.size(), 4u);

  // A node not in use before node 3 (a fixing prior, no inversion parameter):
  // the columns still take their own nodes' deviations, through the grouped index.
  MVC::MODELMESHNODE unused = MV::MVMesh[0].Nodes[2];
  unused.Par[0].MOldID = -1;
  unused.Par[0].Std = 0.0005;
  MV::MVMesh[0].Nodes.insert(MV::MVMesh[0].Nodes.begin() + 2, unused);
  MV::MSpace.NNodePar = NParT + 1;
  MV::MSpace.MOld = {std::vector<int>(NParT + 1, 1), std::vector<int>(NParT + 1, 1),
                     std::vector<int>(NParT + 1, 1), {1, 2, 3, 4, 5, 6},
                     std::vector<int>(NParT + 1, 1), {1, 2, 4, 5, 6}};
  run();
  EXPECT_EQ(dense_G(), g);
}

TEST_F(VoxelJacobian, FailuresOfTheMeshesAndTheirLinks) {
  // A parameter number beyond the model's table.
  MV::FVMesh[1].VMOldParID[0] = 3;
  EXPECT_EQ(
      fatal_message([&] { run(); }),
      "Forward mesh 2: parameter number 3 of mold parameter 1 has no model-mesh entry. Error in subroutine "
      "mVoxelMakeG");
  // A table entry without model mesh.
  MV::FVMesh[1].VMOldParID[0] = 1;
  MV::FVMesh[0].VMOldParID[1] = 2;
  MV::FVMesh[0].Cells[1].Par.resize(2);
  EXPECT_EQ(
      fatal_message([&] { run(); }),
      "Forward mesh 1: parameter number 2 of mold parameter 2 has no model-mesh entry. Error in subroutine "
      "mVoxelMakeG");
  MV::FVMesh[0].VMOldParID[1] = 1;

  // A 2D HEM section through the core dispatcher ends in its Jacobian hook.
  MV::FVMesh[1].VMOldMod.ID.resize(1);
  ASSERT_TRUE(MTMODID::MTMODIDINIT(MV::FVMesh[1].VMOldMod.ID[0], 2));
  MDATA::ALLOCATETDAT(MDATA::Dat);
  MDATA::Dat.DataSet[0].DType = MDATA::kDTypeHEM;
  std::swap(MV::FVMesh[0], MV::FVMesh[1]);
  EXPECT_EQ(fatal_message([&] { run(false, MMAKEG::MAKEG, false); }),
            "The two-dimensional HEM Jacobian is not available in this run.");

  // The hook reaches the voxel Jacobian and its 3D mesh the 3D Jacobian entry
  // (a parameter mapping without forward cells here: no 3D entries).
  install_voxel_hooks();
  MSMAT::SMATCREATE(M3DTEMVARIABLES::ConversionMat, 0, NParT, "conversionmat");
  MSMAT::SMATFINALIZE(M3DTEMVARIABLES::ConversionMat);
  std::swap(MV::FVMesh[0], MV::FVMesh[2]);
  MV::NForwardMeshes = 1;
  double dense = 0.0;
  bool recompute = false, adjoint = false;
  EXPECT_EQ(fatal_message([&] {
              MV::VoxelMode = true;
              MMAKEG::MAKEG({std::span<double>(&dense, 1), 1, 1}, d, d, m, m, 0, 0, 0, 0, false, R, NParT,
                            recompute, false, false, 1, adjoint);
            }),
            "");
  MSMAT::SMATDESTROY(M3DTEMVARIABLES::ConversionMat);
  VoxelHooks.MVOXELMAKEG = nullptr;
}

}  // namespace
