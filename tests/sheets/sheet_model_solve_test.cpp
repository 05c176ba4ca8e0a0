// One sheet model over frequencies: the assembled and factorised sheet system,
// the geometry checks, the host rule, the plate's response against its known
// limits, the factor cache and the coupling-matrix file, and the threads.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "forward/kernels/kernel_state.hpp"
#include "model/mdata.hpp"
#include "sheets/checksheetmod.hpp"
#include "sheets/compos.hpp"
#include "sheets/em1dsh.hpp"
#include "sheets/esheetmod.hpp"
#include "sheets/gridabsheetmod.hpp"
#include "sheets/sheetdebug.hpp"
#include "sheets/sheetstate.hpp"
#include "support/fatal_message.hpp"

extern "C" void openblas_set_num_threads(int num_threads);

namespace {

using cd = std::complex<double>;
using namespace EM1DSH_MOD;

// One BLAS thread: the factorisations of these small systems gain nothing from
// the pool, and the thread tests compare bit for bit.
const bool kOneBlasThread = (openblas_set_num_threads(1), true);
using GREEN4SHEETMOD::RealArray;

// ---- assembly ----------------------------------------------------------------

// The grid of sheets (ns, nd, width, height) in the thread's state for COMPOS.
struct Grid {
  RealArray w, h;
  GREEN4SHEETMOD::TGREENARRAYS G;
  int ngreen = 0, nunk = 0;
  Grid(const std::vector<std::array<double, 4>>& sheets, double freq, std::vector<double> cond) {
    SHEETSTATE& S = SheetState();
    S.NSheet = static_cast<int>(sheets.size());
    S.NCellStrikeMax = S.NCellDipMax = 1;
    for (int s = 0; s < S.NSheet; ++s) {
      S.NCellStrike[s] = int(sheets[s][0]), S.NCellDip[s] = int(sheets[s][1]);
      S.SheetWidth[s] = sheets[s][2], S.SheetHeight[s] = sheets[s][3];
      S.SheetCond[s] = cond[s];
      S.NCellStrikeMax = std::max(S.NCellStrikeMax, S.NCellStrike[s]);
      S.NCellDipMax = std::max(S.NCellDipMax, S.NCellDip[s]);
      nunk += 2 * S.NCellStrike[s] * S.NCellDip[s];
    }
    S.SheetFreq = freq, S.HostRho2 = 50;
    w.assign({S.NCellStrikeMax, S.NSheet});
    h.assign({S.NCellDipMax, S.NSheet});
    GRIDABSHEETMOD::GRIDAB(w, h, std::vector<double>(S.NSheet, 0.0), std::vector<double>(S.NSheet, 0.0));
    ngreen = S.NSheet * S.NCellStrikeMax * S.NCellDipMax;
    G.assign(ngreen);
  }
  void factorise(std::vector<cd>& lu, std::vector<int>& piv) {
    const SHEETSTATE& S = SheetState();
    lu.assign(std::size_t(nunk) * nunk, 0.0);
    piv.assign(nunk, 0);
    COMPOSSHEETMOD::COMPOS(ngreen, nunk, lu, piv, G, 0, w, h, S.NCellStrikeMax, S.NCellDipMax, S.NSheet);
  }
};

// A = P L U from the zgetrf_ factors.
std::vector<cd> unfactor(const std::vector<cd>& lu, const std::vector<int>& piv, int n) {
  std::vector<cd> a(std::size_t(n) * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      cd s = 0;
      for (int k = 0; k <= std::min(i, j); ++k) s += (k == i ? 1.0 : lu[k * n + i]) * lu[j * n + k];
      a[j * n + i] = s;
    }
  for (int i = n - 1; i >= 0; --i)  // undo the interchanges, last first
    if (piv[i] - 1 != i)
      for (int j = 0; j < n; ++j) std::swap(a[j * n + i], a[j * n + piv[i] - 1]);
  return a;
}

TEST(SheetSystem, OneCellRowsAndASecondSheetsOffsets) {
  using sheets::r4;
  // One 1 x 1 sheet: unknowns phi(0,0), phi(0,1); strike row aw tau (phi(0,1) -
  // phi(0,0)) + betas SS (-1, 1) + betad SD (-1, -1), dip row -ad tau (phi(0,0) +
  // phi(0,1)) + betas DS (-1, 1) + betad DD (-1, -1).
  Grid g({{1, 1, 7, 3}}, 300, {4});
  const cd ss(1, 2), sd(-3, 0.5), ds(0.25, -1), dd(2, 2);
  g.G.GreenSS(1, 1) = ss, g.G.GreenSD(1, 1) = sd, g.G.GreenDS(1, 1) = ds, g.G.GreenDD(1, 1) = dd;
  g.G.GreenVecSS(1, 1) = 99.0;  // no psi unknowns: the vector arrays have no column
  std::vector<cd> lu;
  std::vector<int> piv;
  g.factorise(lu, piv);
  const cd kappa(0, 7.895683613141212e-06 * 300), tau = kappa / 50.0, gam = kappa * 4.0;
  const double aw = r4(0.5 / 7), ad = r4(0.5 / 3);
  const cd bs = aw * gam, bd = ad * gam;
  const std::vector<cd> a = unfactor(lu, piv, 2);
  const cd want[4] = {-aw * tau - bs * ss - bd * sd, -ad * tau - bs * ds - bd * dd,
                      aw * tau + bs * ss - bd * sd, -ad * tau + bs * ds - bd * dd};
  for (int k = 0; k < 4; ++k) EXPECT_LT(std::abs(a[k] - want[k]), 1e-13 * std::abs(want[k])) << k;
  EXPECT_TRUE(SheetLapackLU.load());

  // Sheet 1 of 1 x 1 and sheet 2 of 2 x 1 cells: sheet 2's cell (0, 0) has
  // coupling index 3 (after NCellStrikeMax NCellDipMax = 2) and rows 3, 4.
  Grid two({{1, 1, 7, 3}, {2, 1, 10, 5}}, 300, {4, 6});
  two.G.GreenSS(3, 1) = ss;
  two.factorise(lu, piv);
  const std::vector<cd> b = unfactor(lu, piv, 6);
  const cd bs2 = r4(0.5 / 5.0) * kappa * 6.0;  // the observation cell's width and conductance
  EXPECT_LT(std::abs(b[0 * 6 + 2] - (-bs2 * ss)), 1e-13 * std::abs(bs2 * ss));
  EXPECT_LT(std::abs(b[1 * 6 + 2] - bs2 * ss), 1e-13 * std::abs(bs2 * ss));
  EXPECT_EQ(b[0 * 6 + 3], cd(0.0));
}

TEST(SheetSystem, WithoutCouplingTheSolveGivesConductanceTimesField) {
  // All eight arrays zero: the system is the current operator of the cell
  // currents (up to the single-precision 0.5/size, 6e-8), so J = SheetCond E.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1, 1);
  const std::vector<std::vector<std::array<double, 4>>> cases = {
      {{1, 1, 7, 3}}, {{2, 1, 14, 3}}, {{3, 2, 21, 13}}, {{4, 3, 30, 20}, {4, 3, 50, 15}}};
  for (std::size_t c = 0; c < cases.size(); ++c) {
    Grid g(cases[c], 700, {5, 0.5});
    std::vector<cd> lu;
    std::vector<int> piv;
    g.factorise(lu, piv);
    const SHEETSTATE& S = SheetState();
    const int ns = S.NCellStrikeMax, nd = S.NCellDipMax, ntx = 2;
    model_arrays::ColMajor<cd, 3> e, psi, phi;
    e.assign({g.ngreen, 2, ntx});
    psi.assign({nd + 1, ns + 1, S.NSheet});
    phi.assign({nd + 1, ns + 1, S.NSheet});
    for (std::size_t i = 0; i < e.size(); ++i) e.data()[i] = cd(u(rng), u(rng));
    const model_arrays::ColMajor<cd, 3> e0 = e;
    std::vector<cd> work(std::size_t(g.nunk) * ntx);
    ESHEETMOD::ESHEETALLREC(g.nunk, psi, phi, e, lu, piv, work, ntx, g.w, g.h);
    for (int k = 1; k <= ntx; ++k)
      for (int s = 1; s <= S.NSheet; ++s)
        for (int cell = 1; cell <= S.NCellStrike[s - 1] * S.NCellDip[s - 1]; ++cell)
          for (int m = 1; m <= 2; ++m) {
            const int n = (s - 1) * ns * nd + cell;
            const cd want = S.SheetCond[s - 1] * e0(n, m, k);
            EXPECT_LT(std::abs(e(n, m, k) - want), 1e-6 * std::abs(want)) << c << ' ' << n;
          }
  }
}

TEST(SheetSystem, AZeroPivotEndsTheRun) {
  Grid g({{2, 2, 10, 10}}, 0, {1});  // zero frequency: no potential terms at all
  std::vector<cd> lu;
  std::vector<int> piv;
  testing::internal::CaptureStdout();
  const std::string msg = test_support::fatal_message([&] { g.factorise(lu, piv); });
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(msg, "=====MATRIX SINGULAR=====");
  EXPECT_NE(
      out.find("Coupling matrix is singular, Program aborted\nor something wrong with ZGETRF/ZGETRI, INFO="),
      std::string::npos);
}

// ---- geometry checks -------------------------------------------------------------

struct Check {
  RealArray xy, z, w, h, rx, ry;
  std::vector<double> tx, ty, tz;
  std::vector<int> nrx;
  int stype;
  Check(int st, std::vector<std::array<double, 2>> rxs, std::array<double, 3> t = {0, 0, 0}) : stype(st) {
    SHEETSTATE& S = SheetState();
    S.NSheet = 1;
    S.NCellStrike = {2, 0}, S.NCellDip = {1, 0};
    S.NCellStrikeMax = 2, S.NCellDipMax = 1;
    S.SheetCornerX = {100, 0}, S.SheetCornerY = {0, 0}, S.SheetTopZ = {30, 0};
    S.CosStrike = {1, 0}, S.SinStrike = {0, 0}, S.CosDip = {1, 0}, S.SinDip = {0, 0};
    w.assign({2, 1}), h.assign({1, 1}), xy.assign({2, 2}), z.assign({1, 1});
    w(1, 1) = w(2, 1) = 20, h(1, 1) = 10;
    tx = {t[0]}, ty = {t[1]}, tz = {t[2]};
    nrx = {int(rxs.size())};
    rx.assign({1, int(rxs.size())}), ry.assign({1, int(rxs.size())});
    for (std::size_t j = 0; j < rxs.size(); ++j) rx(1, int(j) + 1) = rxs[j][0], ry(1, int(j) + 1) = rxs[j][1];
  }
  std::string run(int mode = 0) {
    testing::internal::CaptureStdout();
    CHECKSHEETMOD::CHECK(xy, z, w, h, rx, ry, tx, ty, tz, mode, stype, nrx, 2);
    return testing::internal::GetCapturedStdout();
  }
};

TEST(SheetChecks, CentralAndOffsetLoops) {
  KernelState().LoopSideX = 0.1;
  Check a(12, {{0.3, 0}});
  EXPECT_EQ(a.run(),
            " Reciver #           1  and transmitter #           1  does not coinside. Reciver moved to "
            "transmitter location.\n");
  EXPECT_EQ(a.stype, 12);
  EXPECT_EQ(a.rx(1, 1), 0.0);
  Check b(12, {{0.4, 0}});
  EXPECT_EQ(b.run(), "  Source flag adjusted from SType=12 to Stype=13 for the Loop=Dipole configuration.\n");
  EXPECT_EQ(b.stype, 13);
  KernelState().LoopSideX = 0.4;  // the receiver on the rim
  Check c(13, {{0.4, 0}});
  EXPECT_EQ(test_support::fatal_message([&] { c.run(); }),
            " No reciver can be inside the transmitter loop for the Loop-Dipole configuration.in Check in "
            "the sheets "
            "part.");
  testing::internal::GetCapturedStdout();
}

TEST(SheetChecks, SourcesBelowTheSurfaceAndPointReceivers) {
  Check a(8, {{50, 0}}, {0, 0, 5});
  KernelState().LoopSideX = 10;
  EXPECT_EQ(a.run(),
            " No transmitter can be below the surface \n for source type SType #           8\n Depth reset "
            "to 0.0m for transmitter #           1\n");
  EXPECT_EQ(a.tz[0], 0.0);
  Check b(1, {{0, 0}}, {0, 0, 5});
  const std::string out = b.run();
  EXPECT_EQ(b.tz[0], 5.0);
  EXPECT_EQ(b.rx(1, 1), CHECKSHEETMOD::kMinDist);
  EXPECT_EQ(out.rfind(" Reciver #           1  for transmitter #           1  has been moved ", 0), 0u)
      << out;
  EXPECT_EQ(out.find("MinDist"), std::string::npos);  // the recomputed distance is MinDist itself
  EXPECT_EQ(SheetState().SheetSetup.MinTxRxS, CHECKSHEETMOD::kMinDist);
}

TEST(SheetChecks, LoopRangesAreWidened) {
  // Square loop of side 2 at the origin, receivers at 2 and (99, 0): DMin 1,
  // DMax = |(99, 0) - (-1, -1)| = 100.005.
  KernelState().LoopSideX = KernelState().LoopSideY = 2;
  Check a(7, {{2, 0}, {99, 0}});
  EXPECT_EQ(a.run(), "");
  const TSHEETSETUP& L = SheetState().SheetSetup;
  EXPECT_DOUBLE_EQ(L.MinTxRxS, 1 / 1.5848931924611136);
  EXPECT_DOUBLE_EQ(L.MaxTxRxS, std::hypot(100, 1) * 1.5848931924611136);
}

TEST(SheetChecks, EachCellLimitIsClampedOnItsOwn) {
  // Cells centred at (110, 5) and (130, 5). A receiver 1e-5 m from the first and
  // a point source 1e-5 m from it too: both minima come to MinDist.
  KernelState().LoopSideX = 0;
  Check a(1, {{110, 5 + 1e-5}}, {110, 5 - 1e-5, 0});
  a.run();
  const TSHEETSETUP& L = SheetState().SheetSetup;
  EXPECT_EQ(L.MinRxCellS, CHECKSHEETMOD::kMinDist);
  EXPECT_EQ(L.MinTxCellS, CHECKSHEETMOD::kMinDist);
  // Far source: the largest source-cell distance is held at MaxDist with its line.
  Check b(1, {{110, 5 + 1e-5}}, {-7e5, 0, 0});
  EXPECT_EQ(b.run(),
            " MaxTxRxS greater than MaxDist, \t\t\t\tMaxTxRxS has been changed to MaxDist\n"
            " MaxTxCellS greater than MaxDist, \t\t\t\tMaxTxCellS has been changed to MaxDist\n");
  EXPECT_EQ(L.MaxTxCellS, CHECKSHEETMOD::kMaxDist);
  EXPECT_NEAR(L.MaxRxCellS, 20 * 1.5848931924611136, 1e-9);
  // SolveMode 2 keeps the cell limits.
  Check c(1, {{0, 500}});
  c.run(2);
  EXPECT_EQ(L.MaxTxCellS, CHECKSHEETMOD::kMaxDist);
}

TEST(SheetChecks, LineSourceCellDistances) {
  // Line along y through x = 0: the source-cell distances along x (110, 130),
  // the receiver-cell distances horizontal.
  Check a(10, {{120, 40}});
  a.run();
  const TSHEETSETUP& L = SheetState().SheetSetup;
  EXPECT_DOUBLE_EQ(L.MinTxCellS, 110 / 1.5848931924611136);
  EXPECT_DOUBLE_EQ(L.MaxTxCellS, 130 * 1.5848931924611136);
  EXPECT_DOUBLE_EQ(L.MinRxCellS, std::hypot(10, 35) / 1.5848931924611136);
}

// ---- driver --------------------------------------------------------------------

TEST(SheetDriver, HostRule) {
  struct Case {
    std::vector<double> rho, thick;
    double rho1, rho2, thick1, rho2After;
  };
  const double big = 1.0000000200408773e20;
  const std::vector<Case> cases = {
      {{100, 100}, {30, 0}, 100.00999999977648, 100.00999999977648, 0, 100.00999999977648},
      {{200000, 300000},
       {30, 0},
       big + 0.009999999776482582,
       big + 0.009999999776482582,
       0,
       200000.00999999978},
      {{10, 100}, {0, 0}, 100, 100, 0, 100},
      {{10, 100}, {30, 0}, 10, 100, 30, 100},
      {{1e6}, {0}, big + 0.009999999776482582, big + 0.009999999776482582, 0, 0},
  };
  for (const Case& c : cases) {
    TSHEETSOLVE P;
    P.NLay = int(c.rho.size());
    P.Rho = c.rho, P.Thick = c.thick;
    const double h = host_rule(P);
    const SHEETSTATE& S = SheetState();
    EXPECT_EQ(S.HostRho1, c.rho1) << c.rho[0];
    EXPECT_EQ(S.HostRho2, c.rho2) << c.rho[0];
    EXPECT_EQ(S.HostThick1, c.thick1) << c.rho[0];
    EXPECT_EQ(h, c.thick1) << c.rho[0];
    if (P.NLay > 1) { EXPECT_EQ(P.Rho[1], c.rho2After) << c.rho[0]; }
    EXPECT_EQ(P.Rho.size(), c.rho.size());
  }
}

// A loop (code 12, radius a) at the origin with its receiver at the centre over
// one plate, at the given frequencies.
TSHEETSOLVE loop_over_plate(const TSHEETPLATE& plate, std::vector<double> rho, std::vector<double> thick,
                            std::vector<double> freq, double a = 1) {
  if (MDATA::Dat.FilterSet.empty()) MDATA::Dat.FilterSet.resize(1);
  TSHEETSOLVE P;
  P.NLay = int(rho.size());
  P.Rho = rho, P.Eps.assign(rho.size(), 1.0), P.Thick = thick;
  P.Sheets = {plate};
  P.SizeX = a;
  P.Src.SType = 12;
  P.Src.TxX = {0}, P.Src.TxY = {0}, P.Src.TxZ = {0};
  P.Src.DataSet = {1};
  P.Src.CompFlags = {{1, 1, 1, 1, 1, 1}};
  P.Src.NRx = {1};
  P.Src.RxX.assign({1, 1}), P.Src.RxY.assign({1, 1}), P.Src.RxZ.assign({1, 1});
  P.NFreq = int(freq.size());
  P.Freq = freq;
  P.Fields.Pri.assign(P.NFreq, 1, 1);
  P.Fields.Sec.assign(P.NFreq, 1, 1);
  SheetState().HostOnlySolve = false;
  return P;
}

// Horizontal plate of side L centred below the origin at depth z, n x n cells.
TSHEETPLATE centred_plate(double L, double z, int n, double cond) {
  return {0, -L / 2, z, L, L, 0, 0, cond, n, n};
}

TEST(SheetDriver, InsulatedPlateAtLowFrequency) {
  // Plate 200 m x 200 m at 50 m, 1 S, in 1e6 Ohm m (the coupling host becomes
  // 1e20), loop of 1 m radius above its centre. In the inductive limit the
  // sheet's stream function solves del^2 psi = i omega mu0 S Hz_primary with psi
  // = 0 on the rim; the field of that dipole sheet at the loop is -2.1243e-11 i
  // A/m per unit moment at 1 Hz (a fine sine-transform Poisson solve), ~ omega.
  const double want = -2.1243e-11;
  TSHEETSOLVE fine = loop_over_plate(centred_plate(200, 50, 20, 1), {1e6}, {}, {1, 2});
  EM1DSH(fine);
  const cd h1 = fine.Fields.Sec[3](1, 1, 1), h2 = fine.Fields.Sec[3](2, 1, 1);
  EXPECT_LT(std::abs(h1.imag() / want - 1), 0.02) << h1;
  EXPECT_LT(std::abs(h1.real()), 0.01 * std::abs(want)) << h1;
  EXPECT_LT(std::abs(h2 / h1 - 2.0), 1e-3) << h2 / h1;
  // the primary: the loop's centre field on a resistive half-space, 1/(2 a pi a^2)
  EXPECT_LT(std::abs(fine.Fields.Pri[3](1, 1, 1) - 1 / (2 * M_PI)), 1e-6);
  TSHEETSOLVE coarse = loop_over_plate(centred_plate(200, 50, 10, 1), {1e6}, {}, {1});
  EM1DSH(coarse);
  EXPECT_GT(std::abs(coarse.Fields.Sec[3](1, 1, 1).imag() - want), std::abs(h1.imag() - want));
}

TEST(SheetDriver, WeakPlateIsLinearInItsConductance) {
  auto sec = [](double cond) {
    TSHEETSOLVE P = loop_over_plate(centred_plate(100, 30, 4, cond), {100}, {}, {1000}, 5);
    EM1DSH(P);
    return std::pair{P.Fields.Sec[3](1, 1, 1), P.Fields.Pri[3](1, 1, 1)};
  };
  const auto [s1, p1] = sec(1e-6);
  const auto [s2, p2] = sec(2e-6);
  EXPECT_EQ(p1, p2);
  EXPECT_LT(std::abs(s2 / s1 - 2.0), 1e-6);
}

TEST(SheetDriver, DippingPlateLowFrequencyOrders) {
  // 10 x 5 cells, 10 S, in 100 Ohm m: at low frequency Im of the secondary
  // grows with omega and Re with omega^2.
  const TSHEETPLATE plate{60, -30, 20, 100, 60, 20, 60, 10, 10, 5};
  TSHEETSOLVE P = loop_over_plate(plate, {100}, {}, {0.01, 0.02}, 10);
  EM1DSH(P);
  const cd a = P.Fields.Sec[3](1, 1, 1), b = P.Fields.Sec[3](2, 1, 1);
  EXPECT_LT(std::abs(b.imag() / a.imag() - 2), 0.04);
  EXPECT_LT(std::abs(b.real() / a.real() - 4), 0.08);
}

TEST(SheetDriver, PlaneWavePassesAndNoFrequencies) {
  TSHEETSOLVE P = loop_over_plate(centred_plate(100, 30, 2, 1), {100}, {}, {100});
  P.Src.SType = 11;
  testing::internal::CaptureStdout();
  EM1DSH(P);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, " \n Hx Polarization\n \n Hy Polarization\n");
  TSHEETSOLVE Q = loop_over_plate(centred_plate(100, 30, 2, 1), {100}, {}, {});
  Q.Fields.Pri.assign(1, 1, 1);
  Q.Fields.Pri[3](1, 1, 1) = 9.0;
  EM1DSH(Q);
  EXPECT_EQ(Q.Fields.Pri[3](1, 1, 1), cd(9.0));
  EXPECT_EQ(Q.Thick.back(), 1.0000000200408773e20);
}

std::vector<cd> fields_of(const TSHEETSOLVE& P) {
  std::vector<cd> v;
  for (const auto* f : {&P.Fields.Pri, &P.Fields.Sec})
    for (const auto& c : f->C) v.insert(v.end(), c.data(), c.data() + c.size());
  return v;
}

void expect_close(const std::vector<cd>& a, const std::vector<cd>& b, double tol) {
  ASSERT_EQ(a.size(), b.size());
  double scale = 0;
  for (const cd& v : b) scale = std::max(scale, std::abs(v));
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_LE(std::abs(a[i] - b[i]), tol * scale) << i;
}

TEST(SheetDriver, CachedFactorsAndTheCouplingFileGiveTheFreshFields) {
  const TSHEETPLATE plate{20, -10, 25, 60, 30, 30, 50, 5, 3, 2};
  TSHEETSOLVE fresh = loop_over_plate(plate, {50, 200}, {15}, {300, 3000}, 4);
  std::vector<cd> matA;
  std::vector<int> ipiv;
  fresh.MatA = &matA, fresh.IPivA = &ipiv;
  EM1DSH(fresh);
  ASSERT_EQ(matA.size(), 12u * 12u);
  // The cache holds the last frequency's factors.
  TSHEETSOLVE cached = loop_over_plate(plate, {50, 200}, {15}, {3000}, 4);
  cached.UseMatA = true, cached.MatA = &matA, cached.IPivA = &ipiv;
  EM1DSH(cached);
  TSHEETSOLVE last = loop_over_plate(plate, {50, 200}, {15}, {3000}, 4);
  EM1DSH(last);
  expect_close(fields_of(cached), fields_of(last), 1e-12);
  // Written in mode 1, read in mode 2.
  const std::string file = testing::TempDir() + "sheet_coupling_round_trip.bin";
  SHEETSTATE& S = SheetState();
  S.SheetSetup.CouplingFileName = file;
  S.SheetSetup.CouplingFileMode = 1;
  TSHEETSOLVE written = loop_over_plate(plate, {50, 200}, {15}, {300, 3000}, 4);
  EM1DSH(written);
  S.SheetSetup.CouplingFileMode = 2;
  TSHEETSOLVE read = loop_over_plate(plate, {50, 200}, {15}, {300, 3000}, 4);
  EM1DSH(read);
  S.SheetSetup.CouplingFileMode = 0;
  expect_close(fields_of(written), fields_of(fresh), 1e-12);
  expect_close(fields_of(read), fields_of(fresh), 1e-12);
  std::filesystem::remove(file);
}

// ---- coupling-matrix file ----------------------------------------------------------

// A one-layer kernel state, and a file written for it.
void one_layer(double sigma, double eps) {
  TKERNELSTATE& K = KernelState();
  K.NLay = 1, K.Sigma[1] = sigma, K.Epsi[1] = eps;
}

std::string write_file(const std::string& name, int nunk, std::vector<double> freq) {
  const std::string path = testing::TempDir() + name;
  std::fstream f(path, std::ios::out | std::ios::trunc | std::ios::binary);
  std::vector<cd> m(std::size_t(nunk) * nunk);
  std::vector<int> piv(nunk);
  for (int i = 0; i < nunk; ++i) piv[i] = i + 1;
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = cd(double(i), -1.0);
  for (int k = 1; k <= int(freq.size()); ++k) SAVECUPLINGMATRIX(f, m, piv, k, freq, nunk, int(freq.size()));
  return path;
}

TEST(SheetCouplingFile, RecordLayoutOfTheSmallestFile) {
  one_layer(0.01, 1);
  const std::string path = write_file("sheet_coupling_small.bin", 2, {10});
  std::ifstream f(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 184u);
  std::vector<int> lengths;
  for (std::size_t p = 0; p < bytes.size();) {
    std::int32_t n = 0, m = 0;
    std::memcpy(&n, &bytes[p], 4);
    std::memcpy(&m, &bytes[p + 4 + n], 4);
    EXPECT_EQ(n, m);
    lengths.push_back(n);
    p += 8 + std::size_t(n);
  }
  EXPECT_EQ(lengths, (std::vector<int>{12, 16, 8, 8, 4, 8, 32, 32}));
  std::filesystem::remove(path);
}

TEST(SheetCouplingFile, ReaderMismatches) {
  one_layer(0.01, 1);
  std::vector<cd> m(4);
  std::vector<int> piv(2);
  auto read = [&](const std::string& path, int nunk, std::vector<double>& freq, int& nfreq, int ifreq = 1) {
    std::fstream f(path, std::ios::in | std::ios::binary);
    double now = 0;
    m.assign(std::size_t(nunk) * nunk, 0.0);
    piv.assign(nunk, 0);
    testing::internal::CaptureStdout();
    std::string msg = test_support::fatal_message([&] {
      for (int k = 1; k <= ifreq; ++k) READCUPLINGMATRIX(f, path, m, piv, k, freq, now, nunk, nfreq);
    });
    return std::pair{msg, testing::internal::GetCapturedStdout()};
  };
  std::vector<double> freq = {10, 20};
  int nfreq = 2;
  const std::string two = write_file("sheet_coupling_two.bin", 2, {10, 20});
  auto [msg, out] = read(two, 4, freq, nfreq);
  EXPECT_EQ(msg, "Fatal ERROR !!!!!");
  EXPECT_EQ(
      out.rfind(
          " Number of cells on cupling file #           2\n Number of cells in current model #           4\n",
          0),
      0u);
  KernelState().NLay = 2;
  std::tie(msg, out) = read(two, 2, freq, nfreq);
  EXPECT_EQ(msg, "Fatal ERROR !!!!!");
  KernelState().NLay = 1;
  // The file holds fewer frequencies: the count is lowered.
  const std::string one = write_file("sheet_coupling_one.bin", 2, {10});
  std::tie(msg, out) = read(one, 2, freq, nfreq);
  EXPECT_EQ(msg, "");
  EXPECT_EQ(nfreq, 1);
  EXPECT_EQ(m[3], cd(3, -1));
  // Values within 1e-5 stay, beyond it they are replaced with a line each.
  one_layer(0.01 * (1 - 1e-5), 1 + 2e-5);
  freq = {10, 20}, nfreq = 2;
  std::tie(msg, out) = read(two, 2, freq, nfreq, 2);
  EXPECT_EQ(msg, "");
  EXPECT_EQ(KernelState().Sigma[1], cd(0.01 * (1 - 1e-5)));
  EXPECT_EQ(KernelState().Epsi[1], 1.0);
  EXPECT_EQ(out, " Epsilon for layer #           1  set to   1.0000000000000000      ohmm\n") << out;
  // A block out of step.
  {
    one_layer(0.01, 1);
    std::fstream f(two, std::ios::in | std::ios::binary);
    double now = 0;
    nfreq = 2;
    READCUPLINGMATRIX(f, two, m, piv, 1, freq, now, 2, nfreq);
    EXPECT_EQ(test_support::fatal_message([&] { READCUPLINGMATRIX(f, two, m, piv, 3, freq, now, 2, nfreq); }),
              "Integer frequency not the same !!!");
  }
  std::filesystem::remove(two);
  std::filesystem::remove(one);
}

// ---- threads, traces and the current file ----------------------------------------------

TEST(SheetDriver, ThreadsSolvingOtherFrequenciesMatchSerial) {
  openblas_set_num_threads(1);
  const TSHEETPLATE plate{20, -10, 25, 60, 30, 30, 50, 5, 3, 2};
  const std::vector<double> freqs = {10, 30, 100, 300, 1000, 3000, 10000, 30000};
  auto run = [&](double f, std::vector<cd>& out) {
    TSHEETSOLVE P = loop_over_plate(plate, {50, 200}, {15}, {f}, 4);
    EM1DSH(P);
    out = fields_of(P);
  };
  std::vector<std::vector<cd>> serial(8), parallel(8);
  for (int i = 0; i < 8; ++i) run(freqs[i], serial[i]);
  std::vector<std::thread> pool;
  for (int i = 0; i < 8; ++i) pool.emplace_back(run, freqs[i], std::ref(parallel[i]));
  for (auto& t : pool) t.join();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(parallel[i], serial[i]) << freqs[i];
}

TEST(SheetDriver, DebugTraceLines) {
  const std::string file = std::string(sheets::kDebugSolveFile) + "0.txt";
  std::filesystem::remove(file);
  sheets::SheetDebug = true;
  TSHEETSOLVE P = loop_over_plate(centred_plate(100, 30, 2, 1), {100}, {}, {100});
  EM1DSH(P);
  sheets::SheetDebug = false;
  std::ifstream f(file);
  std::string first, line, last;
  std::getline(f, first);
  int n = 1;
  while (std::getline(f, line)) last = line, ++n;
  EXPECT_EQ(first, "Beginning of em1dsh");
  EXPECT_EQ(last, "em1dsh DONE");
  EXPECT_EQ(n, 16);  // 9 of the driver, 7 of the one frequency
  std::filesystem::remove(file);
  const std::string coupling = std::string(sheets::kDebugCouplingFile) + "0.txt";
  std::ifstream g(coupling);
  n = 0;
  while (std::getline(g, line)) last = line, ++n;
  EXPECT_EQ(n, 10);  // beginning, steps 1 to 8, done
  EXPECT_EQ(last, "GREEN4 DONE");
  std::filesystem::remove(coupling);
}

TEST(SheetDriver, CurrentFileLines) {
  TSHEETSOLVE P = loop_over_plate(centred_plate(100, 30, 1, 1), {100}, {}, {100});
  P.Src.RxX(1, 1) = 2, P.Src.RxZ(1, 1) = -1;
  P.Fields.Pri[3](1, 1, 1) = cd(0.5, -0.25);
  const std::string file = testing::TempDir() + "sheet_currents.txt";
  std::filesystem::remove(file);
  HALFSPACECUR(file, 1, 100, 1, P.Src, P.Fields);
  std::ifstream f(file);
  std::string line;
  std::getline(f, line);
  EXPECT_EQ(line.rfind("           1   100.00000000000000                1   2.0000000000000000       "
                       "-1.0000000000000000      (0.0000000000000000,0.0000000000000000) "
                       "(0.0000000000000000,0.0000000000000000) (0.50000000000000000,-0.25000000000000000) ",
                       0),
            0u)
      << line;
  std::filesystem::remove(file);
}

}  // namespace
