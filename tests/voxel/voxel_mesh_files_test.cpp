// Voxel mesh files: model, constraint and forward meshes with their values,
// the extra-parameter and misfit files, checked against golden texts (which
// the VTK reader check, vtk_read_check.py, also opens) and by the values the
// writer derives.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/fatal_message.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelinputoutput.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace {

namespace fs = std::filesystem;
namespace MV = MVOXELVARIABLES;
namespace MVC = MVOXELCLASSES;
namespace IO = MVOXELINPUTOUTPUT;
using test_support::fatal_message;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string padded(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

MVC::MESHVERTEX vertex(int id) {
  MVC::MESHVERTEX v;
  v.NodeID = id;
  return v;
}

template <class Cell>
Cell cell_of(int type, std::vector<int> ids, bool in_use = true) {
  Cell c;
  c.CellType = type;
  c.InUse = in_use;
  for (int id : ids) c.Vertices.push_back(vertex(id));
  c.NVertices = static_cast<int>(ids.size());
  return c;
}

// Norm 1 is an L2 norm; model mesh 1 a 2 × 2 × 2 grid of one parameter whose
// node 4 is not in use, with tetrahedron 1 (nodes 1, 2, 3, 5) in use and
// tetrahedron 2 (nodes 4, 6, 7, 8) not in use.
struct MeshFiles : testing::Test {
  fs::path dir;

  void SetUp() override {
    dir = fs::path(testing::TempDir()) /
          ("voxel_mesh_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    MV::VoxelNorms.resize(1);
    MV::VoxelNorms[0].NormType = 1;
    ASSERT_TRUE(MVC::MVOXELNORMINIT(MV::VoxelNorms[0]));
    MV::MVMesh.resize(1);
    MVC::MODELVOXELMESH& m = MV::MVMesh[0];
    m.Header.replace(0, 34, "2 2 2 0.0 1000.0 2000.0 0.0 header");
    MVC::allocate_parameter_lists(m, 1);
    m.NPar = 1;
    (*m.ParNames)[0] = padded("Res (Ohmm)", 20);
    (*m.LogLin)[0] = 0;
    for (int k = 0; k < 8; ++k) {
      MVC::MODELMESHNODE n;
      n.X = 1000.0 + 10.0 * (k % 2);
      n.Y = 2000.0 + 10.0 * (k / 4);
      n.Z = (k / 2) % 2 == 1 ? -5.0 : 0.0;
      n.InUse = k != 3;
      n.RegionID = 1;
      n.Edge = k % 3;
      n.DOI = 0;
      MVC::MODELPARVALUE v;
      v.Value = 10.0 * (k + 1);
      v.Prior = 1.0;
      v.Std = k == 1 ? 0.0 : 0.5;
      v.NormID = 1;
      v.MOldID = k + 1;
      n.Par.push_back(v);
      m.Nodes.push_back(n);
    }
    m.Nodes[2].Par[0].Value = 1.234567e100;  // three-digit exponent
    m.Nodes[3].Par[0].Value = 0.0;           // no logarithm: misfit -1
    m.Nodes[4].Par[0].UCAna = -2.5e-120;
    m.NNodes = 8;
    m.Cells.push_back(cell_of<MVC::MESHCELL>(10, {1, 2, 3, 5}));
    m.Cells.push_back(cell_of<MVC::MESHCELL>(10, {4, 6, 7, 8}, false));
    m.NCells = 2;
    m.NNodesInUse = 7;
    m.NCellsInUse = 1;
  }
  void TearDown() override {
    MV::VoxelNorms.clear();
    MV::MVMesh.clear();
    MV::VoxelModels.clear();
    fs::remove_all(dir);
  }

  std::string path(const std::string& name) const { return (dir / name).string(); }

  void set_name(MVC::VOXELMESH& mesh, const std::string& name) const {
    mesh.FileName = padded(path(name), 1024);
  }

  // The written file equals its golden text in tests/voxel/data/mesh.
  void expect_golden(const std::string& written, const std::string& golden) const {
    ASSERT_TRUE(fs::exists(dir / written)) << written;
    EXPECT_EQ(read_text(dir / written), read_text(fs::path(TEST_DATA_DIR) / "mesh" / golden)) << golden;
  }
};

TEST_F(MeshFiles, ModelMeshCompleteAndPlain) {
  MVC::MODELVOXELMESH& m = MV::MVMesh[0];
  set_name(m, "s_MVMesh01_Ite01.vtk");
  IO::MVOXELWRITEMESH(m, true);
  expect_golden("s_MVMesh01_Ite01.vtk", "model_complete.vtk");
  for (int k = 0; k < 8; ++k) EXPECT_EQ(m.Nodes[static_cast<std::size_t>(k)].OutIndex, k + 1);

  // Plain: node 4 is no point; the vertices of tetrahedron 1 refer to the
  // renumbered points (node 5 is point 4); the stored counts do not matter.
  m.NNodesInUse = 99;
  m.NCellsInUse = 99;
  set_name(m, "s_MVMesh01_Ite02.vtk");
  IO::MVOXELWRITEMESH(m, false);
  expect_golden("s_MVMesh01_Ite02.vtk", "model_plain.vtk");
  EXPECT_EQ(m.Nodes[3].OutIndex, 0);
  EXPECT_EQ(m.Nodes[4].OutIndex, 4);

  // A cell in use keeps a vertex on a node not in use: node 4 is a point again,
  // with InUse 0 in its tuples.
  m.Cells[1].InUse = true;
  set_name(m, "s_MVMesh01_Ite03.vtk");
  IO::MVOXELWRITEMESH(m, false);
  const std::string text = read_text(dir / "s_MVMesh01_Ite03.vtk");
  EXPECT_NE(text.find("POINTS        8  double\n"), std::string::npos);
  EXPECT_NE(text.find("CELLS        2       10\n  4        0        1        2        4\n"
                      "  4        3        5        6        7\n"),
            std::string::npos);
  EXPECT_NE(text.find("POINT_DATA        8\n"), std::string::npos);
  EXPECT_EQ(m.Nodes[3].OutIndex, 4);
}

TEST_F(MeshFiles, PriorMisfit) {
  struct Row {
    int loglin;
    double value, prior, std, expected;
  };
  // (ln 10)² / (ln 1.5)², 4 / 1.44, no prior, a deviation that is not a number.
  const Row rows[] = {
      {0, 10.0, 1.0, 0.5, 32.24961},
      {1, 12.0, 10.0, 0.1, 2.777778},
      {1, 12.0, 10.0, 0.0, -1.0},
      {0, 12.0, 10.0, std::nan(""), -1.0},
  };
  for (const Row& r : rows) {
    MVC::MODELPARVALUE p;
    p.Value = r.value;
    p.Prior = r.prior;
    p.Std = r.std;
    p.NormID = 1;
    // The expected values are given to seven digits.
    EXPECT_NEAR(IO::prior_misfit(p, r.loglin), r.expected, 2e-7 * std::fabs(r.expected)) << r.value;
  }
}

TEST_F(MeshFiles, ConstraintMeshPlainAndComplete) {
  MVC::CONSTRAINTVOXELMESH c;
  MVC::share_parameter_lists(c, MV::MVMesh[0]);
  c.NPar = c.NConstrPar = 1;
  c.Header = MV::MVMesh[0].Header;
  c.Nodes.assign(MV::MVMesh[0].Nodes.begin(), MV::MVMesh[0].Nodes.begin() + 3);
  c.NNodes = 3;
  for (int k = 0; k < 2; ++k) {
    auto cell = cell_of<MVC::CONSTRAINTCELL>(3, {1, 2 + k}, k == 0);
    cell.ModelMeshID1 = cell.ModelMeshID2 = 1;
    cell.NodeID1 = 1;
    cell.NodeID2 = 2 + k;
    cell.Edge = 1;
    MVC::CONSTRVALUE v;
    v.NormID = 1;
    v.ConstrType = 2;
    v.ParID1 = v.ParID2 = 1;
    v.Std = 0.5;
    cell.Values.push_back(v);
    c.Cells.push_back(cell);
  }
  c.NCells = 2;
  c.NCellsInUse = 1;
  // ConstrVal of cell 1: (ln 10 − ln 20)² / (ln 1.5)² = 2.9224289.
  set_name(c, "s_CVMesh01_Ite01.vtk");
  IO::MVOXELWRITEMESH(c, false);
  expect_golden("s_CVMesh01_Ite01.vtk", "constraint_plain.vtk");
  set_name(c, "s_CVMesh01_Ite02.vtk");
  IO::MVOXELWRITEMESH(c, true);
  expect_golden("s_CVMesh01_Ite02.vtk", "constraint_complete.vtk");
}

// Three soundings of two layers each, the first two at one place; nodes at
// z 0, −10, −30 per sounding, so the largest z step between nodes is 30.
MVC::FORWARDVOXELMESH forward_mesh(int nextra) {
  MVC::FORWARDVOXELMESH fm;
  fm.Header.replace(0, 13, "forward mesh");
  fm.NPar = 1;
  MVC::allocate_parameter_lists(fm, 1);
  (*fm.ParNames)[0] = padded("Resistivity", 20);
  fm.NExtra = nextra;
  for (int e = 0; e < nextra; ++e) fm.ExtraParNames.push_back(padded(e == 0 ? "TxAlt (m" : "Shift", 20));
  fm.ModelID = 1;
  const double xs[] = {0.0, 0.0, 100.0};
  const double zs[] = {0.0, -10.0, -30.0};
  for (int s = 0; s < 3; ++s) {
    for (double z : zs) {
      MVC::MESHNODE n;
      n.X = xs[s];
      n.Y = 5.0;
      n.Z = z;
      fm.Nodes.push_back(n);
    }
    auto sc = cell_of<MVC::FORWARDMESHCELL>(1, {3 * s + 1});
    sc.OneDModelID = sc.SurfaceCellID = s + 1;
    for (int e = 0; e < nextra; ++e) {
      MVC::FORWARDPARVALUE v;
      v.Value = 30.0 + s + e;
      v.MoldIndex = 3 * s + e + 1;
      sc.Par.push_back(v);
    }
    fm.SurfaceCells.push_back(sc);
    for (int l = 0; l < 2; ++l) {
      auto c = cell_of<MVC::FORWARDMESHCELL>(3, {3 * s + l + 1, 3 * s + l + 2});
      c.OneDModelID = s + 1;
      c.SurfaceCellID = 2 * s + 1;
      MVC::FORWARDPARVALUE v;
      v.Value = 100.0 * (l + 1) + s;
      v.MoldIndex = 10 + 2 * s + l;
      if (!(s == 2 && l == 1)) v.ConnectedNodeIDs = std::vector<int>{s + l + 1, 8};
      c.Par.push_back(v);
      fm.Cells.push_back(c);
    }
  }
  fm.NNodes = 9;
  fm.NCells = 6;
  fm.NOneDModels = 3;
  return fm;
}

TEST_F(MeshFiles, ForwardMeshAndItsExtraParameters) {
  // The layer parameter and the extras take their Std from model mesh 1.
  MV::VoxelModels.resize(1);
  MV::VoxelModels[0].LayParTable = {{1, 1}};
  MV::VoxelModels[0].ExtraParTable = {{1, 1}, {0, 0}};
  MVC::FORWARDVOXELMESH fm = forward_mesh(2);
  fm.SurfaceCells[2].Par[0].ConnectedNodeIDs = std::vector<int>{3};
  set_name(fm, "s_FVMesh01_Ite03.vtk");
  IO::MVOXELWRITEMESH(fm, false);
  expect_golden("s_FVMesh01_Ite03.vtk", "forward.vtk");
  expect_golden("s_FVMesh01_ExtraPar_Ite03.vtk", "forward_extrapar.vtk");

  MVC::FORWARDVOXELMESH plain = forward_mesh(0);
  set_name(plain, "s_FVMesh02_Ite03.vtk");
  IO::MVOXELWRITEMESH(plain, false);
  expect_golden("s_FVMesh02_ExtraPar_Ite03.vtk", "forward_extrapar_none.vtk");

  // A name the model-type table right-justifies (" Res_#") loses its leading
  // blank: VTK would decode "%20Res_#" to " Res_#".
  (*plain.ParNames)[0] = padded(" Res_#", 20);
  set_name(plain, "s_FVMesh03_Ite03.vtk");
  IO::MVOXELWRITEMESH(plain, false);
  const std::string text = read_text(dir / "s_FVMesh03_Ite03.vtk");
  EXPECT_NE(text.find("\nRes_#                 6"), std::string::npos) << text;
  EXPECT_EQ(text.find("%20Res"), std::string::npos);
}

// Soundings 1 to 3 at one position (sounding 3 moved by exactly 1e-4),
// sounding 4 at a position of its own without data.
MVC::FORWARDVOXELMESH misfit_mesh(int nsets) {
  MVC::FORWARDVOXELMESH fm;
  fm.Header.replace(0, 6, "misfit");
  const double xs[] = {0.0, 0.0, 1e-4, 50.0};
  const int ndata[] = {10, 30, 0, 0};
  const double misfit[] = {1.0, 2.0, 5.0, 3.0};
  for (int s = 0; s < 4; ++s) {
    MVC::MESHNODE n;
    n.X = xs[s];
    n.Y = 7.0;
    fm.Nodes.push_back(n);
    fm.SurfaceCells.push_back(cell_of<MVC::FORWARDMESHCELL>(1, {s + 1}));
    MVC::DATAFILES d;
    d.NData = ndata[s];
    d.Misfit = misfit[s];
    d.GateSetID = nsets == 1 ? 1 : 1 + s % 2;
    d.GateIDs.assign(static_cast<std::size_t>(d.NData), 1);
    const int ngates = d.GateSetID == 1 ? 2 : 3;
    for (int g = 0; g < ngates; ++g) d.GateMisfit.push_back(0.5 * (g + 1) + s);
    fm.DataFiles.push_back(d);
    fm.LineNos.push_back(100 + 10 * s);
  }
  fm.NNodes = 4;
  fm.NDataFiles = 4;
  fm.NGateSets = nsets;
  for (int k = 0; k < nsets; ++k) {
    MVC::GATESET g;
    g.NGates = k == 0 ? 2 : 3;
    fm.GateSets.push_back(g);
  }
  return fm;
}

TEST_F(MeshFiles, MisfitFilesOfPositionsAndGateSets) {
  // TotalMisfit of position 1: sqrt((1² · 10 + 2² · 30 + 5² · 0) / 40) = sqrt(3.25).
  MVC::FORWARDVOXELMESH fm = misfit_mesh(2);
  set_name(fm, "s_FVMesh01_Ite03.msf");
  IO::MVOXELWRITEMESH(fm, false);
  EXPECT_FALSE(fs::exists(dir / "s_FVMesh01_Ite03.msf"));
  expect_golden("s_FVMesh01_Misfit_Ite03.vtk", "misfit.vtk");
  expect_golden("s_FVMesh01_Moment01_Misfit_Ite03.vtk", "misfit_moment01.vtk");
  expect_golden("s_FVMesh01_Moment02_Misfit_Ite03.vtk", "misfit_moment02.vtk");

  // One gate set: the position file only; a 3D mesh: no file.
  MVC::FORWARDVOXELMESH one = misfit_mesh(1);
  set_name(one, "s_FVMesh02_Ite03.msf");
  IO::MVOXELWRITEMESH(one, false);
  EXPECT_TRUE(fs::exists(dir / "s_FVMesh02_Misfit_Ite03.vtk"));
  EXPECT_FALSE(fs::exists(dir / "s_FVMesh02_Moment01_Misfit_Ite03.vtk"));
  one.Is3D = true;
  set_name(one, "s_FVMesh03_Ite03.msf");
  IO::MVOXELWRITEMESH(one, false);
  EXPECT_FALSE(fs::exists(dir / "s_FVMesh03_Misfit_Ite03.vtk"));
}

TEST_F(MeshFiles, MomentFileRowsBeyondOneHundredRealsContinue) {
  // 120 gates: 121 reals, 100 on the first line and 21 on the next.
  MVC::FORWARDVOXELMESH fm = misfit_mesh(2);
  fm.GateSets[1].NGates = 120;
  for (auto& d : fm.DataFiles)
    if (d.GateSetID == 2) d.GateMisfit.assign(120, 1.5);
  set_name(fm, "s_FVMesh01_Ite100.msf");
  IO::MVOXELWRITEMESH(fm, false);
  std::ifstream in(dir / "s_FVMesh01_Moment02_Misfit_Ite100.vtk");
  std::string line;
  while (std::getline(in, line) && line.rfind("Misfit", 0) != 0) {}
  EXPECT_EQ(line, "Misfit 123        2 double");
  std::getline(in, line);
  EXPECT_EQ(line.size(), 18u + 100u * 13u);
  std::getline(in, line);
  EXPECT_EQ(line.size(), 21u * 13u);
  while (std::getline(in, line) && line != "COMPONENT_NAMES") {}
  std::vector<std::string> names;
  while (std::getline(in, line) && !line.empty()) names.push_back(line);
  ASSERT_EQ(names.size(), 123u);
  EXPECT_EQ(names[3], "GateMisfit01");
  EXPECT_EQ(names[122], "GateMisfit120");
}

TEST_F(MeshFiles, AFileThatCannotBeOpenedEndsTheRunNamingFileName) {
  MVC::MODELVOXELMESH& m = MV::MVMesh[0];
  set_name(m, "missing/s_MVMesh01_Ite01.vtk");
  EXPECT_EQ(fatal_message([&] { IO::MVOXELWRITEMESH(m, true); }),
            "Error in opening mesh file " + path("missing/s_MVMesh01_Ite01.vtk") +
                ". Error in subroutine mVoxelWriteMesh.");
  // A companion that cannot be opened names the mesh file; the mesh file was
  // written whole.
  MVC::FORWARDVOXELMESH fm = forward_mesh(1);
  set_name(fm, "s_FVMesh01_Ite03.vtk");
  fs::create_directories(dir / "s_FVMesh01_ExtraPar_Ite03.vtk.part");
  EXPECT_EQ(fatal_message([&] { IO::MVOXELWRITEMESH(fm, false); }),
            "Error in opening mesh file " + path("s_FVMesh01_Ite03.vtk") +
                ". Error in subroutine mVoxelWriteMesh.");
  EXPECT_TRUE(fs::exists(dir / "s_FVMesh01_Ite03.vtk"));
}

}  // namespace
