// Whole rows in vector lanes: the sines of the kernel reductions, and the
// polarisation ellipses and Biot-Savart fields of the near-wire rule. Built
// without contraction (CMakeLists), so that every version rounds alike.
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "mrs/mmrsprocedures.hpp"

namespace MMRSPROCEDURES {

namespace {

// pi/2 in three parts: two of 33 bits, so that k times each is exact for
// |k| < 2^20, and the rest to full precision (what its product rounds off and
// what it leaves out of pi/2, below 1e-36 |k| together, keep the reduced
// argument's relative accuracy next to the zeros); the polynomials of sin and
// cos on [-pi/4, pi/4].
constexpr double kTwoOverPi = 6.36619772367581382433e-01;
constexpr double kPio2a = 1.57079632673412561417e+00;
constexpr double kPio2b = 6.07710050630396597660e-11;
constexpr double kPio2c = 2.02226624879595063154e-21;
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

[[gnu::always_inline]] inline SinCos lane(double x) {
  const double t = x * kTwoOverPi + kRound;
  std::uint64_t n = 0;
  std::memcpy(&n, &t, sizeof n);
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

// The ellipse of one point (ELLIPDECOMP's arithmetic on real and imaginary
// parts); the axis only when u is set.
[[gnu::always_inline]] inline void ellipse(const double* b, const double* hx, const double* hy,
                                           const double* hz, double* alpha, double* beta, double* phase,
                                           double* ux, double* uy, double* uz, std::size_t i) {
  constexpr double c = double(0.70710677f);
  const std::size_t k = 2 * i;
  const double hr = b[0] * hx[k] + b[1] * hy[k] + b[2] * hz[k];
  const double hi = b[0] * hx[k + 1] + b[1] * hy[k + 1] + b[2] * hz[k + 1];
  const double pxr = hx[k] - b[0] * hr, pxi = hx[k + 1] - b[0] * hi;
  const double pyr = hy[k] - b[1] * hr, pyi = hy[k + 1] - b[1] * hi;
  const double pzr = hz[k] - b[2] * hr, pzi = hz[k + 1] - b[2] * hi;
  // i t, t = conj(a) b - conj(b) a summed as in ELLIPDECOMP: the real number
  // -2 (bz Im(conj(py) px) + bx Im(conj(pz) py) + by Im(conj(px) pz)).
  const double q = -2.0 * (b[2] * (pyr * pxi - pyi * pxr) + b[0] * (pzr * pyi - pzi * pyr) +
                           b[1] * (pxr * pzi - pxi * pzr));
  const double sgn = q > 0.0 ? 1.0 : (q < 0.0 ? -1.0 : 0.0);
  const double e = pxr * pxr + pxi * pxi + pyr * pyr + pyi * pyi + pzr * pzr + pzi * pzi;
  const double sr = pxr * pxr - pxi * pxi + pyr * pyr - pyi * pyi + pzr * pzr - pzi * pzi;
  const double si = 2.0 * (pxr * pxi + pyr * pyi + pzr * pzi);
  const double big = std::sqrt(sr * sr + si * si);
  const double a = c * std::sqrt(e + big);
  const double d = e - big;
  const double root = sgn * c * std::sqrt(std::fabs(d));
  alpha[k] = a;
  alpha[k + 1] = 0.0;
  beta[k] = d < 0.0 ? 0.0 : root;
  beta[k + 1] = d < 0.0 ? root : 0.0;
  const bool none = a == 0.0 || big == 0.0;
  // The principal square root of the unit number S / |S|.
  const double wr = none ? 1.0 : sr / big, wi = none ? 0.0 : si / big;
  const double up = std::sqrt(0.5 * std::fabs(1.0 + wr)), down = std::sqrt(0.5 * std::fabs(1.0 - wr));
  const double zr = wr >= 0.0 ? up : std::fabs(wi) / (2.0 * down);
  const double zi = wr >= 0.0 ? wi / (2.0 * up) : (std::signbit(wi) ? -down : down);
  phase[k] = zr;
  phase[k + 1] = zi;
  if (ux == nullptr) return;
  const double inv_a = none ? 0.0 : 1.0 / a;
  // Re(p conj(zeta)) / |zeta|^2 / a.
  const double n2 = zr * zr + zi * zi;
  const double f = inv_a / n2;
  ux[k] = (pxr * zr + pxi * zi) * f;
  ux[k + 1] = 0.0;
  uy[k] = (pyr * zr + pyi * zi) * f;
  uy[k + 1] = 0.0;
  uz[k] = (pzr * zr + pzi * zi) * f;
  uz[k + 1] = 0.0;
}

MRS_LANE_VERSIONS void ellipse_lanes(const double* b, const double* hx, const double* hy, const double* hz,
                                     double* alpha, double* beta, double* phase, double* ux, double* uy,
                                     double* uz, std::size_t n) {
  if (ux == nullptr) {
    for (std::size_t i = 0; i < n; ++i)
      ellipse(b, hx, hy, hz, alpha, beta, phase, nullptr, nullptr, nullptr, i);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) ellipse(b, hx, hy, hz, alpha, beta, phase, ux, uy, uz, i);
}

// The Biot-Savart field of one straight wire (its start, direction and
// length) at the points (x[i], y) of a plane `depth` below it, added.
MRS_LANE_VERSIONS void static_lanes(double x1, double y1, double c, double s, double length, double depth,
                                    const double* x, double y, double* hx, double* hy, double* hz,
                                    std::size_t n) {
  constexpr double kOneOverFourPi = 0.07957747154594767;
  const double dd = depth * depth;
  for (std::size_t i = 0; i < n; ++i) {
    const double qx = x[i] - x1, qy = y - y1;
    const double u = qx * c + qy * s, v = qy * c - qx * s;
    // G = integral over the wire of ds / ((u - s)^2 + rho^2)^(3/2), from its
    // ends a = L - u and b = u; beyond an end the two terms nearly cancel and
    // are taken as their difference.
    const double rho2 = v * v + dd, a = length - u, b = u;
    const double A = std::sqrt(a * a + rho2), B = std::sqrt(b * b + rho2);
    const double g = a * b >= 0.0 ? (a / A + b / B) / rho2 : (a - b) * (a + b) / (A * B * (a * B - b * A));
    const double h = -depth * g * kOneOverFourPi;
    hx[2 * i] -= s * h;
    hy[2 * i] += c * h;
    hz[2 * i] += v * g * kOneOverFourPi;
  }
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

namespace MMRSPROCEDURES {

void ELLIPSEROW(double Incl, double Decl, const std::complex<double>* Hx, const std::complex<double>* Hy,
                const std::complex<double>* Hz, std::complex<double>* Alpha, std::complex<double>* Beta,
                std::complex<double>* Phase, std::complex<double>* UX, std::complex<double>* UY,
                std::complex<double>* UZ, std::size_t N) {
  const double deg = 3.141592653589793 / 180.0;
  const double incl = Incl * deg, decl = Decl * deg;
  const double b[3] = {std::cos(incl) * std::cos(decl), -std::cos(incl) * std::sin(decl), std::sin(incl)};
  const auto d = [](const std::complex<double>* v) { return reinterpret_cast<const double*>(v); };
  const auto w = [](std::complex<double>* v) { return reinterpret_cast<double*>(v); };
  const bool axes = UX != nullptr && UY != nullptr && UZ != nullptr;
  ellipse_lanes(b, d(Hx), d(Hy), d(Hz), w(Alpha), w(Beta), w(Phase), axes ? w(UX) : nullptr,
                axes ? w(UY) : nullptr, axes ? w(UZ) : nullptr, N);
}

}  // namespace MMRSPROCEDURES

namespace MMRSPROCEDURES {

void STATICROW(std::span<const std::array<double, 4>> Wires, double Depth, std::span<const double> X,
               double Y, std::complex<double>* Hx, std::complex<double>* Hy, std::complex<double>* Hz) {
  const auto w = [](std::complex<double>* v) { return reinterpret_cast<double*>(v); };
  for (const auto& wire : Wires) {
    const double dx = wire[2] - wire[0], dy = wire[3] - wire[1], length = std::hypot(dx, dy);
    if (!(length > 0.0)) continue;
    static_lanes(wire[0], wire[1], dx / length, dy / length, length, Depth, X.data(), Y, w(Hx), w(Hy), w(Hz),
                 X.size());
  }
}

}  // namespace MMRSPROCEDURES
