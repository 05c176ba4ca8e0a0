// The mesh files of a saved iteration: the steps the settings ask for, the
// names, and the files a call leaves in a folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/orgconvalues.hpp"
#include "driver/test_files.hpp"
#include "model/mdata.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelinputoutput.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace {

namespace fs = std::filesystem;
namespace MV = MVOXELVARIABLES;
namespace MVC = MVOXELCLASSES;
namespace IO = MVOXELINPUTOUTPUT;

// With nothing but blanks, find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is
// an empty string.
std::string trimmed(const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

TEST(VoxelMeshSteps, TheSettingsChooseTheSteps) {
  struct Row {
    int C, E, K, W;
    bool Final;
    int n;
    std::vector<int> steps;
  };
  // Step 4 appears exactly in the rows with n = 3. With K = 1, step 7 goes along with step 1 and
  // step 8 with step 2, so C = 3 gives 2, 4, 8 before the final call and 1, 4, 7 on it. Setting E,
  // K and W to 2 adds steps 3, 5, 6 and 7 only when Final is set; with all three at 3, not even
  // the final call adds them.
  const Row rows[] = {
      {0, 0, 0, 0, false, 0, {1}},
      {1, 0, 0, 0, false, 3, {1, 2, 4}},
      {2, 0, 1, 0, false, 3, {1, 4, 7}},
      {2, 0, 1, 0, true, 3, {1, 2, 4, 7, 8}},
      {3, 0, 1, 0, false, 3, {2, 4, 8}},
      {3, 0, 1, 0, true, 3, {1, 4, 7}},
      {4, 0, 1, 0, false, 3, {4}},
      {4, 0, 1, 0, true, 3, {1, 4, 7}},
      {1, 1, 2, 1, false, 0, {1, 2, 3, 5, 6, 8}},
      {1, 2, 2, 2, false, 0, {1, 2, 8}},
      {1, 2, 2, 2, true, 0, {1, 2, 3, 5, 6, 7, 8}},
      {1, 3, 3, 3, true, 0, {1, 2, 8}},
  };
  for (const Row& r : rows)
    EXPECT_EQ(IO::mesh_file_steps(r.C, r.E, r.K, r.W, r.Final, r.n), r.steps)
        << r.C << r.E << r.K << r.W << r.Final << r.n;
}

// Two digits are a minimum width, not a limit: 2 becomes 02, while 100 and 123 stay whole.
TEST(VoxelMeshSteps, NamesKeepEveryDigit) {
  EXPECT_EQ(IO::mesh_file_name("survey", "_FVMesh", 2, 12, ".vtk"), "survey_FVMesh02_Ite12.vtk");
  EXPECT_EQ(IO::mesh_file_name("s", "_MVMesh", 100, 7, "_Complete.vtk"), "s_MVMesh100_Ite07_Complete.vtk");
  EXPECT_EQ(IO::mesh_file_name("", "_CVMesh", 1, 123, ".msf"), "_CVMesh01_Ite123.msf");
  // Companion names of a widened tag.
  EXPECT_EQ(IO::companion_name("s_FVMesh100_Ite123.msf", "_Misfit", ".vtk"), "s_FVMesh100_Misfit_Ite123.vtk");
  // The tag goes in between the mesh number and _Ite, so the iteration digits stay last before the
  // extension.
  EXPECT_EQ(IO::companion_name("s_FVMesh01_Ite05.xyz", "_Moment02_INV", ".xyz"),
            "s_FVMesh01_Moment02_INV_Ite05.xyz");
}

// One regular model mesh of one node column, its constraint mesh and a forward
// mesh of one sounding without data.
struct MeshSteps : testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = make_scratch_dir("voxel_mesh_steps");
    // Emptied first because files() lists whatever is in the folder, and a leftover from an
    // earlier run would break the exact comparison.
    fs::remove_all(dir);
    fs::create_directories(dir);
    MV::MVMesh.resize(1);
    MVC::MODELVOXELMESH& m = MV::MVMesh[0];
    m.Connectivity = 1;
    m.Nx = m.Ny = 1;
    // Nx * Ny * Nz must match the two nodes created below.
    m.Nz = 2;
    MVC::allocate_parameter_lists(m, 1);
    m.NPar = 1;
    m.Nodes.resize(2);
    for (auto& n : m.Nodes) n.Par.resize(1);
    m.Nodes[1].Z = -5.0;
    m.NNodes = 2;
    MV::CVMesh.resize(1);
    // Comes after allocate_parameter_lists, so that the lists to share already exist.
    MVC::share_parameter_lists(MV::CVMesh[0], m);
    MV::FVMesh.resize(1);
    MVC::FORWARDVOXELMESH& fm = MV::FVMesh[0];
    fm.Nodes.resize(1);
    MVC::FORWARDMESHCELL sc;
    sc.CellType = 1;
    sc.Vertices.resize(1);
    // Node numbers count from 1, so this is the mesh's only node.
    sc.Vertices[0].NodeID = 1;
    fm.SurfaceCells.push_back(sc);
    MDATA::Dat.NDataT = 0;
  }
  // The meshes and settings are globals that outlive the test, so they are reset here for
  // whichever test runs next.
  void TearDown() override {
    MV::MVMesh.clear();
    MV::CVMesh.clear();
    MV::FVMesh.clear();
    OrgConValues::WriteCompleteMeshes = OrgConValues::WriteExportFiles = 0;
    OrgConValues::WriteConstraintMesh = OrgConValues::WriteForwardMesh = 0;
    fs::remove_all(dir);
  }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // directory_iterator has no defined order; sorting lets the tests compare with a fixed list,
    // in which '.' comes before '_' and the plain file therefore before its _Complete one.
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(MeshSteps, FilesOfAnIterationAndTheNamesLeftInTheMeshes) {
  OrgConValues::WriteCompleteMeshes = 1;
  OrgConValues::WriteExportFiles = 1;
  OrgConValues::WriteConstraintMesh = 1;
  OrgConValues::WriteForwardMesh = 1;
  IO::MVOXELWRITEMESHES((dir / "survey.voo").string(), 12, true);
  // No data: the forward mesh gets no exports, the model mesh does.
  const std::vector<std::string> expected = {
      "survey_CVMesh01_Ite12.vtk", "survey_CVMesh01_Ite12_Complete.vtk", "survey_FVMesh01_ExtraPar_Ite12.vtk",
      "survey_FVMesh01_Ite12.vtk", "survey_FVMesh01_Misfit_Ite12.vtk",   "survey_MVMesh01_INV_Ite12.xyz",
      "survey_MVMesh01_Ite12.vtk", "survey_MVMesh01_Ite12_Complete.vtk"};
  EXPECT_EQ(files(), expected);
  // The name left behind is that of the complete mesh, although an .xyz export was written for
  // this mesh too.
  EXPECT_EQ(trimmed(MV::MVMesh[0].FileName), (dir / "survey_MVMesh01_Ite12_Complete.vtk").string());
  EXPECT_EQ(trimmed(MV::FVMesh[0].FileName), (dir / "survey_FVMesh01_Ite12.vtk").string());
  EXPECT_EQ(trimmed(MV::CVMesh[0].FileName), (dir / "survey_CVMesh01_Ite12_Complete.vtk").string());

  // Iteration 1000 counts as 0: digits 00 and no misfit file.
  fs::remove_all(dir);
  // Starting from an empty folder, the second listing holds only what the second call writes.
  fs::create_directories(dir);
  OrgConValues::WriteExportFiles = 0;
  OrgConValues::WriteConstraintMesh = 0;
  // WriteCompleteMeshes and WriteForwardMesh are still 1 from above, hence the complete model mesh
  // and the forward files in the list.
  IO::MVOXELWRITEMESHES((dir / "survey.vox").string(), 1000, false);
  const std::vector<std::string> stop = {"survey_FVMesh01_ExtraPar_Ite00.vtk", "survey_FVMesh01_Ite00.vtk",
                                         "survey_MVMesh01_Ite00.vtk", "survey_MVMesh01_Ite00_Complete.vtk"};
  EXPECT_EQ(files(), stop);
}

}  // namespace
