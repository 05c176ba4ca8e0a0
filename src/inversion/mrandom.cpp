// Random numbers of the sampler: L'Ecuyer's combined multiplicative
// congruential uniform generator and Leva's ratio-of-uniforms normal deviate.
#include "inversion/mrandom.hpp"

#include <cmath>
#include <ctime>

namespace MRANDOM {

namespace {
constexpr std::uint64_t kM1 = 2147483563, kM2 = 2147483399;
}

void TUNIFORM::seed(std::uint64_t seed1, std::uint64_t seed2) {
  // The mapping gives 1..m−1: seed m becomes 1 again, and seed 0 wraps to the largest 64-bit value
  // before it is reduced.
  S1.seed(static_cast<std::uint32_t>(1 + (seed1 - 1) % (kM1 - 1)));
  S2.seed(static_cast<std::uint32_t>(1 + (seed2 - 1) % (kM2 - 1)));
}

void TUNIFORM::seed_from_clock() {
  const auto seconds = static_cast<std::uint64_t>(std::time(nullptr));
  const auto millis = static_cast<std::uint64_t>(1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC);
  seed(seconds, millis + 1);
}

std::int64_t TUNIFORM::next_z() {
  // The difference is taken in signed 64 bits because it can be negative: 5 − 8 = −3 becomes
  // 2147483559.
  const std::int64_t z = static_cast<std::int64_t>(S1()) - static_cast<std::int64_t>(S2());
  return z < 1 ? z + 2147483562 : z;
}

float RANDOM_NORMAL(TUNIFORM& g) {
  for (;;) {
    const float u = g.uniform_float();
    const float w = g.uniform_float();
    const float v = 1.7156f * (w - 0.5f);
    const float x = u - 0.449871f;
    const float y = std::abs(v) + 0.386595f;
    const float q = x * x + y * (0.19600f * y - 0.25472f * x);
    // The two bounds on q settle most pairs cheaply; the logarithm is needed only between them. u
    // is above 0, so the quotient and the logarithm are finite.
    if (q < 0.27597f) return v / u;
    if (q > 0.27846f) continue;
    if (v * v < -4.0f * u * u * std::log(u)) return v / u;
  }
}

}  // namespace MRANDOM
