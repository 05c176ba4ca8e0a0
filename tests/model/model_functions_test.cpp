// Model functions against closed forms written independently here (powers in
// polar form), their defining properties (peak values, phase limits), and the
// analytic derivatives against central differences.
//
// Tolerances: 1e-12 relative for closed forms (a few roundings apart);
// 1e-7 for central differences with a relative step of 1e-5 (truncation error
// O(h²) ≈ 1e-10, cancellation ≈ 1e-11/h); 1e-3 for the maximum-phase property,
// which the iteration meets to its own stopping tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "model/mproceduretargets.hpp"

namespace PT = MPROCEDURETARGETS;
using cplx = std::complex<double>;

namespace {

constexpr double kPi = 3.14159265358979323846;

// z^c by the polar form |z|^c·e^{i·c·arg z} (principal branch).
cplx ppow(cplx z, double c) { return std::polar(std::pow(std::abs(z), c), c * std::arg(z)); }

// The reference goes second because the error is scaled by |b|. It must be nonzero: 0/0 gives NaN,
// and EXPECT_LT fails on NaN. The complex difference catches errors in phase as well as in
// magnitude.
double rel(cplx a, cplx b) { return std::abs(a - b) / std::abs(b); }

// Resistivity Cole-Cole ρ(ω) (Pelton 1978).
cplx rcc_rho(double rho0, double m, double w, double tau, double c) {
  // Here m is a fraction, while the model functions take chargeability in thousandths: a 300 in
  // their parameter list pairs with 0.3 here. At w = 0 and c > 0, p is 0, so the bracket in the
  // next line vanishes and the result is rho0.
  const cplx p = ppow(cplx(0, w * tau), c);
  return rho0 * (1.0 - m * (1.0 - 1.0 / (1.0 + p)));
}

// Conductivity Cole-Cole σ(ω), σ0 in mS/m, result in S/m.
cplx ccc_sigma(double sig0, double m, double w, double tau, double c) {
  const cplx p = ppow(cplx(0, w * tau), c);
  // Needs m < 1 because of the factor m/(1 − m). The bracket runs from 0 at w = 0 towards 1, so σ
  // rises from sig0/1000 towards sig0/(1000·(1 − m)).
  return sig0 / 1000 * (1.0 + m / (1.0 - m) * (1.0 - 1.0 / (1.0 + p)));
}

// Chargeability that puts the imaginary conductivity s2 at ωτ = 1.
double mpeak(double s0, double s2, double c) {
  // y is negative for 0 < c ≤ 1; c = 1 gives 1/(1 + i) = (1 − i)/2, so y = −0.5. Setting
  // −s0·y·m/(1 − m) equal to s2 and solving for m yields the next line. With s0 = 10, s2 = 0.3 and
  // c = 1, m = 0.3/5.3 ≈ 0.057. Both conductivities need the same unit, which then cancels.
  const double y = (1.0 / (1.0 + std::polar(1.0, c * kPi / 2))).imag();
  return s2 / (s2 - s0 * y);
}

// Tests of settings-dependent models copy this into the global PT::IPSettings and read their
// reference constants from it too, so both sides of a comparison use the same ratio and
// temperature coefficients.
const PT::TIPSETTINGS kDefaults{};

struct Case {
  std::string name;
  std::function<cplx(PT::ParVec, double)> fn;
  // In the order and units the model function expects, which can differ from those of the
  // reference closure.
  std::vector<double> pars;
  double f;
  // Evaluated inside the checking loop, so any local it captures by reference must still be alive
  // there.
  std::function<cplx()> ref;
};

}  // namespace

TEST(ModelFunctions, ConductivityClosedForms) {
  // The settings are global state; assigning them first keeps the result independent of which
  // tests ran before.
  PT::IPSettings = kDefaults;
  const double R = kDefaults.SurfRatio, T0 = kDefaults.RefTemp, a1 = kDefaults.dSigmadTemp,
               a2 = kDefaults.dSigma2nddTemp;
  // The model functions take f in Hz, the reference formulas the angular frequency w. Cases run at
  // another frequency must not use w: "RCC peak" (3 Hz) and "CCeps" (1e5 Hz) work out their own
  // terms.
  const double f = 7.5, w = 2 * kPi * f;
  const std::vector<Case> cases = {
      {"RCC",
       PT::COMPLEXSIGMACOLECOLE,
       {100, 300, 0.01, 0.5},
       f,
       [&] { return 1.0 / rcc_rho(100, 0.3, w, 0.01, 0.5); }},
      // c = 1 and ωτ = 1: K = (1 + i)/2 exactly.
      {"RCC peak",
       PT::COMPLEXSIGMACOLECOLE,
       {50, 200, 1.0 / (2 * kPi * 3.0), 1.0},
       3.0,
       [] { return 1.0 / (50.0 * (1.0 - 0.2 * cplx(0.5, 0.5))); }},
      {"CCC",
       PT::COMPLEXSIGMACONDCOLECOLE,
       {10, 200, 0.1, 0.6},
       f,
       [&] {
         const cplx K = 1.0 - 1.0 / (1.0 + ppow(cplx(0, w * 0.1), 0.6));
         return 0.01 * (1.0 + 0.2 / 0.8 * K);
       }},
      {"CCeps",
       PT::COMPLEXSIGMACOLECOLEPERMITTIVITY,
       {200, 80, 5, 1e-6, 0.8},
       1e5,
       [] {
         // The permittivity relaxes from 80 at low frequency to 5 at high frequency, hence 5 +
         // 75/(1 + p). The displacement term iω·ε0·ε is then added to the DC conductivity 1/200.
         const double ww = 2 * kPi * 1e5;
         const cplx eps = 5.0 + 75.0 / (1.0 + ppow(cplx(0, ww * 1e-6), 0.8));
         return 1.0 / 200.0 + cplx(0, ww * 8.8541878176e-12) * eps;
       }},
      {"TRES at T0", PT::COMPLEXSIGMATRES, {40, T0}, f, [] { return cplx(1.0 / 40.0, 0); }},
      {"TRES", PT::COMPLEXSIGMATRES, {40, 35}, f, [&] { return cplx((1.0 + a1 * (35 - T0)) / 40.0, 0); }},
      {"Cole-Davidson",
       PT::COMPLEXSIGMACOLEDAVIDSON,
       {80, 150, 0.02, 0.4},
       f,
       [&] {
         // The exponent acts on the whole of 1 + iωτ, not on iωτ alone as in Cole-Cole. At c = 1
         // the two forms coincide, which the next case writes out without ppow.
         const cplx t = 1.0 - ppow(cplx(1, w * 0.02), -0.4);
         return 1.0 / (80.0 * (1.0 - 0.15 * t));
       }},
      {"Cole-Davidson c=1",
       PT::COMPLEXSIGMACOLEDAVIDSON,
       {80, 150, 0.02, 1.0},
       f,
       [&] { return 1.0 / (80.0 * (1.0 - 0.15 * (1.0 - 1.0 / cplx(1, w * 0.02)))); }},
      {"Drake",
       PT::COMPLEXSIGMADRAKE,
       {30, 20, 500},
       f,
       [&] {
         // The parameters 20 and 500 enter as 0.02 rad and 0.5 Hz. The negative exponent b turns
         // the limiting phase π/2 of 1 + iω/wl into −0.02 for the resistivity, so σ has phase
         // +0.02.
         const double b = -2 * 0.02 / kPi, wl = 2 * kPi * 0.5;
         return 1.0 / (30.0 * ppow(cplx(1, w / wl), b));
       }},
      {"CPA",
       PT::COMPLEXSIGMACPA,
       {30, 20},
       f,
       [&] { return 1.0 / (30.0 * ppow(cplx(1, w / 1e-6), -2 * 0.02 / kPi)); }},
      {"CAC",
       PT::COMPLEXSIGMACAC,
       {20, 0.5},
       f,
       [&] {
         // The phase comes from the ratio of imaginary to real conductivity, both in mS/m. The 50
         // in the next line is 1000/20, the resistivity in Ωm that belongs to 20 mS/m.
         const double phi = std::atan(0.5 / 20.0);
         return 1.0 / (50.0 * ppow(cplx(1, w / 1e-6), -2 * phi / kPi));
       }},
      {"CABIC",
       PT::COMPLEXSIGMACABIC,
       {20, 0.5},
       f,
       [&] {
         // The surface term 0.5/R joins the bulk value before the phase is formed, so it affects
         // both the amplitude and the angle.
         const double s1 = 20 + 0.5 / R, phi = std::atan(0.5 / s1);
         return 1.0 / (1000.0 / s1 * ppow(cplx(1, w / 1e-6), -2 * phi / kPi));
       }},
      {"CATBIC",
       PT::COMPLEXSIGMACATBIC,
       {20, 0.5, 12},
       f,
       [&] {
         // Bulk and imaginary conductivity have separate temperature coefficients. The surface
         // term in s1 is built from the already corrected s2, so the correction has to come first.
         const double sb = 20 * (1 + a1 * (12 - T0)), s2 = 0.5 * (1 + a2 * (12 - T0));
         const double s1 = sb + s2 / R, phi = std::atan(s2 / s1);
         return 1.0 / (1000.0 / s1 * ppow(cplx(1, w / 1e-6), -2 * phi / kPi));
       }},
      {"CABHYP",
       PT::COMPLEXSIGMACABHYP,
       {20, 1e-12},
       f,
       [&] {
         // The second parameter stands in the denominator, so a larger value gives a smaller s2.
         // Here 20^1.11 · 3.47e-16/1e-12 ≈ 0.00965, and the power 1/2.41 makes that about 0.146
         // mS/m.
         const double s2 = std::pow(std::pow(20.0, 1.11) * 3.47e-16 / 1e-12, 1.0 / 2.41);
         const double s1 = 20 + s2 / R, phi = std::atan(s2 / s1);
         return 1.0 / (1000.0 / s1 * ppow(cplx(1, w / 1e-6), -2 * phi / kPi));
       }},
      {"MIC",
       PT::COMPLEXSIGMAMIC,
       {10, 0.3, 0.02, 0.7},
       f,
       [&] { return ccc_sigma(10, mpeak(10, 0.3, 0.7), w, 0.02, 0.7); }},
      {"BIC",
       PT::COMPLEXSIGMABIC_2ND,
       {10, 0.3, 0.02, 0.7},
       f,
       [&] {
         // The sum s1 replaces the bulk value twice: as the DC conductivity and inside mpeak.
         // Using the bare 10 in either place would shift the peak away from 0.3.
         const double s1 = 10 + 0.3 / R;
         return ccc_sigma(s1, mpeak(s1, 0.3, 0.7), w, 0.02, 0.7);
       }},
      {"TBIC",
       PT::COMPLEXSIGMATBIC_2ND,
       {10, 0.3, 0.02, 0.7, 8},
       f,
       [&] {
         // s2 is declared first because s1 uses its temperature-corrected value.
         const double s2 = 0.3 * (1 + a2 * (8 - T0)), s1 = 10 * (1 + a1 * (8 - T0)) + s2 / R;
         return ccc_sigma(s1, mpeak(s1, s2, 0.7), w, 0.02, 0.7);
       }},
      {"BHYP",
       PT::COMPLEXSIGMABHYP,
       {10, 1e-13, 0.02, 0.7},
       f,
       [&] {
         const double s2 = std::pow(std::pow(10.0, 1.11) * 3.47e-16 / 1e-13, 1.0 / 2.41);
         const double s1 = 10 + s2 / R;
         return ccc_sigma(s1, mpeak(s1, s2, 0.7), w, 0.02, 0.7);
       }},
      {"MIR",
       PT::COMPLEXSIGMAMIR,
       {100, 2, 0.02, 0.7},
       f,
       [&] {
         // At ωτ = 1 the imaginary resistivity is rho0·m·y, so a peak of −2 needs m = −2/(100·y).
         // With c = 0.7, y ≈ −0.306 and m ≈ 0.065, already a fraction.
         const double y = (1.0 / (1.0 + std::polar(1.0, 0.7 * kPi / 2))).imag();
         return 1.0 / rcc_rho(100, -2 / (100 * y), w, 0.02, 0.7);
       }},
      {"Rho only", PT::COMPLEXSIGMARHOONLY, {25, 999, 999}, f, [] { return cplx(0.04, 0); }},
  };
  for (const Case& c : cases) {
    const cplx got = c.fn(c.pars, c.f);
    EXPECT_LT(rel(got, c.ref()), 1e-12) << c.name << ": " << got << " vs " << c.ref();
  }
}

// The peak-parameterised models put the given imaginary conductivity (mS/m) at
// ωτ = 1 (MIR: minus the given imaginary resistivity).
TEST(ModelFunctions, PeakParameterisedModelsHitTheirPeakValue) {
  PT::IPSettings = kDefaults;
  const double R = kDefaults.SurfRatio, T0 = kDefaults.RefTemp;
  // f1 solves 2π·f1·τ = 1; for τ = 0.05 it is about 3.18 Hz.
  const double tau = 0.05, f1 = 1.0 / (2 * kPi * tau);
  const double s2 = 0.3;
  // The input is in mS/m and the result in S/m, hence s2/1000 = 3e-4. The absolute tolerance 1e-15
  // is therefore about 3e-12 relative.
  EXPECT_NEAR(PT::COMPLEXSIGMAMIC(std::vector<double>{10, s2, tau, 0.5}, f1).imag(), s2 / 1000, 1e-15);
  EXPECT_NEAR(PT::COMPLEXSIGMABIC_2ND(std::vector<double>{10, s2, tau, 0.5}, f1).imag(), s2 / 1000, 1e-15);
  const double s2T = s2 * (1 + kDefaults.dSigma2nddTemp * (15 - T0));
  EXPECT_NEAR(PT::COMPLEXSIGMATBIC_2ND(std::vector<double>{10, s2, tau, 0.5, 15}, f1).imag(), s2T / 1000,
              1e-15);
  const double hk = 1e-13;
  const double s2hk = std::pow(std::pow(10.0, 1.11) * 3.47e-16 / hk, 1.0 / 2.41);
  EXPECT_NEAR(PT::COMPLEXSIGMABHYP(std::vector<double>{10, hk, tau, 0.5}, f1).imag(), s2hk / 1000, 1e-15);
  // The function returns a conductivity, while the prescribed peak is a resistivity, so the result
  // is inverted before its imaginary part is compared.
  const cplx rho = 1.0 / PT::COMPLEXSIGMAMIR(std::vector<double>{100, 2.0, tau, 0.5}, f1);
  EXPECT_NEAR(rho.imag(), -2.0, 1e-12);
  // The DC state: bulk plus surface term.
  EXPECT_DOUBLE_EQ(PT::COMPLEXSIGMABIC_2ND(std::vector<double>{10, s2, tau, 0.5}, 0.0).real(),
                   (10 + s2 / R) / 1000);
}

TEST(ModelFunctions, ZeroFrequencyAndNeutralParameters) {
  PT::IPSettings = kDefaults;
  struct Z {
    const char* name;
    cplx (*fn)(PT::ParVec, double);
    std::vector<double> pars;
    double dc;
  };
  const double s1 = 10 + 0.3 / kDefaults.SurfRatio;
  // The expected DC value is 1/100 for models given a resistivity of 100 and 10/1000 for those
  // given 10 mS/m. BIC and CABIC add the surface term, so they expect s1/1000.
  const std::vector<Z> zs = {
      {"RCC", PT::COMPLEXSIGMACOLECOLE, {100, 300, 0.01, 0.5}, 0.01},
      {"CCC", PT::COMPLEXSIGMACONDCOLECOLE, {10, 300, 0.01, 0.5}, 0.01},
      {"MIC", PT::COMPLEXSIGMAMIC, {10, 0.3, 0.01, 0.5}, 0.01},
      {"BIC", PT::COMPLEXSIGMABIC_2ND, {10, 0.3, 0.01, 0.5}, s1 / 1000},
      {"MIR", PT::COMPLEXSIGMAMIR, {100, 2, 0.01, 0.5}, 0.01},
      {"MPA", PT::COMPLEXSIGMACOLECOLEPHIMAX, {100, 20, 0.01, 0.5}, 0.01},
      {"CCeps", PT::COMPLEXSIGMACOLECOLEPERMITTIVITY, {100, 80, 5, 1e-6, 0.8}, 0.01},
      {"CD", PT::COMPLEXSIGMACOLEDAVIDSON, {100, 150, 0.02, 0.4}, 0.01},
      {"Drake", PT::COMPLEXSIGMADRAKE, {100, 20, 500}, 0.01},
      {"CPA", PT::COMPLEXSIGMACPA, {100, 20}, 0.01},
      {"CAC", PT::COMPLEXSIGMACAC, {10, 0.3}, 0.01},
      {"CABIC", PT::COMPLEXSIGMACABIC, {10, 0.3}, s1 / 1000},
  };
  for (const Z& z : zs) {
    const cplx got = z.fn(z.pars, 0.0);
    EXPECT_DOUBLE_EQ(got.real(), z.dc) << z.name;
    EXPECT_EQ(got.imag(), 0.0) << z.name;
  }
  // No polarisation: frequency-independent real conductivity.
  for (double f : {1e-3, 1.0, 1e4}) {
    // Zero chargeability removes the relaxation term, and zero phase makes the exponent of the
    // constant-phase forms 0. Both leave 0.01 S/m, met to a few roundings.
    EXPECT_LT(rel(PT::COMPLEXSIGMACOLECOLE(std::vector<double>{100, 0, 0.01, 0.5}, f), 0.01), 1e-15);
    EXPECT_LT(rel(PT::COMPLEXSIGMACONDCOLECOLE(std::vector<double>{10, 0, 0.01, 0.5}, f), 0.01), 1e-15);
    EXPECT_LT(rel(PT::COMPLEXSIGMACPA(std::vector<double>{100, 0}, f), 0.01), 1e-15);
    EXPECT_LT(rel(PT::COMPLEXSIGMACAC(std::vector<double>{10, 0}, f), 0.01), 1e-15);
    EXPECT_LT(rel(PT::COMPLEXSIGMACOLECOLEPHIMAX(std::vector<double>{100, 0, 0.01, 0.5}, f), 0.01), 1e-15);
  }
}

// The constant-phase forms: the phase of σ tends to φ well above the
// reference frequency 1e-6 rad/s.
TEST(ModelFunctions, ConstantPhaseLimit) {
  const double phi = 0.015;  // rad
  // The model takes mrad, hence phi·1000. At 10 Hz, ω/1e-6 is about 6.3e7, so the argument of 1 +
  // iω/1e-6 misses π/2 by about 1.6e-8. That is a relative phase error near 1e-8, inside the 1e-7
  // allowed.
  const cplx s = PT::COMPLEXSIGMACPA(std::vector<double>{100, phi * 1000}, 10.0);
  EXPECT_NEAR(std::arg(s), phi, phi * 1e-7);
  const cplx sc = PT::COMPLEXSIGMACAC(std::vector<double>{10, 0.2}, 10.0);
  EXPECT_NEAR(std::arg(sc), std::atan(0.2 / 10), 1e-9);
}

// Maximum-phase model: the resistivity phase reaches −Phi at ω = 1/Tphi and
// that is its extreme; the function is RF with the iterated m and τ.
TEST(ModelFunctions, MaximumPhaseAngle) {
  const double Phi = 30, Tphi = 0.02, C = 0.6, rho0 = 50;
  const PT::TCOLECOLEMPA p = PT::COLECOLEPHIMAXPARAMS(Phi, Tphi, C);
  // rho0 is a positive real factor and does not change the phase. The returned p.tau goes in here,
  // not Tphi, which is the inverse angular frequency of the phase extreme.
  auto phase = [&](double w) { return std::arg(rcc_rho(rho0, p.m, w, p.tau, C)); };
  const double w0 = 1.0 / Tphi;
  EXPECT_NEAR(phase(w0), -Phi / 1000, 1e-3 * Phi / 1000);
  // The phase is negative, so its extreme is a minimum: it must lie below the values 20 % to
  // either side.
  EXPECT_LT(phase(w0), phase(w0 * 1.2));
  EXPECT_LT(phase(w0), phase(w0 / 1.2));
  const double f = 3.0;
  const cplx got = PT::COMPLEXSIGMACOLECOLEPHIMAX(std::vector<double>{rho0, Phi, Tphi, C}, f);
  EXPECT_LT(rel(got, 1.0 / rcc_rho(rho0, p.m, 2 * kPi * f, p.tau, C)), 1e-12);
  // A phase beyond reach caps the chargeability; the iteration still ends.
  EXPECT_DOUBLE_EQ(PT::COLECOLEPHIMAXPARAMS(1500, Tphi, C).m, 0.95);
  EXPECT_EQ(PT::COLECOLEPHIMAXPARAMS(-5, Tphi, C).tau, 0.0);
}

TEST(ModelFunctions, DcResistivities) {
  PT::IPSettings = kDefaults;
  const double T0 = kDefaults.RefTemp, a = kDefaults.dSigmadTemp;
  EXPECT_EQ(PT::REALRESISTIVITYRHOONLY(std::vector<double>{42}), 42);
  EXPECT_EQ(PT::REALRESISTIVITYCOLECOLE(std::vector<double>{42, 1, 1, 1}), 42);
  EXPECT_EQ(PT::REALRESISTIVITYCOLEDAVIDSON(std::vector<double>{42, 1, 1, 1}), 42);
  EXPECT_DOUBLE_EQ(PT::REALRESISTIVITYCONDCOLECOLE(std::vector<double>{20, 1}), 50);
  EXPECT_DOUBLE_EQ(PT::REALRESISTIVITYTRES(std::vector<double>{42, T0}), 42);
  EXPECT_DOUBLE_EQ(PT::REALRESISTIVITYTRES(std::vector<double>{42, 5}), 42 / (1 + a * (5 - T0)));
  // The factor 10 is 35 minus a reference temperature of 25, so this line depends on that default.
  // The expected value holds the bulk 20 mS/m alone, without the surface term that
  // COMPLEXSIGMATBIC_2ND adds.
  EXPECT_DOUBLE_EQ(PT::REALRESISTIVITYTBIC(std::vector<double>{20, 1, 1, 1, 35}), 1000 / (20 * (1 + a * 10)));
}

TEST(ModelFunctions, ColeColeDerivativeAgainstCentralDifferences) {
  const std::vector<double> p0 = {100, 300, 0.01, 0.5};
  // With τ = 0.01 these frequencies give ωτ ≈ 0.03, 1 and 19: below, at and above the relaxation.
  for (double f : {0.5, 15.9, 300.0}) {
    for (int k = 1; k <= 4; ++k) {
      std::vector<double> pp = p0, pm = p0;
      // The step scales with the parameter, from 1e-7 for τ to 3e-3 for the chargeability, so one
      // relative tolerance suits all four. k counts from 1, hence the index k − 1.
      const double h = 1e-5 * p0[k - 1];
      pp[k - 1] += h;
      pm[k - 1] -= h;
      // The leading minus is part of the convention: PARTIALDERIVATIVECOLECOLE returns −∂σ/∂p. For
      // the resistivity that makes it positive, 1/ρ² at DC.
      const cplx fd = -(PT::COMPLEXSIGMACOLECOLE(pp, f) - PT::COMPLEXSIGMACOLECOLE(pm, f)) / (2 * h);
      const cplx an = PT::PARTIALDERIVATIVECOLECOLE(p0, k, f);
      EXPECT_LT(rel(an, fd), 1e-7) << "f=" << f << " k=" << k;
    }
    // Rho0 derivative in closed form: 1/(Rho0²·[1 − m·K]).
    EXPECT_LT(rel(PT::PARTIALDERIVATIVECOLECOLE(p0, 1, f),
                  1.0 / (100.0 * rcc_rho(100, 0.3, 2 * kPi * f, 0.01, 0.5))),
              1e-12);
  }
  // At f = 0, σ = 1/Rho0, so the negated derivative is 1/100² = 1e-4, and the other three
  // parameters have no influence.
  EXPECT_EQ(PT::PARTIALDERIVATIVECOLECOLE(p0, 1, 0.0), cplx(1e-4, 0));
  for (int k = 2; k <= 4; ++k) EXPECT_EQ(PT::PARTIALDERIVATIVECOLECOLE(p0, k, 0.0), cplx(0, 0));
}

TEST(ModelFunctions, RhoOnlyDerivativeIsZeroForOtherParameters) {
  const std::vector<double> p = {100, 0.2, 0.01, 0.5};
  EXPECT_EQ(PT::PARTIALDERIVATIVERHOONLY(p, 1, 10.0), cplx(1e-4, 0));
  for (int k = 2; k <= 4; ++k) EXPECT_EQ(PT::PARTIALDERIVATIVERHOONLY(p, k, 10.0), cplx(0, 0));
}

TEST(ModelFunctions, PermittivityPermeabilityDecay) {
  const std::vector<double> p = {100, 0.3, 0.2, 0.5};
  EXPECT_EQ(PT::COMPLEXEPSIRHOEPSIONLY(p, 1.0), cplx(0.3, 0));
  EXPECT_EQ(PT::NOEPSI(p, 1.0), cplx(0, 0));
  EXPECT_EQ(PT::REALMAGNETICPERMEABILITY(p), 0.3);
  EXPECT_EQ(PT::NOMYR(p), 1.0);
  EXPECT_EQ(PT::SINGLEEXPONENTIAL(p, 0.0), 0.3);
  EXPECT_EQ(PT::STRETCHEDEXPONENTIAL(p, 0.0), 0.3);
  // Amplitude, time constant and exponent are the second to fourth entries: t/τ = 0.1/0.2 = 0.5,
  // and the stretched form raises that to 0.5, giving the square root in the next line.
  EXPECT_DOUBLE_EQ(PT::SINGLEEXPONENTIAL(p, 0.1), 0.3 * std::exp(-0.5));
  EXPECT_DOUBLE_EQ(PT::STRETCHEDEXPONENTIAL(p, 0.1), 0.3 * std::exp(-std::sqrt(0.5)));
  EXPECT_EQ(PT::NODECAY(p, 0.0), 0.0);
}

TEST(ModelFunctions, FocusingFunctions) {
  EXPECT_EQ(PT::IDENTITY(3, 2), 1.0);
  // The weights take a squared difference and its scale: 1/(3/2 + 1) = 1/2.5. The R functions
  // below take the scaled difference itself, so RMINIMUMSUPPORT(2) is 4/(4 + 1) = 0.8.
  EXPECT_DOUBLE_EQ(PT::MINIMUMSUPPORT(3, 2), 1 / 2.5);
  EXPECT_DOUBLE_EQ(PT::L1(3, 2), 1 / std::sqrt(1.5 + 1e-6));
  EXPECT_DOUBLE_EQ(PT::RL2(-3), 9);
  EXPECT_DOUBLE_EQ(PT::RMINIMUMSUPPORT(2), 0.8);
  EXPECT_DOUBLE_EQ(PT::RL1(-3), 3);
  EXPECT_DOUBLE_EQ(PT::RCAUCHY(2), std::log(5.0));
  // t = 1: A = B = 1/2, penalty 1/4 + 1/4.
  EXPECT_DOUBLE_EQ(PT::generalized_ms_penalty(1.0, 1.35, 2.0), 0.5);
  // The penalty squares its first argument, so 0.5 is passed for t = 0.25. The third argument,
  // 2.0, is the exponent in A, giving 0.0625/1.0625 ≈ 0.059; the second, 1.35, belongs to B.
  // Swapping them would go unnoticed at t = 1, where A = B, but not here.
  const double t = 0.25, A = t * t / (1 + t * t), B = std::pow(t, 1.35) / (1 + std::pow(t, 1.35));
  EXPECT_DOUBLE_EQ(PT::generalized_ms_penalty(0.5, 1.35, 2.0), A * A + (1 - A) * B);
}
