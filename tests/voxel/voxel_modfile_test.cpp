// The shared model-file reader (header forms, survey rectangle, regular grid,
// layer depths, grid file) and the one-dimensional forward mesh read from a
// model file.
#include <gtest/gtest.h>

#include <fstream>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "driver/string_helpers.hpp"
#include "voxel/mvoxelinputoutput_modfile.hpp"
#include "voxel_modfile_fixture.hpp"

namespace {

namespace MF = MVOXELINPUTOUTPUT::modfile;
namespace MVC = MVOXELCLASSES;
using modfile_test::block;
using modfile_test::mod_lines;
using modfile_test::ModFileTest;
using test_support::fatal_message;

constexpr double kPi = std::numbers::pi;

TEST(ModFileHeader, FormsInOrder) {
  struct TCASE {
    std::string header;
    int form;
    bool resized;
    std::vector<double> rect;  // Xmin Xmax Ymin Ymax
    std::vector<int> ids;
    double theta;
    std::string grid;
  };
  // Two norm IDs; theta starts at -7.
  const std::vector<TCASE> cases = {
      {"10 20 30 g.txt 2 3 1 2 100 50 tail", 1, true, {1, 101, 2, 52}, {2, 3}, 30, "g.txt"},
      {"10 20 30 g.txt 2 3 1 2 100 50", 2, true, {1, 101, 2, 52}, {2, 3}, 30, "g.txt"},
      {"10 20 30 g.txt 2 3", 3, false, {0, 0, 0, 0}, {2, 3}, 30, "g.txt"},
      // Form 4 after failed trials that stored theta and the grid name.
      {"2 3 1.5 9.5 -4.5 8.5", 4, true, {1.5, 9.5, -4.5, 8.5}, {2, 3}, 1.5, "9.5"},
      // Form 5: a failed trial (form 1 read "2" and "3" as DeltaX and DeltaY)
      // leaves theta unchanged here; a title that is no form keeps the defaults.
      {"2 3", 5, false, {0, 0, 0, 0}, {2, 3}, -7, ""},
      {"Five soundings of one earth", 0, false, {0, 0, 0, 0}, {1, 1}, -7, ""},
      // An undelimited name ends at the slash, which ends the record: form 1
      // reads whole with the items after the name unchanged.
      {"10 20 30 a/b 2 3 1 2 100 50 tail", 1, true, {0, 0, 0, 0}, {1, 1}, 30, "a"},
  };
  for (const TCASE& c : cases) {
    double theta = -7.0;
    std::vector<int> ids = {1, 1};
    std::string h = c.header;
    h.resize(2048, ' ');
    const MF::THEADERITEMS items = MF::parse_header_forms(h, theta, ids);
    EXPECT_EQ(items.Form, c.form) << c.header;
    EXPECT_EQ(items.Resized, c.resized) << c.header;
    EXPECT_EQ((std::vector<double>{items.Xmin, items.Xmax, items.Ymin, items.Ymax}), c.rect) << c.header;
    EXPECT_EQ(ids, c.ids) << c.header;
    EXPECT_EQ(theta, c.theta) << c.header;
    EXPECT_EQ(items.GridFileName, c.grid) << c.header;
  }
  // A form-5 header after a trial that stored theta: "1 2 3 x" fails form 3
  // at the norm IDs after reading theta = 3, then form 5 reads "1 2".
  double theta = 0.0;
  std::vector<int> ids = {9, 9};
  const MF::THEADERITEMS items = MF::parse_header_forms("1 2 3 x", theta, ids);
  EXPECT_EQ(items.Form, 5);
  EXPECT_EQ(theta, 3.0);
  EXPECT_EQ(ids, (std::vector<int>{1, 2}));
}

TEST(ModFileHeader, RectangleBorderRotationAndFormFour) {
  double theta = 0.0;
  std::vector<int> ids = {1};
  const MF::THEADERITEMS r = MF::parse_header_forms("10 10 30 g 1 0 0 100 100", theta, ids);
  ASSERT_EQ(r.Form, 2);
  // Unrotated: the border is inside.
  EXPECT_TRUE(MF::inside_rectangle(r, 0.0, 100.0, 0.0));
  EXPECT_TRUE(MF::inside_rectangle(r, 0.0, 0.0, 100.0));
  EXPECT_FALSE(MF::inside_rectangle(r, 0.0, 100.000001, 50.0));
  // 30 degrees counter-clockwise about the corner: (100, 0) goes to
  // (86.6, 50), inside; (0, 100) to (-50, 86.6), outside.
  EXPECT_TRUE(MF::inside_rectangle(r, theta, 100.0, 0.0));
  EXPECT_FALSE(MF::inside_rectangle(r, theta, 0.0, 100.0));
  // 90 degrees: the rectangle covers 0 <= X <= 100, -100 <= Y <= 0.
  EXPECT_TRUE(MF::inside_rectangle(r, 90.0, 50.0, -50.0));
  EXPECT_FALSE(MF::inside_rectangle(r, 90.0, 50.0, 50.0));
  // Form 4 is tested against its bounds as they stand, whatever theta.
  const MF::THEADERITEMS f4 = MF::parse_header_forms("1 0.5 100.5 -0.5 99.5", theta, ids);
  ASSERT_EQ(f4.Form, 4);
  EXPECT_TRUE(MF::inside_rectangle(f4, 45.0, 100.5, 99.5));
  EXPECT_FALSE(MF::inside_rectangle(f4, 45.0, 0.0, 50.0));
}

TEST(ModFileGrid, CountsOriginAndQuadrants) {
  struct TCASE {
    double xmax, theta;
    long nx, ny;
    double x0, y0, stored;
  };
  const std::vector<TCASE> cases = {
      {100.0, 0.0, 11, 6, 0.0, 0.0, 0.0},
      {104.9, 0.0, 11, 6, 0.0, 0.0, 0.0},
      {105.0, 0.0, 12, 6, 0.0, 0.0, 0.0},
      // -π/2 is 3π/2: u = (0, -1), the origin at (Xmin, Ymax).
      {100.0, -kPi / 2.0, 6, 11, 0.0, 50.0, 3.0 * kPi / 2.0},
      // π: P1 = (Xmax, Ymax) is the origin.
      {100.0, kPi, 11, 6, 100.0, 50.0, kPi},
      {100.0, 2.0 * kPi, 11, 6, 0.0, 0.0, 0.0},
  };
  for (const TCASE& c : cases) {
    const MF::TREGULARGRID g = MF::regular_grid(0.0, c.xmax, 0.0, 50.0, c.theta, 10.0, 10.0);
    EXPECT_EQ(g.Nx, c.nx) << c.xmax << " " << c.theta;
    EXPECT_EQ(g.Ny, c.ny) << c.xmax << " " << c.theta;
    EXPECT_NEAR(g.X0, c.x0, 1e-12) << c.theta;
    EXPECT_NEAR(g.Y0, c.y0, 1e-12) << c.theta;
    EXPECT_DOUBLE_EQ(g.Theta, c.stored);
  }
  // 30 rad less four turns, subtracted turn by turn.
  EXPECT_NEAR(MF::regular_grid(0, 1, 0, 1, 30.0, 1, 1).Theta, 4.867258771281655, 4e-15);
  // The origin is the point the grid's axes define, also where cos(theta)
  // vanishes only nearly: u·O = u·P1 and v·O = v·P2 to 1e-9 of the coordinates.
  const double xmin = 5.0e5, xmax = 5.03e5, ymin = 6.2e6, ymax = 6.202e6;
  for (double theta :
       {0.1, 1.0, kPi / 2 - 1e-12, kPi / 2, kPi / 2 + 1e-12, 1.5707963, 2.5, 3.5, 4.712388980385, 5.5, 6.2}) {
    const MF::TREGULARGRID g = MF::regular_grid(xmin, xmax, ymin, ymax, theta, 10.0, 10.0);
    const double c = std::cos(g.Theta), s = std::sin(g.Theta);
    // P1 and P2 as the least u·P and v·P over the four corners.
    double up = 1e300, vp = 1e300;
    for (double x : {xmin, xmax})
      for (double y : {ymin, ymax}) {
        up = std::min(up, c * x + s * y);
        vp = std::min(vp, -s * x + c * y);
      }
    EXPECT_NEAR(c * g.X0 + s * g.Y0, up, 6.2e6 * 1e-9) << theta;
    EXPECT_NEAR(-s * g.X0 + c * g.Y0, vp, 6.2e6 * 1e-9) << theta;
  }
}

TEST(ModFileGrid, LayerDepths) {
  EXPECT_EQ(MF::layer_depths(std::vector<double>{10.0, 20.0}, 3), (std::vector<double>{-5.0, -20.0, -40.0}));
  EXPECT_EQ(MF::layer_depths(std::vector<double>{}, 1), (std::vector<double>{0.0}));
  EXPECT_EQ(MF::layer_depths(std::vector<double>{8.0}, 2), (std::vector<double>{-4.0, -12.0}));
}

// The grid-file steps of the reader on a model file whose header names `grid`.
struct GridFile : ModFileTest {
  // Reads the preamble and the trials; true when the grid file opened.
  bool open_grid(MF::TMODFILEREADER& r, const std::string& grid_name) {
    const std::string mod = file(
        "g.mod", mod_lines("10.0 10.0 0 " + grid_name + " 1 1 1", {1}, 1, {block(0, 0, 0, {1.0}, {})}));
    r = MF::TMODFILEREADER(MF::TREADERKIND::ModelMesh, mod, 1, 0);
    r.open();
    r.read_preamble(1, false);
    double theta = 0.0;
    return r.header_trials(theta);
  }
};

TEST_F(GridFile, MessagesOfTheGridFile) {
  const std::string g = (dir / "grid.txt").string();
  struct TCASE {
    std::vector<std::string> lines;
    std::string message;
  };
  const std::string e = "Error in file " + g + ". ";
  const std::string sfx = " Error in subroutine mVoxelReadModFileAsModelMesh";
  const std::vector<TCASE> cases = {
      {{}, "End of file encountered in " + g + " before reading completion." + sfx},
      {{"t", "3 x"}, e + "Unable to read number of cols and rows of the grid." + sfx},
      {{"t", "0 2"}, e + "Unable to read number of cols and rows of the grid." + sfx},
      {{"t", "-3 2"}, e + "Unable to read number of cols and rows of the grid." + sfx},
      {{"t", "3 2", "0"}, e + "Unable to read min and max values of the x components." + sfx},
      {{"t", "3 2", "5 5"},
       e + "Min and max values of the x components cannot be equal with NCols=/1." + sfx},
      {{"t", "3 2", "0 10", "1 nan"}, e + "Unable to read min and max values of the y components." + sfx},
      {{"t", "3 2", "0 10", "1 1"},
       e + "Min and max values of the y components cannot be equal with NRows=/1." + sfx},
      {{"t", "3 2", "0 10", "0 10", "a b"},
       e + "Unable to read min and max values of the z components." + sfx},
      {{"t", "3 2", "0 10", "0 10", "0 1", "1 2 3", "4 5"}, e + "Unable to read the grid values." + sfx},
  };
  for (const TCASE& c : cases) {
    modfile_test::write_lines(dir / "grid.txt", c.lines);
    MF::TMODFILEREADER r(MF::TREADERKIND::ModelMesh, "", 1, 0);
    ASSERT_TRUE(open_grid(r, "grid.txt"));
    EXPECT_EQ(fatal_message([&] { r.read_grid(); }), c.message);
  }
  // The counts on the file's last line, without a line end: none of their
  // 90000 values follows.
  std::ofstream(dir / "grid.txt") << "t\n300 300";
  MF::TMODFILEREADER r(MF::TREADERKIND::ModelMesh, "", 1, 0);
  ASSERT_TRUE(open_grid(r, "grid.txt"));
  EXPECT_EQ(fatal_message([&] { r.read_grid(); }), e + "Unable to read the grid values." + sfx);
}

TEST_F(GridFile, NearestValueBesideTheModelFileAndMissingFile) {
  // One column with xmin != xmax: every x is xmin.
  modfile_test::write_lines(dir / "col.txt", {"t", "1 3", "5 7", "0 20", "0 0", "1", "2", "3"});
  MF::TMODFILEREADER r(MF::TREADERKIND::ModelMesh, "", 1, 0);
  ASSERT_TRUE(open_grid(r, "col.txt"));
  EXPECT_EQ(r.GridName, ModelDir + "col.txt");
  ASSERT_EQ(fatal_message([&] { r.read_grid(); }), "");
  EXPECT_EQ(r.grid_top(5.0, 0.0), 1.0);
  EXPECT_EQ(r.grid_top(100.0, 9.0), 2.0);  // nearer to y = 10 than to 0
  EXPECT_EQ(r.grid_top(5.0, 16.0), 3.0);
  // A 3 x 2 grid: nearest point, no interpolation.
  modfile_test::write_lines(dir / "g2.txt", {"t", "3 2", "0 20", "0 10", "0 0", "1 2 3", "4 5 6"});
  ASSERT_TRUE(open_grid(r, "g2.txt"));
  ASSERT_EQ(fatal_message([&] { r.read_grid(); }), "");
  EXPECT_EQ(r.grid_top(4.0, 1.0), 1.0);
  EXPECT_EQ(r.grid_top(6.0, 1.0), 2.0);
  EXPECT_EQ(r.grid_top(19.0, 6.0), 6.0);
  // A missing grid file: no grid and no message (trial C cannot read the
  // spacings "10.0" as norm IDs).
  bool opened = true;
  EXPECT_EQ(fatal_message([&] { opened = open_grid(r, "none.txt"); }), "");
  EXPECT_FALSE(opened);
}

TEST_F(ModFileTest, HeaderLongerThan1024IsCutAndNormIdsAreChecked) {
  // The rectangle after the 1024th character is not read: form 3, no resize.
  std::string header = "10 10 0 g 1 2 3";
  header.resize(1030, ' ');
  header += "0 0 100 100";
  MF::TMODFILEREADER r(MF::TREADERKIND::ModelMesh,
                       file("h.mod", mod_lines(header, {1}, 1, {block(0, 0, 0, {1.0}, {})})), 1, 0);
  r.open();
  r.read_preamble(1, false);
  double theta = 0.0;
  r.parse_header(theta);
  EXPECT_EQ(r.Header.size(), 1024u);
  EXPECT_EQ(r.Items.Form, 3);
  EXPECT_FALSE(r.Items.Resized);
  EXPECT_EQ(r.NormIDs, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(fatal_message([&] { r.check_norm_ids(); }), "");
  r.NormIDs[1] = 0;  // 0 does not exceed the count, and is refused all the same
  EXPECT_EQ(fatal_message([&] { r.check_norm_ids(); }),
            "Error in .mod file " + (dir / "h.mod").string() +
                ". the NormID values containd in the header exceed NNorms. Error in subroutine "
                "mVoxelReadModFileAsModelMesh");
}

// ---------------------------------------------------------------- forward mesh

struct ForwardMesh : ModFileTest {
  MVC::FORWARDVOXELMESH mesh;
  void SetUp() override {
    ModFileTest::SetUp();
    mesh.NPar = 1;
    mesh.NExtra = 0;
  }
  void data_files(int n) {
    mesh.NDataFiles = n;
    mesh.DataFiles.assign(static_cast<std::size_t>(n), {});
    for (int i = 0; i < n; ++i) {
      mesh.DataFiles[static_cast<std::size_t>(i)].DataFileName = "f" + std::to_string(i + 1);
      mesh.DataFiles[static_cast<std::size_t>(i)].NormID = i + 1;
      mesh.DataFiles[static_cast<std::size_t>(i)].ForwardMeshSubID = i + 1;
    }
  }
  std::string read(const std::vector<std::string>& lines, double width = 10.0) {
    mesh.FileName = file("f.mod", lines);
    return fatal_message([&] { MVOXELINPUTOUTPUT::MVOXELREADMODFILEASFORWARDMESH(mesh, width); });
  }
  std::string msg(const std::string& text) const {
    return "Error in .mod file " + (dir / "f.mod").string() + ". " + text +
           " Error in subroutine mVoxelModFileAsForwardMesh";
  }
};

TEST_F(ForwardMesh, ColumnsVoxelsAndPointCells) {
  data_files(3);
  ASSERT_EQ(read(mod_lines("title", {1, 1, 2}, 1,
                           {block(0, 0, 100, {1, 2, 3}, {10, 20}), block(50, 0, 90, {1, 2, 3}, {5, 5})})),
            "");
  EXPECT_EQ(mesh.NOneDModels, 3);
  EXPECT_EQ(mesh.NOneDModelsRead, 3);
  EXPECT_EQ(mesh.NDataFiles, 3);
  EXPECT_EQ(mesh.Header, (dir / "f.mod").string() + " Forward");
  ASSERT_EQ(mesh.NCells, 9);
  EXPECT_EQ(mesh.NNodes, 37);
  ASSERT_EQ(mesh.Nodes.size(), 37u);
  std::vector<int> types, models, surface;
  for (const MVC::FORWARDMESHCELL& c : mesh.Cells) {
    types.push_back(c.CellType);
    models.push_back(c.OneDModelID);
    surface.push_back(c.SurfaceCellID);
  }
  EXPECT_EQ(types, (std::vector<int>{11, 11, 11, 1, 1, 1, 11, 11, 11}));
  EXPECT_EQ(models, (std::vector<int>{1, 1, 1, 2, 2, 2, 3, 3, 3}));
  EXPECT_EQ(surface, (std::vector<int>{1, 1, 1, 4, 4, 4, 7, 7, 7}));
  // The first column: the model's point, corners (−5, 5), (5, 5), (−5, −5),
  // (5, −5) at 100, then at 90, 70 and 30 (the half-space as thick as 40).
  const auto at = [&](int n) {
    const MVC::MESHNODE& p = mesh.Nodes[static_cast<std::size_t>(n - 1)];
    return std::vector<double>{p.X, p.Y, p.Z};
  };
  EXPECT_EQ(at(1), (std::vector<double>{0, 0, 100}));
  EXPECT_EQ(at(2), (std::vector<double>{-5, 5, 100}));
  EXPECT_EQ(at(3), (std::vector<double>{5, 5, 100}));
  EXPECT_EQ(at(4), (std::vector<double>{-5, -5, 100}));
  EXPECT_EQ(at(5), (std::vector<double>{5, -5, 100}));
  EXPECT_EQ(at(6)[2], 90.0);
  EXPECT_EQ(at(10)[2], 70.0);
  EXPECT_EQ(at(17), (std::vector<double>{5, -5, 30}));
  const MVC::FORWARDMESHCELL& c1 = mesh.Cells[0];
  std::vector<int> v;
  for (const MVC::MESHVERTEX& w : c1.Vertices) v.push_back(w.NodeID);
  EXPECT_EQ(v, (std::vector<int>{6, 7, 8, 9, 2, 3, 4, 5}));
  EXPECT_EQ(c1.Vertices[0].Z, 90.0);
  EXPECT_EQ((std::vector<double>{c1.XC, c1.YC, c1.ZC}), (std::vector<double>{0, 0, 95}));
  EXPECT_EQ(mesh.Cells[2].ZC, 50.0);
  EXPECT_EQ(mesh.Cells[2].Thickness, 40.0);
  // Data file 2 of model 1: point cells at the voxel centres, same thickness,
  // surface cell at the model with node 1 as its vertex.
  EXPECT_EQ(mesh.Cells[4].Vertices[0].NodeID, 19);
  EXPECT_EQ(mesh.Cells[4].ZC, 80.0);
  EXPECT_EQ(mesh.Cells[4].Thickness, 20.0);
  EXPECT_EQ(mesh.SurfaceCells[1].Vertices[0].NodeID, 1);
  EXPECT_EQ(mesh.SurfaceCells[1].ZC, 100.0);
  // Model 2 hangs its own thicknesses below its own top: node 21 is its
  // point, 26-29 its first level at 85.
  EXPECT_EQ(at(21), (std::vector<double>{50, 0, 90}));
  EXPECT_EQ(at(26)[2], 85.0);
  EXPECT_EQ(mesh.SurfaceCells[2].Vertices[0].NodeID, 21);
  EXPECT_EQ(mesh.OneDModels[2].CellIDs, (std::vector<int>{7, 8, 9}));
  EXPECT_EQ(mesh.OneDModels[1].ModelIDs, (std::vector<int>{2}));
  EXPECT_EQ(mesh.OneDModels[1].NLayers, 3);
  EXPECT_EQ(mesh.Cells[0].Par.size(), 1u);
}

TEST_F(ForwardMesh, HalfSpaceRuleAndModelGrouping) {
  // 10, 20, 40 continue with 80; numbers 1, 2, 1 continue model 2; a blank
  // line before a parameter value is passed over.
  data_files(3);
  std::vector<std::string> lines = mod_lines(
      "t", {1, 2, 1}, 1,
      {block(0, 0, 0, {1, 2, 3, 4}, {10, 20, 40}), block(9, 9, 0, {1, 2, 3, 4}, {1, 2, 4})});
  lines.insert(lines.begin() + 7, "");
  ASSERT_EQ(read(lines), "");
  EXPECT_EQ(mesh.Cells[3].Thickness, 80.0);
  EXPECT_EQ(mesh.Cells[7].Thickness, 8.0);
  EXPECT_EQ(mesh.Cells[8].CellType, 1);  // data file 3 continues model 2
  EXPECT_EQ(mesh.SurfaceCells[2].XC, 9.0);
  EXPECT_EQ(mesh.NNodes, 2 * 21 + 4);
}

TEST_F(ForwardMesh, SurveyRectangleMovesWholeDataFiles) {
  // Theta 90: the rectangle (0, 0, 100, 100) covers 0 <= X <= 100, -100 <= Y <= 0.
  data_files(3);
  ASSERT_EQ(read(mod_lines("10 10 90 g 1 1 1 0 0 100 100", {1, 2, 3}, 1,
                           {block(50, 50, 0, {1, 2}, {5}), block(50, -50, 0, {1, 2}, {5}),
                            block(20, -20, 0, {1, 2}, {5})})),
            "");
  EXPECT_EQ(mesh.NDataFiles, 2);
  EXPECT_EQ(mesh.NOneDModels, 2);
  ASSERT_EQ(mesh.DataFiles.size(), 2u);
  EXPECT_EQ(trimmed(mesh.DataFiles[0].DataFileName), "f2");
  EXPECT_EQ(mesh.DataFiles[0].NormID, 2);
  EXPECT_EQ(mesh.DataFiles[0].ForwardMeshSubID, 1);
  EXPECT_EQ(mesh.DataFiles[1].NormID, 3);
  EXPECT_EQ(mesh.SurfaceCells[0].YC, -50.0);
  EXPECT_EQ(mesh.NNodes, 2 * 13);
  // Every model outside: an empty mesh without a message.
  data_files(1);
  ASSERT_EQ(read(mod_lines("10 10 0 g 1 1 1 0 0 10 10", {1}, 1, {block(50, 50, 0, {1, 2}, {5})})), "");
  EXPECT_EQ(mesh.NDataFiles, 0);
  EXPECT_TRUE(mesh.Cells.empty());
  EXPECT_TRUE(mesh.Nodes.empty());
  EXPECT_TRUE(mesh.DataFiles.empty());
}

TEST_F(ForwardMesh, Messages) {
  data_files(2);
  EXPECT_EQ(read(mod_lines("t", {1, 2, 3}, 1, {})),
            msg("the number of files differs from the number of files associated with the forward mesh"));
  EXPECT_EQ(
      read(mod_lines("t", {1, 2}, 1, {block(0, 0, 0, {1, 2}, {5}), block(0, 0, 0, {1, 2, 3}, {5, 5})})),
      msg("Error in reading the number of layers  of model      2. The layers number cannot change within "
          "the file"));
  EXPECT_EQ(read(mod_lines("t", {1, 2}, 1, {block(0, 0, 0, {1, 2}, {5})})),
            msg("End of file encountered before end of reading"));
  std::vector<std::string> bad = mod_lines("t", {1, 2}, 1,
                                           {block(0, 0, 0, {1, 2}, {5}), block(0, 0, 0, {1, 2}, {5})});
  bad[10] = "2 0 zero 0";
  EXPECT_EQ(read(bad), msg("Error in reading the number of layers and/or position of model      2"));
  EXPECT_EQ(read(mod_lines("t", {1, 2}, 1, {block(0, 0, 0, {1, 2}, {5}), block(0, 0, 0, {1}, {})})),
            msg("A forward-mesh model needs at least two layers and positive thicknesses, model     2"));
  EXPECT_EQ(read(mod_lines("t", {1, 2}, 1, {block(0, 0, 0, {1, 2}, {0}), block(0, 0, 0, {1, 2}, {5})})),
            msg("A forward-mesh model needs at least two layers and positive thicknesses, model     1"));
  mesh.FileName = (dir / "none.mod").string();
  EXPECT_EQ(fatal_message([&] { MVOXELINPUTOUTPUT::MVOXELREADMODFILEASFORWARDMESH(mesh, 10.0); }),
            "The mod file " + (dir / "none.mod").string() +
                " does not exist Error in subroutine mVoxelModFileAsForwardMesh");
}

TEST_F(ForwardMesh, TruncatedAndCorruptedCopies) {
  const std::vector<std::string> lines = mod_lines(
      "10 10 0 g 1 1 1 -100 -100 500 500", {1, 1, 2}, 1,
      {block(0, 0, 100, {1, 2, 3}, {10, 20}), block(50, 0, 90, {1, 2, 3}, {5, 5})});
  modfile_test::truncated_and_corrupted(*this, lines, lines.size(), [&](const std::string& name) {
    data_files(3);
    mesh.FileName = name;
    MVOXELINPUTOUTPUT::MVOXELREADMODFILEASFORWARDMESH(mesh, 10.0);
  });
}

}  // namespace
