// Model functions of the model types (see mproceduretargets.hpp).
//
// References: Pelton et al. (1978), Geophysics 43, 588 (resistivity Cole-Cole);
// Tarasov & Titov (2013), Geophys. J. Int. 195, 352 (conductivity and
// maximum-phase forms); Davidson & Cole (1951) (Cole-Davidson); Van Voorhis et
// al. (1973) and Börner (1992) (constant-phase forms).
#include "model/mproceduretargets.hpp"

#include <algorithm>
#include <cmath>

#include "model/model_settings.hpp"

namespace MPROCEDURETARGETS {

// Shared by the temperature and surface-conductivity models, which read it without a lock. The
// defaults of the struct hold until LOADIPSETTINGS has run.
TIPSETTINGS IPSettings;

void LOADIPSETTINGS() {
  using model_settings::registry_real;
  IPSettings.RefTemp = registry_real("RefTemp");
  IPSettings.dSigmadTemp = registry_real("dSigma/dTemp");
  IPSettings.dSigma2nddTemp = registry_real("dSigma2nd/dTemp");
  IPSettings.SurfRatio = registry_real("Sigma2ndSurf/Sigma1stSurf");
}

namespace {

constexpr double kPi = phys::kPi;
constexpr double kHkExponent = 0.41493775933609955;  // 1/2.41

// Resistivity form RF: σ = 1/(ρ0·[1 − m·K(τ, c)]).
cplx rform(double rho0, double m, double omega, double tau, double c) {
  // K runs from 0 at ω = 0 to 1 at high ωτ, so σ rises from 1/ρ0 to 1/(ρ0(1 − m)): with ρ0 = 100
  // and m = 0.1, from 0.01 to 0.0111 S/m.
  return 1.0 / (rho0 * (1.0 - m * COLECOLETERM(omega, tau, c)));
}

// Conductivity form CF: σ = σ0·[1 + m/(1 − m)·K(τ, c)], σ0 in S/m.
cplx cform(double sig0, double m, double omega, double tau, double c) {
  // The factor m/(1 − m) makes the high-frequency limit σ0/(1 − m), as in rform; m = 1 divides by
  // zero.
  return sig0 * (1.0 + m / (1.0 - m) * COLECOLETERM(omega, tau, c));
}

// Constant-phase form PF: ρ(ω) = ρ0·(ω_r + iω)^b / ω_r^b with b = −2φ/π
// (φ in rad); σ = 1/ρ.
cplx pform(double rho0, double phi, double omega) {
  const double b = -(4.0 / kTwoPi) * phi;
  // Dividing by ω_r^b makes ρ equal ρ0 at ω = 0. Far above ω_r the phase settles at b·π/2 = −φ,
  // while the magnitude keeps falling: φ = 0.01 gives b = −0.00637 and |ρ| of about 0.905·ρ0 at 1
  // Hz.
  const cplx rho = rho0 * cpow(cplx(kCPARefOmega, omega), b) / std::pow(kCPARefOmega, b);
  return 1.0 / rho;
}

// Peak chargeability mP(σ0, σ'', c): the chargeability for which the
// conductivity form has the imaginary part σ'' at ωτ = 1.
double peak_chargeability(double sig0, double sig2, double c) { return sig2 / (sig2 - sig0 * PEAKFACTOR(c)); }

// Imaginary conductivity (mS/m) from the hydraulic permeability hk (m²) and
// the bulk conductivity (mS/m): Sig'' = (Sigb^1.11 · 3.47e-16 / hk)^(1/2.41).
double imag_sigma_from_hk(double sigb, double hk) {
  // The constants hold for mS/m and m² only. Sigb = 10 and hk = 1e-12 give about 0.106 mS/m; a
  // larger hk gives a smaller value.
  return std::pow(std::pow(sigb, 1.11) * 3.47e-16 / hk, kHkExponent);
}

// Linear, and 1 at RefTemp. With the default slope and reference, 35 °C gives 1.183, and the
// factor reaches zero near −29.6 °C.
double temp_factor(double slope, double temp) { return 1.0 + slope * (temp - IPSettings.RefTemp); }

// Chargeability of the resistivity form whose phase at (iωτ)^C = P is −Phi,
// with e = tan(−Phi), capped at 0.95.
double mpa_chargeability(double e, cplx P) {
  // w is the Cole-Cole term K at P. Setting Im/Re of 1 − m·w equal to e and solving for m gives
  // the quotient below.
  const cplx w = 1.0 - 1.0 / (1.0 + P);
  // The cap keeps 1 − m at 0.05 or more, which the power in COLECOLEPHIMAXPARAMS needs. With this
  // argument order a NaN quotient also comes back as the cap.
  return std::min(kMaxPhaseChargeCap, e / (e * w.real() - w.imag()));
}

}  // namespace

cplx cpow(cplx z, double c) {
  // A zero base skips the logarithm, which is infinite there. The result is 0 whatever c is, zero
  // and negative exponents included.
  if (z == cplx(0.0, 0.0)) return cplx(0.0, 0.0);
  return std::exp(c * std::log(z));
}

cplx COLECOLETERM(double omega, double tau, double c) {
  return 1.0 - 1.0 / (1.0 + cpow(cplx(0.0, omega * tau), c));
}

double PEAKFACTOR(double c) {
  // This is i^c written out. The result is −Im K at ωτ = 1, which is what ties a peak value to a
  // chargeability: c = 1 gives 1/(1 + i), hence −0.5.
  const cplx ic(std::cos(c * kPi / 2.0), std::sin(c * kPi / 2.0));
  return (1.0 / (1.0 + ic)).imag();
}

// ---------------------------------------------------------------------------

cplx COMPLEXSIGMARHOONLY(ParVec Pars, double) { return cplx(1.0 / Pars[0], 0.0); }

cplx COMPLEXSIGMACOLECOLE(ParVec Pars, double f) {
  // At f = 0 the other parameters are not read, so they cannot disturb the DC value.
  if (f == 0.0) return cplx(1.0 / Pars[0], 0.0);
  return rform(Pars[0], Pars[1] / 1000.0, kTwoPi * f, Pars[2], Pars[3]);
}

cplx COMPLEXSIGMACONDCOLECOLE(ParVec Pars, double f) {
  if (f == 0.0) return cplx(Pars[0] / 1000.0, 0.0);
  return cform(Pars[0] / 1000.0, Pars[1] / 1000.0, kTwoPi * f, Pars[2], Pars[3]);
}

cplx COMPLEXSIGMAMIC(ParVec Pars, double f) {
  // Both conductivities stay in mS/m because only their ratio counts. Sig0 = 10, Sig'' = 1 and c =
  // 1 give m = 1/(1 + 5) = 0.167; cform then has the imaginary part 10·0.2·0.5 = 1 mS/m at the
  // peak.
  const double m = peak_chargeability(Pars[0], Pars[1], Pars[3]);
  if (f == 0.0) return cplx(Pars[0] / 1000.0, 0.0);
  return cform(Pars[0] / 1000.0, m, kTwoPi * f, Pars[2], Pars[3]);
}

cplx COMPLEXSIGMABIC_2ND(ParVec Pars, double f) {
  // The surface conductivity is derived from Sig'' and added to the bulk value: 10 + 0.42/0.042 =
  // 20 mS/m. The chargeability must use this total, since cform scales by it.
  const double sig1 = Pars[0] + Pars[1] / IPSettings.SurfRatio;
  const double m = peak_chargeability(sig1, Pars[1], Pars[3]);
  if (f == 0.0) return cplx(sig1 / 1000.0, 0.0);
  return cform(sig1 / 1000.0, m, kTwoPi * f, Pars[2], Pars[3]);
}

cplx COMPLEXSIGMABHYP(ParVec Pars, double f) {
  // Pars[1] is a permeability here, so Sig'' has to be derived before the surface share and the
  // chargeability that depend on it.
  const double sig2 = imag_sigma_from_hk(Pars[0], Pars[1]);
  const double sig1 = Pars[0] + sig2 / IPSettings.SurfRatio;
  const double m = peak_chargeability(sig1, sig2, Pars[3]);
  if (f == 0.0) return cplx(sig1 / 1000.0, 0.0);
  return cform(sig1 / 1000.0, m, kTwoPi * f, Pars[2], Pars[3]);
}

cplx COMPLEXSIGMATBIC_2ND(ParVec Pars, double f) {
  // Bulk and imaginary conductivity are corrected with their own slopes before they are combined;
  // the surface share thus follows the temperature through sig2.
  const double sigb = Pars[0] * temp_factor(IPSettings.dSigmadTemp, Pars[4]);
  const double sig2 = Pars[1] * temp_factor(IPSettings.dSigma2nddTemp, Pars[4]);
  const double sig1 = sigb + sig2 / IPSettings.SurfRatio;
  const double m = peak_chargeability(sig1, sig2, Pars[3]);
  if (f == 0.0) return cplx(sig1 / 1000.0, 0.0);
  return cform(sig1 / 1000.0, m, kTwoPi * f, Pars[2], Pars[3]);
}

cplx COMPLEXSIGMAMIR(ParVec Pars, double f) {
  // Chosen so that Im ρ = −Rho'' at ωτ = 1. PEAKFACTOR is negative for 0 < c ≤ 1, hence the minus
  // sign: Rho0 = 100, Rho'' = 1 and c = 1 give m = 0.02.
  const double m = -Pars[1] / (Pars[0] * PEAKFACTOR(Pars[3]));
  if (f == 0.0) return cplx(1.0 / Pars[0], 0.0);
  return rform(Pars[0], m, kTwoPi * f, Pars[2], Pars[3]);
}

TCOLECOLEMPA COLECOLEPHIMAXPARAMS(double Phi, double Tphi, double C) {
  const double e = std::tan(-Phi / 1000.0);
  const cplx ic(std::cos(C * kPi / 2.0), std::sin(C * kPi / 2.0));  // i^C
  // First estimate, taking τ = Tphi, so that (iωτ)^C is i^C at ω = 1/Tphi.
  double m = mpa_chargeability(e, ic);
  // Leaves before the loop, whose relative change would be 0/0 for m = 0. The negated test also
  // catches a NaN Phi.
  if (!(Phi > 0.0)) return {m, 0.0};
  double tau = Tphi;
  for (int pass = 0; pass < kMaxPhasePasses; ++pass) {
    // The resistivity phase peaks at ωτ = (1 − m)^(−1/(2C)), so τ exceeds Tphi: m = 0.19 and C = 1
    // give 1.11·Tphi.
    tau = Tphi * std::pow(1.0 - m, -0.5 / C);
    const double mnew = mpa_chargeability(e, cpow(cplx(0.0, tau / Tphi), C));
    // Stops once m changes by no more than 0.1 %. The returned tau belongs to the m of the step
    // before; at the pass limit the last pair is returned as it is.
    const bool again = std::abs(mnew - m) / mnew > 0.001;
    m = mnew;
    if (!again) break;
  }
  return {m, tau};
}

cplx COMPLEXSIGMACOLECOLEPHIMAX(ParVec Pars, double f) {
  if (f == 0.0) return cplx(1.0 / Pars[0], 0.0);
  const TCOLECOLEMPA p = COLECOLEPHIMAXPARAMS(Pars[1], Pars[2], Pars[3]);
  return rform(Pars[0], p.m, kTwoPi * f, p.tau, Pars[3]);
}

cplx COMPLEXSIGMACOLECOLEPERMITTIVITY(ParVec Pars, double f) {
  if (f == 0.0) return cplx(1.0 / Pars[0], 0.0);
  const double omega = kTwoPi * f;
  const double erdc = Pars[1], erhf = Pars[2];
  // Falls from erDC to erHF with rising frequency. Its negative imaginary part, times iω·ε0 below,
  // adds to the real conductivity as relaxation loss.
  const cplx eps = erhf + (erdc - erhf) / (1.0 + cpow(cplx(0.0, omega * Pars[3]), Pars[4]));
  return 1.0 / Pars[0] + cplx(0.0, omega * kEps0) * eps;
}

cplx COMPLEXSIGMATRES(ParVec Pars, double) {
  return cplx(temp_factor(IPSettings.dSigmadTemp, Pars[1]) / Pars[0], 0.0);
}

cplx COMPLEXSIGMACOLEDAVIDSON(ParVec Pars, double f) {
  const double omega = kTwoPi * f;
  // At f = 0 the base is 1 and the term 0, so this model needs no DC branch.
  const cplx term = 1.0 - cpow(cplx(1.0, omega * Pars[2]), -Pars[3]);
  return 1.0 / (Pars[0] * (1.0 - (Pars[1] / 1000.0) * term));
}

cplx COMPLEXSIGMADRAKE(ParVec Pars, double f) {
  if (f == 0.0) return cplx(1.0 / Pars[0], 0.0);
  const double omega = kTwoPi * f;
  const double omegal = kTwoPi * Pars[2] / 1000.0;
  const double b = -2.0 * (Pars[1] / 1000.0) / kPi;
  // Like pform, but with the layer's own corner frequency, converted from mHz to rad/s. At f = fL
  // the phase is half its final value: −5 mrad for Phi = 10.
  const cplx rho = Pars[0] * cpow(cplx(omegal, omega), b) / std::pow(omegal, b);
  return 1.0 / rho;
}

cplx COMPLEXSIGMACPA(ParVec Pars, double f) {
  if (f == 0.0) return cplx(1.0 / Pars[0], 0.0);
  return pform(Pars[0], Pars[1] / 1000.0, kTwoPi * f);
}

cplx COMPLEXSIGMACAC(ParVec Pars, double f) {
  if (f == 0.0) return cplx(Pars[0] / 1000.0, 0.0);
  // 1000/Sig0 turns mS/m into ohm·m, and the phase angle is taken from the ratio Sig''/Sig0.
  return pform(1000.0 / Pars[0], std::atan(Pars[1] / Pars[0]), kTwoPi * f);
}

cplx COMPLEXSIGMACABIC(ParVec Pars, double f) {
  const double sig1 = Pars[0] + Pars[1] / IPSettings.SurfRatio;
  if (f == 0.0) return cplx(sig1 / 1000.0, 0.0);
  return pform(1000.0 / sig1, std::atan(Pars[1] / sig1), kTwoPi * f);
}

cplx COMPLEXSIGMACATBIC(ParVec Pars, double f) {
  const double sigb = Pars[0] * temp_factor(IPSettings.dSigmadTemp, Pars[2]);
  const double sig2 = Pars[1] * temp_factor(IPSettings.dSigma2nddTemp, Pars[2]);
  const double sig1 = sigb + sig2 / IPSettings.SurfRatio;
  if (f == 0.0) return cplx(sig1 / 1000.0, 0.0);
  // The angle uses the total sig1, surface share included, so sig1 must be complete before this
  // call.
  return pform(1000.0 / sig1, std::atan(sig2 / sig1), kTwoPi * f);
}

cplx COMPLEXSIGMACABHYP(ParVec Pars, double f) {
  const double sig2 = imag_sigma_from_hk(Pars[0], Pars[1]);
  const double sig1 = Pars[0] + sig2 / IPSettings.SurfRatio;
  if (f == 0.0) return cplx(sig1 / 1000.0, 0.0);
  return pform(1000.0 / sig1, std::atan(sig2 / sig1), kTwoPi * f);
}

// ---------------------------------------------------------------------------

double REALRESISTIVITYRHOONLY(ParVec Pars) { return Pars[0]; }
double REALRESISTIVITYCOLECOLE(ParVec Pars) { return Pars[0]; }
double REALRESISTIVITYCOLEDAVIDSON(ParVec Pars) { return Pars[0]; }
double REALRESISTIVITYCONDCOLECOLE(ParVec Pars) { return 1000.0 / Pars[0]; }

double REALRESISTIVITYTRES(ParVec Pars) { return Pars[0] / temp_factor(IPSettings.dSigmadTemp, Pars[1]); }

// Bulk conductivity only: the surface share that COMPLEXSIGMATBIC_2ND adds is left out, so the two
// differ at f = 0.
double REALRESISTIVITYTBIC(ParVec Pars) {
  return 1000.0 / (Pars[0] * temp_factor(IPSettings.dSigmadTemp, Pars[4]));
}

// ---------------------------------------------------------------------------

cplx PARTIALDERIVATIVERHOONLY(ParVec Pars, int ParID, double) {
  if (ParID != 1) return cplx(0.0, 0.0);
  return cplx(1.0 / (Pars[0] * Pars[0]), 0.0);
}

cplx PARTIALDERIVATIVECOLECOLE(ParVec Pars, int ParID, double f) {
  const double rho0 = Pars[0], m = Pars[1] / 1000.0, trho = Pars[2], c = Pars[3];
  // Needed because log(iωτ) is infinite at ω = 0 and would turn the derivative for C into 0·∞.
  // Only Rho0 acts on the DC value.
  if (f == 0.0) { return ParID == 1 ? cplx(1.0 / (rho0 * rho0), 0.0) : cplx(0.0, 0.0); }
  const double omega = kTwoPi * f;
  const cplx iwt(0.0, omega * trho);
  const cplx P = cpow(iwt, c);
  const cplx K = 1.0 - 1.0 / (1.0 + P);
  const cplx rho = rho0 * (1.0 - m * K);
  cplx D;
  // D is ∂ρ/∂p; since σ = 1/ρ, dividing by ρ² gives −∂σ/∂p. Cases 3 and 4 use the chain rule with
  // ∂K/∂P = 1/(1 + P)².
  switch (ParID) {
    case 1: D = 1.0 - m * K; break;
    // The 1/1000 makes this a derivative per mV/V, the unit of Pars[1].
    case 2: D = -(rho0 / 1000.0) * K; break;
    case 3: D = -rho0 * m * c * cplx(0.0, omega) * cpow(iwt, c - 1.0) / ((1.0 + P) * (1.0 + P)); break;
    case 4: D = -rho0 * m * P * std::log(iwt) / ((1.0 + P) * (1.0 + P)); break;
    default: return cplx(0.0, 0.0);
  }
  return D / (rho * rho);
}

// ---------------------------------------------------------------------------

cplx COMPLEXEPSIRHOEPSIONLY(ParVec Pars, double) { return cplx(Pars[1], 0.0); }
cplx NOEPSI(ParVec, double) { return cplx(0.0, 0.0); }
double REALMAGNETICPERMEABILITY(ParVec Pars) { return Pars[1]; }
double NOMYR(ParVec) { return 1.0; }

double SINGLEEXPONENTIAL(ParVec Pars, double t) { return Pars[1] * std::exp(-t / Pars[2]); }

double STRETCHEDEXPONENTIAL(ParVec Pars, double t) {
  // C = 1 gives SINGLEEXPONENTIAL; at t = T2* the value is W/e for every C.
  return Pars[1] * std::exp(-std::pow(t / Pars[2], Pars[3]));
}

double NODECAY(ParVec, double) { return 0.0; }

// ---------------------------------------------------------------------------

double IDENTITY(double, double) { return 1.0; }
// Weight 1 for no difference, 0.5 at s = v, and towards 0 for large ones, so sharp contrasts are
// hardly penalised.
double MINIMUMSUPPORT(double s, double v) { return 1.0 / (s / v + 1.0); }
// The 1e-6 keeps the weight finite: it is 1000 at s = 0.
double L1(double s, double v) { return 1.0 / std::sqrt(s / v + 1e-6); }
double RL2(double x) { return x * x; }
double RMINIMUMSUPPORT(double x) { return x * x / (x * x + 1.0); }
double RL1(double x) { return std::sqrt(x * x); }
double RCAUCHY(double x) { return std::log(x * x + 1.0); }

double generalized_ms_penalty(double x, double e1, double e2) {
  const double t = x * x;
  const double a = std::pow(t, e2) / (1.0 + std::pow(t, e2));
  const double b = std::pow(t, e1) / (1.0 + std::pow(t, e1));
  // With equal exponents this reduces to A, and with both 1 to RMINIMUMSUPPORT. At x = 1 both A
  // and B are 0.5, so the penalty is 0.5 for any exponents.
  return a * a + (1.0 - a) * b;
}

double RGENERALIZEDMINIMUMSUPPORT(double x) {
  return generalized_ms_penalty(x, model_settings::gms_first_exp(), model_settings::gms_second_exp());
}

}  // namespace MPROCEDURETARGETS
