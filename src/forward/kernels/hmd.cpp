// Horizontal magnetic dipole: field routine, kernel, whole-space field, frame turn.
#include "forward/kernels/hmd.hpp"

#include <array>
#include <cmath>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/units.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/reflect.hpp"
#include "forward/transforms/hankel_transforms.hpp"
#include "numerics/special_functions.hpp"

using cd = std::complex<double>;

namespace {}  // namespace

cd KHMDIP1(double Lambda, int J) { return KHMDIP1(KernelState(), Lambda, J); }

cd KHMDIP1(TKERNELSTATE& S, double Lambda, int J) {
  TKERNELCACHES& C = S.cache();
  if (S.RxType != kernel::kEz) dipole_model_terms(S, C, Lambda, J, S.TxRxLayer[1], 1);
  if (S.TxRxLayer[0] != kernel::kBothAir) return 0.0;  // rejected by HMDIP1
  // The TE reflection alone, so with a quasi-static air (u0 = lambda): the
  // air's k0 in the TE part of this source is of the order of the TM part,
  // which the kernel leaves out (with u0 the coaxial pair 30 m up erred by
  // 2.5e-2 at 100 kHz). r0 of the air's u0 is carried to lambda by the map of
  // the air's admittance a = lambda/u0, a - 1 = k0^2/(u0 (u0 + lambda)):
  //   r = ((a - 1) + (a + 1) r0)/((a + 1) + (a - 1) r0).
  const cd u0 = C.u(J)[0], r0 = C.r0(1, J);
  const cd am1 = S.KSquared[0] / (u0 * (u0 + Lambda)), ap1 = am1 + 2.0;
  const cd X = (am1 + ap1 * r0) / (ap1 + am1 * r0) * std::exp(Lambda * (S.RxZ + S.TxZ));
  if (S.RxType == kernel::kHx || S.RxType == kernel::kHy) return -X;
  if (S.RxType == kernel::kHz) return X;
  return 0.0;
}

void GREENMDX(cd s, double e, double w, double& x, double& y, double z, double R, int orientation, int code,
              cd& F1, cd& F2, bool Recompute) {
  GREENMDX(KernelState().Green, s, e, w, x, y, z, R, orientation, code, F1, F2, Recompute);
}

void GREENMDX(TGREENCACHES& Gc, cd s, double e, double w, double& x, double& y, double z, double R,
              int orientation, int code, cd& F1, cd& F2, bool Recompute) {
  TWHOLESPACEMEDIUM& GreenX = Gc.GreenX;
  if (Recompute) {
    const double mu = phys::kMu0;
    GreenX.k2 = cd(w * mu * (w * phys::kEps0Kernel * e + s.imag()), -w * mu * s.real());
    GreenX.ik = cd(0.0, 1.0) * std::sqrt(GreenX.k2);
    GreenX.iwmu = cd(0.0, w * mu);
  }
  const double x0 = x, y0 = y;
  double xl = x, yl = y;
  // The y-dipole is the x-dipole of the turned frame.
  if (orientation == 2) kernel::quarter_turn(xl, yl, -1);
  const cd k2 = GreenX.k2, ik = GreenX.ik;
  const cd E = std::exp(-ik * R);
  const double R2 = R * R, R3 = R2 * R;
  const cd Q = GreenX.iwmu * (1.0 + ik * R) * E / R3;
  const cd G = E * (3.0 + 3.0 * ik * R - k2 * R2) / (R3 * R2);
  F1 = F2 = 0.0;
  switch (code) {
    case kernel::kHx:
    case kernel::kHy: {
      const double c = xl * xl / R2;
      F1 = E * ((1.0 - c) * k2 * R2 + (3.0 * c - 1.0) * (1.0 + ik * R)) / R3;
      F2 = xl * yl * G;
      break;
    }
    case kernel::kHz: F1 = xl * z * G; break;
    case kernel::kEx:
    case kernel::kEy: F2 = z * Q; break;
    case kernel::kEz: F1 = -yl * Q; break;
    default: break;
  }
  const bool horizontal = code == kernel::kHx || code == kernel::kHy || code == kernel::kEx ||
                          code == kernel::kEy;
  if (orientation == 2 && horizontal) kernel::quarter_turn(F1, F2, +1);
  x = x0;
  y = y0;
}

void DIPX2Y(bool forward, double& sideY, cd& F1, cd& F2) { DIPX2Y(KernelState(), forward, sideY, F1, F2); }

void DIPX2Y(TKERNELSTATE& S, bool forward, double& sideY, cd& F1, cd& F2) {
  std::array<double, 6>& saved = S.DipX2YSave;
  if (forward) {
    saved = {S.TxX, S.TxY, S.RxX, S.RxY, S.LoopSideX, S.LoopSideY};
    sideY = S.LoopSideY;
    kernel::quarter_turn(S.TxX, S.TxY, -1);
    kernel::quarter_turn(S.RxX, S.RxY, -1);
    return;
  }
  S.TxX = saved[0];
  S.TxY = saved[1];
  S.RxX = saved[2];
  S.RxY = saved[3];
  S.LoopSideX = saved[4];
  S.LoopSideY = saved[5];
  if (S.RxType != kernel::kHz && S.RxType != kernel::kEz) kernel::quarter_turn(F1, F2, +1);
}

void HMDIP1(int orientation, double rmin, double rmax, int& ierr, bool addPrimary) {
  HMDIP1(KernelState(), orientation, rmin, rmax, ierr, addPrimary);
}

void HMDIP1(TKERNELSTATE& S, int orientation, double rmin, double rmax, int& ierr, bool addPrimary) {
  TRCONFIG(S);
  CHECKNEW(S);
  if (S.TxRxLayer[0] != kernel::kBothAir)
    MERROR::FATALERROR(
        "HMDip1 computes horizontal magnetic dipoles with transmitter and receiver in the air "
        "only",
        1);
  // No electric field is computed for this source: refuse the request rather than
  // hand back the values of an earlier transform.
  if (S.RxType < kernel::kHx || S.RxType > kernel::kHz)
    MERROR::FATALERROR("HMDip1 computes the magnetic field components Hx, Hy and Hz only", 1);
  double sideY = 0.0;
  cd scratch1 = 0.0, scratch2 = 0.0;
  if (orientation == 2) DIPX2Y(S, true, sideY, scratch1, scratch2);
  const double dx = S.RxX - S.TxX, dy = S.RxY - S.TxY, r = std::hypot(dx, dy);
  const double c = r > 0.0 ? dx / r : 1.0, s = r > 0.0 ? dy / r : 0.0, dz = S.RxZ - S.TxZ;
  THANKELRESULTS& H = S.hankel();
  auto kernel = [&S](double lambda, int j) { return KHMDIP1(S, lambda, j); };
  // Source and receiver in the air: frequency soundings take the quadrature
  // past the air's branch point (the u0 of r_TE: 1e-4 off at 30 m and 200 kHz
  // with the filter), as the vertical dipole's; time spectra keep the filter.
  const hankel::Road table = field_table(S, reflected_path(S), rmax, !S.Transforms.TimeSpectrum);
  // One transform; false when it computed nothing (the tables are then left alone).
  auto transform = [&](int order, int reuse, int power) {
    double tol = 1e-6;
    CCONVJ01(H, table, order, rmin, rmax, kernel, reuse, tol, power, ierr);
    if (ierr != 0) units::write_line(units::kConsole, "Error in CConvJ01:" + ffmt::I(ierr, 3));
    return ierr >= 0;
  };
  // Positions back (the component turn of DIPX2Y acts on scratch values only).
  auto finish = [&]() {
    if (orientation == 2) DIPX2Y(S, false, sideY, scratch1, scratch2);
  };
  const cd sp = 0.0;
  const double ep = 1.0;
  const bool primary = addPrimary && S.TxRxLayer[0] <= kernel::kSameLayer;
  // Whole-space field component(s) `code` over 4 pi at grid radius ri on the
  // receiver's azimuth; the first call of a run sets up GREENMDX.
  bool recompute = true;
  auto primary_at = [&](double ri, int code, cd& F1, cd& F2) {
    double px = c * ri, py = s * ri;
    GREENMDX(S.Green, sp, ep, S.Omega, px, py, dz, std::sqrt(dz * dz + ri * ri), 1, code, F1, F2, recompute);
    recompute = false;
    F1 *= phys::kInvFourPi;
    F2 *= phys::kInvFourPi;
  };
  // With a read distance (THANKELRESULTS::ReadAt) the whole-space field is
  // formed there and tabulated as P(ReadAt) (ReadAt/r)^3, which the read returns
  // exactly (the read between radii does not follow its exp(-i k0 r)).
  bool atKnown = false;
  cd atF1 = 0.0, atF2 = 0.0;
  auto primary_read = [&](double ri, int code, cd& F1, cd& F2) {
    const double at = H.ReadAt;
    if (!(at > 0.0)) return primary_at(ri, code, F1, F2);
    if (!atKnown) primary_at(at, code, atF1, atF2);
    atKnown = true;
    const double q = at / ri, q3 = q * q * q;
    F1 = atF1 * q3;
    F2 = atF2 * q3;
  };
  const int rx = S.RxType;
  if (rx == kernel::kHx || rx == kernel::kHy) {
    auto& t1 = S.FieldTables[0];
    if (!transform(1, -1, 1)) return finish();
    H.HankelValue2.fill(0.0);
    for (int i = 0; i < H.HankelNR; ++i) t1[i] = H.HankelValue[i];
    // The J0 term carries the factor c: on the line x = TxX it vanishes exactly.
    if (dx != 0.0) transform(0, 1, 2);
    else
      for (int i = 0; i < H.HankelNR; ++i) H.HankelValue[i] = 0.0;
    for (int i = 0; i < H.HankelNR; ++i) {
      const double ri = H.HankelRadius[i];
      cd F1 = 0.0, F2 = 0.0;
      if (primary) primary_read(ri, rx, F1, F2);
      const cd T2 = H.HankelValue[i];
      const cd hx = -c * c * T2 * phys::kInvFourPi + (2 * c * c - 1) * t1[i] * phys::kInvFourPi / ri + F1;
      const cd hy = -s * c * T2 * phys::kInvFourPi + s * c * phys::kInvTwoPi * t1[i] / ri + F2;
      if (orientation == 2) {  // turn the pair back: (Hx, Hy) = (-Hy', Hx')
        H.HankelValue[i] = -hy;
        H.HankelValue2[i] = hx;
      } else {
        H.HankelValue[i] = hx;
        H.HankelValue2[i] = hy;
      }
    }
  } else if (rx == kernel::kHz) {
    if (!transform(1, -1, 2)) return finish();
    H.HankelValue2.fill(0.0);
    for (int i = 0; i < H.HankelNR; ++i) {
      const double ri = H.HankelRadius[i];
      cd F1 = 0.0, F2 = 0.0;
      if (primary) primary_read(ri, 3, F1, F2);
      H.HankelValue[i] = c * H.HankelValue[i] * phys::kInvFourPi + F1;
    }
  }
  finish();
}
