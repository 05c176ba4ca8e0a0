// Vertical electric dipole: a deep dipole against the whole-space field,
// split-layer invariance in every configuration, the quasi-static limits.
#include "forward/kernels/ved.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "kernels2_test_util.hpp"

namespace {

using namespace k2;

struct Field {
  cd a, b;
};

Field ved(TKERNELSTATE& S, int rxType) {
  S.RxType = rxType;
  const double r = std::hypot(S.RxX - S.TxX, S.RxY - S.TxY);
  int ierr = -1;
  VEDIP1(r, r, -1, ierr);
  EXPECT_EQ(ierr, 0);
  return {HankelResults().HankelValue[0], S.hankel().HankelValue2[0]};
}

TEST(VerticalElectricDipole, DeepDipoleIsTheWholeSpaceDipole) {
  // 2 km deep in 0.1 S/m at 1 kHz (skin depth 50 m): the surface is invisible.
  const double sigma = 0.1, f = 1000.0, r = 63.095734448019336;  // 10^1.8
  const double zt = 2000.0, zr = 2030.0;
  TKERNELSTATE& S = earth({{sigma, 0.0, 3.0}}, f);
  const double c = std::cos(0.4), s = std::sin(0.4);
  place(S, 0, 0, zt, r * c, r * s, zr);
  const double dx = r * c, dy = r * s, dz = zr - zt, R = std::sqrt(r * r + dz * dz);
  const cd y = sigma + cd(0.0, S.Omega * 8.8534e-12 * 3.0);
  const struct {
    int t;
    bool electric;
  } rows[] = {{1, false}, {4, true}, {6, true}};
  bool first = true;
  for (const auto& row : rows) {
    const Field F = ved(S, row.t);
    cd g1, g2;
    GREENEDZ(sigma, 3.0, S.Omega, dx, dy, dz, R, row.t, g1, g2, first);
    first = false;
    const cd scale = (row.electric ? 1.0 / y : 1.0) / (4 * kPi);
    // The stored 10-per-decade filters resolve these transforms to about 1e-4.
    EXPECT_LT(rel(F.a, g1 * scale), 3e-4) << row.t;
    if (row.t != 6) { EXPECT_LT(rel(F.b, g2 * scale), 3e-4) << row.t; }
  }
  const Field hz = ved(S, 3);
  EXPECT_EQ(hz.a, 0.0);
}

TEST(VerticalElectricDipole, WholeSpaceFieldLimits) {
  cd F1, F2;
  // Free space at a low frequency: the static dipole fields.
  GREENEDZ(0.0, 1.0, 1e-3, 3, 4, 0, 5, 6, F1, F2, true);
  EXPECT_NEAR(F1.real(), -1.0 / 125, 1e-12);  // (3q - 1)/R^3 with q = 0
  GREENEDZ(0.0, 1.0, 1e-3, 0, 0, 5, 5, 6, F1, F2, false);
  EXPECT_NEAR(F1.real(), 2.0 / 125, 1e-12);  // q = 1: the k^2 term vanishes
  GREENEDZ(0.0, 1.0, 1e-3, 3, 4, 0, 5, 1, F1, F2, false);
  EXPECT_NEAR(F1.real(), -4.0 / 125, 1e-12);
  EXPECT_NEAR(F2.real(), 3.0 / 125, 1e-12);
  GREENEDZ(0.0, 1.0, 1e-3, 3, 4, 0, 5, 3, F1, F2, false);
  EXPECT_EQ(F1, 0.0);
  EXPECT_EQ(F2, 0.0);
}

std::vector<cd> all_components(const std::vector<double>& cuts, double zt, double zr) {
  std::vector<cd> out;
  TKERNELSTATE& S = earth(split(0.02, cuts), 2000.0);
  place(S, 3, 4, zt, 63, 49, zr);
  for (int t : {1, 4}) {
    const Field F = ved(S, t);
    out.push_back(F.a);
    out.push_back(F.b);
  }
  out.push_back(ved(S, 6).a);
  return out;
}

TEST(VerticalElectricDipole, SplitLayerInvariance) {
  const double depths[][2] = {{30, 50}, {50, 12}, {25, 25}, {40, -2}, {-1, 40}};
  for (const auto& d : depths) {
    const auto ref = all_components({}, d[0], d[1]);
    for (const auto& cuts : std::vector<std::vector<double>>{{5, 70}, {41}, {2, 20, 35, 90}}) {
      const auto got = all_components(cuts, d[0], d[1]);
      for (size_t i = 0; i < ref.size(); ++i)
        EXPECT_LT(rel(got[i], ref[i]), 1e-6)
            << "component " << i << " depths " << d[0] << " " << d[1] << " cuts " << cuts.size();
    }
  }
}

// Source or receiver within 1 mm - 1 cm of a cut, the other one in the next
// layer (see the horizontal dipole's test of the same name).
TEST(VerticalElectricDipole, SplitLayerInvarianceNextToACut) {
  expect_split_invariance_next_to_a_cut(all_components, {0, 1});  // Hx, Hy
}

// A dipole under the surface of a 1 S/m half-space, receivers at its depth,
// next to it and elsewhere, offset 100 m. Where the receiver shares the
// dipole's depth the reflection nearly cancels the direct wave (to 0.06 % at
// 1 m depth), which the routine must not hand to a kernel whose direct wave
// does not decay within the filter's reach.
std::vector<cd> ved_h(double N, double tz, double zr) {
  const double f = (N / 100) * (N / 100) / (kMu0 * 1.0) / (2 * kPi);  // N = r sqrt(omega mu0 sigma / 2)
  TKERNELSTATE& S = earth({{1.0, 0.0}}, f);
  place(S, 0, 0, tz, 80, 60, zr);
  const Field F = ved(S, 1);
  return {F.a, F.b};
}

TEST(VerticalElectricDipole, MagneticFieldAtLowFrequencyIsTheStaticImageField) {
  // Quasi-static (N = 0.005): the dipole p at depth d and its image -p at -d
  // under the insulating surface give, by Ampere's law over the disc of radius
  // rho at depth z, H_phi = (rho / 4 pi) (1/R^3 - 1/R_i^3), R^2 = rho^2 + (z -
  // d)^2, R_i^2 = rho^2 + (z + d)^2. The transformed reflections carry 1e-7 of
  // the direct wave, amplified by the cancellation to below 1e-4 of H.
  const double rows[][2] = {{5, 5}, {5, 5.05}, {5, 4.9}, {1, 1}, {20, 20}, {5, 6}, {5, 2}, {20, 60}};
  for (const auto& row : rows) {
    const double d = row[0], z = row[1], rho = 100.0;
    const double R = std::hypot(rho, z - d), Ri = std::hypot(rho, z + d);
    const double hphi = rho / (4 * kPi) * (1 / (R * R * R) - 1 / (Ri * Ri * Ri));
    const std::vector<cd> h = ved_h(0.005, d, z);
    EXPECT_LT(rel(h[0], -0.6 * hphi), 1e-4) << d << " " << z;
    EXPECT_LT(rel(h[1], 0.8 * hphi), 1e-4) << d << " " << z;
  }
}

TEST(VerticalElectricDipole, MagneticFieldIsContinuousThroughTheDipolesDepth) {
  // The receivers 0.25 m above and below take the road with the direct wave in
  // the kernel, the one at the dipole's depth the closed-form road; the field's
  // second difference over +-0.25 m is below 2e-4 of it at these depths.
  for (double N : {1.0, 14.9})
    for (double d : {1.0, 5.0, 20.0}) {
      const std::vector<cd> at = ved_h(N, d, d), up = ved_h(N, d, d - 0.25), down = ved_h(N, d, d + 0.25);
      for (std::size_t i = 0; i < 2; ++i)
        EXPECT_LT(rel(0.5 * (up[i] + down[i]), at[i]), 1e-3) << N << " " << d << " " << i;
    }
}

}  // namespace
