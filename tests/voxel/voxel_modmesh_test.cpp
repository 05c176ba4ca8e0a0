// Model meshes and constraint meshes read from model files.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "driver/list_directed.hpp"
#include "driver/mconio.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/string_helpers.hpp"
#include "voxel/mvoxelinputoutput_modfile.hpp"
#include "voxel/mvoxelinterfacemodelspaces.hpp"
#include "voxel_modfile_fixture.hpp"

namespace {

namespace MVC = MVOXELCLASSES;
using modfile_test::block;
using modfile_test::mod_lines;
using modfile_test::TBLOCK;
using test_support::fatal_message;

// The two init calls run first, so the constants are in place when MTMODIDINIT fills the
// descriptor. The type given here has to match the model type written in the file, since the
// constraint reader stops with a message when they differ.
MTMODID::TMODIDEXTENDED descriptor(int type) {
  MPARVELOINC::INITCON();
  MCONIO::INITORGCONVALUES();
  MTMODID::TMODIDEXTENDED d;
  MTMODID::MTMODIDINIT(d, type);
  return d;
}

// Type 5: layer parameter resistivity (code 1), extra parameter altitude (3).
TBLOCK with_extra(TBLOCK b, double alt) {
  // The extra line holds the value, its STD 2 and the lateral STD 0.1. The model-mesh test reads
  // back the first two and the constraint test the third. std::to_string writes six decimals, so
  // whole altitudes such as 33 come back exactly.
  b.extra = {" " + std::to_string(alt) + " 2 0.1"};
  return b;
}

// The pairs stay in cell order, so comparing them with a literal list checks the order in which
// the reader creates cells as well as which nodes are joined.
std::vector<std::pair<int, int>> ends(const MVC::CONSTRAINTVOXELMESH& m) {
  std::vector<std::pair<int, int>> e;
  for (const MVC::CONSTRAINTCELL& c : m.Cells) e.emplace_back(c.NodeID1, c.NodeID2);
  return e;
}

// Each call of read() replaces the mesh, so a test can read several files in turn and inspect the
// last result. An empty return value means the reader raised no fatal message.
struct ModelMesh : modfile_test::ModFileTest {
  MVC::MODELVOXELMESH mesh;
  std::string read(const std::vector<std::string>& lines, int type, std::vector<int> partypes,
                   int connectivity = 0) {
    // A fresh mesh drops the nodes, cells and header of the previous read, so no expectation can
    // pass on leftovers.
    mesh = MVC::MODELVOXELMESH{};
    // The count has to be taken here, because partypes is moved from a few lines below.
    mesh.NPar = static_cast<int>(partypes.size());
    mesh.Connectivity = connectivity;
    // The lists are held through pointers and must exist before ParTypes is assigned through its
    // pointer.
    MVC::allocate_parameter_lists(mesh, mesh.NPar);
    *mesh.ParTypes = std::move(partypes);
    mesh.FileName = file("m.mod", lines);
    const MTMODID::TMODIDEXTENDED d = descriptor(type);
    return fatal_message([&] { MVOXELINPUTOUTPUT::MVOXELREADMODFILEASMODELMESH(mesh, d); });
  }
  // Only the ending is shared. Callers supply the start themselves, because the messages of this
  // reader do not all open with the same words.
  std::string msg(const std::string& text) const {
    return text + " Error in subroutine mVoxelReadModFileAsModelMesh";
  }
  // The argument is a zero-based cell index, while the returned node IDs count from 1: vertices(4)
  // is the fifth cell, and ID 5 in it means Nodes[4].
  std::vector<int> vertices(int c) const {
    std::vector<int> v;
    for (const MVC::MESHVERTEX& w : mesh.Cells[static_cast<std::size_t>(c)].Vertices) v.push_back(w.NodeID);
    return v;
  }
};

// With the extra parameter as the mesh's only parameter, the mesh has no layers: each kept model
// gives one node and one point cell.
TEST_F(ModelMesh, ExtraParameterMeshOneNodePerModelInside) {
  std::vector<TBLOCK> b;
  // Model m stands at (50m, 10m) with altitude 30 + m, so a node's value tells which model it came
  // from, also after some models are left out.
  for (int m = 0; m < 5; ++m) b.push_back(with_extra(block(50.0 * m, 10.0 * m, 3.0, {100}, {}), 30.0 + m));
  // Five norm IDs: prior, vertical and lateral for the layer parameter, then prior and lateral for
  // the extra one.
  ASSERT_EQ(read(mod_lines("1 1 1 2 3", {1, 2, 3, 4, 5}, 5, b), 5, {3}), "");
  ASSERT_EQ(mesh.NNodes, 5);
  ASSERT_EQ(mesh.NCells, 5);
  EXPECT_EQ(mesh.Cells[4].CellType, 1);
  EXPECT_EQ(vertices(4), (std::vector<int>{5}));
  EXPECT_EQ(mesh.Cells[4].Vertices[0].X, 200.0);
  // Nodes[3] belongs to the fourth model (m = 3), hence the value 33 and Y = 30. Prior and
  // SavedValue start out equal to the value read.
  const MVC::MODELPARVALUE& p = mesh.Nodes[3].Par[0];
  EXPECT_EQ(p.Value, 33.0);
  EXPECT_EQ(p.Std, 2.0);
  EXPECT_EQ(p.Prior, 33.0);
  EXPECT_EQ(p.SavedValue, 33.0);
  EXPECT_EQ(p.NormID, 2);  // the extra parameter's prior norm: fourth of the five IDs
  EXPECT_EQ(mesh.Nodes[3].Y, 30.0);
  EXPECT_EQ(mesh.Nodes[3].RegionID, 1);
  EXPECT_EQ(trimmed((*mesh.ParNames)[0]), "   TxAlt");
  EXPECT_EQ(mesh.NRegions, 1);
  EXPECT_EQ(mesh.Regions[0].NodeIDs, (std::vector<int>{1, 2, 3, 4, 5}));
  // A rectangle [0, 150] x [0, 100]: the model at x = 150 on its border stays.
  ASSERT_EQ(read(mod_lines("10 10 0 g 1 1 1 2 3 0 0 150 100", {1, 2, 3, 4, 5}, 5, b), 5, {3}), "");
  // X runs 0, 50, 100, 150, 200, so only the last model falls outside and the numbering of the
  // first four is unchanged.
  EXPECT_EQ(mesh.NNodes, 4);
  EXPECT_EQ(mesh.Nodes[3].X, 150.0);
  EXPECT_EQ(mesh.Nodes[3].Par[0].Value, 33.0);
  // Rotated by 90 degrees the same rectangle covers 0 <= X <= 150, -100 <= Y
  // <= 0: the nodes are those the rotated test keeps (only the first model).
  ASSERT_EQ(read(mod_lines("10 10 90 g 1 1 1 2 3 0 0 150 100", {1, 2, 3, 4, 5}, 5, b), 5, {3}), "");
  EXPECT_EQ(mesh.NNodes, 1);
  // The other four models have Y = 10 to 40, above the rotated rectangle. The first stands on its
  // corner and is kept, with altitude 30.
  EXPECT_EQ(mesh.Nodes[0].Par[0].Value, 30.0);
  // The rectangle starts at X = 1000 while the models end at 200. An empty selection is fatal for
  // a model mesh, unlike the forward mesh, which is returned empty without a message.
  EXPECT_EQ(read(mod_lines("10 10 0 g 1 1 1 2 3 1000 0 150 100", {1, 2, 3, 4, 5}, 5, b), 5, {3}),
            msg("Error in .mod file " + (dir / "m.mod").string() +
                ". No data files left after survey resize. Change the rectangle defining the resized area"));
}

TEST_F(ModelMesh, LayeredMeshOnTheModels) {
  std::vector<TBLOCK> b;
  // Only the last layer's value differs between models (4, 5, 6), which makes the bottom nodes
  // distinguishable.
  for (int m = 0; m < 3; ++m) b.push_back(block(10.0 * m, 0, 100, {1, 2, 3, 4.0 + m}, {10, 20, 30}));
  ASSERT_EQ(read(mod_lines("2 3 1", {1, 2, 3}, 1, b), 1, {1}), "");
  // Nodes are numbered down each model before the next: layer k of model m (both from 1) is node
  // 4(m - 1) + k. Quads fill the gaps between neighbours, (3 - 1) x (4 - 1) = 6.
  ASSERT_EQ(mesh.NNodes, 12);
  ASSERT_EQ(mesh.NCells, 6);
  EXPECT_EQ(mesh.Cells[0].CellType, 9);
  // The quad starts at the lower left and runs lower right, upper right, upper left: layer 2 of
  // models 1 and 2 (nodes 2, 6), then layer 1 of models 2 and 1 (nodes 5, 1).
  EXPECT_EQ(vertices(0), (std::vector<int>{2, 6, 5, 1}));
  EXPECT_EQ(vertices(5), (std::vector<int>{8, 12, 11, 7}));
  // Node 12 is layer 4 of model 3, whose value is 4 + 2 = 6. Its norm is the first of the three
  // header IDs, the prior norm.
  EXPECT_EQ(mesh.Nodes[11].Par[0].Value, 6.0);
  EXPECT_EQ(mesh.Nodes[11].Par[0].NormID, 2);
  EXPECT_EQ(mesh.Nodes[4].X, 10.0);
  // Layer nodes at the middle of each layer, the half-space one thickness
  // below the middle of the layer above.
  EXPECT_EQ((std::vector<double>{mesh.Nodes[0].Z, mesh.Nodes[1].Z, mesh.Nodes[2].Z, mesh.Nodes[3].Z}),
            (std::vector<double>{95, 80, 55, 25}));
  // Vertices carry their own coordinates besides the node ID. This one is node 6, layer 2 of model
  // 2: 100 - 10 - 20/2 = 80.
  EXPECT_EQ(mesh.Cells[0].Vertices[1].Z, 80.0);
  // The leading blank belongs to the expected name; trimmed() leaves it in place.
  EXPECT_EQ(trimmed((*mesh.ParNames)[0]), " Res_#");
  // Thicknesses 10 and 20 over a half-space at Z = 100.
  ASSERT_EQ(read(mod_lines("t", {1}, 1, {block(0, 0, 100, {1, 2, 3}, {10, 20})}), 1, {1}), "");
  // 100 - 10/2 = 95, then 100 - 10 - 20/2 = 80. The half-space has no thickness of its own and
  // takes the 20 above it: 80 - 20 = 60.
  EXPECT_EQ((std::vector<double>{mesh.Nodes[0].Z, mesh.Nodes[1].Z, mesh.Nodes[2].Z}),
            (std::vector<double>{95, 80, 60}));
  // One model of four layers: three lines; of one layer: a vertex at the top.
  ASSERT_EQ(read(mod_lines("t", {1}, 1, {block(0, 0, 100, {1, 2, 3, 4}, {10, 20, 30})}), 1, {1}), "");
  ASSERT_EQ(mesh.NCells, 3);
  EXPECT_EQ(mesh.Cells[2].CellType, 3);
  // With no second model there is nothing to span a quad, so each cell is a line from a layer node
  // to the one below.
  EXPECT_EQ(vertices(2), (std::vector<int>{3, 4}));
  ASSERT_EQ(read(mod_lines("t", {1}, 1, {block(0, 0, 100, {7}, {})}), 1, {1}), "");
  ASSERT_EQ(mesh.NCells, 1);
  EXPECT_EQ(mesh.Cells[0].CellType, 1);
  EXPECT_EQ(mesh.Nodes[0].Z, 100.0);
  // No data-set lines: the one block is read all the same; an unreadable
  // value ends with the end-of-file message.
  ASSERT_EQ(read(mod_lines("t", {}, 1, {block(0, 0, 100, {7, 8}, {4})}), 1, {1}), "");
  EXPECT_EQ(mesh.NNodes, 2);
  std::vector<std::string> bad = mod_lines("t", {1}, 1, {block(0, 0, 100, {7, 8}, {4})});
  bad[5] = " seven 0.5";
  EXPECT_EQ(read(bad, 1, {1}), msg("Error in .mod file " + (dir / "m.mod").string() +
                                   ". End of file encountered before end of reading"));
  // An extra parameter held by a layered mesh keeps the default record.
  ASSERT_EQ(read(mod_lines("t", {1}, 5, {with_extra(block(0, 0, 100, {7, 8}, {4}), 30)}), 5, {1, 3}), "");
  EXPECT_EQ(mesh.Nodes[1].Par[0].Value, 8.0);
  // NPar is 2, so each node has a slot for the altitude, but the 30 in the file is not copied into
  // layer nodes: value, STD and norm ID all stay zero.
  EXPECT_EQ(mesh.Nodes[1].Par[1].Value, 0.0);
  EXPECT_EQ(mesh.Nodes[1].Par[1].Std, 0.0);
  EXPECT_EQ(mesh.Nodes[1].Par[1].NormID, 0);
}

TEST_F(ModelMesh, ConnectivityOneWithoutGridReadsTheMeshDetails) {
  // The third number, 5, is then checked as a norm ID, and an ID above NNorms is refused, so the
  // count must be at least 5 before the read.
  MVOXELVARIABLES::NNorms = 10;  // trial C takes "2 1 5" as norm IDs
  std::vector<TBLOCK> b = {block(0, 0, 0, {1, 2, 3, 4, 5}, {1, 1, 1, 1}),
                           block(10, 0, 0, {1, 2, 3, 4, 5}, {1, 1, 1, 1})};
  // (Seven numbers read as form 4 too: a survey rectangle of one point.)
  ASSERT_EQ(read(mod_lines("2 1 5 0.0 0.0 0 0", {1, 2}, 1, b), 1, {1}, 1), "");
  EXPECT_EQ((std::vector<int>{mesh.Nx, mesh.Ny, mesh.Nz}), (std::vector<int>{2, 1, 5}));
  EXPECT_EQ(fatal_message([&] { MVC::MVOXELBUILDNEARESTNEIGHBORTREE(mesh); }), "");
  const std::string name = (dir / "m.mod").string();
  // The header now announces 4 nodes along z, but the first model still has 5 layers, and the two
  // must agree.
  EXPECT_EQ(read(mod_lines("2 1 4 0.0 0.0 0 0", {1, 2}, 1, b), 1, {1}, 1),
            msg("Error in .mod file " + name +
                ". Error in reading the number of layers of 1st model. It should be equal to the number of z "
                "nodes indicated in the header."));
  // A plain title supplies none of the seven numbers, which are required when connectivity is 1
  // and no grid is named.
  EXPECT_EQ(read(mod_lines("title", {1, 2}, 1, b), 1, {1}, 1),
            msg("Error in reading mesh details in mesh header for file " + name +
                ". Mandatory mesh details for connectivity 1: Nx,Ny,Nz,theta,x0,y0,z0."));
}

TEST_F(ModelMesh, RegularGridOverTheSurveyArea) {
  // Three columns at x = 0, 10, 20 and two rows at y = 0, 10. Each value line is one row, starting
  // at y = 0.
  modfile_test::write_lines(dir / "grid.txt",
                            {"t", "3 2", "0 20", "0 10", "0 0", "100 101 102", "103 104 105"});
  // Two models: the box of their positions is 20 x 10; every column takes the
  // first model's values.
  std::vector<TBLOCK> b = {block(0, 0, 50, {7, 8}, {4}), block(20, 10, 50, {1, 2}, {6})};
  ASSERT_EQ(read(mod_lines("10 10 0 grid.txt 1 1 1", {1, 2}, 1, b), 1, {1}, 1), "");
  // With spacings of 10, Nx = 20/10 + 1 = 3 and Ny = 10/10 + 1 = 2. Nz is the layer count of the
  // first model.
  EXPECT_EQ((std::vector<int>{mesh.Nx, mesh.Ny, mesh.Nz}), (std::vector<int>{3, 2, 2}));
  ASSERT_EQ(mesh.NNodes, 12);
  ASSERT_EQ(mesh.NCells, 2);
  EXPECT_EQ(mesh.Cells[0].CellType, 12);
  // Layers are numbered fastest, then x, then y, so layer k of column (i, j) is node ((j - 1) x 3
  // + i - 1) x 2 + k. The four lower corners come first (2, 4, 10, 8), then the upper ones above
  // them.
  EXPECT_EQ(vertices(0), (std::vector<int>{2, 4, 10, 8, 1, 3, 9, 7}));
  // Node 9: column (2, 2) at (10, 10), top 104, first layer 2 below it.
  EXPECT_EQ(mesh.Nodes[8].X, 10.0);
  EXPECT_EQ(mesh.Nodes[8].Y, 10.0);
  EXPECT_EQ(mesh.Nodes[8].Z, 102.0);
  // The half-space node lies one thickness of the first model below the node above it: 102 - 4 =
  // 98. The second model's thickness 6 plays no part.
  EXPECT_EQ(mesh.Nodes[9].Z, 98.0);
  EXPECT_EQ(mesh.Nodes[9].Par[0].Value, 8.0);
  // Node 11 is the top layer at (20, 10), exactly where the second model stands with value 1. It
  // still holds 7, because that model only widens the box.
  EXPECT_EQ(mesh.Nodes[10].Par[0].Value, 7.0);
  // The rewritten header reads back: the seven grid details first.
  EXPECT_EQ(fatal_message([&] { MVC::MVOXELBUILDNEARESTNEIGHBORTREE(mesh); }), "");
  EXPECT_EQ(mesh.GridX, (std::vector<double>{0, 10, 20}));
  // A 60-layer column: the header keeps all 60 depths after the grid name.
  std::vector<double> rho(60, 5.0), t(59, 2.0);
  // One model alone would give a box of no extent, so the rectangle in the header supplies the 20
  // x 10 area.
  ASSERT_EQ(read(mod_lines("10 10 0 grid.txt 1 1 1 0 0 20 10", {1}, 1, {block(0, 0, 50, rho, t)}), 1, {1}, 1),
            "");
  EXPECT_EQ(mesh.NNodes, 6 * 60);
  EXPECT_EQ(fatal_message([&] { MVC::MVOXELBUILDNEARESTNEIGHBORTREE(mesh); }), "");
  ldio::ListReader back(mesh.Header, ldio::ListReader::Mode::PathSafe);
  std::vector<double> items;
  // Nine numbers stand before the grid name, the seven grid details among them. They are read only
  // to move past them.
  for (int k = 0; k < 9; ++k) {
    double v = 0.0;
    ASSERT_EQ(back.read(v), ldio::Status::Ok);
  }
  std::string grid_name;
  ASSERT_EQ(back.read(grid_name), ldio::Status::Ok);
  // The loop ends at the first item that does not read as a number or at the end of the header, so
  // the size check below also catches a list cut short.
  for (double v = 0.0; back.read(v) == ldio::Status::Ok;) items.push_back(v);
  ASSERT_EQ(items.size(), 60u);
  EXPECT_EQ(items[0], -1.0);
  // Layer 59 has its middle at -(58 x 2 + 1) = -117, and the half-space lies one thickness of 2
  // lower.
  EXPECT_EQ(items[59], -119.0);
}

TEST_F(ModelMesh, TruncatedAndCorruptedCopies) {
  // The grid file itself stays intact, so the damaged copies of the second model file can still
  // get as far as the grid steps.
  modfile_test::write_lines(dir / "grid.txt",
                            {"t", "3 2", "0 20", "0 10", "0 0", "100 101 102", "103 104 105"});
  const MTMODID::TMODIDEXTENDED d = descriptor(1);
  const std::vector<std::vector<std::string>> files = {
      mod_lines("2 3 1", {1, 2}, 1, {block(0, 0, 100, {1, 2}, {10}), block(5, 0, 100, {1, 2}, {10})}),
      mod_lines("10 10 0 grid.txt 1 1 1", {1, 2}, 1,
                {block(0, 0, 50, {7, 8}, {4}), block(20, 10, 50, {1, 2}, {6})})};
  for (std::size_t f = 0; f < files.size(); ++f)
    modfile_test::truncated_and_corrupted(*this, files[f], files[f].size(), [&](const std::string& name) {
      // A damaged copy can stop the reader part way, so every call starts from a new mesh.
      mesh = MVC::MODELVOXELMESH{};
      mesh.NPar = 1;
      // The file index doubles as the connectivity: file 0 is read as columns on the models, file
      // 1 as a regular grid.
      mesh.Connectivity = static_cast<int>(f);
      MVC::allocate_parameter_lists(mesh, 1);
      (*mesh.ParTypes)[0] = 1;
      mesh.FileName = name;
      MVOXELINPUTOUTPUT::MVOXELREADMODFILEASMODELMESH(mesh, d);
    });
}

// ---------------------------------------------------------------- constraints

struct ConstraintMesh : modfile_test::ModFileTest {
  MVC::CONSTRAINTVOXELMESH mesh;
  // The file name is an argument because the tests use both .mod and .mo2 files, whose layer lines
  // describe lateral neighbours differently.
  std::string read(const std::string& file_name, const std::vector<std::string>& lines, int type,
                   std::vector<int> partypes) {
    mesh = MVC::CONSTRAINTVOXELMESH{};
    mesh.ID = 1;
    mesh.NPar = static_cast<int>(partypes.size());
    MVC::allocate_parameter_lists(mesh, mesh.NPar);
    *mesh.ParTypes = std::move(partypes);
    mesh.FileName = file(file_name, lines);
    const MTMODID::TMODIDEXTENDED d = descriptor(type);
    return fatal_message([&] { MVOXELINPUTOUTPUT::MVOXELREADMODFILEASCONSTRAINTMESH(mesh, d); });
  }
};

// Four two-layer models of ".mod" lines: vertical 0.3 and laterals 0.2.
std::vector<TBLOCK> four_models() {
  std::vector<TBLOCK> b;
  for (int m = 0; m < 4; ++m) {
    TBLOCK x = block(10.0 * m, 0, 100, {1, 2}, {10});
    // The first line holds value, STD, vertical STD and two lateral STDs. The last layer has
    // nothing below it, so its line goes straight from the STD to the laterals.
    x.layers = {" 100 0.5 0.3 0.2 0.2", " 100 0.5 0.25 0.25"};
    b.push_back(x);
  }
  return b;
}

TEST_F(ConstraintMesh, ModNeighbourRule) {
  ASSERT_EQ(read("c.mod", mod_lines("1 2 3", {1, 2, 3, 4}, 1, four_models(), 3), 1, {1}), "");
  EXPECT_EQ(mesh.NNodes, 8);
  const std::vector<std::pair<int, int>> fourteen = {{1, 2}, {1, 3}, {1, 5}, {2, 4}, {2, 6}, {3, 4}, {3, 5},
                                                     {3, 7}, {4, 6}, {4, 8}, {5, 6}, {5, 7}, {6, 8}, {7, 8}};
  // Each node lists its vertical partner first, then the same layer in the next model and the one
  // after. Four verticals, 3 x 2 links to the next model and 2 x 2 to the second next make 14.
  EXPECT_EQ(ends(mesh), fourteen);
  EXPECT_EQ(mesh.NCells, 14);
  const MVC::CONSTRVALUE& vertical = mesh.Cells[0].Values[0];
  const MVC::CONSTRVALUE& lateral = mesh.Cells[2].Values[0];
  // The header IDs are prior, vertical, lateral, so a vertical cell takes the second and a lateral
  // cell the third.
  EXPECT_EQ(vertical.NormID, 2);
  EXPECT_EQ(vertical.Std, 0.3);
  EXPECT_EQ(lateral.NormID, 3);
  EXPECT_EQ(lateral.Std, 0.2);
  EXPECT_EQ(mesh.Cells[4].Values[0].Std, 0.25);
  EXPECT_EQ((std::vector<int>{vertical.ConstrType, vertical.ParID1, vertical.ParID2, vertical.ParType1}),
            (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(mesh.Cells[0].CellType, 3);
  // Cell 2 joins nodes 1 and 5. Node 5 is the first layer of model 3, at X = 20 and 100 - 10/2 =
  // 95.
  EXPECT_EQ(mesh.Cells[2].Vertices[1].X, 20.0);
  EXPECT_EQ(mesh.Cells[2].Vertices[1].Z, 95.0);
  EXPECT_EQ(mesh.Header, (dir / "c.mod").string() + " Constraints");
  EXPECT_EQ(mesh.NConstrPar, 1);
  ASSERT_EQ(read("c.mod", mod_lines("1 2 3", {1, 2, 3, 4}, 1, four_models(), 2), 1, {1}), "");
  // With 2 as the last argument of mod_lines each model reaches only the next one: 4 verticals + 3
  // x 2 laterals. With 1 no laterals remain.
  EXPECT_EQ(mesh.NCells, 10);
  ASSERT_EQ(read("c.mod", mod_lines("1 2 3", {1, 2, 3, 4}, 1, four_models(), 1), 1, {1}), "");
  EXPECT_EQ(ends(mesh), (std::vector<std::pair<int, int>>{{1, 2}, {3, 4}, {5, 6}, {7, 8}}));
  // One model of four layers: its three vertical cells.
  ASSERT_EQ(
      read("c.mod", mod_lines("1 2 3", {1}, 1, {block(0, 0, 0, {1, 2, 3, 4}, {1, 1, 1}, " 0.1")}, 3), 1, {1}),
      "");
  EXPECT_EQ(ends(mesh), (std::vector<std::pair<int, int>>{{1, 2}, {2, 3}, {3, 4}}));
}

TEST_F(ConstraintMesh, Mo2OffsetsAndShortLists) {
  // Type 7: two layer parameters (codes 1 and 5). Model 1's first layer:
  // offsets 1 and 3 for the first parameter, one lateral for the second.
  std::vector<TBLOCK> b;
  for (int m = 0; m < 4; ++m) {
    TBLOCK x = block(10.0 * m, 0, 100, {1, 2}, {10});
    x.extra = {" 30 2"};
    // The lines run through both layers of the first parameter, then both of the second. The
    // closing 0 is the number of lateral neighbours, so by default there are none.
    x.layers = {" 1 0.5 0.3 0", " 1 0.5 0", " 1 0.5 0.6 0", " 1 0.5 0"};
    b.push_back(x);
  }
  // After the vertical STD 0.3 come the count 2, the offsets 1 and 3, then their STDs 0.2 and 0.4.
  // Commas separate items as well as blanks do.
  b[0].layers[0] = "100, 0.5, 0.3, 2, 1, 3, 0.2, 0.4";
  b[0].layers[2] = " 100 0.5 0.6 1 1 0.7";
  ASSERT_EQ(read("c.mo2", mod_lines("1 2 3 1 2 3 1 1", {1, 2, 3, 4}, 7, b, 2), 7, {1, 5}), "");
  // Offsets count models, not nodes: from layer 1 of model 1, offset 1 leads to model 2 (node 3)
  // and offset 3 to model 4 (node 7).
  EXPECT_EQ(ends(mesh), (std::vector<std::pair<int, int>>{{1, 2}, {1, 3}, {1, 7}, {3, 4}, {5, 6}, {7, 8}}));
  EXPECT_EQ(mesh.Cells[0].Values[0].Std, 0.3);
  // Both parameters share one cell per node pair, each with its own entry in Values, so the second
  // parameter adds no cells here.
  EXPECT_EQ(mesh.Cells[0].Values[1].Std, 0.6);
  EXPECT_EQ(mesh.Cells[1].Values[0].Std, 0.2);
  EXPECT_EQ(mesh.Cells[2].Values[0].Std, 0.4);
  EXPECT_EQ(mesh.Cells[1].Values[1].Std, 0.7);
  EXPECT_EQ(mesh.Cells[2].Values[1].Std, 0.0);   // beyond the second parameter's list: no constraint
  EXPECT_EQ(mesh.Cells[1].Values[1].NormID, 3);  // lateral norm of the second parameter: sixth ID
  // An offset past the last model ends the run.
  b[1].layers[0] = " 1 0.5 0.3 1 3 0.2";
  // Model 2 plus offset 3 would be model 5, and the file has four.
  EXPECT_EQ(read("c.mo2", mod_lines("1 2 3 1 2 3 1 1", {1, 2, 3, 4}, 7, b, 2), 7, {1, 5}),
            "Error in .mod file " + (dir / "c.mo2").string() +
                ". Neighbour offset     3 of model     2 leads outside " +
                "the file Error in subroutine mVoxelModFileAsConstraintMesh");
}

TEST_F(ConstraintMesh, ExtraParameterMeshWithModelLeftOut) {
  std::vector<TBLOCK> b = {with_extra(block(0, 0, 0, {1}, {}), 1), with_extra(block(50, 50, 0, {1}, {}), 2),
                           with_extra(block(60, 0, 0, {1}, {}), 3), with_extra(block(100, 5, 0, {1}, {}), 4)};
  ASSERT_EQ(read("e.mod", mod_lines("10 10 0 g 1 1 1 2 3 0 0 100 10", {1, 2, 3, 4}, 5, b, 2), 5, {3}), "");
  EXPECT_EQ(mesh.NNodes, 3);
  EXPECT_EQ(mesh.Nodes[1].X, 60.0);
  // Neighbours follow the order in the file. Model 2 is outside the rectangle, so its links to
  // models 1 and 3 disappear and model 1 is not joined to model 3 instead. Models 3 and 4, now
  // nodes 2 and 3, stay linked.
  EXPECT_EQ(ends(mesh), (std::vector<std::pair<int, int>>{{2, 3}}));
  EXPECT_EQ(mesh.Cells[0].Values[0].Std, 0.1);
  EXPECT_EQ(mesh.Cells[0].Values[0].NormID, 3);  // the extra parameter's lateral norm: fifth ID
  EXPECT_EQ(trimmed((*mesh.ParNames)[0]), "   TxAlt");
  // A single model: no cells.
  ASSERT_EQ(read("e.mod", mod_lines("t", {1}, 5, {b[0]}, 2), 5, {3}), "");
  // One node per model leaves no vertical cells, and one model leaves no lateral ones.
  EXPECT_EQ(mesh.NCells, 0);
  EXPECT_EQ(mesh.NNodes, 1);
}

TEST_F(ConstraintMesh, RegularGridNeighbours) {
  modfile_test::write_lines(dir / "grid.txt",
                            {"t", "3 2", "0 20", "0 10", "0 0", "100 101 102", "103 104 105"});
  TBLOCK x = block(0, 0, 50, {7, 8}, {4});
  x.layers = {" 7 0.5 0.3 0.2", " 8 0.5 0"};  // the half-space's lateral STD is 0
  ASSERT_EQ(read("g.mod", mod_lines("10 10 0 grid.txt 1 2 3 0 0 20 10", {1}, 1, {x}), 1, {1}), "");
  EXPECT_EQ(mesh.NNodes, 12);
  // On 3 x 2 columns of two layers there are 2 x 2 x 2 = 8 cells along the first axis, 3 x 1 x 2 =
  // 6 along the second and 6 vertical ones.
  ASSERT_EQ(mesh.NCells, 20);
  const std::vector<std::pair<int, int>> e = ends(mesh);
  const std::vector<std::pair<int, int>> first(e.begin(), e.begin() + 5);
  // On a grid the order differs from the column rule: first axis, second axis, then the layer
  // below. One column on along x is 2 nodes further, one row on along y is 6.
  EXPECT_EQ(first, (std::vector<std::pair<int, int>>{{1, 3}, {1, 7}, {1, 2}, {2, 4}, {2, 8}}));
  EXPECT_EQ(mesh.Cells[0].Values[0].Std, 0.2);
  EXPECT_EQ(mesh.Cells[0].Values[0].NormID, 3);
  // Along the second axis an active STD is slightly larger than along the first. EXPECT_EQ
  // compares exactly, so the added constant needs all its digits.
  EXPECT_EQ(mesh.Cells[1].Values[0].Std, 0.2 + 0.0010000000474974513);
  EXPECT_EQ(mesh.Cells[2].Values[0].Std, 0.3);
  EXPECT_EQ(mesh.Cells[2].Values[0].NormID, 2);
  EXPECT_EQ(mesh.Cells[4].Values[0].Std, 0.0);  // an inactive constraint stays inactive along v
  EXPECT_EQ(mesh.Nodes[8].Z, 102.0);
}

TEST_F(ConstraintMesh, CellsJoinTheNodesOfTheModelMeshOfTheSameFile) {
  // A regular grid and columns on the models, each read as model mesh and as
  // constraint mesh: every cell passes the constraint-mesh check.
  modfile_test::write_lines(dir / "grid.txt",
                            {"t", "3 2", "0 20", "0 10", "0 0", "100 101 102", "103 104 105"});
  const MTMODID::TMODIDEXTENDED d = descriptor(1);
  // The closing check takes no arguments and works on these module variables, so the meshes are
  // built inside them and not as locals.
  MVOXELVARIABLES::NModelMeshes = 1;
  for (int connectivity : {1, 0}) {
    // A layered constraint mesh takes a grid whenever its file names one.
    const std::string header = connectivity == 1 ? "10 10 30 grid.txt 1 2 3 -5 -5 30 30" : "1 2 3";
    const std::string f = file("s.mod", mod_lines(header, {1, 2, 3, 4}, 1, four_models(), 3));
    MVOXELVARIABLES::MVMesh.assign(1, {});
    MVOXELVARIABLES::CVMesh.assign(1, {});
    // The references are taken only after both assign() calls, which replace the elements and
    // would leave earlier references dangling.
    MVC::MODELVOXELMESH& m = MVOXELVARIABLES::MVMesh[0];
    MVC::CONSTRAINTVOXELMESH& c = MVOXELVARIABLES::CVMesh[0];
    m.ID = c.ID = 1;
    m.NPar = c.NPar = 1;
    m.Connectivity = connectivity;
    MVC::allocate_parameter_lists(m, 1);
    (*m.ParTypes)[0] = 1;
    // The constraint mesh uses the parameter lists of the model mesh, so these must be allocated
    // first.
    MVC::share_parameter_lists(c, m);
    m.FileName = c.FileName = f;
    ASSERT_EQ(fatal_message([&] {
                MVOXELINPUTOUTPUT::MVOXELREADMODFILEASMODELMESH(m, d);
                MVOXELINPUTOUTPUT::MVOXELREADMODFILEASCONSTRAINTMESH(c, d);
              }),
              "");
    // The 30 x 30 rectangle at spacing 10 gives 30/10 + 1 = 4 columns each way, times two layers.
    // Without a grid it is four models times two layers.
    EXPECT_EQ(m.NNodes, connectivity == 1 ? 4 * 4 * 2 : 8);
    EXPECT_EQ(c.NNodes, m.NNodes);
    EXPECT_EQ(fatal_message([] { MVOXELINTERFACEMODELSPACES::MVOXELCHECKCONSTRAINTMESHES(); }), "");
  }
  // These variables outlive the test, so they are emptied again for whatever runs next in the same
  // process.
  MVOXELVARIABLES::MVMesh.clear();
  MVOXELVARIABLES::CVMesh.clear();
  MVOXELVARIABLES::NModelMeshes = 0;
}

TEST_F(ConstraintMesh, EndOfFileNamesTheLine) {
  std::vector<std::string> lines = mod_lines("1 2 3", {1, 2}, 1, {four_models()[0], four_models()[1]}, 2);
  lines.resize(13);  // block 2 ends before its thickness line, line 14
  // The line number is printed in a fixed width, so the run of blanks before 14 is part of the
  // expected text.
  EXPECT_EQ(read("c.mod", lines, 1, {1}),
            "Error in .mod file " + (dir / "c.mod").string() +
                ". End of file encountered before end of reading at line         14 Error in subroutine "
                "mVoxelModFileAsConstraintMesh");
  // The file declares model type 5 while the descriptor was built for type 1. The reader compares
  // the two and stops.
  EXPECT_EQ(read("c.mod", mod_lines("1 2 3", {1, 2}, 5, {four_models()[0], four_models()[1]}, 2), 1, {1}),
            "Error in .mod file " + (dir / "c.mod").string() +
                ". the .mod model type   5 differs from the mesh model type   1 Error in subroutine "
                "mVoxelModFileAsConstraintMesh");
}

TEST_F(ConstraintMesh, TruncatedAndCorruptedCopies) {
  modfile_test::write_lines(dir / "grid.txt",
                            {"t", "3 2", "0 20", "0 10", "0 0", "100 101 102", "103 104 105"});
  const MTMODID::TMODIDEXTENDED d = descriptor(1);
  // One file for each way of placing nodes: columns on the models with the neighbour rule, and a
  // regular grid.
  const std::vector<std::vector<std::string>> files = {
      mod_lines("1 2 3", {1, 2, 3, 4}, 1, four_models(), 3),
      mod_lines("10 10 0 grid.txt 1 2 3", {1, 2}, 1, {four_models()[0], four_models()[1]})};
  for (const std::vector<std::string>& lines : files)
    modfile_test::truncated_and_corrupted(*this, lines, lines.size(), [&](const std::string& name) {
      mesh = MVC::CONSTRAINTVOXELMESH{};
      mesh.ID = 1;
      mesh.NPar = 1;
      MVC::allocate_parameter_lists(mesh, 1);
      (*mesh.ParTypes)[0] = 1;
      mesh.FileName = name;
      MVOXELINPUTOUTPUT::MVOXELREADMODFILEASCONSTRAINTMESH(mesh, d);
    });
}

}  // namespace
