// Late-time apparent resistivity of a loop source and its inverse.
#include "forward/tem/late_time_rhoa.hpp"

#include <cmath>

#include "numerics/physical_constants.hpp"

namespace MCALCFIELDSTEM {

namespace {
constexpr double kInvPi = 0.3183098861837907;
}  // namespace

double LATETIMERHOA(double t, double V, double A) {
  return kInvPi * std::pow(A / (20.0 * V), 2.0 / 3.0) * std::pow(phys::kMu0 / t, 5.0 / 3.0);
}

double LATETIMERHOA_1(double t, double rho, double A) {
  const double a = 1.0 / (phys::kPi * rho);
  const double b = phys::kMu0 / t;
  return (A / 20.0) * a * std::sqrt(a) * b * std::sqrt(b) * b;
}

}  // namespace MCALCFIELDSTEM
