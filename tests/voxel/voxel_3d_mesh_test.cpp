// A model file and its ".3df" template read as the tiled grids of a 3D forward
// mesh: the tiling, the forward-mesh nodes and cells, the problems' descriptors
// and settings, the data files of models outside the survey, and the messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/merror.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/string_helpers.hpp"
#include "driver/test_files.hpp"
#include "support/fatal_message.hpp"
#include "tem3d/m3dtemvariables.hpp"
#include "tem3d/mfwproblemdescriptor.hpp"
#include "voxel/mvoxel3dinterface.hpp"
#include "voxel/mvoxelclasses.hpp"

namespace {

namespace M3 = MVOXEL3DINTERFACE;
namespace MVC = MVOXELCLASSES;
using M3DTEMVARIABLES::Grids3DTEM;
using test_support::fatal_message;

const std::string kSuffix = " Error in subroutine mVoxelModFileAsForwardMesh";

// The template: core of 20 m cells from -40 to 40 in x and -20 to 20 in y.
const std::vector<double> kX{-100, -40, -20, 0, 20, 40, 100};
const std::vector<double> kY{-60, -20, 0, 20, 60};
const std::vector<double> kZ{-40, -10, 0, 10, 40};

std::string template_text() {
  return "grid template\n7 5 5\n-100 -40 -20 0 20 40 100\n-60 -20 0 20 60\n-40 -10 0 10 40\n";
}

// Six models at x = 0, 50, 100, 150, 200, 240 (y = 0 unless given) with the
// data-file lines 1, 1, 2, 3, 4, 5, 6; model 2 has two layers, the others one.
// The survey rectangle is x 0..240, y 0..0: models 1 and 6 lie on its border.
struct ModFile {
  std::string theta = "0";
  std::string origin = "0 0";
  std::vector<std::string> file_lines{"1 a.tem", "1 b.tem", "2 c.tem", "3 d.tem",
                                      "4 e.tem", "5 f.tem", "6 g.tem"};
  std::vector<std::string> blocks{"1 0 0 -5\n100\n",    "2 50 0 -7\n100\n10\n5\n5\n", "1 100 0 -10\n100\n",
                                  "1 150 0 -12\n100\n", "1 200 0 -2\n100\n",          "1 240 0 -4\n100\n"};
  std::string text(const std::string& settings) const {
    std::string s = "1 2 " + theta + " title 1 1 1 " + origin + " 240 0 " + settings + "\n";
    s += std::to_string(file_lines.size()) + "\n";
    for (const std::string& l : file_lines) s += l + "\n";
    s += "skipped\n";
    for (const std::string& b : blocks) s += b;
    return s;
  }
};

void write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }

// A forward mesh of one parameter per layer and no extra parameters with seven
// data files on survey lines 101..107.
MVC::FORWARDVOXELMESH mesh(const std::filesystem::path& mod, int nfiles = 7) {
  MVC::FORWARDVOXELMESH fm;
  fm.FileName = mod.string();
  fm.FileName.resize(1024, ' ');
  fm.NPar = 1;
  fm.NExtra = 0;
  fm.Dimensionality = 3;
  fm.NDataFiles = nfiles;
  fm.DataFiles.resize(static_cast<std::size_t>(nfiles));
  for (int d = 0; d < nfiles; ++d) {
    fm.DataFiles[static_cast<std::size_t>(d)].DataFileName = std::string(1, char('a' + d)) + ".tem";
    fm.LineNos.push_back(101 + d);
  }
  return fm;
}

struct Mesh3D : testing::Test {
  void SetUp() override {
    MPARVELOINC::INITCON();
    MERROR::LogUnit = 6;
    dir = make_scratch_dir("voxel3d");
    write(dir / "grid.3df", template_text());
  }
  void TearDown() override {
    Grids3DTEM.clear();
    MPARVELOINC::INITCON();
  }
  // Reads the model file of `f` (template grid.3df) into fm; the captured log.
  std::string read(const ModFile& f, MVC::FORWARDVOXELMESH& fm, const std::string& settings = "") {
    write(dir / "m.mod", f.text(settings.empty() ? (dir / "grid.3df").string() : settings));
    testing::internal::CaptureStdout();
    M3::MVOXELREADMODFILEAS3DFORWARDMESH(fm);
    return testing::internal::GetCapturedStdout();
  }
  std::filesystem::path dir;
};

std::vector<std::vector<int>> grid_lists() {
  std::vector<std::vector<int>> out;
  for (const auto& p : Grids3DTEM) out.push_back(p.DataSets);
  return out;
}

TEST_F(Mesh3D, TilesTheSurveyWithThreeGrids) {
  MCONIO::SETCONVALUE("Solver3DVerbose", std::int32_t{2});  // a changed registry value reaches the grids
  MVC::FORWARDVOXELMESH fm = mesh(dir / "m.mod");
  const std::string log = read(ModFile{}, fm);
  EXPECT_EQ(log, "Settings up    3 3D TEM grids\n");

  ASSERT_EQ(Grids3DTEM.size(), 3u);
  ASSERT_EQ(fm.Grids3D.size(), 3u);
  EXPECT_EQ(fm.NNodes, 531);
  EXPECT_EQ(fm.NCells, 288);
  EXPECT_EQ(fm.NPar, 1);
  EXPECT_TRUE(fm.Is3D);
  std::string header = (dir / "m.mod").string() + " Forward";
  header.resize(2048, ' ');
  EXPECT_EQ(fm.Header, header);
  EXPECT_EQ(grid_lists(), (std::vector<std::vector<int>>{{1, 2, 3}, {4, 5}, {6, 7}}));
  std::vector<int> sub;
  for (const auto& d : fm.DataFiles) sub.push_back(d.ForwardMeshSubID);
  EXPECT_EQ(sub, (std::vector<int>{1, 1, 1, 2, 2, 3, 3}));

  const double cx[] = {40, 120, 200}, cz[] = {-6, -11, -3};  // mean elevation of each grid's models
  for (int g = 0; g < 3; ++g) {
    SCOPED_TRACE(g + 1);
    const auto& p = Grids3DTEM[static_cast<std::size_t>(g)];
    EXPECT_EQ(fm.Grids3D[static_cast<std::size_t>(g)].XC, cx[g]);
    EXPECT_EQ(fm.Grids3D[static_cast<std::size_t>(g)].YC, 0.0);
    EXPECT_EQ(fm.Grids3D[static_cast<std::size_t>(g)].ZC, cz[g]);
    EXPECT_EQ(fm.Grids3D[static_cast<std::size_t>(g)].NCells, 96);
    EXPECT_EQ(p.FirstCell, g * 96 + 1);
    EXPECT_EQ(p.LastCell, (g + 1) * 96);
    // The descriptor holds centre plus the centred template (the lists have mean 0).
    ASSERT_EQ(p.MeshDesc.x.size(), kX.size());
    for (std::size_t i = 0; i < kX.size(); ++i) EXPECT_EQ(p.MeshDesc.x[i], cx[g] + kX[i]);
    for (std::size_t i = 0; i < kY.size(); ++i) EXPECT_EQ(p.MeshDesc.y[i], kY[i]);
    for (std::size_t i = 0; i < kZ.size(); ++i) EXPECT_EQ(p.MeshDesc.z[i], cz[g] + kZ[i]);
    EXPECT_EQ(p.MeshDesc.Ordering, 2);
    EXPECT_EQ(p.MeshDesc.Name, (dir / "m.mod").string());
    const int faces = MFWPROBLEMDESCRIPTOR::MFWPROBLEMDESCRIPTORGETNOFACES(p.MeshDesc);
    const int edges = MFWPROBLEMDESCRIPTOR::MFWPROBLEMDESCRIPTORGETNOEDGES(p.MeshDesc);
    EXPECT_EQ(faces, 352);
    EXPECT_EQ(edges, 430);
    EXPECT_EQ(175 - edges + faces - 96, 1);  // Euler characteristic of a box
    EXPECT_EQ(p.Ops.Curl.nRows, faces);
    EXPECT_EQ(p.Ops.Curl.nCols, edges);
    EXPECT_EQ(p.SigmaEdges.size(), 430u);
    EXPECT_EQ(p.MuInvFaces.size(), 352u);
    EXPECT_EQ(p.SolverType, 15);
    EXPECT_EQ(p.Verbose, 2);
    EXPECT_EQ(p.RelTol, 1e-12);
    EXPECT_EQ(p.NRHS, 1);
    EXPECT_TRUE(p.NewOrdering);
    int core = 0;
    for (int c = g * 96; c < (g + 1) * 96; ++c)
      core += fm.Cells[static_cast<std::size_t>(c)].OutsideCore ? 0 : 1;
    EXPECT_EQ(core, 32);
  }

  // Cell 1 of grid 1: the VTK voxel order of its corners, its centre.
  const MVC::FORWARDMESHCELL& c1 = fm.Cells[0];
  std::vector<int> ids;
  for (const auto& v : c1.Vertices) ids.push_back(v.NodeID);
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 8, 9, 36, 37, 43, 44}));
  EXPECT_EQ(c1.CellType, 11);
  EXPECT_EQ(c1.Par.size(), 1u);
  EXPECT_EQ(c1.XC, 40 - 70.0);
  EXPECT_EQ(c1.YC, -40.0);
  EXPECT_EQ(c1.ZC, -6 - 25.0);
  EXPECT_EQ(fm.Nodes[0].X, 40 - 100.0);
  EXPECT_EQ(fm.Cells[96].Vertices[0].NodeID, 176);  // grid 2 starts after the 175 nodes of grid 1

  // The models follow the grid nodes, as vertex cells of their own nodes.
  ASSERT_EQ(fm.SurfaceCells.size(), 6u);
  EXPECT_EQ(fm.SurfaceCells[5].Vertices[0].NodeID, 531);
  EXPECT_EQ(fm.SurfaceCells[5].CellType, 1);
  EXPECT_EQ(fm.SurfaceCells[1].XC, 50.0);
  EXPECT_EQ(fm.Nodes[525].X, 0.0);
  EXPECT_EQ(fm.Nodes[525].Z, -5.0);
  EXPECT_EQ(fm.NOneDModels, 1);
  ASSERT_EQ(fm.OneDModels.size(), 1u);
  EXPECT_EQ(fm.OneDModels[0].CellIDs, std::vector<int>{1});
  EXPECT_EQ(M3::ModelPos.size(), 6u);
}

// A model outside the rectangle keeps its node, cell and grid elevation, but its
// data files leave the mesh: the lists number the remaining files.
TEST_F(Mesh3D, DataFilesOfModelsOutsideTheSurveyLeaveTheMesh) {
  ModFile f;
  f.blocks[3] = "1 150 500 -12\n100\n";
  MVC::FORWARDVOXELMESH fm = mesh(dir / "m.mod");
  read(f, fm);
  EXPECT_EQ(fm.NDataFiles, 6);
  ASSERT_EQ(fm.DataFiles.size(), 6u);
  EXPECT_EQ(trimmed(fm.DataFiles[4].DataFileName), "f.tem");
  EXPECT_EQ(fm.LineNos, (std::vector<int>{101, 102, 103, 104, 106, 107}));
  EXPECT_EQ(grid_lists(), (std::vector<std::vector<int>>{{1, 2, 3}, {4}, {5, 6}}));
  EXPECT_EQ(fm.Grids3D[1].ZC, -11.0);  // model 4 still counts for its grid's elevation
  EXPECT_EQ(fm.SurfaceCells.size(), 6u);
  EXPECT_EQ(fm.NNodes, 531);
}

// theta 90 about (0, 0): (1, 0, z) goes to (0, 1, z); theta 0 is the identity.
TEST(SurveyFrame, TurnsAboutTheOrigin) {
  const auto p = M3::survey_frame({1, 0, -3}, 90, 0, 0);
  EXPECT_NEAR(p[0], 0.0, 1e-12);
  EXPECT_NEAR(p[1], 1.0, 1e-12);
  EXPECT_EQ(p[2], -3.0);
  const auto q = M3::survey_frame({5, 3, 1}, 90, 4, 2);  // (X0 + 1, Y0 + 1) -> (X0 - 1, Y0 + 1)
  EXPECT_NEAR(q[0], 3.0, 1e-12);
  EXPECT_NEAR(q[1], 3.0, 1e-12);
  EXPECT_EQ(M3::survey_frame({0.1, 0.7, 2}, 0, 0.3, 0.9), (std::array<double, 3>{0.1, 0.7, 2}));
}

TEST(SurveyTiling, ModelRangesFromTheLineNumbers) {
  struct Case {
    std::vector<int> numbers, first, last;
  };
  for (const Case& c : std::vector<Case>{{{1, 1, 2, 2, 2, 3}, {1, 3, 6}, {2, 5, 6}},
                                         {{2, 1, 3}, {1, 3}, {2, 3}},  // a decrease starts no model
                                         {{4}, {1}, {1}}}) {
    std::vector<int> first, last;
    M3::model_file_ranges(c.numbers, first, last);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
  }
}

M3::TMODELS3D models_at(const std::vector<std::array<double, 3>>& pos, std::vector<bool> inside = {}) {
  M3::TMODELS3D m;
  m.Pos = pos;
  m.Inside = inside.empty() ? std::vector<bool>(pos.size(), true) : inside;
  for (std::size_t k = 0; k < pos.size(); ++k) {
    m.FirstFile.push_back(static_cast<int>(k) + 1);
    m.LastFile.push_back(static_cast<int>(k) + 1);
  }
  return m;
}

TEST(SurveyTiling, GridCountsCentresAndNearestGrids) {
  // A model midway between two centres (x = 80) joins the lower grid; a grid no
  // model is nearest to takes the mean elevation of all models; a far model
  // outside the survey joins its nearest grid.
  M3::TTILING t = M3::tile_survey(
      kX, kY, kZ,
      models_at({{0, 0, -4}, {80, 0, -8}, {240, 0, -6}, {3e10, 0, -6}}, {true, true, true, false}));
  EXPECT_EQ(t.Fault, M3::TILINGFAULT::None);
  EXPECT_EQ(t.CoreX1 - t.CoreX0, 80.0);
  EXPECT_EQ(t.CoreY1 - t.CoreY0, 40.0);
  EXPECT_EQ(t.NGridsX, 3);
  EXPECT_EQ(t.NGridsY, 1);
  EXPECT_EQ(t.ModelGrid, (std::vector<int>{1, 1, 3, 3}));
  EXPECT_EQ(t.Centres[1], (std::array<double, 3>{120, 0, -6}));
  EXPECT_EQ(t.Centres[0][2], -6.0);
  EXPECT_EQ(t.Files, (std::vector<std::vector<int>>{{1, 2}, {}, {3, 4}}));
  EXPECT_EQ(t.Served, (std::vector<char>{1, 0, 1}));  // grid 2 serves no model: no operators
  EXPECT_EQ(t.NServed, 2);

  // Exactly k core widths give k grids, a little more k + 1; y runs fastest.
  t = M3::tile_survey(kX, kY, kZ, models_at({{0, 0, 0}, {160, 40.5, 0}}));
  EXPECT_EQ(t.NGridsX, 2);
  EXPECT_EQ(t.NGridsY, 2);
  EXPECT_EQ(t.Centres[1][0], 40.0);
  EXPECT_EQ(t.Centres[1][1], 30.375);
  EXPECT_EQ(t.ModelGrid, (std::vector<int>{1, 4}));

  // One model inside: one grid on it; the model outside joins it.
  t = M3::tile_survey(kX, kY, kZ, models_at({{500, 9, 1}, {30, 7, 3}}, {false, true}));
  EXPECT_EQ(t.Centres.size(), 1u);
  EXPECT_EQ(t.Centres[0], (std::array<double, 3>{30, 7, 2}));

  // No equal adjacent widths: one grid along that axis whatever the extent.
  const std::vector<double> uneven{0, 1, 3, 6, 10};
  t = M3::tile_survey(uneven, uneven, kZ, models_at({{0, 0, 0}, {1e6, 1e6, 0}}));
  EXPECT_EQ(t.NGridsX, 1);
  EXPECT_EQ(t.NGridsY, 1);
  MVC::FORWARDVOXELMESH fm;
  M3::build_grids(fm, t, models_at({{0, 0, 0}, {1e6, 1e6, 0}}));
  for (const auto& c : fm.Cells) EXPECT_TRUE(c.OutsideCore);
  Grids3DTEM.clear();

  t = M3::tile_survey(kX, kY, kZ, models_at({{0, 0, 0}}, {false}));
  EXPECT_EQ(t.Fault, M3::TILINGFAULT::NoModelInside);
  // A core width so small that the grid count passes 32 bits.
  const double e = std::ldexp(1.0, -40);
  const std::vector<double> tiny{-1, -e, 0, e, 1};
  t = M3::tile_survey(tiny, kY, kZ, models_at({{0, 0, 0}, {1, 0, 0}}));
  EXPECT_EQ(t.Fault, M3::TILINGFAULT::TooManyGrids);

  // Two soundings 190 km apart: the grid count reaches the memory check
  // before the lattice is allocated (the check ends the run there), and the
  // mesh of that many grids of this template takes 2375 times one grid's bytes.
  std::int64_t seen = 0;
  struct Stop {};
  EXPECT_THROW(M3::tile_survey(kX, kY, kZ, models_at({{0, 0, 0}, {190000, 0, 0}}),
                               [&](std::int64_t ng) {
                                 seen = ng;
                                 throw Stop{};
                               }),
               Stop);
  EXPECT_EQ(seen, 2375);  // 190 km over 80 m cores
  EXPECT_DOUBLE_EQ(M3::tiled_mesh_bytes(seen, 0, 7, 5, 5), 2375 * M3::tiled_mesh_bytes(1, 0, 7, 5, 5));
  EXPECT_GT(M3::tiled_mesh_bytes(1, 1, 25, 25, 25), 25.0 * 25 * 25 * 1000);  // about 1.3 kB a node at least
}

TEST_F(Mesh3D, UnquotedSettingsPathWithSlashesOpens) {
  ASSERT_NE((dir / "grid.3df").string().find('/'), std::string::npos);
  MVC::FORWARDVOXELMESH fm = mesh(dir / "m.mod");
  read(ModFile{}, fm);  // the fixture's settings path is absolute and unquoted
  EXPECT_EQ(Grids3DTEM.size(), 3u);
}

TEST_F(Mesh3D, MessagesNameTheFileAndTheFault) {
  const std::string mod = (dir / "m.mod").string(), tdf = (dir / "grid.3df").string();
  const std::string modmsg = "Error in .mod file " + mod + ". ";
  const std::string eof = modmsg + "End of file encountered before end of reading" + kSuffix;
  const std::string mismatch = modmsg +
                               "The data-file lines do not match the data files of the forward mesh" +
                               kSuffix;
  const auto bad3df = [&](int line, const std::string& why) {
    return "Error in .3df file " + tdf + ", line " + std::to_string(line) +
           ". Error reading data in .3df file: " + why + kSuffix;
  };
  struct Case {
    const char* what;
    std::function<void(ModFile&)> change;
    std::string settings;  // the .3df text ("" the template)
    std::string message;
    int nfiles = 7;
  };
  const std::vector<Case> cases{
      {"model 2 with two coordinates", [](ModFile& f) { f.blocks[1] = "2 50 0\n"; }, "",
       modmsg + "Error in reading the number of layers and/or position of model      2" + kSuffix},
      {"model 3 without layers", [](ModFile& f) { f.blocks[2] = "0 100 0 -10\n"; }, "",
       modmsg + "Error in reading the number of layers and/or position of model      3" + kSuffix},
      {"header with a NaN angle", [](ModFile& f) { f.theta = "nan"; }, "",
       modmsg + "Error reading header for 3D TEM" + kSuffix},
      {"header without the settings path", [](ModFile& f) { f.origin = "0"; }, "",
       modmsg + "Error reading header for 3D TEM" + kSuffix},
      {"last block cut short", [](ModFile& f) { f.blocks[5] = "3 240 0 -4\n100\n"; }, "", eof},
      {"fewer data-file lines than files", [](ModFile& f) { f.file_lines.pop_back(); }, "", mismatch},
      {"no data-file line", [](ModFile& f) { f.file_lines.clear(); }, "", mismatch, 0},
      {"a data-file line without a number", [](ModFile& f) { f.file_lines[2] = "x c.tem"; }, "", mismatch},
      {"no model inside", [](ModFile& f) { f.origin = "1000 0"; }, "",
       modmsg + "No model lies inside the survey rectangle" + kSuffix},
      {"template count below 2", [](ModFile&) {}, "t\n1 5 5\n0\n-60 -20 0 20 60\n-40 -10 0 10 40\n",
       bad3df(2, "the x list needs at least 2 nodes, the count is 1")},
      {"template not increasing", [](ModFile&) {}, "t\n3 5 5\n0 5 5\n-60 -20 0 20 60\n-40 -10 0 10 40\n",
       bad3df(3, "the nodes of the x list must be finite and strictly increasing")},
      {"template with a NaN", [](ModFile&) {}, "t\n3 5 5\n0 nan 5\n-60 -20 0 20 60\n-40 -10 0 10 40\n",
       bad3df(3, "the nodes of the x list must be finite and strictly increasing")},
      {"template cut short", [](ModFile&) {}, "t\n7 5 5\n-100 -40 -20 0 20 40 100\n-60 -20 0\n",
       bad3df(4, "the y list of 5 nodes ends early or holds a value that is no number")},
      // Counts on the last line, without a line end: 500000000 nodes (4 GB) are
      // not sized from a file that holds none.
      {"template counts on its last line", [](ModFile&) {}, "t\n500000000 2 2",
       bad3df(2, "the file ends before the 500000000 nodes of the x list")},
      {"template node beyond 1e7 m", [](ModFile&) {},
       "t\n3 5 5\n0 5 1e300\n-60 -20 0 20 60\n-40 -10 0 10 40\n",
       "Error in .3df file " + tdf + ", line 3. The node 1.0000+300 lies beyond 1.00E+07 m" + kSuffix},
      {"template without a node at the ground", [](ModFile&) {},
       "t\n3 5 5\n0 5 10\n-60 -20 0 20 60\n-40 -10 -5 10 40\n",
       "Error in .3df file " + tdf + ". The z list has no node at the ground, z = 0" + kSuffix},
  };
  const auto message = [](MVC::FORWARDVOXELMESH fm) {
    testing::internal::CaptureStdout();
    const std::string msg = fatal_message([&] { M3::MVOXELREADMODFILEAS3DFORWARDMESH(fm); });
    testing::internal::GetCapturedStdout();
    return msg;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModFile f;
    c.change(f);
    if (!c.settings.empty()) write(dir / "grid.3df", c.settings);
    write(dir / "m.mod", f.text(tdf));
    EXPECT_EQ(message(mesh(dir / "m.mod", c.nfiles)), c.message);
    write(dir / "grid.3df", template_text());
  }

  // 1000 nodes per axis: refused by the memory check before any grid is
  // built, naming the grids, the template and its line of counts.
  {
    std::string axis;
    for (int i = -500; i < 500; ++i) axis += std::to_string(i) + " ";
    write(dir / "grid.3df", "t\n1000 1000 1000\n" + axis + "\n" + axis + "\n" + axis + "\n");
    write(dir / "m.mod", ModFile{}.text(tdf));
    const std::string msg = message(mesh(dir / "m.mod"));
    EXPECT_TRUE(msg.starts_with("Not enough memory: 1 3D TEM grids of 1000 x 1000 x 1000 nodes needs "))
        << msg;
    EXPECT_TRUE(msg.ends_with(" GB of physical memory. Grid template: " + tdf + ", line 2.")) << msg;
    EXPECT_TRUE(Grids3DTEM.empty());
    write(dir / "grid.3df", template_text());
  }

  EXPECT_EQ(message(mesh(dir / "none.mod")),
            "The mod file " + (dir / "none.mod").string() + " does not exist" + kSuffix);
  write(dir / "m.mod", ModFile{}.text((dir / "no.3df").string()));
  EXPECT_EQ(message(mesh(dir / "m.mod")),
            "The FWR settings file " + (dir / "no.3df").string() + " does not exist" + kSuffix);
}

}  // namespace
