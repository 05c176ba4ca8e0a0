// Mesh files read into the voxel records: VTK model, constraint and forward
// meshes, broken copies ending with their messages, and regular meshes
// completed from an elevation grid.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/test_files.hpp"
#include "support/fatal_message.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelinputoutput.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace {

namespace MV = MVOXELVARIABLES;
namespace MVC = MVOXELCLASSES;
namespace fs = std::filesystem;
using MVOXELINPUTOUTPUT::MVOXELREADMESH;

std::string fixture(const std::string& name) { return slurp(std::string(TEST_DATA_DIR) + "/read/" + name); }

// Mesh names are held padded with blanks to 1024 characters, and a longer one would be cut. The
// messages quote the bare name, so the reader drops the padding itself.
void set_name(MVC::VOXELMESH& m, const std::string& path) {
  m.FileName = path;
  m.FileName.resize(1024, ' ');
}

// Fills in what the reader must know before it opens the mesh file. loglin has one entry per
// parameter and so sets how many arrays the file must hold; 0 marks a parameter whose starting and
// prior values must be above zero, 1 a linear one that may be negative. nregions is the highest
// region ID accepted, and connectivity 1 makes the reader look for node counts in the header.
MVC::MODELVOXELMESH model_mesh(const std::string& path, std::vector<int> loglin, int nregions,
                               int connectivity = 0) {
  MVC::MODELVOXELMESH m;
  set_name(m, path);
  m.NPar = static_cast<int>(loglin.size());
  MVC::allocate_parameter_lists(m, m.NPar);
  *m.LogLin = loglin;
  m.NRegions = nregions;
  m.Regions.resize(static_cast<std::size_t>(nregions));
  m.Connectivity = connectivity;
  return m;
}

// dim picks the rules: cell type 5 for 2, cell types 11 and 1 with grouping into 1D models for 1.
// In the 1D case ndatafiles must equal the number of models found.
MVC::FORWARDVOXELMESH forward_mesh(const std::string& path, int dim, int ndatafiles) {
  MVC::FORWARDVOXELMESH f;
  set_name(f, path);
  f.Dimensionality = dim;
  f.NDataFiles = ndatafiles;
  f.NPar = 2;
  f.NExtra = 1;
  return f;
}

// The parameter is the base class, so one helper serves model, constraint and forward meshes. An
// empty string means the mesh was read.
std::string read(MVC::VOXELMESH& m) {
  return test_support::fatal_message([&] { MVOXELREADMESH(m); });
}

struct ReadMesh : testing::Test {
  fs::path dir;
  fs::path cwd = fs::current_path();
  void SetUp() override {
    dir = make_scratch_dir("voxel_read_mesh");
    fs::current_path(dir);
    // Norm IDs in the mesh files are checked against this count, so 1 and 2 pass while 0 or 3 end
    // in a message.
    MV::NNorms = 2;
  }
  void TearDown() override {
    // The folder is left before it is removed: a process standing in a deleted folder could no
    // longer ask for its current path, which the next fixture does when it is built.
    fs::current_path(cwd);
    fs::remove_all(dir);
  }
  static void write(const std::string& name, const std::string& text) { std::ofstream(name) << text; }
};

TEST_F(ReadMesh, ModelMeshOfFiveComponents) {
  MVC::MODELVOXELMESH m = model_mesh(std::string(TEST_DATA_DIR) + "/read/model5.vtk", {0, 1}, 2);
  ASSERT_EQ(read(m), "");
  EXPECT_EQ(m.VersionLine.substr(0, 26), "# vtk DataFile Version 3.0");
  EXPECT_EQ(m.Header.substr(0, 25), "A cube of two parameters ");
  EXPECT_EQ(m.Header.size(), 2048u);
  ASSERT_EQ(m.NNodes, 8);
  ASSERT_EQ(m.NCells, 1);
  EXPECT_EQ(m.Nodes[4].Z, -10.0);
  EXPECT_EQ(m.Nodes[3].X, 10.0);
  const MVC::MESHCELL& c = m.Cells[0];
  EXPECT_EQ(c.CellType, 12);
  ASSERT_EQ(c.NVertices, 8);
  std::vector<int> ids;
  for (const MVC::MESHVERTEX& v : c.Vertices) ids.push_back(v.NodeID);
  // NodeIDs count from 1 while a VTK file counts points from 0, so 5 here is point 4 in the file.
  // The coordinates of the node are copied into the vertex: entry 2 is node 8, at 10, 10, -10.
  EXPECT_EQ(ids, (std::vector<int>{5, 6, 8, 7, 1, 2, 4, 3}));
  EXPECT_EQ(c.Vertices[2].X, 10.0);
  EXPECT_EQ(c.Vertices[2].Y, 10.0);
  EXPECT_EQ(c.Vertices[2].Z, -10.0);
  // Tuples run over lines, commas separate, the third tuple starts mid-line.
  const double value[8] = {100, 101, 110, 102, 103, 104, 105, 106};
  for (int n = 0; n < 8; ++n) {
    const MVC::MODELPARVALUE& p = m.Nodes[static_cast<std::size_t>(n)].Par[0];
    EXPECT_EQ(p.Value, value[n]) << n;
    EXPECT_EQ(p.SavedValue, value[n]) << n;
    EXPECT_EQ(p.Prior, 100.0);
    EXPECT_EQ(p.Std, 0.5);
    EXPECT_EQ(p.NormID, n < 4 ? 1 : 2);
  }
  // The linear second parameter takes negative values; "1.0E+00" is NormID 1.
  EXPECT_EQ(m.Nodes[0].Par[1].Value, -3.0);
  EXPECT_EQ(m.Nodes[0].Par[1].Prior, -2.0);
  EXPECT_EQ(m.Nodes[0].Par[1].NormID, 1);
  EXPECT_EQ(m.Nodes[7].Par[1].Value, 8.0);
  // The last array decides the regions; each region lists its nodes.
  EXPECT_EQ(m.Nodes[3].RegionID, 2);
  EXPECT_EQ(m.Regions[0].NodeIDs, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(m.Regions[1].NodeIDs, (std::vector<int>{4, 5, 6, 7, 8}));
  EXPECT_EQ(m.Regions[1].NNodes, 5);
  // Array names are padded with blanks to 20 characters.
  EXPECT_EQ((*m.ParNames)[0], "Resistivity         ");
  EXPECT_EQ((*m.ParNames)[1], "Depth               ");
}

TEST_F(ReadMesh, ModelMeshOfElevenComponents) {
  MVC::MODELVOXELMESH m = model_mesh(std::string(TEST_DATA_DIR) + "/read/model11.vtk", {0}, 1);
  ASSERT_EQ(read(m), "");
  for (int n = 0; n < 8; ++n) {
    EXPECT_EQ(m.Nodes[static_cast<std::size_t>(n)].Par[0].Value, 10.0 + n);
    EXPECT_EQ(m.Nodes[static_cast<std::size_t>(n)].Par[0].Prior, 20.0);
    EXPECT_EQ(m.Nodes[static_cast<std::size_t>(n)].RegionID, 1);
  }
  EXPECT_EQ(m.Regions[0].NNodes, 8);
}

TEST_F(ReadMesh, ConstraintMeshTakesItsNodesFromTheLastArray) {
  MVC::CONSTRAINTVOXELMESH m;
  set_name(m, std::string(TEST_DATA_DIR) + "/read/constraint.vtk");
  ASSERT_EQ(read(m), "");
  ASSERT_EQ(m.NCells, 2);
  ASSERT_EQ(m.NConstrPar, 2);
  const MVC::CONSTRAINTCELL& c = m.Cells[1];
  EXPECT_EQ(c.CellType, 3);
  EXPECT_EQ(c.Vertices[1].NodeID, 3);
  // A tuple is Std, NormID, ConstrType, then mesh, node and parameter for both ends. Std, type and
  // parameter IDs are kept per array, hence 0.4 here and 0.6 below, whereas mesh and node IDs
  // exist once per cell.
  EXPECT_EQ(c.Values[0].Std, 0.4);
  EXPECT_EQ(c.Values[0].NormID, 2);
  EXPECT_EQ(c.Values[0].ConstrType, 1);
  EXPECT_EQ(c.Values[0].ParID1, 1);
  EXPECT_EQ(c.Values[1].Std, 0.6);
  EXPECT_EQ(c.Values[1].ConstrType, 2);
  EXPECT_EQ(c.Values[1].ParID1, 2);
  EXPECT_EQ(c.Values[1].ParID2, 2);
  EXPECT_EQ(c.ModelMeshID1, 1);
  EXPECT_EQ(c.NodeID1, 2);
  EXPECT_EQ(c.ModelMeshID2, 1);
  EXPECT_EQ(c.NodeID2, 3);
  EXPECT_EQ(m.Cells[0].NodeID2, 2);
}

TEST_F(ReadMesh, OneDimensionalForwardMeshGroupsItsCells) {
  MVC::FORWARDVOXELMESH f = forward_mesh(std::string(TEST_DATA_DIR) + "/read/forward1d.vtk", 1, 2);
  ASSERT_EQ(read(f), "");
  ASSERT_EQ(f.NCells, 5);
  ASSERT_EQ(f.NOneDModels, 2);
  ASSERT_EQ(f.NOneDModelsRead, 2);
  ASSERT_EQ(f.OneDModels.size(), 2u);
  EXPECT_EQ(f.OneDModels[0].CellIDs, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(f.OneDModels[1].CellIDs, (std::vector<int>{4, 5}));
  EXPECT_EQ(f.OneDModels[1].NLayers, 2);
  EXPECT_EQ(f.OneDModels[1].ModelIDs, (std::vector<int>{2}));
  // Layers are stacked from the surface down, so the depth of a centre is the sum of the
  // thicknesses above plus half its own: 5 + 10 + 15 / 2 = 22.5 for the third cell. Cell 4 starts
  // again at the top, being the first of the second model.
  const double thickness[5] = {5, 10, 15, 5, 10};
  const double zc[5] = {-2.5, -10, -22.5, -2.5, -10};
  for (int c = 0; c < 5; ++c) {
    const MVC::FORWARDMESHCELL& cell = f.Cells[static_cast<std::size_t>(c)];
    EXPECT_EQ(cell.CellType, 11);
    EXPECT_EQ(cell.Thickness, thickness[c]) << c;
    EXPECT_EQ(cell.ZC, zc[c]) << c;
    EXPECT_EQ(cell.XC, c < 3 ? 5.0 : 25.0);
    EXPECT_EQ(cell.YC, 5.0);
    EXPECT_EQ(cell.OneDModelID, c < 3 ? 1 : 2);
    // This is the number of the model's top cell in the mesh: 1 for the first model, 4 for the
    // second.
    EXPECT_EQ(cell.SurfaceCellID, c < 3 ? 1 : 4);
    EXPECT_EQ(cell.Par.size(), 2u);
  }
  // The surface point is the node just below each model's lowest first-cell vertex.
  ASSERT_EQ(f.SurfaceCells.size(), 2u);
  EXPECT_EQ(f.SurfaceCells[0].Vertices[0].NodeID, 1);
  // Node 18 is point 17 in the file, one before point 18, the lowest vertex of cell 4. A file must
  // therefore list the surface point of a model directly before the points of its first cell.
  EXPECT_EQ(f.SurfaceCells[1].Vertices[0].NodeID, 18);
  EXPECT_EQ(f.SurfaceCells[1].Vertices[0].X, 25.0);
  EXPECT_EQ(f.SurfaceCells[1].SurfaceCellID, 2);
  EXPECT_EQ(f.SurfaceCells[1].CellType, 1);
  EXPECT_EQ(f.SurfaceCells[1].Par.size(), 1u);
}

TEST_F(ReadMesh, VertexCellsTakeTheThicknessOfTheModelBefore) {
  // Points 0 to 12 make a surface point and a column of two voxels, 5 and 10 thick; points 13 and
  // 14 are the centres of a second model made of single vertices. The cell section counts 9 + 9 +
  // 2 + 2 = 22 numbers. A vertex has no height, so cells 3 and 4 take 5 and 10 from the cells at
  // the same place in model 1, which works because both models have two cells.
  write("v.vtk",
        "# vtk\nsoundings\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS 15 double\n5 5 0\n"
        "0 0 0 10 0 0 0 10 0 10 10 0\n0 0 -5 10 0 -5 0 10 -5 10 10 -5\n0 0 -15 10 0 -15 0 10 -15 10 10 -15\n"
        "25 5 -2.5 25 5 -10\nCELLS 4 22\n8 5 6 7 8 1 2 3 4\n8 9 10 11 12 5 6 7 8\n1 13\n1 14\n"
        "CELL_TYPES 4\n11 11 1 1\nCELL_DATA 4\nFIELD f 1\nIDs 2 4 int\n1 1\n1 1\n2 3\n2 3\n");
  MVC::FORWARDVOXELMESH f = forward_mesh("v.vtk", 1, 2);
  ASSERT_EQ(read(f), "");
  EXPECT_EQ(f.Cells[2].CellType, 1);
  EXPECT_EQ(f.Cells[2].Thickness, 5.0);
  EXPECT_EQ(f.Cells[3].Thickness, 10.0);
  EXPECT_EQ(f.Cells[3].ZC, -10.0);
  EXPECT_EQ(f.Cells[3].XC, 25.0);
  // Without a voxel first cell, a model keeps the surface point of the model before.
  EXPECT_EQ(f.SurfaceCells[1].Vertices[0].NodeID, 1);
  EXPECT_EQ(f.SurfaceCells[1].Vertices[0].X, 5.0);
}

TEST_F(ReadMesh, TwoDimensionalMeshIsReadToItsDataLine) {
  MVC::FORWARDVOXELMESH f = forward_mesh(std::string(TEST_DATA_DIR) + "/read/forward2d.vtk", 2, 1);
  ASSERT_EQ(read(f), "");
  EXPECT_EQ(f.NNodes, 4);
  EXPECT_EQ(f.NCells, 2);
  EXPECT_EQ(f.NOneDModels, 0);
  EXPECT_TRUE(f.SurfaceCells.empty());
  EXPECT_EQ(f.Cells[1].Vertices[2].NodeID, 4);
}

// A copy of a fixture with one text replaced, read as a mesh of its kind.
struct BROKEN {
  const char* fixture;
  const char* from;
  const char* to;
  const char* message;  // after "Error in mesh file b.vtk"
  // Number of data files given to a forward mesh. It matters for 1D meshes, whose model count is
  // checked against it: 2 suits the fixture, 3 is used to provoke a mismatch or to make room for a
  // model 3.
  int ndatafiles = 2;
};

std::string read_broken(const BROKEN& b) {
  std::string text = fixture(b.fixture);
  const std::size_t at = text.find(b.from);
  // A row whose text is no longer in the fixture returns this note, which matches no expected
  // message. Without it, replace would throw on npos.
  if (at == std::string::npos) return std::string("fixture text not found: ") + b.from;
  text.replace(at, std::string(b.from).size(), b.to);
  std::ofstream("b.vtk") << text;
  const std::string f = b.fixture;
  // Both model fixtures get the parameter and region counts under which the tests above read them
  // without fault, so the replaced text alone causes the message.
  if (f == "model5.vtk") {
    MVC::MODELVOXELMESH m = model_mesh("b.vtk", {0, 1}, 2);
    return read(m);
  }
  if (f == "model11.vtk") {
    MVC::MODELVOXELMESH m = model_mesh("b.vtk", {0}, 1);
    return read(m);
  }
  if (f == "constraint.vtk") {
    MVC::CONSTRAINTVOXELMESH m;
    set_name(m, "b.vtk");
    return read(m);
  }
  MVC::FORWARDVOXELMESH m = forward_mesh("b.vtk", f == "forward2d.vtk" ? 2 : 1, b.ndatafiles);
  return read(m);
}

TEST_F(ReadMesh, BrokenFilesEndWithTheirMessages) {
  // The first tuple of the first array, in the order value, prior, std, norm, region; each variant
  // below changes one number of it. The table keeps pointers from c_str(), so this string must
  // live as long as the table.
  const std::string five = "100 100 0.5 1 1";
  // Some rows adjust the counts to reach the check they mean. Turning a voxel into the vertex cell
  // "1 9" removes 9 numbers and adds 2, hence 45 - 7 = 38 in the CELLS line, while "1 26" with
  // seven zeros keeps the total at 45. Cell 5 then finds no thickness because model 1 has three
  // cells and model 2 has two. The jump of the model ID from 1 to 3 comes with three data files,
  // and the gap is what gets reported.
  const BROKEN table[] = {
      {"model5.vtk", "Ascii", "Binary", ". ASCII keyword is expected in line 3."},
      {"model5.vtk", "DataSet Unstructured_Grid", "DATASET POLYDATA",
       ". Only UNSTRUCTURED_GRID are supported (line 4)."},
      {"model5.vtk", "DataSet Unstructured_Grid", "DATASET",
       ". End of file encountered before end of reading."},
      {"model5.vtk", "Knots 8", "Knots eight", ". Unable to read number of mesh points in line 5."},
      {"model5.vtk", "10 10 0  0 0 -10", "10 10 x  0 0 -10", ". Unable to read the mesh points in line 9."},
      {"model5.vtk", "cells 1 9", "cels 1 9",
       ". Unable to read the number of mesh cells after point section."},
      {"model5.vtk", "cells 1 9", "cells 1 5", ". Unable to read the cell vertexes in line 13."},
      {"model5.vtk", "cells 1 9", "cells 2 9", ". Unable to read the cell vertexes in line 13."},
      {"model5.vtk", "Knots 8 float", "Knots 1000000000 float",
       ". Unable to read the mesh points in line 7."},
      {"forward1d.vtk", "8 13 14 15 16 9 10 11 12", "8 13 14 15 30 9 10 11 12",
       ". node IDs of Cell      3 exceed the node range."},
      {"model5.vtk", "Cell_Types 7", "Types 7",
       ". Unable to read the CELL_TYPES keyword after cell vertexes."},
      {"model5.vtk", "Cell_Types 7\n12", "Cell_Types 7\ntwelve", ". Unable to read cell types."},
      {"model5.vtk", "Cell_Types 7\n12", "Cell_Types 7\n99", ". Unknown cell type 99 of cell      1."},
      {"model5.vtk", "Point_Data 8", "Cell_Data 8",
       ". Wrong data keyword for model mesh. POINT_DATA keyword is expected."},
      {"model5.vtk", "Point_Data 8", "Point_Data 7",
       ". Wrong data number in model mesh. Data number must coincide with point number."},
      {"model5.vtk", "Field FieldData 2", "Lookup FieldData 2", ". Only FIELD data descriptor is supported."},
      {"model5.vtk", "Field FieldData 2", "Field FieldData 1",
       ". The number of arrays of the FIELD data descriptor must be identical to the number of parameter "
       "associated with the model mesh."},
      {"model5.vtk", "Depth 5 8", "Depth five 8",
       ". Unable to read the number of components and/or the number of data of the 2 th array of the FIELD "
       "data "
       "structure."},
      {"model11.vtk", "Res 11 8", "Res 4 8",
       ". Wrong number of components for FIELD data. 5 (or 11) components are required for model meshes: "
       "starting value, prior value, std, normID and regionID.         4components have been found."},
      {"model5.vtk", "Resistivity 5 8", "Resistivity 5 7",
       ". Wrong number of FIELD data: it must be identical to the mesh points."},
      {"model5.vtk", "102,100,0.5,1,1", "102,100,x,1,1", ". Error reading the  1th data array."},
      {"model5.vtk", five.c_str(), "100 100 0.5 0 1",
       ". Error reading the  1th data array. Norm ID of point        1 should be comprised between 1 and  2"},
      {"model5.vtk", five.c_str(), "100 100 0.5 1 3",
       ". Error reading the  1th data array. Region ID of point        1 should be comprised between 1 and  "
       "2"},
      {"model5.vtk", five.c_str(), "100 0 0.5 1 1",
       ". Error reading the  1th data array. Prior value of point        1 should be greater than zero"},
      {"model5.vtk", five.c_str(), "0 100 0.5 1 1",
       ". Error reading the  1th data array. Starting value of point        1 should be greater than zero"},
      {"model5.vtk", five.c_str(), "nan 100 0.5 1 1", ". Error reading the  1th data array."},
      {"constraint.vtk", "3 3\n", "3 5\n", ". Only cell type 3 is allowed for constraint meshes."},
      {"constraint.vtk", "CELL_DATA 2", "POINT_DATA 2",
       ". Wrong data keyword: CELL_DATA keyword is expected."},
      {"constraint.vtk", "CELL_DATA 2", "CELL_DATA 3",
       ". Wrong data number: Data number must coincide with cell number."},
      {"constraint.vtk", "Vertical 10 2", "Vertical 8 2",
       ". Wrong number of components for FIELD data. 9 components are required for constraint meshes: Std, "
       "NormID, ConstrType, ModelMeshID1, NodeID1, ParID1, ModelMeshID2, NodeID2 and ParID2.         "
       "8components "
       "have been found."},
      {"constraint.vtk", "Horizontal 9 2", "Horizontal 9 3",
       ". Wrong number of FIELD data: it must be identical to the mesh cells."},
      {"forward2d.vtk", "5 5\n", "5 3\n", ". Only cell type 5 is allowed for 2D forward meshes."},
      {"forward2d.vtk", "CELL_DATA 2", "CELL_DATA", ". Unable to read data keyword or data number."},
      {"forward1d.vtk", "11\n11\n11\n11\n11\n", "11\n11\n12\n11\n11\n",
       ". Only cell type 11 and 1 are allowed for 1D forward meshes."},
      {"forward1d.vtk", "IDs 3 5", "IDs 1 5",
       ". Wrong number of components for FIELD data. 2 components are required for 1D forward meshes: "
       "OneDModelID and SurfaceCellID.         1components have been found."},
      {"forward1d.vtk", "1 1 7 99 99\n1 1 7\n1 1 7\n", "1 1 7\n2 1 7\n1 1 7\n",
       ". The cells of the forward mesh for 1D computations must be sorted for increasing OneDModelID "
       "values."},
      {"forward1d.vtk", "2 4 7\n2 4 7\n", "1 4 7\n2 4 7\n",
       ". The number of 1D models must coincide to the number of files for forward meshes.", 3},
      {"forward1d.vtk", "1 1 7 99 99\n", "0 1 7\n", ". OneDModelID of cell      1 is below 1."},
      {"forward1d.vtk", "2 4 7\n2 4 7\n", "3 4 7\n3 4 7\n",
       ". The OneDModelIDs skip model      2 (before cell      4): every 1D model needs cells.", 3},
      {"forward1d.vtk", "2 4 7\n2 4 7\n", "2 6 7\n2 4 7\n",
       ". SurfaceCellID of cell      4 lies outside the cells of the mesh."},
      {"forward1d.vtk", "CELLS 5 45\n8 5 6 7 8 1 2 3 4\n8 9 10 11 12 5 6 7 8",
       "CELLS 5 38\n8 5 6 7 8 1 2 3 4\n1 9",
       ". Cell      2 of 1D model      1 has not 8 vertices, and no model before it with as many cells gives "
       "its "
       "thickness."},
      {"forward1d.vtk", "8 26 27 28 29 22 23 24 25", "1 26 0 0 0 0 0 0 0",
       ". Cell      5 of 1D model      2 has not 8 vertices, and no model before it with as many cells gives "
       "its "
       "thickness."},
      {"forward1d.vtk", "8 5 6 7 8 1 2 3 4", "8 5 6 7 8 0 2 3 4",
       ". The first cell of 1D model      1 has point 0 as its lowest vertex: there is no surface point "
       "before "
       "it."},
  };
  for (const BROKEN& b : table)
    EXPECT_EQ(read_broken(b),
              std::string("Error in mesh file b.vtk") + b.message + " Error in subroutine mVoxelReadMesh")
        << b.fixture << ": " << b.from << " -> " << b.to;
}

// A count on the file's last line, without a line end after it, is checked
// against what follows (nothing): refused at once, as with the line end. Before,
// the check passed at the end of the file and the count sized the points
// (std::bad_alloc) or the cell list (8 GB).
TEST_F(ReadMesh, ACountOnTheLastLineIsCheckedAgainstNoBytes) {
  const struct {
    const char* from;
    const char* last;
    const char* message;
  } rows[] = {
      {"Knots 8 float", "Knots 1000000000 double", ". Unable to read the mesh points in line 7."},
      {"cells 1 9", "cells 60 2100000000", ". Unable to read the cell vertexes in line 12."},
  };
  for (const auto& r : rows)
    for (const char* end : {"", "\n"}) {
      const std::string text = fixture("model5.vtk");
      // Everything from the count line onwards is cut off and replaced by the row's own line, so
      // the file ends right after the count. Both line endings must give the same message.
      write("b.vtk", text.substr(0, text.find(r.from)) + r.last + end);
      MVC::MODELVOXELMESH m = model_mesh("b.vtk", {0, 1}, 2);
      EXPECT_EQ(read(m),
                std::string("Error in mesh file b.vtk") + r.message + " Error in subroutine mVoxelReadMesh")
          << r.last << (*end ? " with" : " without") << " a line end";
    }
}

TEST_F(ReadMesh, MissingFileAndRegularHeaders) {
  MVC::MODELVOXELMESH m = model_mesh("x.vtk", {0}, 1);
  EXPECT_EQ(read(m), "The mesh file x.vtk does not exist. Error in subroutine mVoxelReadMesh");
  std::string text = fixture("model11.vtk");
  // l2 is where the second line starts, and rest begins with the line end that closes it. Putting
  // a header between the two swaps the title and leaves the other lines and their numbers as they
  // were.
  const std::size_t l2 = text.find('\n') + 1;
  const std::string rest = text.substr(text.find('\n', l2));
  // 2000 * 2000 * 2000 is 8e9, more than a 32-bit int can count, so the check must come before the
  // product is held in one.
  struct {
    const char* header;
    const char* message;
  } rows[] = {
      {"2000 2000 2000 0 0 0 0 1 1 g.grd", ". Nx*Ny*Nz exceeds the largest mesh."},
      {"A cube",
       ". Unable to read Nx,Ny,Nz node numbers in file header. Numbers mandatory for mesh connectivity = 1."},
  };
  for (const auto& r : rows) {
    std::ofstream("h.vtk") << text.substr(0, l2) << r.header << rest;
    MVC::MODELVOXELMESH h = model_mesh("h.vtk", {0}, 1, 1);
    EXPECT_EQ(read(h),
              std::string("Error in mesh file h.vtk") + r.message + " Error in subroutine mVoxelReadMesh");
  }
  // A regular header naming no more nodes than the file lists reads the file as it is.
  std::ofstream("h.vtk") << text.substr(0, l2) << "2 2 2 0 0 0 0 10 10 none.grd 0 -10" << rest;
  // 2 * 2 * 2 equals the 8 points listed, so the mesh counts as complete and none.grd, which does
  // not exist, is not needed.
  MVC::MODELVOXELMESH h = model_mesh("h.vtk", {0}, 1, 1);
  EXPECT_EQ(read(h), "");
  EXPECT_TRUE(h.Complete);
  EXPECT_EQ(h.Nodes[7].Par[0].Value, 17.0);
}

// Every cut of every fixture at a line end or in mid-line, and every
// fixture with one character spoilt, ends with a message or reads; none crashes.
TEST_F(ReadMesh, TruncatedAndCorruptedCopiesEndWithAMessage) {
  for (const char* name : {"model5.vtk", "model11.vtk", "constraint.vtk", "forward1d.vtk", "forward2d.vtk"}) {
    const std::string text = fixture(name);
    std::vector<std::string> copies;
    for (std::size_t n = 0; n < text.size(); n += 7) copies.push_back(text.substr(0, n));
    for (std::size_t n = 3; n < text.size(); n += 11) {
      std::string c = text;
      // Steps of 11 from position 3 hit odd and even places in turn, so letters and minus signs
      // alternate. An x breaks a number, while a minus may leave it readable with another value.
      c[n] = n % 2 ? 'x' : '-';
      copies.push_back(c);
    }
    for (const std::string& c : copies) {
      std::ofstream("c.vtk") << c;
      std::string msg;
      const std::string f = name;
      if (f.starts_with("model")) {
        MVC::MODELVOXELMESH m = model_mesh(
            "c.vtk", f == "model5.vtk" ? std::vector<int>{0, 1} : std::vector<int>{0}, 2);
        msg = read(m);
      } else if (f == "constraint.vtk") {
        MVC::CONSTRAINTVOXELMESH m;
        set_name(m, "c.vtk");
        msg = read(m);
      } else {
        MVC::FORWARDVOXELMESH m = forward_mesh("c.vtk", f == "forward2d.vtk" ? 2 : 1, 2);
        msg = read(m);
      }
      // A spoilt title or array name can still give a readable mesh, so an empty message is
      // accepted. Any other must have the form of the reader's own faults, with the file name
      // first and the subroutine last.
      if (!msg.empty()) {
        EXPECT_TRUE(msg.starts_with("Error in mesh file c.vtk. ")) << msg;
        EXPECT_TRUE(msg.ends_with(" Error in subroutine mVoxelReadMesh")) << msg;
      }
    }
  }
}

// VTK's own writer: its 4.2 layout reads, its default 5.1 layout (offsets and
// connectivity in place of the cell list) ends at the cell list.
TEST_F(ReadMesh, FilesOfVtksOwnWriter) {
  const std::string script = std::string(TERRASOND_SOURCE_DIR) + "/tests/voxel/vtk_write_model.py";
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no system Python";
  const int rc = std::system(("/usr/bin/python3 " + script + " w42.vtk 42").c_str());
  // The exit status has a meaning just for a process that ended normally, hence WIFEXITED first.
  // Status 77 stands for the absent module; other non-zero results fail at the assertion below.
  if (WIFEXITED(rc) && WEXITSTATUS(rc) == 77) GTEST_SKIP() << "VTK's Python module (python3-vtk9) is absent";
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " w51.vtk 51").c_str()), 0);
  MVC::MODELVOXELMESH m = model_mesh("w42.vtk", {0}, 1);
  ASSERT_EQ(read(m), "");
  EXPECT_EQ(m.NNodes, 8);
  EXPECT_EQ(m.Nodes[6].Y, 10.0);
  EXPECT_EQ(m.Nodes[6].Z, -10.0);
  EXPECT_EQ(m.Cells[0].Vertices[0].NodeID, 5);
  EXPECT_EQ(m.Cells[0].CellType, 12);
  for (int n = 0; n < 8; ++n) {
    EXPECT_EQ(m.Nodes[static_cast<std::size_t>(n)].Par[0].Value, 100.0 + n);
    EXPECT_EQ(m.Nodes[static_cast<std::size_t>(n)].Par[0].Std, 0.3);
  }
  MVC::MODELVOXELMESH m51 = model_mesh("w51.vtk", {0}, 1);
  EXPECT_EQ(read(m51),
            "Error in mesh file w51.vtk. Unable to read the cell vertexes in line 10. Error in subroutine "
            "mVoxelReadMesh");
}

// ------------------------------------------------------------ regular meshes

// The elevation grid: 2 × 2 points over 0..100 in x and y, 100 and 101 at
// y = 0, 102 and 103 at y = 100.
const char* kGrid = "grid\n2 2\n0 100\n0 100\n100 103\n100 101\n102 103\n";

std::string regular_file(const std::string& header, const std::string& points, const std::string& data,
                         int npoints) {
  return "# vtk DataFile Version 3.0\n" + header + "\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS " +
         std::to_string(npoints) + " double\n" + points + "CELLS 1 3\n2 0 1\nCELL_TYPES 1\n3\nPOINT_DATA " +
         std::to_string(npoints) + "\nFIELD FieldData 1\nRes 5 " + std::to_string(npoints) + " double\n" +
         data;
}

struct RegularMesh : ReadMesh {
  // Writes the grid and the mesh and reads the mesh (NPar 1, 2 regions).
  std::string read_regular(const std::string& header, const std::string& points, const std::string& data,
                           int npoints, const char* grid = kGrid) {
    write("grid.grd", grid);
    write("r.vtk", regular_file(header, points, data, npoints));
    // A fresh record for each call, kept in a member so that a test can look at the nodes
    // afterwards, also when the read has failed.
    mesh = model_mesh("r.vtk", {0}, 2, 1);
    return read(mesh);
  }
  MVC::MODELVOXELMESH mesh;
};

// In the default grid the column at 100, 0 has elevation 101 and the one at 0, 100 has 102. With
// offsets -5 and -15 these points are 101 - 5 = 96 and 102 - 15 = 87, that is node 3 (i = 2, j =
// 1, k = 1) and node 6 (i = 1, j = 2, k = 2).
const char* kTwoPoints = "100 0 96\n0 100 87\n";
// The first tuple belongs to node 3, the second to node 6. The two nines after the fifth number
// are extra and must be passed over.
const char* kTwoTuples = "50 60 0.3 1 1\n70 80 0.4 2 2 9 9\n";

TEST_F(RegularMesh, NodesAndCellsCompletedFromTheListedPoints) {
  ASSERT_EQ(read_regular("2 2 2 0 0 0 0 100 100 grid.grd -5 -15", kTwoPoints, kTwoTuples, 2), "");
  EXPECT_FALSE(mesh.Complete);
  ASSERT_EQ(mesh.NNodes, 8);
  ASSERT_EQ(mesh.NCells, 1);
  std::vector<int> ids;
  for (const MVC::MESHVERTEX& v : mesh.Cells[0].Vertices) ids.push_back(v.NodeID);
  // The lower level comes first, then the upper one, each going round the column: with k = 2 the
  // nodes are 2, 4, 8, 6, and with k = 1 they are 1, 3, 7, 5.
  EXPECT_EQ(ids, (std::vector<int>{2, 4, 8, 6, 1, 3, 7, 5}));
  EXPECT_EQ(mesh.Cells[0].CellType, 12);
  // Node n = k + Nz (i - 1) + Nz Nx (j - 1) at the grid elevation of its column plus its offset.
  const double x[8] = {0, 0, 100, 100, 0, 0, 100, 100}, y[8] = {0, 0, 0, 0, 100, 100, 100, 100};
  const double z[8] = {95, 85, 96, 86, 97, 87, 98, 88};
  for (int n = 0; n < 8; ++n) {
    const MVC::MODELMESHNODE& node = mesh.Nodes[static_cast<std::size_t>(n)];
    EXPECT_EQ(node.X, x[n]) << n;
    EXPECT_EQ(node.Y, y[n]) << n;
    EXPECT_EQ(node.Z, z[n]) << n;
  }
  EXPECT_EQ(mesh.Cells[0].Vertices[0].Z, 85.0);
  // Listed nodes 3 and 6; nodes 1, 2 from 3, nodes 4, 5 and (after the last) 7, 8 from 6.
  struct {
    // A node not in the file takes both its prior and its starting value from the prior of the
    // listed node, not from that node's starting value: 60 rather than 50 around node 3. Norm and
    // region are copied, Std becomes -1 and SavedValue stays 0.
    int node;
    double value, prior, std, saved;
    int norm, region;
  } rows[] = {{1, 60, 60, -1, 0, 1, 1}, {2, 60, 60, -1, 0, 1, 1}, {3, 50, 60, 0.3, 50, 1, 1},
              {4, 80, 80, -1, 0, 2, 2}, {5, 80, 80, -1, 0, 2, 2}, {6, 70, 80, 0.4, 70, 2, 2},
              {7, 80, 80, -1, 0, 2, 2}, {8, 80, 80, -1, 0, 2, 2}};
  for (const auto& r : rows) {
    const MVC::MODELMESHNODE& node = mesh.Nodes[static_cast<std::size_t>(r.node - 1)];
    const MVC::MODELPARVALUE& p = node.Par[0];
    EXPECT_EQ(p.Value, r.value) << r.node;
    EXPECT_EQ(p.Prior, r.prior) << r.node;
    EXPECT_EQ(p.Std, r.std) << r.node;
    EXPECT_EQ(p.SavedValue, r.saved) << r.node;
    EXPECT_EQ(p.NormID, r.norm) << r.node;
    EXPECT_EQ(node.RegionID, r.region) << r.node;
  }
  EXPECT_EQ(mesh.Regions[0].NodeIDs, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(mesh.Regions[1].NNodes, 5);
  EXPECT_EQ((*mesh.ParNames)[0], "Res                 ");
  // The mesh's own search structure reads the same header.
  MVC::MVOXELBUILDNEARESTNEIGHBORTREE(mesh);
  std::vector<int> found(1);
  // The nearest node to 99, 1, 86.5 is node 4 at 100, 0, 86. The result is a node number counted
  // from 1, and found has room for the one neighbour asked for.
  MVC::MVOXELNNEIGHBOR(mesh, 99, 1, 86.5, 1, found);
  EXPECT_EQ(found[0], 4);
}

TEST_F(RegularMesh, GridEdgesRotationAndOneColumnGrids) {
  // A column beyond the grid takes the elevation of the nearest edge point.
  ASSERT_EQ(read_regular("2 1 1 0 0 0 0 300 100 grid.grd -5", "300 0 96\n", "50 60 0.3 1 1\n", 1), "");
  EXPECT_EQ(mesh.Nodes[1].Z, 96.0);
  // With a single node in y and z there is no volume to span, so the mesh has nodes and no cells.
  // Node 1 is not in the file and takes the prior 60 of node 2.
  EXPECT_EQ(mesh.NCells, 0);
  EXPECT_EQ(mesh.Nodes[0].Par[0].Value, 60.0);
  // Theta pi/2 turns node (2, 1, k) to (Xmin, Ymin + DeltaX) and node (1, 2, k) to (Xmin - DeltaY, Ymin).
  const std::string theta = "1.5707963267948966";
  ASSERT_EQ(read_regular("2 2 2 " + theta + " 0 0 0 100 100 grid.grd -5 -15", "0 100 97\n-100 0 85\n",
                         kTwoTuples, 2),
            "");
  EXPECT_NEAR(mesh.Nodes[2].X, 0.0, 1e-9);
  EXPECT_NEAR(mesh.Nodes[2].Y, 100.0, 1e-9);
  // The elevation belongs to the turned position: at 0, 100 the grid has 102, giving 97. The other
  // listed point, at x = -100, lies outside and uses the edge value 100, giving 100 - 15 = 85.
  EXPECT_EQ(mesh.Nodes[2].Z, 97.0);
  EXPECT_EQ(mesh.Nodes[5].Par[0].Value, 70.0);
  // A first offset of 0: the vertical tolerance is a hundredth of the smallest
  // level spacing (0.1 m here). A negative DeltaX counts by its magnitude.
  ASSERT_EQ(read_regular("2 2 2 0 0 0 0 100 100 grid.grd 0 -10", "100 0 101.05\n0 100 92\n", kTwoTuples, 2),
            "");
  // Node 3 lies at 101 - 0 = 101. The listed 101.05 is 0.05 away and accepted; 101.15 in the next
  // check is 0.15 away and matches no node.
  EXPECT_EQ(mesh.Nodes[2].Par[0].Value, 50.0);
  EXPECT_NE(read_regular("2 2 2 0 0 0 0 100 100 grid.grd 0 -10", "100 0 101.15\n0 100 92\n", kTwoTuples, 2),
            "");
  ASSERT_EQ(read_regular("2 2 2 0 100 0 0 -100 100 grid.grd -5 -15", "0 0 95\n100 100 88\n", kTwoTuples, 2),
            "");
  // The step itself keeps its sign: from Xmin 100 the second column is at 0. The magnitude serves
  // the horizontal tolerance, which would otherwise be negative and match no point.
  EXPECT_EQ(mesh.Nodes[2].X, 0.0);
  EXPECT_EQ(mesh.Nodes[5].Par[0].Value, 70.0);
  // One grid column with equal x bounds: every grid point at x minimum.
  ASSERT_EQ(read_regular("1 2 1 0 7 0 0 100 100 grid.grd -5", "7 0 95\n", "50 60 0.3 1 1\n", 1,
                         "g\n1 2\n5 5\n0 100\n0 0\n100\n102\n"),
            "");
  // The column at x = 7 lies beside the grid at x = 5 and takes its values, so the second node is
  // at 102 - 5 = 97. The z bounds 0 0 do not fit the grid's values and cause no message.
  EXPECT_EQ(mesh.Nodes[1].Z, 97.0);
}

TEST_F(RegularMesh, FaultsEndWithTheirMessages) {
  // Faults found while completing a mesh name another subroutine than those of an ordinary read,
  // even where the text is otherwise shared, as for the data arrays.
  const std::string suffix = " Error in subroutine mVoxelReadIncompleteMesh";
  const std::string h = "2 2 2 0 0 0 0 100 100 grid.grd -5 -15";
  const std::string in_r = "Error in mesh file r.vtk. ";
  // The tolerance is strict: 101 is 1 away from 100, exactly 0.01 * 100, and already fails. Nodes
  // are matched in rising order, so listing node 6 before node 3 makes point 2 the faulty one.
  // Errors in the data name the node of the mesh rather than the place in the list: the first
  // tuple is reported as point 3 and the second as point 6.
  struct {
    std::string header, points, data;
    int npoints;
    const char* grid;
    std::string message;
  } rows[] = {
      {"2 2 2 0 0 0 0 100 100 grid.grd -5", kTwoPoints, kTwoTuples, 2, kGrid,
       in_r + "The fileheader does not contain enough information for an incomplete mesh. Requred info: "
              "Nx,Ny,Nz,Theta,Xmin,Ymin,Zmin,DeltaX,DeltaY,GrdFileName"},
      // An offset of exactly 0.01 DeltaX lies on no node.
      {h, "101 0 96\n0 100 87\n", kTwoTuples, 2, kGrid,
       in_r + "Point       1 of the file lies on no node of the regular mesh."},
      // Points out of node order.
      {h, "0 100 87\n100 0 96\n", kTwoTuples, 2, kGrid,
       in_r + "Point       2 of the file lies on no node of the regular mesh."},
      {h, "", "", 0, kGrid, in_r + "An incomplete regular mesh must list at least one point."},
      {h, kTwoPoints, kTwoTuples, 2, "g\n2 2\n5 5\n0 100\n0 0\n1 2\n3 4\n",
       "Error in file grid.grd. Min and max values of the x components cannot be equal with NCols=/1."},
      {h, kTwoPoints, kTwoTuples, 2, "g\n2 2\n0 100\n0 100\n0 0\n1 2\n3\n",
       "Error in file grid.grd. Unable to read the grid values."},
      {h, kTwoPoints, kTwoTuples, 2, "", "End of file encountered in grid.grd before reading completion."},
      // The grid's counts on its last line, without a line end: nothing follows them.
      {h, kTwoPoints, kTwoTuples, 2, "g\n100000 100000",
       "Error in file grid.grd. Unable to read number of cols and rows of the grid."},
      {"2 2 2 0 0 0 0 100 100 nogrid.grd -5 -15", kTwoPoints, kTwoTuples, 2, kGrid,
       "Unable to open file nogrid.grd check name/spelling."},
      {h, kTwoPoints, "50 60 0.3 3 1\n70 80 0.4 2 2\n", 2, kGrid,
       in_r + "Error reading the  1th data array. Norm ID of point        3 should be comprised between 1 "
              "and  2"},
      {h, kTwoPoints, "50 60 0.3 1 1\n70 0 0.4 2 2\n", 2, kGrid,
       in_r + "Error reading the  1th data array. Prior value of point        6 should be greater than zero"},
      {h, kTwoPoints, "50 60 0.3 1 1\n", 2, kGrid, in_r + "Error reading the  1th data array."},
  };
  for (const auto& r : rows)
    EXPECT_EQ(read_regular(r.header, r.points, r.data, r.npoints, r.grid), r.message + suffix) << r.message;
  // Header 4 3 2 names 24 nodes: a file of 24 or 30 points is read as it stands,
  // a file of 0 points goes to the regular reader.
  for (int n : {24, 30}) {
    std::string pts, data;
    // These coordinates lie on a line and fit no node of the header's mesh, which shows that a
    // file with enough points is not checked against it.
    for (int k = 0; k < n; ++k) {
      pts += std::to_string(k) + " 0 0\n";
      data += "1 1 1 1 1\n";
    }
    EXPECT_EQ(read_regular("4 3 2 0 0 0 0 100 100 grid.grd -5 -15", pts, data, n), "") << n;
    EXPECT_EQ(mesh.NNodes, n);
    EXPECT_TRUE(mesh.Complete);
  }
  EXPECT_EQ(read_regular("4 3 2 0 0 0 0 100 100 grid.grd -5 -15", "", "", 0),
            in_r + "An incomplete regular mesh must list at least one point." + suffix);
  // The refusal comes after the node count was taken from the header, so the record already says 4
  // * 3 * 2 = 24 although no point was read.
  EXPECT_EQ(mesh.NNodes, 24);
}

// A header that names more nodes than the machine holds is refused before the
// grid is sized (before, its 2e9 nodes were assigned and the run aborted).
TEST_F(RegularMesh, SizedOnlyWhenTheMachineCanHoldIt) {
  std::string offsets;
  for (int k = 1; k <= 300; ++k) offsets += " -" + std::to_string(k);
  // 2600 * 2600 * 300 is 2,028,000,000, still below the largest 32-bit int, 2,147,483,647. The
  // check on the node count lets it pass and the memory check has to catch it.
  const std::string message = read_regular("2600 2600 300 0 0 0 0 100 100 grid.grd" + offsets, "0 0 94\n",
                                           "50 60 0.3 1 1\n", 1);
  // The memory figure in the message depends on the machine, so the beginning and the end are
  // compared separately.
  EXPECT_TRUE(
      message.starts_with("Not enough memory: the regular model mesh of 2600 x 2600 x 300 nodes needs "))
      << message;
  EXPECT_TRUE(message.ends_with(" GB of physical memory. Mesh file r.vtk, line 2.")) << message;
}

}  // namespace
