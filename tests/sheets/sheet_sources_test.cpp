// Loop-source fields of a sheet solve at the receivers and on the cells,
// against the half-space closed forms and against each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <thread>
#include <vector>

#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/polygon_loops.hpp"
#include "sheets/inputsheetmodule.hpp"
#include "sheets/sheetstate.hpp"
#include "sheets/source1d.hpp"
#include "sheets/two_frequencies.hpp"
#include "sheets/xyzrotsheetmod.hpp"
#include "support/fatal_message.hpp"

namespace {

using cd = std::complex<double>;
using model_arrays::ColMajor;
using namespace SOURCE1DSHEETMOD;
constexpr double kMu0 = 4e-7 * M_PI;
const cd I(0, 1);

// Half-space of resistivity rho (Ohm m) at frequency f (Hz); a source at the
// origin on the surface.
TKERNELSTATE& host(double rho, double f, int stype = 7) {
  SheetState().SheetFreq = f;
  INPUTSHEETMODULE::INPUTSHEET(stype, 1, 1, 1, std::vector<double>{rho}, std::vector<double>{1}, {});
  TKERNELSTATE& S = KernelState();
  S.Omega = 2 * M_PI * f;  // the exact frequency, for the closed forms
  S.TxX = S.TxY = S.TxZ = 0;
  S.NewModel = S.NewTx = S.NewRx = 1;
  return S;
}

// k = sqrt(-i omega mu0 sigma), Im k < 0 (time factor exp(+i omega t)).
cd wavenumber(double rho, double f) { return std::sqrt(cd(0, -2 * M_PI * f * kMu0 / rho)); }

// Surface vertical magnetic dipole of unit moment along +z (down), azimuthal E
// (Ward & Hohmann 1988, eq. 4.56).
cd vmd_ephi(double rho, double f, double r) {
  const cd k = wavenumber(rho, f);
  return -(rho / (2 * M_PI * std::pow(r, 4))) *
         (3.0 - (3.0 + 3.0 * I * k * r - k * k * r * r) * std::exp(-I * k * r));
}

// Hz at the centre of a loop of radius a on the surface per unit moment
// (Ward & Hohmann 1988, eq. 4.94, divided by pi a^2).
cd central_hz(double rho, double f, double a) {
  const cd k = wavenumber(rho, f);
  return -(3.0 - (3.0 + 3.0 * I * k * a - k * k * a * a) * std::exp(-I * k * a)) / (k * k * std::pow(a, 3)) /
         (M_PI * a * a);
}

struct Receivers {
  ColMajor<double, 2> x, y, z;
  Receivers(const std::vector<std::array<double, 3>>& p) {
    const int n = static_cast<int>(p.size());
    x.assign({1, n});
    y.assign({1, n});
    z.assign({1, n});
    for (int k = 1; k <= n; ++k) x(1, k) = p[k - 1][0], y(1, k) = p[k - 1][1], z(1, k) = p[k - 1][2];
  }
};

sheets::TRXFIELDS fields(int nrx, cd fill = 0.0) {
  sheets::TRXFIELDS F;
  F.assign(1, 1, std::max(nrx, 1));
  for (auto& a : F.C)
    for (std::size_t i = 0; i < a.size(); ++i) a.data()[i] = fill;
  return F;
}

const CompRequest kAll{1, 1, 1, 1, 1, 1};

TEST(LoopSources, CentralLoopIsTheClosedForm) {
  TKERNELSTATE& S = host(100, 1000, 12);
  S.LoopRadius = 50;
  Receivers rx({{0, 0, 0}});
  sheets::TRXFIELDS F = fields(1, 9.0);
  CLOOP1D(S, 1, 1, 1, kAll, rx.z, F);
  const cd hz = F[3](1, 1, 1), want = central_hz(100, 1000, 50);
  EXPECT_LT(std::abs(want - cd(1.2646314e-6, -5.2436518e-8)), 1e-13);
  // The table runs over the loop radius at the lattice radii 0.1 decade apart
  // and is read at a = 50 m by the four-node cubic: a field falling like a^-2
  // read so carries 1.6e-4 (the table entries match the closed form to 1e-6).
  EXPECT_LT(std::abs(hz - want), 3e-4 * std::abs(want)) << hz;
  for (int P : {1, 2, 4, 5, 6}) EXPECT_EQ(F[P](1, 1, 1), cd(0)) << P;
}

// Cells of one row, 1 cm deep, 100 m from the loop at three azimuths, on a sheet
// of strike 30 and dip 60.
struct Ring {
  static constexpr double r = 100, depth = 0.01, strike = 30, dip = 60;
  std::vector<double> az{0.0, 50.0, 200.0};
  ColMajor<double, 2> xy, z;
  std::vector<cd> es;
  Ring() {
    SHEETSTATE& SS = SheetState();
    SS.NSheet = 1;
    SS.NCellStrike = {3, 0};
    SS.NCellDip = {1, 0};
    SS.NCellStrikeMax = 3;
    SS.NCellDipMax = 1;
    SS.SheetSetup.MinTxCellS = r / 1.5848931924611136;
    SS.SheetSetup.MaxTxCellS = r * 1.5848931924611136;
    xy.assign({2, 3});
    z.assign({1, 1});
    z(1, 1) = depth;
    for (int c = 1; c <= 3; ++c) {
      xy(1, c) = r * std::cos(az[c - 1] * M_PI / 180);
      xy(2, c) = r * std::sin(az[c - 1] * M_PI / 180);
    }
    es.assign(6, 0.0);
  }
  sheets::TCELLFIELDS view() { return {es.data(), 3}; }
  // Projection of the azimuthal field ephi at cell c on the strike and dip axes.
  void expected(int c, cd ephi, cd& along, cd& down) const {
    const double a = az[c - 1] * M_PI / 180;
    project(-ephi * std::sin(a), ephi * std::cos(a), along, down);
  }
  static void project(cd ex, cd ey, cd& along, cd& down) {
    const double s = strike * M_PI / 180, d = dip * M_PI / 180;
    along = std::cos(s) * ex + std::sin(s) * ey;
    down = std::cos(d) * (-std::sin(s) * ex + std::cos(s) * ey);
  }
  // Azimuthal field of the receiver arrays' Ex, Ey at receiver c.
  cd ephi(const sheets::TRXFIELDS& F, int c) const {
    const double a = az[c - 1] * M_PI / 180;
    return -std::sin(a) * F[4](1, 1, c) + std::cos(a) * F[5](1, 1, c);
  }
};

TEST(LoopSources, CircleAndSquareAgreeWithTheSurfaceDipole) {
  const double rho = 100, f = 1000;
  const cd ephi = vmd_ephi(rho, f, Ring::r);
  EXPECT_LT(std::abs(ephi - cd(-8.4321781e-9, -6.0077795e-8)), 1e-15);
  const double strike[] = {Ring::strike, 0}, dip[] = {Ring::dip, 0};

  Ring ring;
  TKERNELSTATE& S = host(rho, f, 13);
  S.LoopRadius = 1;
  LOOP1D2SHEET(S, strike, dip, ring.view(), ring.xy, ring.z);
  Receivers rx({{ring.xy(1, 1), ring.xy(2, 1), Ring::depth},
                {ring.xy(1, 2), ring.xy(2, 2), Ring::depth},
                {ring.xy(1, 3), ring.xy(2, 3), Ring::depth}});
  sheets::TRXFIELDS loop = fields(3);
  LOOP1D(S, 1, 1, 3, kAll, rx.x, rx.y, rx.z, loop);

  Ring square;
  S.LoopSideX = S.LoopSideY = 1.772454;  // the same area
  S.NewTx = 1;
  SQLOOP1D2SHEET(S, strike, dip, square.view(), square.xy, square.z);
  SheetState().SheetSetup.MinTxRxS = 50;
  SheetState().SheetSetup.MaxTxRxS = 200;
  sheets::TRXFIELDS sq = fields(3);
  SQLOOP1D(S, 1, 1, 3, kAll, rx.x, rx.y, rx.z, sq);

  // The circle is good to the filter's 1e-4 here. The square sums its four
  // sides, whose fields cancel to 1/56 of each at 100 m: the side integrals'
  // 1e-4 becomes 7e-3 of the dipole field, hence 1e-2 against the closed form;
  // on the cells and at the receivers the square uses the same kernel (1e-6).
  const double tol = 1e-3 * std::abs(ephi), sqtol = 1e-2 * std::abs(ephi);
  for (int c = 1; c <= 3; ++c) {
    cd along, down, sqalong, sqdown;
    ring.expected(c, ephi, along, down);
    EXPECT_LT(std::abs(ring.es[c - 1] - along), tol) << c;
    EXPECT_LT(std::abs(ring.es[c + 2] - down), tol) << c;
    EXPECT_LT(std::abs(ring.ephi(loop, c) - ephi), tol) << c;
    EXPECT_LT(std::abs(square.es[c - 1] - along), sqtol) << c;
    EXPECT_LT(std::abs(square.es[c + 2] - down), sqtol) << c;
    EXPECT_LT(std::abs(ring.ephi(sq, c) - ephi), sqtol) << c;
    Ring::project(sq[4](1, 1, c), sq[5](1, 1, c), sqalong, sqdown);
    EXPECT_LT(std::abs(square.es[c - 1] - sqalong), 1e-6 * std::abs(ephi)) << c;
    EXPECT_LT(std::abs(square.es[c + 2] - sqdown), 1e-6 * std::abs(ephi)) << c;
    EXPECT_EQ(loop[6](1, 1, c), cd(0));
    EXPECT_EQ(sq[6](1, 1, c), cd(0));
  }
}

// The square loop's cells take one transform per dip row: on two rows at other
// depths, one cell on the loop's wire, every cell gets the field of the
// square-loop routine measured at that cell alone (the cell on the wire with
// its receiver shift).
TEST(LoopSources, SquareLoopRowTablesGiveEachCellsOwnField) {
  TKERNELSTATE& S = host(100, 1000);
  S.LoopSideX = S.LoopSideY = 20;
  SHEETSTATE& SS = SheetState();
  SS.NSheet = 1;
  SS.NCellStrike = {3, 0};
  SS.NCellDip = {2, 0};
  SS.NCellStrikeMax = 3;
  SS.NCellDipMax = 2;
  ColMajor<double, 2> xy, z;
  xy.assign({2, 6});
  z.assign({2, 1});
  z(1, 1) = 15, z(2, 1) = 40;
  const double at[6][2] = {{30, 5}, {60, -20}, {150, 80}, {10, 3}, {-45, 70}, {0, 200}};
  for (int c = 1; c <= 6; ++c) xy(1, c) = at[c - 1][0], xy(2, c) = at[c - 1][1];
  std::vector<cd> es(12, 0.0);
  const double strike[] = {30, 0}, dip[] = {60, 0};
  testing::internal::CaptureStdout();
  SQLOOP1D2SHEET(S, strike, dip, {es.data(), 6}, xy, z);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Rx lying too close to Tx, shifting the Rx."), std::string::npos) << out;
  for (int c = 1; c <= 6; ++c) {
    S.RxX = xy(1, c), S.RxY = xy(2, c), S.RxZ = z((c - 1) / 3 + 1, 1);
    S.RxType = 4;
    S.NewRx = 1;
    double rmin = 0, rmax = 0;
    int state = 0, err = 0;
    cd f1, f2, along, down, o2;
    testing::internal::CaptureStdout();
    SQLOOP(S, rmin, rmax, state, f1, f2, err);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, 0) << c;
    XYZROTSHEETMOD::XYZROT(f1 / 400.0, f2 / 400.0, cd(0.0), strike[0], 90.0 - dip[0], along, o2, down);
    EXPECT_LT(std::abs(es[c - 1] - along), 1e-9 * std::abs(along)) << c;
    EXPECT_LT(std::abs(es[c + 5] - down), 1e-9 * std::abs(down)) << c;
  }
}

TEST(LoopSources, DepthTestAndItsFlags) {
  const double tol = double(0.01f);
  struct Case {
    bool first;
    double z, zlast;
    bool changed;
  };
  const Case cases[] = {{true, 5, 5, true},         {false, 5, 5, false},    {false, 5 + tol, 5, false},
                        {false, 5 - tol, 5, false}, {false, 5.011, 5, true}, {false, 4.989, 5, true}};
  for (const Case& c : cases) EXPECT_EQ(depth_changed(c.first, c.z, c.zlast, tol), c.changed) << c.z;

  // Slow drift keeps the flag until it passes the tolerance from the last change.
  const double drift[] = {10.0, 10.004, 10.008, 10.012, 10.016, 10.021, 10.025};
  struct Routine {
    TDEPTHFLAGS f;
    std::vector<int> want;
    std::vector<int> newrx;
  };
  const Routine routines[] = {
      {kLoop1DFlags, {-1, 1, 1, -1, 1, 1, -1}, {0, 0, 0, 0, 0, 0, 0}},
      {kSqLoop1DFlags, {0, 2, 2, 0, 2, 2, 0}, {1, 0, 0, 1, 0, 0, 1}},
      {kLineLoop1DFlags, {1, 2, 2, 1, 2, 2, 1}, {1, 0, 0, 1, 0, 0, 1}},
      {kCLoop1DFlags, {-1, 1, 1, -1, 1, 1, -1}, {0, 0, 0, 0, 0, 0, 0}},  // drift / 10
  };
  for (const Routine& r : routines) {
    TDEPTHTRACK t;
    for (int k = 0; k < 7; ++k) {
      int newrx = 0;
      const double z = r.f.Tol < 0.005 ? 10.0 + (drift[k] - 10.0) / 10.0 : drift[k];
      EXPECT_EQ(t.flag(r.f, z, newrx), r.want[k]) << r.f.Tol << " " << k;
      EXPECT_EQ(newrx, r.newrx[k]) << r.f.Tol << " " << k;
    }
  }
}

TEST(LoopSources, RequestsEmptyListsAndTheTableEnds) {
  TKERNELSTATE& S = host(100, 1000, 13);
  S.LoopRadius = 1;
  Receivers rx({{100, 0, 0.01}, {150, 10, 0.01}});
  // No receivers: nothing written, not even zeros.
  for (int routine = 0; routine < 4; ++routine) {
    sheets::TRXFIELDS F = fields(1, 9.0);
    switch (routine) {
      case 0: CLOOP1D(S, 1, 1, 0, kAll, rx.z, F); break;
      case 1: LOOP1D(S, 1, 1, 0, kAll, rx.x, rx.y, rx.z, F); break;
      case 2: SQLOOP1D(S, 1, 1, 0, kAll, rx.x, rx.y, rx.z, F); break;
      default: LINELOOP1D(S, 1, 1, 0, kAll, rx.x, rx.y, rx.z, F);
    }
    for (int P = 1; P <= 6; ++P) EXPECT_EQ(F[P](1, 1, 1), cd(9.0)) << routine << " " << P;
  }
  // Nothing requested: zeros and no field routine.
  S.hankel().HankelNR = -7;
  const CompRequest none{0, 0, 0, 0, 0, 0};
  sheets::TRXFIELDS F = fields(2, 9.0);
  LOOP1D(S, 1, 1, 2, none, rx.x, rx.y, rx.z, F);
  CLOOP1D(S, 1, 1, 2, none, rx.z, F);
  EXPECT_EQ(S.hankel().HankelNR, -7);
  for (int P = 1; P <= 6; ++P)
    for (int k = 1; k <= 2; ++k) EXPECT_EQ(F[P](1, 1, k), cd(0)) << P;
  // Only Hz: the other components stay zero.
  F = fields(2, 9.0);
  LOOP1D(S, 1, 1, 2, CompRequest{0, 0, 1, 0, 0, 0}, rx.x, rx.y, rx.z, F);
  for (int k = 1; k <= 2; ++k) {
    EXPECT_NE(F[3](1, 1, k), cd(0));
    for (int P : {1, 2, 4, 5, 6}) EXPECT_EQ(F[P](1, 1, k), cd(0));
  }
  // An offset at the end of the transform's range leaves too short a table.
  Receivers far({{1.2e6, 0, 0.01}});
  testing::internal::CaptureStdout();
  const std::string msg = test_support::fatal_message(
      [&] { LOOP1D(S, 1, 1, 1, kAll, far.x, far.y, far.z, F); });
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(msg, "Too short a table of the loop field in Loop1D");
  EXPECT_NE(out.find(" NOut in Loop1D =           2"), std::string::npos) << out;
}

TEST(LoopSources, FarReceiverOfARectangleIsMeasuredAfresh) {
  TKERNELSTATE& S = host(100, 1000);
  S.LoopSideX = 40;
  S.LoopSideY = 30;
  // Two receivers at one depth, the second far outside the first one's range.
  Receivers both({{60, 10, 0}, {900, -300, 0}}), alone({{900, -300, 0}});
  sheets::TRXFIELDS F2 = fields(2), F1 = fields(1);
  SQLOOP1D(S, 1, 1, 2, kAll, both.x, both.y, both.z, F2);
  S.NewRx = 1;
  SQLOOP1D(S, 1, 1, 1, kAll, alone.x, alone.y, alone.z, F1);
  for (int P = 1; P <= 5; ++P) {
    const cd want = F1[P](1, 1, 1);
    EXPECT_LT(std::abs(F2[P](1, 1, 2) - want), 1e-9 * std::abs(want)) << P;
  }
}

TEST(LoopSources, PolygonSquareEqualsTheRectangle) {
  TKERNELSTATE& S = host(100, 1000);
  S.LoopSideX = S.LoopSideY = 40;
  const double h = 20;  // current from +x to +y, as the rectangle's
  S.TxWires = {{h, -h, h, h}, {h, h, -h, h}, {-h, h, -h, -h}, {-h, -h, h, -h}};
  Receivers rx({{60, 10, 0}, {-30, 80, 0}, {35, -45, 0}});
  SheetState().SheetSetup.MinTxRxS = 1;
  SheetState().SheetSetup.MaxTxRxS = 200;
  sheets::TRXFIELDS sq = fields(3), poly = fields(3, 9.0);
  SQLOOP1D(S, 1, 1, 3, kAll, rx.x, rx.y, rx.z, sq);
  S.NewRx = 1;
  SheetState().SheetSetup.MinTxRxS = 1;
  SheetState().SheetSetup.MaxTxRxS = 200;
  LINELOOP1D(S, 1, 1, 3, CompRequest{1, 1, 1, 0, 0, 1}, rx.x, rx.y, rx.z, poly);
  // The two sum the same side integrals from transforms over different
  // distance ranges (each receiver's own, and the set-up's 1..200 m), each good
  // to the filter's 1e-4: 1e-3 of the receiver's field.
  for (int k = 1; k <= 3; ++k) {
    const double scale = std::max(
        {std::abs(sq[1](1, 1, k)), std::abs(sq[2](1, 1, k)), std::abs(sq[3](1, 1, k))});
    for (int P = 1; P <= 3; ++P)
      EXPECT_LT(std::abs(poly[P](1, 1, k) - sq[P](1, 1, k)), 1e-3 * scale) << P << " " << k;
    for (int P = 4; P <= 6; ++P) EXPECT_EQ(poly[P](1, 1, k), cd(0)) << P;  // not requested, and Ez
  }
}

TEST(LoopSources, CellOnTheLoopAxisGetsNoField) {
  Ring ring;
  ring.xy(1, 2) = ring.xy(2, 2) = 0;
  TKERNELSTATE& S = host(100, 1000, 13);
  S.LoopRadius = 1;
  const double strike[] = {Ring::strike, 0}, dip[] = {Ring::dip, 0};
  LOOP1D2SHEET(S, strike, dip, ring.view(), ring.xy, ring.z);
  EXPECT_EQ(ring.es[1], cd(0));
  EXPECT_EQ(ring.es[4], cd(0));
  EXPECT_NE(ring.es[0], cd(0));
}

TEST(LoopSources, TableReadClampsToTheEndNodes) {
  THANKELRESULTS T;
  T.HankelNR = 8;
  std::vector<cd> v(8);
  for (int k = 0; k < 8; ++k) {  // radii 10^((k - 10)/10), values linear in log10 r
    T.HankelRadius[k] = std::pow(10.0, (k - 10) / 10.0);
    v[k] = cd(std::log10(T.HankelRadius[k]), 1);
  }
  const int nlo = -10;  // (the index is truncated toward zero, as 0.2 -> -6)
  struct Case {
    double r;
    int m;
  };
  const Case cases[] = {{0.0, 2}, {0.1, 2}, {0.2, 5}, {0.3, 6}, {0.4, 6}, {10.0, 6}};
  for (const Case& c : cases) {
    const int m = table_node(T, nlo, c.r);
    EXPECT_EQ(m, c.m) << c.r;
    // The cubic reproduces a linear function, also where it extrapolates.
    const double rr = std::max(c.r, T.HankelRadius[1]);
    EXPECT_LT(std::abs(table_read4(T, v.data(), m, c.r) - cd(std::log10(rr), 1)), 1e-12) << c.r;
  }
}

TEST(LoopSources, ThreadsGiveTheSingleThreadValues) {
  auto run = [](double f, std::vector<cd>& out) {
    Ring ring;
    TKERNELSTATE& S = host(30, f, 13);
    S.LoopRadius = 5;
    const double strike[] = {Ring::strike, 0}, dip[] = {Ring::dip, 0};
    LOOP1D2SHEET(S, strike, dip, ring.view(), ring.xy, ring.z);
    out = ring.es;
  };
  sheet_tests::expect_threads_match_serial(run);
}

}  // namespace
