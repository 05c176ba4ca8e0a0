// Rayleigh secular function of a layered elastic earth, one wavenumber at a time
// and for kSecularLanes wavenumbers at once. Both forms take every value from
// the same inline steps below, with exp and sincos from numerics/lane_math.hpp,
// and this file is built without fused multiply-adds, so a lane rounds exactly
// as the one-wavenumber form.
#include <cmath>

#include "numerics/lane_math.hpp"
#include "swd/calcfieldsswd.hpp"

namespace MCALCFIELDSSWD {

namespace {

constexpr int W = kSecularLanes;
const double kRescaleFloor = double(1.0e-40f);  // 9.99994610111476e-41

// Layer functions of one wave of speed v in a layer of thickness h:
// ν = sqrt((k + ω/v)·|k − ω/v|), x = ν·h, and
//   k < ω/v: c = cos x, s = sin x / ν, r = −ν sin x, e = 0;
//   k = ω/v: c = 1, s = h, r = 0, e = 0;
//   k > ω/v: c, s, r = cosh x, sinh x / ν, ν sinh x times exp(−x), e = x,
// with u = exp(−2x) (0 for x >= 16). In every case r = (k² − (ω/v)²)·s.
struct Wave {
  double c, s, r, e;
};

// The layer functions with lanes::sincos; sets `far` (leaves it otherwise) when
// a propagating wave's phase lies beyond lanes::kSinCosRange, where the
// one-wavenumber form takes the library's sine and cosine (library_wave).
[[gnu::always_inline]] inline Wave wave(double k, double w, double h, double& far) {
  const double nu = std::sqrt((k + w) * std::abs(k - w));
  const double x = nu * h;
  const bool prop = k<w, evan = k> w;
  double sn, cs;
  lanes::sincos(prop ? x : 0.0, sn, cs);
  far = prop && !(std::abs(x) <= lanes::kSinCosRange) ? 1.0 : far;
  const bool small = evan && x < 16.0;
  const double u = small ? lanes::exp(-2.0 * (small ? x : 0.0)) : 0.0;
  Wave o;
  o.c = prop ? cs : evan ? (1.0 + u) / 2.0 : 1.0;
  o.s = prop ? sn / nu : evan ? (1.0 - u) / (2.0 * nu) : h;
  o.r = prop ? -nu * sn : evan ? nu * (1.0 - u) / 2.0 : 0.0;
  o.e = evan ? x : 0.0;
  return o;
}

// A propagating wave with the library's sine and cosine (phases beyond the
// range of lanes::sincos).
Wave library_wave(double k, double w, double h) {
  const double nu = std::sqrt((k + w) * std::abs(k - w));
  const double x = nu * h;
  const double sn = std::sin(x);
  return {std::cos(x), sn / nu, -nu * sn, 0.0};
}

// The 19 distinct elements of the solid layer matrix; the names are those of
// the matrix positions they fill (several fill two).
struct Solid {
  double L;    // A(1,1), A(5,5)
  double A12;  // A(1,2), A(4,5)
  double M;    // A(1,3)
  double A14;  // A(1,4), A(2,5)
  double A15;
  double A21;  // A(2,1), A(5,4)
  double D;    // A(2,2), A(4,4)
  double Q;    // A(2,3)
  double A24;
  double A31, A32, A33, A34, A35;
  double A41;  // A(4,1), A(5,2)
  double A42;
  double U;  // A(4,3)
  double A51;
  double T;  // A(5,3)
};

// The solid layer matrix from the P and S functions of the layer (Vs in m/s,
// rho the density divided by 1000).
[[gnu::always_inline]] inline Solid solid(const Wave& P, const Wave& S, double omega, double Vs, double kappa,
                                          double rho) {
  const double ee = P.e + S.e;
  const double E = ee < 60.0 ? lanes::exp(-(ee < 60.0 ? ee : 0.0)) : 0.0;
  const double vw = Vs / omega;
  const double b = 2.0 * (vw * vw);
  const double g = kappa * b;
  const double lam = g * b;
  const double mu = g - 1.0;
  const double mu2 = mu * mu;
  const double H = S.r * P.r;
  const double K = P.s * S.s;
  const double D = P.c * S.c;
  const double dl = E - D;
  Solid a;
  a.L = D - lam * H - kappa * mu2 * K - 2.0 * g * mu * dl;
  a.A12 = (kappa * P.c * S.s - S.c * P.r) / rho;
  a.M = -(b * H + kappa * mu * K + (g + mu) * dl) / rho;
  a.A14 = (P.c * S.r - kappa * S.c * P.s) / rho;
  a.A15 = -((kappa * K + 2.0 * dl) * kappa + H) / (rho * rho);
  a.A21 = (lam * P.c * S.r - mu2 * S.c * P.s) * rho;
  a.D = D;
  a.Q = b * P.c * S.r - mu * S.c * P.s;
  a.A24 = -S.r * P.s;
  a.A41 = (mu2 * P.c * S.s - lam * S.c * P.r) * rho;
  a.A42 = -S.s * P.r;
  a.U = mu * P.c * S.s - b * S.c * P.r;
  a.A51 = -(rho * rho) * ((K * mu2 + 2.0 * lam * dl) * mu2 + lam * lam * H);
  a.T = -rho * ((lam * H + (g + mu) * mu * dl) * b + mu * mu2 * K);
  a.A31 = -2.0 * kappa * a.T;
  a.A32 = -2.0 * kappa * a.U;
  a.A33 = E + 2.0 * (D - a.L);
  a.A34 = -2.0 * kappa * a.Q;
  a.A35 = -2.0 * kappa * a.M;
  return a;
}

[[gnu::always_inline]] inline double larger(double a, double b) { return a > b ? a : b; }

// The divisor of the rescale: the largest modulus, or 1 when that is
// below kRescaleFloor.
[[gnu::always_inline]] inline double divisor(double s) { return s < kRescaleFloor ? 1.0 : s; }

// (r1..r5) <- (r1..r5)·A of a solid layer, divided by the largest modulus.
[[gnu::always_inline]] inline void solid_step(const Solid& a, double& r1, double& r2, double& r3, double& r4,
                                              double& r5) {
  const double q1 = r1 * a.L + r2 * a.A21 + r3 * a.A31 + r4 * a.A41 + r5 * a.A51;
  const double q2 = r1 * a.A12 + r2 * a.D + r3 * a.A32 + r4 * a.A42 + r5 * a.A41;
  const double q3 = r1 * a.M + r2 * a.Q + r3 * a.A33 + r4 * a.U + r5 * a.T;
  const double q4 = r1 * a.A14 + r2 * a.A24 + r3 * a.A34 + r4 * a.D + r5 * a.A21;
  const double q5 = r1 * a.A15 + r2 * a.A14 + r3 * a.A35 + r4 * a.A12 + r5 * a.L;
  const double s = divisor(
      larger(larger(larger(larger(std::abs(q1), std::abs(q2)), std::abs(q3)), std::abs(q4)), std::abs(q5)));
  r1 = q1 / s;
  r2 = q2 / s;
  r3 = q3 / s;
  r4 = q4 / s;
  r5 = q5 / s;
}

// (r1, r2) <- the step of a liquid layer of P functions P and density rho
// (divided by 1000), divided by the larger modulus of the two. R2' = −R1·rP/ρ
// + R2·cP is formed as R2·cP − R1·rP/ρ (the same value): a subtraction in
// both components, which the vectoriser cannot fuse into a multiply-add-
// subtract.
[[gnu::always_inline]] inline void liquid_step(const Wave& P, double rho, double& r1, double& r2) {
  const double q1 = r1 * P.c - r2 * rho * P.s;
  const double q2 = r2 * P.c - r1 * P.r / rho;
  const double s = divisor(larger(std::abs(q1), std::abs(q2)));
  r1 = q1 / s;
  r2 = q2 / s;
}

// The vector of the half-space (no case distinction, no exponential).
[[gnu::always_inline]] inline void half_space(double k, double kappa, double omega, double Vp, double Vs,
                                              double rho, double& r1, double& r2, double& r3, double& r4,
                                              double& r5) {
  const double wp = omega / Vp, ws = omega / Vs;
  const double np = std::sqrt((k + wp) * std::abs(k - wp));
  const double ns = std::sqrt((k + ws) * std::abs(k - ws));
  const double vw = Vs / omega;
  const double b = 2.0 * (vw * vw);
  const double g = kappa * b;
  const double mu = g - 1.0;
  r1 = rho * rho * (mu * mu - b * g * np * ns);
  r2 = -rho * np;
  r3 = rho * (mu - b * np * ns);
  r4 = rho * ns;
  r5 = kappa - np * ns;
}

[[gnu::always_inline]] inline double scaled_density(double rho) { return rho / 1000.0; }

}  // namespace

void STRATO_SOLIDO(double omega, double Vp, double Vs, double kappa, double k, double h, double rho,
                   double (&A)[5][5], int& n) {
  double far = 0.0;
  Wave P = wave(k, omega / Vp, h, far);
  if (far != 0.0) P = library_wave(k, omega / Vp, h);
  far = 0.0;
  Wave S = wave(k, omega / Vs, h, far);
  if (far != 0.0) S = library_wave(k, omega / Vs, h);
  const Solid a = solid(P, S, omega, Vs, kappa, rho);
  const double m[5][5] = {{a.L, a.A12, a.M, a.A14, a.A15},
                          {a.A21, a.D, a.Q, a.A24, a.A14},
                          {a.A31, a.A32, a.A33, a.A34, a.A35},
                          {a.A41, a.A42, a.U, a.D, a.A12},
                          {a.A51, a.A41, a.T, a.A21, a.L}};
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) A[i][j] = m[i][j];
  n = 5;
}

void MATRIX_FUN(double k, int N, const double* h, const double* Vs, const double* Vp, const double* rho,
                double omega, double& Value, int Liquid) {
  const double kappa = k * k;
  double R[5];
  half_space(k, kappa, omega, Vp[N - 1], Vs[N - 1], scaled_density(rho[N - 1]), R[0], R[1], R[2], R[3], R[4]);
  for (int i = N - 2; i >= 0; --i) {
    const double r = scaled_density(rho[i]);
    double far = 0.0;
    Wave P = wave(k, omega / Vp[i], h[i], far);
    if (far != 0.0) P = library_wave(k, omega / Vp[i], h[i]);
    if (i == 0 && Liquid != 0) {
      liquid_step(P, r, R[0], R[1]);
      break;
    }
    far = 0.0;
    Wave S = wave(k, omega / Vs[i], h[i], far);
    if (far != 0.0) S = library_wave(k, omega / Vs[i], h[i]);
    solid_step(solid(P, S, omega, Vs[i], kappa, r), R[0], R[1], R[2], R[3], R[4]);
  }
  Value = -R[0];
}

namespace {

// The lane recursion, in one version per instruction set (the values are the
// same in each: no contraction, the same operations). ThreadSanitizer
// instruments the version resolver, which runs before its run time is up: that
// build keeps the default version only.
#if defined(__SANITIZE_THREAD__)
#define SWD_LANE_VERSIONS
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SWD_LANE_VERSIONS
#endif
#endif
#ifndef SWD_LANE_VERSIONS
#define SWD_LANE_VERSIONS [[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]]
#endif
SWD_LANE_VERSIONS void lanes_recursion(const double* k, int N, const double* h, const double* Vs,
                                       const double* Vp, const double* rho, double omega, double* Value,
                                       int Liquid) {
  alignas(64) double R[5][W];
  alignas(64) double far[W];
  {
    const double vp = Vp[N - 1], vs = Vs[N - 1], r = scaled_density(rho[N - 1]);
#pragma omp simd
    for (int l = 0; l < W; ++l) {
      half_space(k[l], k[l] * k[l], omega, vp, vs, r, R[0][l], R[1][l], R[2][l], R[3][l], R[4][l]);
      far[l] = 0.0;
    }
  }
  for (int i = N - 2; i >= 0; --i) {
    const double r = scaled_density(rho[i]);
    const double wp = omega / Vp[i], ws = omega / Vs[i], hi = h[i], vs = Vs[i];
    if (i == 0 && Liquid != 0) {
#pragma omp simd
      for (int l = 0; l < W; ++l) {
        double f = far[l];
        const Wave P = wave(k[l], wp, hi, f);
        liquid_step(P, r, R[0][l], R[1][l]);
        far[l] = f;
      }
      break;
    }
#pragma omp simd
    for (int l = 0; l < W; ++l) {
      double f = far[l];
      const Wave P = wave(k[l], wp, hi, f);
      const Wave S = wave(k[l], ws, hi, f);
      solid_step(solid(P, S, omega, vs, k[l] * k[l], r), R[0][l], R[1][l], R[2][l], R[3][l], R[4][l]);
      far[l] = f;
    }
  }
  for (int l = 0; l < W; ++l) {
    if (far[l] != 0.0) MATRIX_FUN(k[l], N, h, Vs, Vp, rho, omega, Value[l], Liquid);
    else Value[l] = -R[0][l];
  }
}

}  // namespace

void matrix_fun_lanes(const double* k, int N, const double* h, const double* Vs, const double* Vp,
                      const double* rho, double omega, double* Value, int Liquid) {
  lanes_recursion(k, N, h, Vs, Vp, rho, omega, Value, Liquid);
}

}  // namespace MCALCFIELDSSWD
