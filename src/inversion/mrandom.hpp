// Random numbers of the sampler: the combined multiplicative congruential
// uniform generator of L'Ecuyer (1988, Comm. ACM 31, 742) and a standard
// normal deviate by the ratio-of-uniforms method of Leva (1992, ACM TOMS 18,
// 449). The generator is a record that the caller owns and passes down (one per
// chain), never hidden state.
#pragma once

#include <cstdint>
#include <random>
#include <span>

namespace MRANDOM {

// s1 <- 40014 s1 mod 2147483563, s2 <- 40692 s2 mod 2147483399 per draw, and
// z = s1 − s2 (+2147483562 when below 1), 1 <= z <= 2147483562.
struct TUNIFORM {
  std::linear_congruential_engine<std::uint32_t, 40014, 0, 2147483563> S1{1};
  std::linear_congruential_engine<std::uint32_t, 40692, 0, 2147483399> S2{1};

  TUNIFORM() = default;
  // Seeds 1..m−1 of each component (other values are mapped into that range).
  TUNIFORM(std::uint64_t seed1, std::uint64_t seed2) { seed(seed1, seed2); }
  void seed(std::uint64_t seed1, std::uint64_t seed2);
  // Seeds from the clock: the calendar seconds and the process's CPU
  // milliseconds.
  void seed_from_clock();

  std::int64_t next_z();
  // z / 2147483563: strictly between 0 and 1.
  double uniform() { return static_cast<double>(next_z()) / 2147483563.0; }
  // float(z)·2⁻³¹: above 0 and at most 1.
  float uniform_float() { return static_cast<float>(next_z()) * 4.656612873077393e-10f; }
  // One double deviate per element of v, in order.
  void fill(std::span<double> v) {
    for (double& x : v) x = uniform();
  }
};

// A standard normal deviate (single precision) from pairs of single-precision
// uniform deviates of g.
float RANDOM_NORMAL(TUNIFORM& g);

}  // namespace MRANDOM
