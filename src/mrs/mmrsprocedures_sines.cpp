// Sines of many arguments at once for the kernel reductions, in vector lanes.
// Built without contraction (CMakeLists), so that every version rounds alike.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "mrs/mmrsprocedures.hpp"

namespace MMRSPROCEDURES {

namespace {

// pi/2 in three parts of 33 bits each, so that k times a part is exact for
// |k| < 2^20, and the polynomials of sin and cos on [-pi/4, pi/4].
constexpr double kTwoOverPi = 6.36619772367581382433e-01;
constexpr double kPio2a = 1.57079632673412561417e+00;
constexpr double kPio2b = 6.07710050630396597660e-11;
constexpr double kPio2c = 2.02226624871116645580e-21;
constexpr double kS1 = -1.66666666666666324348e-01, kS2 = 8.33333333332248946124e-03,
                 kS3 = -1.98412698298579493134e-04, kS4 = 2.75573137070700676789e-06,
                 kS5 = -2.50507602534068634195e-08, kS6 = 1.58969099521155010221e-10;
constexpr double kC1 = 4.16666666666666019037e-02, kC2 = -1.38888888888741095749e-03,
                 kC3 = 2.48015872894767294178e-05, kC4 = -2.75573143513906633035e-07,
                 kC5 = 2.08757232129817482790e-09, kC6 = -1.13596475577881948265e-11;
// Adding and taking off 1.5 * 2^52 rounds to an integer; its low bits are the
// quadrant.
constexpr double kRound = 6755399441055744.0;
// Arguments beyond this go to std::sin.
constexpr double kLaneLimit = 1e6;

struct SinCos {
  double s, c;
};

inline SinCos lane(double x) {
  const double t = x * kTwoOverPi + kRound;
  const std::uint64_t n = std::bit_cast<std::uint64_t>(t);
  const double k = t - kRound;
  const double r = ((x - k * kPio2a) - k * kPio2b) - k * kPio2c;
  const double z = r * r;
  const double s = r + r * z * (kS1 + z * (kS2 + z * (kS3 + z * (kS4 + z * (kS5 + z * kS6)))));
  const double c = 1.0 - 0.5 * z + z * z * (kC1 + z * (kC2 + z * (kC3 + z * (kC4 + z * (kC5 + z * kC6)))));
  const bool odd = (n & 1U) != 0U, neg = (n & 2U) != 0U;
  const double sv = odd ? c : s, cv = odd ? -s : c;
  return {neg ? -sv : sv, neg ? -cv : cv};
}

// ThreadSanitizer instruments the version resolver, which runs before its run
// time is up: that build keeps the default version only.
#if defined(__SANITIZE_THREAD__)
#define MRS_LANE_VERSIONS
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MRS_LANE_VERSIONS
#endif
#endif
#ifndef MRS_LANE_VERSIONS
#define MRS_LANE_VERSIONS [[gnu::target_clones("arch=x86-64-v3", "default")]]
#endif
MRS_LANE_VERSIONS bool lanes(const double* x, double* s, double* c, std::size_t n) {
  std::size_t beyond = 0;
  for (std::size_t i = 0; i < n; ++i) beyond += std::fabs(x[i]) < kLaneLimit ? 0U : 1U;
  if (beyond != 0) return false;
  if (c == nullptr) {
    for (std::size_t i = 0; i < n; ++i) s[i] = lane(x[i]).s;
    return true;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const SinCos v = lane(x[i]);
    s[i] = v.s;
    c[i] = v.c;
  }
  return true;
}

}  // namespace

void SINES(const double* X, double* S, double* C, std::size_t N) {
  if (lanes(X, S, C, N)) return;
  for (std::size_t i = 0; i < N; ++i) {
    S[i] = std::sin(X[i]);
    if (C != nullptr) C[i] = std::cos(X[i]);
  }
}

}  // namespace MMRSPROCEDURES
