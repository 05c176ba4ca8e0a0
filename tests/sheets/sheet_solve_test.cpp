// One sheet solve at one frequency: the order of the source, current and
// secondary steps, the modes that leave parts out, and the refused codes.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "forward/kernels/kernel_state.hpp"
#include "model/mdata.hpp"
#include "numerics/blas_lapack.hpp"
#include "sheets/calcfieldssheet.hpp"
#include "sheets/esheetmod.hpp"
#include "sheets/gridabsheetmod.hpp"
#include "sheets/inputsheetmodule.hpp"
#include "sheets/sheet2rxmod.hpp"
#include "sheets/sheetstate.hpp"
#include "sheets/two_frequencies.hpp"
#include "support/fatal_message.hpp"

namespace {

using cd = std::complex<double>;
using namespace CALCFIELDSSHEETMOD;

// A 4 x 3 sheet (strike 30, dip 60, 40 m deep, 10 S) in 100 Ohm m at 1 kHz,
// one loop source of radius 5 m at the origin with two surface receivers,
// identity coupling factors.
struct Solve {
  TSHEETSOURCES src;
  TSHEETCELLS cells;
  TSHEETFIELDS fields;
  std::vector<cd> lu;
  std::vector<int> piv;
  TSHEETFACTORS factors;
  explicit Solve(int stype, int ldFreq = 1) {
    SheetLapackLU.store(true);
    if (MDATA::Dat.FilterSet.empty()) MDATA::Dat.FilterSet.resize(1);  // before any thread runs
    SHEETSTATE& SS = SheetState();
    SS.HostOnlySolve = false;
    SS.SheetFreq = 1000;
    int st = 7;
    INPUTSHEETMODULE::INPUTSHEET(st, 1, 1, 1, std::vector<double>{100}, std::vector<double>{1}, {});
    KernelState().NewModel = 1;
    SS.NSheet = 1;
    SS.SheetX = {120, 0};
    SS.SheetY = {20, 0};
    SS.SheetTopZ = {40, 0};
    SS.SheetWidth = {80, 0};
    SS.SheetHeight = {45, 0};
    SS.NCellStrike = {4, 0};
    SS.NCellDip = {3, 0};
    SS.NCellStrikeMax = 4;
    SS.NCellDipMax = 3;
    SS.SheetCond = {10, 0};
    SS.HostRho2 = 100;
    SS.SheetSetup.MinTxCellS = 20;
    SS.SheetSetup.MaxTxCellS = 600;
    SS.SheetSetup.MinRxCellS = 5;
    SS.SheetSetup.MaxRxCellS = 800;
    cells.CellWidth.assign({4, 1});
    cells.CellHeight.assign({3, 1});
    cells.Strike = {30, 0};
    cells.Dip = {60, 0};
    GRIDABSHEETMOD::GRIDAB(cells.CellWidth, cells.CellHeight, std::vector<double>{60},
                           std::vector<double>{30});
    cells.CellXY.assign({2, 12});
    cells.CellZ.assign({3, 1});
    cells.ESheet.assign({12, 2, 1});
    cells.SheetPsi.assign({4, 5, 1});
    cells.SheetPhi.assign({4, 5, 1});
    src.SType = stype;
    src.LoopRadius = 5;
    src.TxX = {0};
    src.TxY = {0};
    src.TxZ = {0};
    src.DataSet = {1};
    src.CompFlags = {{1, 1, 1, 1, 1, 1}};
    src.NRx = {2};
    src.RxX.assign({1, 2});
    src.RxY.assign({1, 2});
    src.RxZ.assign({1, 2});
    src.RxX(1, 1) = 60, src.RxY(1, 1) = 30;
    src.RxX(1, 2) = 150, src.RxY(1, 2) = -40;
    fields.Pri.assign(ldFreq, 1, 2);
    fields.Sec.assign(ldFreq, 1, 2);
    for (auto* f : {&fields.Pri, &fields.Sec})
      for (auto& a : f->C)
        for (std::size_t i = 0; i < a.size(); ++i) a.data()[i] = 9.0;
    lu.assign(24 * 24, 0.0);
    piv.resize(24);
    for (int i = 0; i < 24; ++i) lu[i * 24 + i] = 1.0, piv[i] = i + 1;
    factors = {lu, piv, 24};
  }
  void run(int mode = 0) { CALCFIELDSSHEET(KernelState(), src, factors, cells, fields, 1, mode); }
};

// The current operator D of the fixture's grid: with identity factors the
// right-hand side of source k is unit vector k, so the currents of the field
// e_k / SheetCond are column k of D. Returns the LU factors of D (zgetrf_).
void current_operator(Solve& s, std::vector<cd>& lu, std::vector<int>& piv) {
  const int n = 24;
  model_arrays::ColMajor<cd, 3> e;
  e.assign({12, 2, n});
  for (int k = 1; k <= n; ++k) e((k - 1) / 2 + 1, (k - 1) % 2 + 1, k) = 1.0 / SheetState().SheetCond[0];
  std::vector<cd> sol(static_cast<std::size_t>(n) * n);
  ESHEETMOD::ESHEETALLREC(n, s.cells.SheetPsi, s.cells.SheetPhi, e, s.lu, s.piv, sol, n, s.cells.CellWidth,
                          s.cells.CellHeight);
  lu.assign(static_cast<std::size_t>(n) * n, 0.0);  // equation 2 (c - 1) + m: cell c, component m
  for (int k = 1; k <= n; ++k)
    for (int c = 1; c <= 12; ++c)
      for (int m = 1; m <= 2; ++m) lu[(k - 1) * n + 2 * (c - 1) + m - 1] = e(c, m, k);
  piv.assign(n, 0);
  int info = 0;
  zgetrf_(&n, &n, lu.data(), &n, piv.data(), &info);
  ASSERT_EQ(info, 0);
}

TEST(SheetFrequencySolve, SecondaryFieldIsTheSumOverTheCellCurrents) {
  // The primary cell field: the host-only solve still runs the circular loop's
  // cell routine and solves no currents.
  Solve p(13);
  SheetState().HostOnlySolve = true;
  p.run();
  SheetState().HostOnlySolve = false;
  // With D as the coupling matrix the currents are SheetCond E.
  Solve a(13), b(12);
  std::vector<cd> dlu;
  std::vector<int> dpiv;
  current_operator(a, dlu, dpiv);
  a.factors = b.factors = {dlu, dpiv, 24};
  a.run();
  b.run();
  for (std::size_t i = 0; i < a.cells.ESheet.size(); ++i) {
    const cd want = 10.0 * p.cells.ESheet.data()[i];
    EXPECT_LT(std::abs(a.cells.ESheet.data()[i] - want), 1e-12 * std::abs(want)) << i;
    EXPECT_EQ(b.cells.ESheet.data()[i], a.cells.ESheet.data()[i]) << i;  // one cell routine for both loops
  }
  // Hz of the currents SheetCond E, cell by cell through the Green function.
  TKERNELSTATE& S = KernelState();
  const double st = 30 * M_PI / 180, dp = 60 * M_PI / 180;
  for (int k = 1; k <= 2; ++k) {
    cd want = 0.0;
    for (int j = 1; j <= 3; ++j) {
      S.TxZ = a.cells.CellZ(j, 1);
      S.RxZ = 0;
      S.NewTx = S.NewRx = 1;
      TRCONFIG(S);
      CHECKNEW(S);
      SHEET2RXMOD::TSHEETGREENTABLES T;
      int nt = 1;
      for (int i = 1; i <= 4; ++i) {
        const int c = (j - 1) * 4 + i;
        const cd j1 = 10.0 * p.cells.ESheet(c, 1, 1), j2 = 10.0 * p.cells.ESheet(c, 2, 1);
        const double area = a.cells.CellWidth(i, 1) * a.cells.CellHeight(j, 1);
        S.TxX = a.cells.CellXY(1, c), S.TxY = a.cells.CellXY(2, c);
        S.RxX = a.src.RxX(1, k), S.RxY = a.src.RxY(1, k);
        SHEET2RXMOD::GREENHZ(S, 5, 800, T, area * (j1 * std::cos(st) - j2 * std::sin(st) * std::cos(dp)),
                             area * (j1 * std::sin(st) + j2 * std::cos(st) * std::cos(dp)), 0.0, want, nt);
      }
    }
    // Rounding of the LU of D and of the sums: a few 1e-15.
    EXPECT_LT(std::abs(a.fields.Sec[3](1, 1, k) - want), 1e-12 * std::abs(want)) << k;
    EXPECT_NE(a.fields.Pri[3](1, 1, k), cd(9.0));
  }
}

TEST(SheetFrequencySolve, SourceTableStepsAndTheirState) {
  struct Row {
    int code;
    const char *rx, *cell;
  };
  const Row rows[] = {{7, "SQLOOP1D", "SQLOOP1D2SHEET"},   {8, "FINITEE1D", "FINITEE1D2SHEET"},
                      {9, "FINITEE1D", "FINITEE1D2SHEET"}, {10, "LINESOURCE1D", "LINESOURCE1D2SHEET"},
                      {11, "MTRESP1D", "MTRESP1D2SHEET"},  {12, "CLOOP1D", "LOOP1D2SHEET"},
                      {13, "LOOP1D", "LOOP1D2SHEET"},      {72, "LINELOOP1D", "SQLOOP1D2SHEET"},
                      {1, "VDIP1D", "VDIP1D2SHEET"},       {2, "VDIP1D", "VDIP1D2SHEET"}};
  if (MDATA::Dat.FilterSet.size() < 3) MDATA::Dat.FilterSet.resize(3);
  MDATA::Dat.FilterSet[2].FrontGScale = 0.5;
  for (const Row& row : rows)
    for (bool hostOnly : {false, true}) {
      if (row.code == 1 && !hostOnly) continue;  // the electric dipole stops on the cells (below)
      Solve s(row.code);
      s.src.TxX = {0, 10};
      s.src.TxY = {0, -5};
      s.src.TxZ = {0, -1};
      s.src.DataSet = {1, 3};  // data sets of a range need not start at 1
      s.src.CompFlags.push_back({1, 1, 1, 1, 1, 1});
      s.src.NRx = {2, 1};
      s.src.RxX.assign({2, 2});
      s.src.RxY.assign({2, 2});
      s.src.RxZ.assign({2, 2});
      s.src.RxX(1, 1) = s.src.RxX(2, 1) = 60, s.src.RxY(1, 1) = s.src.RxY(2, 1) = 30;
      s.src.RxX(1, 2) = 150, s.src.RxY(1, 2) = -40;
      s.fields.Pri.assign(1, 2, 2);
      s.fields.Sec.assign(1, 2, 2);
      s.cells.ESheet.assign({12, 2, 2});
      TKERNELSTATE& S = KernelState();
      S.LoopSideX = S.LoopSideY = 30;
      S.TxWires = {{0, 0, 10, 0}, {10, 0, 0, 10}, {0, 10, 0, 0}};
      S.TxX = S.TxY = S.TxZ = 777;
      S.LoopRadius = 3;
      S.PrimaryFieldFactor = 7;
      SheetState().HostOnlySolve = hostOnly;
      std::vector<TSOLVESTEP> steps;
      SolveSteps = &steps;
      s.run();
      SolveSteps = nullptr;
      SheetState().HostOnlySolve = false;
      const bool skipCells = hostOnly && (row.code == 7 || row.code == 72 || row.code <= 2);
      std::vector<std::string> want;
      for (int i = 1; i <= 2; ++i) {
        want.push_back(row.rx);
        if (!skipCells) want.push_back(row.cell);
      }
      if (!hostOnly) want.insert(want.end(), {"ESHEETALLREC", "SHEET2RX", "SHEET2RX"});
      std::vector<std::string> got;
      for (const auto& st : steps) got.push_back(st.Routine);
      ASSERT_EQ(got, want) << row.code << " " << hostOnly;
      EXPECT_EQ(steps[0].NewModel, 1) << row.code;
      for (const auto& st : steps) {
        const std::string name = st.Routine;
        SCOPED_TRACE(name + " " + std::to_string(row.code));
        if (name == "SHEET2RX") {
          EXPECT_EQ(st.NewTx, 1);
          if (st.Source == 1) { EXPECT_EQ(st.NewModel, 1); }
        }
        if (name == "SHEET2RX" || name == "ESHEETALLREC") continue;
        const int i = st.Source;
        const bool rx = name == row.rx;
        if (row.code == 11) {  // the plane wave sets no source state
          EXPECT_EQ(st.TxX, 777);
          EXPECT_EQ(st.PrimaryFieldFactor, 7);
          continue;
        }
        EXPECT_EQ(st.TxX, s.src.TxX[i - 1]);
        EXPECT_EQ(st.TxZ, s.src.TxZ[i - 1]);
        EXPECT_EQ(st.TxY, row.code == 10 ? 777 : s.src.TxY[i - 1]);  // the line has no y
        EXPECT_EQ(st.PrimaryFieldFactor, i == 1 ? 1.0 : 0.5);
        EXPECT_EQ(st.LoopRadius, row.code == 12 || row.code == 13 ? 5 : 3);
        if (row.code <= 2) {  // the dipoles start from a new model at every source
          if (rx) { EXPECT_EQ(st.NewModel, 1); }
        } else if (rx || row.code == 12) {
          EXPECT_EQ(st.NewTx, 1);
        }
        if (row.code == 13 && !rx) { EXPECT_EQ(st.NewRx, 1); }
      }
    }
}

TEST(SheetFrequencySolve, PrimaryOnlyAndHostOnlyModes) {
  {
    Solve s(7);
    s.cells.ESheet(1, 1, 1) = 5.0;
    s.run(2);
    EXPECT_EQ(s.cells.ESheet(1, 1, 1), cd(5.0));
    for (int P = 1; P <= 6; ++P) EXPECT_EQ(s.fields.Sec[P](1, 1, 1), cd(9.0)) << P;
    EXPECT_NE(s.fields.Pri[3](1, 1, 1), cd(9.0));
  }
  {
    Solve s(7, 2);
    SheetState().HostOnlySolve = true;
    s.cells.ESheet(1, 1, 1) = 5.0;
    s.run();
    SheetState().HostOnlySolve = false;
    EXPECT_EQ(s.cells.ESheet(1, 1, 1), cd(5.0));  // cell routine skipped, no currents
    for (int P = 1; P <= 6; ++P)
      for (int f = 1; f <= 2; ++f) EXPECT_EQ(s.fields.Sec[P](f, 1, 1), cd(0)) << P;
    EXPECT_NE(s.fields.Pri[3](1, 1, 1), cd(9.0));
  }
  {  // no sources: nothing runs
    Solve s(13);
    s.src.TxX.clear();
    s.run();
    for (int P = 1; P <= 6; ++P) EXPECT_EQ(s.fields.Pri[P](1, 1, 1), cd(9.0)) << P;
  }
}

TEST(SheetFrequencySolve, CellsComeFromTheSourceWhateverItsReceivers) {
  // The polygon loop puts the rectangle of LoopSideX x LoopSideY on the cells,
  // whatever its wires; a source without receivers still drives the currents.
  Solve rect(7), poly(72);
  KernelState().LoopSideX = KernelState().LoopSideY = 30;
  rect.run();
  KernelState().TxWires = {{0, 0, 10, 0}, {10, 0, 0, 10}, {0, 10, 0, 0}};
  poly.src.NRx = {0};
  poly.run();
  for (std::size_t i = 0; i < rect.cells.ESheet.size(); ++i)
    EXPECT_EQ(poly.cells.ESheet.data()[i], rect.cells.ESheet.data()[i]) << i;
  EXPECT_NE(rect.cells.ESheet(1, 1, 1), cd(0));
  for (int P = 1; P <= 6; ++P) EXPECT_EQ(poly.fields.Pri[P](1, 1, 1), cd(9.0)) << P;
}

TEST(SheetFrequencySolve, CodesWithoutASourceRowAreRefused) {
  Solve s(5);
  EXPECT_EQ(test_support::fatal_message([&] { s.run(); }),
            "Sheet source type   5 with dipole direction  3 is not implemented. Error in subroutine "
            "CalcFieldsSheet.");
  s.src.SType = 1;
  s.src.DipoleDir = 1;
  EXPECT_EQ(test_support::fatal_message([&] { s.run(); }),
            "Sheet source type   1 with dipole direction  1 is not implemented. Error in subroutine "
            "CalcFieldsSheet.");
}

TEST(SheetFrequencySolve, TheElectricDipoleStopsOnlyWithSheets) {
  Solve s(1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(test_support::fatal_message([&] { s.run(); }),
            "The VED dipole is not available on the sheet cells");
  testing::internal::GetCapturedStdout();
  EXPECT_EXIT(s.run(), ::testing::ExitedWithCode(1), "");
  s.run(2);  // primary fields only: no cells, no stop
  EXPECT_NE(s.fields.Pri[6](1, 1, 1), cd(9.0));
  EXPECT_EQ(s.fields.Pri[3](1, 1, 1), cd(0));  // no Hz
}

// The receiver fields of one solve of `code` at f, on the calling thread.
void solve_values(int code, double f, std::vector<cd>& out) {
  Solve s(code);
  SheetState().SheetFreq = f;
  KernelState().Omega = 2 * M_PI * f;
  s.run();
  out.clear();
  for (const auto* a : {&s.fields.Pri, &s.fields.Sec})
    for (const auto& c : a->C) out.insert(out.end(), c.data(), c.data() + c.size());
}

TEST(SheetFrequencySolve, ThreadsGiveTheSerialValues) {
  sheet_tests::expect_threads_match_serial([](double f, std::vector<cd>& out) { solve_values(13, f, out); });
  // The magnetic dipole at 20 and 200 kHz: at the higher one the second
  // receiver takes the integration route.
  testing::internal::CaptureStdout();
  sheet_tests::expect_threads_match_serial([](double f, std::vector<cd>& out) { solve_values(2, f, out); },
                                           2e4, 2e5);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(" int_type = "), std::string::npos);
}

}  // namespace
