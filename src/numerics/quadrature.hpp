// Adaptive quadrature of a real function over [a, b] with the 8-panel closed
// Newton-Cotes rule and Richardson correction (depth-first bisection, left half
// first, function values reused between levels, at most 5000 evaluations).
//
// Arguments:
//   f      : integrand, called with one abscissa
//   a, b   : limits (b < a allowed: the result changes sign)
//   abserr, relerr : absolute and relative tolerance (>= 0, not checked)
//   result : estimate of the integral
//   errest : error estimate (never below the resolution of result)
//   nofun  : number of calls of f (33 at least when a != b, 0 when a == b)
//   flag   : 0 when every subinterval met its tolerance; otherwise the integer
//            part counts the subintervals accepted at the maximum level (30,
//            lowered to 6 once the evaluation limit is passed) and the fraction
//            is the share of [a, b] left when the evaluation limit was passed.
//            +infinity when the result or the error estimate is not finite
//            (an integrand value was infinite or NaN).
// No state, no allocation: any number of integrations may run at once. The
// integrand reads further data from its own (thread-private) state.
#pragma once

#include <type_traits>
#include <utility>

namespace MCLASSICNUMERICS {

// Integrand with an opaque context, the form the kernel is compiled for.
using quanc8_integrand = double (*)(const double& x, void* context);

void QUANC8DOUBLE(quanc8_integrand f, void* context, double a, double b, double abserr, double relerr,
                  double& result, double& errest, int& nofun, double& flag);

// Plain function of one abscissa.
inline void QUANC8DOUBLE(double (*f)(const double&), double a, double b, double abserr, double relerr,
                         double& result, double& errest, int& nofun, double& flag) {
  QUANC8DOUBLE([](const double& x, void* ctx) { return reinterpret_cast<double (*)(const double&)>(ctx)(x); },
               reinterpret_cast<void*>(f), a, b, abserr, relerr, result, errest, nofun, flag);
}

// Any callable double(double), e.g. a lambda with captures.
template <class F>
requires(std::is_invocable_r_v<double, F&, const double&> &&
         !std::is_convertible_v<F, double (*)(const double&)>) void QUANC8DOUBLE(F&& f, double a, double b,
                                                                                 double abserr, double relerr,
                                                                                 double& result,
                                                                                 double& errest, int& nofun,
                                                                                 double& flag) {
  using Fn = std::remove_reference_t<F>;
  QUANC8DOUBLE([](const double& x, void* ctx) -> double { return (*static_cast<Fn*>(ctx))(x); },
               const_cast<void*>(static_cast<const void*>(&f)), a, b, abserr, relerr, result, errest, nofun,
               flag);
}

}  // namespace MCLASSICNUMERICS
