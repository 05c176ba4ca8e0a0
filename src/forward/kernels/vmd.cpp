// Vertical magnetic dipole fields (see vmd.hpp).
#include "forward/kernels/vmd.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/units.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/reflect.hpp"
#include "forward/kernels/source_waves.hpp"
#include "forward/transforms/hankel_transforms.hpp"
#include "numerics/special_functions.hpp"

namespace {

using cd = std::complex<double>;
const cd I(0.0, 1.0);

// Whether every layer from l1 to l2 (the air counting as 1) has one permeability.
bool equal_permeability(const TKERNELSTATE& S, int l1, int l2) {
  const int a = std::min(l1, l2), b = std::max(l1, l2);
  const double mu = a == 0 ? 1.0 : S.MyR[a];
  for (int l = std::max(a, 1); l <= b; ++l)
    if (S.MyR[l] != mu) return false;
  return true;
}

}  // namespace

cd KVMDIP1(double Lambda, int J) { return KVMDIP1(KernelState(), Lambda, J); }

cd KVMDIP1(TKERNELSTATE& S, double Lambda, int J) {
  const int type = S.RxType;
  if (type == kernel::kEz) return 0.0;
  TKERNELCACHES& C = S.cache();
  const int config = S.TxRxLayer[0], n = S.TxRxLayer[1], m = S.TxRxLayer[2];
  dipole_model_terms(S, C, Lambda, J, n, 1);
  const cd* u = C.u(J);
  const cd un = u[n], RD = C.r0(1, J), RU = C.rup(1, J);
  const double z = S.RxZ, zs = S.TxZ, dn = S.TxLayerTop, dm = S.RxLayerTop;
  cd horiz, vert;
  if (config == kernel::kBothAir || config == kernel::kBothBasement) {
    if (C.rx_flag(J) == -1) {
      C.rx_term(2, J) = config == kernel::kBothAir ? SCEXP(un * (z + zs)) : SCEXP(-un * (z + zs - 2.0 * dm));
      C.rx_flag(J) = 1;
    }
    const cd X = (config == kernel::kBothAir ? RD : RU) * C.rx_term(2, J);
    horiz = config == kernel::kBothAir ? -X : X;
    vert = X / un;
  } else if (config == kernel::kSameLayer) {
    const double h = S.Thick[n], t = zs - dn;
    if (C.tx_flag(1, 1, J) == -1 || C.tx_flag(1, 2, J) == -1) {
      const cd D = 1.0 - RU * RD * SCEXP(-2.0 * un * h);
      if (C.tx_flag(1, 1, J) == -1) {
        C.tx_term(1, 1, J) = (SCEXP(-un * t) + RD * SCEXP(-un * (2.0 * h - t))) / D;
        C.tx_flag(1, 1, J) = 1;
      }
      if (C.tx_flag(1, 2, J) == -1) {
        C.tx_term(1, 2, J) = RD * (SCEXP(-un * (h - t)) + RU * SCEXP(-un * (h + t))) / D;
        C.tx_flag(1, 2, J) = 1;
      }
    }
    if (C.rx_flag(J) == -1) {
      C.rx_term(1, J) = SCEXP(-un * (z - dn));
      C.rx_term(2, J) = SCEXP(-un * (dn + h - z));
      C.rx_flag(J) = 1;
    }
    const cd A = RU * C.tx_term(1, 1, J), B = C.tx_term(1, 2, J);
    const cd Eu = C.rx_term(1, J), Ed = C.rx_term(2, J);
    horiz = A * Eu - B * Ed;
    vert = (A * Eu + B * Ed) / un;
  } else {
    cd Sa;
    DIFFSOURCELAYER1(S, un, J, 1, Sa);
    const source_waves::ReceiverWaves w = source_waves::receiver_waves(S, J, 1);
    const cd inv = kernel::reciprocal(un);
    horiz = Sa * (u[m] * inv) * (w.down - w.up);
    vert = Sa * (w.down + w.up) * inv;
  }
  // Permeabilities: H carries mu_n / mu_m, E carries mu_n / mu0.
  const source_waves::TEFactors mu = source_waves::te_factors(S);
  if (type == kernel::kEx || type == kernel::kEy) return vert * mu.e;
  return (type == kernel::kHz ? vert : horiz) * mu.h;
}

void VMDIP1(double rmin, double rmax, int reuse, int& ierr, bool addPrimary) {
  VMDIP1(KernelState(), rmin, rmax, reuse, ierr, addPrimary);
}

void VMDIP1(TKERNELSTATE& S, double rmin, double rmax, int reuse, int& ierr, bool addPrimary) {
  THANKELRESULTS& R = S.hankel();
  TRCONFIG(S);
  CHECKNEW(S);
  const double dx = S.RxX - S.TxX, dy = S.RxY - S.TxY, r = std::sqrt(dx * dx + dy * dy);
  const double c = dx / r, s = dy / r, dz = S.RxZ - S.TxZ;
  const int config = S.TxRxLayer[0], n = S.TxRxLayer[1];
  cd sp = 0.0;
  double ep = 1.0, mp = 1.0;
  if (n > 0) {
    sp = S.Sigma[n];
    ep = S.Epsi[n];
    mp = S.MyR[n];
  }
  const bool primary = addPrimary && config <= kernel::kSameLayer;
  const int type = S.RxType;
  // A sample of a time spectrum sums to 1e-8: at 1e-6 the sums' stop moving by
  // one term between neighbouring frequencies left steps of 1e-7 in the low-
  // frequency kernel, whose late-time share (the f^(3/2) part, 1e-4 of it at
  // 1 Hz) the sine table turned into 8.5e-4 of dBz/dt at 10 ms (three layers,
  // 50 m; 7e-6 at 1e-8).
  double tol = S.Transforms.TimeSpectrum ? 1e-8 : 1e-6;
  const bool vertical = type == kernel::kHz;
  // Source and receiver in different layers of equal permeability: the kernel
  // tends to the static field's sgn(z - z') exp(-lambda d) (horizontal H) and
  // exp(-lambda d)/lambda (Hz, E) for large lambda, d = |z - z'|; that limit is
  // taken out and its transform added in closed form, so the filter sees a
  // remainder that falls faster by 1/lambda.
  const double d = std::abs(dz);
  const bool limit = config == kernel::kDifferentLayers && type != kernel::kEz && d > 0.0 &&
                     equal_permeability(S, n, S.TxRxLayer[2]);
  const double sgn = dz >= 0.0 ? 1.0 : -1.0;
  const bool horizontal = type != kernel::kHz && type != kernel::kEx && type != kernel::kEy;
  auto kernel = [&S, limit, d, sgn, horizontal](double lambda, int j) {
    const cd k = KVMDIP1(S, lambda, j);
    if (!limit) return k;
    const double e = std::exp(-lambda * d);
    return k - (horizontal ? sgn * e : e / lambda);
  };
  const hankel::Road table = field_table(S, reflected_path(S), rmax, config == kernel::kBothAir);
  CCONVJ01(R, table, vertical ? 0 : 1, rmin, rmax, kernel, reuse, tol, vertical ? 3 : 2, ierr);
  if (type == kernel::kEz) return;
  if (ierr != 0) units::write_line(6, "Error in CConvJ01. Subroutine VMDip1. Error #:" + ffmt::I(ierr, 3));
  if (ierr < 0) return;  // nothing computed
  // The closed-form parts at radius rr: the whole-space field (F1, F2) and the
  // transform of the static limit (L).
  struct Closed {
    cd F1 = 0.0, F2 = 0.0, L = 0.0;
  };
  auto closed = [&](double rr, bool first) {
    Closed k;
    if (primary)
      GREENMDZ(S.Green, sp, ep, S.Omega, c * rr, s * rr, dz, std::sqrt(dz * dz + rr * rr), type, k.F1, k.F2,
               first, mp);
    if (limit) {
      const double R2 = rr * rr + d * d, R5 = R2 * R2 * std::sqrt(R2);
      if (type == kernel::kHz) k.L = (2.0 * d * d - rr * rr) / R5;
      else if (type == kernel::kEx || type == kernel::kEy) k.L = rr / (R2 * std::sqrt(R2));
      else k.L = sgn * 3.0 * rr * d / R5;
    }
    return k;
  };
  // With a read distance (THANKELRESULTS::ReadAt) the closed-form parts are
  // formed there and tabulated as P(ReadAt) (ReadAt/r)^3, which the read returns
  // exactly: read between radii 26 % apart, the whole-space wave's
  // exp(-i k0 r) of a time spectrum's megahertz samples erred by 6e-5 of the
  // primary at k0 r = 1 and by 2 at k0 r = 10 (dipole at 50 m).
  const double at = R.ReadAt;
  const Closed atRead = at > 0.0 ? closed(at, true) : Closed{};
  for (int i = 0; i < R.HankelNR; ++i) {
    const double ri = R.HankelRadius[i];
    Closed k = atRead;
    if (at > 0.0) {
      const double q = at / ri, q3 = q * q * q;
      k.F1 *= q3;
      k.F2 *= q3;
      k.L *= q3;
    } else {
      k = closed(ri, i == 0);
    }
    const cd F1 = k.F1, F2 = k.F2;
    const cd T = R.HankelValue[i] + k.L;
    switch (type) {
      case kernel::kHz: R.HankelValue[i] = (T + F1) * phys::kInvFourPi; break;
      case kernel::kEx:
      case kernel::kEy:
        R.HankelValue[i] = (S.IOmegaMu0 * s * T + F1) * phys::kInvFourPi;
        R.HankelValue2[i] = (-S.IOmegaMu0 * c * T + F2) * phys::kInvFourPi;
        break;
      default:
        R.HankelValue[i] = (c * T + F1) * phys::kInvFourPi;
        R.HankelValue2[i] = (s * T + F2) * phys::kInvFourPi;
    }
  }
}
