// Sheet solve set-up: the host handed to the layered-earth kernels, the cell
// grid, the Hankel filter against closed-form transforms, the clamped
// exponential and the reflection coefficients of the two-layer host.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <thread>
#include <vector>

#include "forward/fem/source_state.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "sheets/gridabsheetmod.hpp"
#include "sheets/inputsheetmodule.hpp"
#include "sheets/restmodsheet.hpp"
#include "sheets/sheetstate.hpp"

namespace {

using cd = std::complex<double>;

TEST(InputSheet, SourceCodeAndSizesFollowTheSigns) {
  struct Case {
    int stype;
    double sx, sy;
    int want_type;
    double want_x, want_y;
  };
  const Case cases[] = {
      {1, 50, -1, 8, 50, -1},  // wire along x
      {1, -1, 50, 9, 50, 50},  // wire along y: its length goes to both sides
      {1, 50, 40, 1, 50, 40}, {1, 0, 0, 1, 0, 0},     {1, -2, -3, 1, -2, -3},
      {7, 50, 40, 7, 50, 40}, {2, 50, -1, 2, 50, -1},
  };
  const std::vector<double> rho{100}, eps{1};
  for (const Case& c : cases) {
    int st = c.stype;
    INPUTSHEETMODULE::INPUTSHEET(st, c.sx, c.sy, 1, rho, eps, {});
    EXPECT_EQ(st, c.want_type) << c.stype << " " << c.sx << " " << c.sy;
    EXPECT_EQ(KernelState().LoopSideX, c.want_x);
    EXPECT_EQ(KernelState().LoopSideY, c.want_y);
  }
}

TEST(InputSheet, HostIsRoundedToSinglePrecision) {
  TKERNELSTATE& K = KernelState();
  K.Thick[1] = 17.0;  // a one-layer host leaves the thicknesses alone
  SheetState().SheetFreq = 0.1;
  SourceState().FreqScale = 3.0;
  int st = 7;
  INPUTSHEETMODULE::INPUTSHEET(st, 10, 10, 1, std::vector<double>{3.0}, std::vector<double>{2.5}, {});
  EXPECT_EQ(K.NLay, 1);
  EXPECT_EQ(K.Sigma[1], cd(0.3333333432674408, 0.0));
  EXPECT_EQ(K.Epsi[1], 2.5);
  EXPECT_EQ(K.MyR[1], 1.0);
  EXPECT_EQ(K.Thick[1], 17.0);
  EXPECT_EQ(K.Omega, 6.283185307179586 * double(0.1f));
  EXPECT_EQ(SourceState().FreqScale, 1.0);
  EXPECT_EQ(K.NewModel, 1);

  INPUTSHEETMODULE::INPUTSHEET(st, 10, 10, 3, std::vector<double>{10, 0.3, 7}, std::vector<double>{1, 1.1, 1},
                               std::vector<double>{12.3, 45.6});
  EXPECT_EQ(K.NLay, 3);
  EXPECT_EQ(K.Sigma[2], cd(double(float(1 / 0.3)), 0.0));
  EXPECT_EQ(K.Epsi[2], double(1.1f));
  EXPECT_EQ(K.Thick[1], double(12.3f));
  EXPECT_EQ(K.Thick[2], double(45.6f));
}

TEST(InputSheet, EachThreadSeesItsOwnHost) {
  auto run = [](double rho, double freq, cd& sigma, double& omega) {
    SheetState().SheetFreq = freq;
    int st = 7;
    INPUTSHEETMODULE::INPUTSHEET(st, 10, 10, 1, std::vector<double>{rho}, std::vector<double>{1}, {});
    std::this_thread::yield();
    sigma = KernelState().Sigma[1];
    omega = KernelState().Omega;
  };
  cd s1, s2;
  double w1 = 0, w2 = 0;
  std::thread a(run, 2.0, 10.0, std::ref(s1), std::ref(w1));
  std::thread b(run, 4.0, 20.0, std::ref(s2), std::ref(w2));
  a.join();
  b.join();
  EXPECT_EQ(s1, cd(0.5, 0));
  EXPECT_EQ(s2, cd(0.25, 0));
  EXPECT_EQ(w1, 6.283185307179586 * 10);
  EXPECT_EQ(w2, 6.283185307179586 * 20);
}

TEST(CellGrid, AnglesCornerAndCellSizes) {
  SHEETSTATE& S = SheetState();
  S.NSheet = 2;
  S.SheetX = {10, -5};
  S.SheetY = {20, 7};
  S.SheetWidth = {100, 40};
  S.SheetHeight = {50, 30};
  S.NCellStrike = {3, 1};
  S.NCellDip = {2, 4};
  model_arrays::ColMajor<double, 2> w, h;
  w.assign({4, 2});
  h.assign({5, 2});
  for (std::size_t i = 0; i < w.size(); ++i) w.data()[i] = -1;
  for (std::size_t i = 0; i < h.size(); ++i) h.data()[i] = -1;
  GRIDABSHEETMOD::GRIDAB(w, h, std::vector<double>{90, 30}, std::vector<double>{0, 90});

  EXPECT_EQ(S.CosStrike[0], 1.0);
  EXPECT_EQ(S.SinStrike[0], 0.0);
  EXPECT_EQ(S.SinDip[0], 1.0);
  EXPECT_EQ(S.CosDip[0], 6.123233995736766e-17);  // cos of the rounded pi/2, not 0
  EXPECT_DOUBLE_EQ(S.SheetCornerX[0], 10 - 50);
  EXPECT_EQ(S.SheetCornerY[0], 20);
  EXPECT_NEAR(S.SheetCornerX[1], -5, 1e-14);  // strike 90: the corner moves in y
  EXPECT_DOUBLE_EQ(S.SheetCornerY[1], 7 - 20);
  EXPECT_DOUBLE_EQ(S.SinDip[1], 0.5);

  for (int i = 1; i <= 3; ++i) EXPECT_EQ(w(i, 1), 33.33333206176758);
  EXPECT_EQ(w(4, 1), -1);
  EXPECT_EQ(w(1, 2), 40.0);  // one cell: the whole width
  EXPECT_EQ(w(2, 2), -1);
  for (int k = 1; k <= 2; ++k) EXPECT_EQ(h(k, 1), 25.0);
  EXPECT_EQ(h(3, 1), -1);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(h(k, 2), 7.5);
  EXPECT_EQ(h(5, 2), -1);
}

// (1/r) sum_k w_nu(k) K(lambda_k), lambda_k = 10^((k - shift)/10)/r.
double filtered(const std::function<double(double)>& kernel, double r, int nu, int shift) {
  const SHEETSTATE& S = SheetState();
  double sum = 0;
  for (int k = 1; k <= S.SheetHankelN; ++k)
    sum += S.SheetHankelWeights[k - 1][nu] * kernel(std::pow(10.0, (k - shift) / 10.0) / r);
  return sum / r;
}

TEST(SheetHankelFilter, ReproducesClosedFormTransforms) {
  RESTMODSHEET::HFILTER();
  const SHEETSTATE& S = SheetState();
  ASSERT_EQ(S.SheetHankelN, 92);
  ASSERT_EQ(S.SheetHankelShift, 54);
  EXPECT_EQ(S.SheetHankelWeights[91][0], double(1.567746e-07f));
  double s0 = 0, s1 = 0;
  for (const auto& w : S.SheetHankelWeights) s0 += w[0], s1 += w[1];
  EXPECT_NEAR(s0, 0.9999958, 1e-7);
  EXPECT_NEAR(s1, 1.0000006, 1e-7);

  // exp(-lambda z) against 1/sqrt(r^2 + z^2) (J0) and (1 - z/sqrt(r^2 + z^2))/r
  // (J1); lambda exp(-lambda^2) against exp(-r^2/4)/2 (J0). The filtered values
  // are the table's to 1e-7; the filter itself is good to 2e-5 relative.
  struct Case {
    int nu;
    double r, z, filter;
    bool gauss;
  };
  const Case cases[] = {{0, 1, 1, 0.7071023, false},
                        {0, 1, 0.1, 0.9950327, false},
                        {0, 1, 3, 0.3162233, false},
                        {1, 1, 1, 0.2928932, false},
                        {0, 1, 0, 0.3894004, true}};
  for (const Case& c : cases) {
    const double z = c.z;
    const auto kernel = c.gauss ? std::function<double(double)>([](double l) { return l * std::exp(-l * l); })
                                : std::function<double(double)>([z](double l) { return std::exp(-l * z); });
    const double rz = std::hypot(c.r, c.z);
    const double exact = c.gauss ? std::exp(-c.r * c.r / 4) / 2 : c.nu == 0 ? 1 / rz : (1 - c.z / rz) / c.r;
    const double got = filtered(kernel, c.r, c.nu, S.SheetHankelShift);
    EXPECT_NEAR(got, c.filter, 1e-7) << c.nu << " " << c.z;
    EXPECT_NEAR(got, exact, 2e-5 * exact) << c.nu << " " << c.z;
  }
  // A shift one point off puts the abscissae a tenth of a decade wrong.
  const auto decay = [](double l) { return std::exp(-l); };
  EXPECT_NEAR(filtered(decay, 1, 0, 53), 0.6219788, 1e-7);
  EXPECT_NEAR(filtered(decay, 1, 0, 55), 0.7830260, 1e-7);
}

TEST(SheetExponential, ClampsBothEndsAndExpandsNearZero) {
  using RESTMODSHEET::CEXPCSHEET;
  EXPECT_EQ(CEXPCSHEET({-75, 3}), cd(0, 0));
  EXPECT_EQ(CEXPCSHEET({75, 3}), cd(0, 0));
  EXPECT_EQ(CEXPCSHEET({-70, 0}), std::exp(cd(-70, 0)));
  EXPECT_EQ(CEXPCSHEET({70, 0}), std::exp(cd(70, 0)));
  EXPECT_EQ(CEXPCSHEET({-1e-8, 2}), cd(1 - 1e-8, 2));
  EXPECT_EQ(CEXPCSHEET({1e-7, 5}), cd(1 + 1e-7, 5));
  EXPECT_EQ(CEXPCSHEET({-1e-7, 0}), cd(1 - 1e-7, 0));
  const cd z(1.5e-7, 0.3);
  EXPECT_EQ(CEXPCSHEET(z), std::exp(z));
}

// u = sqrt(lambda^2 + i omega mu0 / rho), principal root.
cd wavenumber(double lambda, double rho, double omega = 2 * M_PI * 1000) {
  return std::sqrt(cd(lambda * lambda, omega * 4e-7 * M_PI / rho));
}

TEST(SheetReflection, LimitsOfTheTwoLayerHost) {
  const double lambda = 0.01;
  const cd u1 = wavenumber(lambda, 100), u2 = wavenumber(lambda, 5);
  const cd ra = (u1 - lambda) / (u1 + lambda), rb = (u2 - u1) / (u2 + u1);
  cd r;
  for (double d : {0.0, 5e-8}) {  // no overburden, whatever the basement
    RESTMODSHEET::RTESHEET(r, lambda, u1, u2, d);
    EXPECT_LT(std::abs(r - ra), 1e-15) << d;  // the same quotient (division rounding apart)
    RESTMODSHEET::RTMSHEET(r, u1, u2, 100, 5, d);
    EXPECT_EQ(r, cd(1, 0)) << d;
  }
  // One medium under a fictitious interface: the air coefficient carried down
  // and up the overburden.
  for (double d : {0.5, 20.0, 300.0}) {
    const cd e = std::exp(-2.0 * d * u1);
    RESTMODSHEET::RTESHEET(r, lambda, u1, u1, d);
    EXPECT_LT(std::abs(r - ra * e), 1e-14) << d;
    RESTMODSHEET::RTMSHEET(r, u1, u1, 100, 100, d);
    EXPECT_LT(std::abs(r - e), 1e-14) << d;
  }
  // A thick overburden hides the air: the basement coefficient alone.
  RESTMODSHEET::RTESHEET(r, lambda, u1, u2, 1e5);
  EXPECT_LT(std::abs(r - rb), 1e-15);
  // The general case against the textbook recursion, written with exp.
  const double d = 40;
  const cd e = std::exp(-2.0 * d * u1);
  RESTMODSHEET::RTESHEET(r, lambda, u1, u2, d);
  EXPECT_LT(std::abs(r - (rb + ra * e) / (1.0 + ra * rb * e)), 1e-14);
  const cd rtm = (100.0 * u1 - 5.0 * u2) / (100.0 * u1 + 5.0 * u2);
  RESTMODSHEET::RTMSHEET(r, u1, u2, 100, 5, d);
  EXPECT_LT(std::abs(r - (rtm + e) / (1.0 + rtm * e)), 1e-14);
}

}  // namespace
