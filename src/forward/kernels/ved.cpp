// Vertical electric dipole: field routine, kernel and whole-space field.
#include "forward/kernels/ved.hpp"

#include <array>
#include <cmath>

#include "driver/fortran_format.hpp"
#include "driver/units.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/source_waves.hpp"
#include "forward/transforms/hankel_transforms.hpp"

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

namespace {

// One road of VEDIP1 (as HEDIP1's): true when the closed-form sum cancels.
bool vedip1_road(TKERNELSTATE& S, double rmin, double rmax, int reuse, int& ierr, bool closed);

}  // namespace

void VEDIP1(TKERNELSTATE& S, double rmin, double rmax, int reuse, int& ierr) {
  TRCONFIG(S);
  CHECKNEW(S);
  // In the earth the whole-space field of the source's layer is added in closed
  // form and the filter carries only the reflections, unless the two cancel and
  // the kernel's direct wave is resolved by the filter; the other road then
  // fills the kernel cache anew.
  if (source_waves::direct_in_closed_form(S)) {
    if (!vedip1_road(S, rmin, rmax, reuse, ierr, true) || ierr < 0) return;
    if (!source_waves::kernel_road_after_cancel(S, rmax)) return;
    reuse = -1;
  }
  vedip1_road(S, rmin, rmax, reuse, ierr, false);
}

namespace {

bool vedip1_road(TKERNELSTATE& S, double rmin, double rmax, int reuse, int& ierr, bool closed) {
  ierr = 0;
  bool cancelled = false;
  const double dx = S.RxX - S.TxX, dy = S.RxY - S.TxY, r = std::hypot(dx, dy);
  const double c = r > 0.0 ? dx / r : 1.0, s = r > 0.0 ? dy / r : 0.0;
  const cd ym = source_waves::admittivity(S, S.TxRxLayer[2]);
  const int rx = S.RxType;
  double tol = closed ? source_waves::kReflectedTol : 1e-6;
  THANKELRESULTS& H = S.hankel();
  const source_waves::ReflectedOnlyScope scope(S, closed);
  const hankel::Road table = source_waves::dipole_table(S, closed, rmax);
  auto kernel = [&S](double lambda, int j) { return KVEDIP1(S, lambda, j); };
  if (rx == kernel::kEz) CCONVJ01(H, table, 0, rmin, rmax, kernel, reuse, tol, 3, ierr);
  else CCONVJ01(H, table, 1, rmin, rmax, kernel, reuse, tol, 2, ierr);
  if (rx == kernel::kHz) return false;
  if (ierr != 0)
    units::write_line(units::kConsole, "Error in CConvJ01. Subroutine VEDip1. Error #:" + ffmt::I(ierr, 3));
  if (ierr < 0) return false;  // nothing computed: the previous tables stay as they were
  // The direct wave at the read distance: the test for a cancelling sum then
  // sees the read's values at every radius.
  const source_waves::DirectWaveOnGrid direct(S, true, c, s, closed ? H.ReadAt : 0.0);
  for (int i = 0; i < H.HankelNR; ++i) {
    const cd T = H.HankelValue[i];
    switch (rx) {
      case kernel::kEx:
      case kernel::kEy:
        H.HankelValue[i] = c * T * phys::kInvFourPi / ym;
        H.HankelValue2[i] = s * T * phys::kInvFourPi / ym;
        break;
      case kernel::kEz: H.HankelValue[i] = T * phys::kInvFourPi / ym; break;
      default:
        H.HankelValue[i] = -s * T * phys::kInvFourPi;
        H.HankelValue2[i] = c * T * phys::kInvFourPi;
        break;
    }
    if (closed) {
      const source_waves::TDIRECTFIELD F = direct.at(H.HankelRadius[i]);
      if (source_waves::add_direct_components(rx, F, H.HankelValue[i], H.HankelValue2[i])) cancelled = true;
    }
  }
  return cancelled;
}

}  // namespace

void GREENEDZ(cd Sigma_h, double Epsi_h, double Omega_h, double dx, double dy, double dz, double R,
              int RxType_h, cd& F1, cd& F2, bool recompute) {
  GREENEDZ(KernelState().Green, Sigma_h, Epsi_h, Omega_h, dx, dy, dz, R, RxType_h, F1, F2, recompute);
}

void GREENEDZ(TGREENCACHES& G, cd Sigma_h, double Epsi_h, double Omega_h, double dx, double dy, double dz,
              double R, int RxType_h, cd& F1, cd& F2, bool recompute) {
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
    case kernel::kHz: break;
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
