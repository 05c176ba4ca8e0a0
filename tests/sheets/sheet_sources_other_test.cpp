// Line-source, grounded-wire and plane-wave fields of a sheet solve against
// half-space closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "forward/kernels/kernel_state.hpp"
#include "sheets/inputsheetmodule.hpp"
#include "sheets/sheet_fixtures.hpp"
#include "sheets/sheetstate.hpp"
#include "sheets/source1d.hpp"

namespace {

using cd = std::complex<double>;
using model_arrays::ColMajor;
using namespace SOURCE1DSHEETMOD;
constexpr double kMu0 = 4e-7 * M_PI;

using sheet_tests::host;

struct Receivers {
  ColMajor<double, 2> x, y, z;
  explicit Receivers(const std::vector<std::array<double, 3>>& p) {
    const int n = int(p.size());
    x.assign({1, n});
    y.assign({1, n});
    z.assign({1, n});
    for (int k = 1; k <= n; ++k) x(1, k) = p[k - 1][0], y(1, k) = p[k - 1][1], z(1, k) = p[k - 1][2];
  }
};

sheets::TRXFIELDS fields(int n, cd fill) {
  sheets::TRXFIELDS F;
  F.assign(1, 1, n);
  for (auto& a : F.C)
    for (std::size_t i = 0; i < a.size(); ++i) a.data()[i] = fill;
  return F;
}

TEST(PlaneWave, ApparentResistivityAndPolarisations) {
  Receivers rx({{0, 0, 0}});
  {
    TKERNELSTATE& S = host({100}, {}, 1);
    sheets::TRXFIELDS F = fields(1, 9.0);
    MTRESP1D(S, 1, 1, 1, rx.z, 1, F);
    EXPECT_NEAR(std::norm(F[5](1, 1, 1) / F[1](1, 1, 1)) / (2 * M_PI * kMu0), 100, 1e-6);
    for (int P : {2, 3, 4, 6}) EXPECT_EQ(F[P](1, 1, 1), cd(0)) << P;
    sheets::TRXFIELDS G = fields(1, 9.0);
    MTRESP1D(S, 1, 1, 1, rx.z, 2, G);
    EXPECT_EQ(G[2](1, 1, 1), F[1](1, 1, 1));
    EXPECT_EQ(G[4](1, 1, 1), -F[5](1, 1, 1));
    for (int P : {1, 3, 5, 6}) EXPECT_EQ(G[P](1, 1, 1), cd(0)) << P;
  }
  // 100 Ohm m for 500 m over 10 Ohm m.
  const double freq[] = {0.01, 1, 100}, rhoa[] = {10.5814, 17.17774, 112.1555};
  for (int i = 0; i < 3; ++i) {
    TKERNELSTATE& S = host({100, 10}, {500}, freq[i]);
    sheets::TRXFIELDS F = fields(1, 0.0);
    MTRESP1D(S, 1, 1, 1, rx.z, 1, F);
    const double got = std::norm(F[5](1, 1, 1) / F[1](1, 1, 1)) / (2 * M_PI * freq[i] * kMu0);
    EXPECT_NEAR(got, rhoa[i], 1e-4 * rhoa[i]) << freq[i];
  }
}

using sheet_tests::Cells;

TEST(PlaneWave, CellsOfARowShareTheirField) {
  TKERNELSTATE& S = host({100, 10}, {40}, 10);
  Cells cells;
  MTRESP1D2SHEET(S, cells.strike, cells.dip, 1, cells.view(), cells.z);
  for (int j = 0; j < 2; ++j)
    for (int k = 1; k < 3; ++k)
      for (int m = 0; m < 2; ++m) EXPECT_EQ(cells.es[m * 6 + j * 3 + k], cells.es[m * 6 + j * 3]);
  EXPECT_NE(cells.es[0], cells.es[3]);
}

TEST(LineSource, SurfaceFieldIsTheStaticLineField) {
  TKERNELSTATE& S = host({100}, {}, 1e-3);
  Receivers rx({{100, 0, 0}, {100, 250, 0}, {-60, 5, 0}});
  sheets::TRXFIELDS F = fields(3, 9.0);
  LINESOURCE1D(S, 1, 1, 3, CompRequest{1, 1, 1, 1, 1, 1}, rx.x, rx.z, F);
  const cd hz = F[3](1, 1, 1);
  EXPECT_NEAR(std::abs(hz), 1 / (2 * M_PI * 100), 1e-4 / (2 * M_PI * 100));
  EXPECT_LT(std::abs(F[1](1, 1, 1) / hz), 1e-3);
  for (int P = 1; P <= 6; ++P) EXPECT_EQ(F[P](1, 1, 2), F[P](1, 1, 1)) << P;  // y is not used
  for (int k = 1; k <= 3; ++k)
    for (int P : {2, 4, 6}) EXPECT_EQ(F[P](1, 1, k), cd(0));
  // On the cells: Ey of the receiver routine at the cell, turned into the sheet
  // frame (both tables good to 1e-4). The last cell lies beyond the measured
  // range: its read stays on the table's end nodes.
  Cells cells;
  cells.xy(1, 6) = 2000;
  LINESOURCE1D2SHEET(S, cells.strike, cells.dip, cells.view(), cells.xy, cells.z);
  const double st = 30 * M_PI / 180, dp = 60 * M_PI / 180;
  for (int c = 1; c <= 5; ++c) {
    Receivers at({{cells.xy(1, c), 0, cells.z((c - 1) / 3 + 1, 1)}});
    sheets::TRXFIELDS E = fields(1, 0.0);
    LINESOURCE1D(S, 1, 1, 1, CompRequest{0, 0, 0, 0, 1, 0}, at.x, at.z, E);
    const cd ey = E[5](1, 1, 1);
    EXPECT_LT(std::abs(cells.es[c - 1] - std::sin(st) * ey), 1e-3 * std::abs(ey)) << c;
    EXPECT_LT(std::abs(cells.es[c + 5] - std::cos(dp) * std::cos(st) * ey), 1e-3 * std::abs(ey)) << c;
  }
  EXPECT_TRUE(std::isfinite(std::abs(cells.es[5])) && std::isfinite(std::abs(cells.es[11])));
}

TEST(LineSource, DepthsWithinTheToleranceKeepTheKernels) {
  // 0.001 m deeper keeps the depth's kernel values (same field); 0.0011 m
  // deeper rebuilds them, giving what a fresh receiver at that depth gets.
  TKERNELSTATE& S = host({100, 10}, {30}, 100);
  Receivers rx({{80, 0, 10}, {80, 0, 10.001}, {80, 0, 10.0011}});
  sheets::TRXFIELDS F = fields(3, 9.0);
  const CompRequest req{1, 0, 1, 0, 1, 0};
  LINESOURCE1D(S, 1, 1, 3, req, rx.x, rx.z, F);
  Receivers deeper({{80, 0, 10.0011}});
  sheets::TRXFIELDS G = fields(1, 9.0);
  S.NewTx = 1;
  LINESOURCE1D(S, 1, 1, 1, req, deeper.x, deeper.z, G);
  for (int P : {1, 3, 5}) {
    EXPECT_EQ(F[P](1, 1, 2), F[P](1, 1, 1)) << P;
    EXPECT_EQ(F[P](1, 1, 3), G[P](1, 1, 1)) << P;
    EXPECT_NE(F[P](1, 1, 3), F[P](1, 1, 1)) << P;
  }
}

// DC field of a wire of length L along x centred at the origin, per unit length.
std::array<double, 2> dc_wire(double rho, double L, double x, double y) {
  const double ax = x + L / 2, bx = x - L / 2, ra = std::hypot(ax, y), rb = std::hypot(bx, y);
  const double k = rho / (2 * M_PI) / L;
  return {k * (bx / (rb * rb * rb) - ax / (ra * ra * ra)), k * (y / (rb * rb * rb) - y / (ra * ra * ra))};
}

TEST(GroundedWire, LowFrequencyFieldIsTheDcField) {
  TKERNELSTATE& S = host({100}, {}, 1e-3);
  S.LoopSideX = S.LoopSideY = 100;
  Receivers rx({{0, 50, 0}, {120, 30, 0}});
  sheets::TRXFIELDS F = fields(2, 9.0), G = fields(2, 9.0);
  const CompRequest all{1, 1, 1, 1, 1, 1};
  FINITEE1D(S, 1, 1, 2, all, rx.x, rx.y, rx.z, 0, F);
  // Along y: the receivers turned by +90 degrees see the field turned.
  Receivers turned({{-50, 0, 0}, {-30, 120, 0}});
  S.NewTx = 1;
  FINITEE1D(S, 1, 1, 2, all, turned.x, turned.y, turned.z, 1, G);
  // The stored value is the wire routine's own, divided by the length; its
  // integral along the wire is good to 2e-3 broadside at half the wire's length.
  for (int k = 1; k <= 2; ++k) {
    const auto e = dc_wire(100, 100, rx.x(1, k), rx.y(1, k));
    const double scale = std::hypot(e[0], e[1]);
    EXPECT_LT(std::abs(F[4](1, 1, k) - e[0]), 3e-3 * scale) << k;
    EXPECT_LT(std::abs(F[5](1, 1, k) - e[1]), 3e-3 * scale) << k;
    EXPECT_NE(F[6](1, 1, k), cd(9.0));  // Ez is stored
    EXPECT_LT(std::abs(G[4](1, 1, k) + F[5](1, 1, k)), 1e-6 * scale) << k;
    EXPECT_LT(std::abs(G[5](1, 1, k) - F[4](1, 1, k)), 1e-6 * scale) << k;
  }
  // A receiver on the wire gets zeros and the error line; the next one is normal.
  Receivers onwire({{10, 5e-5, 0}, {0, 50, 0}});
  sheets::TRXFIELDS H = fields(2, 9.0);
  S.NewTx = 1;
  testing::internal::CaptureStdout();
  FINITEE1D(S, 1, 1, 2, CompRequest{0, 0, 0, 1, 1, 0}, onwire.x, onwire.y, onwire.z, 0, H);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Error in  subroutine FiniteE1D calling HEDip2 #  1"), std::string::npos) << out;
  EXPECT_EQ(H[4](1, 1, 1), cd(0));
  EXPECT_EQ(H[5](1, 1, 1), cd(0));
  EXPECT_LT(std::abs(H[4](1, 1, 2) - F[4](1, 1, 1)), 1e-9);
}

}  // namespace
