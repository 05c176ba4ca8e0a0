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

namespace MCALCFIELDSSWD {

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

}  // namespace MCALCFIELDSSWD
