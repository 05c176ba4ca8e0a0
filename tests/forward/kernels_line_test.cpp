// Infinite line source: the free-space field, the clipping of a buried line,
// split-layer invariance, continuity across the surface.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "forward/kernels/line_source.hpp"
#include "kernels_test_util.hpp"

namespace {

using kt::cd;
using kt::kPi;

struct LineTest : ::testing::Test {
  void SetUp() override { KernelState() = TKERNELSTATE{}; }
  void TearDown() override { KernelState() = TKERNELSTATE{}; }
};

// Field at the first grid distance (at or below x); the distance is returned too.
cd line(const std::vector<kt::Layer>& earth, double f, double tz, double rz, int type, double x,
        double* at = nullptr) {
  TKERNELSTATE& S = kt::set_earth(earth, f);
  S.RxType = type;
  S.TxZ = tz, S.RxZ = rz;
  int flag = -9;
  LINESOURCE(x, x, -1, flag);
  EXPECT_EQ(flag, 0);
  if (at) *at = HankelResults().HankelRadius[0];
  return HankelResults().HankelValue[0];
}

TEST_F(LineTest, FreeSpaceFieldOfALineCurrent) {
  // An empty earth at low frequency: H = I/(2 pi R) around a current along +y,
  // Hx = dz/(2 pi R^2), Hz = -x/(2 pi R^2) (dz = RxZ - TxZ, z down).
  const std::vector<kt::Layer> empty = {{0.0, 0.0}};
  for (auto [tz, rz] : {std::pair{-10.0, -4.0}, std::pair{-10.0, -25.0}}) {
    double x;
    const cd hz = line(empty, 1e-3, tz, rz, kernel::kHz, 20.0, &x);
    const double dz = rz - tz, R2 = x * x + dz * dz;
    EXPECT_NEAR(std::abs(hz + x / (2 * kPi * R2)), 0.0, 1e-6 / (2 * kPi * std::sqrt(R2)));
    const cd hx = line(empty, 1e-3, tz, rz, kernel::kHx, 20.0);
    EXPECT_NEAR(std::abs(hx - dz / (2 * kPi * R2)), 0.0, 1e-6 / (2 * kPi * std::sqrt(R2)));
  }
}

TEST_F(LineTest, BuriedLineIsMovedToTheSurfaceFirst) {
  const std::vector<kt::Layer> earth = {{0.01, 0.0}};
  const cd on = line(earth, 1e3, 0.0, -3.0, kernel::kHx, 30.0);
  const cd buried = line(earth, 1e3, 5.0, -3.0, kernel::kHx, 30.0);
  EXPECT_EQ(KernelState().TxZ, 0.0);
  EXPECT_EQ(KernelState().TxRxLayer[0], kernel::kBothAir);  // the free-space part is added
  EXPECT_EQ(on, buried);
  // Components without a field: zeros, and the error flag is written.
  TKERNELSTATE& S = kt::set_earth(earth, 1e3);
  S.RxType = kernel::kHy;
  HankelResults().HankelValue.fill(cd(2.0));
  int flag = -9;
  LINESOURCE(30.0, 30.0, -1, flag);
  EXPECT_EQ(flag, 0);
  for (const cd& v : HankelResults().HankelValue) EXPECT_EQ(v, cd(0.0));
}

TEST_F(LineTest, SplitLayerInvarianceAndContinuity) {
  const kt::Layer hs{0.02, 0.0, 1.0, 1.0};
  const auto split = kt::split(hs, {5.0, 20.0, 100.0});
  for (int type : {kernel::kHx, kernel::kHz, kernel::kEy})
    for (auto [tz, rz] : {std::pair{-10.0, -3.0}, std::pair{0.0, 0.0}, std::pair{-2.0, 7.0},
                          std::pair{-2.0, 60.0}, std::pair{0.0, 300.0}}) {
      const cd a = line({hs}, 1e3, tz, rz, type, 40.0), b = line(split, 1e3, tz, rz, type, 40.0);
      EXPECT_NEAR(std::abs(a - b), 0.0, 1e-10 * std::abs(a)) << type << " " << rz;
    }
  // Tangential H and E and normal B are continuous at the surface. Above it Hx
  // takes its free-space part from the closed form of a weakly conducting medium
  // (GREENLS), whose factor aR K1(aR) exp(-aR), a = Omega mu0 1e-5, differs from 1
  // by 3e-6 here: hence 1e-5 for Hx.
  for (double myr : {1.0, 2.5}) {
    const std::vector<kt::Layer> earth = {{0.05, 8.0, myr}, {0.005, 0.0}};
    for (int type : {kernel::kHx, kernel::kHz, kernel::kEy}) {
      const cd up = line(earth, 1e3, -10.0, 0.0, type, 40.0);
      const cd dn = line(earth, 1e3, -10.0, 1e-7, type, 40.0);
      const double jump = type == kernel::kHz ? myr : 1.0;
      const double tol = type == kernel::kHx ? 1e-5 : 1e-6;
      EXPECT_NEAR(std::abs(up - jump * dn), 0.0, tol * std::abs(up)) << myr << " " << type;
    }
  }
}

}  // namespace
