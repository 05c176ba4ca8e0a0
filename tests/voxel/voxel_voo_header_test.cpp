// The voxel block of the ".voo" result file: section tables, name columns,
// edge groups, settings texts, ranges in use and the norm table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/clocks.hpp"
#include "driver/run_state.hpp"
#include "driver/test_files.hpp"
#include "driver/units.hpp"
#include "inversion/mnorm.hpp"
#include "inversion/msaveoutput.hpp"
#include "inversion/output/result_file.hpp"
#include "model/mdata.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelinputoutput.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace {

namespace fs = std::filesystem;
namespace MV = MVOXELVARIABLES;
namespace MVC = MVOXELCLASSES;

// Fields left out stay zero, so the stamp reads midnight. A tm counts years from 1900 and months
// from 0, so month 11 is December.
std::tm fixed_time() {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 19;
  return t;
}
// A constant wall time; together with the RunTimes.Start set by the golden test, it keeps the run
// time in the stamp the same on each run.
double fixed_wall() { return 10.0; }

// A final newline adds no empty entry, but blank lines inside the text are kept. The line counts
// and the check for a blank line after the ranges rely on both.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The writer takes its input from module-wide variables, so SetUp fills a small project there and
// TearDown has to undo it, or the values would leak into other tests of the same program.
struct VooHeader : testing::Test {
  fs::path file;
  // Read when the fixture is constructed, before a test body can overwrite them; TearDown puts
  // both back.
  std::string version = ProgramVersion;
  double start = RunTimes.Start;
  void SetUp() override {
    file = make_scratch_dir("voxel_voo_header") / "header.voo";
    MOUTPUTEMO::set_clocks(&fixed_time, &fixed_wall);
    MV::NModels = 1;
    MV::NModelMeshes = MV::NConstraintMeshes = 2;
    MV::NNorms = 1;
    MV::NInterpolations = 1;
    MV::NRanges = 3;
    MV::MVMesh.resize(2);
    for (int i = 0; i < 2; ++i) {
      MVC::MODELVOXELMESH& m = MV::MVMesh[static_cast<std::size_t>(i)];
      MVC::allocate_parameter_lists(m, 1);
      m.NPar = 1;
      m.ModelID = 1;
      m.NRegions = 1;
      m.Regions.resize(1);
      m.Regions[0].Bounds.resize(1);
      m.Regions[0].InterpolationID = 1;
      m.NNodesInUse = 10;
      // Mesh 1 gets MaxEdge 0 with one count, mesh 2 MaxEdge 2 with three. The rows therefore
      // differ in length, and the heading has to follow the longer one.
      m.MaxEdge = 2 * i;
      m.EdgeCounts.assign(static_cast<std::size_t>(m.MaxEdge + 1), 3);
    }
    MV::MVMesh[0].FileName = "abcdefghij_MVMesh01_Ite02.vtk_";  // 30 characters
    MV::MVMesh[1].FileName = "s_MVMesh02_Ite02.vtk";
    // The fields are the default flags of the lower and upper bound, the range number, and the two
    // limits. Ranges 1 and 3 are used while NRanges is 3, which leaves range 2 without a region.
    MV::MVMesh[0].Regions[0].Bounds[0] = {true, false, 1, 0.0, 2.5};
    MV::MVMesh[1].Regions[0].Bounds[0] = {false, false, 3, 1.0, 100.0};
    MV::CVMesh.resize(2);
    MV::VoxelNorms.resize(1);
    // The type must be set before the init call, which creates Settings to match it. The
    // static_cast below is unchecked and relies on type 31 giving RESCALEDNORMSETTINGS.
    MV::VoxelNorms[0].NormType = 31;
    MVC::MVOXELNORMINIT(MV::VoxelNorms[0]);
    static_cast<MVC::RESCALEDNORMSETTINGS&>(*MV::VoxelNorms[0].Settings).WeightDivisor = 2.0;
    MV::VoxelNorms[0].Settings->StdSettings[0].Value = 1.5;
    MV::VoxelInterpolations.resize(1);
    MV::VoxelInterpolations[0].InterpolationType = 21;
    MVC::MVOXELINTERPOLATIONINIT(MV::VoxelInterpolations[0]);
    // Above the cap of the norm table, so it has to appear as 999.99.
    MV::VoxelNormSums.Sum = {1234.5};
    // Three saved norms give the rows for iterations 0 to 2; 1500 exceeds the cap in the middle
    // row.
    for (double d : {5.0, 1500.0, 1.25}) {
      auto n = std::make_unique<MNORM::TNORM>();
      n->Data = d;
      n->Total = d;
      MSAVEOUTPUT::Norms.push_back(std::move(n));
    }
  }
  void TearDown() override {
    MOUTPUTEMO::set_clocks(nullptr, nullptr);
    ProgramVersion = version;
    RunTimes.Start = start;
    // SetUp leaves the forward meshes and the data sets alone; they are reset here for the golden
    // test, which fills them.
    MV::FVMesh.clear();
    MV::NForwardMeshes = 0;
    MDATA::Dat = MDATA::TDAT{};
    MV::MVMesh.clear();
    MV::CVMesh.clear();
    MV::VoxelNorms.clear();
    MV::VoxelInterpolations.clear();
    MV::VoxelNormSums = {};
    MSAVEOUTPUT::Norms.clear();
    MV::NModels = MV::NModelMeshes = MV::NConstraintMeshes = MV::NNorms = MV::NInterpolations = MV::NRanges =
        0;
    fs::remove_all(file.parent_path());
  }
  // Writes the block to unit 77 and reads it back. The unit is closed first so that the whole text
  // is on disk. Repeated calls use the same path, so opening must replace the old content for the
  // texts to agree. EXPECT is used because ASSERT can't return from a function with a result.
  std::string block() const {
    EXPECT_TRUE(units::open(77, file.string()));
    MVOXELINPUTOUTPUT::MVOXELWRITEVOOHEADER(77);
    units::close(77);
    std::ifstream in(file);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(VooHeader, SectionsAndNormTable) {
  const std::string text = block();
  EXPECT_EQ(block(), text);  // a second call writes the same
  const auto lines = lines_of(text);
  ASSERT_GT(lines.size(), 20u);
  EXPECT_EQ(lines[0], " % Terrasond inversion output");
  EXPECT_EQ(lines[1].substr(0, 26), " %1                #Models");
  EXPECT_EQ(lines[2].substr(lines[2].size() - 23), std::string(22, ' ').substr(0, 22) + "2");
  // Section 2: name column 30 wide, heading padded in front; 3 edge groups.
  const std::string& h2 = lines[4];
  EXPECT_NE(h2.find("         ModelMeshName"), std::string::npos);
  EXPECT_NE(h2.find(std::string(9, ' ') + "         ModelMeshName"), std::string::npos);
  EXPECT_EQ(h2.substr(h2.size() - 3 * 23),
            "        #Edge   0 nodes        #Edge   1 nodes        #Edge   2 nodes");
  const std::string& r1 = lines[5];
  const std::string& r2 = lines[6];
  EXPECT_NE(r1.find(" abcdefghij_MVMesh01_Ite02.vtk_"), std::string::npos);
  EXPECT_NE(r2.find(std::string(11, ' ') + "s_MVMesh02_Ite02.vtk"), std::string::npos);
  // Rows: 5 and 7 integers after the name.
  const auto after = [](const std::string& row, const std::string& name) {
    return row.substr(row.find(name) + name.size());
  };
  // Integer fields are 23 wide. Four fixed ones plus MaxEdge + 1 edge counts give 4 + 1 = 5 for
  // mesh 1 and 4 + 3 = 7 for mesh 2.
  EXPECT_EQ(after(r1, "Ite02.vtk_").size(), 5u * 23u);
  EXPECT_EQ(after(r2, "Ite02.vtk").size(), 7u * 23u);
  // The norm: its divisor first, then its scale factor; its name.
  EXPECT_NE(text.find("                     31" + std::string(15, ' ') + "2.0  1.5 rescaledminimumsupport"),
            std::string::npos);
  // Ranges: 1 (Default and a number) and 3; range 2 unused.
  const auto h7 = std::find_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.rfind(" %7", 0) == 0; });
  // Stops the test here, since the checks below dereference h7 and the lines after it.
  ASSERT_NE(h7, lines.end());
  // The lower bound is flagged as default, so the word replaces its stored 0.0.
  EXPECT_EQ(*(h7 + 1), std::string(25, ' ') + "1" + std::string(16, ' ') + "Default" + std::string(5, ' ') +
                           "2.5000000000000000");
  EXPECT_EQ((h7 + 2)->substr(0, 26), std::string(25, ' ') + "3");
  // The blank line directly after range 3 shows that the section has just two rows.
  EXPECT_EQ(*(h7 + 3), "");
  // Norm table: capped values, per-norm values on the last row only.
  const std::size_t t = text.find(" Norm's (0..NIte)\n");
  // Without a match, substr would throw on npos.
  ASSERT_NE(t, std::string::npos);
  const auto table = lines_of(text.substr(t));
  ASSERT_EQ(table.size(), 5u);
  EXPECT_EQ(table[1], "  Ite_#   Data   RCon   Apri  Total Norm01");
  EXPECT_EQ(table[2], "      0   5.00   0.00   0.00   5.00");
  EXPECT_EQ(table[3], "      1 999.99   0.00   0.00 999.99");
  EXPECT_EQ(table[4], "      2   1.25   0.00   0.00   1.25 999.99");
}

// The whole block against tests/voxel/data/voo/header.voo, with every section
// holding rows: a second region reusing range 1 (written once), a constraint
// mesh name of 32 characters, an advanced interpolation, a forward mesh with
// two data files whose data sets carry transforms and source types (a
// negative one rounding away from zero). The stamp shows a fixed version,
// clock and run time.
TEST_F(VooHeader, WholeBlockEqualsGoldenText) {
  ProgramVersion = "0.00";
  RunTimes.Start = 2.5;
  MV::MVMesh[0].ParTypes->assign(1, 1);
  MV::MVMesh[0].LogLin->assign(1, 0);
  MVC::MODELVOXELMESH& m2 = MV::MVMesh[1];
  m2.ParTypes->assign(1, 7);
  m2.LogLin->assign(1, 1);
  m2.NRegions = 2;
  m2.Regions.resize(2);
  // Same range number as in mesh 1 but other limits (4 and a default upper bound), so the golden
  // text also fixes which region supplies the row.
  m2.Regions[1].Bounds = {{false, true, 1, 4.0, 0.0}};
  m2.Regions[1].InterpolationID = 1;
  m2.Regions[1].SameRegionOnly = 1;
  m2.Regions[1].RegionSetting2 = 3;
  m2.NPriors = 4;
  m2.NConnectedNodes = 6;
  m2.Connectivity = 1;
  m2.ModelType = 2;
  MV::CVMesh[0].FileName = "c_CVMesh01.vtk";
  MV::CVMesh[1].FileName = "constraint_CVMesh02_Ite02_x.vtk_";  // 32 characters
  for (MVC::CONSTRAINTVOXELMESH& c : MV::CVMesh) {
    c.NCellsInUse = 5;
    c.NPar = 1;
  }
  MV::VoxelNorms[0].NElements = 42;
  MV::VoxelNorms[0].MinSTD = 0.03;
  MV::VoxelNorms[0].MaxSTD = 12.5;
  // Valid only because SetUp initialised this interpolation with type 21.
  auto& a = static_cast<MVC::ADVANCEDINTSETTINGS&>(*MV::VoxelInterpolations[0].Settings);
  a.ReservedSetting = 1;
  a.MaxNodes = 8;
  a.SearchDistance = 250.0;
  // Distinct values 2, 3, 4 and so on make a swapped or repeated weight visible.
  for (std::size_t i = 0; i < a.WeightSettings.size(); ++i)
    a.WeightSettings[i].Value = 2.0 + static_cast<double>(i);
  MV::NForwardMeshes = 1;
  MV::FVMesh.resize(1);
  MVC::FORWARDVOXELMESH& f = MV::FVMesh[0];
  f.FileName = "s_FVMesh01_Ite02.vtk";
  f.Dimensionality = 1;
  f.ModelType = 3;
  f.ModelID = 1;
  f.NDataFiles = 2;
  f.VMOldMod.NParT = 17;
  f.DataFiles.resize(2);
  MDATA::Dat = MDATA::TDAT{};
  for (int j = 0; j < 2; ++j) {
    MVC::DATAFILES& d = f.DataFiles[static_cast<std::size_t>(j)];
    d.ForwardMeshID = 1;
    d.ForwardMeshSubID = j + 1;
    d.DataType = 10 + j;
    d.NormID = 1;
    d.LogLin = j;
    d.DataSetIndex = j + 1;
    d.DataFileName = j == 0 ? "line_100_sounding_0001_d.tem" : "b.tem";
    // One call per data file, so that Dat holds sets 1 and 2 before their NData and SetPar entries
    // are assigned below.
    MDATA::ALLOCATETDAT(MDATA::Dat);
  }
  MDATA::Dat.DataSet[0].NData = 23;
  MDATA::Dat.DataSet[1].NData = 7;
  // SetPar takes the row first and the data set second, both counted from 1. The fractions 2.6 and
  // 0.4 make rounding differ from truncation or rounding up.
  MDATA::Dat.SetPar(1, 1) = 3.0;
  MDATA::Dat.SetPar(22, 1) = 1.0;
  MDATA::Dat.SetPar(23, 1) = 2.6;
  MDATA::Dat.SetPar(24, 1) = 0.4;  // the inversion transform; row 3 is another entry
  // Differs from row 24 in both sets, so reading the wrong row would change the text.
  MDATA::Dat.SetPar(3, 1) = 5.0;
  // Rounds to -2, where truncation would give -1.
  MDATA::Dat.SetPar(1, 2) = -1.5;
  MDATA::Dat.SetPar(22, 2) = 0.0;
  MDATA::Dat.SetPar(23, 2) = 11.0;
  MDATA::Dat.SetPar(24, 2) = 4.0;
  MDATA::Dat.SetPar(3, 2) = 5.0;
  const std::string text = block();
  std::ifstream in(fs::path(TEST_DATA_DIR) / "voo" / "header.voo");
  std::ostringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(text, golden.str());
  EXPECT_EQ(block(), text);  // descriptors stay right-justified
}

TEST_F(VooHeader, OneSavedIterationAndARowBeyondOneHundredValues) {
  // Iteration 0 is now also the last row, so it carries the per-norm values.
  MSAVEOUTPUT::Norms.resize(1);
  MV::NNorms = 97;
  MV::VoxelNormSums.Sum.assign(97, 0.5);
  const std::string text = block();
  const auto table = lines_of(text.substr(text.find(" Norm's (0..NIte)\n")));
  ASSERT_EQ(table.size(), 4u);
  // Four fixed values and 97 norms make 101. The first line holds the 7-character iteration number
  // and 100 values of width 7; the last value wraps to a line of its own.
  EXPECT_EQ(table[2].size(), 7u + 100u * 7u);
  EXPECT_EQ(table[3], "   0.50");
}

}  // namespace
