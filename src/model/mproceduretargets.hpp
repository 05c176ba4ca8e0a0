// Physical model functions of the model types: complex conductivity,
// permittivity, permeability, DC resistivity, conductivity derivatives and the
// magnetic-resonance decay of one layer; and the focusing (re-weighting)
// functions of the regularisation.
//
// Conventions
// - Time dependence e^{+iωt}; ω = 2πf with f in Hz. Complex powers are principal
//   values exp(c·Log z).
// - `Pars` are the section parameters of one layer in the order of the model
//   type's layer-parameter table, in linear units: resistivities ohm·m,
//   conductivities mS/m, chargeabilities mV/V, phase angles mrad, time constants
//   s, the Drake corner frequency mHz, temperatures °C, hydraulic permeability m².
// - Conductivities come back in S/m, resistivities in ohm·m. Every derivative is
//   returned as −∂σ/∂p (S/m per unit of the parameter).
// - The functions check nothing: a zero or negative parameter where a formula
//   divides by it or takes a power gives Inf or NaN. They keep no state and may
//   be called from any number of threads.
#pragma once

#include <complex>
#include <span>

#include "numerics/physical_constants.hpp"

namespace MPROCEDURETARGETS {

using cplx = std::complex<double>;
using ParVec = std::span<const double>;

inline constexpr double kTwoPi = phys::kTwoPi;
inline constexpr double kEps0 = phys::kEps0;        // vacuum permittivity (F/m)
inline constexpr double kCPARefOmega = 1e-6;        // reference ω of the constant-phase form (rad/s)
inline constexpr double kMaxPhaseChargeCap = 0.95;  // chargeability cap of the maximum-phase model (-)
inline constexpr int kMaxPhasePasses = 200;         // pass limit of the maximum-phase iteration

// Settings of the temperature and surface-conductivity models. They are copied
// from the settings registry by LOADIPSETTINGS (called when a descriptor is
// filled, before any parallel region) and only read afterwards.
struct TIPSETTINGS {
  double RefTemp = 25.0;           // T0, reference temperature (°C)
  double dSigmadTemp = 0.0183;     // α, relative slope of the bulk conductivity (1/°C)
  double dSigma2nddTemp = 0.0183;  // α2, relative slope of the imaginary conductivity (1/°C)
  double SurfRatio = 0.042;        // R = Sigma2ndSurf/Sigma1stSurf (-)
};
extern TIPSETTINGS IPSettings;

// Copies "RefTemp", "dSigma/dTemp", "dSigma2nd/dTemp" and
// "Sigma2ndSurf/Sigma1stSurf" from the settings registry into IPSettings. A
// setting that the registry does not hold is fatal.
void LOADIPSETTINGS();

// ---------------------------------------------------------------------------
// Building blocks (exposed for the tests and the derivative functions).

// Principal complex power z^c = exp(c·Log z); 0^c = 0 for Re c > 0.
cplx cpow(cplx z, double c);
// Cole-Cole term K(τ, c) = 1 − 1/(1 + (iωτ)^c).
cplx COLECOLETERM(double omega, double tau, double c);
// Peak factor y_c = Im[1/(1 + i^c)] (negative for 0 < c ≤ 1).
double PEAKFACTOR(double c);

// ---------------------------------------------------------------------------
// Complex conductivity σ(f) in S/m. Model types in brackets.

cplx COMPLEXSIGMARHOONLY(ParVec Pars, double f);               // Res: 1/Res at every f
cplx COMPLEXSIGMACOLECOLE(ParVec Pars, double f);              // Rho0, M0, Trho, C (RCC)
cplx COMPLEXSIGMACONDCOLECOLE(ParVec Pars, double f);          // Sig0, M0, Tsig, C (CCC)
cplx COMPLEXSIGMAMIC(ParVec Pars, double f);                   // Sig0, Sig'', Tsig, C (MIC)
cplx COMPLEXSIGMABIC_2ND(ParVec Pars, double f);               // Sigb, Sig'', Tsig, C (BIC)
cplx COMPLEXSIGMABHYP(ParVec Pars, double f);                  // Sigb, hk, Tsig, C (BHYP)
cplx COMPLEXSIGMATBIC_2ND(ParVec Pars, double f);              // Sigb, Sig'', Tsig, C, Temp (TBIC)
cplx COMPLEXSIGMAMIR(ParVec Pars, double f);                   // Rho0, Rho'', Trho, C (MIR)
cplx COMPLEXSIGMACOLECOLEPHIMAX(ParVec Pars, double f);        // Rho0, Phi, Tphi, C (MPA)
cplx COMPLEXSIGMACOLECOLEPERMITTIVITY(ParVec Pars, double f);  // rho0, erDC, erHF, tau, C (CCeps)
cplx COMPLEXSIGMATRES(ParVec Pars, double f);                  // Res, Temp (TRES)
cplx COMPLEXSIGMACOLEDAVIDSON(ParVec Pars, double f);          // Res, E0, Tau, C (CD)
cplx COMPLEXSIGMADRAKE(ParVec Pars, double f);                 // Rho0, Phi, fL (Drake)
cplx COMPLEXSIGMACPA(ParVec Pars, double f);                   // Rho0, Phi (CPA)
cplx COMPLEXSIGMACAC(ParVec Pars, double f);                   // Sig0, Sig'' (CAC)
cplx COMPLEXSIGMACABIC(ParVec Pars, double f);                 // Sigb, Sig'' (CABIC)
cplx COMPLEXSIGMACATBIC(ParVec Pars, double f);                // Sigb, Sig'', Temp (CATBIC)
cplx COMPLEXSIGMACABHYP(ParVec Pars, double f);                // Sigb, hk (CABHYP)

// Maximum-phase model: the Cole-Cole chargeability m and time constant τ whose
// resistivity has its largest phase magnitude Phi (mrad) at ω = 1/Tphi. For
// Phi ≤ 0: m = first estimate, τ = 0. Exposed for the tests.
struct TCOLECOLEMPA {
  double m;    // chargeability (-)
  double tau;  // time constant (s)
};
TCOLECOLEMPA COLECOLEPHIMAXPARAMS(double Phi, double Tphi, double C);

// ---------------------------------------------------------------------------
// DC resistivity (ohm·m).

double REALRESISTIVITYRHOONLY(ParVec Pars);       // Pars(1)
double REALRESISTIVITYCOLECOLE(ParVec Pars);      // Pars(1)
double REALRESISTIVITYCOLEDAVIDSON(ParVec Pars);  // Pars(1)
double REALRESISTIVITYCONDCOLECOLE(ParVec Pars);  // 1000/Pars(1): bulk conductivity alone
double REALRESISTIVITYTRES(ParVec Pars);          // Pars(1)/(1 + α(Temp − T0))
double REALRESISTIVITYTBIC(ParVec Pars);          // 1000/(Pars(1)(1 + α(Pars(5) − T0)))

// ---------------------------------------------------------------------------
// Analytic derivatives −∂σ/∂Pars(ParID) (ParID 1-based), equal to (∂ρ/∂p)/ρ².

// 1/Res² for ParID 1 (the resistivity), 0 for every other parameter.
cplx PARTIALDERIVATIVERHOONLY(ParVec Pars, int ParID, double f);
// Resistivity Cole-Cole (Rho0, M0, Trho, C); 0 for ParID outside 1..4.
cplx PARTIALDERIVATIVECOLECOLE(ParVec Pars, int ParID, double f);

// ---------------------------------------------------------------------------
// Permittivity, permeability, MRS decay.

cplx COMPLEXEPSIRHOEPSIONLY(ParVec Pars, double f);  // (Pars(2), 0): the layer's Epsi
cplx NOEPSI(ParVec Pars, double f);                  // (0, 0)
double REALMAGNETICPERMEABILITY(ParVec Pars);        // Pars(2): the layer's My_r
double NOMYR(ParVec Pars);                           // 1.0
double SINGLEEXPONENTIAL(ParVec Pars, double t);     // W·exp(−t/T2*), W = Pars(2), T2* = Pars(3)
double STRETCHEDEXPONENTIAL(ParVec Pars, double t);  // W·exp(−(t/T2*)^C), C = Pars(4)
double NODECAY(ParVec Pars, double t);               // 0.0

// ---------------------------------------------------------------------------
// Focusing functions. Weight functions take a squared difference s and a
// variance v; penalty functions a normalised difference x.

double IDENTITY(double s, double v);        // 1
double MINIMUMSUPPORT(double s, double v);  // 1/(s/v + 1)
double L1(double s, double v);              // 1/sqrt(s/v + 1e-6)
double RL2(double x);                       // x²
double RMINIMUMSUPPORT(double x);           // x²/(x² + 1)
// A² + (1 − A)·B with t = x², A = t^e2/(1 + t^e2), B = t^e1/(1 + t^e1);
// e1 = GeneralizedMS1stExp, e2 = GeneralizedMS2ndExp.
double RGENERALIZEDMINIMUMSUPPORT(double x);
// The same penalty with explicit exponents.
double generalized_ms_penalty(double x, double e1, double e2);
double RL1(double x);      // |x|
double RCAUCHY(double x);  // ln(x² + 1)

}  // namespace MPROCEDURETARGETS
