// Vertical electric dipole: field routine, kernel and whole-space field.
#include "forward/kernels/ved.hpp"

#include <array>
#include <cmath>

#include "driver/fortran_format.hpp"
#include "driver/units.hpp"
#include "forward/transforms/hankel_transforms.hpp"
#include "forward/kernels/source_waves.hpp"
#include "forward/kernels/kernel_state.hpp"

using cd = std::complex<double>;

cd KVEDIP1(double Lambda, int J) { return KVEDIP1(KernelState(), Lambda, J); }

cd KVEDIP1(TKERNELSTATE& S, double Lambda, int J) {
  cd g1, dg1, g2, dg2;
  source_waves::mode_fields(S, Lambda, J, false, true, false, g1, dg1, g2, dg2);
  const int rx = S.RxType;
  if (rx == kernel::kHz) return 0.0;
  const cd un = S.cache().u(J)[S.TxRxLayer[1]];
  if (rx == kernel::kEx || rx == kernel::kEy) return -dg2 / un;
  return g2 / un;
}

void VEDIP1(double rmin, double rmax, int reuse, int& ierr) {
  VEDIP1(KernelState(), rmin, rmax, reuse, ierr);
}

void VEDIP1(TKERNELSTATE& S, double rmin, double rmax, int reuse, int& ierr) {
  TRCONFIG(S);
  CHECKNEW(S);
  ierr = 0;
  const double dx = S.RxX - S.TxX, dy = S.RxY - S.TxY, r = std::hypot(dx, dy);
  const double c = r > 0.0 ? dx / r : 1.0, s = r > 0.0 ? dy / r : 0.0;
  const cd ym = source_waves::admittivity(S, S.TxRxLayer[2]);
  const int rx = S.RxType;
  double tol = 1e-6;
  THANKELRESULTS& H = S.hankel();
  auto kernel = [&S](double lambda, int j) { return KVEDIP1(S, lambda, j); };
  if (rx == kernel::kEz)
    CCONVJ01(H, 0, rmin, rmax, kernel, reuse, tol, 3, ierr);
  else
    CCONVJ01(H, 1, rmin, rmax, kernel, reuse, tol, 2, ierr);
  if (rx == kernel::kHz) return;
  if (ierr != 0)
    units::write_line(units::kConsole,
                      "Error in CConvJ01. Subroutine VEDip1. Error #:" + ffmt::I(ierr, 3));
  if (ierr < 0) return;  // nothing computed: the previous tables stay as they were
  for (int i = 0; i < H.HankelNR; ++i) {
    const cd T = H.HankelValue[i];
    switch (rx) {
      case kernel::kEx:
      case kernel::kEy:
        H.HankelValue[i] = c * T * phys::kInvFourPi / ym;
        H.HankelValue2[i] = s * T * phys::kInvFourPi / ym;
        break;
      case kernel::kEz:
        H.HankelValue[i] = T * phys::kInvFourPi / ym;
        break;
      default:
        H.HankelValue[i] = -s * T * phys::kInvFourPi;
        H.HankelValue2[i] = c * T * phys::kInvFourPi;
        break;
    }
  }
}

void GREENEDZ(cd Sigma_h, double Epsi_h, double Omega_h, double dx, double dy, double dz, double R,
              int RxType_h, cd& F1, cd& F2, bool recompute) {
  GREENEDZ(KernelState().Green, Sigma_h, Epsi_h, Omega_h, dx, dy, dz, R, RxType_h, F1, F2,
           recompute);
}

void GREENEDZ(TGREENCACHES& G, cd Sigma_h, double Epsi_h, double Omega_h, double dx, double dy,
              double dz, double R, int RxType_h, cd& F1, cd& F2, bool recompute) {
  TWHOLESPACEMEDIUM& GreenEdz = G.GreenEdz;
  if (recompute) {
    const double mu0 = phys::kMu0;
    GreenEdz.k2 = cd(Omega_h * mu0 * (Omega_h * phys::kEps0Kernel * Epsi_h + Sigma_h.imag()),
                     -Omega_h * mu0 * Sigma_h.real());
    GreenEdz.ik = cd(0.0, 1.0) * std::sqrt(GreenEdz.k2);
  }
  const cd k2 = GreenEdz.k2, ik = GreenEdz.ik;
  const cd e = std::exp(-ik * R);
  const double R2 = R * R, R3 = R2 * R;
  F1 = F2 = 0.0;
  switch (RxType_h) {
    case kernel::kHz:
      break;
    case kernel::kEx:
    case kernel::kEy: {
      const cd G = (3.0 + 3.0 * ik * R - k2 * R2) * e / (R3 * R2);
      F1 = dx * dz * G;
      F2 = dy * dz * G;
      break;
    }
    case kernel::kEz: {
      const double q = (dz / R) * (dz / R);
      F1 = ((3.0 * q - 1.0) * (1.0 + ik * R) + (1.0 - q) * k2 * R2) * e / R3;
      break;
    }
    default:
      F1 = -dy * (1.0 + ik * R) * e / R3;
      F2 = dx * (1.0 + ik * R) * e / R3;
      break;
  }
}
