// Vertical dipole sources: the layered-host potentials and their identities,
// the integration between Bessel zeros, the dipole field against closed forms,
// the two routes against each other and the dipole field on the cells.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/ved.hpp"
#include "forward/kernels/vmd.hpp"
#include "forward/transforms/hankel_transforms.hpp"
#include "sheets/dipole1dsheetmod.hpp"
#include "sheets/emhfsheet.hpp"
#include "sheets/inputsheetmodule.hpp"
#include "sheets/sheet_fixtures.hpp"
#include "sheets/sheetstate.hpp"
#include "sheets/source1d.hpp"
#include "support/fatal_message.hpp"

namespace {

using cd = std::complex<double>;
using model_arrays::ColMajor;
using namespace EMHFSHEETMOD;
using namespace SOURCE1DSHEETMOD;
constexpr double kMu0s = 1.2566370761211003e-6;

// A three-layer host (0.1, 0.01, 1 S/m under tops 0, 40, 100 m) at 1 kHz, or one
// half-space of 0.1 S/m, for the potentials.
void potential_host(bool three, bool wholeSpace = false) {
  TDIPOLEHOST& H = DipoleHost();
  const double w = 2 * M_PI * 1000, mu0 = 1.2566370614359173e-6;
  const std::vector<double> sig = three ? std::vector<double>{0.1, 0.01, 1} : std::vector<double>{0.1};
  H.NHostLay = int(sig.size());
  H.LayTop[1] = 0;
  for (int k = 1; k <= H.NHostLay; ++k) {
    H.LayAdm[k] = sig[k - 1];
    H.LayK2[k] = cd(0, -w * mu0 * sig[k - 1]);
    H.LayThk[k] = k == 1 ? 40 : k == 2 ? 60 : 1e5;
    if (k == H.NHostLay) H.LayThk[k] = 1e5;
    H.LayTop[k + 1] = H.LayTop[k] + H.LayThk[k];
  }
  H.AirK2 = wholeSpace ? H.LayK2[1] : cd(0);
  H.AirAdm = wholeSpace ? H.LayAdm[1] : cd(0, w * 8.8534e-12);
  H.CommonImp = cd(0, w * mu0);
}

int layer_of(double z) {
  const TDIPOLEHOST& H = DipoleHost();
  int l = 0;
  for (int k = 1; k <= H.NHostLay; ++k)
    if (z >= H.LayTop[k]) l = k;
  return l;
}

// lambda Pot / u_s (DerivCode 1..4 by the kernel codes of power 1: 3, 8, 6, 1) of
// a receiver at z and a source at zs, J0 factor 1.
cd pot(double z, double zs, int dc, int mode, double lambda) {
  TDIPOLEHOST& H = DipoleHost();
  static constexpr int kCode[4] = {3, 8, 6, 1};
  H.RecZ = z, H.SrcZ = zs;
  H.RecLay = layer_of(z), H.SrcLay = layer_of(zs);
  H.KernCode = kCode[dc - 1];
  H.WaveMode = mode;
  H.BesselOrder = 0;
  H.BesselRadius = 0;
  cd v;
  KERNA(v, lambda);
  return v;
}

struct PotCase {
  bool three;
  double zs, z;
};
const PotCase kPotCases[] = {
    {true, 10, 25},   {true, 25, 10},  {true, 50, 70},  {true, 120, 150}, {true, 150, 120}, {true, 10, 70},
    {true, 10, 150},  {true, 150, 10}, {true, 70, 25},  {true, -10, 70},  {true, 70, -10},  {true, -10, -20},
    {true, -20, -10}, {false, 10, 30}, {false, -5, 20}, {false, 20, -5},  {false, 30, 10}};

TEST(DipolePotentials, DerivativesAreThoseOfThePotential) {
  const double h = 1e-4;
  for (const PotCase& c : kPotCases)
    for (int mode : {1, 2})
      for (double lambda : {0.005, 0.05}) {
        potential_host(c.three);
        auto P = [&](double z, double zs) { return pot(z, zs, 1, mode, lambda); };
        // In the air the mode-1 receiver codes of the z-derivative carry 1/AirAdm.
        const cd airDiv = mode == 1 && c.z < 0 && c.zs >= 0 ? DipoleHost().AirAdm : cd(1);
        const cd d2 = (P(c.z + h, c.zs) - P(c.z - h, c.zs)) / (2 * h);
        const cd d3 = (P(c.z, c.zs + h) - P(c.z, c.zs - h)) / (2 * h);
        // The mixed derivative as the source-depth difference of the first: a
        // second difference of the potential would drown in its rounding.
        const cd d4 = (pot(c.z, c.zs + h, 2, mode, lambda) - pot(c.z, c.zs - h, 2, mode, lambda)) * airDiv /
                      (2 * h);
        const cd g2 = pot(c.z, c.zs, 2, mode, lambda) * airDiv, g3 = pot(c.z, c.zs, 3, mode, lambda),
                 g4 = pot(c.z, c.zs, 4, mode, lambda) * airDiv;
        SCOPED_TRACE(testing::Message() << c.zs << " -> " << c.z << " mode " << mode << " lambda " << lambda);
        EXPECT_LT(std::abs(g2 - d2), 1e-5 * std::abs(g2));
        EXPECT_LT(std::abs(g3 - d3), 1e-5 * std::abs(g3));
        EXPECT_LT(std::abs(g4 - d4), 1e-5 * std::abs(g4));
        // Reciprocity: source and receiver exchanged.
        const cd back = pot(c.zs, c.z, 1, mode, lambda), fwd = P(c.z, c.zs);
        const TDIPOLEHOST& H = DipoleHost();
        auto adm = [&](double z) {
          return mode == 2 ? cd(1) : layer_of(z) == 0 ? H.AirAdm : H.LayAdm[layer_of(z)];
        };
        // Mode 1 with one end in the air: 1 + RUp(1) or 1 + RSurf cancels by
        // |Z0 / U1| ~ 1e6, which costs six digits.
        const double tol = mode == 1 && (c.z < 0) != (c.zs < 0) ? 1e-9 : 1e-12;
        EXPECT_LT(std::abs(adm(c.zs) * fwd - adm(c.z) * back), tol * std::abs(adm(c.zs) * fwd));
      }
}

TEST(DipolePotentials, ContinuousAcrossInterfacesAndFreeOfReflectionsInAWholeSpace) {
  // Exactly on the interface the point lies in the lower layer; just above it
  // in the upper one (in mode 1 the potential below the surface turns within
  // micrometres, so the upper point stays within 1e-9 m).
  const double d = 1e-9;
  for (int mode : {1, 2})
    for (double zs : {-10.0, 10.0, 70.0, 150.0}) {
      potential_host(true);
      const TDIPOLEHOST& H = DipoleHost();
      for (double top : {0.0, 40.0, 100.0}) {
        if (std::abs(zs - top) < 1) continue;
        // The mode-1 air derivative is a difference of two nearly equal waves:
        // the air point must sit closer still.
        const double above = top - (top == 0 ? 1e-13 : d), below = top;
        const cd pa = pot(above, zs, 1, mode, 0.02), pb = pot(below, zs, 1, mode, 0.02);
        EXPECT_LT(std::abs(pa - pb), 1e-6 * std::abs(pb)) << zs << " " << top << " " << mode;
        // (1/divisor) dPot/dz; the mode-1 air receiver already carries 1/AirAdm.
        cd ga = pot(above, zs, 2, mode, 0.02), gb = pot(below, zs, 2, mode, 0.02);
        if (mode == 1) {
          if (top > 0) ga /= H.LayAdm[layer_of(above)];
          else if (zs < 0) ga /= H.AirAdm;
          gb /= H.LayAdm[layer_of(below)];
        }
        EXPECT_LT(std::abs(ga - gb), 1e-6 * std::abs(gb)) << zs << " " << top << " " << mode;
      }
    }
  // Air equal to the half-space: no reflections, Pot = exp(-u |z - z'|).
  for (int mode : {1, 2})
    for (auto [zs, z] : {std::pair{10.0, 30.0}, {20.0, 5.0}, {10.0, -15.0}, {-5.0, 25.0}}) {
      potential_host(false, true);
      const double lambda = 0.03;
      const cd v = pot(z, zs, 1, mode, lambda);
      const TDIPOLEHOST& H = DipoleHost();
      const cd u = std::sqrt(lambda * lambda - H.LayK2[1]);
      EXPECT_LT(std::abs(v - lambda * std::exp(-u * std::abs(z - zs)) / u), 1e-14 * std::abs(v))
          << zs << " " << z;
      if (H.SrcLay == H.RecLay && H.SrcLay == 1) { EXPECT_LT(std::abs(H.RUp[1]), 1e-15); }
    }
}

TEST(DipoleIntegration, BesselPolynomialsAndGaussRules) {
  double e0 = 0, e1 = 0;
  for (int i = 0; i <= 60000; ++i) {
    const double x = i * 1e-3;
    e0 = std::max(e0, std::abs(BESSELJ0(x) - std::cyl_bessel_j(0.0, x)));
    e1 = std::max(e1, std::abs(BESSELJ1(x) - std::cyl_bessel_j(1.0, x)));
  }
  EXPECT_LE(e0, 4.9e-8);
  EXPECT_LE(e1, 3.6e-8);  // 9.4.4 times x near x = 3
  EXPECT_EQ(BESSELJ0(0), 1.0);
  EXPECT_EQ(BESSELJ1(0), 0.0);
  // The rules' weights as stored: f = 1 on [0, 1].
  auto one = [](double) { return cd(1); };
  EXPECT_NEAR(DQG32(0, 1, one).real(), 0.999999999858, 5e-13);
  EXPECT_NEAR(gauss16(0, 1, one).real(), 1.00000000002, 5e-12);
  EXPECT_NEAR(gauss8(0, 1, one).real(), 0.99999994, 5e-9);
  // The zeros: J vanishes there, first entries as tabulated.
  EXPECT_NEAR(bessel_zeros(1)[0], 3.8317059702, 1e-10);
  EXPECT_NEAR(bessel_zeros(0)[2], 8.65372791291, 1e-10);
  EXPECT_NEAR(bessel_zeros(1)[99], 314.9435, 1e-4);
  EXPECT_NEAR(bessel_zeros(0)[99], 313.3743, 1e-4);
}

// The whole-space Sommerfeld pairs: gamma = sqrt(i omega mu0 sigma), R^2 = rho^2 + dz^2.
TEST(DipoleIntegration, SommerfeldPairsOfTheWholeSpace) {
  struct Case {
    double rho, dz, sigma, f;
  };
  // Offsets and separations of the integration route, |gamma R| = 1, 3, 5 (at
  // much smaller |gamma| the feature of lambda/u near lambda ~ |gamma| is
  // narrower than the first interval's nodes resolve: 5e-6 at |gamma R| = 0.03).
  std::vector<Case> cases;
  for (double rho : {30.0, 100.0, 500.0})
    for (double q : {0.1, 0.5, 1.0})
      for (double t : {1.0, 3.0, 5.0}) {
        const double R = rho * std::hypot(1.0, q);
        cases.push_back({rho, q * rho, 0.1, (t / R) * (t / R) / (1.2566370614359173e-6 * 0.1) / (2 * M_PI)});
      }
  cases.push_back({2, 100, 0.1, 1000});    // the vertical decay holds the integrand in
  cases.push_back({0.01, 100, 1, 10000});  // the first intervals
  cases.push_back({2, 10, 0.1, 1000});
  cases.push_back({0.01, 10, 0.1, 1000});
  for (const Case& c : cases) {
    const double w = 2 * M_PI * c.f, mu0 = 1.2566370614359173e-6;
    const cd g = std::sqrt(cd(0, w * mu0 * c.sigma));
    const double R = std::hypot(c.rho, c.dz);
    if ((g * R).real() > 4 && c.rho >= 30) continue;
    TDIPOLEHOST& H = DipoleHost();
    H.NHostLay = 1;
    H.LayTop = {};
    H.LayThk[1] = 1e5;
    H.LayTop[2] = 1e5;
    H.LayK2[1] = H.AirK2 = -g * g;
    H.LayAdm[1] = H.AirAdm = c.sigma;
    H.CommonImp = cd(0, w * mu0);
    H.SrcZ = 200, H.RecZ = 200 + c.dz;
    H.SrcLay = H.RecLay = 1;
    int ierr, ieri;
    // The integrands with exact Bessel functions (the polynomials' 5e-8 would
    // cost up to 5e-6 at the small offsets); KERNA's own potential is tested above.
    auto pair = [&](int order) {
      return [&, order](double l) {
        const cd u = std::sqrt(l * l + g * g);
        return std::pow(l, 1 + order) / u * std::exp(-u * c.dz) * std::cyl_bessel_j(double(order), l * c.rho);
      };
    };
    const cd j0 = ZNINT(3, 2, 0, c.rho, pair(0), 1e-9, ierr, ieri);
    const cd want0 = std::exp(-g * R) / R;
    const cd j1 = ZNINT(13, 2, 1, c.rho, pair(1), 1e-9, ierr, ieri);
    const cd want1 = c.rho * (1.0 + g * R) * std::exp(-g * R) / (R * R * R);
    SCOPED_TRACE(testing::Message() << c.rho << " " << c.dz << " " << c.sigma << " " << c.f);
    EXPECT_LT(std::abs(j0 - want0), 1e-6 * std::abs(want0));
    EXPECT_LT(std::abs(j1 - want1), 1e-6 * std::abs(want1));
  }
  // A zero integrand: every interval, five small tail terms, both flags 0.
  int ierr = 9, ieri = 9, calls = 0;
  auto zero = [&](double) {
    ++calls;
    return cd(0);
  };
  EXPECT_EQ(ZNINT(3, 2, 0, 50, zero, 1e-6, ierr, ieri), cd(0));
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(ieri, 0);
  EXPECT_EQ(calls, 1280);
  // Tolerance 0: all 90 intervals and all 50 tail terms, flags 1.
  auto decaying = [](double l) { return cd(std::exp(-l) * std::cyl_bessel_j(0.0, l), std::exp(-2 * l)); };
  const cd v = ZNINT(3, 2, 0, 1, decaying, 0, ierr, ieri);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(ieri, 1);
  EXPECT_NEAR(v.real(), 1 / std::sqrt(2.0), 1e-9);
}

using sheet_tests::host;

// Frequency of induction number N at distance R over sigma1.
double freq_of(double N, double R, double sigma1) {
  return (N / R) * (N / R) / (kMu0s * sigma1) / (2 * M_PI);
}

struct OneRx {
  ColMajor<double, 2> x, y, z;
  OneRx(double rx, double ry, double rz) {
    x.assign({1, 1});
    y.assign({1, 1});
    z.assign({1, 1});
    x(1, 1) = rx, y(1, 1) = ry, z(1, 1) = rz;
  }
};

// The six components of VDIP1D at one receiver.
std::array<cd, 7> vdip(TKERNELSTATE& S, int stype, const OneRx& rx) {
  sheets::TRXFIELDS F;
  F.assign(1, 1, 1);
  S.NewModel = 1;
  testing::internal::CaptureStdout();
  VDIP1D(S, 1, 1, 1, CompRequest{1, 1, 1, 1, 1, 1}, rx.x, rx.y, rx.z, F, stype);
  testing::internal::GetCapturedStdout();
  std::array<cd, 7> v{};
  for (int P = 1; P <= 6; ++P) v[P] = F[P](1, 1, 1);
  return v;
}

// The same by the other route: the filter tables read at the offset, or DIPOLE1D.
std::array<cd, 7> other_route(TKERNELSTATE& S, int stype, const OneRx& rx, bool integrals) {
  std::array<cd, 7> v{};
  const double dx = rx.x(1, 1) - S.TxX, dy = rx.y(1, 1) - S.TxY, r = std::hypot(dx, dy);
  for (int P : {1, 3, 4, 6}) {
    if (integrals) {
      DIPOLE1DSHEETMOD::DipoleInput() = {rx.x(1, 1), rx.y(1, 1), rx.z(1, 1),          S.TxX,
                                         S.TxY,      S.TxZ,      S.Omega / (2 * M_PI)};
      std::vector<double> sig, eps, th;
      for (int l = 1; l <= S.NLay; ++l) sig.push_back(S.Sigma[l].real()), eps.push_back(1);
      for (int l = 1; l < S.NLay; ++l) th.push_back(S.Thick[l]);
      cd e[3], h[3];
      double off;
      DIPOLE1DSHEETMOD::DIPOLE1D(stype, 3, 0, P == 1 || P == 3 ? 2 : 1, sig, eps, th, S.NLay, P, e[0], e[1],
                                 e[2], h[0], h[1], h[2], off, 1);
      if (P == 1) v[1] = h[0], v[2] = h[1];
      if (P == 3) v[3] = h[2];
      if (P == 4) v[4] = e[0], v[5] = e[1];
      if (P == 6) v[6] = stype == 1 ? e[2] : cd(0);
      continue;
    }
    S.RxType = P;
    S.RxX = rx.x(1, 1), S.RxY = rx.y(1, 1), S.RxZ = rx.z(1, 1);
    S.NewModel = 1;
    int err = 0;
    if (stype == 1) VEDIP1(S, r / 1.2589254117941673, r * 1.5848931924611136, -1, err);
    else VMDIP1(S, r / 1.2589254117941673, r * 1.5848931924611136, -1, err, true);
    const THANKELRESULTS& T = S.hankel();
    const cd f1 = table_read4(T, T.HankelValue.data(), 2, r),
             f2 = table_read4(T, T.HankelValue2.data(), 2, r);
    if (P == 1) v[1] = f1, v[2] = f2;
    if (P == 3) v[3] = f1;
    if (P == 4) v[4] = f1, v[5] = f2;
    if (P == 6) v[6] = stype == 1 ? f1 : cd(0);
    if (P == 3 && stype == 1) v[3] = 0;  // no Hz
  }
  return v;
}

// VMD on the surface of a half-space, receiver on the surface rho = 100 m.
void vmd_surface(double sigma, double f, cd& hz, cd& ephi) {
  DIPOLE1DSHEETMOD::DipoleInput() = {100, 0, 0, 0, 0, 0, f};
  cd ex, ey, ez, hx, hy;
  double off = 0;
  const std::vector<double> s{sigma}, e{1.0}, t{};
  DIPOLE1DSHEETMOD::DIPOLE1D(2, 3, 0, 2, s, e, t, 1, 3, ex, ey, ez, hx, hy, hz, off, 1);
  DIPOLE1DSHEETMOD::DIPOLE1D(2, 3, 0, 1, s, e, t, 1, 4, ex, ey, ez, hx, hy, hz, off, 1);
  ephi = ey;  // at (100, 0) the azimuthal direction is +y
}

TEST(DipoleField, MagneticDipoleOnAHalfSpace) {
  // Surface values of the closed forms; the integrals see both depths 1 mm
  // down, which moves the second case (skin depth 7.5 m) by 6e-4.
  struct Case {
    double sigma, f, tol;
    cd hz, ephi;
  };
  const Case cases[] = {{0.01, 1000, 5e-4, {-8.5059091e-8, -6.0663544e-9}, {-8.4321781e-9, -6.0077795e-8}},
                        {1, 4500, 1e-3, {5.6278648e-12, 4.0307109e-9}, {-4.7738608e-9, 6.635401e-13}}};
  for (const Case& c : cases) {
    cd hz, ephi;
    vmd_surface(c.sigma, c.f, hz, ephi);
    EXPECT_LT(std::abs(hz - c.hz), c.tol * std::abs(c.hz)) << c.sigma;
    EXPECT_LT(std::abs(ephi - c.ephi), c.tol * std::abs(c.ephi)) << c.sigma;
  }
}

TEST(DipoleField, ElectricDipoleInAHalfSpaceAtLowFrequency) {
  // Static images under the insulating surface (dipole p at depth d, image -p
  // at -d), receiver at the dipole's depth, offset rho: E_rho = -3 p (2d) rho /
  // (4 pi sigma R_i^5) and H_phi = p / (4 pi rho^2) - p rho / (4 pi R_i^3), R_i^2
  // = rho^2 + 4 d^2 (Ampere's law over the disc of radius rho).
  DIPOLE1DSHEETMOD::DipoleInput() = {80, 60, 5, 0, 0, 5, freq_of(0.002, 100, 1.0)};
  cd e[3], h[3];
  double off;
  const std::vector<double> s{1}, eps{1}, t{};
  DIPOLE1DSHEETMOD::DIPOLE1D(1, 3, 0, 1, s, eps, t, 1, 0, e[0], e[1], e[2], h[0], h[1], h[2], off, 1);
  DIPOLE1DSHEETMOD::DIPOLE1D(1, 3, 0, 2, s, eps, t, 1, 0, e[0], e[1], e[2], h[0], h[1], h[2], off, 1);
  const double rho = 100, Ri = std::hypot(rho, 10.0), q = 1 / (4 * M_PI);
  const double er = -3 * q * 10 * rho / std::pow(Ri, 5), hphi = q / (rho * rho) - q * rho / (Ri * Ri * Ri);
  EXPECT_LT(std::abs(e[0] - 0.8 * er), 1e-4 * std::abs(er));
  EXPECT_LT(std::abs(e[1] - 0.6 * er), 1e-4 * std::abs(er));
  EXPECT_LT(std::abs(h[0] + 0.6 * hphi), 1e-4 * hphi);
  EXPECT_LT(std::abs(h[1] - 0.8 * hphi), 1e-4 * hphi);
  EXPECT_EQ(h[2], cd(0));
}

TEST(DipoleRoutes, BothRoutesAgreeAtTheThreshold) {
  struct Geometry {
    double tz, rx, ry, rz;
    std::vector<double> rho, h;
  };
  // Buried dipoles in a half-space and over a basement, receivers in the
  // ground and in the air, dipoles in the air, and the magnetic dipole on the
  // surface. (The electric dipole on the surface is a different source on each
  // route: the tables count depth 0 as air, the integrals move it 1 mm into
  // the ground.)
  const Geometry geoms[] = {{5, 80, 60, 40, {1}, {}},  {5, 80, 60, 40, {1, 10}, {30}},
                            {0, 80, 60, 0, {1}, {}},   {5, 80, 60, -1, {1}, {}},
                            {-2, 80, 60, 40, {1}, {}}, {-2, 80, 60, -1, {1}, {}}};
  for (const Geometry& g : geoms)
    for (double dN : {-0.1, 0.1})
      for (int stype : {1, 2}) {
        const double N = (g.tz < 0 && g.rz < 0 ? 5 : 15) + dN;
        if (g.tz == 0 && stype == 1) continue;
        const double R = std::sqrt(g.rx * g.rx + g.ry * g.ry + (g.rz - g.tz) * (g.rz - g.tz));
        TKERNELSTATE& S = host(g.rho, g.h, freq_of(N, R, 1.0));
        S.TxX = S.TxY = 0;
        S.TxZ = g.tz;
        const OneRx rx(g.rx, g.ry, g.rz);
        const auto a = vdip(S, stype, rx);
        const auto b = other_route(S, stype, rx, !dipole_integration_route(N, g.tz, g.rz));
        double scale = 0;
        for (int P = 1; P <= 6; ++P) scale = std::max(scale, std::abs(a[P]));
        for (int P = 1; P <= 6; ++P) {
          EXPECT_LT(std::abs(a[P] - b[P]), 1e-3 * std::abs(b[P]) + 1e-12 * scale)
              << N << " " << stype << " " << P;
        }
      }
}

TEST(DipoleRoutes, RouteTableAndAReceiverBelowTheDipole) {
  struct Row {
    double N, tz, rz;
    bool integrals;
  };
  const Row rows[] = {{15, 0, 0, true},  {14.999, 0, 0, false},  {15, -1, 10, true}, {14.999, 10, -1, false},
                      {5, -1, -1, true}, {4.999, -1, -1, false}, {5, -1, 0, false},  {15, -1, 0, true}};
  for (const Row& r : rows)
    EXPECT_EQ(dipole_integration_route(r.N, r.tz, r.rz), r.integrals) << r.N << " " << r.tz;
  const double f = freq_of(15, 100, 1.0);
  EXPECT_NEAR(dipole_induction_number(100, 2 * M_PI * f, 1.0), 15, 1e-12);
  // Straight below the dipole, on both routes: finite fields; the integrals
  // announce themselves on standard output.
  for (double N : {10.0, 20.0})
    for (int stype : {1, 2}) {
      TKERNELSTATE& S = host({1}, {}, freq_of(N, 55, 1.0));
      S.TxX = S.TxY = 0;
      S.TxZ = 5;
      const OneRx rx(0, 0, 60);
      sheets::TRXFIELDS F;
      F.assign(1, 1, 1);
      testing::internal::CaptureStdout();
      VDIP1D(S, 1, 1, 1, CompRequest{1, 1, 1, 1, 1, 1}, rx.x, rx.y, rx.z, F, stype);
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_EQ(out.find(" indno = ") != std::string::npos && out.find(" int_type = ") != std::string::npos,
                N > 15);
      for (int P = 1; P <= 6; ++P)
        EXPECT_TRUE(std::isfinite(std::abs(F[P](1, 1, 1)))) << N << " " << stype << " " << P;
      EXPECT_NE(F[stype == 1 ? 6 : 3](1, 1, 1), cd(0));
    }
  // Unrequested pairs are 0.
  TKERNELSTATE& S = host({1}, {}, 100);
  S.TxX = S.TxY = 0;
  S.TxZ = 5;
  const OneRx rx(30, 40, 20);
  sheets::TRXFIELDS F;
  F.assign(1, 1, 1);
  for (auto& a : F.C) a(1, 1, 1) = 9.0;
  VDIP1D(S, 1, 1, 1, CompRequest{0, 1, 1, 0, 1, 1}, rx.x, rx.y, rx.z, F, 2);
  for (int P : {1, 2, 4, 5, 6}) EXPECT_EQ(F[P](1, 1, 1), cd(0)) << P;
  EXPECT_NE(F[3](1, 1, 1), cd(0));
}

// The magnetic dipole's field on horizontal cells (strike 0, dip 0: ESheet holds
// Ex, Ey).
struct DipoleCells : sheet_tests::Cells {
  DipoleCells(double z1, double z2) : Cells(z1, z2) { strike[0] = dip[0] = 0; }
  cd fx(int c) const { return es[c - 1]; }
  cd fy(int c) const { return es[c + 5]; }
};

TEST(DipoleCells, AzimuthalTableFieldAndTheSurfaceField) {
  {  // Dipole in the air over cells in the ground: the table field alone.
    TKERNELSTATE& S = host({100}, {}, 1000);
    S.TxX = 10, S.TxY = 5, S.TxZ = -5;
    DipoleCells cells(30, 45);
    cells.xy(1, 6) = 2000;  // beyond the measured range: the read stays on the table's end nodes
    VDIP1D2SHEET(S, cells.strike, cells.dip, cells.view(), cells.xy, cells.z, 2);
    for (int c = 1; c <= 6; ++c) {
      EXPECT_TRUE(std::isfinite(std::abs(cells.fx(c))) && std::isfinite(std::abs(cells.fy(c)))) << c;
      const double dx = cells.xy(1, c) - 10, dy = cells.xy(2, c) - 5;
      const cd dot = cells.fx(c) * dx + cells.fy(c) * dy;
      EXPECT_LT(std::abs(dot), 1e-12 * std::hypot(dx, dy) * std::abs(cells.fy(c))) << c;
      EXPECT_NE(cells.fy(c), cd(0));
    }
  }
  // Dipole on the surface, cells 1 cm down: E_phi of the surface closed form.
  TKERNELSTATE& S = host({100}, {}, 1000);
  S.TxX = S.TxY = S.TxZ = 0;
  DipoleCells cells(0.01, 0.01);
  cells.xy(1, 1) = 100, cells.xy(2, 1) = 0;
  VDIP1D2SHEET(S, cells.strike, cells.dip, cells.view(), cells.xy, cells.z, 2);
  const cd ephi(-8.4321781e-9, -6.0077795e-8);
  EXPECT_LT(std::abs(cells.fy(1) - ephi), 1e-3 * std::abs(ephi));
  EXPECT_LT(std::abs(cells.fx(1)), 1e-12 * std::abs(ephi));
}

TEST(DipoleCells, ASplitHalfSpaceIsTheHalfSpace) {
  // Dipole and cells in one layer (configuration 3) and both in the basement
  // (configuration 2): the whole-space field of the shared layer completes
  // the table in both.
  auto field = [](std::vector<double> rho, std::vector<double> h) {
    TKERNELSTATE& S = host(rho, h, 1000);
    S.TxX = 10, S.TxY = 5, S.TxZ = 20;
    DipoleCells cells(30, 45);
    VDIP1D2SHEET(S, cells.strike, cells.dip, cells.view(), cells.xy, cells.z, 2);
    return cells.es;
  };
  const std::vector<cd> whole = field({10}, {}), upper = field({10, 10}, {100}),
                        lower = field({10, 10}, {10});
  double scale = 0;
  for (const cd& v : whole) scale = std::max(scale, std::abs(v));
  for (std::size_t i = 0; i < whole.size(); ++i) {
    EXPECT_LT(std::abs(upper[i] - whole[i]), 1e-4 * scale) << i;
    EXPECT_LT(std::abs(lower[i] - whole[i]), 1e-4 * scale) << i;
  }
}

TEST(DipoleCells, TheElectricDipoleStopsOnTheCells) {
  TKERNELSTATE& S = host({100}, {}, 1000);
  S.TxX = S.TxY = 0;
  S.TxZ = 10;
  DipoleCells cells(30, 45);
  cells.es.assign(12, 9.0);
  testing::internal::CaptureStdout();
  const std::string msg = test_support::fatal_message(
      [&] { VDIP1D2SHEET(S, cells.strike, cells.dip, cells.view(), cells.xy, cells.z, 1); });
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(msg, "The VED dipole is not available on the sheet cells");
  EXPECT_NE(out.find(" The VED diple is not implemented in the code\n FATAL ERROR\n"), std::string::npos)
      << out;
  EXPECT_EQ(cells.es[0], cd(9.0));
  SheetState().NSheet = 0;  // no sheet: nothing to do, no stop
  EXPECT_EQ(test_support::fatal_message(
                [&] { VDIP1D2SHEET(S, cells.strike, cells.dip, cells.view(), cells.xy, cells.z, 1); }),
            "");
}

}  // namespace
