// Horizontal magnetic dipole: reciprocity with the vertical dipole and between
// the x- and y-dipoles, the turned frame, the whole-space field, buried
// geometries.
#include "forward/kernels/hmd.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "forward/kernels/vmd.hpp"
#include "kernels2_test_util.hpp"
#include "support/quasi_static_hmd.hpp"

namespace {

using namespace k2;

struct Field {
  cd a, b;
};

const std::vector<Layer> kEarth = {{0.02, 25}, {0.002, 60}, {0.1, 0}};

Field hmd(int orientation, double dx, double dy, int rxType, bool primary = true) {
  TKERNELSTATE& S = earth(kEarth, 4000.0);
  place(S, 2, -1, -1.5, 2 + dx, -1 + dy, -0.5);
  S.RxType = rxType;
  const double r = std::hypot(dx, dy);
  int ierr = -1;
  HMDIP1(orientation, r, r, ierr, primary);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(S.TxX, 2.0);  // positions restored
  EXPECT_EQ(S.RxY, -1 + dy);
  return {HankelResults().HankelValue[0], S.hankel().HankelValue2[0]};
}

TEST(HorizontalMagneticDipole, XAndYDipolesAreOneDipoleTurned) {
  const double dx = 30.0, dy = 45.0;
  for (bool primary : {false, true}) {
    const Field x1 = hmd(1, dx, dy, 1, primary);
    const Field y1 = hmd(2, dx, dy, 1, primary);
    // Reciprocity of the horizontal pair: Hy of the x-dipole = Hx of the y-dipole.
    EXPECT_LT(rel(y1.a, x1.b), 1e-9) << primary;
    // The y-dipole is the x-dipole turned: its (Hx, Hy) at (dx, dy) are
    // (-Hy', Hx') of the x-dipole at the turned offset (dy, -dx).
    const Field xt = hmd(1, dy, -dx, 1, primary);
    EXPECT_LT(rel(y1.a, -xt.b), 1e-9) << primary;
    EXPECT_LT(rel(y1.b, xt.a), 1e-9) << primary;
    const Field zy = hmd(2, dx, dy, 3, primary), zx = hmd(1, dy, -dx, 3, primary);
    EXPECT_LT(rel(zy.a, zx.a), 1e-9) << primary;
    EXPECT_EQ(zy.b, 0.0);
  }
  // On the line x = TxX the x-dipole's Hy vanishes and Hx keeps its J1 part.
  const Field on = hmd(1, 0.0, 40.0, 2, false);
  EXPECT_EQ(on.b, 0.0);
  EXPECT_NE(on.a, 0.0);
}

// The coaxial pair of a helicopter system, 30 m up and 7.9 m apart, over
// 200 ohm-m 10 m / 3 ohm-m 15 m / 100 ohm-m, against the quasi-static TE
// reference of quasi_static_hmd.hpp (the secondary field): within 1.1e-7 to
// 200 kHz. With the air's u0 in the TE reflection (whose TM partner of the
// same order the kernel leaves out) it was 1.3e-3, 7.6e-3 and 2.9e-2 off at
// 40, 100 and 200 kHz.
TEST(HorizontalMagneticDipole, CoaxialPairAgainstTheQuasiStaticReference) {
  const double r = std::pow(10.0, 0.9);  // a grid radius
  for (double f : {4e4, 1e5, 2e5}) {
    TKERNELSTATE& S = earth({{1.0 / 200, 10}, {1.0 / 3, 15}, {0.01, 0}}, f);
    place(S, 0, 0, -30, r, 0, -30);
    S.RxType = 1;
    int ierr = -1;
    HMDIP1(1, r, r, ierr, false);
    ASSERT_EQ(ierr, 0);
    ASSERT_NEAR(HankelResults().HankelRadius[0], r, 1e-9 * r);
    const cd ref = quasi_static_hmd::coaxial_hx({{1.0L / 200, 10}, {1.0L / 3, 15}, {0.01L, 0}}, f, 30.0, r);
    EXPECT_LT(rel(HankelResults().HankelValue[0], ref), 1e-5) << f;
  }
}

TEST(HorizontalMagneticDipole, ReciprocityWithTheVerticalDipole) {
  // Hz at B of the x-dipole at A equals Hx at A of the z-dipole at B.
  const double dx = 35.0, dy = -20.0;
  const Field hz = hmd(1, dx, dy, 3, true);
  TKERNELSTATE& S = earth(kEarth, 4000.0);
  place(S, 2 + dx, -1 + dy, -0.5, 2, -1, -1.5);
  S.RxType = 1;
  int ierr = 0;
  const double r = std::hypot(dx, dy);
  VMDIP1(r, r, -1, ierr, true);
  // The vertical dipole keeps the air's k0 in its (TE only) field, the
  // horizontal one takes the quasi-static air: 1.5e-5 apart at 4 kHz (within
  // 1e-6 with the air's k0 in both).
  EXPECT_LT(rel(hz.a, HankelResults().HankelValue[0]), 3e-5);
}

TEST(HorizontalMagneticDipole, WholeSpaceField) {
  // Static x-dipole: H = (3 x (x.R)/R^2 - x) / R^3, without 1/(4 pi).
  double x = 3, y = 4, z = 12;
  const double R = 13.0;
  cd F1, F2;
  GREENMDX(0.0, 1.0, 1e-6, x, y, z, R, 1, 1, F1, F2, true);
  EXPECT_NEAR(F1.real(), (3 * 9 / 169.0 - 1) / 2197.0, 1e-12);
  EXPECT_NEAR(F2.real(), 3 * 12 / (169.0 * 2197.0), 1e-12);
  GREENMDX(0.0, 1.0, 1e-6, x, y, z, R, 1, 3, F1, F2, false);
  EXPECT_NEAR(F1.real(), 3 * 36 / (169.0 * 2197.0), 1e-12);
  // The y-dipole: its field is the x-dipole's at the turned offset, turned back.
  cd G1, G2;
  GREENMDX(0.0, 1.0, 1e-6, x, y, z, R, 2, 1, F1, F2, false);
  double xt = 4, yt = -3;
  GREENMDX(0.0, 1.0, 1e-6, xt, yt, z, R, 1, 1, G1, G2, false);
  EXPECT_EQ(x, 3.0);  // offsets returned unchanged
  EXPECT_EQ(y, 4.0);
  EXPECT_NEAR(F1.real(), -G2.real(), 1e-15);
  EXPECT_NEAR(F2.real(), G1.real(), 1e-15);
  EXPECT_NEAR(F2.real(), (3 * 16 / 169.0 - 1) / 2197.0, 1e-12);  // Hy of the y-dipole
  GREENMDX(0.0, 1.0, 1e-6, x, y, z, R, 2, 3, F1, F2, false);
  EXPECT_NEAR(F1.real(), 3 * 4 * 12 / (169.0 * 2197.0), 1e-12);  // Hz: y z G, not exchanged
  EXPECT_EQ(F2, 0.0);
}

TEST(HorizontalMagneticDipole, FrameTurnAndBuriedGeometries) {
  TKERNELSTATE& S = earth(kEarth, 100.0);
  place(S, 1, 2, 0, 3, 4, 0);
  S.LoopSideX = 7;
  S.LoopSideY = 9;
  S.RxType = 1;
  double sideY = 0;
  cd F1 = 1.0, F2 = 2.0;
  DIPX2Y(true, sideY, F1, F2);
  EXPECT_EQ(sideY, 9.0);
  EXPECT_EQ(S.TxX, 2.0);
  EXPECT_EQ(S.TxY, -1.0);
  EXPECT_EQ(S.RxX, 4.0);
  EXPECT_EQ(S.RxY, -3.0);
  DIPX2Y(false, sideY, F1, F2);
  EXPECT_EQ(S.TxX, 1.0);
  EXPECT_EQ(S.RxY, 4.0);
  EXPECT_EQ(F1, cd(-2.0));  // (Hx, Hy) = (-Hy', Hx')
  EXPECT_EQ(F2, cd(1.0));
  S.RxType = 3;
  DIPX2Y(true, sideY, F1, F2);
  DIPX2Y(false, sideY, F1, F2);
  EXPECT_EQ(F1, cd(-2.0));
  place(S, 0, 0, -1, 30, 0, 5);
  EXPECT_EQ(fatal_message([&] {
              int ierr;
              HMDIP1(1, 30, 30, ierr, true);
            }),
            "HMDip1 computes horizontal magnetic dipoles with transmitter and receiver in the air "
            "only");
  place(S, 0, 0, -1, 30, 0, -5);
  S.RxType = 4;
  EXPECT_EQ(fatal_message([&] {
              int ierr;
              HMDIP1(1, 30, 30, ierr, true);
            }),
            "HMDip1 computes the magnetic field components Hx, Hy and Hz only");
}

}  // namespace
