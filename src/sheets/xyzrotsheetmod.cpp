// Rotations of complex field vectors between the host frame (x, y horizontal, z
// down) and the frame of a sheet of strike phi and dip delta.
#include "sheets/xyzrotsheetmod.hpp"

#include <cmath>

namespace XYZROTSHEETMOD {

namespace {
constexpr double kRadToDeg = 57.29577951308232;
}

void XYZROT(std::complex<double> Ax, std::complex<double> Ay, std::complex<double> Az, double Phi,
            double Theta, std::complex<double>& O1, std::complex<double>& O2, std::complex<double>& O3) {
  const double cp = std::cos(Phi / kRadToDeg), sp = std::sin(Phi / kRadToDeg);
  const double ct = std::cos(Theta / kRadToDeg), st = std::sin(Theta / kRadToDeg);
  const std::complex<double> t = -sp * Ax + cp * Ay;
  O1 = cp * Ax + sp * Ay;
  O2 = ct * t - st * Az;
  O3 = st * t + ct * Az;
}

void XYZROTBACK(std::complex<double> A1, std::complex<double> A2, std::complex<double> A3, double Phi,
                double Theta, std::complex<double>& O1, std::complex<double>& O2, std::complex<double>& O3) {
  const double cp = std::cos(Phi / kRadToDeg), sp = std::sin(Phi / kRadToDeg);
  const double ct = std::cos(Theta / kRadToDeg), st = std::sin(Theta / kRadToDeg);
  const std::complex<double> u = ct * A2 - st * A3;
  O3 = st * A2 + ct * A3;
  O1 = cp * A1 + sp * u;
  O2 = cp * u - sp * A1;
}

}  // namespace XYZROTSHEETMOD
