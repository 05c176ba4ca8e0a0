// Source records of the sheet responses and the response of all receivers of a
// range of data sets at one frequency.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/run_flags.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"
#include "model/mreadmodels.hpp"
#include "sheets/em1dsh.hpp"
#include "sheets/initfrequencysheetresponse.hpp"
#include "sheets/respfreqsheet.hpp"
#include "sheets/sheetdebug.hpp"
#include "sheets/sheetstate.hpp"
#include "support/fatal_message.hpp"

extern "C" void openblas_set_num_threads(int num_threads);

namespace {

using cd = std::complex<double>;
namespace R = INITFREQUENCYSHEETRESPONSE;

struct Set {
  double stype, s2, s3;
  std::array<double, 3> tx, rx;
  int rxType = 3;
  double area = 0;
};

// Data sets of model 1, a sheet model of one sheet of 4 x 2 cells over the
// layered earth of the given resistivities and thicknesses.
struct Records {
  MMODEL::TMOD mod;
  explicit Records(const std::vector<Set>& sets, int nlay = 3) {
    MDATA::DEALLOCATETDAT(MDATA::Dat);
    for (const Set& s : sets) {
      MDATA::ALLOCATETDAT(MDATA::Dat);
      const int d = MDATA::Dat.NDSAlloc;
      MDATA::TDAT& D = MDATA::Dat;
      D.SetPar(1, d) = s.stype, D.SetPar(2, d) = s.s2, D.SetPar(3, d) = s.s3;
      for (int i = 0; i < 3; ++i) D.SetPar(10 + i, d) = s.tx[i], D.SetPar(13 + i, d) = s.rx[i];
      D.SetPar(20, d) = s.rxType;
      D.SetModel(1, d) = 1;
      if (int(D.WireLoop.size()) < d) D.WireLoop.resize(d);
      D.WireLoop[d - 1].LoopArea = s.area;
    }
    if (MDATA::Dat.FilterSet.size() < sets.size()) MDATA::Dat.FilterSet.resize(sets.size());
    mod.ID.resize(1);
    mod.ID[0].NLay = nlay;
    mod.ID[0].SheetInfo[0] = 1, mod.ID[0].SheetInfo[1] = 4, mod.ID[0].SheetInfo[2] = 2;
    MMODEL::Mod = &mod;
  }
};

// One sheet (conductance, x, y, z, width, height, strike + 360, dip + 360),
// then resistivities and thicknesses.
std::vector<double> params(double cond, std::vector<double> rho, std::vector<double> thick) {
  std::vector<double> p = {cond, 40, -20, 30, 80, 40, 390, 420};
  p.insert(p.end(), rho.begin(), rho.end());
  p.insert(p.end(), thick.begin(), thick.end());
  return p;
}

TEST(SheetSourceRecords, SourceTableSheetsAndBackground) {
  Records r({{72, 0, 0, {5, 6, -1}, {50, 60, -2}, 3, 400},
             {9, 10, 250, {0, 0, 0}, {1, 2, 0}, 5},
             {12.4, 30, 0, {0, 0, 0}, {0, 0, 0}, 3},
             {12.5, 30, 0, {0, 0, 0}, {60, 0, 0}, 3},
             {8, 120, 7, {0, 0, 0}, {1, 2, 0}, 4}});
  int m = 0;
  R::INITIATESPARAMALLREC(1, 5, params(5, {100, 10, 1000}, {20, 30}), m);
  EXPECT_EQ(m, 1);
  const R::TSPARAMTXRX& a = R::sparam(1);
  EXPECT_EQ(a.SType, 7);
  EXPECT_EQ(a.SizeX, 20.0);
  EXPECT_EQ(a.SizeY, 20.0);
  EXPECT_EQ(a.RxX, 5.0);
  EXPECT_EQ(a.RxY, 6.0);
  EXPECT_EQ(a.RxZ, -2.0);
  EXPECT_EQ(R::sparam(2).SizeX, -1.0);
  EXPECT_EQ(R::sparam(2).SizeY, 250.0);
  EXPECT_EQ(R::sparam(2).RxType, 5);
  EXPECT_EQ(R::sparam(3).SType, 12);
  EXPECT_EQ(R::sparam(3).SizeY, -1.0);
  EXPECT_EQ(R::sparam(4).SType, 13);
  EXPECT_EQ(R::sparam(5).SizeX, 120.0);
  EXPECT_EQ(R::sparam(5).SizeY, -1.0);
  EXPECT_EQ(R::SheetComponent, 3);
  ASSERT_EQ(R::SParamSheet.size(), 1u);
  EXPECT_EQ(R::SParamSheet[0].Strike, 30.0);
  EXPECT_EQ(R::SParamSheet[0].Dip, 60.0);
  EXPECT_EQ(R::SParamSheet[0].NCellStrike, 4);
  EXPECT_EQ(R::SParamSheet[0].NCellDip, 2);
  EXPECT_EQ(R::SigmaBack, (std::vector<double>{0.01, 0.1, 0.001}));
  EXPECT_EQ(R::ThickBack[0], 20.0);
  EXPECT_EQ(R::ThickBack[1], 30.0);
  std::vector<double> p = params(5, {100, 10, 1000}, {20, 30});
  p[6] = 360, p[7] = 450;
  R::INITIATESPARAMALLREC(1, 1, p, m);
  EXPECT_EQ(R::SParamSheet[0].Strike, 0.0);
  EXPECT_EQ(R::SParamSheet[0].Dip, 90.0);
  // One earth written with its overburden split: the solver gets its two
  // layers. A uniform host keeps its layers (the solver takes two at least).
  R::INITIATESPARAMALLREC(1, 1, params(5, {100, 100, 1000}, {20, 30}), m);
  EXPECT_EQ(R::SigmaBack, (std::vector<double>{0.01, 0.001}));
  EXPECT_EQ(R::ThickBack, (std::vector<double>{50, 0}));
  R::INITIATESPARAMALLREC(1, 1, params(5, {100, 100, 100}, {20, 30}), m);
  EXPECT_EQ(R::SigmaBack.size(), 3u);
}

TEST(SheetSourceRecords, OtherSourceTypesAreRefused) {
  Records r({{7, 10, 10, {0, 0, 0}, {0, 0, 0}}, {1, 0, 0, {0, 0, 0}, {5, 0, 0}}});
  int m = 0;
  EXPECT_EQ(test_support::fatal_message([&] {
              R::INITIATESPARAMALLREC(1, 2, params(5, {100, 10, 1000}, {20, 30}), m);
            }),
            "Source type not implemented. Error in subroutine InitiateSparamAllRec.");
  EXPECT_EQ(R::sparam(1).SType, 7);  // the earlier data set is filled
}

TEST(SheetSourceRecords, UpdateTakesTheLastSheetParameters) {
  MMODEL::TMOD mod;
  mod.NParT = 20;
  MMODEL::Mod = &mod;
  NSheetPar = 8;
  SheetParCurrent.assign(8, -1.0);
  R::SheetParPrevious.reset();
  std::vector<double> g(20);
  for (int i = 0; i < 20; ++i) g[i] = i + 1;
  R::UPDATESHEETPARAM(g);
  EXPECT_EQ(SheetParCurrent, (std::vector<double>{13, 14, 15, 16, 17, 18, 19, 20}));
  EXPECT_EQ(*R::SheetParPrevious, std::vector<double>(8, -1.0));
  SheetParCurrent.clear();
  R::UPDATESHEETPARAM(g);
  EXPECT_FALSE(R::SheetParPrevious.has_value());
  NSheetPar = 0;
}

TEST(SheetSourceRecords, VariableBackgroundMeansAndPositions) {
  // Model 1 (type 5: height 30, 10 and 1000 Ohm m, 20 m) holds data sets 1 and
  // 2, model 2 (type 1: 100 and 1000 Ohm m, 40 m, no height) data set 3.
  Records r({{12, 10, 0, {1, 2, -4}, {3, 5, -1}, 3},
             {12, 10, 0, {1, 2, -4}, {11, 2, -4}, 1},
             {13, 10, 0, {7, 8, -6}, {40, 8, -5}, 3}});
  MDATA::Dat.SetModel(1, 3) = 2;
  MMODEL::TMOD& M = r.mod;
  M.NModels = 2;
  M.ID.resize(2);
  M.XYZ.resize(2);
  M.ID[0].ModType = 5, M.ID[0].NLay = 2, M.ID[0].NPar = 4, M.ID[0].ParOffset = 1;
  M.ID[0].FirstSet = 1, M.ID[0].LastSet = 2;
  M.ID[1].ModType = 1, M.ID[1].NLay = 2, M.ID[1].NPar = 3, M.ID[1].ParOffset = 5;
  M.ID[1].FirstSet = 3, M.ID[1].LastSet = 3;
  ModSheet.ID.resize(1);
  ModSheet.ID[0].NLay = 2;
  ModSheet.ID[0].SheetInfo[0] = 1, ModSheet.ID[0].SheetInfo[1] = 3, ModSheet.ID[0].SheetInfo[2] = 2;
  const std::vector<double> g = {30, 10, 1000, 20, 100, 1000, 40};
  const std::vector<double> sheet = {5, 40, -20, 30, 80, 40, 390, 420};
  SheetModelling = true;
  int m = 0;
  R::INITIATESPARAMALLRECVARBACK(1, 3, sheet, g, m);
  EXPECT_EQ(m, 1);
  EXPECT_DOUBLE_EQ(R::SigmaBack[0], 0.055);
  EXPECT_DOUBLE_EQ(R::SigmaBack[1], 0.001);
  EXPECT_DOUBLE_EQ(R::ThickBack[0], 30.0);
  EXPECT_EQ(R::SParamSheet[0].NCellStrike, 3);
  // Heights: both sets of model 1 at -30; the set of model 2 keeps its own z.
  EXPECT_EQ(R::sparam(1).TxZ, -30.0);
  EXPECT_EQ(R::sparam(2).TxZ, -30.0);
  EXPECT_EQ(R::sparam(2).RxZ, -30.0);
  EXPECT_EQ(R::sparam(1).RxZ, -27.0);
  EXPECT_EQ(R::sparam(3).TxZ, -6.0);
  EXPECT_EQ(R::sparam(3).RxX, 40.0);  // model 1 at x = 0: positions from the data sets
  // Model 1 at x = 5: each set at its model's position, the offsets kept.
  M.XYZ[0].X = 5, M.XYZ[0].Y = 6, M.XYZ[1].X = 50, M.XYZ[1].Y = 60;
  R::INITIATESPARAMALLRECVARBACK(1, 3, sheet, g, m);
  EXPECT_EQ(R::sparam(2).TxX, 5.0);
  EXPECT_EQ(R::sparam(2).RxX, 15.0);
  EXPECT_EQ(R::sparam(3).TxX, 50.0);
  EXPECT_EQ(R::sparam(3).RxX, 83.0);
  EXPECT_EQ(R::sparam(3).RxY, 60.0);
  SheetModelling = false;
}

// ---- all receivers ---------------------------------------------------------------

model_arrays::ColMajor<cd, 2> all_rec(int first, int last, double f) {
  model_arrays::ColMajor<cd, 2> out;
  out.assign({last - first + 1, 6});
  RESPFREQSHEET::TKFSHEETSALLREC(f, first, last, out);
  return out;
}

// Two loops of 10 m radius (codes 12, 13) and one of 20 m, Hz and Ey
// receivers, over one sheet in 100 Ohm m over 10 Ohm m.
const std::vector<Set> kLoops = {{12, 10, 0, {0, 0, 0}, {0, 0, 0}, 3},
                                 {13, 10, 0, {0, 0, 0}, {35, 10, 0}, 3},
                                 {12, 20, 0, {30, 5, 0}, {30, 5, 0}, 3},
                                 {13, 10, 0, {-10, 0, 0}, {25, -30, 0}, 5}};

// A step of an inversion that raises part of a sheet above the first interface
// moves the sheet down until its shallowest point lies on it (for a dip in
// 0..180 the host rule's move of the upper edge), written once per model and
// sheet; a host of three layers is named once per model.
TEST(SheetSourceRecords, SheetsAreKeptInTheBasementAndLoggedOncePerSheet) {
  namespace R = INITFREQUENCYSHEETRESPONSE;
  R::SigmaBack = {1 / 100.0, 1 / 300.0, 1 / 10.0};
  R::ThickBack = {30, 40, 0};
  auto sheets = [] {
    R::SParamSheet.assign(3, {});
    R::SParamSheet[0] = {20, 0, 0, 20, 300, 150, 90, 60, 8, 3};   // upper edge in the overburden
    R::SParamSheet[1] = {20, 0, 0, 40, 300, 150, 90, -10, 8, 3};  // lower edge above the interface
    R::SParamSheet[2] = {20, 0, 0, 30, 300, 150, 90, 0, 8, 3};    // on the interface: kept
  };
  testing::internal::CaptureStdout();
  for (int pass = 0; pass < 2; ++pass) {
    sheets();
    R::keep_sheets_in_basement(1);
    EXPECT_EQ(R::SParamSheet[0].Z, 30);
    EXPECT_NEAR(R::SParamSheet[1].Z, 40 + (30 - (40 - 150 * std::sin(10 * 3.141592653589793 / 180))), 1e-12);
    EXPECT_EQ(R::SParamSheet[2].Z, 30);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  auto count = [&](const std::string& text) {
    int n = 0;
    for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Sheet # 1 of model # 1 reaches above the first interface (depth 30 m) at depth 20 m: "
                  "moved down to top depth 30 m (written once per sheet)"),
            1)
      << out;
  EXPECT_EQ(count("Sheet # 2 of model # 1 reaches above the first interface (depth 30 m) at depth 13.9528 m"),
            1)
      << out;
  EXPECT_EQ(count("Sheet # 3"), 0) << out;
  EXPECT_EQ(count("Warning: the host of the sheets in model # 1 has 3 layers;"), 1) << out;
  // Another model is named in its own lines.
  testing::internal::CaptureStdout();
  sheets();
  R::keep_sheets_in_basement(2);
  const std::string two = testing::internal::GetCapturedStdout();
  EXPECT_NE(two.find("Warning: the host of the sheets in model # 2 has 3 layers;"), std::string::npos) << two;
  EXPECT_NE(two.find("Sheet # 1 of model # 2 reaches above"), std::string::npos) << two;
  EXPECT_NE(two.find("Sheet # 2 of model # 2 reaches above"), std::string::npos) << two;
}

// A horizontal sheet 20 m below a central loop: cells of 50 m are named with
// the 40 x 40 cells of at most 10 m it needs (once per model), cells of 10 m
// are not.
TEST(SheetSourceRecords, CellsCoarserThanHalfTheirDistanceAreNamed) {
  R::SParamFirst = 1;
  R::SParamTxRx.assign(2, {});
  R::SParamTxRx[1].TxX = R::SParamTxRx[1].RxX = 1000;  // far off: the nearest is set 1
  auto plate = [](int cells) {
    R::SParamSheet.assign(1, {});
    R::SParamSheet[0] = {10, 0, -200, 20, 400, 400, 0, 0, cells, cells};
  };
  testing::internal::CaptureStdout();
  plate(8);
  R::warn_coarse_cells(7);
  R::warn_coarse_cells(7);
  plate(40);
  R::warn_coarse_cells(8);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string line =
      "Warning: sheet # 1 of model # 7 lies 20 m from the source or receiver of data set # 1; its cells of "
      "50 x 50 "
      "m resolve the coupling only with no side above half that distance (10 m): 40 x 40 cells or more are "
      "needed";
  EXPECT_NE(out.find(line), std::string::npos) << out;
  EXPECT_EQ(out.find(line, out.find(line) + 1), std::string::npos) << out;
  EXPECT_EQ(out.find("model # 8"), std::string::npos) << out;
}

TEST(SheetAllReceivers, RowsArePerAmpereAndMixedLoopsAreSolvedApart) {
  openblas_set_num_threads(1);
  Records rec(kLoops, 2);
  int m = 0;
  R::INITIATESPARAMALLREC(1, 4, params(20, {100, 10}, {40}), m);
  SheetModelling = false;
  const std::string trace = std::string(sheets::kDebugSolveFile) + "0.txt";
  std::filesystem::remove(trace);
  sheets::SheetDebug = true;
  const auto all = all_rec(1, 4, 300);
  sheets::SheetDebug = false;
  int formed = 0;
  {
    std::ifstream t(trace);
    for (std::string line; std::getline(t, line);) formed += line == "FreqDomain bef. GREEN4";
  }
  std::filesystem::remove(trace);
  std::filesystem::remove(std::string(sheets::kDebugCouplingFile) + "0.txt");
  EXPECT_EQ(formed, 1);  // one factorisation for the two source groups
  // Solved apart: data sets 1, 2, 4 (radius 10) and 3 (radius 20).
  const auto a = all_rec(1, 2, 300), b = all_rec(3, 3, 300), c = all_rec(4, 4, 300);
  for (int k = 1; k <= 6; ++k) {
    EXPECT_LT(std::abs(all(1, k) - a(1, k)), 1e-12 * std::abs(a(1, 3))) << k;
    EXPECT_LT(std::abs(all(2, k) - a(2, k)), 1e-12 * std::abs(a(2, 3))) << k;
    EXPECT_LT(std::abs(all(3, k) - b(1, k)), 1e-12 * std::abs(b(1, 3))) << k;
    EXPECT_LT(std::abs(all(4, k) - c(1, k)), 1e-12 * std::abs(c(1, 5))) << k;
  }
  // The row of a code-12 set is pi a^2 times the solver's per-moment field.
  EM1DSH_MOD::TSHEETSOLVE P;
  P.NLay = 2, P.Rho = {100, 10}, P.Eps = {1, 1}, P.Thick = {40, 0};
  const R::TSPARAMSHEET& s = R::SParamSheet[0];
  P.Sheets = {{s.X, s.Y, s.Z, s.Width, s.Height, s.Strike, s.Dip, s.Cond, s.NCellStrike, s.NCellDip}};
  P.SizeX = 20, P.SizeY = -1;
  P.Src.SType = 12;
  P.Src.TxX = {30}, P.Src.TxY = {5}, P.Src.TxZ = {0};
  P.Src.DataSet = {3};
  P.Src.CompFlags = {{0, 0, 3, 0, 0, 0}};
  P.Src.NRx = {1};
  P.Src.RxX.assign({1, 1}), P.Src.RxY.assign({1, 1}), P.Src.RxZ.assign({1, 1});
  P.Src.RxX(1, 1) = 30, P.Src.RxY(1, 1) = 5;
  P.NFreq = 1, P.Freq = {300};
  P.Fields.Pri.assign(1, 1, 1), P.Fields.Sec.assign(1, 1, 1);
  EM1DSH_MOD::EM1DSH(P);
  const cd perMoment = P.Fields.Sec[3](1, 1, 1) + P.Fields.Pri[3](1, 1, 1);
  EXPECT_LT(std::abs(all(3, 3) - M_PI * 400 * perMoment), 1e-12 * std::abs(all(3, 3)));
  // Variable background: the secondary field alone.
  SheetModelling = true;
  const auto sec = all_rec(3, 3, 300);
  SheetModelling = false;
  EXPECT_LT(std::abs(sec(1, 3) - M_PI * 400 * P.Fields.Sec[3](1, 1, 1)), 1e-12 * std::abs(sec(1, 3)));
}

TEST(SheetAllReceivers, RatioOfOneReceiver) {
  struct Case {
    cd sec, pri;
    bool significant;
  };
  for (const Case& c : {Case{{1e-5, 1e-5}, {1, 1}, false},
                        {{1e-4, 1e-5}, {1, 1}, true},
                        {{1e-5, -1e-4}, {1, 1}, true},
                        {{-2e-4, 0}, {-3, 1}, false},
                        {{0, 0}, {0, 1}, true},
                        {{0, 0}, {1, 0}, true},
                        {{1e-9, 1e-9}, {1e-4, 1e-3}, false}})
    EXPECT_EQ(RESPFREQSHEET::sheets_significant(c.sec, c.pri), c.significant) << c.sec << ' ' << c.pri;
}

TEST(SheetAllReceivers, RatioAnalysis) {
  // Every set on Hz: a set on another component has no primary Hz (0 counts as 9999).
  openblas_set_num_threads(1);
  std::vector<Set> sets = kLoops;
  sets[3].rxType = 3;
  Records rec(sets, 2);
  int m = 0;
  auto significant = [&](double cond, bool check) {
    R::INITIATESPARAMALLREC(1, 4, params(cond, {100, 10}, {40}), m);
    RESPFREQSHEET::SheetRatioCheck = check;
    RESPFREQSHEET::SheetRespSignificant = 0;
    all_rec(1, 4, 300);
    RESPFREQSHEET::SheetRatioCheck = false;
    return RESPFREQSHEET::SheetRespSignificant;
  };
  EXPECT_EQ(significant(20, true), 1);
  EXPECT_EQ(significant(1e-9, true), 0);  // a secondary far below 1e-4 of the primary
  EXPECT_EQ(significant(20, false), 0);   // no analysis off the initial axis
  R::SheetComponent = 7;                  // no such component: both ratios count as 9999
  RESPFREQSHEET::SheetRatioCheck = true;
  all_rec(1, 1, 300);
  RESPFREQSHEET::SheetRatioCheck = false;
  EXPECT_EQ(RESPFREQSHEET::SheetRespSignificant, 1);
}

TEST(SheetAllReceivers, ThreadsOnlyReadTheRecords) {
  openblas_set_num_threads(1);
  Records rec(kLoops, 2);
  int m = 0;
  R::INITIATESPARAMALLREC(1, 4, params(20, {100, 10}, {40}), m);
  const std::vector<double> freqs = {10, 100, 1000, 10000};
  std::vector<model_arrays::ColMajor<cd, 2>> serial, parallel(freqs.size());
  for (double f : freqs) serial.push_back(all_rec(1, 4, f));
  std::vector<std::thread> pool;
  for (std::size_t i = 0; i < freqs.size(); ++i)
    pool.emplace_back([&, i] { parallel[i] = all_rec(1, 4, freqs[i]); });
  for (auto& t : pool) t.join();
  for (std::size_t i = 0; i < freqs.size(); ++i)
    for (std::size_t k = 0; k < serial[i].size(); ++k)
      EXPECT_EQ(parallel[i].data()[k], serial[i].data()[k]) << freqs[i];
}

}  // namespace
