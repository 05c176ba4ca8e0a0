// Field of a vertical electric or magnetic dipole at one receiver in the
// layered host by wavenumber integrals between Bessel zeros (emhfsheet.hpp).
#include "sheets/dipole1dsheetmod.hpp"

#include <algorithm>
#include <cmath>

#include "numerics/physical_constants.hpp"
#include "sheets/emhfsheet.hpp"

namespace DIPOLE1DSHEETMOD {

namespace {

using cd = std::complex<double>;
constexpr double kTol = 1e-6;  // relative tolerance of the integrals

// The kernel takes only the wavenumber and finds the layering and positions in the thread's
// DipoleHost, so DIPOLE1D must fill that first.
cd integral(int code, int mode, int order, double rho) {
  int ierr = 0, ieri = 0;
  return EMHFSHEETMOD::ZNINT(
      code, mode, order, rho,
      [](double lambda) {
        cd v;
        EMHFSHEETMOD::KERNA(v, lambda);
        return v;
      },
      kTol, ierr, ieri);
}

}  // namespace

// The caller fills this on the same thread before calling DIPOLE1D.
TDIPOLEINPUT& DipoleInput() {
  static thread_local TDIPOLEINPUT in;
  return in;
}

// Fills the host model from the inputs, then evaluates only the integrals that Comp needs. Just
// the three components of the chosen FieldType are written: those not asked for become 0, and the
// other field's arguments stay untouched.
void DIPOLE1D(int DipType, int, int, int FieldType, std::span<const double> Sigma, std::span<const double>,
              std::span<const double> Thick, int NLay, int Comp, cd& Ex, cd& Ey, cd& Ez, cd& Hx, cd& Hy,
              cd& Hz, double& Offset, int) {
  const TDIPOLEINPUT& in = DipoleInput();
  EMHFSHEETMOD::TDIPOLEHOST& H = EMHFSHEETMOD::DipoleHost();
  const double omega = 6.283185307179586 * in.DipFreq;
  H.NHostLay = NLay;
  H.LayTop[1] = 0.0;
  for (int k = 1; k <= NLay; ++k) {
    const double sigma = Sigma[static_cast<std::size_t>(k - 1)];
    H.LayAdm[k] = sigma;
    H.LayK2[k] = cd(0.0, -omega * phys::kMu0 * sigma);
    // The bottom layer gets a finite thickness so that a top below it exists. Thicknesses 10 and
    // 20 with three layers give tops 0, 10, 30 and 100030.
    H.LayThk[k] = k < NLay ? Thick[static_cast<std::size_t>(k - 1)] : 100000.0;
    H.LayTop[k + 1] = H.LayTop[k] + H.LayThk[k];
  }
  H.AirK2 = 0.0;
  H.AirAdm = cd(0.0, omega * phys::kEps0Kernel);
  H.CommonImp = cd(0.0, omega * phys::kMu0);
  double zs = in.DipTxZ, zr = in.DipRxZ;
  // Keeps the source off the interfaces, the surface included. Near a top at 10, a source at
  // 9.9995 moves to 10.0005 and so into the layer below. The receiver moves equally, which
  // preserves the vertical separation.
  for (int k = 1; k <= NLay; ++k)
    if (std::abs(zs - H.LayTop[k]) < 0.001) {
      zs += 0.001;
      zr += 0.001;
    }
  H.SrcZ = zs;
  H.RecZ = zr;
  // Yields the deepest layer whose top is at or above z, so a point on a top belongs to the layer
  // below it, and 0 means air.
  auto layer = [&](double z) {
    int l = 0;
    for (int k = 1; k <= NLay; ++k)
      if (z >= H.LayTop[k]) l = k;
    return l;
  };
  H.SrcLay = layer(zs);
  H.RecLay = layer(zr);
  const double dx = in.DipRxX - in.DipTxX, dy = in.DipRxY - in.DipTxY;
  // The floor avoids division by zero. At zero offset cx and cy are both 0, so the horizontal
  // components vanish. Offset returns the floored value.
  const double rho = std::max(std::hypot(dx, dy), 0.01);
  Offset = rho;
  const cd sigmaR = H.RecLay >= 1 ? H.LayAdm[H.RecLay] : H.SrcLay >= 1 ? cd(1.0) : H.AirAdm;
  const double cx = dx / rho, cy = dy / rho, q = phys::kInvFourPi;
  const int mode = DipType == 1 ? 1 : 2;
  const bool hz = Comp == 0 || Comp == 3, ez = Comp == 0 || Comp == 6;
  if (FieldType == 2) {
    Hx = Hy = Hz = 0.0;
    const bool hpair = Comp == 0 || Comp == 1 || Comp == 2;
    if (DipType == 1) {
      if (hpair) {
        // One integral serves both components. This field circles the dipole: with the receiver
        // along x, cx = 1 and cy = 0, leaving only Hy. The code 11 integrals point along the
        // offset instead.
        const cd f13 = integral(13, mode, 1, rho) * q;
        Hx = -cy * f13;
        Hy = cx * f13;
      }
    } else {
      if (hpair) {
        const cd f11 = integral(11, mode, 1, rho) * q;
        Hx = -cx * f11;
        Hy = -cy * f11;
      }
      if (hz) Hz = integral(12, mode, 0, rho) * q;
    }
  } else {
    Ex = Ey = Ez = 0.0;
    const bool epair = Comp == 0 || Comp == 4 || Comp == 5;
    if (DipType == 1) {
      if (epair) {
        const cd f11 = integral(11, mode, 1, rho) * q / sigmaR;
        Ex = -cx * f11;
        Ey = -cy * f11;
      }
      if (ez) Ez = integral(12, mode, 0, rho) * q / sigmaR;
    } else if (epair) {
      const cd f13 = -cd(0.0, omega * phys::kMu0) * integral(13, mode, 1, rho) * q;
      Ex = -cy * f13;
      Ey = cx * f13;
    }
  }
}

}  // namespace DIPOLE1DSHEETMOD
