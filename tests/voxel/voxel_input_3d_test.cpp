// The voxel input of a project with a 3D forward mesh read from a model file
// and a 1D one read after it: the later 1D mesh does not undo the 3D set-up,
// so the conversion matrix of the 3D cells is built and the 3D grids get
// their transmitters once the data files are read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver/run_flags.hpp"
#include "driver/test_files.hpp"
#include "inversion/eminv.hpp"
#include "sparse/msmat.hpp"
#include "support/job_folder.hpp"
#include "tem3d/m3dtemvariables.hpp"
#include "voxel/mvoxelinputoutput.hpp"
#include "voxel/mvoxelvariables.hpp"
#include "voxel/voxel_hooks_install.hpp"
#include "voxel_state.hpp"

namespace {

namespace MV = MVOXELVARIABLES;

// A regular model mesh of 2 x 2 x 2 nodes (level fastest, then x, then y).
std::string mesh_points() {
  std::string s = "ASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS 8 double\n";
  for (const char* y : {"-50", "50"})
    for (const char* x : {"-50", "50"})
      for (const char* z : {"-5", "-100"}) s += std::string(x) + " " + y + " " + z + "\n";
  return s;
}

const char* kPairs[] = {"1 2", "3 4", "5 6", "7 8"};

std::string project() {
  return "%1 #Models #ModelMeshes #Interpolations #Norms #Ranges #ForwardMeshes #Itarations\n"
         "1 1 1 1 1 2 0\n"
         "%2 ModelMeshID ModelID #REGIONS Connectivity ModelType #Parameters ParTypes LogLin RangeIDs "
         "InterpolationIDs RegionSettings ModelMeshName\n"
         "1 1 1 1 1 1 1 0 1 1 0 0 model.vtk\n"
         "%3 ForwardMeshID Dimensionality ModelType ConnectedModelID #DataFiles ForwardMeshName\n"
         "1 3 1 1 1 f3.mod\n2 1 1 1 1 f1.mod\n"
         "%4 ConstraintMeshID ConstraintMeshName\n1 constraint.vtk\n"
         "%5 NormID NormType NormSettings NormName\n1 1 L2\n"
         "%6 InterpolationID InterpolationType InterpolationSettings InterpolationName\n1 1 "
         "Nearest_neighbour\n"
         "%7 RangeID MinValue MaxValue\n1 Default Default\n"
         "%8 ForwardMeshID ForwardMeshSubID DataType NormID LogLin DataFileName\n"
         "1 1 1 1 0 loop.tem\n2 1 1 1 0 loop.tem\n";
}

// A 20 m square loop on the ground, the z receiver at its centre, three gates.
const char* kLoop =
    "20 m square loop\n72 3\n0 0 0 0 0 0\n5 400\n-10 -10\n10 -10\n10 10\n-10 10\n-10 -10\n3 3 3\n3 1\n"
    "1 -1e-5 0 1 0\n1 0 1.0\n1 1 3e5\n0\n1e-4 1e-7 0.03 1 1\n3e-4 1e-8 0.03 1 1\n1e-3 1e-9 0.03 1 1\n";

class VoxelInput3D : public test_support::JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    std::string values;
    for (int n = 0; n < 8; ++n) values += "100 100 -1 1 1\n";
    put("model.vtk",
        "# vtk DataFile Version 3.0\n2 2 2 0 0 0 0\n" + mesh_points() +
            "CELLS 0 0\nCELL_TYPES 0\nPOINT_DATA 8\nFIELD FieldData 1\nResistivity 5 8 double\n" + values);
    std::string constraints = "# vtk DataFile Version 3.0\nconstraints\n" + mesh_points() +
                              "CELLS 4 12\n2 0 1\n2 2 3\n2 4 5\n2 6 7\nCELL_TYPES 4\n3\n3\n3\n3\n"
                              "CELL_DATA 4\nFIELD FieldData 1\nConstraints 9 4 double\n";
    for (const char* p : kPairs) {
      const std::string s(p);
      constraints += "1 1 1 1 " + s.substr(0, 1) + " 1 1 " + s.substr(2) + " 1\n";
    }
    put("constraint.vtk", constraints);
    // The 3D template: a 10 m core over +-20 m, the ground surface at z = 0.
    const std::string axis = "-200 -60 -20 -10 0 10 20 60 200\n";
    put("grid.3df", "'small grid'\n9 9 9\n" + axis + axis + axis);
    put("f3.mod", "1 1 0 'halfspace' 1 1 1 -10 -10 20 20 grid.3df\n1\n1 1 loop.tem\n-1\n1 0 0 0\n100\n");
    put("f1.mod", "1 1 1\n1 1\n1 1 loop.tem\n10\n2 0 0 0\n 100 -1 99 0.3\n 100 -1 0.3\n 20 -1 0.3\n -1 -1\n");
    put("loop.tem", kLoop);
    put("p.vox", project());
    install_voxel_hooks();
    MV::VoxelMode = true;
    mod_.ModelFile = path("p.vox");
    mod_.ModelFile.resize(256, ' ');
  }
  void TearDown() override {
    voxel_test::clear_voxel_project();
    M3DTEMVARIABLES::Grids3DTEM.clear();
    MSMAT::SMATDESTROY(M3DTEMVARIABLES::ConversionMat);
    JobFolderTest::TearDown();
  }
};

TEST_F(VoxelInput3D, ALater1DMeshKeepsThe3DSetUp) {
  // The mesh files are named relative to the working folder, as in a run.
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  const std::string fault = test_support::fatal_message(
      [&] { MVOXELINPUTOUTPUT::MVOXELINPUT(path("p.vox"), true); });
  std::filesystem::current_path(cwd);
  ASSERT_EQ(fault, "") << log();
  ASSERT_EQ(MV::FVMesh.size(), 2u);
  EXPECT_TRUE(MV::FVMesh[0].Is3D);
  EXPECT_FALSE(MV::FVMesh[1].Is3D);
  // Every 3D cell has its row; the ground cells take the nearest node.
  const MSMAT::TSPARSEMATCONTAINER& c = M3DTEMVARIABLES::ConversionMat;
  EXPECT_EQ(c.nRows, 8 * 8 * 8);
  EXPECT_EQ(c.nCols, MV::MSpace.NParT);
  EXPECT_EQ(c.Values.size(), 8u * 8u * 4u);  // one weight per ground cell
  ASSERT_EQ(M3DTEMVARIABLES::Grids3DTEM.size(), 1u);
  EXPECT_EQ(M3DTEMVARIABLES::Grids3DTEM[0].Tx.size(), 1u);
  const std::string text = log();
  EXPECT_TRUE(contains(text, "Settings up    1 3D TEM grids\n")) << text;
  EXPECT_TRUE(contains(text, "Grid no.     1: Number of unique transmitters:     1\n")) << text;
}

}  // namespace
