// The voxel input driver: models bound to their mesh rows by position and
// their parameters to the model type's, forward meshes typed, mesh files
// dispatched by extension, and the line number of a data-file header.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/run_state.hpp"
#include "driver/test_files.hpp"
#include "model/mdata.hpp"
#include "support/fatal_message.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelinputoutput.hpp"
#include "voxel/mvoxelvariables.hpp"
#include "voxel/voxel_project_fixture.hpp"

namespace {

namespace MV = MVOXELVARIABLES;
namespace MVC = MVOXELCLASSES;
namespace fs = std::filesystem;

struct VoxelInput : VoxelProjectTest {
  void SetUp() override {
    VoxelProjectTest::SetUp();
    fs::current_path(dir);
    ModelDir = dir.string() + "/";
  }
  // A project of `nmodels` models with the given "%2" rows (their count is
  // the number of model meshes), one forward mesh and no data files; the
  // fatal message of its input.
  std::string run(int nmodels, const std::vector<std::string>& meshes,
                  const std::string& forward = "1 1 1 1 0 f.vtk") {
    std::ofstream out("p.vox");
    out << "%1 #Models #ModelMeshes #Interpolations #Norms #Ranges #ForwardMeshes #Itarations\n"
        << nmodels << " " << meshes.size() << " 1 1 1 1 10\n"
        << "%2 ModelMeshID ModelID #REGIONS Connectivity ModelType #Parameters ParTypes LogLin RangeIDs "
           "InterpolationIDs RegionSettings ModelMeshName\n";
    for (const std::string& m : meshes) out << m << "\n";
    out << "%3 ForwardMeshID Dimensionality ModelType ConnectedModelID #DataFiles ForwardMeshName\n"
        << forward << "\n%4 ConstraintMeshID ConstraintMeshName\n";
    for (std::size_t i = 1; i <= meshes.size(); ++i) out << i << " c" << i << ".vtk\n";
    out << "%5 NormID NormType NormSettings NormName\n1 1 L2\n"
        << "%6 InterpolationID InterpolationType InterpolationSettings InterpolationName\n1 1 "
           "Nearest_neighbour\n"
        << "%7 RangeID MinValue MaxValue\n1 Default Default\n"
        << "%8 ForwardMeshID ForwardMeshSubID DataType NormID LogLin DataFileName\n";
    out.close();
    return test_support::fatal_message([] { MVOXELINPUTOUTPUT::MVOXELINPUT("p.vox", true); });
  }
};

const std::string kMissingMesh = "The mesh file a.vtk does not exist. Error in subroutine mVoxelReadMesh";
const std::string kDiffering =
    "Model Types must be the same for all the meshes belonging to the same model. Error in model  1";

// Rows of type 6 (extra parameters of codes 3 and 4, one layer parameter of
// code 1) and type 1 (one layer parameter of code 1).
std::string row(int id, int model, int type, const std::string& codes, const std::string& name) {
  const int npar = static_cast<int>((codes.size() + 1) / 2);
  std::string loglin, ranges;
  for (int k = 0; k < npar; ++k) {
    loglin += " 0";
    ranges += " 1";
  }
  return std::to_string(id) + " " + std::to_string(model) + " 1 0 " + std::to_string(type) + " " +
         std::to_string(npar) + " " + codes + loglin + ranges + " 1 0 0 " + name;
}

TEST_F(VoxelInput, ModelsTakeTheirMeshRowsByPosition) {
  // Row 1 names model 2, yet model 1 (two meshes) takes rows 1 and 2.
  ASSERT_EQ(run(2, {row(1, 2, 6, "3 4", "a.vtk"), row(2, 1, 6, "1", "b.vtk"), row(3, 1, 1, "1", "c.vtk")}),
            kMissingMesh);
  const MVC::VOXELMODEL& m1 = MV::VoxelModels[0];
  EXPECT_EQ(m1.ModelType, 6);
  EXPECT_EQ(m1.ModelMeshIDs, (std::vector<int>{1, 2}));
  ASSERT_EQ(m1.ExtraParTable.size(), 2u);
  EXPECT_EQ(m1.ExtraParTable[0].MVMeshID, 1);
  EXPECT_EQ(m1.ExtraParTable[1].MVMeshID, 1);
  EXPECT_EQ(m1.ExtraParTable[1].ParID, 2);
  ASSERT_EQ(m1.LayParTable.size(), 1u);
  EXPECT_EQ(m1.LayParTable[0].MVMeshID, 2);
  EXPECT_EQ(m1.LayParTable[0].ParID, 1);
  EXPECT_EQ(MV::VoxelModels[1].ModelMeshIDs, (std::vector<int>{3}));
  EXPECT_EQ(MV::MVMesh[0].ModelID, 1);
  EXPECT_EQ(MV::MVMesh[2].ModelID, 2);
  EXPECT_EQ(MV::MVMesh[1].PosInModel, 2);
  EXPECT_EQ(MV::CVMesh[1].ModelID, 1);
  EXPECT_EQ(MV::CVMesh[1].PosInModel, 2);
  // The forward mesh is typed by its model type: one layer parameter, no extra one.
  const MVC::FORWARDVOXELMESH& f = MV::FVMesh[0];
  EXPECT_EQ(f.NPar, 1);
  EXPECT_EQ(f.NExtra, 0);
  EXPECT_EQ((*f.ParTypes)[0], 1);
  EXPECT_EQ((*f.ParNames)[0].size(), 20u);
  EXPECT_TRUE(contains((*f.ParNames)[0], "Res")) << (*f.ParNames)[0];
}

TEST_F(VoxelInput, BindingFaultsEndTheRun) {
  struct {
    int nmodels;
    std::vector<std::string> rows;
    std::string forward, message;
  } table[] = {
      // A second layer parameter: four parameters for a type of three.
      {1, {row(1, 1, 6, "3 4", "a.vtk"), row(2, 1, 6, "1 1", "b.vtk")}, "1 1 1 1 0 f.vtk", kDiffering},
      // Three parameters, but code 4 carried by no mesh.
      {1, {row(1, 1, 6, "3 3", "a.vtk"), row(2, 1, 6, "1", "b.vtk")}, "1 1 1 1 0 f.vtk", kDiffering},
      {1, {row(1, 1, 6, "3 4", "a.vtk"), row(2, 1, 1, "1", "b.vtk")}, "1 1 1 1 0 f.vtk", kDiffering},
      {1,
       {row(1, 1, 9, "1", "a.vtk")},
       "1 1 1 1 0 f.vtk",
       "Model Type  9 for model mesh  1 is not an allowed model type"},
      {2,
       {row(1, 1, 1, "1", "a.vtk")},
       "1 1 1 1 0 f.vtk",
       "Model 2 has no model mesh. Error in .vox file: p.vox"},
      {1,
       {row(1, 1, 1, "1", "a.vtk")},
       "1 1 999 1 0 f.vtk",
       "Model Type 999 for forward mesh  1 is not an allowed model type"},
  };
  for (const auto& t : table) EXPECT_EQ(run(t.nmodels, t.rows, t.forward), t.message) << t.message;
}

TEST_F(VoxelInput, MeshFilesByTheirExtension) {
  // ".VTK" in any case goes to the VTK reader; ".Mo2" to the builder from model files.
  EXPECT_EQ(run(1, {row(1, 1, 1, "1", "a.VTK")}),
            "The mesh file a.VTK does not exist. Error in subroutine mVoxelReadMesh");
  EXPECT_EQ(run(1, {row(1, 1, 1, "1", "a.Mo2")}),
            "Voxel routine MVOXELREADMODFILEASMODELMESH is not available in this run.");
  EXPECT_EQ(run(1, {row(1, 1, 1, "1", "a.txt")}), "Mesh file a.txt has no .vtk, .mod or .mo2 extension");
  EXPECT_EQ(run(1, {row(1, 1, 1, "1", "mesh")}), "Mesh file mesh has no .vtk, .mod or .mo2 extension");
}

TEST(VoxelLineNumber, FromTheDataFileHeader) {
  const struct {
    const char* header;
    int line;
  } table[] = {
      {"Line survey LineNo=1020; x", 1020},
      {"LineNo=1020 and no end", 0},
      {"lineno=1020; x", 0},
      {"LineNo= 7; LineNo=8;", 7},
      {"first LineNo=1020;", 1020},
      {"LineNo=;", 0},
      {"LineNo=abc; x", 0},
      {"no line number here", 0},
  };
  for (const auto& t : table) EXPECT_EQ(MVOXELINPUTOUTPUT::line_number(t.header), t.line) << t.header;
}

}  // namespace
