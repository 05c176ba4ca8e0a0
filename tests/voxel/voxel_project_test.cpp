// The voxel project file: a project read into the records, and one-line
// faults each ending with its message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/run_flags.hpp"
#include "driver/run_state.hpp"
#include "driver/test_files.hpp"
#include "model/mdata.hpp"
#include "support/fatal_message.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelprojectfile.hpp"
#include "voxel/mvoxelvariables.hpp"
#include "voxel/voxel_project_fixture.hpp"

namespace {

namespace MV = MVOXELVARIABLES;
namespace MVC = MVOXELCLASSES;
namespace fs = std::filesystem;

// Line n of project.vox ends up at index n - 1, without its line end. The fault rows below count
// lines from 1 and rely on this, so a line inserted into the data file shifts the rows that follow
// it and the line numbers in their messages.
std::vector<std::string> golden() {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/project.vox");
  std::vector<std::string> l;
  for (std::string s; std::getline(in, s);) l.push_back(s);
  return l;
}

// For an all-blank text the search gives npos, npos + 1 wraps round to 0 and the result is empty.
std::string rtrim(std::string s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

struct Project : VoxelProjectTest {
  // Writes the lines as p.vox and reads it; the fatal message or "".
  std::string read(const std::vector<std::string>& lines, MVOXELINPUTOUTPUT::TPROJECTHANDOVERS h = {}) {
    // The same p.vox is overwritten at each call, so one test can read many variants in turn.
    const fs::path p = dir / "p.vox";
    std::ofstream out(p);
    for (const std::string& l : lines) out << l << "\n";
    // Lines still in the stream's buffer would be missing from the file and look like an early
    // end, so it is closed before the reading starts.
    out.close();
    // The bare name is passed instead of the full path because the messages quote the name they
    // were given.
    fs::current_path(dir);
    return test_support::fatal_message([&] { MVOXELINPUTOUTPUT::read_project_file("p.vox", h); });
  }
};

TEST_F(Project, GoldenProjectFillsTheRecords) {
  std::vector<std::string> order;
  MVOXELINPUTOUTPUT::TPROJECTHANDOVERS h;
  // The callbacks log what the records hold at the moment they run, which makes the order of
  // reading visible. "bind 2 0" says that the first model already counts its two meshes while the
  // forward mesh still has ID 0.
  h.BindModels = [&] {
    order.push_back("bind " + std::to_string(MV::VoxelModels[0].NMeshes) + " " +
                    std::to_string(MV::FVMesh[0].ID));
  };
  // The index handed over counts from 1, so index 1 belongs to FVMesh[0]. Seeing three data files
  // here shows that the row of the forward mesh was stored before the call.
  h.TypeForwardMesh = [&](int i) {
    order.push_back("type " + std::to_string(i) + " " + std::to_string(MV::FVMesh[0].NDataFiles));
  };
  ASSERT_EQ(read(golden(), h), "");
  EXPECT_EQ(order,
            (std::vector<std::string>{"bind 2 0", "type 1 3"}));  // binding before %3, typing after its row
  EXPECT_EQ(NIte, 25);
  EXPECT_EQ(MV::NConstraintMeshes, 3);
  // Model meshes.
  const MVC::MODELVOXELMESH& m2 = MV::MVMesh[1];
  EXPECT_EQ(m2.ID, 2);
  EXPECT_EQ(m2.ModelID, 1);
  EXPECT_EQ(m2.NRegions, 2);
  EXPECT_EQ(m2.Connectivity, 1);
  EXPECT_EQ(*m2.ParTypes, std::vector<int>{1});
  EXPECT_EQ(*m2.LogLin, std::vector<int>{0});
  // RangeID is the number given in the mesh row. Min and Max in the same entry are filled from the
  // range of that number in section 7, as checked further down.
  EXPECT_EQ(m2.Regions[0].Bounds[0].RangeID, 1);
  EXPECT_EQ(m2.Regions[1].Bounds[0].RangeID, 2);
  EXPECT_EQ(m2.Regions[1].InterpolationID, 2);
  EXPECT_EQ(m2.Regions[0].SameRegionOnly, 1);
  EXPECT_EQ(m2.Regions[1].RegionSetting2, 7);
  EXPECT_EQ(rtrim(m2.FileName), "Grid/mesh2.vtk");  // "/" is a character of the name
  EXPECT_EQ(MV::VoxelModels[0].NMeshes, 2);
  EXPECT_EQ(MV::VoxelModels[1].NMeshes, 1);
  // Constraint meshes share their model mesh's lists.
  EXPECT_EQ(MV::CVMesh[0].LogLin, MV::MVMesh[0].LogLin);
  EXPECT_EQ(MV::CVMesh[2].NPar, 1);
  EXPECT_EQ(rtrim(MV::CVMesh[2].FileName), "c3.vtk");
  // Bounds from %7: "Default", "1e3", "DEFAULT".
  const MVC::PARBOUND& b1 = MV::MVMesh[0].Regions[0].Bounds[0];
  EXPECT_TRUE(b1.MinIsDefault);
  EXPECT_FALSE(b1.MaxIsDefault);
  EXPECT_EQ(b1.Max, 1000.0);
  const MVC::PARBOUND& b2 = m2.Regions[1].Bounds[0];
  // Region 2 names range 2, so its bounds come from that row: a lower limit of 0.5 and the word
  // DEFAULT, accepted in capitals too.
  EXPECT_EQ(b2.Min, 0.5);
  EXPECT_TRUE(b2.MaxIsDefault);
  // Norms and interpolations.
  EXPECT_EQ(MV::VoxelNorms[1].NormType, 3);
  // static_cast makes no check at run time. It fits because type 3 is the norm that carries a
  // WeightDivisor.
  EXPECT_EQ(static_cast<MVC::RESCALEDNORMSETTINGS&>(*MV::VoxelNorms[1].Settings).WeightDivisor, 4.0);
  EXPECT_EQ(MV::VoxelNorms[2].Settings->StdSettings[1].Value, 3.0);
  const auto& adv = static_cast<MVC::ADVANCEDINTSETTINGS&>(*MV::VoxelInterpolations[1].Settings);
  // Type 21 takes an order followed by Nx, Ny and Nz, kept in WeightSettings in that sequence.
  // With 3, 3 and 2 the node count must be 3 * 3 * 2 = 18, and index 3 is Nz = 2. The fault row
  // with 17 nodes breaks this rule.
  EXPECT_EQ(adv.MaxNodes, 18);
  EXPECT_EQ(adv.SearchDistance, 250.0);
  EXPECT_EQ(adv.WeightSettings[3].Value, 2.0);
  // The forward mesh and its data files: names completed, their case kept.
  const MVC::FORWARDVOXELMESH& f = MV::FVMesh[0];
  EXPECT_EQ(f.ModelID, 1);
  ASSERT_EQ(f.DataFiles.size(), 3u);
  // ModelDir, set to /work/job/ by the fixture, goes in front of a relative name. A name with a
  // drive letter or a leading slash is taken as complete, and backslashes stay as written.
  EXPECT_EQ(rtrim(f.DataFiles[0].DataFileName), "/work/job/Data\\Line1.TEM");
  EXPECT_EQ(rtrim(f.DataFiles[1].DataFileName), "D:\\Data\\x.tem");
  EXPECT_EQ(rtrim(f.DataFiles[2].DataFileName), "/data/x.tem");
  EXPECT_EQ(f.DataFiles[2].DataType, 12);
  EXPECT_EQ(f.DataFiles[1].LogLin, 1);
  // The fixture empties MDATA::Dat before the test, so these flags come from reading this project.
  EXPECT_EQ(MDATA::Dat.HasTEM, 1);
  EXPECT_TRUE(MDATA::Dat.HasMRS);
  EXPECT_FALSE(MDATA::Dat.HasSheetTEM);
  // The descriptor tables keep their stored case.
  EXPECT_EQ(rtrim(MV::VoxDescriptors[1][3]), "#Regions");
}

TEST_F(Project, OneLineFaultsAndTheirMessages) {
  const std::vector<std::string> g = golden();
  struct Row {
    int line;  // 1-based line of the golden file to replace (0: cut the file after `cut` lines)
    std::string text;
    std::string message;
    int cut = 0;
  };
  // Messages are compared character by character, and the descriptor faults write two blanks
  // before the file name where others write one.
  const std::string e = "Error in .vox file:  p.vox";
  const std::vector<Row> rows = {
      {0, "", "End of file encountered in line     1, Section 0 in .vox file p.vox", 1},
      {0, "", "End of file encountered in line    11, Section 3 in .vox file p.vox", 11},
      {0, "", "End of file encountered in line    13, Section 4 in .vox file p.vox", 13},
      {2, "%1 #Models #ModelMeshes #Norms",
       "wrong descriptor in section 1 . The expected descriptor is: #Interpolations while the read "
       "descriptor is: "
       "#norms . " +
           e},
      {2, "%1 #Models #ModelMeshes #Interpolations #Norms #Ranges #ForwardMeshes #Iterations",
       "wrong descriptor in section 1 . The expected descriptor is: #Itarations while the read descriptor "
       "is: "
       "#iterations . " +
           e},
      {2, "%1 #Models #ModelMeshes",
       "missing descriptor in section 1 . The correct descriptors are: %1 #Models #ModelMeshes "
       "#Interpolations "
       "#Norms #Ranges #ForwardMeshes #Itarations . " +
           e},
      {19, "2 3 minimum_support",
       "wrong/missing setting in section 5, line    19 . The expected settings follow the descriptors: %5 "
       "NormID "
       "NormType NormSettings NormName . " +
           e},
      {13, "2 c1.vtk",
       "wrong setting ID in line     13. The IDs must increase one by one. Error in .vox file: p.vox"},
      {20, "3 12 2.0 3.0 L2",
       "the norm name specified in line     20 does not correspond to the norm type. Norm type  12 "
       "corresponds to "
       "norm rescalededgel2. Error in .vox file: p.vox"},
      {18, "1 4 L2", "wrong norm type specified in line     18. Error in .vox file: p.vox"},
      {22, "1 5 Nearest_neighbour",
       "wrong interpolatione type specified in line     22. Error in .vox file: p.vox"},
      {22, "1 1 Inverse_Distance",
       "the interpolation name specified in line     22 does not correspond to the interpolation type. "
       "Interpoltion type   1 corresponds to interpolation nearest_neighbour. Error in .vox file: p.vox"},
      {23, "2 21 0 17 250.0 2 3 3 2 Inverse_Distance_NxNyNz",
       "the maximum number of nodes should be Nx*Ny*Nz for interpolation type 21. Error in .vox file: p.vox"},
      {26, "2 0.5 high",
       "wrong minimum/maximum value for range  2 at line     26. Error in .vox file: p.vox"},
      // Mended: indexes and codes that address tables.
      {7, "1 3 1 0 1 2 1 2 0 1 1 2 1 0 0 mesh1.vtk",
       "wrong setting in line     7: ModelID 3 must lie between 1 and 2. Error in .vox file: p.vox"},
      {7, "1 1 1 0 1 2 1 2 0 1 3 2 1 0 0 mesh1.vtk",
       "wrong setting in line     7: RangeIDs 3 must lie between 1 and 2. Error in .vox file: p.vox"},
      {7, "1 1 1 0 1 2 1 2 0 2 1 2 1 0 0 mesh1.vtk",
       "wrong setting in line     7: LogLin 2 must be 0 or 1. Error in .vox file: p.vox"},
      {11, "1 1 1 3 3 forward.vtk",
       "wrong setting in line    11: ConnectedModelID 3 must lie between 1 and 2. Error in .vox file: p.vox"},
      {11, "1 7 1 1 3 forward.vtk",
       "wrong setting in section 3, line    11: Dimensionality 7 must be 1, 2 or 3. Error in .vox file: "
       "p.vox"},
      {11, "1 0 1 1 3 forward.vtk",
       "wrong setting in section 3, line    11: Dimensionality 0 must be 1, 2 or 3. Error in .vox file: "
       "p.vox"},
      {29, "1 2 1 4 1 D:\\Data\\x.tem",
       "wrong setting in line    29: NormID 4 must lie between 1 and 3. Error in .vox file: p.vox"},
      {19, "2 3 0.0 minimum_support",
       "wrong setting in line    19: WeightDivisor 0 must be positive. Error in .vox file: p.vox"},
      // Settings the computation cannot take: not finite, or not positive where a scale or size is meant.
      {7, "1 1 1 5 1 2 1 2 0 1 1 2 1 0 0 mesh1.vtk",
       "wrong setting in line     7: Connectivity 5 must be 0 or 1. Error in .vox file: p.vox"},
      {20, "3 12 nan 3.0 RescaledEdgeL2",
       "wrong setting in section 5, line    20: Scale_Factor nan must be finite and positive. Error in .vox "
       "file: p.vox"},
      {20, "3 12 0 3.0 RescaledEdgeL2",
       "wrong setting in section 5, line    20: Scale_Factor 0 must be finite and positive. Error in .vox "
       "file: "
       "p.vox"},
      {20, "3 12 2.0 1e999 RescaledEdgeL2",
       "wrong setting in section 5, line    20: Edge_Power inf must be finite. Error in .vox file: p.vox"},
      {23, "2 21 0 18 nan 2 3 3 2 Inverse_Distance_NxNyNz",
       "wrong setting in section 6, line    23: SearchDistance nan must be finite and not negative. Error in "
       ".vox file: p.vox"},
      {23, "2 21 0 18 250.0 nan 3 3 2 Inverse_Distance_NxNyNz",
       "wrong setting in section 6, line    23: order nan must be finite. Error in .vox file: p.vox"},
      {23, "2 21 0 18 250.0 2 3 0.5 2 Inverse_Distance_NxNyNz",
       "wrong setting in section 6, line    23: Ny 0.5 must be finite and at least 1. Error in .vox file: "
       "p.vox"},
      {23, "2 21 0 0 250.0 2 3 3 2 Inverse_Distance_NxNyNz",
       "wrong setting in section 6, line    23: MaxNodes 0 must be positive. Error in .vox file: p.vox"},
      {25, "1 Default nan",
       "wrong setting in section 7, line    25: MaxValue nan must be finite and positive. Error in .vox "
       "file: "
       "p.vox"},
      {25, "1 -1 1e3",  // range 1 bounds a logarithmic parameter
       "wrong setting in section 7, line    25: MinValue -1 must be finite and positive. Error in .vox file: "
       "p.vox"},
      {26, "2 -0.5 1e999",  // range 2 a linear one: any sign, finite
       "wrong setting in section 7, line    26: MaxValue inf must be finite. Error in .vox file: p.vox"},
      {28, "5 1 1 1 0 Data\\Line1.TEM",
       "wrong setting in line    28: ForwardMeshID 5 must lie between 1 and 1. Error in .vox file: p.vox"},
  };
  for (const Row& r : rows) {
    // Starting from the golden lines again keeps faults from adding up. The records are not reset
    // between rows, so a read must cope with what the failed read before it left behind.
    std::vector<std::string> l = g;
    if (r.cut > 0) l.resize(static_cast<std::size_t>(r.cut));
    else l[static_cast<std::size_t>(r.line - 1)] = r.text;
    EXPECT_EQ(read(l), r.message) << r.line << " " << r.text;
  }
  // The configuration's norm indexes must name norms of the project.
  OrgConValues::NExcludedNorms = 1;
  // The project has three norms, so 4 is one past the end. The project file is the faultless one;
  // the message comes from the configuration alone.
  OrgConValues::ExcludedNorm = {4};
  EXPECT_EQ(read(g),
            "the excluded norm index(s) specified in the .con file exceedes the number of norms. Error in "
            ".vox file: p.vox");
  // Zero lies below the first norm and is refused as well, although the text speaks of exceeding.
  OrgConValues::ExcludedNorm = {0};
  EXPECT_NE(read(g).find("excluded norm index"), std::string::npos);
  // The count goes back to 0, otherwise the excluded norm would still be at fault when the changed
  // one is tested.
  OrgConValues::NExcludedNorms = 0;
  OrgConValues::NChangedNorms = 1;
  OrgConValues::ChangedNorm = {{1, 0}};
  EXPECT_EQ(read(g),
            "the changed norm index(s) specified in the .con file exceedes the number of norms. Error in "
            ".vox file: p.vox");
  OrgConValues::NChangedNorms = 0;
  // A line longer than 4096 characters is read as its first 4096: the name is cut there.
  std::vector<std::string> l = g;
  l[27] = "1 1 1 1 0 " + std::string(4100, 'a');
  ASSERT_EQ(read(l), "");
  EXPECT_EQ(rtrim(MV::FVMesh[0].DataFiles[0].DataFileName).size(),
            std::string("/work/job/").size() + 4096 - 10);
}

}  // namespace
