// Filter kernels and the two-filter convolutions of the receiver low-pass chain.
#include "forward/tem/mfilterfunctions.hpp"

#include <cassert>
#include <cmath>
#include <string>

#include "driver/merror.hpp"
#include "numerics/quadrature.hpp"

namespace MFILTERFUNCTIONS {

namespace {

// Evaluates the time response of one or two low-pass filters at a single time, from a flat vector
// holding the filter count and then three numbers per filter. A single filter uses a closed form;
// two are combined by numerical integration of the product of their kernels over 0 to t. Each
// filter has an impulse kernel and a step-off kernel, and the two public convolutions differ only
// in which of them the first filter gets. Bad counts, orders or dampings end in a fatal exit.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kAbsTol = 1e-10;  // quadrature tolerances of both convolutions
constexpr double kRelTol = 1e-3;

[[noreturn]] void fail(const std::string& message) { MERROR::FATALEXIT(message, 1); }

void check_damping(double z) {
  if (z > 1.0 || z < 0.0) fail("Damping factor for RLC filter has to be 0<=F<=1");
}

struct filter {
  int type;
  TFILTERPAR par;
};

// Filter k (1-based) of the filter vector.
filter filter_of(std::span<const double> Filterpar, int k) {
  // Filter 1 sits in entries 1 to 3 and filter 2 in entries 4 to 6, so the vector needs 4 or 7
  // entries.
  const std::size_t o = 3 * static_cast<std::size_t>(k - 1);
  assert(Filterpar.size() >= o + 4);
  return {static_cast<int>(std::lround(Filterpar[o + 1])), {kTwoPi * Filterpar[o + 2], Filterpar[o + 3]}};
}

// Number of filters of the vector; fatal unless 1 or 2.
int filter_count(std::span<const double> Filterpar, const char* routine) {
  const int n = static_cast<int>(std::lround(Filterpar[0]));
  if (n > 2) fail("More than 2 filters for synthetic system response");
  if (n < 1) fail(std::string("No filters in Filterpar in ") + routine);
  return n;
}

// One of the two kernels of a filter of a chain, by its type.
filter_kernel chain_kernel(const filter& f, int k, filter_kernel butterworth, filter_kernel rlc,
                           const char* routine) {
  // Only types 0 and 1 have a kernel here; any other type is fatal in a chain, while a lone filter
  // of such a type yields 1.0.
  if (f.type == 0) return butterworth;
  if (f.type == 1) return rlc;
  fail("Filter " + std::to_string(k) + " of a chain of two has type " + std::to_string(f.type) +
       ", which has no time-domain response, in " + routine);
}

// ∫₀ᵗ k1(τ) k2(t − τ) dτ of filters 1 and 2 of the vector.
double chain(double t, std::span<const double> Filterpar, filter_kernel first_butterworth,
             filter_kernel first_rlc, const char* routine) {
  const filter f1 = filter_of(Filterpar, 1), f2 = filter_of(Filterpar, 2);
  const filter_kernel k1 = chain_kernel(f1, 1, first_butterworth, first_rlc, routine);
  // The second filter takes its impulse kernel in both convolutions; only the first one's kernel
  // is chosen by the caller.
  const filter_kernel k2 = chain_kernel(f2, 2, BUTTERFILTER, GAUSSFILTER, routine);
  double result = 0.0, errest = 0.0, flag = 0.0;
  int nofun = 0;
  MCLASSICNUMERICS::QUANC8DOUBLE(
      [&](const double& tau) { return CONVFILTERSKERNEL(tau, t, k1, f1.par, k2, f2.par); }, 0.0, t, kAbsTol,
      kRelTol, result, errest, nofun, flag);
  // A nonzero flag means the quadrature missed its tolerance somewhere, so such a value is not
  // passed on.
  if (flag != 0.0) fail(std::string("Error in integration routine called in ") + routine);
  return result;
}

}  // namespace

// The parameter p is the order and must equal 1 or 2 exactly. Both forms integrate to 1 over time,
// so a constant signal passes unchanged. Negative times return before the order is checked.
double BUTTERFILTER(double t, const TFILTERPAR& par) {
  if (t < 0.0) return 0.0;
  const double w = par.w;
  if (par.p == 1.0) return w * std::exp(-w * t);
  if (par.p == 2.0) {
    const double a = w * t / kSqrt2;
    return kSqrt2 * w * std::exp(-a) * std::sin(a);
  }
  fail("Butterworth filter not implemented (Only 1st and 2nd order) in function ButterFilter");
}

// One minus the running integral of BUTTERFILTER, so its slope is minus that kernel; a change to
// one needs the matching change in the other. It falls from 1 at t = 0, and first order at w t = 1
// gives 0.368.
double BUTTERFILTERSTEPCONV(double t, const TFILTERPAR& par) {
  if (t < 0.0) return 1.0;
  const double w = par.w;
  if (par.p == 1.0) return std::exp(-w * t);
  if (par.p == 2.0) {
    const double a = w * t / kSqrt2;
    return std::exp(-a) * (std::cos(a) + std::sin(a));
  }
  fail("Butterworth filter not implemented (Only 1st and 2nd order) in function ButterFilterStepConv");
}

// A damped second-order (RLC) response with p as damping, checked even for negative times. Damping
// 1 has its own form because s would be 0 and divide by zero. For z = 0.6, s is 0.8 and the factor
// in front is 1.25 w.
double GAUSSFILTER(double t, const TFILTERPAR& par) {
  const double z = par.p, w = par.w;
  check_damping(z);
  if (t < 0.0) return 0.0;
  if (z == 1.0) return w * w * t * std::exp(-w * t);
  const double s = std::sqrt(1.0 - z * z);
  return w / s * std::exp(-z * w * t) * std::sin(s * w * t);
}

// Step-off partner of GAUSSFILTER, with the same split at damping 1; it starts at 1 with zero
// slope.
double GAUSSFILTERSTEPCONV(double t, const TFILTERPAR& par) {
  const double z = par.p, w = par.w;
  check_damping(z);
  if (t < 0.0) return 1.0;
  if (z == 1.0) return (1.0 + w * t) * std::exp(-w * t);
  const double s = std::sqrt(1.0 - z * z);
  return std::exp(-z * w * t) * (std::cos(s * w * t) + z / s * std::sin(s * w * t));
}

void CONVOLVEFILTERSTD(double t, double& result, std::span<const double> Filterpar) {
  if (filter_count(Filterpar, "ConvolveFiltersTD") == 1) {
    const filter f = filter_of(Filterpar, 1);
    result = f.type == 0 ? BUTTERFILTER(t, f.par) : f.type == 1 ? GAUSSFILTER(t, f.par) : 1.0;
    return;
  }
  result = chain(t, Filterpar, BUTTERFILTER, GAUSSFILTER, "ConvolveFiltersTD");
}

void CONVOLVESTEPFILTERSTD(double t, double& result, std::span<const double> Filterpar) {
  if (filter_count(Filterpar, "ConvolveStepFiltersTD") == 1) {
    const filter f = filter_of(Filterpar, 1);
    result = f.type == 0 ? BUTTERFILTERSTEPCONV(t, f.par) : f.type == 1 ? GAUSSFILTERSTEPCONV(t, f.par) : 1.0;
    return;
  }
  result = chain(t, Filterpar, BUTTERFILTERSTEPCONV, GAUSSFILTERSTEPCONV, "ConvolveStepFiltersTD");
}

}  // namespace MFILTERFUNCTIONS
