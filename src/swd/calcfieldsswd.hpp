// Rayleigh-wave dispersion of a layered elastic earth: N horizontal, isotropic
// layers, the last a half-space, each with thickness h (m, h[N−1] not read),
// S-wave velocity Vs (m/s), P-wave velocity Vp (m/s) and density ρ (kg/m³).
// Arrays are 0-based over the layers, index 0 the top. Wavenumbers k in rad/m,
// angular frequencies ω = 2π·f in rad/s; the phase velocity of a mode is ω/k.
//
// The secular function is the reduced delta-matrix (compound-matrix) form of
// the Rayleigh determinant: a five-component vector set up from the half-space
// is carried up through the layers by one real 5 × 5 matrix per layer
// (optionally a 2 × 2 step for a liquid top layer), with evanescent waves
// scaled by exp(−x) and the vector rescaled after each layer, so that it is
// real and stays in range through any number of layers. Its zeros in k at
// fixed ω are the Rayleigh modes; only its sign and its interpolation between
// points are used.
//
// None of these routines checks its input (the callers pass positive, finite
// values) or keeps state between calls; all are safe on any thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace MCALCFIELDSSWD {

// Grid steps of SWDSearchStep one data set's search takes at the most (the
// reader refuses data whose wavenumbers span more).
inline constexpr double kMaxSearchSteps = 1e8;
inline constexpr int kSecularLanes = 8;  // wavenumbers of one call of matrix_fun_lanes

// The 5 × 5 matrix A of one solid layer (row i, column j at A[i−1][j−1]) at
// angular frequency omega and wavenumber k (kappa = k²) for velocities Vp, Vs
// (m/s), thickness h (m) and density rho (kg/m³ divided by 1000). The vector
// step of the recursion is R'_j = Σ_i R_i·A(i, j). Evanescent waves enter
// scaled by exp(−ν·h) each, so every element is the unscaled element times
// exp(−(eP + eS)). n is set to 5.
void STRATO_SOLIDO(double omega, double Vp, double Vs, double kappa, double k, double h, double rho,
                   double (&A)[5][5], int& n);

// The secular value F(k, ω) of the N-layer model (N >= 1) in Value; a nonzero
// Liquid makes layer 1 a liquid of sound speed Vp[0] (Vs[0] is not read). F is
// positive at wavenumbers above the fundamental root and changes sign at each
// root; for N >= 2 it lies in [−1, 1].
void MATRIX_FUN(double k, int N, const double* h, const double* Vs, const double* Vp, const double* rho,
                double omega, double& Value, int Liquid);

// MATRIX_FUN for the kSecularLanes wavenumbers k[0..7] at one ω, the values in
// Value[0..7]: every lane the same arithmetic in the same order as MATRIX_FUN,
// so each value equals MATRIX_FUN's bit for bit.
void matrix_fun_lanes(const double* k, int N, const double* h, const double* Vs, const double* Vp,
                      const double* rho, double omega, double* Value, int Liquid);

// The three roots ξ = (V/Vs)² of the Rayleigh cubic ξ³ − 8ξ² + (24 − 16r)ξ −
// 16(1 − r) = 0, r = Vs²/Vp², as eigenvalues of its balanced companion matrix,
// sorted by ascending real part (stable): real parts wr, imaginary parts wi.
// Fatal when the eigenvalues are not found.
void rayleigh_cubic_roots(double Vp, double Vs, double (&wr)[3], double (&wi)[3]);

// The Rayleigh velocity V (m/s) of a homogeneous half-space: Vs·sqrt(ξ) of the
// root of the Rayleigh cubic whose velocity lies nearest to the approximation
// Vs·(0.862 + 1.14ν)/(1 + ν) (ν Poisson's ratio). Not defined for Vp = Vs.
void HOMOGENEOUS(double& V, double Vp, double Vs);

// Brent's bracketed zero finder (inverse quadratic or secant steps with a
// bisection safeguard and the third point c) for f between a and b, the
// values fa = f(a), fb = f(b) given by the caller (not checked for opposite
// signs). Converged when half the bracket is at most tol1 = 2·2⁻⁵²·|b| + tol/2
// or fb = 0; a step shorter than tol1 is taken as tol1. At most 100 new
// evaluations, then the current b. Returns the estimate b; `evaluations`
// counts the calls of f.
template <class F>
double zbrent(F&& f, double fa, double a, double fb, double b, double tol, int& evaluations) {
  constexpr double kEps = 2.220446049250313e-16;
  constexpr int kMaxEvaluations = 100;
  double c = b, fc = fb, d = 0.0, e = 0.0;
  for (int it = 1;; ++it) {
    if ((fb > 0.0 && fc > 0.0) || (fb < 0.0 && fc < 0.0)) {
      c = a;
      fc = fa;
      e = d = b - a;
    }
    if (std::abs(fc) < std::abs(fb)) {
      a = b;
      b = c;
      c = a;
      fa = fb;
      fb = fc;
      fc = fa;
    }
    const double tol1 = 2.0 * kEps * std::abs(b) + 0.5 * tol;
    const double xm = 0.5 * (c - b);
    if (std::abs(xm) <= tol1 || fb == 0.0) return b;
    if (std::abs(e) >= tol1 && std::abs(fa) > std::abs(fb)) {
      const double s = fb / fa;
      double p, q;
      if (a == c) {
        p = 2.0 * xm * s;
        q = 1.0 - s;
      } else {
        const double qa = fa / fc, r = fb / fc;
        p = s * (2.0 * xm * qa * (qa - r) - (b - a) * (r - 1.0));
        q = (qa - 1.0) * (r - 1.0) * (s - 1.0);
      }
      if (p > 0.0) q = -q;
      p = std::abs(p);
      const double min1 = 3.0 * xm * q - std::abs(tol1 * q), min2 = std::abs(e * q);
      if (2.0 * p < std::min(min1, min2)) {
        e = d;
        d = p / q;
      } else {
        d = xm;
        e = d;
      }
    } else {
      d = xm;
      e = d;
    }
    a = b;
    fa = fb;
    b += std::abs(d) > tol1 ? d : (xm >= 0.0 ? tol1 : -tol1);
    fb = f(b);
    ++evaluations;
    if (it == kMaxEvaluations) return b;
  }
}

// zbrent on the secular function MATRIX_FUN(·, N, h, Vs, Vp, rho, omega, ·,
// Liquid) in the wavenumber; the estimate in root.
void ZBRENT(double fa, double a, double fb, double b, double tol, int N, const double* h, const double* Vs,
            const double* Vp, const double* rho, double omega, double& root, int Liquid);

// The order index[0..n) (1-based positions) that sorts keys[0..n) ascending,
// equal keys in their order; nothing for n < 1.
void INDEXX(int n, const double* keys, int* index);

// A layered elastic model of the dispersion forward response: per layer the
// S-wave velocity (m/s), density (kg/m³) and Poisson's ratio (-), and the N − 1
// thicknesses (m).
struct TSWDMODEL {
  std::vector<double> Vs, Rho, Poisson, H;
};

// The model of a dispersion search with its derived values: P-wave velocities
// Vp (m/s; a liquid top layer's is its Vs), the half-space Rayleigh
// velocities VRLow and VRHigh (m/s) of the least and the greatest Vp and Vs
// (of layers 2..N under a liquid top; VRLow starts the search), and the
// search's phase-velocity bound VBound, the half-space's Vs: a normal mode is
// evanescent in the half-space, so its phase velocity lies below that.
struct TSWDEARTH {
  TSWDMODEL Model;
  std::vector<double> Vp;
  int Method = 0;     // the SWDMethod setting: 0 all layers solid, else a liquid top (N >= 2)
  double Step = 0.0;  // wavenumber step of the search (rad/m)
  double VRLow = 0.0, VRHigh = 0.0;
  double VBound = 0.0;  // m/s
};

// Checks Model for the search (Poisson's ratios in range, a step above 0:
// fatal otherwise) and derives Vp and the bounds.
TSWDEARTH swd_earth(const TSWDMODEL& Model, int Method, double Step);

// The phase velocity (m/s) of every datum (frequency Freq[i] in Hz, mode
// number Mode[i], 1 the fundamental) in Resp[i], by the stepped wavenumber
// search from the highest frequency down, each root refined by ZBRENT (to
// 1e-5 rad/m or 1e-6 of the wavenumber, whichever is finer); 10 for
// a mode not found (and for every higher mode of that frequency). Each
// frequency is searched down to ω/VBound; a mode not found at one frequency is
// searched for again at the next. Resp is not touched when there are no data.
//
// The search counts roots by the sign changes between the grid wavenumbers
// k_0 − j·Step (repeated subtraction) and brackets each root between two of
// them. With Stepped it evaluates every grid wavenumber in turn; otherwise
// it samples the grid with growing strides while the secular function keeps
// its sign smoothly and then sections the last stride, which finds the same
// grid bracket (so the same root) unless two roots lie within one accepted
// stride; where it reaches the bound without a turn, the range is stepped
// again. Returns the number of secular-function evaluations (the grid
// wavenumbers passed, with Stepped).
std::int64_t dispersion_curve(const TSWDEARTH& Earth, std::span<const double> Freq,
                              std::span<const double> Mode, std::span<double> Resp, bool Stepped = false);

// The forward response of dispersion data set DSet (model parameters Model,
// NPar of them; model type 3: Vs, density, Poisson's ratio per layer, then the
// thicknesses; type 4: Vs and thicknesses, the densities and Poisson's ratios
// fixed in the model set): Resp[0..NData) the phase velocities, with the
// SWDMethod and SWDSearchStep settings.
void CALCSWD(std::span<double> Resp, std::span<const double> Model, int NData, int NPar, int DSet);

}  // namespace MCALCFIELDSSWD
