// Virtual molds of the forward meshes, the forward-cell interpolation and the
// voxel forward response.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/run_flags.hpp"
#include "driver/run_state.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "support/fatal_message.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelinterfacemodelspaces.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace {

namespace MV = MVOXELVARIABLES;
namespace MVC = MVOXELCLASSES;
namespace MI = MVOXELINTERFACEMODELSPACES;
using test_support::fatal_message;

// A 1D forward mesh of soundings with the given layer counts: surface cell s
// at (100 s, 5, 2), cells numbered down each sounding, thicknesses 10, 20, ...
MVC::FORWARDVOXELMESH soundings(std::vector<int> layers, int npar, int nextra, int model_type,
                                std::vector<std::string> files) {
  MVC::FORWARDVOXELMESH fm;
  fm.ModelID = 1;
  fm.NPar = npar;
  fm.NExtra = nextra;
  fm.ModelType = model_type;
  fm.Dimensionality = 1;
  // Counts through the whole mesh and is not reset for a new sounding, so CellIDs are one-based
  // positions in fm.Cells: layer counts {3, 1} give {1, 2, 3} and {4}.
  int cell = 0;
  for (std::size_t s = 0; s < layers.size(); ++s) {
    MVC::FORWARDMESHCELL top;
    top.XC = 100.0 * static_cast<double>(s + 1);
    top.YC = 5.0;
    top.ZC = 2.0;
    top.Par.resize(static_cast<std::size_t>(nextra));
    fm.SurfaceCells.push_back(top);
    MVC::CELLGROUP g;
    g.NCells = g.NLayers = layers[s];
    g.ModelIDs = {static_cast<int>(s + 1)};
    for (int l = 0; l < layers[s]; ++l) {
      MVC::FORWARDMESHCELL c;
      c.Thickness = 10.0 * (l + 1);
      c.Par.resize(static_cast<std::size_t>(npar));
      fm.Cells.push_back(c);
      g.CellIDs.push_back(++cell);
    }
    fm.OneDModels.push_back(g);
  }
  fm.NOneDModels = fm.NOneDModelsRead = static_cast<int>(layers.size());
  // Data file j belongs to sounding j through ForwardMeshSubID. Nothing here compares the two
  // counts, so a caller can pass more files than soundings, as RefusedProjects does on purpose.
  for (std::size_t j = 0; j < files.size(); ++j) {
    MVC::DATAFILES f;
    f.DataType = 1;
    f.ForwardMeshSubID = static_cast<int>(j + 1);
    f.DataFileName = files[j];
    // Names are held as fields filled with blanks to 1024 characters, so a reader has to trim them
    // before comparing.
    f.DataFileName.resize(1024, ' ');
    fm.DataFiles.push_back(f);
  }
  fm.NDataFiles = static_cast<int>(files.size());
  return fm;
}

struct VirtualMold : testing::Test {
  // A member and not a local of SetUp, because MMODEL::Mod points at it while the test runs.
  MMODEL::TMOD start;
  void SetUp() override {
    MPARVELOINC::INITCON();  // the model types read their bounds from the settings
    MCONIO::INITORGCONVALUES();
    // Overwrites exactly nine characters, the length of the new name, so the field keeps its
    // length and whatever stands behind them.
    start.ModelFile.replace(0, 9, "start.vox");
    MMODEL::Mod = &start;
    // The data sets and the inversion memory are global; they are emptied before and after each
    // test so that counts such as NDS start afresh.
    MDATA::Dat = MDATA::TDAT{};
    MEMINV::MEMINVRELEASE();
    ModelDir = "/work/job/";
    MV::VoxelModels.assign(1, {});
  }
  void TearDown() override {
    MV::FVMesh.clear();
    MV::MVMesh.clear();
    MV::VoxelModels.clear();
    MV::MSpace = {};
    MDATA::Dat = MDATA::TDAT{};
    MEMINV::MEMINVRELEASE();
    // MVOXELINITVIRTUALMOLD leaves this pointer on the mold inside the first forward mesh. That
    // mesh is gone after the clearing above, and start goes with the fixture, so the pointer must
    // not outlive either.
    MMODEL::Mod = nullptr;
    MVOXELVARIABLES::VoxelMode = false;
  }
};

TEST_F(VirtualMold, LayoutModelSetsAndDataSets) {
  // Mesh 1: type 5 (two extra parameters: altitude, angle... as its descriptor
  // says), two layer parameters, soundings of 3 and 1 layers; mesh 2: type 1,
  // one parameter, two soundings of 2 layers.
  MV::FVMesh.push_back(soundings({3, 1}, 2, 1, 5, {"/abs/a.tem", "C:\\Data\\B.tem"}));
  MV::FVMesh.push_back(soundings({2, 2}, 1, 0, 1, {"Rel/Data.TEM", "c.tem"}));
  MV::FVMesh[1].Is3D = true;
  MV::FVMesh[1].Grids3D.resize(2);  // its data files on grids 1 and 2
  MI::MVOXELINITVIRTUALMOLD();
  const MVC::FORWARDVOXELMESH& a = MV::FVMesh[0];
  // Sounding 1: extra, p1 of layers 1-3, p2 of layers 1-3, two thicknesses.
  const std::vector<int> cells = {1, 1, 2, 3, 1, 2, 3, 1, 2, 2, 4, 4};
  // Read together with the cell list: parameter 0 marks a thickness, here of cells 1 and 2.
  // Sounding 1 takes 1 + 2 x 3 + 2 = 9 entries and sounding 2 takes 1 + 2 = 3. For an extra
  // parameter the cell number counts surface cells, so entry 10 means surface cell 2 while entry
  // 11 means layer cell 4.
  const std::vector<int> pars = {1, 1, 1, 1, 2, 2, 2, 0, 0, 1, 1, 2};
  EXPECT_EQ(a.VMOldCellID, cells);
  EXPECT_EQ(a.VMOldParID, pars);
  EXPECT_EQ(a.VMOldValue[7], 10.0);
  EXPECT_EQ(a.VMOldValue[8], 20.0);
  // Cell 3, parameter 2: one extra, three values of parameter 1 and then the third of parameter 2
  // make the one-based position 7.
  EXPECT_EQ(a.Cells[2].Par[1].MoldIndex, 7);
  const MMODEL::TMOD& m = a.VMOldMod;
  EXPECT_EQ(m.NModels, 2);
  EXPECT_EQ(m.NParT, 12);
  EXPECT_EQ(m.ID[0].NLay, 3);
  // The offset is the one-based place of the model's first value, the one after the nine entries
  // of sounding 1.
  EXPECT_EQ(m.ID[1].ParOffset, 10);
  EXPECT_EQ(m.ID[0].ModType, 5);
  EXPECT_EQ(m.FocusType, 1);
  EXPECT_EQ(m.FocusPriorValue, -1.0);
  EXPECT_EQ(m.ID[1].FocusVertValue, -1.0);
  EXPECT_EQ(m.ModelFile.substr(0, 9), "start.vox");
  // The two thicknesses, entries 8 and 9, are the only ones with a positive deviation; the extras
  // and layer parameters carry -1.
  const std::vector<double> stds = {-1, -1, -1, -1, -1, -1, -1, 0.000101, 0.000101, -1, -1, -1};
  EXPECT_EQ(std::vector<double>(m.StdPar.begin(), m.StdPar.begin() + 12), stds);  // one layer: no thickness
  // The position comes from the surface cell of the sounding: x is 100 times its number, here 2.
  EXPECT_EQ(m.XYZ[1].X, 200.0);
  EXPECT_EQ(m.XYZ[1].Z, 2.0);
  EXPECT_EQ((std::vector<int>{a.AltFlag, a.AngFlag, a.AltAngFlag}), (std::vector<int>{1, 0, 1}));
  // The second mesh (3D, still laid out): sets numbered on from the first mesh's files.
  const MVC::FORWARDVOXELMESH& b = MV::FVMesh[1];
  EXPECT_EQ(b.VMOldMod.ID[0].FirstSet, 3);
  EXPECT_EQ(b.VMOldMod.ID[1].LastSet, 4);
  // No extra parameter here, so each of the two soundings takes two layer values and one
  // thickness.
  EXPECT_EQ(b.VMOldValue.size(), 6u);
  EXPECT_EQ(MMODEL::Mod, &a.VMOldMod);
  // Data sets: indices 1-4, virtual model j, names completed and kept in their case.
  ASSERT_EQ(MDATA::Dat.NDS, 4);
  EXPECT_EQ(MEMINV::NMaxData, 4 * 230);
  EXPECT_EQ((std::vector<int>{a.DataFiles[0].DataSetIndex, a.DataFiles[1].DataSetIndex,
                              b.DataFiles[0].DataSetIndex, b.DataFiles[1].DataSetIndex}),
            (std::vector<int>{1, 2, 3, 4}));
  // The first index chooses the item, the second the data set. Item 1 is the model within its own
  // mesh, so set 4 gives 2 and not 4; item 2 is the model type of that mesh, 1 for mesh 2 and 5
  // for mesh 1.
  EXPECT_EQ(MDATA::Dat.SetModel(1, 4), 2);
  EXPECT_EQ(MDATA::Dat.SetModel(2, 4), 1);
  EXPECT_EQ(MDATA::Dat.SetModel(2, 1), 5);
  EXPECT_EQ(MDATA::Dat.DataSet[0].DType, 1);
  // Takes a one-based data set number and cuts the blanks at the end. For a name of blanks only,
  // the search gives npos, which plus one is 0, so the result is empty.
  const auto name = [](int d) {
    const std::string& s = MDATA::Dat.DataSet[static_cast<std::size_t>(d - 1)].DataFile;
    return s.substr(0, s.find_last_not_of(' ') + 1);
  };
  EXPECT_EQ(name(1), "/abs/a.tem");
  EXPECT_EQ(name(2), "C:\\Data\\B.tem");
  // Only the relative name gets ModelDir in front; a leading slash and a drive letter both count
  // as complete paths.
  EXPECT_EQ(name(3), "/work/job/Rel/Data.TEM");
}

TEST_F(VirtualMold, RefusedProjects) {
  // The fixture adds no forward mesh, so the first call must stop at once.
  EXPECT_EQ(fatal_message([] { MI::MVOXELINITVIRTUALMOLD(); }),
            "Voxel project without forward meshes. Error in mVoxelInitVirtualMOld");
  // One sounding but two data files: the second asks for 1D model 2, which does not exist, and the
  // message names both the number and the file.
  MV::FVMesh.push_back(soundings({2}, 1, 0, 1, {"a.tem", "b.tem"}));
  EXPECT_EQ(fatal_message([] { MI::MVOXELINITVIRTUALMOLD(); }),
            "ForwardMeshSubID      2 of data file      2 of forward mesh    1 names no 1D model. Error in "
            "mVoxelInitVirtualMOld");
}

// One model mesh of two nodes (values 10 and 1000, parameter 1 logarithmic,
// parameter 2 linear) feeding a 1D mesh of one sounding.
struct VoxelForward : VirtualMold {
  void SetUp() override {
    // The base set-up comes first: it creates VoxelModels[0] and the settings that the lines below
    // and the mold layout need.
    VirtualMold::SetUp();
    MVC::MODELVOXELMESH mm;
    mm.NPar = 2;
    mm.NNodes = 2;
    MVC::allocate_parameter_lists(mm, 2);
    (*mm.LogLin) = {0, 1};
    mm.Nodes.resize(2);
    for (int n = 0; n < 2; ++n) {
      mm.Nodes[static_cast<std::size_t>(n)].InUse = true;
      mm.Nodes[static_cast<std::size_t>(n)].Par.resize(2);
    }
    MV::MVMesh.push_back(mm);
    // Two nodes with two parameters each make four model values.
    MV::MSpace.NNodePar = MV::MSpace.NParT = 4;
    // Each column describes one value of the model vector. The fourth row holds the node and the
    // fifth the parameter, so the third value, column (1, 1, 1, 2, 1, 3), goes to node 2,
    // parameter 1.
    MV::MSpace.MOld = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 2, 2}, {1, 2, 1, 2}, {1, 2, 3, 4}};
    MV::VoxelModels[0].ModelMeshIDs = {1};
    MV::VoxelModels[0].LayParTable = {{1, 1}, {1, 2}};
    MV::FVMesh.push_back(soundings({2}, 2, 0, 1, {"a.tem"}));
    MI::MVOXELINITVIRTUALMOLD();
    // The connections are set by hand, half the weight on each node, so the expected values can be
    // worked out without the search for nodes.
    for (MVC::FORWARDMESHCELL& c : MV::FVMesh[0].Cells)
      for (MVC::FORWARDPARVALUE& p : c.Par) {
        p.NConnectedNodes = 2;
        p.ConnectedNodeIDs = std::vector<int>{1, 2};
        p.Weights = std::vector<double>{0.5, 0.5};
      }
    // The interpolation works on a flat copy of these lists, so the copy has to be made after the
    // last change to them.
    MVC::flatten_connections(MV::FVMesh[0]);
  }
};

TEST_F(VoxelForward, CellsInterpolateLogarithmicallyOrLinearly) {
  const std::vector<double> model = {10.0, 10.0, 1000.0, 1000.0};
  // The order matters: model values go to the mesh nodes first, from there to the forward cells,
  // and only then into the virtual mold. Each step reads what the one before has written.
  MI::MVOXELUPDATEMODELMESHES(model, 1);
  MI::MVOXELUPDATEFORWARDMESHES();
  const MVC::FORWARDMESHCELL& c = MV::FVMesh[0].Cells[0];
  // The mean is taken of the logarithms: 0.5 x 1 + 0.5 x 3 = 2, so 100. The tolerance is for the
  // rounding of the logarithm. The linear parameter gives 0.5 x 10 + 0.5 x 1000 = 505 exactly.
  EXPECT_NEAR(c.Par[0].Value, 100.0, 1e-12);
  EXPECT_EQ(c.Par[1].Value, 505.0);
  MI::MVOXELUPDATEVIRTUALMOLD();
  const MVC::FORWARDVOXELMESH& fm = MV::FVMesh[0];
  for (std::size_t q = 0; q < fm.VMOldValue.size(); ++q) {
    // Thickness entries have parameter 0 and no cell value to compare with; using them as an index
    // would give -1.
    if (fm.VMOldParID[q] < 1) continue;
    const MVC::FORWARDMESHCELL& cell = fm.Cells[static_cast<std::size_t>(fm.VMOldCellID[q] - 1)];
    EXPECT_EQ(fm.VMOldValue[q], cell.Par[static_cast<std::size_t>(fm.VMOldParID[q] - 1)].Value);
  }
  EXPECT_EQ(fm.VMOldValue.back(), 10.0);  // the thickness stays
  // Without connections: 1 for a logarithmic parameter, 0 for a linear one.
  MV::FVMesh[0].Cells[1].Par[0].NConnectedNodes = 0;
  MV::FVMesh[0].Cells[1].Par[1].NConnectedNodes = 0;
  // Changing the counts in the records alone has no effect on the interpolation until the flat
  // copy is made again.
  MVC::flatten_connections(MV::FVMesh[0]);
  MI::MVOXELUPDATEFORWARDMESHES();
  // The sum over no nodes is 0, and turned back from a logarithm that is 1.
  EXPECT_EQ(MV::FVMesh[0].Cells[1].Par[0].Value, 1.0);
  EXPECT_EQ(MV::FVMesh[0].Cells[1].Par[1].Value, 0.0);
}

// Uneven connections (0 to 4 nodes, weights not summing to 1) from two model
// meshes, an extra parameter and a layer parameter no mesh carries: the flat
// interpolation gives exactly the per-record weighted formula (cell_value on
// the connected nodes' values), and the mold holds exactly those values.
TEST_F(VirtualMold, FlatInterpolationEqualsPerRecordFormulaBitForBit) {
  // The two model meshes get opposite LogLin flags, {0, 1} and {1, 0}, so a parameter looked up in
  // the wrong mesh would also be averaged by the wrong rule.
  for (int m = 0; m < 2; ++m) {
    MVC::MODELVOXELMESH mm;
    mm.NPar = 2;
    mm.NNodes = 7;
    MVC::allocate_parameter_lists(mm, 2);
    (*mm.LogLin) = {m, 1 - m};
    mm.Nodes.resize(7);
    for (int n = 0; n < 7; ++n) {
      mm.Nodes[static_cast<std::size_t>(n)].Par.resize(2);
      // The values stay above zero, as the logarithmic average needs, and differ between nodes so
      // that a wrong node shows.
      for (int q = 0; q < 2; ++q)
        mm.Nodes[static_cast<std::size_t>(n)].Par[static_cast<std::size_t>(q)].Value = 0.37 +
                                                                                       std::pow(3.1, n) *
                                                                                           (q + 1 + m);
    }
    MV::MVMesh.push_back(mm);
  }
  MV::VoxelModels[0].ExtraParTable = {{2, 2}};
  // The entries are mesh and parameter: the first is logarithmic, the second has no mesh, the
  // third and fourth are linear. The meshes alternate, so the lookup cannot rest on one mesh for
  // the whole table.
  MV::VoxelModels[0].LayParTable = {{1, 1}, {0, 0}, {2, 1}, {1, 2}};
  MV::FVMesh.push_back(soundings({4, 3}, 4, 1, 1, {"a.tem"}));
  MVC::FORWARDVOXELMESH& fm = MV::FVMesh[0];
  // Called directly because no data sets are needed here; it supplies the MoldIndex that the
  // comparison uses at the end.
  MVC::lay_out_virtual_mold(fm);
  int r = 0;
  const auto connect = [&](std::vector<MVC::FORWARDMESHCELL>& cells) {
    for (MVC::FORWARDMESHCELL& c : cells)
      for (MVC::FORWARDPARVALUE& p : c.Par) {
        ++r;
        p.NConnectedNodes = r % 5;
        std::vector<int> ids;
        std::vector<double> w;
        for (int k = 0; k < p.NConnectedNodes; ++k) {
          // For k = 0 to 3 the term 5 k leaves 0, 5, 3 and 1 modulo 7, so no node occurs twice in
          // a record. Record 4 gets nodes 6, 4, 2, 7 with weights 0.1, 0.4, 0.7, 1.0, whose sum is
          // 2.2.
          ids.push_back((r * 3 + k * 5) % 7 + 1);
          w.push_back(0.1 + 0.3 * ((r + k) % 4));
        }
        p.ConnectedNodeIDs = ids;
        p.Weights = w;
        p.Value = -r;  // kept where no mesh carries the parameter
      }
  };
  connect(fm.SurfaceCells);
  connect(fm.Cells);
  MVC::flatten_connections(fm);
  MI::MVOXELUPDATEFORWARDMESHES();
  MI::MVOXELUPDATEVIRTUALMOLD();
  // The expected value and the message use the record number, so the check has to start again at 0
  // and visit surface cells before cells, as the connecting did.
  r = 0;
  const auto check = [&](const std::vector<MVC::FORWARDMESHCELL>& cells,
                         const std::vector<MVC::TPARMESHENTRY>& table) {
    for (const MVC::FORWARDMESHCELL& c : cells)
      for (std::size_t k = 0; k < c.Par.size(); ++k) {
        ++r;
        const MVC::FORWARDPARVALUE& p = c.Par[k];
        double want = -r;
        if (table[k].MVMeshID > 0) {
          const MVC::MODELVOXELMESH& mm = MV::MVMesh[static_cast<std::size_t>(table[k].MVMeshID - 1)];
          const std::size_t q = static_cast<std::size_t>(table[k].ParID - 1);
          std::vector<double> v;
          // The node values are gathered in the order of the connections; adding them in another
          // order could round differently and break the exact comparison.
          for (int j = 0; j < p.NConnectedNodes; ++j)
            v.push_back(
                mm.Nodes[static_cast<std::size_t>(p.ConnectedNodeIDs[static_cast<std::size_t>(j)] - 1)]
                    .Par[q]
                    .Value);
          want = MVC::cell_value(std::span(p.Weights.begin(), p.Weights.end()), v, (*mm.LogLin)[q]);
        }
        EXPECT_EQ(p.Value, want) << "record " << r;
        EXPECT_EQ(fm.VMOldValue[static_cast<std::size_t>(p.MoldIndex - 1)], want) << "record " << r;
      }
  };
  check(fm.SurfaceCells, MV::VoxelModels[0].ExtraParTable);
  check(fm.Cells, MV::VoxelModels[0].LayParTable);
}

struct TRECORDED {
  int mesh = -1;
  bool voxel_mode = true;
  int alt = -1, nparT = 0;
  std::vector<double> values;
};
// The recorders are plain functions without state of their own, so what they see is kept in these
// globals and read by the test after the call.
std::vector<TRECORDED> g_calls;
std::vector<double> g_3d;

void record_1d(std::span<double> fwr, std::span<const double> m, int, int np, int& aux, bool) {
  // Stands in for the 1D response and notes the state it is called in. The mesh is known by the
  // address of the mold that MMODEL::Mod points at; -1 remains if it belongs to no forward mesh.
  TRECORDED r;
  for (std::size_t i = 0; i < MV::FVMesh.size(); ++i)
    if (MMODEL::Mod == &MV::FVMesh[i].VMOldMod) r.mesh = static_cast<int>(i);
  r.voxel_mode = MVOXELVARIABLES::VoxelMode;
  r.alt = MDATA::Dat.HasAltPar;
  r.nparT = np;
  // A copy, since the span only refers to values held elsewhere and the test looks at them after
  // the call has returned.
  r.values.assign(m.begin(), m.end());
  g_calls.push_back(r);
  fwr[0] = 42.0;
  aux = 7;  // the dispatcher's first-call flag after the call
}
void record_3d(std::span<double>, std::span<const double> par, bool) { g_3d.assign(par.begin(), par.end()); }
void fail_1d(std::span<double>, std::span<const double>, int, int, int&, bool) {
  MERROR::FATALEXIT("stop", 1);
}

TEST_F(VoxelForward, MeshesComputedInTurnWithVoxelModeOff) {
  // A copy of the finished mesh, mold and connections included; marking it 3D sends it to the
  // other response function.
  MV::FVMesh.push_back(MV::FVMesh[0]);
  MV::FVMesh[1].Is3D = true;
  MV::FVMesh[0].AltFlag = 1;
  MVOXELVARIABLES::VoxelMode = true;
  g_calls.clear();
  std::vector<double> fwr(3, 0.0);
  const std::vector<double> model = {10.0, 10.0, 1000.0, 1000.0};
  int first = 1;
  MI::MVOXELFORWARDRESP(fwr, model, 3, 4, first, false, record_3d, record_1d);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].mesh, 0);
  EXPECT_FALSE(g_calls[0].voxel_mode);
  EXPECT_EQ(g_calls[0].alt, 1);
  // The size of the virtual mold, two cells with two parameters and one thickness, and not the 4
  // values of the real model passed in.
  EXPECT_EQ(g_calls[0].nparT, 5);
  EXPECT_NEAR(g_calls[0].values[0], 100.0, 1e-12);
  EXPECT_EQ(g_3d, model);  // the 3D mesh reads the real mold's values
  EXPECT_EQ(first, 7);     // back from forward mesh 1
  EXPECT_EQ(fwr[0], 42.0);
  EXPECT_TRUE(MVOXELVARIABLES::VoxelMode);
  // A failing mesh leaves VoxelMode on as well.
  EXPECT_EQ(fatal_message([&] { MI::MVOXELFORWARDRESP(fwr, model, 3, 4, first, false, record_3d, fail_1d); }),
            "stop");
  EXPECT_TRUE(MVOXELVARIABLES::VoxelMode);
}

}  // namespace
