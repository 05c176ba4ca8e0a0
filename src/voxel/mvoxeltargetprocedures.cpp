// The per-type functions of the voxel norms and interpolations.
#include "voxel/mvoxeltargetprocedures.hpp"

#include <cmath>
#include <cstddef>

#include "driver/merror.hpp"

namespace MVOXELTARGETPROCEDURES {

namespace {

// The inverse-distance functions need their order settings.
void require_settings(std::span<const SETTINGITEM> values, std::size_t n) {
  // Only a minimum is enforced, so longer setting lists pass. It has to run before any indexing,
  // because a span's operator[] does not check its range.
  if (values.size() < n)
    MERROR::FATALEXIT("Error in calling Inverse Distance: the order must be present in the function call", 1);
}

double inverse_distance(double x1, double y1, double z1, double x2, double y2, double z2, double p) {
  // The 1e-4 keeps d2 above zero when both points coincide: with p = 2 the weight there is 1 /
  // 1e-4 = 10000 instead of a division by zero.
  const double d2 = (x1 - x2) * (x1 - x2) + 1e-4 + (y1 - y2) * (y1 - y2) + (z1 - z2) * (z1 - z2);
  // d2 is already a squared distance, so half the order goes into the power and no square root is
  // needed.
  return 1.0 / std::pow(d2, 0.5 * p);
}

// Order of the depth-dependent inverse distance at depth z: p1 above d1, p2
// below d2, and between them linear in f(z).
template <class F>
double order_at_depth(std::span<const SETTINGITEM> values, double z, F f) {
  const double p1 = values[0].Value, p2 = values[1].Value, d1 = values[2].Value, d2 = values[3].Value;
  if (z < d1) return p1;
  if (z > d2) return p2;
  // With d1 < d2 both limits themselves land here and give exactly p1 and p2, so the order has no
  // jump. For p1 = 1, p2 = 3, d1 = 10, d2 = 1000 and z = 100, a log10 f gives 1 + 2 · (2 − 1) / (3
  // − 1) = 2.
  return p1 + (p2 - p1) * (f(z) - f(d1)) / (f(d2) - f(d1));
}

}  // namespace

double IDENTITY(double, double, std::span<const SETTINGITEM>) { return 1.0; }

// The 1e-6 caps the factor at 1000 for a zero residual. For r2/s2 = 100 the factor is about 0.1,
// so the weighted term is about 10, which is |r|/s.
double L1(double r2, double s2, std::span<const SETTINGITEM>) { return 1.0 / std::sqrt(r2 / s2 + 1e-6); }

// The weighted term levels off below 1: r2/s2 = 99 gives the factor 0.01 and a term of 0.99, so
// large residuals hardly add more.
double MINIMUMSUPPORT(double r2, double s2, std::span<const SETTINGITEM>) { return 1.0 / (r2 / s2 + 1.0); }

double STD(double s, std::span<const SETTINGITEM>, const int*) { return s; }

double RESCALEDSTD(double s, std::span<const SETTINGITEM> values, const int*) { return s * values[0].Value; }

double RESCALEDEDGESTD(double s, std::span<const SETTINGITEM> values, const int* edge) {
  const double f = values[0].Value;
  if (edge == nullptr) return s * f;
  const int k = *edge;
  // Integer powers, as the definition has them: a negative level gives s·F^k.
  const int kf = k < 1 ? k : 1, kp = k - 1 > 0 ? k - 1 : 0;
  // With F = 2 and P = 0.5, level 3 gives s · 2 · 0.25 = s/2, level 1 gives 2s as without an edge,
  // and level 0 gives s.
  return s * std::pow(f, kf) * std::pow(values[1].Value, kp);
}

double NEARESTNEIGHBOUR(double, double, double, double, double, double, std::span<const SETTINGITEM>) {
  return 1.0;
}

double INVERSEDISTANCE(double x1, double y1, double z1, double x2, double y2, double z2,
                       std::span<const SETTINGITEM> values) {
  require_settings(values, 1);
  return inverse_distance(x1, y1, z1, x2, y2, z2, values[0].Value);
}

double INVERSEDISTANCEORD1ORD2DPT1DPT2NXNYNZ(double x1, double y1, double z1, double x2, double y2, double z2,
                                             std::span<const SETTINGITEM> values) {
  require_settings(values, 4);
  const double p = order_at_depth(values, z2, [](double z) { return z; });
  return inverse_distance(x1, y1, z1, x2, y2, z2, p);
}

double INVERSEDISTANCEORD1ORD2DPT1DPT2NXNYNZLOG(double x1, double y1, double z1, double x2, double y2,
                                                double z2, std::span<const SETTINGITEM> values) {
  require_settings(values, 4);
  // The logarithm is taken only for depths from d1 to d2, so a z2 above d1 never reaches it; d1
  // itself must be positive.
  const double p = order_at_depth(values, z2, [](double z) { return std::log10(z); });
  return inverse_distance(x1, y1, z1, x2, y2, z2, p);
}

}  // namespace MVOXELTARGETPROCEDURES
