// The voxel records: defaults, shared parameter lists and the small rules the
// engine steps rely on (search depth, class flags, mold layout, cell values).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace {

namespace MV = MVOXELVARIABLES;
namespace MVC = MVOXELCLASSES;

// Checks the voxel records with small hand-built inputs whose expected values can be worked out on
// paper. Some tests build their records locally, while others resize the global arrays of
// MVOXELVARIABLES and clear them at the end, so that later tests don't inherit their entries. Ids
// and mold indices count from 1, but the vectors they refer to are indexed from 0, so many
// expectations differ from their subscript by one.
TEST(VoxelRecords, NewRecordsStartFromTheirDefaults) {
  const MVC::MODELVOXELMESH mm;
  EXPECT_TRUE(mm.Complete);
  EXPECT_EQ(mm.NPar, 0);
  EXPECT_EQ(mm.FileName.size(), 1024u);
  EXPECT_EQ(mm.Header.size(), 2048u);
  EXPECT_EQ(mm.ParTypes, nullptr);
  EXPECT_TRUE(mm.Nodes.empty() && mm.Regions.empty() && mm.EdgeCounts.empty());
  const MVC::CONSTRAINTVOXELMESH cm;
  EXPECT_EQ(cm.NConstrPar, 0);
  EXPECT_EQ(cm.LogLin, nullptr);
  const MVC::FORWARDVOXELMESH fm;
  EXPECT_EQ(fm.DummyValue, 9999.99);
  EXPECT_FALSE(fm.Is3D);
  EXPECT_EQ(fm.Dimensionality, 0);
  EXPECT_EQ(fm.VMOldMod.NModels, 0);
  const MVC::NORMFUNCTION norm;
  EXPECT_EQ(norm.NElements, 0);
  // The minimum starts above the maximum, so the pair describes an empty range until values are
  // set.
  EXPECT_EQ(norm.MinSTD, 1e9);
  EXPECT_EQ(norm.MaxSTD, 1e-9);
  EXPECT_EQ(norm.Settings, nullptr);
  EXPECT_EQ(norm.StdFunction, nullptr);
  const MVC::INTERPOLATIONFUNCTION interp;
  EXPECT_EQ(interp.Settings, nullptr);
  EXPECT_EQ(interp.WeightFunction, nullptr);
  const MVC::VOXELMODEL model;
  EXPECT_EQ(model.NMeshes, 0);
  EXPECT_TRUE(model.ModelMeshIDs.empty() && model.ExtraParTable.empty() && model.LayParTable.empty());
  const MVC::MODELPARVALUE v;
  EXPECT_EQ(v.MOldID, 0);
  EXPECT_EQ(v.SavedValue, 0.0);
  const MVC::SETTINGITEM item;
  EXPECT_EQ(item.Name, std::string(22, ' '));
}

TEST(VoxelRecords, ConstraintMeshSharesItsModelMeshsListsAndMeshesStayPut) {
  MV::MVMesh.resize(2);
  MV::CVMesh.resize(2);
  MV::FVMesh.resize(3);
  // Taken after the resize, since resizing FVMesh itself could move its elements. Growing the
  // Cells inside each mesh must leave this address valid.
  const MVC::FORWARDVOXELMESH* first = &MV::FVMesh[0];
  for (int i = 0; i < 2; ++i) {
    // The list pointers of a new mesh are null, so allocation has to come before sharing. Mesh 0
    // gets 2 parameters and mesh 1 gets 3.
    MVC::allocate_parameter_lists(MV::MVMesh[static_cast<std::size_t>(i)], 2 + i);
    MVC::share_parameter_lists(MV::CVMesh[static_cast<std::size_t>(i)],
                               MV::MVMesh[static_cast<std::size_t>(i)]);
  }
  (*MV::CVMesh[0].LogLin)[1] = 1;
  (*MV::CVMesh[0].ParNames)[0] = "Rho";
  EXPECT_EQ((*MV::MVMesh[0].LogLin)[1], 1);
  EXPECT_EQ((*MV::MVMesh[0].ParNames)[0], "Rho");
  EXPECT_EQ((*MV::MVMesh[1].LogLin)[1], 0);  // another mesh keeps its own
  EXPECT_EQ(MV::MVMesh[1].ParTypes->size(), 3u);
  for (MVC::FORWARDVOXELMESH& f : MV::FVMesh) f.Cells.resize(10);
  EXPECT_EQ(&MV::FVMesh[0], first);
  MV::MVMesh.clear();
  MV::CVMesh.clear();
  MV::FVMesh.clear();
}

TEST(VoxelRecords, SearchLevelsAndClassFlags) {
  // The depth is the smallest L with 2^L >= n: 5 needs 3 (8 >= 5), 16 still fits in 4, and 17
  // needs 5.
  const int n[] = {1, 2, 3, 5, 11, 12, 16, 17};
  const int levels[] = {0, 1, 2, 3, 4, 4, 4, 5};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(MVC::search_levels(n[i]), levels[i]) << n[i];

  struct Row {
    int code;
    std::array<int, 3> flags;
  };
  // The third flag is set whenever one of the first two is, and code 7 sets it alone.
  const Row rows[] = {{5, {1, 0, 1}}, {51, {1, 0, 1}}, {52, {1, 0, 1}}, {6, {0, 1, 1}},
                      {8, {0, 1, 1}}, {7, {0, 0, 1}},  {1, {0, 0, 0}},  {101, {0, 0, 0}}};
  for (const Row& r : rows) EXPECT_EQ(MVC::model_class_flags(r.code), r.flags) << r.code;
}

TEST(VoxelRecords, VirtualMoldLaysOutExtrasLayerParametersAndThicknesses) {
  // Two 1D models, one extra parameter, two layer parameters; 3 and 1 layers.
  MVC::FORWARDVOXELMESH fm;
  fm.NExtra = 1;
  fm.NPar = 2;
  fm.NOneDModels = 2;
  fm.SurfaceCells.resize(2);
  fm.Cells.resize(4);
  // The layout writes a MoldIndex into these entries, so every Par list needs its size beforehand.
  for (MVC::FORWARDMESHCELL& s : fm.SurfaceCells) s.Par.resize(1);
  for (std::size_t c = 0; c < 4; ++c) {
    fm.Cells[c].Par.resize(2);
    fm.Cells[c].Thickness = 10.0 * static_cast<double>(c + 1);
  }
  fm.OneDModels.resize(2);
  fm.OneDModels[0].NLayers = fm.OneDModels[0].NCells = 3;
  fm.OneDModels[0].ModelIDs = {1};
  fm.OneDModels[0].CellIDs = {1, 2, 3};
  fm.OneDModels[1].NLayers = fm.OneDModels[1].NCells = 1;
  fm.OneDModels[1].ModelIDs = {2};
  fm.OneDModels[1].CellIDs = {4};
  // Each model takes its extras, then parameters times layers, then one thickness fewer than its
  // layers. The bottom layer has none, so a single-layer model adds 0.
  EXPECT_EQ(MVC::virtual_mold_size(fm), (1 + 6 + 2) + (1 + 2 + 0));
  MVC::lay_out_virtual_mold(fm);
  const std::vector<bool> extra = {true,  false, false, false, false, false,
                                   false, false, false, true,  false, false};
  // Within a model's block the cells run through all layers for parameter 1, then again for
  // parameter 2, then over the thicknesses. At the extra entries (0 and 9) the number is the
  // model's id instead.
  const std::vector<int> cell = {1, 1, 2, 3, 1, 2, 3, 1, 2, 2, 4, 4};
  // Parameter 0 marks a thickness. Extras also use 1, so only VMOldIsExtra tells them from layer
  // parameters.
  const std::vector<int> par = {1, 1, 1, 1, 2, 2, 2, 0, 0, 1, 1, 2};
  EXPECT_EQ(fm.VMOldIsExtra, extra);
  EXPECT_EQ(fm.VMOldCellID, cell);
  EXPECT_EQ(fm.VMOldParID, par);
  EXPECT_EQ(fm.VMOldValue[7], 10.0);  // thicknesses of the first two cells of model 1
  EXPECT_EQ(fm.VMOldValue[8], 20.0);
  // Model 1 fills entries 1 to 9, so the extra of model 2 is entry 10, stored at subscript 9.
  EXPECT_EQ(fm.SurfaceCells[1].Par[0].MoldIndex, 10);
  EXPECT_EQ(fm.Cells[2].Par[1].MoldIndex, 7);
  EXPECT_EQ(fm.Cells[3].Par[1].MoldIndex, 12);
}

TEST(VoxelRecords, CellValueAveragesLinearlyOrInLogSpace) {
  const std::vector<double> w = {0.5, 0.5}, v = {10.0, 1000.0};
  // With flag 0 the logarithms are averaged: 0.5 * 1 + 0.5 * 3 = 2, giving 10^2 = 100. Flag 1
  // averages the values themselves.
  EXPECT_NEAR(MVC::cell_value(w, v, 0), 100.0, 1e-12);
  EXPECT_EQ(MVC::cell_value(w, v, 1), 505.0);
}

TEST(VoxelRecords, SettingsKindsAreExactTypes) {
  // The derived types add nothing, yet must be rejected; a dynamic_cast check would accept them.
  struct Derived : MVC::RESCALEDNORMSETTINGS {};
  struct DerivedInt : MVC::ADVANCEDINTSETTINGS {};
  EXPECT_TRUE(MVC::is_rescaled_norm(MVC::RESCALEDNORMSETTINGS{}));
  EXPECT_FALSE(MVC::is_rescaled_norm(MVC::NORMSETTINGS{}));
  EXPECT_FALSE(MVC::is_rescaled_norm(Derived{}));
  EXPECT_TRUE(MVC::is_advanced_interpolation(MVC::ADVANCEDINTSETTINGS{}));
  EXPECT_FALSE(MVC::is_advanced_interpolation(MVC::INTERPOLATIONSETTINGS{}));
  EXPECT_FALSE(MVC::is_advanced_interpolation(DerivedInt{}));
}

TEST(VoxelRecords, GridFrameAndTheRegionsInterpolation) {
  MVC::INPUTPOINT p;
  p.X0 = 100.0;
  p.Y0 = 200.0;
  p.Z0 = 5.0;
  p.Theta = std::acos(0.0);  // grid x along coordinate y
  // The cosine of the rounded right angle isn't exactly zero, hence the tolerance. Z is only
  // shifted by Z0, so it compares exactly.
  EXPECT_NEAR(p.MVOXELROTATEDX(100.0, 203.0, 0.0), 3.0, 1e-12);
  EXPECT_NEAR(p.MVOXELROTATEDY(102.0, 200.0, 0.0), -2.0, 1e-12);
  EXPECT_EQ(p.MVOXELROTATEDZ(0.0, 0.0, 7.0), 2.0);

  MV::VoxelInterpolations.resize(2);
  MV::VoxelInterpolations[1].InterpolationType = 21;
  MVC::MODELMESHREGION region;
  region.InterpolationID = 2;
  // Comparing addresses shows that id 2 yields the global entry at subscript 1 itself, not a copy.
  EXPECT_EQ(&region.Interpolation(), &MV::VoxelInterpolations[1]);
  MV::VoxelInterpolations.clear();
}

TEST(VoxelRecords, DescriptorTables) {
  const std::size_t sizes[] = {8, 13, 7, 3, 5, 5, 4, 7};
  for (std::size_t k = 0; k < 8; ++k) {
    // A wrong size stops the test here, before an entry of a table that may be too short is read.
    ASSERT_EQ(MV::VoxDescriptors[k].size(), sizes[k]) << k + 1;
    EXPECT_EQ(MV::VoxDescriptors[k][0].substr(0, 2), "%" + std::to_string(k + 1));
    // The width equals that of a new SETTINGITEM's blank name.
    for (const std::string& s : MV::VoxDescriptors[k]) EXPECT_EQ(s.size(), 22u);
  }
  // Spelling and padding are both compared exactly, so changing either in the table fails here.
  EXPECT_EQ(MV::VoxDescriptors[0][7], "#Itarations           ");
  EXPECT_EQ(MV::VoxDescriptors[1][12], "ModelMeshName         ");
}

}  // namespace
