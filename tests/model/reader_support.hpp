// Shared set-up of the model-reader tests: a model set of its own, the
// provisional model types, the run-wide flags, and a text dump of everything
// the reader fills.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/line_reader.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/run_flags.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"
#include "model/mreadmodels.hpp"
#include "model/mtmodid.hpp"
#include "test_support.hpp"

// Gives each reader test a model set of its own and turns the results into text that can be
// compared. SetUp makes mod the current model set and resets the data sets, model types and
// run-wide flags; a test then registers types, feeds text through read() or read_fails() and
// compares fields or the output of dump_models(). The dump finalizes the sparse tables as it
// prints them, so it belongs after the last entry has been added.
class ReaderTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    saved_ = MMODEL::Mod;
    MMODEL::Mod = &mod;
    MDATA::Dat = MDATA::TDAT{};
    MTMODID::ModTypeID.clear();
    // These are globals, so a value left by an earlier test would otherwise change what the reader
    // does here.
    SheetModelling = false;
    UseDenseAlgebra = false;
    SolverFileOutput = false;
    NIte = 0;
    OrgConValues::IRLSType = 1;
    mod.ModelFile = "job.mod";
    // Padded with blanks to 256 characters, the form a new TMOD has, so that the code under test
    // meets the name as it does in a run.
    mod.ModelFile.resize(256, ' ');
    mod.ModFileKind = 1;
  }
  void TearDown() override {
    MMODEL::Mod = saved_;
    MTMODID::ModTypeID.clear();
    SheetModelling = false;
    ModelTest::TearDown();
  }

  // Model types of models 1, 2, ... (NModels = their count).
  void types(const std::vector<int>& t) {
    MTMODID::ModTypeID.assign(t.size(), MTMODID::TMODIDEXTENDED{});
    // ASSERT_TRUE leaves only this helper, not the calling test. With an unknown type, NModels
    // therefore keeps its old value and the test goes on.
    for (std::size_t k = 0; k < t.size(); ++k) ASSERT_TRUE(MTMODID::MTMODIDINIT(MTMODID::ModTypeID[k], t[k]));
    mod.NModels = static_cast<int>(t.size());
  }

  void read(const std::string& text) {
    std::istringstream in(text);
    ldio::LineReader unit(in);
    READMODELS(unit, mod.ModelFile, depth_lat_missing);
  }
  std::string read_fails(const std::string& text) {
    return fatal_message([&] { read(text); });
  }

  MMODEL::TMOD mod;
  // Kept in the fixture rather than in read(), so that a test can look at the flag after the call.
  bool depth_lat_missing = false;

 private:
  MMODEL::TMOD* saved_ = nullptr;
};

// Ten significant digits hide rounding noise in the last places, so 0.1 prints as 0.1 and 99 as
// 99. The longest result, with sign and three-digit exponent, fits well within 32 characters.
inline std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.10g", v);
  return b;
}

// Entries (row, column, value) of a table, rows 1-based, columns as stored
// (0-based); "none" when the table was never created.
inline std::string dump_table(MSMAT::TSPARSEMATCONTAINER& M) {
  if (!MSMAT::SMATEXISTS(M)) return " none\n";
  // Finalizing turns RowIdx from one row number per entry into row starts: the entries of row i
  // are RowIdx[i] up to, but not including, RowIdx[i + 1]. The loop below depends on this form.
  MSMAT::SMATFINALIZE(M);
  std::string s = " rows " + std::to_string(M.nRows) + "\n";
  for (int i = 0; i < M.nRows; ++i)
    for (int k = M.RowIdx[i]; k < M.RowIdx[i + 1]; ++k)
      s += " " + std::to_string(i + 1) + " " + std::to_string(M.ColIdx[k]) + " " + num(M.Values[k]) + "\n";
  return s;
}

// Everything the reader fills, one item a line.
inline std::string dump_models(MMODEL::TMOD& mod) {
  std::string s;
  s += "NModelsRead " + std::to_string(mod.NModelsRead) + " NParT " + std::to_string(mod.NParT) +
       " NDepthT " + std::to_string(mod.NDepthT) + " NDepthPriorT " + std::to_string(mod.NDepthPriorT) + "\n";
  s += "set focus " + std::to_string(mod.FocusPrior) + std::to_string(mod.FocusVertOrHoriz) +
       std::to_string(mod.FocusVert) + std::to_string(mod.FocusHoriz) + std::to_string(mod.FocusOnUpdate) +
       "\n";
  // Goes by the registered models, not by NModels, so the dump also shows a model that was
  // registered but not counted.
  for (int m = 1; m <= mod.NModelsAlloc; ++m) {
    const MTMODID::TMODIDEXTENDED& id = mod.ID[m - 1];
    const MMODEL::TMODPOS& p = mod.XYZ[m - 1];
    s += "model " + std::to_string(m) + " type " + std::to_string(id.ModType) + " NLay " +
         std::to_string(id.NLay) + " NPar " + std::to_string(id.NPar) + " first " +
         std::to_string(id.ParOffset) + " depth " + std::to_string(id.DepthOffset) + " NDepthPrior " +
         std::to_string(id.NDepthPrior) + " NLatCon " + std::to_string(id.NSModel) + " sheets " +
         std::to_string(id.SheetInfo[0]) + " " + std::to_string(id.SheetInfo[1]) + " " +
         std::to_string(id.SheetInfo[2]) + "\n";
    s += " xyz " + num(p.X) + " " + num(p.Y) + " " + num(p.Z) + " focus " + std::to_string(id.FocusPrior) +
         std::to_string(id.FocusVertOrHoriz) + std::to_string(id.FocusVert) + std::to_string(id.FocusHoriz) +
         std::to_string(id.FocusOnUpdate) + " type " + std::to_string(id.FocusType) + " values " +
         num(id.FocusPriorValue) + " " + num(id.FocusVertValue) + " " + num(id.FocusHorizValue) + "\n";
    const MMODEL::TSWDLAYERS& w = mod.SWDLayers[m - 1];
    for (std::size_t l = 0; l < w.Density.size(); ++l)
      s += " fixed " + num(w.Density[l]) + " " + num(w.Poisson[l]) + "\n";
  }
  // The vectors carry spare capacity beyond the parameters in use, so the loop ends at NParT and
  // not at their size.
  for (int i = 1; i <= mod.NParT; ++i)
    s += "par " + std::to_string(i) + " code " + std::to_string(mod.ParTypeT[i - 1]) + " " +
         num(mod.ParPrior[i - 1]) + " " + num(mod.StdPar[i - 1]) + "\n";
  for (int b = 1; b <= mod.NDepthT; ++b)
    s += "depth " + std::to_string(b) + " " + num(mod.DepthPrior[b - 1]) + " " + num(mod.StdDepth[b - 1]) +
         "\n";
  s += "SModelSP" + dump_table(mod.SModelSP);
  s += "SDepthSP" + dump_table(mod.SDepthSP);
  s += "spCons" + dump_table(spCons);
  return s;
}

// A file that cannot be opened yields an empty string, the same as an empty file.
inline std::string read_text_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
