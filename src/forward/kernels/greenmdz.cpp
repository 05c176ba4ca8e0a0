// Whole-space field of a z-directed magnetic dipole (see vmd.hpp).
#include <cmath>

#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/vmd.hpp"
#include "numerics/physical_constants.hpp"

namespace {

using cd = std::complex<double>;
const cd I(0.0, 1.0);

}  // namespace

void GREENMDZ(cd s, double e, double w, double x, double y, double z, double R, int code, cd& F1, cd& F2,
              bool Recompute, double myr) {
  GREENMDZ(KernelState().Green, s, e, w, x, y, z, R, code, F1, F2, Recompute, myr);
}

// With Recompute false, the medium terms left in G.GreenZ by an earlier call are reused and s, e,
// w and myr are ignored, so pass true whenever one of them changes. R must be non-zero.
void GREENMDZ(TGREENCACHES& G, cd s, double e, double w, double x, double y, double z, double R, int code,
              cd& F1, cd& F2, bool Recompute, double myr) {
  TWHOLESPACEMEDIUM& M = G.GreenZ;
  if (Recompute) {
    const double wmu = w * phys::kMu0 * myr;
    M.k2 = {wmu * (w * phys::kEps0Kernel * e + s.imag()), -wmu * s.real()};
    // For a positive real part of s, k2 lies below the real axis, so the principal root makes
    // exp(-ik R) decay with distance.
    M.ik = I * std::sqrt(M.k2);
    M.iwmu = {0.0, wmu};
  }
  const cd E = std::exp(-M.ik * R);
  const double R2 = R * R, R3 = R2 * R;
  switch (code) {
    case kernel::kHz: {
      const double c = z * z / R2;
      // As k2 goes to 0 this tends to 2/R^3 on the axis (c = 1) and -1/R^3 broadside (c = 0),
      // without 1/(4 pi).
      F1 = E * ((1.0 - c) * M.k2 * R2 + (3.0 * c - 1.0) * (1.0 + M.ik * R)) / R3;
      F2 = 0.0;
      break;
    }
    case kernel::kEx:
    case kernel::kEy: {
      const cd Q = M.iwmu * (1.0 + M.ik * R) * E / R3;
      F1 = y * Q;
      F2 = -x * Q;
      break;
    }
    case kernel::kEz: F1 = F2 = 0.0; break;
    // Other codes get both horizontal H components, zero at z = 0.
    default: {
      const cd G = E * (3.0 + 3.0 * M.ik * R - M.k2 * R2) / (R3 * R2);
      F1 = x * z * G;
      F2 = y * z * G;
    }
  }
}
