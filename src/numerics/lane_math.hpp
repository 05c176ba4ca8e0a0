// Exponential and sine/cosine in branch-free forms for loops over lanes of
// independent values: inlined into a `#pragma omp simd` loop they vectorise
// (the library's scalar calls do not). Only IEEE additions, multiplications and
// bit moves, so a value rounds the same in every lane and on every instruction
// set, as long as the including file is built without contraction into fused
// multiply-adds (-ffp-contract=off). The exponential within 1 ulp of the exact
// value, sine and cosine within 1.5 ulp, over the ranges stated; outside them
// the callers use the library.
#pragma once

#include <bit>
#include <cstdint>

namespace lanes {

// round(x) as a double and as an integer for |x| < 2^51: adding 1.5 * 2^52
// leaves the integer in the low bits of the mantissa.
inline constexpr double kRoundShift = 0x1.8p52;

[[gnu::always_inline]] inline std::int64_t shifted_integer(double shifted) {
  return std::bit_cast<std::int64_t>(shifted) - std::bit_cast<std::int64_t>(kRoundShift);
}

// exp(x) for -700 <= x <= 700: x = n ln2 + r with |r| <= ln2 / 2 (ln2 in two
// parts, the first with 11 trailing zero bits so that n ln2_hi is exact), the
// Taylor polynomial of degree 13 in r (remainder < 5e-18), times 2^n.
[[gnu::always_inline]] inline double exp(double x) {
  constexpr double kLog2e = 1.4426950408889634;
  constexpr double kLn2Hi = 0x1.62e42fee00000p-1, kLn2Lo = 0x1.a39ef35793c76p-33;
  const double t = x * kLog2e + kRoundShift;
  const double n = t - kRoundShift;
  const double r = (x - n * kLn2Hi) - n * kLn2Lo;
  // Estrin's scheme: the terms in pairs, then by r^2, r^4, r^8 (a short
  // dependency chain, so that several lanes' exponentials overlap).
  const double r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
  // Only the last addition is at the magnitude of the result.
  const double q0 = r2 * (0.5 + r * (1.0 / 6.0));
  const double q1 = (1.0 / 24.0 + r * (1.0 / 120.0)) + r2 * (1.0 / 720.0 + r * (1.0 / 5040.0));
  const double q2 = (1.0 / 40320.0 + r * (1.0 / 362880.0)) + r2 * (1.0 / 3628800.0 + r * (1.0 / 39916800.0));
  const double q3 = 1.0 / 479001600.0 + r * (1.0 / 6227020800.0);
  const double p = 1.0 + (r + ((q0 + r4 * q1) + r8 * (q2 + r4 * q3)));
  const std::int64_t scale = (shifted_integer(t) + 1023) << 52;
  return p * std::bit_cast<double>(scale);
}

// Largest |x| for which sincos reduces exactly (the quadrant count times the
// first two parts of pi/2 stays exact).
inline constexpr double kSinCosRange = 1e5;

// sin(x) and cos(x) for |x| <= kSinCosRange: x = q pi/2 + r with |r| <= pi/4
// (pi/2 in three parts, the first two of 33 bits), Taylor polynomials of degree
// 17 and 16 in r (remainders < 1e-19), the quadrant q mod 4 by bit operations.
[[gnu::always_inline]] inline void sincos(double x, double& s, double& c) {
  constexpr double kTwoOverPi = 0.63661977236758134;
  constexpr double kP1 = 0x1.921fb544p0, kP2 = 0x1.0b4611a6p-34, kP3 = 0x1.3198a2e037073p-69;
  const double t = x * kTwoOverPi + kRoundShift;
  const double q = t - kRoundShift;
  // r = a - b rounded; c the rest of x - q pi/2 (the rounding error of r, exact
  // by the two-sum of a and b, and the third part), taken in at first order.
  const double a0 = x - q * kP1, b0 = q * kP2;
  const double r = a0 - b0;
  const double cr0 = ((a0 - r) - b0) - q * kP3;
  // Estrin's scheme in w = r^2 (see exp).
  const double w = r * r, w2 = w * w, w4 = w2 * w2;
  constexpr double s0 = 1.0 / 6.0, s1 = -1.0 / 120.0, s2 = 1.0 / 5040.0, s3 = -1.0 / 362880.0;
  constexpr double s4 = 1.0 / 39916800.0, s5 = -1.0 / 6227020800.0, s6 = 1.0 / 1307674368000.0;
  constexpr double s7 = -1.0 / 355687428096000.0;
  const double ps = ((s0 + w * s1) + w2 * (s2 + w * s3)) + w4 * ((s4 + w * s5) + w2 * (s6 + w * s7));
  const double sr = r - r * w * ps;
  constexpr double c0 = 1.0 / 24.0, c1 = -1.0 / 720.0, c2 = 1.0 / 40320.0, c3 = -1.0 / 3628800.0;
  constexpr double c4 = 1.0 / 479001600.0, c5 = -1.0 / 87178291200.0, c6 = 1.0 / 20922789888000.0;
  const double pc = ((c0 + w * c1) + w2 * (c2 + w * c3)) + w4 * ((c4 + w * c5) + w2 * c6);
  const double cr = 1.0 - (0.5 * w - w2 * pc);
  const double sx = sr + cr0 * cr, cx = cr - cr0 * sr;
  // Quadrant by bit operations only (no 64-bit integer comparisons, which the
  // base instruction set cannot vectorise): odd q swaps sin and cos, bit 1 of
  // q (of q + 1) flips the sign of the sine (of the cosine).
  const std::int64_t k = shifted_integer(t);
  const std::int64_t swap = -(k & 1);
  const std::int64_t is = std::bit_cast<std::int64_t>(sx), ic = std::bit_cast<std::int64_t>(cx);
  const std::int64_t a = (is & ~swap) | (ic & swap), b = (ic & ~swap) | (is & swap);
  s = std::bit_cast<double>(a ^ ((k & 2) << 62));
  c = std::bit_cast<double>(b ^ (((k + 1) & 2) << 62));
}

}  // namespace lanes
