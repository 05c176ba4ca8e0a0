// Model reader: every message of its failure table, the layer-count bounds,
// the focusing rules of the first line, the end of the list at a blank line,
// the iteration count and the dropped lateral depth constraints.
#include <gtest/gtest.h>

#include "driver/string_helpers.hpp"
#include "reader_support.hpp"

namespace {

// A model of type 1 without constraints: NLay values, NLay−1 thicknesses and
// depth priors.
std::string plain_model(int nlay, const std::string& first = "") {
  // A given first line replaces the default one whole, including its layer count, which must
  // therefore agree with nlay. The iteration count is not part of the result; callers put "5\n" in
  // front of the first model.
  std::string s = (first.empty() ? std::to_string(nlay) + " 0 0 0" : first) + "\n";
  for (int l = 0; l < nlay; ++l) s += "100 0.5\n";
  // Both this loop and the next start at 1, because thicknesses and depths belong to the
  // boundaries between layers; a one-layer model is just its first line and one value line.
  for (int l = 1; l < nlay; ++l) s += "10 0.5\n";
  for (int l = 1; l < nlay; ++l) s += "20 -1\n";
  return s;
}

class ReaderMessages : public ReaderTest {};

TEST_F(ReaderMessages, EveryFailureHasItsMessage) {
  const std::string suffix = " Model file: job.mod";
  // The number of types is the number of models the reader expects, which is how the last two
  // cases of the table get one model too few and one too many.
  struct Case {
    const char* what;
    std::vector<int> types;
    int nsmodel;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"iterations unreadable", {1}, 0, "x\n", "Error reading the number of iterations"},
      {"iterations missing",
       {1},
       0,
       "\n\n",
       "End of the model file where the number of iterations is expected"},
      {"layer count unreadable", {1}, 0, "5\nabc\n", "Error reading number of layers in model #     1"},
      {"'%' where a model line is due",
       {1},
       0,
       "5\n% 1 0 0 0\n",
       "Error reading number of layers in model #     1"},
      {"type 10 with three integers",
       {10},
       0,
       "5\n2 1 3\n",
       "Error reading number of sheets and number of cells in x and y direction in model #     1"},
      {"type 10 with a negative sheet count",
       {10},
       0,
       "5\n2 -1 3 4\n",
       "Error reading number of sheets and number of cells in x and y direction in model #     1"},
      {"type 10 with three sheets",
       {10},
       0,
       "5\n2 3 4 4\n",
       "Thin-sheet models hold one or two sheets of 1 to 200 cells in each direction; model #     1"},
      {"type 10 with 201 cells down dip",
       {10},
       0,
       "5\n2 1 4 201\n",
       "Thin-sheet models hold one or two sheets of 1 to 200 cells in each direction; model #     1"},
      {"type 10 without cells",
       {10},
       0,
       "5\n2 1 0 4\n",
       "Thin-sheet models hold one or two sheets of 1 to 200 cells in each direction; model #     1"},
      {"too many layers", {1}, 0, "5\n201 0 0 0\n", "Too many layers in model number     1"},
      {"no layers",
       {1, 1},
       0,
       "5\n" + plain_model(1) + "0 0 0 0\n",
       "Zero or less layers not allowed for model number     2"},
      {"focusing type 101 after type 3",
       {1, 1},
       0,
       "5\n" + plain_model(1, "1 0 0 0 -1 -1 -1 3") + plain_model(1, "1 0 0 0 -1 -1 -1 101"),
       "Error reading focusing settings in model #     2 . If any model focusing type is >99,all "
       "focusing types must be >99"},
      {"focusing type refused",
       {1},
       0,
       "5\n" + plain_model(1, "1 0 0 0 -1 -1 -1 7"),
       "Unable to initialize focusing in model #     1"},
      {"layer counts differ with lateral constraints",
       {1, 1},
       2,
       "5\n2 0 0 0\n1 1 9 9\n2 1 9\n3 1 9\n4 1 9\n1 0 0 0\n",
       "When NSModel>=2 the number of layers (NLayers) must be the same for all models"},
      {"altitude", {5}, 0, "5\n1 0 0 0\nx\n", "Error reading altitude info. for model #     1"},
      {"receiver angle", {6}, 0, "5\n1 0 0 0\n30 1\nx\n", "Error reading altitude info. for model #     1"},
      {"sheet of a type-10 model",
       {10},
       0,
       "5\n1 1 4 2\n1 1\n",
       "Sheet parameter 2 (x) of sheet # 1 is not a finite number (or not readable) in line 3 in model #     "
       "1"},
      {"shift factor", {51}, 0, "5\n1 0 0 0\n30 1\n", "Error reading altitude info. for model #     1"},
      {"bias", {52}, 0, "5\n1 0 0 0\n30 1\nx\n", "Error reading altitude info. for model #     1"},
      {"extra parameter: its global index",
       {1, 71},
       0,
       "5\n" + plain_model(1) + "1 0 0 0\nx\n",
       "Error reading extra parameter #     2 in generic model #     2"},
      {"resistivity", {1}, 0, "5\n2 0 0 0\n100 1\n", "Error reading res/velocity in model #     1"},
      {"density", {3}, 0, "5\n1 0 0 0\n100 1\nx\n", "Error reading density in model #     1"},
      {"permittivity (density text)",
       {7},
       0,
       "5\n1 0 0 0\n30 1\n100 1\n",
       "Error reading density in model #     1"},
      {"fixed density", {4}, 0, "5\n1 0 0 0\n100 1\n%\n", "Error reading density in model #     1"},
      {"fixed density without a value",
       {4},
       0,
       "5\n1 0 0 0\n100 1\n\n",
       "Error reading density in model #     1"},
      {"fixed density of 0",
       {4},
       0,
       "5\n1 0 0 0\n100 1\n0\n",
       "Density must be a finite number larger than 0 in line 4 of the file."},
      {"fixed density below 0, second layer",
       {4},
       0,
       "5\n2 0 0 0\n100 1\n200 1\n1800\n-1800\n",
       "Density must be a finite number larger than 0 in line 6 of the file."},
      {"poissons ratio", {3}, 0, "5\n1 0 0 0\n100 1\n2 1\n", "Error reading poissons ratio in model #     1"},
      {"fixed poissons ratio",
       {4},
       0,
       "5\n1 0 0 0\n100 1\n2\nx\n",
       "Error reading poissons ratio in model #     1"},
      {"generic layer parameter",
       {71},
       0,
       "5\n1 0 0 0\n30 1\n100 1\n",
       "Error reading parameters in generic model #     1"},
      {"thickness", {1}, 0, "5\n2 0 0 0\n100 1\n100 1\n", "Error reading thickneses in model #     1"},
      {"depth", {1}, 0, "5\n2 0 0 0\n100 1\n100 1\n10 1\n", "Error reading depths in model #     1"},
      {"fewer models than named",
       {1, 1},
       0,
       "5\n" + plain_model(2),
       "Wrong number of models. Models read =     1"},
      {"more models than named",
       {1},
       0,
       "5\n" + plain_model(1) + plain_model(1),
       "Wrong number of models. Models read =     2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A failed read stops part-way and may leave models behind, so each case starts from a fresh
    // model set.
    mod = MMODEL::TMOD{};
    mod.ModelFile = "job.mod";
    mod.NSModel = c.nsmodel;
    types(c.types);
    // The whole message is compared, including the padding of the model number, so a changed
    // number width breaks nearly the entire table.
    EXPECT_EQ(read_fails(c.text), c.message + suffix);
  }
}

TEST_F(ReaderMessages, RefusalsOfTheTypeAndTheParameterCheck) {
  types({1});
  // The code is overwritten after types() has set a valid one, so the refusal comes from the
  // reader's own attempt to fill the descriptor.
  MTMODID::ModTypeID[0].ModType = 999;
  EXPECT_EQ(read_fails("5\n1 0 0 0\n"), "Unable to initialize model #     1 Model file: job.mod");

  mod = MMODEL::TMOD{};
  mod.ModelFile = "job.mod";
  types({1});
  // This text is complete and each line can be read; it is refused because the second resistivity
  // is 0 and the parameters must be larger than 0.
  EXPECT_EQ(read_fails("5\n2 0 0 0\n100 1\n0 1\n10 1\n20 1\n"),
            "All model par. in model #    1 must be larger than 0 Error in model file: job.mod");

  mod = MMODEL::TMOD{};
  mod.ModelFile = "job.mod";
  types({1});
  // Focusing types above 99 depend on this setting. With 0 the type 101 is refused as such, before
  // any question of how it mixes with other models' types.
  OrgConValues::IRLSType = 0;
  EXPECT_EQ(read_fails("5\n" + plain_model(1, "1 0 0 0 -1 -1 -1 101")),
            "Error reading focusing settings. Focusing types >99 (i.e. regularization on the model "
            "update) allowed only with IRLStype=1. Change focusing type or IRLStype in the .con file "
            "Model file: job.mod");
}

TEST_F(ReaderMessages, SheetBlockFailures) {
  SheetModelling = true;
  types({1});
  // With sheet modelling on, the block of the sheets comes straight after the iteration count,
  // ahead of the models. Its first line needs four integers, and here the cell count in y is
  // missing.
  EXPECT_EQ(read_fails("5\n0 1 4\n"),
            "Error reading number of sheets and number of cells in x and y direction in model #     1 "
            "Model file: job.mod");
  mod = MMODEL::TMOD{};
  mod.ModelFile = "job.mod";
  // The fresh model set has lost its model count, and types() is not called again here, so the
  // count is set by hand.
  mod.NModels = 1;
  EXPECT_EQ(
      read_fails("5\n0 1 4 5\n1 1\nx\n"),
      "Sheet parameter 2 (x) of sheet # 1 is not a finite number (or not readable) in line 4 in model #  "
      "   1 Model file: job.mod");
}

// Two vertical plates (cells of 37.5 x 50 m) coincident or 0.5 m apart are
// refused naming both; 100 m apart they are read.
TEST_F(ReaderMessages, SheetsCloserThanTheirCellsAreRefused) {
  // Both plates have the same eight parameters apart from the third, y, so y2 alone decides how
  // far apart they are. After the sheets come the two layer values, one thickness and one depth.
  auto model = [](double y2) {
    std::string s = "5\n2 2 8 3\n";
    for (double y : {1000.0, y2})
      for (double v : {20.0, 1000.0, y, 40.0, 300.0, 150.0, 360.0, 450.0}) s += std::to_string(v) + " -1\n";
    return s + "100 0.5\n500 0.5\n30 0.5\n-1 -1\n";
  };
  // The plates are 300 by 150 m with 8 by 3 cells, so a cell is 37.5 by 50 m; the larger side is
  // the limit that the message names.
  const std::string rule =
      ", closer than the size of their cells (50 m): the coupling of their cells is not resolved Model file: "
      "job.mod";
  types({10});
  // Distance 0 has a wording of its own; the 0.5 m case below gives the distance in the message.
  EXPECT_EQ(read_fails(model(1000)), "Sheets # 1 and # 2 of model # 1 intersect" + rule);
  mod = MMODEL::TMOD{};
  mod.ModelFile = "job.mod";
  types({10});
  EXPECT_EQ(read_fails(model(1000.5)), "Sheets # 1 and # 2 of model # 1 lie 0.5 m apart" + rule);
  mod = MMODEL::TMOD{};
  mod.ModelFile = "job.mod";
  types({10});
  read(model(1100));
  // Two sheets of eight parameters, two layer values and one thickness: 16 + 2 + 1 = 19.
  EXPECT_EQ(mod.NParT, 19);
}

TEST_F(ReaderMessages, LayerCountBounds) {
  types({1});
  // 200 layers is the largest count accepted; 201 is refused in the failure table. It gives 200
  // values and 199 thicknesses, 399 parameters in all, and 199 depths.
  read("5\n" + plain_model(200));
  EXPECT_EQ(mod.ID[0].NLay, 200);
  EXPECT_EQ(mod.NParT, 399);
  EXPECT_EQ(mod.NDepthT, 199);
  EXPECT_EQ(mod.NModelsRead, 1);
}

TEST_F(ReaderMessages, FocusingOfTheFirstLine) {
  // Model 1: lateral focusing; 2: only a position (flags of the model set);
  // 3: one focusing value (stored, flags not evaluated); 4: no position.
  types({1, 1, 1, 1});
  mod.FocusType = 1;
  mod.FocusPriorValue = mod.FocusVertValue = mod.FocusHorizValue = -1.0;
  // After the layer count and the three coordinates come the prior, vertical and horizontal
  // focusing values and then the focusing type, each of which may be left out from the end. The 2
  // of model 1 is thus its horizontal value, and the 0.3 of model 3 its prior value.
  read("5\n" + plain_model(1, "1 0 0 0 -1 -1 2") + plain_model(1, "1 5 6 7") + plain_model(1, "1 5 6 7 0.3") +
       plain_model(1, "1 9"));
  const auto& id = mod.ID;
  EXPECT_TRUE(id[0].FocusHoriz && id[0].FocusVertOrHoriz && !id[0].FocusVert && !id[0].FocusPrior);
  // No type is given on the line of model 1, so it takes the FocusType set on the model set above.
  EXPECT_EQ(id[0].FocusType, 1);
  EXPECT_TRUE(id[1].FocusHoriz);
  EXPECT_EQ(id[1].FocusHorizValue, -1.0);
  EXPECT_EQ(id[2].FocusPriorValue, 0.3);
  EXPECT_FALSE(id[2].FocusPrior);
  EXPECT_TRUE(id[2].FocusHoriz);
  EXPECT_EQ(mod.XYZ[1].X, 5.0);
  EXPECT_EQ(mod.XYZ[1].Z, 7.0);
  // The line "1 9" holds one coordinate instead of three. An incomplete position is not used in
  // part, so X stays 0 and does not become 9.
  EXPECT_EQ(mod.XYZ[3].X, 0.0);
  // The focusing is also copied to the type descriptors, so both places have to agree after a
  // read.
  EXPECT_TRUE(MTMODID::ModTypeID[0].FocusHoriz);
  EXPECT_EQ(MTMODID::ModTypeID[2].FocusPriorValue, 0.3);
}

TEST_F(ReaderMessages, UpdateFocusingTypes) {
  // 101 then 3 is accepted; 104 acts as Cauchy on the update, keeping its code.
  types({1, 1});
  // The order matters: a type above 99 followed by a lower one is read, whereas 3 followed by 101
  // is refused in the failure table.
  read("5\n" + plain_model(1, "1 0 0 0 -1 -1 -1 104") + plain_model(1, "1 0 0 0 -1 -1 -1 3"));
  EXPECT_TRUE(mod.ID[0].FocusOnUpdate);
  // One model with focusing on the update is enough to set the flag of the whole set, while model
  // 2 keeps its own flag false.
  EXPECT_TRUE(mod.FocusOnUpdate);
  EXPECT_EQ(mod.ID[0].FocusType, 104);
  EXPECT_EQ(trimmed(mod.ID[0].FocusName), "Cauchy");
  EXPECT_FALSE(mod.ID[1].FocusOnUpdate);
  EXPECT_EQ(mod.ID[1].FocusType, 3);
  EXPECT_TRUE(MTMODID::ModTypeID[0].FocusOnUpdate);
}

TEST_F(ReaderMessages, BlankLineAfterTheLastModelEndsTheListLikeTheEndOfTheFile) {
  const std::string dir = TEST_DATA_DIR "/";
  mod.NSModel = 3;
  mod.FocusType = 1;
  mod.FocusPriorValue = mod.FocusVertValue = mod.FocusHorizValue = -1.0;
  types({1, 1, 1});
  // The dump of the unchanged file is the reference, so neither the blank lines nor the text after
  // them may alter a value or count as another model.
  read(read_text_file(dir + "type1_ns3.mod") + "\n\n% trailing text\n");
  EXPECT_EQ(dump_models(mod), read_text_file(dir + "type1_ns3.mod.dump"));
  // The constraint matrix must be finished on this way out of the reading loop too, not just at
  // the end of the file.
  EXPECT_TRUE(spCons.IsFinalized);

  mod = MMODEL::TMOD{};
  mod.ModelFile = "job.mod";
  SheetModelling = true;
  types({1});
  // A line of two spaces counts as blank. It follows the last model, so all nine parameters must
  // have been read, the last of them at index 8.
  read(read_text_file(dir + "sheets.mod") + "  \n");
  EXPECT_EQ(mod.NParT, 9);
  EXPECT_EQ(mod.ParPrior[8], 8.0);
}

TEST_F(ReaderMessages, IterationCountReadsOnAndAskedSolverFiles) {
  types({1});
  // The empty first line is passed over, and the text after the number is ignored. The count 9999
  // is kept as it is and also switches on the solver files.
  read("\n9999 rest of the line\n" + plain_model(1));
  EXPECT_EQ(NIte, 9999);
  EXPECT_TRUE(SolverFileOutput);
}

TEST_F(ReaderMessages, DepthLineWithoutLateralValuesDropsTheLateralDepthConstraints) {
  // Three models of two layers, lateral width 1: model 1's depth is tied to
  // model 2's, model 2's depth line lacks its lateral value.
  mod.NSModel = 2;
  types({1, 1, 1});
  // The first layer has one number more than the second, and the lines of the last model have one
  // less than those of the others, as there is no further layer or model to be tied to.
  const std::string body = "100 0.5 98 98\n200 0.5 98\n10 0.5 98\n";
  read("5\n2 0 0 0\n" + body + "20 1 0.5\n" + "2 1 0 0\n" + body + "20 1\n" + "2 2 0 0\n" +
       "100 0.5 98\n200 0.5\n10 0.5\n20 1\n");
  EXPECT_TRUE(depth_lat_missing);
  // One missing lateral value drops the lateral depth constraints of the whole set: the 0.5 that
  // model 1 does give is not kept either.
  EXPECT_EQ(mod.SDepthSP.nnz, 0);
  int pos = 0;
  EXPECT_EQ(MSMAT::SMATGETVALUE_REAL(spCons, 0, 1, pos), 1.0);  // the pattern keeps the link
}

}  // namespace
