// Model sections (line grammar of every mode), the constraint finish with the
// coupling pattern, and the verdicts of the model-type checks.
#include <gtest/gtest.h>

#include "driver/run_state.hpp"
#include "reader_support.hpp"

namespace {

// Runs the model-section readers, the constraint finish and the model-type check over tables of
// small cases and compares what they leave behind. The section readers take no model argument;
// they write into the mod that ReaderTest installs as the current model set. A test therefore
// prepares the tables, calls the reader, then inspects mod, MDATA::Dat and spCons. That state
// outlives a call, so the case loops rebuild it for each row.
constexpr int kRows = 12;

class Sections : public ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    // -9 marks an index as unwritten and written() skips it by that value, so a case must not use
    // -9 as a parameter or depth.
    mod.ParPrior.assign(kRows, -9);
    mod.StdPar.assign(kRows, -9);
    mod.DepthPrior.assign(kRows, -9);
    mod.StdDepth.assign(kRows, -9);
    // Column 0 holds the vertical width, columns 1 and 2 the lateral values. The depth table has
    // no vertical column, so lateral offset 2 is stored there in column 1.
    MSMAT::SMATCREATE(mod.SModelSP, kRows, 3, "SModelSP", false, false, 64);
    mod.SModelSP.ZeroBased = true;
    MSMAT::SMATCREATE(mod.SDepthSP, kRows, 2, "SDepthSP", false, false, 64);
  }
  // "i:value/std" of every index that was written, then the appended entries
  // as "P row col value" (SModelSP) and "D row col value" (SDepthSP, stored column).
  std::string written(bool depth) {
    std::string s;
    const auto& v = depth ? mod.DepthPrior : mod.ParPrior;
    const auto& d = depth ? mod.StdDepth : mod.StdPar;
    for (int i = 0; i < kRows; ++i)
      if (v[i] != -9) s += std::to_string(i + 1) + ":" + num(v[i]) + "/" + num(d[i]) + " ";
    auto entries = [&s](MSMAT::TSPARSEMATCONTAINER& M, const char* tag) {
      for (std::int64_t k = 0; k < M.nnz; ++k)
        s += std::string(tag) + " " + std::to_string(M.RowIdx[k] + 1) + " " + std::to_string(M.ColIdx[k]) +
             " " + num(M.Values[k]) + " ";
    };
    entries(mod.SModelSP, "P");  // still in coordinate form: RowIdx holds rows
    entries(mod.SDepthSP, "D");
    return s;
  }
};

TEST_F(Sections, LineGrammarOfEveryMode) {
  struct Case {
    const char* what;
    // Kind 1 is the .mod layout, with one lateral number per column; kind 2 is .mo2, with a count
    // followed by offset and value pairs. K bounds the offsets: with K = 2, offset 3 fails.
    int mode, kind, K, lines;
    const char* text;
    int err;           // 0 or the failing index (sections start at index 3)
    const char* want;  // written values and entries
    bool dlm;
    const char* next;  // the first line left unread
  };
  const Case cases[] = {
      {"mode 0 ignores surplus numbers", 0, 1, 2, 2, "1 2 9 9\n3 4\nX", 0, "3:1/2 4:3/4 ", false, "X"},
      {"mode 1, three lines, comment between", 1, 1, 2, 3, "1 0.1 0.5\n%c\n2 0.2 0.6\n3 0.3 0.7\nX", 0,
       "3:1/0.1 4:2/0.2 5:3/0.3 P 3 0 0.5 P 4 0 0.6 ", false, "X"},
      {"mode 2 .mod K=2: 98 stores nothing", 2, 1, 2, 2, "10 2 1.5 98 3\n20 1 0.5 0.6\nX", 0,
       "3:10/2 4:20/1 P 3 0 1.5 P 3 2 3 P 4 1 0.5 P 4 2 0.6 ", false, "X"},
      {"mode 2 .mod K=0: last line value and STD", 2, 1, 0, 1, "5 1\nX", 0, "3:5/1 ", false, "X"},
      {"mode 2 .mo2 K=2", 2, 2, 2, 2, "10 2 1.2 1 2 1.1\n20 1 0\nX", 0, "3:10/2 4:20/1 P 3 0 1.2 P 3 2 1.1 ",
       false, "X"},
      {"mode 2 .mo2 offset 3 on a middle line", 2, 2, 2, 2, "10 2 1.2 1 3 1.1\n20 1 0\n", 3, "", false,
       "20 1 0"},
      {"mode 2 .mo2 offset 0 on the last line", 2, 2, 2, 2, "10 2 1.2 0\n20 1 1 0 0.5\n", 4,
       "3:10/2 P 3 0 1.2 ", false, ""},
      {"mode 11 .mod without lateral values", 11, 1, 2, 1, "5 1\nX", 0, "3:5/1 ", true, "X"},
      {"mode 11 .mod with lateral values", 11, 1, 2, 1, "5 1 0.2 99\nX", 0, "3:5/1 D 3 0 0.2 ", false, "X"},
      {"mode 11 .mo2 without its count", 11, 2, 2, 1, "5 1\nX", 3, "", false, "X"},
      {"mode 11 .mo2 with a pair", 11, 2, 2, 1, "5 1 1 2 0.4\nX", 0, "3:5/1 D 3 1 0.4 ", false, "X"},
      {"mode 11 .mo2 count without pairs", 11, 2, 2, 1, "5 1 1 2\nX", 0, "3:5/1 ", true, "X"},
      {"end of file after two of four lines", 0, 1, 0, 4, "1 1\n2 2\n", 5, "3:1/1 4:2/2 ", false, ""},
      {"blank line inside a section", 0, 1, 0, 2, "1 1\n\n2 2\n", 4, "3:1/1 ", false, "2 2"},
      {"unreadable number", 0, 1, 0, 1, "1 x\n", 3, "", false, ""},
      {"a '%' after a blank is no comment", 0, 1, 0, 1, " % 1 1\n", 3, "", false, ""},
      {"mode 5 reads nothing", 5, 1, 0, 3, "X\n", 0, "", false, "X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // GoogleTest calls SetUp once per test, not per row. Calling it again restores the -9 marks
    // and recreates both tables, so entries of the previous row cannot show up here.
    SetUp();
    std::istringstream in(c.text);
    ldio::LineReader unit(in);
    // Starting at -1 shows that the reader sets err on success too, even in mode 5, which reads
    // nothing.
    int err = -1;
    bool dlm = false;
    READMODSEC(3, c.K, c.lines, c.mode, unit, c.kind, err, dlm);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(written(c.mode >= 10), c.want);
    EXPECT_EQ(dlm, c.dlm);
    // The reader must consume exactly its own lines, because the next section continues on the
    // same unit. A failing line counts as consumed: after the blank line fails, 2 2 comes next.
    std::string line;
    unit.next(line);
    EXPECT_EQ(line, c.next);
  }
}

TEST_F(Sections, SheetSectionsFillTheCurrentSheetParameters) {
  NSheetPar = 3;
  ModSheet.ParPrior.assign(3, 0.0);
  ModSheet.StdPar.assign(3, 0.0);
  SheetParCurrent = {7.0};
  std::istringstream in("5 0.1\n6 0.2\nbad\n");
  ldio::LineReader unit(in);
  int err = -1;
  bool dlm = false;
  READMODSHEETSEC(1, 0, 0, 1, unit, 1, err, dlm);  // no lines: re-allocated all the same
  EXPECT_EQ(err, 0);
  EXPECT_EQ(SheetParCurrent, (std::vector<double>{0, 0, 0}));
  // Both calls draw from one unit, 5 0.1 for index 1 and 6 0.2 for index 2. The second must keep
  // the 5, and index 3 stays 0.
  READMODSHEETSEC(1, 0, 1, 1, unit, 1, err, dlm);
  READMODSHEETSEC(2, 0, 1, 1, unit, 1, err, dlm);
  EXPECT_EQ(SheetParCurrent, (std::vector<double>{5, 6, 0}));
  EXPECT_EQ(ModSheet.StdPar, (std::vector<double>{0.1, 0.2, 0}));
  READMODSHEETSEC(3, 0, 1, 1, unit, 1, err, dlm);
  EXPECT_EQ(err, 3);
  EXPECT_EQ(SheetParCurrent[2], 0.0);  // a failed section copies nothing
}

// Two models of two layers (parameters 1-3 and 4-6, boundaries 1 and 2).
class Finish : public ReaderTest {
 protected:
  // ALLOCATETMOD appends, so mod is emptied first or the models of the previous case would remain.
  // The totals are set by hand and must match the registrations: 2 · 3 = 6 parameters and 2 · (2 −
  // 1) = 2 boundaries.
  void prepare(int nsmodel) {
    mod = MMODEL::TMOD{};
    mod.NSModel = nsmodel;
    mod.NModels = 2;
    for (int m = 0; m < 2; ++m) MMODEL::ALLOCATETMOD(mod, 2, 3, nsmodel);
    mod.NParT = 6;
    mod.NDepthT = 2;
    mod.NModelsRead = 2;
    MSMAT::SMATCREATE(spCons, 2, 2, "spCons");
  }
};

TEST_F(Finish, NormalisationAndCoupling) {
  struct Entry {
    bool depth;
    int row, col;  // global index, stored column
    double value;
  };
  struct Case {
    const char* what;
    int nsmodel, depth_priors;
    std::vector<Entry> in;
    double out;     // value of the first entry afterwards
    double cons12;  // spCons(1, 2) and (2, 1)
  };
  // A lateral entry of parameter 1 in column 1 ties model 1 to model 2 and puts 1 at spCons(1, 2)
  // and (2, 1); a second link from parameter 2 makes it 2. Vertical entries stay inside one model
  // and add no coupling. In the depth table, column 0 is already the tie to the next model.
  const Case cases[] = {
      {"vertical 99", 3, 0, {{false, 1, 0, 99}}, -1, 0},
      {"lateral 99 stays and couples", 3, 0, {{false, 1, 1, 99}}, 99, 1},
      {"lateral -5 stays, no coupling", 3, 0, {{false, 1, 1, -5}}, -5, 0},
      {"vertical -5", 3, 0, {{false, 1, 0, -5}}, -1, 0},
      {"vertical 1e-12", 3, 0, {{false, 1, 0, 1e-12}}, 9e-10, 0},
      {"lateral 1e-12", 3, 0, {{false, 1, 1, 1e-12}}, 9e-10, 1},
      {"depth 99: marker -2, no coupling", 3, 1, {{true, 1, 0, 99}}, -2, 0},
      {"depth -5", 3, 1, {{true, 1, 0, -5}}, -1, 0},
      {"depth 1e-12 stays", 3, 1, {{true, 1, 0, 1e-12}}, 1e-12, 1},
      {"depth without depth priors: untouched, not scanned", 3, 0, {{true, 1, 0, 99}}, 99, 0},
      {"two lateral links", 3, 0, {{false, 1, 1, 0.5}, {false, 2, 1, 0.5}}, 0.5, 2},
      {"vertical width only: diagonal", 1, 0, {{false, 1, 0, 0.5}}, 0.5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prepare(c.nsmodel);
    mod.NDepthPriorT = c.depth_priors;
    int st = 0;
    for (const Entry& e : c.in)
      MSMAT::SMATADD_REAL(e.depth ? mod.SDepthSP : mod.SModelSP, e.value, e.row - 1, e.col, st);
    finish_model_constraints(mod);
    EXPECT_EQ(mod.SModelSP.nRows, 6);
    EXPECT_EQ(mod.SDepthSP.nRows, 2);
    int pos = 0;
    const Entry& e = c.in[0];
    EXPECT_EQ(MSMAT::SMATGETVALUE_REAL(e.depth ? mod.SDepthSP : mod.SModelSP, e.row - 1, e.col, pos), c.out);
    EXPECT_EQ(MSMAT::SMATGETVALUE_REAL(spCons, 0, 1, pos), c.cons12);
    EXPECT_EQ(MSMAT::SMATGETVALUE_REAL(spCons, 1, 0, pos), c.cons12);
    EXPECT_EQ(MSMAT::SMATGETVALUE_REAL(spCons, 0, 0, pos), 1.0);
    EXPECT_EQ(MSMAT::SMATGETVALUE_REAL(spCons, 1, 1, pos), 1.0);
    // Two diagonal entries, plus one on each side when the models are coupled.
    EXPECT_EQ(spCons.nnz, c.cons12 > 0 ? 4 : 2);  // filtered: no duplicate positions
  }
}

TEST_F(Finish, ParameterCountsAgreeWithTheTypeTables) {
  // Every catalogued type with parameter tables delivers NExtra + (NParSec+1)·n − 1
  // parameters; the fixed-layout types without tables count theirs by rule.
  for (const int code : MTMODID::CATALOGUECODES()) {
    SCOPED_TRACE(code);
    types({code});
    const MTMODID::TMODIDEXTENDED& t = MTMODID::ModTypeID[0];
    for (const int n : {1, 3}) {
      // For n = 3, type 3 gives 11, type 4 gives 5 and type 10 gives 21. A table type with NParSec
      // = 4 gives NExtra + 5 · 3 − 1 = NExtra + 14.
      if (code == 3) EXPECT_EQ(CALCNMODELPAR(1, n, 0), 4 * n - 1);
      else if (code == 4) EXPECT_EQ(CALCNMODELPAR(1, n, 0), 2 * n - 1);
      else if (code == 10) EXPECT_EQ(CALCNMODELPAR(1, n, 2), 2 * n + 15);
      else EXPECT_EQ(CALCNMODELPAR(1, n, 0), t.NExtra + (t.NParSec + 1) * n - 1);
    }
  }
}

// MeshFile is run-wide. A name left behind would let type 12 pass the mesh check in a later test
// that expects the refusal.
class ModelTypes : public ReaderTest {
 protected:
  void TearDown() override {
    MeshFile.clear();
    ReaderTest::TearDown();
  }
};

TEST_F(ModelTypes, VerdictsInTheirOrder) {
  struct Set {
    int model, type, dtype;
  };
  struct Case {
    const char* what;
    std::vector<Set> sets;
    const char* mesh;
    // Empty means the sets are accepted; after a refusal the four numbers that follow are not
    // compared.
    const char* message;
    int models, alt_state, alt, ang;
  };
  // Model numbers may repeat or rise by 1, so 1 1 2 2 3 gives three models while 1 1 3 and 1 2 1
  // are refused. A list starting at 2 counts two models. Types 6 and 7 together break more than
  // one rule, and the expected text pins which is reported first.
  const Case cases[] = {
      {"no data sets", {}, "", "", 1, 0, 0, 0},
      {"models 1 1 2 2 3", {{1, 1, 1}, {1, 1, 1}, {2, 1, 1}, {2, 1, 1}, {3, 1, 1}}, "", "", 3, 0, 0, 0},
      {"list starting at model 2", {{2, 1, 1}}, "", "", 2, 0, 0, 0},
      {"models 1 1 3",
       {{1, 1, 1}, {1, 1, 1}, {3, 1, 1}},
       "",
       "Model number must increase by 1 Model file: job.mod",
       0,
       0,
       0,
       0},
      {"models 1 2 1",
       {{1, 1, 1}, {2, 1, 1}, {1, 1, 1}},
       "",
       "Model number must increase by 1 Model file: job.mod",
       0,
       0,
       0,
       0},
      {"types 6 and 7: the HEM verdict first",
       {{1, 6, 1}, {2, 7, 7}},
       "",
       "For HEM-data of type 7, all data sets must be type 7 Model file: job.mod",
       0,
       0,
       0,
       0},
      {"types 5 and 1", {{1, 5, 1}, {2, 1, 1}}, "", "", 2, 2, 1, 0},
      {"types 5 and 6",
       {{1, 5, 1}, {2, 6, 1}},
       "",
       "For TEM-data of type 6, all data sets must be type 6 Model file: job.mod",
       0,
       0,
       0,
       0},
      {"types 11 and 1", {{1, 11, 10}, {2, 1, 3}}, "", "", 2, 0, 0, 0},
      {"type 12 without a mesh",
       {{1, 12, 10}},
       "",
       "Mesh file must be present for 2D data types",
       0,
       0,
       0,
       0},
      {"type 12 with a mesh beside 11",
       {{1, 12, 10}, {2, 11, 10}},
       "mesh.txt",
       "For DCIP 2D-LCI all data sets must be of type 11 Model file: job.mod",
       0,
       0,
       0,
       0},
      {"type 2 without a mesh", {{1, 2, 3}}, "", "", 1, 0, 0, 0},
      {"type 8 alone", {{1, 8, 1}, {2, 8, 1}}, "", "", 2, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MDATA::Dat = MDATA::TDAT{};
    for (const Set& s : c.sets) {
      MDATA::ALLOCATETDAT(MDATA::Dat);
      // The new set is the last one, so NDSAlloc is its number. SetModel counts sets from 1,
      // DataSet from 0.
      const int n = MDATA::Dat.NDSAlloc;
      MDATA::Dat.SetModel(1, n) = s.model;
      MDATA::Dat.SetModel(2, n) = s.type;
      MDATA::Dat.DataSet[n - 1].DType = s.dtype;
    }
    MDATA::Dat.NDS = static_cast<int>(c.sets.size());
    MeshFile = c.mesh;
    const std::string msg = fatal_message([] { CHECKMODELTYPES(); });
    EXPECT_EQ(msg, c.message);
    if (*c.message != '\0') continue;
    EXPECT_EQ(mod.NModels, c.models);
    EXPECT_EQ(MDATA::Dat.HasExtraPar, c.alt_state);
    EXPECT_EQ(MDATA::Dat.HasAltPar, c.alt);
    EXPECT_EQ(MDATA::Dat.HasAngPar, c.ang);
  }
}

TEST_F(ModelTypes, DataTypesSetTheSummaryFlags) {
  const int dtypes[] = {1, 9, 12};
  for (const int d : dtypes) {
    MDATA::ALLOCATETDAT(MDATA::Dat);
    const int n = MDATA::Dat.NDSAlloc;
    MDATA::Dat.SetModel(1, n) = 1;
    MDATA::Dat.SetModel(2, n) = 13;
    MDATA::Dat.DataSet[n - 1].DType = d;
  }
  MDATA::Dat.NDS = 3;
  // Cleared so that the 1 expected below must come from the check, and cleared again afterwards
  // because the flag is run-wide.
  MDATA::Type9Flag = 0;
  CHECKMODELTYPES();
  EXPECT_EQ(MDATA::Dat.HasTEM, 1);
  EXPECT_TRUE(MDATA::Dat.HasSheetTEM);
  EXPECT_EQ(MDATA::Type9Flag, 1);
  MDATA::Type9Flag = 0;
  EXPECT_TRUE(MDATA::Dat.HasMRS);
  EXPECT_TRUE(UseDenseAlgebra);
}

// The step solver takes dense algebra when a model of type 12 is present.
TEST_F(ModelTypes, ModelType12RaisesItsFlag) {
  for (const int type : {11, 12}) {
    SCOPED_TRACE(type);
    ModelType12Present = false;
    MDATA::Dat = MDATA::TDAT{};
    MDATA::ALLOCATETDAT(MDATA::Dat);
    MDATA::Dat.SetModel(1, 1) = 1;
    MDATA::Dat.SetModel(2, 1) = type;
    MDATA::Dat.DataSet[0].DType = MDATA::kDTypeDCIP;
    MDATA::Dat.NDS = 1;
    // Without a mesh name, type 12 ends in a fatal error before the flag could be compared.
    MeshFile = "mesh.txt";
    CHECKMODELTYPES();
    EXPECT_EQ(ModelType12Present, type == 12);
  }
  ModelType12Present = false;
}

}  // namespace
