// The voxel input of a project with a 3D forward mesh read from a model file
// and a 1D one read after it: the later 1D mesh does not undo the 3D set-up,
// so the conversion matrix of the 3D cells is built and the 3D grids get
// their transmitters once the data files are read. Two soundings far apart:
// only the grids they are nearest to are solved, each as the sounding alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/run_flags.hpp"
#include "driver/test_files.hpp"
#include "forward/tem/msysrespconv.hpp"
#include "inversion/eminv.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mtmodid.hpp"
#include "sparse/msmat.hpp"
#include "support/job_folder.hpp"
#include "support/sanitized.hpp"
#include "tem3d/m3dtemvariables.hpp"
#include "tem3d/mcalcfields3dtem.hpp"
#include "voxel/mvoxelclasses.hpp"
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

// The project of the meshes (rows of section %3) and data files (rows of %8).
std::string project(int nmeshes, const std::string& meshes, const std::string& files) {
  return "%1 #Models #ModelMeshes #Interpolations #Norms #Ranges #ForwardMeshes #Itarations\n"
         "1 1 1 1 1 " +
         std::to_string(nmeshes) +
         " 0\n"
         "%2 ModelMeshID ModelID #REGIONS Connectivity ModelType #Parameters ParTypes LogLin RangeIDs "
         "InterpolationIDs RegionSettings ModelMeshName\n"
         "1 1 1 1 1 1 1 0 1 1 0 0 model.vtk\n"
         "%3 ForwardMeshID Dimensionality ModelType ConnectedModelID #DataFiles ForwardMeshName\n" +
         meshes +
         "%4 ConstraintMeshID ConstraintMeshName\n1 constraint.vtk\n"
         "%5 NormID NormType NormSettings NormName\n1 1 L2\n"
         "%6 InterpolationID InterpolationType InterpolationSettings InterpolationName\n1 1 "
         "Nearest_neighbour\n"
         "%7 RangeID MinValue MaxValue\n1 Default Default\n"
         "%8 ForwardMeshID ForwardMeshSubID DataType NormID LogLin DataFileName\n" +
         files;
}

// A 20 m square loop on the ground centred at (x, 0), the z receiver at its
// centre, three gates.
std::string loop_at(int x) {
  const auto corner = [x](int dx, int y) { return std::to_string(x + dx) + " " + std::to_string(y) + "\n"; };
  const std::string c = std::to_string(x);
  return "20 m square loop\n72 3\n" + c + " 0 0 " + c + " 0 0\n5 400\n" + corner(-10, -10) + corner(10, -10) +
         corner(10, 10) + corner(-10, 10) + corner(-10, -10) +
         "3 3 3\n3 1\n1 -1e-5 0 1 0\n1 0 1.0\n1 1 3e5\n0\n1e-4 1e-7 0.03 1 1\n3e-4 1e-8 0.03 1 1\n"
         "1e-3 1e-9 0.03 1 1\n";
}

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
    put("loop.tem", loop_at(0));
    put("p.vox",
        project(2, "1 3 1 1 1 f3.mod\n2 1 1 1 1 f1.mod\n", "1 1 1 1 0 loop.tem\n2 1 1 1 0 loop.tem\n"));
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

// The data and sensitivities of the 3D data files of one survey.
struct SurveyResult {
  std::vector<std::vector<double>> data;               // per data file its forward data
  std::vector<std::vector<std::vector<double>>> rows;  // per data file its rows of G, dense
};

class FarApartSoundings : public VoxelInput3D {
 protected:
  // Reads the survey of one sounding per entry of `models` (x of the model,
  // x of its loop) on the 3D mesh alone and computes its data and G at the
  // resistivities 20, 35, 50, ... of the model nodes (G: a row per datum, a
  // column per model node).
  SurveyResult run(const std::vector<std::pair<int, int>>& models) {
    voxel_test::clear_voxel_project();
    M3DTEMVARIABLES::Grids3DTEM.clear();
    MSMAT::SMATDESTROY(M3DTEMVARIABLES::ConversionMat);
    MDATA::Dat = MDATA::TDAT{};
    MTMODID::ModTypeID.clear();
    MSYSRESPCONV::SETNSYSRESP(0);
    MEMINV::MEMINVRELEASE();
    // The direct solver (one factorisation per step length for all adjoint
    // steppings of G) keeps the three surveys fast.
    MCONIO::SETCONVALUE("Solver3DType", std::int32_t{10});
    mod_ = MMODEL::TMOD{};
    mod_.ModelFile = path("far.vox");
    mod_.ModelFile.resize(256, ' ');
    const std::size_t n = models.size();
    std::string lines, blocks, files;
    for (std::size_t k = 0; k < n; ++k) {
      const std::string name = std::string(1, char('a' + k)) + ".tem";
      put(name, loop_at(models[k].second));
      lines += std::to_string(k + 1) + " 1 " + name + "\n";
      blocks += "1 " + std::to_string(models[k].first) + " 0 0\n100\n";
      files += "1 1 1 1 0 " + name + "\n";
    }
    put("far.mod", "1 1 0 'far apart' 1 1 1 -10 -10 1620 20 grid.3df\n" + std::to_string(n) + "\n" + lines +
                       "-1\n" + blocks);
    put("far.vox", project(1, "1 3 1 1 " + std::to_string(n) + " far.mod\n", files));
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    const std::string fault = test_support::fatal_message(
        [&] { MVOXELINPUTOUTPUT::MVOXELINPUT(path("far.vox"), true); });
    std::filesystem::current_path(cwd);
    SurveyResult out;
    if (!fault.empty()) {
      ADD_FAILURE() << fault << "\n" << log();
      return out;
    }
    const MSMAT::TSPARSEMATCONTAINER& c = M3DTEMVARIABLES::ConversionMat;
    // Node n of the model mesh at 20 + 15 n ohm-m, whatever its parameter's
    // place (only the nodes some forward cell reads are parameters).
    std::vector<double> m(static_cast<std::size_t>(c.nCols), 0.0);
    const auto& nodes = MV::MVMesh.at(0).Nodes;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
      const int j = nodes[n].Par.at(0).MOldID;
      if (j >= 1 && j <= c.nCols) m[static_cast<std::size_t>(j - 1)] = 20.0 + 15.0 * static_cast<double>(n);
    }
    const int nd = MDATA::Dat.NDataT;
    std::vector<double> d(static_cast<std::size_t>(nd), 0.0);
    MCALCFIELDS3DTEM::CALCFIELDS3DTEM(d, m);
    // G (32 adjoint steppings per sounding) only outside the sanitizer builds.
    MSMAT::TSPARSEMATCONTAINER g;
    if (!test_support::kSanitizerBuild) MCALCFIELDS3DTEM::MAKEG3DTEM(g, m, false, nd, c.nCols, true);

    for (const auto& f : MV::FVMesh.at(0).DataFiles) {
      const MDATA::TDATASET& set = MDATA::Dat.DataSet.at(static_cast<std::size_t>(f.DataSetIndex - 1));
      out.data.emplace_back(d.begin() + (set.IDataFirst - 1), d.begin() + set.IDataLast);
      out.rows.emplace_back();
      for (int r = set.IDataFirst - 1; r < set.IDataLast && r < g.nRows; ++r) {
        std::vector<double> row(static_cast<std::size_t>(g.nCols), 0.0), per_node(nodes.size(), 0.0);
        for (int k = g.RowIdx[static_cast<std::size_t>(r)]; k < g.RowIdx[static_cast<std::size_t>(r + 1)];
             ++k)
          row[static_cast<std::size_t>(g.ColIdx[static_cast<std::size_t>(k)])] +=
              g.Values[static_cast<std::size_t>(k)];
        for (std::size_t n = 0; n < nodes.size(); ++n) {
          const int j = nodes[n].Par.at(0).MOldID;
          if (j >= 1 && j <= g.nCols) per_node[n] = row[static_cast<std::size_t>(j - 1)];
        }
        out.rows.back().push_back(per_node);
      }
    }
    MSMAT::SMATDESTROY(g);
    return out;
  }
};

// Soundings at x = 0 and 1600 m: 40 grids of the 40 m core tile the survey,
// centred from 20 to 1580 m. Only grids 1 and 40 get operators and mass
// vectors; the forward mesh keeps the cells and nodes of all 40; the data and
// sensitivities of each sounding are those of the sounding alone, its model
// placed on its grid's centre (the loops lie on the centres), so that both
// solve the same grid: equal to 1e-9 (bitwise in repeated runs; the first 3D
// solve of a test process may differ in the eleventh digit). G in the release
// build only.
TEST_F(FarApartSoundings, OnlyTheirGridsAreSolvedEachAsTheSoundingAlone) {
  const SurveyResult both = run({{0, 20}, {1600, 1580}});
  const auto& grids = M3DTEMVARIABLES::Grids3DTEM;
  ASSERT_EQ(grids.size(), 40u);
  const MVOXELCLASSES::FORWARDVOXELMESH& fm = MV::FVMesh.at(0);
  EXPECT_EQ(fm.NCells, 40 * 512);
  EXPECT_EQ(fm.NNodes, 40 * 729 + 2);
  const MVOXELCLASSES::FORWARDMESHCELL& mid = fm.Cells.at(20 * 512);  // first cell of grid 21
  EXPECT_EQ(mid.Vertices.at(0).NodeID, 20 * 729 + 1);
  EXPECT_EQ(mid.XC, 20 + 40 * 20 - 130.0);
  EXPECT_EQ(M3DTEMVARIABLES::ConversionMat.nRows, 40 * 512);
  for (std::size_t g = 0; g < grids.size(); ++g) {
    SCOPED_TRACE(g + 1);
    const bool served = g == 0 || g == 39;
    EXPECT_EQ(grids[g].Ops.Curl.nRows > 0, served);
    EXPECT_EQ(grids[g].Ops.AveEdgeToCell.nRows > 0, served);
    EXPECT_EQ(grids[g].SigmaEdges.empty(), !served);
    EXPECT_EQ(grids[g].MuInvFaces.empty(), !served);
    EXPECT_EQ(grids[g].Tx.size(), served ? 1u : 0u);
    EXPECT_EQ(grids[g].MeshDesc.x.at(0), 20.0 + 40.0 * static_cast<double>(g) - 200.0);
  }
  EXPECT_TRUE(contains(log(), "Settings up   40 3D TEM grids\n"));

  const SurveyResult first = run({{20, 20}}), last = run({{1580, 1580}});
  ASSERT_EQ(M3DTEMVARIABLES::Grids3DTEM.size(), 1u);
  ASSERT_EQ(both.data.size(), 2u);
  ASSERT_EQ(first.data.size(), 1u);
  ASSERT_EQ(last.data.size(), 1u);
  const SurveyResult* alone[] = {&first, &last};
  for (std::size_t s = 0; s < 2; ++s) {
    SCOPED_TRACE(s == 0 ? "sounding at 0 m" : "sounding at 1600 m");
    const SurveyResult& a = *alone[s];
    ASSERT_EQ(both.data[s].size(), 3u);
    ASSERT_EQ(a.data[0].size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      const double d = both.data[s][i];
      EXPECT_TRUE(std::isfinite(d) && d > 0.0) << i;
      EXPECT_NEAR(d, a.data[0][i], 1e-9 * std::abs(d)) << i;
    }
    if (test_support::kSanitizerBuild) continue;
    ASSERT_EQ(both.rows[s].size(), 3u);
    ASSERT_EQ(a.rows[0].size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      const std::vector<double>& row = both.rows[s][i];
      double big = 0.0;
      for (double v : row) big = std::max(big, std::abs(v));
      if (i == 0) {
        EXPECT_GT(big, 0.0);  // later gates may be thinned out by the Jacobian limit
      }
      ASSERT_EQ(a.rows[0][i].size(), row.size());
      for (std::size_t n = 0; n < row.size(); ++n)
        EXPECT_NEAR(row[n], a.rows[0][i][n], 1e-9 * big) << i << " " << n;
    }
  }
  // The two grids see different ground (nearest model nodes of other values).
  EXPECT_GT(std::abs(both.data[0][2] / both.data[1][2] - 1.0), 0.1);
}

}  // namespace
