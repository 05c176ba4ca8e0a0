// Plane-wave response: half-space, the impedance recursion of a layered earth,
// permeability, thick conductive stacks and the amplitude protocol.
#include <gtest/gtest.h>

#include <cmath>

#include "forward/kernels/mtresp.hpp"
#include "kernels_test_util.hpp"
#include "support/fatal_message.hpp"

namespace {

using kt::cd;
using kt::kMu0;

struct MtResp : ::testing::Test {
  void SetUp() override { KernelState() = TKERNELSTATE{}; }
  void TearDown() override { KernelState() = TKERNELSTATE{}; }
};

// Apparent resistivity and phase (degrees) as the sounding routine forms them.
void rho_phase(cd E, cd H, double omega, double& rho, double& phase) {
  const cd Z = E / H;
  rho = std::norm(Z) / (omega * kMu0);
  phase = std::atan2(Z.imag(), Z.real()) * 57.29577951308232 + 180.0;
}

// Bottom-up impedance recursion, Z_j = zeta_j (Z_{j+1} + zeta_j tanh(k_j h_j)) /
// (zeta_j + Z_{j+1} tanh(k_j h_j)), zeta = sqrt(i w mu rho), k = sqrt(i w mu / rho).
cd impedance(const std::vector<kt::Layer>& L, double omega) {
  auto zeta = [&](const kt::Layer& l) { return std::sqrt(cd(0.0, omega * kMu0 * l.myr / l.sigma)); };
  cd Z = zeta(L.back());
  for (int j = static_cast<int>(L.size()) - 2; j >= 0; --j) {
    const cd z = zeta(L[j]);
    const cd th = std::tanh(std::sqrt(cd(0.0, omega * kMu0 * L[j].myr * L[j].sigma)) * L[j].thick);
    Z = z * (Z + z * th) / (z + Z * th);
  }
  return Z;
}

TEST_F(MtResp, HalfSpace) {
  TKERNELSTATE& S = kt::set_earth({{0.01, 0.0}}, 10.0);
  S.RxZ = 0.0;
  cd H, E;
  MTRESP(H, E, 2.0);
  EXPECT_NEAR(std::abs(H - 2.0), 0.0, 1e-14);
  const cd k = std::sqrt(cd(0.0, -S.Omega * kMu0 * 0.01));
  EXPECT_NEAR(std::abs(E - (-2.0 * S.Omega * kMu0 / k)), 0.0, 1e-12 * std::abs(E));
  double rho, phase;
  rho_phase(E, H, S.Omega, rho, phase);
  EXPECT_NEAR(rho, 100.0, 1e-10);
  EXPECT_NEAR(phase, 45.0, 1e-10);
  EXPECT_EQ(S.NewModel, -1);
  // Unscaled: E = 1, H = -k / (w mu0) at the surface.
  S.NewModel = 1;
  MTRESP(H, E, 0.0);
  EXPECT_NEAR(std::abs(E - 1.0), 0.0, 1e-14);
  EXPECT_NEAR(std::abs(H + k / (S.Omega * kMu0)), 0.0, 1e-12 * std::abs(H));
}

TEST_F(MtResp, LayeredEarthAgainstImpedanceRecursion) {
  // The textbook two-layer example: 100 Ohm m, 1000 m over 10 Ohm m at T = 1 s.
  {
    kt::set_earth({{0.01, 1000.0}, {0.1, 0.0}}, 1.0);
    cd H, E;
    MTRESP(H, E, 2.0);
    double rho, phase;
    rho_phase(E, H, KernelState().Omega, rho, phase);
    EXPECT_NEAR(rho, 27.0722, 1e-4);
    EXPECT_NEAR(phase, 62.106, 1e-3);
  }
  // Several layers, permeable ones among them, over a period range.
  const std::vector<kt::Layer> L = {
      {0.01, 200.0}, {1.0, 50.0, 3.0}, {0.002, 3000.0}, {0.1, 400.0, 1.5}, {0.05, 0.0}};
  for (double f : {1e-3, 0.1, 10.0, 1e3}) {
    TKERNELSTATE& S = kt::set_earth(L, f);
    S.RxZ = 0.0;
    cd H, E;
    MTRESP(H, E, 1.0);
    const cd Z = -E / H;  // this routine's E/H is minus the impedance
    const cd ref = impedance(L, S.Omega);
    EXPECT_NEAR(std::abs(Z - ref), 0.0, 1e-10 * std::abs(ref)) << f;
  }
}

TEST_F(MtResp, ContinuousAcrossInterfacesAndDepthReuse) {
  const std::vector<kt::Layer> L = {{0.01, 200.0}, {1.0, 50.0, 2.0}, {0.05, 0.0}};
  TKERNELSTATE& S = kt::set_earth(L, 1.0);
  for (double z : {200.0, 250.0}) {
    cd Ha, Ea, Hb, Eb;
    S.RxZ = z * (1.0 - 1e-12);
    MTRESP(Ha, Ea, 2.0);
    S.RxZ = z;
    MTRESP(Hb, Eb, 2.0);
    EXPECT_NEAR(std::abs(Ea - Eb), 0.0, 1e-9 * std::abs(Eb)) << z;
    EXPECT_NEAR(std::abs(Ha - Hb), 0.0, 1e-9 * std::abs(Hb)) << z;
  }
  // Later calls at NewModel = -1 read the kept amplitudes: a changed earth is not seen.
  cd H1, E1, H2, E2;
  S.RxZ = 100.0;
  MTRESP(H1, E1, 2.0);
  S.Sigma[1] = 5.0;
  MTRESP(H2, E2, 2.0);
  EXPECT_EQ(E1, E2);
  EXPECT_EQ(H1, H2);
  // The surface and a point just above it agree (layer 1 continued upward).
  S.RxZ = 0.0;
  MTRESP(H1, E1, 2.0);
  S.RxZ = -1e-6;
  MTRESP(H2, E2, 2.0);
  EXPECT_NEAR(std::abs(E1 - E2), 0.0, 1e-9 * std::abs(E1));
}

TEST_F(MtResp, ThickConductiveStackStaysInRangeAndSplitInvariant) {
  // Each layer hundreds of skin depths thick: the surface sees only layer 1.
  const std::vector<kt::Layer> L = {{10.0, 5000.0}, {0.001, 8000.0}, {20.0, 9000.0}, {0.1, 0.0}};
  TKERNELSTATE& S = kt::set_earth(L, 100.0);
  S.RxZ = 0.0;
  cd H, E;
  MTRESP(H, E, 2.0);
  ASSERT_TRUE(std::isfinite(E.real()) && std::isfinite(E.imag()));
  double rho, phase;
  rho_phase(E, H, S.Omega, rho, phase);
  EXPECT_NEAR(rho, 0.1, 1e-12);
  EXPECT_NEAR(phase, 45.0, 1e-9);
  S.RxZ = 20000.0;  // deep: finite (underflows toward 0)
  MTRESP(H, E, 2.0);
  EXPECT_TRUE(std::isfinite(std::abs(E)) && std::isfinite(std::abs(H)));
  // A half-space split into identical layers gives the same fields at every depth.
  const kt::Layer hs{0.02, 0.0, 1.0, 1.0};
  for (double z : {-3.0, 0.0, 10.0, 150.0, 700.0}) {
    cd Ha, Ea, Hb, Eb;
    TKERNELSTATE& A = kt::set_earth({hs}, 3.0);
    A.RxZ = z;
    MTRESP(Ha, Ea, 2.0);
    TKERNELSTATE& B = kt::set_earth(kt::split(hs, {10.0, 100.0, 600.0}), 3.0);
    B.RxZ = z;
    MTRESP(Hb, Eb, 2.0);
    EXPECT_NEAR(std::abs(Ea - Eb), 0.0, 1e-12 * std::abs(Ea)) << z;
    EXPECT_NEAR(std::abs(Ha - Hb), 0.0, 1e-12 * std::abs(Ha)) << z;
  }
}

TEST_F(MtResp, PermeableHalfSpace) {
  // rho_a = |Z|^2 / (omega mu0) with Z = sqrt(i omega mu0 MyR / sigma): MyR / sigma.
  for (double myr : {1.0, 2.5}) {
    TKERNELSTATE& S = kt::set_earth({{0.01, 0.0, myr}}, 10.0);
    S.RxZ = 0.0;
    cd H, E;
    MTRESP(H, E, 2.0);
    double rho, phase;
    rho_phase(E, H, S.Omega, rho, phase);
    EXPECT_NEAR(rho, myr * 100.0, 1e-10 * myr * 100.0) << myr;
    EXPECT_NEAR(phase, 45.0, 1e-10) << myr;
  }
}

TEST_F(MtResp, UnscaledFieldsBeyondTheDoubleRangeEndTheRun) {
  // Three layers of 3000 m at 10 S/m over a basement at 1 kHz: each layer is
  // about 600 skin-depth units thick (clamped to e^300), so the unscaled fields,
  // referred to the basement, reach about e^900 at the surface.
  const std::vector<kt::Layer> L = {{10.0, 3000.0}, {10.0, 3000.0}, {10.0, 3000.0}, {0.1, 0.0}};
  TKERNELSTATE& S = kt::set_earth(L, 1e3);
  S.RxZ = 0.0;
  cd H, E;
  EXPECT_EQ(test_support::fatal_message([&] { MTRESP(H, E, 0.0); }),
            "Error in subroutine MTResp: the unscaled plane-wave fields (H0 <= 0) at the receiver "
            "depth leave the range of double precision numbers");
  // At the top of the basement they are in range: E = 1, H = -k / (omega mu0).
  S.RxZ = 9000.0;
  MTRESP(H, E, 0.0);
  const cd k = std::sqrt(cd(0.0, -S.Omega * kMu0 * 0.1));
  EXPECT_NEAR(std::abs(E - 1.0), 0.0, 1e-12);
  EXPECT_NEAR(std::abs(H + k / (S.Omega * kMu0)), 0.0, 1e-12 * std::abs(k / (S.Omega * kMu0)));
  // Within the first layer the clamped factors of the two layers below, e^600,
  // are still in range.
  S.RxZ = 2990.0;
  MTRESP(H, E, 0.0);
  EXPECT_TRUE(std::isfinite(std::abs(E)) && std::abs(E) > 1e250) << E;
}

TEST_F(MtResp, KSquaredIsLeftAlone) {
  TKERNELSTATE& S = kt::set_earth({{0.01, 100.0}, {0.1, 0.0}}, 1.0);
  S.KSquared[1] = {7.0, -3.0};
  cd H, E;
  MTRESP(H, E, 2.0);
  EXPECT_EQ(S.KSquared[1], cd(7.0, -3.0));
}

}  // namespace
