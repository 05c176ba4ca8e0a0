// One sheet solve at one frequency: the order of the source, current and
// secondary steps, the modes that leave parts out, and the refused codes.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "forward/kernels/kernel_state.hpp"
#include "model/mdata.hpp"
#include "sheets/calcfieldssheet.hpp"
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

TEST(SheetFrequencySolve, SecondaryFieldIsTheSumOverTheCellCurrents) {
  Solve a(13), b(12);
  a.run();
  const std::vector<cd> currents(a.cells.ESheet.data(), a.cells.ESheet.data() + a.cells.ESheet.size());
  b.run();
  // Both circular loops put the same field on the cells.
  for (std::size_t i = 0; i < currents.size(); ++i) EXPECT_EQ(b.cells.ESheet.data()[i], currents[i]) << i;
  // Hz of the currents, cell by cell through the Green function.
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
        const cd j1 = a.cells.ESheet(c, 1, 1), j2 = a.cells.ESheet(c, 2, 1);
        const double area = a.cells.CellWidth(i, 1) * a.cells.CellHeight(j, 1);
        S.TxX = a.cells.CellXY(1, c), S.TxY = a.cells.CellXY(2, c);
        S.RxX = a.src.RxX(1, k), S.RxY = a.src.RxY(1, k);
        SHEET2RXMOD::GREENHZ(S, 5, 800, T, area * (j1 * std::cos(st) - j2 * std::sin(st) * std::cos(dp)),
                             area * (j1 * std::sin(st) + j2 * std::cos(st) * std::cos(dp)), 0.0, want, nt);
      }
    }
    EXPECT_LT(std::abs(a.fields.Sec[3](1, 1, k) - want), 1e-12 * std::abs(want)) << k;
    EXPECT_NE(a.fields.Pri[3](1, 1, k), cd(9.0));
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

TEST(SheetFrequencySolve, ThreadsGiveTheSerialValues) {
  sheet_tests::expect_threads_match_serial([](double f, std::vector<cd>& out) {
    Solve s(13);
    SheetState().SheetFreq = f;
    KernelState().Omega = 2 * M_PI * f;
    s.run();
    out.clear();
    for (const auto* a : {&s.fields.Pri, &s.fields.Sec})
      for (const auto& c : a->C) out.insert(out.end(), c.data(), c.data() + c.size());
  });
}

}  // namespace
