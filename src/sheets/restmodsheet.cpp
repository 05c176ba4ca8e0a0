#include "sheets/restmodsheet.hpp"

#include <cmath>

namespace RESTMODSHEET {

namespace {
// Thickness below which the host has no overburden: the single-precision 1e-7.
constexpr double kNoOverburden = double(1e-7f);
}  // namespace

void HFILTER() {
  SHEETSTATE& S = SheetState();
  S.SheetHankelN = kHankelN;
  S.SheetHankelShift = kHankelShift;
  S.SheetHankelWeights = kHankelWeights;
}

std::complex<double> CEXPCSHEET(std::complex<double> z) {
  const double a = std::abs(z.real());
  if (a > 70.0) return {0.0, 0.0};
  if (a > 1e-7) return std::exp(z);
  return {1.0 + z.real(), z.imag()};
}

void RTESHEET(std::complex<double>& R, double lambda, std::complex<double> u1, std::complex<double> u2,
              double d) {
  const std::complex<double> ra = (u1 - lambda) / (u1 + lambda);
  if (d < kNoOverburden) {
    R = ra;
    return;
  }
  const std::complex<double> rb = (u2 - u1) / (u2 + u1);
  const std::complex<double> e = CEXPCSHEET(-2.0 * d * u1);
  R = (rb + ra * e) / (1.0 + ra * rb * e);
}

void RTMSHEET(std::complex<double>& R, std::complex<double> u1, std::complex<double> u2, double rho1,
              double rho2, double d) {
  if (d < kNoOverburden) {
    R = {1.0, 0.0};
    return;
  }
  const std::complex<double> r = (rho1 * u1 - rho2 * u2) / (rho1 * u1 + rho2 * u2);
  const std::complex<double> e = CEXPCSHEET(-2.0 * d * u1);
  R = (r + e) / (1.0 + r * e);
}

}  // namespace RESTMODSHEET
