// Conversion of a computed frequency-domain field into a datum's transform.
#include <cmath>
#include <complex>

#include "driver/merror.hpp"
#include "forward/fem/fem_response.hpp"
#include "forward/kernels/hmd.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/ved.hpp"
#include "forward/kernels/vmd.hpp"
#include "numerics/physical_constants.hpp"

namespace {

using cd = std::complex<double>;
constexpr double kFourPi = 12.566370614359172;
constexpr double kRadToDeg = 180.0 / phys::kPi;

// Free-space field of a unit dipole of source type stype at the receiver
// component of the state (vacuum: conductivity 0, relative permittivity 1).
cd free_space_field(TKERNELSTATE& S, int stype) {
  double dx = S.RxX - S.TxX, dy = S.RxY - S.TxY;
  const double dz = S.RxZ - S.TxZ;
  const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
  cd g1, g2;
  switch (stype) {
    case 1:
    case 2: GREENMDX(S.Green, 0.0, 1.0, S.Omega, dx, dy, dz, r, stype, S.RxType, g1, g2, true); break;
    case 3: GREENMDZ(S.Green, 0.0, 1.0, S.Omega, dx, dy, dz, r, 3, g1, g2, true); break;
    case 6: GREENEDZ(S.Green, 0.0, 1.0, S.Omega, dx, dy, dz, r, S.RxType, g1, g2, true); break;
    default:
      MERROR::FATALEXIT(
          "Can only calculate freee space fields for SType 1..3 and 6 in subroutine ConvertFEMData Please "
          "report this problem",
          1);
  }
  // The y components (magnetic and electric) are the second output.
  return (S.RxType == 2 || S.RxType == 5 ? g2 : g1) / kFourPi;
}

}  // namespace

void CONVERTFEMDATA(cd F, int code, int SType, double& out, bool subtractPrimary) {
  CONVERTFEMDATA(KernelState(), F, code, SType, out, subtractPrimary);
}

void CONVERTFEMDATA(TKERNELSTATE& S, cd F, int code, int SType, double& out, bool subtractPrimary) {
  switch (code) {
    case 1: out = std::abs(F); return;
    case 2: out = std::atan2(F.imag(), F.real()) * kRadToDeg; return;
    case 3: out = F.real(); return;
    case 4: out = F.imag(); return;
    case 0:
    case 5:
    case 6:
    case 7: break;
    default: return;
  }
  const cd P = free_space_field(S, SType);
  const double p2 = std::norm(P);
  const double Q = (P.real() * F.imag() - P.imag() * F.real()) / p2;
  double v = 0.0;
  if (code == 0 || code == 7) {
    const double dx = S.RxX - S.TxX, dy = S.RxY - S.TxY, dz = S.RxZ - S.TxZ;
    double sa = 4.0 / (S.Omega * phys::kMu0 * (dx * dx + dy * dy + dz * dz)) * Q;
    if (S.RxType == 1) sa = std::fabs(sa);
    v = code == 7 ? sa : 1.0 / sa;
  } else if (code == 5) {
    const cd G = subtractPrimary ? F - P : F;
    v = (G.real() * P.real() + G.imag() * P.imag()) / p2 * 1e6;
  } else {
    // Im((F - P)/P) = Im(F/P): removing the primary field leaves the quadrature part.
    v = Q * 1e6;
  }
  if (std::isnan(v))
    MERROR::FATALEXIT(
        "The field returns NaN. This is proably due to a primary field value of zero. In subroutine "
        "ConvertFEMData Please report this problem",
        1);
  out = v;
}
