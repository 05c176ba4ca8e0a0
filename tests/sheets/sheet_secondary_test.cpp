// Sheet Green functions against closed forms and reciprocity, and the secondary
// field assembly's receiver groups and table builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <thread>
#include <vector>

#include "forward/kernels/hed.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/vmd.hpp"
#include "sheets/inputsheetmodule.hpp"
#include "sheets/sheet2rxmod.hpp"
#include "sheets/sheetstate.hpp"
#include "sheets/source1d.hpp"
#include "sheets/two_frequencies.hpp"

namespace {

using cd = std::complex<double>;
using model_arrays::ColMajor;
using namespace SHEET2RXMOD;
constexpr double kMu0 = 4e-7 * M_PI;
const cd I(0, 1);

// Host of resistivities rho over thicknesses h at f Hz, the exact frequency.
TKERNELSTATE& host(std::vector<double> rho, std::vector<double> h, double f) {
  SheetState().SheetFreq = f;
  int st = 7;
  INPUTSHEETMODULE::INPUTSHEET(st, 1, 1, int(rho.size()), rho, std::vector<double>(rho.size(), 1.0), h);
  TKERNELSTATE& S = KernelState();
  for (std::size_t l = 0; l < rho.size(); ++l) S.Sigma[l + 1] = 1.0 / rho[l];  // unrounded
  for (std::size_t l = 0; l < h.size(); ++l) S.Thick[l + 1] = h[l];
  S.Omega = 2 * M_PI * f;
  S.NewModel = S.NewTx = S.NewRx = 1;
  return S;
}

// Cell at (0, 0, zc), receiver at (x, y, zr): depths and layers set as the
// assembly sets them.
void place(TKERNELSTATE& S, double zc, double x, double y, double zr) {
  S.TxX = S.TxY = 0;
  S.TxZ = zc;
  S.RxX = x;
  S.RxY = y;
  S.RxZ = zr;
  S.NewTx = S.NewRx = 1;
  TRCONFIG(S);
  CHECKNEW(S);
}

// All six components of a unit moment along axis a (0 x, 1 y, 2 z).
std::array<cd, 6> green(TKERNELSTATE& S, TSHEETGREENTABLES& T, double r, int a) {
  const cd m[3] = {a == 0 ? 1.0 : 0.0, a == 1 ? 1.0 : 0.0, a == 2 ? 1.0 : 0.0};
  std::array<cd, 6> f{};
  for (int b = 0; b < 4; ++b) {
    int nt = 1;
    const double rmin = r / 1.6, rmax = r * 1.6;
    switch (b) {
      case 0: GREENHXHY(S, rmin, rmax, T, m[0], m[1], m[2], f[0], f[1], nt); break;
      case 1: GREENHZ(S, rmin, rmax, T, m[0], m[1], m[2], f[2], nt); break;
      case 2: GREENEXEY(S, rmin, rmax, T, m[0], m[1], m[2], f[3], f[4], nt); break;
      default: GREENEZ(S, rmin, rmax, T, m[0], m[1], m[2], f[5], nt);
    }
    EXPECT_EQ(nt, -1);
  }
  return f;
}

TEST(SheetGreen, VerticalFieldOfACellUnderTheSurface) {
  const double rho = 100, f = 1000, r = 100;
  const cd k = std::sqrt(cd(0, -2 * M_PI * f * kMu0 / rho));
  const cd want = -1.0 / (2 * M_PI * k * k * std::pow(r, 4)) *
                  (3.0 - (3.0 + 3.0 * I * k * r - k * k * r * r) * std::exp(-I * k * r));
  EXPECT_LT(std::abs(want - cd(7.6089416e-6, -1.0679478e-6)), 1e-12);
  TKERNELSTATE& S = host({rho}, {}, f);
  // The dipole field routine at r = 100 m, a lattice radius (no interpolation).
  place(S, 0.01, 0, r, 0);
  S.RxType = kernel::kHz;
  int err = 0;
  HEDIP1(S, r / 1.6, r * 1.6, err);
  const THANKELRESULTS& H = S.hankel();
  const cd hed = H.HankelValue[std::size_t(std::find_if(H.HankelRadius.begin(), H.HankelRadius.end(),
                                                        [](double x) { return std::abs(x - 100) < 1e-9; }) -
                                           H.HankelRadius.begin())];
  TSHEETGREENTABLES T;
  for (double az : {90.0, 30.0, -120.0}) {
    const double a = az * M_PI / 180;
    place(S, 0.01, r * std::cos(a), r * std::sin(a), 0);
    cd hz = 0.0;
    int nt = 1;
    GREENHZ(S, r / 1.6, r * 1.6, T, 1.0, 0.0, 5.0, hz, nt);
    // The same transform as the landed dipole routine; its fast filter pair,
    // chosen for a path of 1e-4 of the distance, is good to 1e-3 here.
    EXPECT_LT(std::abs(hz - std::sin(a) * hed), 1e-6 * std::abs(want)) << az;
    EXPECT_LT(std::abs(hz - std::sin(a) * want), 1.5e-3 * std::abs(want)) << az;
    // Calls accumulate; no build without NewTable > 0.
    const int builds = T.Builds;
    GREENHZ(S, r / 1.6, r * 1.6, T, 1.0, 0.0, 5.0, hz, nt);
    EXPECT_EQ(T.Builds, builds);
    EXPECT_LT(std::abs(hz - 2.0 * std::sin(a) * hed), 2e-6 * std::abs(want)) << az;
  }
}

TEST(SheetGreen, ReciprocalToTheVerticalMagneticDipole) {
  // E at the cell of a vertical magnetic dipole at the receiver against Hz at
  // the receiver of the cell's electric dipole: E_x = -i omega mu0 Hz(x moment).
  TKERNELSTATE& S = host({100, 10, 1000}, {20, 40}, 1000);
  const double zc = 80, x = 70, y = -40, r = std::hypot(x, y);
  TSHEETGREENTABLES T;
  place(S, zc, x, y, 0);
  cd hzx = 0.0, hzy = 0.0;
  int nt = 1;
  GREENHZ(S, r / 1.6, r * 1.6, T, 1.0, 0.0, 0.0, hzx, nt);
  GREENHZ(S, r / 1.6, r * 1.6, T, 0.0, 1.0, 0.0, hzy, nt);
  // The dipole at the receiver, the field at the cell.
  S.TxX = x, S.TxY = y, S.TxZ = 0, S.RxX = 0, S.RxY = 0, S.RxZ = zc;
  S.RxType = kernel::kEx;
  S.NewTx = S.NewRx = 1;
  int err = 0;
  VMDIP1(S, r / 1.6, r * 1.6, -1, err, true);
  const THANKELRESULTS& H = S.hankel();
  const int nlo = int(std::lround(10 * std::log10(H.HankelRadius[0])));
  const int m = SOURCE1DSHEETMOD::table_node(H, nlo, r);
  const cd ex = SOURCE1DSHEETMOD::table_read4(H, H.HankelValue.data(), m, r);
  const cd ey = SOURCE1DSHEETMOD::table_read4(H, H.HankelValue2.data(), m, r);
  const cd iwm = I * (2 * M_PI * 1000 * kMu0);
  EXPECT_LT(std::abs(ex + iwm * hzx), 1e-4 * std::abs(ex)) << ex << " " << -iwm * hzx;
  EXPECT_LT(std::abs(ey + iwm * hzy), 1e-4 * std::abs(ey)) << ey << " " << -iwm * hzy;
}

// Whole-space electric dipole (Ward & Hohmann 1988, ch. 2), moment along axis a.
std::array<cd, 6> whole_space(double rho, double f, double x, double y, double z, int a) {
  const cd y0 = 1.0 / rho, k2 = -I * 2.0 * M_PI * f * kMu0 * y0, k = std::sqrt(k2);
  const double R = std::sqrt(x * x + y * y + z * z), p[3] = {x, y, z};
  const cd e = std::exp(-I * k * R), P = 3.0 + 3.0 * I * k * R - k2 * R * R, Q = 1.0 + I * k * R - k2 * R * R;
  std::array<cd, 6> F{};
  for (int i = 0; i < 3; ++i)
    F[3 + i] = e / (4 * M_PI * y0 * R * R * R) * (p[a] * p[i] / (R * R) * P - (i == a ? Q : 0.0));
  // H = (a x R) (1 + ikR) e / (4 pi R^3)
  const double ax[3] = {a == 0 ? 1.0 : 0.0, a == 1 ? 1.0 : 0.0, a == 2 ? 1.0 : 0.0};
  const double cr[3] = {ax[1] * p[2] - ax[2] * p[1], ax[2] * p[0] - ax[0] * p[2],
                        ax[0] * p[1] - ax[1] * p[0]};
  for (int i = 0; i < 3; ++i) F[i] = cr[i] * (1.0 + I * k * R) * e / (4 * M_PI * R * R * R);
  return F;
}

TEST(SheetGreen, DeepCellSeesTheWholeSpace) {
  TKERNELSTATE& S = host({100}, {}, 1000);
  TSHEETGREENTABLES T;
  for (auto [x, y, dz] : {std::array{100.0, 0.0, 0.0}, {60.0, 80.0, 0.0}, {-30.0, 95.0, 20.0}}) {
    place(S, 5000, x, y, 5000 + dz);
    for (int a = 0; a < 3; ++a) {
      const std::array<cd, 6> got = green(S, T, std::hypot(x, y), a),
                              want = whole_space(100, 1000, x, y, dz, a);
      double scale = 0;
      for (int i = 0; i < 6; ++i) scale = std::max(scale, std::abs(want[i]));
      for (int i = 0; i < 6; ++i)
        EXPECT_LT(std::abs(got[i] - want[i]), 1e-5 * scale) << a << " " << i << " " << x;
    }
  }
}

TEST(SheetGreen, SplitLayerChangesNothing) {
  // A 100 Ohm m half-space, and the same with interfaces 10 m above and below
  // the cell: receivers on the surface and beside the cell in its layer.
  const double zc = 60;
  for (auto [x, y, zr] : {std::array{120.0, 35.0, 0.0}, {-40.0, 90.0, zc + 4}}) {
    std::array<std::array<cd, 6>, 3> ref, split;
    {
      TKERNELSTATE& S = host({100}, {}, 1000);
      TSHEETGREENTABLES T;
      place(S, zc, x, y, zr);
      for (int a = 0; a < 3; ++a) ref[a] = green(S, T, std::hypot(x, y), a);
    }
    {
      TKERNELSTATE& S = host({100, 100, 100}, {zc - 10, 20}, 1000);
      TSHEETGREENTABLES T;
      place(S, zc, x, y, zr);
      for (int a = 0; a < 3; ++a) split[a] = green(S, T, std::hypot(x, y), a);
    }
    for (int a = 0; a < 3; ++a) {
      double scale = 0;
      for (int i = 0; i < 6; ++i) scale = std::max(scale, std::abs(ref[a][i]));
      for (int i = 0; i < 6; ++i)
        EXPECT_LT(std::abs(split[a][i] - ref[a][i]), 1e-5 * scale) << zr << " " << a << " " << i;
    }
  }
}

// One sheet of ns x nd cells (strike 30, dip 60) 40 m deep in a 100 Ohm m host
// at 1 kHz, with random currents, and receivers of source 1 at the given points.
struct Assembly {
  ColMajor<double, 2> w, h, xy, z, rx, ry, rz;
  ColMajor<cd, 3> es;
  double strike[2] = {30, 0}, dip[2] = {60, 0};
  int ns, nd;
  Assembly(int ns_, int nd_, const std::vector<std::array<double, 3>>& rec) : ns(ns_), nd(nd_) {
    SHEETSTATE& SS = SheetState();
    SS.NSheet = 1;
    SS.NCellStrike = {ns, 0};
    SS.NCellDip = {nd, 0};
    SS.NCellStrikeMax = ns;
    SS.NCellDipMax = nd;
    SS.SheetSetup.MinRxCellS = 10;
    SS.SheetSetup.MaxRxCellS = 2000;
    w.assign({ns, 1});
    h.assign({nd, 1});
    xy.assign({2, ns * nd});
    z.assign({nd, 1});
    es.assign({ns * nd, 2, 1});
    for (int i = 1; i <= ns; ++i) w(i, 1) = 10;
    for (int j = 1; j <= nd; ++j) h(j, 1) = 8, z(j, 1) = 40 + 7 * j;
    for (int c = 1; c <= ns * nd; ++c) {
      xy(1, c) = 5 * c - 20;
      xy(2, c) = 3 * c + 1;
      es(c, 1, 1) = cd(0.3 * c, -0.1);
      es(c, 2, 1) = cd(-0.2, 0.05 * c);
    }
    const int n = int(rec.size());
    rx.assign({1, std::max(n, 1)});
    ry.assign({1, std::max(n, 1)});
    rz.assign({1, std::max(n, 1)});
    for (int k = 1; k <= n; ++k) rx(1, k) = rec[k - 1][0], ry(1, k) = rec[k - 1][1], rz(1, k) = rec[k - 1][2];
  }
  sheets::TRXFIELDS run(TKERNELSTATE& S, int nrx, const std::array<int, 6>& flags, TSHEETGREENTABLES& T,
                        cd fill = 0.0) {
    sheets::TRXFIELDS F;
    F.assign(1, 1, std::max(nrx, 1));
    for (auto& a : F.C)
      for (std::size_t i = 0; i < a.size(); ++i) a.data()[i] = fill;
    SHEET2RX(S, 1, 1, nrx, strike, dip, es, xy, w, h, z, rx, ry, rz, F, flags, T);
    return F;
  }
};

TEST(SheetSecondary, ReceiverGroupsAndTableBuilds) {
  TKERNELSTATE& S = host({100}, {}, 1000);
  const std::array<int, 6> all{1, 1, 1, 1, 1, 1};
  struct Case {
    std::vector<double> depths;
    int groups;
  };
  const Case cases[] = {{{10.0, 10.005, 10.02}, 2}, {{0.0, 0.01}, 2}, {{3.0, 5.0, 3.0}, 3}, {{2.0, 2.0}, 1}};
  for (const Case& c : cases) {
    std::vector<std::array<double, 3>> rec;
    for (std::size_t k = 0; k < c.depths.size(); ++k) rec.push_back({150.0 + 40 * k, -60.0 * k, c.depths[k]});
    Assembly A(3, 2, rec);
    TSHEETGREENTABLES T;
    A.run(S, int(rec.size()), all, T);
    EXPECT_EQ(T.Builds, c.groups * 1 * 2 * 4) << c.depths.size();
  }
  // Hx alone: one block, Hy filled as well, the rest zero; NRx 0 writes nothing.
  Assembly A(3, 2, {{150, 20, 0}, {-120, 90, 0}});
  TSHEETGREENTABLES T;
  const sheets::TRXFIELDS F = A.run(S, 2, {1, 0, 0, 0, 0, 0}, T, 9.0);
  EXPECT_EQ(T.Builds, 2);
  for (int k = 1; k <= 2; ++k) {
    EXPECT_NE(F[1](1, 1, k), cd(0));
    EXPECT_NE(F[2](1, 1, k), cd(0));
    for (int P = 3; P <= 6; ++P) EXPECT_EQ(F[P](1, 1, k), cd(0));
  }
  TSHEETGREENTABLES T0;
  const sheets::TRXFIELDS F0 = A.run(S, 0, {1, 1, 1, 1, 1, 1}, T0, 9.0);
  EXPECT_EQ(T0.Builds, 0);
  for (int P = 1; P <= 6; ++P) EXPECT_EQ(F0[P](1, 1, 1), cd(9.0));
}

TEST(SheetSecondary, OneCellIsTheGreenFunctionsOfItsMoment) {
  TKERNELSTATE& S = host({100, 20}, {15}, 1000);
  Assembly A(1, 1, {{150, 20, 0}, {-80, 110, 0.5}});
  TSHEETGREENTABLES T;
  const sheets::TRXFIELDS F = A.run(S, 2, {1, 1, 1, 1, 1, 1}, T);
  // The cell's moment: the current turned to x, y, z times the cell area.
  const double st = 30 * M_PI / 180, dp = 60 * M_PI / 180, area = 10 * 8;
  const cd j1 = A.es(1, 1, 1), j2 = A.es(1, 2, 1);
  const cd m[3] = {area * (j1 * std::cos(st) - j2 * std::sin(st) * std::cos(dp)),
                   area * (j1 * std::sin(st) + j2 * std::cos(st) * std::cos(dp)), area * j2 * std::sin(dp)};
  for (int k = 1; k <= 2; ++k) {
    place(S, A.z(1, 1), A.rx(1, k), A.ry(1, k), A.rz(1, k));
    S.TxX = A.xy(1, 1);
    S.TxY = A.xy(2, 1);
    std::array<cd, 6> want{};
    TSHEETGREENTABLES G;
    int nt = 1;
    GREENHXHY(S, 10, 2000, G, m[0], m[1], m[2], want[0], want[1], nt);
    nt = 1;
    GREENHZ(S, 10, 2000, G, m[0], m[1], m[2], want[2], nt);
    nt = 1;
    GREENEXEY(S, 10, 2000, G, m[0], m[1], m[2], want[3], want[4], nt);
    nt = 1;
    GREENEZ(S, 10, 2000, G, m[0], m[1], m[2], want[5], nt);
    for (int P = 1; P <= 6; ++P)
      EXPECT_LT(std::abs(F[P](1, 1, k) - want[P - 1]), 1e-12 * std::abs(want[P - 1])) << P << " " << k;
  }
}

TEST(SheetSecondary, ThreadsGiveTheSerialValues) {
  auto run = [](double f, std::vector<cd>& out) {
    TKERNELSTATE& S = host({100, 20}, {15}, f);
    Assembly A(3, 2, {{150, 20, 0}, {-80, 110, 0}});
    TSHEETGREENTABLES T;
    const sheets::TRXFIELDS F = A.run(S, 2, {1, 1, 1, 1, 1, 1}, T);
    out.clear();
    for (int P = 1; P <= 6; ++P)
      for (int k = 1; k <= 2; ++k) out.push_back(F[P](1, 1, k));
  };
  sheet_tests::expect_threads_match_serial(run);
}

}  // namespace
