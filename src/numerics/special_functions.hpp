// Guarded exponentials, a guarded complex tanh, the NaN test, Bessel functions
// of real argument, integer factorials, axis rotation matrices and standard
// normal deviates.
//
// The exponential guard clamps the (real part of the) argument to [-300, 300]
// so that the layered-earth kernels never overflow or underflow; exp(300) is
// about 1.9e130. All functions except GASDEV are pure and thread-safe; the hot
// ones are inline here.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>

// exp(x) with x clamped to [-300, 300]; NaN gives NaN.
inline double SREXP(double x) {
  if (x > 300.0) x = 300.0;
  else if (x < -300.0) x = -300.0;
  return std::exp(x);
}

// Second copy of SREXP (same result), kept under its own name for its callers.
inline double EXPC(double x) { return SREXP(x); }

// Complex exp(z) with the guard: Re z > 300 gives exp(300) and Re z < -300
// gives exp(-300), the imaginary part dropped in both cases; otherwise exp(z).
// A NaN real part passes through to exp(z). exp(+-0 +- 0i) = 1 +- 0i without
// the library call (the kernels often ask for a source or receiver on an
// interface).
inline std::complex<double> SCEXP(std::complex<double> z) {
  if (z.real() > 300.0) return {std::exp(300.0), 0.0};
  if (z.real() < -300.0) return {std::exp(-300.0), 0.0};
  if (z.real() == 0.0 && z.imag() == 0.0) return {1.0, z.imag()};
  return std::exp(z);
}

// Guarded complex tanh and exp of z.
//   ez   : exp(z'), where z' = (+-300, 0) when |Re z| > 300 (sign of Re z), else z
//   tanhz: (-1, 0) for Re z < -40, (1, 0) for Re z > 40, else
//          (e - 1/e) / (e + 1/e) with e = ez and 1/e = conj(e) / |e|^2.
inline void SCTANH(std::complex<double> z, std::complex<double>& tanhz, std::complex<double>& ez) {
  const double re = z.real();
  if (std::abs(re) > 300.0) z = {re < 0.0 ? -300.0 : 300.0, 0.0};
  ez = std::exp(z);
  if (std::abs(re) > 40.0) {
    tanhz = {re < 0.0 ? -1.0 : 1.0, 0.0};
    return;
  }
  const std::complex<double> inv = std::conj(ez) / std::norm(ez);
  tanhz = (ez - inv) / (ez + inv);
}

// True when x is NaN (x differs from itself).
inline bool DISNAN(double x) { return x != x; }

// Bessel functions of real argument by the polynomial approximations of
// Abramowitz & Stegun, Handbook of Mathematical Functions, 9.8.1 - 9.8.8.
// Stated absolute errors: I0 1.6e-7 (|x| < 3.75), I1/x 8e-9 (|x| < 3.75),
// K0 1e-8 and x K1 8e-9 (x <= 2); for the large-argument branches the errors
// 1.9e-7 (I0, K0) and 2.2e-7 (I1, K1) are of the scaled forms
// sqrt(x) exp(-x) I(x) and sqrt(x) exp(x) K(x).

// I0(x), even in x.
inline double BESSI0(double x) {
  const double ax = std::abs(x);
  if (ax < 3.75) {
    const double t = x / 3.75, y = t * t;
    return 1.0 + y * (3.5156229 +
                      y * (3.0899424 + y * (1.2067492 + y * (0.2659732 + y * (0.0360768 + y * 0.0045813)))));
  }
  const double y = 3.75 / ax;
  return (std::exp(ax) / std::sqrt(ax)) *
         (0.39894228 +
          y * (0.01328592 +
               y * (0.00225319 +
                    y * (-0.00157565 +
                         y * (0.00916281 +
                              y * (-0.02057706 + y * (0.02635537 + y * (-0.01647633 + y * 0.00392377))))))));
}

// I1(x), odd in x.
inline double BESSI1(double x) {
  const double ax = std::abs(x);
  if (ax < 3.75) {
    const double t = x / 3.75, y = t * t;
    return x * (0.5 + y * (0.87890594 +
                           y * (0.51498869 +
                                y * (0.15084934 + y * (0.02658733 + y * (0.00301532 + y * 0.00032411))))));
  }
  const double y = 3.75 / ax;
  const double r =
      (std::exp(ax) / std::sqrt(ax)) *
      (0.39894228 +
       y * (-0.03988024 +
            y * (-0.00362018 +
                 y * (0.00163801 +
                      y * (-0.01031555 +
                           y * (0.02282967 + y * (-0.02895312 + y * (0.01787654 + y * -0.00420059))))))));
  return x < 0.0 ? -r : r;
}

// K0(x), x > 0 (not checked).
inline double BESSK0(double x) {
  if (x <= 2.0) {
    const double y = x * x / 4.0;
    return -std::log(x / 2.0) * BESSI0(x) +
           (-0.57721566 +
            y * (0.42278420 +
                 y * (0.23069756 + y * (0.03488590 + y * (0.00262698 + y * (0.00010750 + y * 0.00000740))))));
  }
  const double y = 2.0 / x;
  return (std::exp(-x) / std::sqrt(x)) *
         (1.25331414 +
          y * (-0.07832358 +
               y * (0.02189568 + y * (-0.01062446 + y * (0.00587872 + y * (-0.00251540 + y * 0.00053208))))));
}

// K1(x), x > 0 (not checked).
inline double BESSK1(double x) {
  if (x <= 2.0) {
    const double y = x * x / 4.0;
    return std::log(x / 2.0) * BESSI1(x) +
           (1.0 / x) *
               (1.0 + y * (0.15443144 + y * (-0.67278579 +
                                             y * (-0.18156897 +
                                                  y * (-0.01919402 + y * (-0.00110404 + y * -0.00004686))))));
  }
  const double y = 2.0 / x;
  return (std::exp(-x) / std::sqrt(x)) *
         (1.25331414 +
          y * (0.23498619 + y * (-0.03655620 +
                                 y * (0.01504268 + y * (-0.00780353 + y * (0.00325614 + y * -0.00068245))))));
}

// J1(x), odd in x: a rational approximation for |x| < 8 and the asymptotic
// form sign(x) sqrt(2/(pi |x|)) (cos(phi) A - (8/|x|) sin(phi) B),
// phi = |x| - 3 pi / 4, for |x| >= 8. Absolute error about 1e-8.
inline double BESSJ1(double x) {
  const double ax = std::abs(x);
  if (ax < 8.0) {
    const double y = x * x;
    const double p = x *
                     (72362614232.0 +
                      y * (-7895059235.0 +
                           y * (242396853.1 + y * (-2972611.439 + y * (15704.48260 + y * -30.16036606)))));
    const double q = 144725228442.0 +
                     y * (2300535178.0 + y * (18583304.74 + y * (99447.43394 + y * (376.9991397 + y))));
    return p / q;
  }
  const double z = 8.0 / ax, y = z * z, phi = ax - 2.356194491;
  const double pa = 1.0 +
                    y * (0.183105e-2 + y * (-0.3516396496e-4 + y * (0.2457520174e-5 + y * -0.240337019e-6)));
  const double pb = 0.04687499995 + y * (-0.2002690873e-3 +
                                         y * (0.8449199096e-5 + y * (-0.88228987e-6 + y * 0.105787412e-6)));
  const double r = std::sqrt(0.636619772 / ax) * (std::cos(phi) * pa - z * std::sin(phi) * pb);
  return x < 0.0 ? -r : r;
}

// n! in 32-bit integers; 1 for n < 1. Exact up to n = 12; a larger n, whose
// factorial does not fit, ends the run through the fatal-error exit.
int FACTORIAL(int n);

// n!/l! = (l+1) (l+2) ... n in 32-bit integers; 1 when l >= n. A product above
// 2147483647 ends the run through the fatal-error exit.
int FACTORIALUL(int n, int l);

// Right-handed rotation by theta (rad) about coordinate axis 1 (x), 2 (y) or
// 3 (z): R[row][column], so that R v rotates the vector v. Any other axis value
// gives the zero matrix.
void ROTATIONMATRIX(double theta, int axis, double R[3][3]);

// One step of the 32-bit linear congruential generator of a seed variable:
// seed <- 69069 seed + 1 (mod 2^32), returning (seed >> 8) 2^-24 (logical
// shift of the 32 bits), a single-precision value in [0, 1) with 24 bits.
inline float lcg_uniform(int& seed) {
  const std::uint32_t s = 69069u * static_cast<std::uint32_t>(seed) + 1u;
  seed = static_cast<int>(s);
  return static_cast<float>(s >> 8) * 0x1p-24f;
}

// Standard normal deviate in single precision by the polar Box-Muller method,
// uniforms from lcg_uniform(seed). Each draw yields two deviates: one is
// returned, the other held for the next call, whatever seed variable that call
// passes (the seed is then not advanced). The held deviate is process-wide
// state, empty at start; calls are serialised by a lock, but the sequence is
// only meaningful from one thread (the output writers call it on the main
// thread).
float GASDEV(int& seed);

// Drops the held deviate of GASDEV, so that the next call starts a new pair
// (tests that need a reproducible sequence).
void RESETGASDEV();
