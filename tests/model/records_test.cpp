// Data-set container, data-type and source-type codes, inversion work arrays,
// model set.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "test_support.hpp"

namespace {

// Checks the lookup tables for data and source types and the growth of three stores: data sets,
// inversion work arrays and the model set. The growth tests follow one pattern: fill the store to
// its capacity with values that encode their position, trigger one more allocation, then verify
// that old entries kept their place and new ones hold defaults. Counts and offsets start at 1
// while most vectors are indexed from 0, hence the many n - 1. The ranges expanded here include
// both ends, so {5, 8} gives 5, 6, 7 and 8.
std::set<int> codes(std::initializer_list<std::pair<int, int>> ranges) {
  std::set<int> s;
  for (auto [lo, hi] : ranges)
    for (int m = lo; m <= hi; ++m) s.insert(m);
  return s;
}

class ModelSet : public ModelTest {};

}  // namespace

// Every model type against the table of allowed (extension, model type) pairs.
TEST(DataTypes, ExtensionTable) {
  struct Row {
    const char* ext;
    int dtype;
    std::set<int> types;
  };
  // Rows that share an extension must not overlap, because the map built below keeps one data type
  // per model type and a later row would overwrite an earlier one. This is why .dcp type 10 skips
  // 212 and 222, which belong to data type 3.
  const std::vector<Row> rows = {
      {".tem", 1,
       codes({{1, 1},
              {5, 8},
              {11, 11},
              {13, 13},
              {50, 52},
              {71, 71},
              {101, 101},
              {110, 119},
              {130, 139},
              {210, 219}})},
      {".tem", 9, codes({{10, 10}})},
      {".fem", 2, codes({{1, 1}, {5, 5}})},
      {".dcp", 3, codes({{1, 2}, {101, 101}, {212, 212}, {222, 222}})},
      {".dcp", 10, codes({{11, 12}, {110, 129}, {210, 211}, {213, 221}, {223, 229}})},
      {".mtd", 4, codes({{1, 1}})},
      {".swd", 6, codes({{3, 4}})},
      {".hem", 7, codes({{1, 2}, {5, 5}, {7, 7}, {11, 11}, {110, 119}, {210, 219}, {501, 510}})},
      {".mrs", 12, codes({{13, 13}, {130, 139}})},
      {".sip", 13, codes({{11, 12}, {110, 129}, {210, 229}})},
  };
  std::map<std::string, std::map<int, int>> want;
  for (const Row& r : rows)
    for (int m : r.types) want[r.ext][m] = r.dtype;
  // .xyz has no row above, so looking it up creates an empty map and every model type must give 0.
  for (const char* ext : {".tem", ".fem", ".dcp", ".mtd", ".swd", ".hem", ".mrs", ".sip", ".xyz"}) {
    const std::string name = std::string("c:\\data\\line7") + ext;
    // The range starts below the first valid code and runs past the largest, 510, so the gaps and
    // both outer sides are tested as well.
    for (int m = -2; m <= 1100; ++m) {
      const auto& e = want[ext];
      const auto it = e.find(m);
      EXPECT_EQ(GETDATAFILEEXTENSION(name, m), it == e.end() ? 0 : it->second) << ext << " " << m;
    }
  }
}

TEST(DataTypes, ExtensionRecognition) {
  // Trailing blanks after the extension are ignored, as names come padded.
  EXPECT_EQ(GETDATAFILEEXTENSION("sounding.tem   ", 10), 9);
  EXPECT_EQ(GETDATAFILEEXTENSION("sounding.tem", 12), 0);
  EXPECT_EQ(GETDATAFILEEXTENSION("a.dcp", 212), 3);
  EXPECT_EQ(GETDATAFILEEXTENSION("a.dcp", 213), 10);
  EXPECT_EQ(GETDATAFILEEXTENSION("a.hem", 2), 7);
  EXPECT_EQ(GETDATAFILEEXTENSION("a.hem", 3), 0);
  EXPECT_EQ(GETDATAFILEEXTENSION("a.temx", 1), 1);    // four characters after the dot: cut
  EXPECT_EQ(GETDATAFILEEXTENSION("a.temxy", 1), 0);   // too long after the dot
  EXPECT_EQ(GETDATAFILEEXTENSION("sounding", 1), 0);  // no dot
  EXPECT_EQ(GETDATAFILEEXTENSION("a.TEM", 1), 0);     // names arrive in lower case
}

TEST(DataTypes, SourceTypes) {
  const std::set<int> valid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 31, 72, 73, 123};
  // Runs well past the largest valid code, 123, so that every gap in between must be refused.
  for (int s = -1; s <= 400; ++s) EXPECT_EQ(VALIDSOURCETYPE(s), valid.count(s) == 1) << s;
}

TEST(DataSets, GrowthKeepsContents) {
  MDATA::TDAT dat;
  // The first call registers one set but makes room for 500, so NDSAlloc counts registered sets
  // and capacity() the room.
  ALLOCATETDAT(dat);
  EXPECT_EQ(dat.NDSAlloc, 1);
  EXPECT_EQ(dat.capacity(), 500);
  EXPECT_EQ(dat.SetPar.extent(0), 30);
  EXPECT_EQ(dat.SetPar.extent(1), 500);
  EXPECT_EQ(dat.WireLoop.size(), 500u);
  EXPECT_EQ(dat.GateSet.size(), 500u);
  for (int n = 1; n <= 500; ++n) {
    if (n > 1) ALLOCATETDAT(dat);
    // SetPar is indexed from 1 as (row, set). Writing the first and last of the 30 rows would
    // reveal a growth that shifted values between rows or sets.
    dat.SetPar(1, n) = n;
    dat.SetPar(30, n) = -n;
    dat.SetModel(1, n) = n;
    dat.SetModel(2, n) = 11;
    dat.DataSet[n - 1].NData = 2 * n;
  }
  // Set 4 gets nested containers, which must survive the move to larger tables together with their
  // contents.
  dat.WireLoop[3].Wires.assign({3, 4});
  dat.WireLoop[3].Wires(3, 4) = 7.5;
  dat.FilterSet[3].Filters.resize(2);
  dat.FilterSet[3].Filters[1].LowPassFreq = {4.5e5};
  dat.WaveSet[3].SynSRSignpattern[19] = -1.0;
  dat.GateSet[3].GateClose = {1e-3, 2e-3};
  ALLOCATETDAT(dat);  // set 501
  // The 501st set does not fit into 500; the new capacity is 2 · 501 + 1 = 1003.
  EXPECT_EQ(dat.capacity(), 1003);
  EXPECT_EQ(dat.SetPar.extent(1), 1003);
  for (int n = 1; n <= 500; ++n) {
    ASSERT_EQ(dat.SetPar(1, n), n);
    ASSERT_EQ(dat.SetPar(30, n), -n);
    ASSERT_EQ(dat.SetModel(1, n), n);
    ASSERT_EQ(dat.SetModel(2, n), 11);
    ASSERT_EQ(dat.DataSet[n - 1].NData, 2 * n);
  }
  EXPECT_EQ(dat.WireLoop[3].Wires(3, 4), 7.5);
  EXPECT_EQ(dat.FilterSet[3].Filters[1].LowPassFreq, std::vector<double>{4.5e5});
  EXPECT_EQ(dat.WaveSet[3].SynSRSignpattern[19], -1.0);
  EXPECT_EQ(dat.GateSet[3].GateClose[1], 2e-3);
  // A new set has no filters, the front-gate scale 1 and no synthetic set-ups yet.
  EXPECT_EQ(dat.FilterSet[600].NFilters, 0);
  EXPECT_EQ(dat.FilterSet[600].FrontGScale, 1.0);
  EXPECT_EQ(dat.SynSRSets, (std::array<int, MDATA::kMaxSynSRSets>{}));
  for (int n = 501; n <= 1003; ++n)
    for (int r = 1; r <= 30; ++r) ASSERT_EQ(dat.SetPar(r, n), 0.0);
  EXPECT_EQ(dat.DataSet[600].NData, 0);
  EXPECT_EQ(dat.DataSet[600].DataFile.size(), 256u);

  dat.NDataT = 42;
  // Emptying drops the tables and the set count but leaves totals such as NDataT alone. The next
  // registration starts again at 500.
  DEALLOCATETDAT(dat);
  EXPECT_EQ(dat.NDSAlloc, 0);
  EXPECT_EQ(dat.NDataT, 42);
  ALLOCATETDAT(dat);
  EXPECT_EQ(dat.NDSAlloc, 1);
  EXPECT_EQ(dat.capacity(), 500);
}

TEST(WorkArrays, InitAndDoubling) {
  // Initialising arrays that are already allocated is a fatal error, so whatever an earlier test
  // left is released first.
  MEMINV::MEMINVRELEASE();
  MEMINV::NMaxData = 0;
  MEMINV::MEMINVINITMEMORY();
  // Each step gives 2 · n + 1. The added 1 matters at the start, since doubling alone would never
  // leave 0.
  for (int want : {1, 3, 7, 15}) {
    MEMINV::MEMINVINCREASEMEMORY();
    EXPECT_EQ(MEMINV::NMaxData, want);
  }
  MEMINV::MEMINVRELEASE();

  MEMINV::NMaxData = 230 * 2;
  MEMINV::MEMINVINITMEMORY();
  // The size is read back instead of assuming 460, so the rest of the test holds for whatever
  // capacity the initialisation settles on.
  const int c = MEMINV::NMaxData;
  EXPECT_EQ(MEMINV::DataTable.extent(0), c);
  for (int i = 1; i <= c; ++i) {
    for (int k = 1; k <= 13; ++k) ASSERT_EQ(MEMINV::DataTable(i, k), 0.0);
    // Each cell holds its own address, for example DataTable(2, 3) = 203. With k at most 13 no two
    // cells share a value, so a misplaced copy shows up.
    for (int k = 1; k <= 13; ++k) MEMINV::DataTable(i, k) = i * 100 + k;
    MEMINV::FwrData[i - 1] = -i;
    MEMINV::DataFileLine[i - 1] = i + 3;
    for (int s = 1; s <= 8; ++s)
      for (int t = 1; t <= 2; ++t) {
        MEMINV::DCIntpIndex(t, s, i) = i + s + t;
        for (int w = 1; w <= 4; ++w) MEMINV::DCIntpWeights(w, t, s, i) = i + 0.1 * w + 0.01 * s + 0.001 * t;
      }
  }
  // A reader adding row c + 1 to full arrays grows them once.
  const int row = c + 1;
  // With row = c + 1 the arrays are exactly one row short, and a single growth to 2 · c + 1 is
  // enough.
  if (row > MEMINV::NMaxData) MEMINV::MEMINVINCREASEMEMORY();
  EXPECT_EQ(MEMINV::NMaxData, 2 * c + 1);
  MEMINV::DataTable(row, 2) = 5.0;
  for (int i = 1; i <= c; ++i) {
    for (int k = 1; k <= 13; ++k) ASSERT_EQ(MEMINV::DataTable(i, k), i * 100 + k);
    ASSERT_EQ(MEMINV::FwrData[i - 1], -i);
    ASSERT_EQ(MEMINV::DataFileLine[i - 1], i + 3);
    for (int s = 1; s <= 8; ++s)
      for (int t = 1; t <= 2; ++t) {
        ASSERT_EQ(MEMINV::DCIntpIndex(t, s, i), i + s + t);
        for (int w = 1; w <= 4; ++w)
          ASSERT_EQ(MEMINV::DCIntpWeights(w, t, s, i), i + 0.1 * w + 0.01 * s + 0.001 * t);
      }
  }
  // Starts at c + 2 because row c + 1 already holds the 5.0 written above. For the interpolation
  // arrays only the last cell of each row is sampled.
  for (int i = c + 2; i <= 2 * c + 1; ++i) {
    for (int k = 1; k <= 13; ++k) ASSERT_EQ(MEMINV::DataTable(i, k), 0.0);
    ASSERT_EQ(MEMINV::FwrData[i - 1], 0.0);
    ASSERT_EQ(MEMINV::DataFileLine[i - 1], 0);
    ASSERT_EQ(MEMINV::DCIntpIndex(2, 8, i), 0);
    ASSERT_EQ(MEMINV::DCIntpWeights(4, 2, 8, i), 0.0);
  }
  MEMINV::MEMINVRELEASE();
}

TEST(WorkArrays, CallOrderIsChecked) {
  // The test has no fixture, so it installs the throwing handler itself, which lets fatal_message
  // catch the error, and removes it at the end.
  MERROR::install_throwing_handler();
  MEMINV::MEMINVRELEASE();
  EXPECT_EQ(fatal_message([] { MEMINV::MEMINVINCREASEMEMORY(); }),
            "Inversion work arrays are not allocated. Fatal error in calling mEmInvIncreaseMemory");
  MEMINV::MEMINVINITMEMORY();
  EXPECT_EQ(fatal_message([] { MEMINV::MEMINVINITMEMORY(); }),
            "Inversion work arrays are allocated already. Fatal error in calling mEmInvInitMemory");
  MEMINV::MEMINVRELEASE();
  MERROR::set_test_handler(nullptr);
}

TEST_F(ModelSet, FirstRegistration) {
  MMODEL::TMOD mod;
  // Three layers and five parameters without lateral constraints. The tables get 1000 spare places
  // on top of the need: 1000 + 5 = 1005 parameters and 1000 + 2 = 1002 boundaries. NParDepth is 5
  // + 2 = 7.
  MMODEL::ALLOCATETMOD(mod, 3, 5, 0);
  EXPECT_EQ(mod.ID.size(), 1000u);
  EXPECT_EQ(mod.XYZ.size(), 1000u);
  EXPECT_EQ(mod.SWDLayers.size(), 1000u);
  EXPECT_EQ(mod.ParPrior.size(), 1005u);
  EXPECT_EQ(mod.ParTypeT.size(), 1005u);
  EXPECT_EQ(mod.DepthPrior.size(), 1002u);
  const auto& id = mod.ID[0];
  EXPECT_EQ(id.ParOffset, 1);
  EXPECT_EQ(id.DepthOffset, 1);
  EXPECT_EQ(id.NParDepth, 7);
  EXPECT_EQ(id.NLay, 3);
  EXPECT_EQ(id.NPar, 5);
  for (double s : mod.StdPar) ASSERT_EQ(s, 999.0);
  for (double s : mod.StdDepth) ASSERT_EQ(s, 999.0);
  for (double s : mod.ParScale) ASSERT_EQ(s, 1.0);
  // With no constraint columns asked for, the sparse tables are not created at all.
  EXPECT_FALSE(MSMAT::SMATEXISTS(mod.SModelSP));
  EXPECT_FALSE(MSMAT::SMATEXISTS(mod.SDepthSP));
  EXPECT_EQ(mod.ID[999].NPriorCon, 1);  // new descriptors are default descriptors
}

TEST_F(ModelSet, GrowthKeepsModelsAndParameters) {
  MMODEL::TMOD mod;
  // Each model has three parameters and one boundary. Parameter 3n, the last one of model n, sits
  // at index 3n - 1. The 3000 parameters outgrow the parameter tables on the way, while the model
  // table stays at 1000 until the next registration.
  for (int n = 1; n <= 1000; ++n) {
    MMODEL::ALLOCATETMOD(mod, 2, 3, 2);
    mod.ParPrior[3 * n - 1] = n;
    mod.StdPar[3 * n - 1] = 0.5;
    mod.ParTypeT[3 * n - 1] = 1;
    mod.DepthPrior[n - 1] = 10.0 * n;
    mod.XYZ[n - 1].X = n;
  }
  ASSERT_TRUE(MTMODID::MTMODIDINIT(mod.ID[4], 11));
  EXPECT_EQ(mod.ID.size(), 1000u);
  EXPECT_GT(mod.ParPrior.size(), 3000u);  // grown on the way
  EXPECT_EQ(mod.SModelSP.nRows, static_cast<int>(mod.ParPrior.size()));
  EXPECT_TRUE(mod.SModelSP.ZeroBased);
  // Two constraint columns give the depth table one column fewer, as it has no vertical one.
  EXPECT_EQ(mod.SDepthSP.nCols, 1);
  EXPECT_FALSE(mod.SDepthSP.ZeroBased);

  MMODEL::ALLOCATETMOD(mod, 2, 3, 2);  // model 1001
  EXPECT_EQ(mod.ID.size(), 2003u);
  EXPECT_EQ(mod.XYZ.size(), 2003u);
  for (int n = 1; n <= 1000; ++n) {
    // Offsets count from 1: model 1 starts at parameter 1, model 2 at 4 and model 1000 at 2998.
    ASSERT_EQ(mod.ID[n - 1].ParOffset, 3 * n - 2);
    ASSERT_EQ(mod.ID[n - 1].DepthOffset, n);
    ASSERT_EQ(mod.ParPrior[3 * n - 1], n);
    ASSERT_EQ(mod.StdPar[3 * n - 1], 0.5);
    ASSERT_EQ(mod.DepthPrior[n - 1], 10.0 * n);
    ASSERT_EQ(mod.XYZ[n - 1].X, n);
  }
  EXPECT_EQ(mod.ID[4].NParSec, 4);  // component tables moved with their descriptor
  EXPECT_EQ(mod.ID[4].LayPar.size(), 4u);
  EXPECT_EQ(mod.ID[1000].ParOffset, 3001);

  // A registration that fits changes no table.
  const std::size_t pcap = mod.ParPrior.size(), dcap = mod.DepthPrior.size();
  const int rows = mod.SModelSP.nRows;
  // Guards the test itself: if the one extra parameter did not fit, the checks below would meet a
  // growth instead of a plain registration.
  ASSERT_GT(pcap, static_cast<std::size_t>(mod.NParAlloc + 1));
  MMODEL::ALLOCATETMOD(mod, 1, 1, 2);
  EXPECT_EQ(mod.ParPrior.size(), pcap);
  EXPECT_EQ(mod.DepthPrior.size(), dcap);
  EXPECT_EQ(mod.SModelSP.nRows, rows);
}

TEST_F(ModelSet, SheetRegistrationAndEmptying) {
  MMODEL::TMOD mod;
  MMODEL::ALLOCATETMOD(mod, 3, 700, 1);
  MMODEL::ALLOCATETMOD(mod, 3, 700, 1);  // grows the parameter tables
  const int depth = mod.NDepthAlloc;
  const int rows = mod.SModelSP.nRows;
  EXPECT_EQ(mod.SDepthSP.nCols, 0);
  MMODEL::ALLOCATETMODSHEET(mod, 2000);
  const auto& sheet = mod.ID[2];
  // The sheet parameters follow the two models, 2 · 700 + 1 = 1401, and end at 3400. They add no
  // boundaries and no rows to the constraint table.
  EXPECT_EQ(sheet.ParOffset, 1401);
  EXPECT_EQ(sheet.NLay, 0);
  EXPECT_EQ(sheet.NSModel, 0);
  EXPECT_EQ(mod.NDepthAlloc, depth);
  EXPECT_EQ(mod.SModelSP.nRows, rows);
  ASSERT_GE(mod.ParPrior.size(), 3400u);
  // The grown tables cover the sheet parameters with defined values.
  EXPECT_GE(mod.ParTypeT.size(), mod.ParPrior.size());
  EXPECT_EQ(mod.StdPar[3399], 999.0);

  // Emptying clears the tables and their counts but keeps NModels, the file name and the names of
  // the sparse tables, so registration can start over.
  mod.NModels = 3;
  mod.ModelFile = "x.mod";
  MMODEL::DEALLOCATETMOD(mod);
  EXPECT_EQ(mod.NModelsAlloc, 0);
  EXPECT_EQ(mod.NParAlloc, 0);
  EXPECT_TRUE(mod.ID.empty());
  EXPECT_TRUE(mod.ParTypeT.empty());
  EXPECT_FALSE(MSMAT::SMATEXISTS(mod.SModelSP));
  EXPECT_EQ(mod.SModelSP.Name, "SModelSP");
  EXPECT_EQ(mod.NModels, 3);
  EXPECT_EQ(mod.ModelFile, "x.mod");
  MMODEL::ALLOCATETMOD(mod, 1, 1, 0);
  EXPECT_EQ(mod.ID.size(), 1000u);
  EXPECT_EQ(mod.ID[0].ParOffset, 1);
}

TEST_F(ModelSet, LateralDepthConstraintCount) {
  MMODEL::TMOD mod;
  mod.NSModel = 3;
  MMODEL::ALLOCATETMOD(mod, 3, 5, 3);  // boundaries 1, 2
  MMODEL::ALLOCATETMOD(mod, 1, 1, 3);  // no boundary
  MMODEL::ALLOCATETMOD(mod, 2, 3, 3);  // boundary 3
  mod.NModels = 3;
  int st = 0;
  // Rows are boundaries and columns lateral offsets, both counted from 0. Column 0 points to the
  // next model and column 1 to the one after it.
  MSMAT::SMATADD_REAL(mod.SDepthSP, 0.2, 0, 0, st);
  MSMAT::SMATADD_REAL(mod.SDepthSP, -1.0, 0, 1, st);  // none: not counted
  MSMAT::SMATADD_REAL(mod.SDepthSP, 0.3, 1, 1, st);
  MSMAT::SMATADD_REAL(mod.SDepthSP, 0.4, 2, 0, st);
  MSMAT::SMATADD_REAL(mod.SDepthSP, 0.4, 2, 1, st);
  MSMAT::SMATADD_REAL(mod.SDepthSP, 0.9, 5, 1, st);  // beyond every model's boundaries
  // Boundary 3 belongs to the last model: its partners (models 4 and 5) do not
  // exist, so only the two entries of model 1 take part.
  EXPECT_EQ(MMODEL::CALCSNDEPTH(mod), 2);
  std::vector<MMODEL::TLATDEPTHCON> cons;
  // Boundary 2 of model 1 has the single entry 0.3 in stored column 1, which is reported as offset
  // K = 2.
  MMODEL::LATDEPTHCONS(mod, 1, 2, cons);
  ASSERT_EQ(cons.size(), 1u);
  EXPECT_EQ(cons[0].K, 2);
  EXPECT_EQ(cons[0].C, 0.3);
  EXPECT_GE(cons[0].Pos, 0);
  // The same vector is passed again, so the call must also discard the entry found before.
  MMODEL::LATDEPTHCONS(mod, 3, 3, cons);
  EXPECT_TRUE(cons.empty());
  // The entries are still in the table; the count drops to 0 because NSModel = 1 leaves room for
  // the vertical column alone.
  mod.NSModel = 1;
  EXPECT_EQ(MMODEL::CALCSNDEPTH(mod), 0);
}

TEST_F(ModelSet, ModelFileIsBlankPadded) {
  MMODEL::TMOD mod;
  EXPECT_EQ(mod.ModelFile, std::string(256, ' '));
}
