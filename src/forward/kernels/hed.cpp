// Horizontal electric dipole: field routine and wavenumber kernel.
#include "forward/kernels/hed.hpp"

#include <cmath>

#include "driver/fortran_format.hpp"
#include "driver/units.hpp"
#include "forward/transforms/hankel_transforms.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/reflect.hpp"
#include "numerics/special_functions.hpp"

using cd = std::complex<double>;

namespace hed_detail {

namespace {

// Tx-set wave of mode p in the transmitter's layer n (1..NLay-1) for a source
// whose upgoing direct wave has the sign sup (TE +1, TM of the HED -1):
//   term 1: upgoing wave at the top of the layer,
//     [sup exp(-u t) + RD exp(-u (2h - t))] / M,
//   term 3: downgoing wave at the bottom,
//     [exp(-u (h - t)) + sup RU exp(-u (h + t))] / M,
// t = TxZ - d_n, h = Thick[n], M = 1 - RU RD exp(-2 u h) (all multiple
// reflections inside the layer). For sup = +1 these are the terms of
// DIFFSOURCELAYER1 and share its cache entries.
cd layer_wave(TKERNELSTATE& S, cd un, int j, int p, double sup, int term) {
  TKERNELCACHES& C = S.cache();
  int& flag = C.tx_flag(p, term, j);
  if (flag == -1) {
    const cd RD = C.r0(p, j), RU = C.rup(p, j);
    const double t = S.TxZ - S.TxLayerTop, h = S.Thick[S.TxRxLayer[1]];
    const cd M = 1.0 - RU * RD * SCEXP(-2.0 * un * h);
    C.tx_term(p, term, j) = term == 1
        ? (sup * SCEXP(-un * t) + RD * SCEXP(-un * (2.0 * h - t))) / M
        : (SCEXP(-un * (h - t)) + sup * RU * SCEXP(-un * (h + t))) / M;
    flag = 1;
  }
  return C.tx_term(p, term, j);
}

}  // namespace

cd admittivity(int l) {
  const TKERNELSTATE& S = KernelState();
  const double we = S.Omega * phys::kEps0Kernel;
  if (l == 0) return {0.0, we};
  return S.Sigma[l] + cd(0.0, we * S.Epsi[l]);
}

void mode_fields(double Lambda, int J, bool needTE, bool needTM, bool tmOdd, cd& g1, cd& dg1,
                 cd& g2, cd& dg2) {
  TKERNELSTATE& S = KernelState();
  TKERNELCACHES& C = S.cache();
  const int conf = S.TxRxLayer[0], n = S.TxRxLayer[1], m = S.TxRxLayer[2];
  for (int p = 1; p <= 2; ++p) {
    if ((p == 1 ? needTE : needTM) && C.model_flag(p, J) == -1) {
      REFLECT1(Lambda, C.down(p, J), C.up(p, J), C.u(J), C.r0(p, J), C.rup(p, J), n, p);
      S.NewModel = -1;
      C.model_flag(p, J) = 1;
    }
  }
  const cd* U = C.u(J);
  const cd un = U[n];
  const double z = S.RxZ, zp = S.TxZ;
  const double sgn = z >= zp ? 1.0 : -1.0;
  g1 = dg1 = g2 = dg2 = 0.0;
  // Direct wave s V and its derivative: TE s = 1, d(V)/dz = -u sgn V; TM (odd)
  // s = sgn, d(sgn V)/dz = -u V.
  auto direct = [&](int p, cd V, cd& g, cd& dg) {
    const bool odd = p == 2 && tmOdd;
    g = (odd ? sgn : 1.0) * V;
    dg = -un * (odd ? 1.0 : sgn) * V;
  };
  auto sup_of = [&](int p) { return (p == 2 && tmOdd) ? -1.0 : 1.0; };
  cd* g[3] = {nullptr, &g1, &g2};
  cd* dg[3] = {nullptr, &dg1, &dg2};
  const bool need[3] = {false, needTE, needTM};

  if (conf == kernel::kBothAir || conf == kernel::kBothBasement) {
    if (C.rx_flag(J) == -1) {
      C.rx_term(1, J) = SCEXP(-un * std::abs(z - zp));
      C.rx_term(2, J) = conf == kernel::kBothAir ? SCEXP(un * (z + zp))
                                                 : SCEXP(-un * (z + zp - 2.0 * S.RxLayerTop));
      C.rx_flag(J) = 1;
    }
    const cd V = C.rx_term(1, J), P = C.rx_term(2, J);
    for (int p = 1; p <= 2; ++p) {
      if (!need[p]) continue;
      direct(p, V, *g[p], *dg[p]);
      if (conf == kernel::kBothAir) {  // reflection from below: an upgoing wave at z
        const cd RP = C.r0(p, J) * P;
        *g[p] += RP;
        *dg[p] += un * RP;
      } else {  // reflection from above of the upgoing direct wave: downgoing at z
        const cd RP = sup_of(p) * C.rup(p, J) * P;
        *g[p] += RP;
        *dg[p] -= un * RP;
      }
    }
    return;
  }
  if (conf == kernel::kSameLayer) {
    const double dn = S.TxLayerTop, h = S.Thick[n];
    if (C.rx_flag(J) == -1) {
      C.rx_term(1, J) = SCEXP(-un * (z - dn));
      C.rx_term(2, J) = SCEXP(-un * (dn + h - z));
      C.rx_flag(J) = 1;
    }
    const cd Eu = C.rx_term(1, J), Ed = C.rx_term(2, J);
    const cd V = SCEXP(-un * std::abs(z - zp));
    for (int p = 1; p <= 2; ++p) {
      if (!need[p]) continue;
      const double sup = sup_of(p);
      const cd A = C.rup(p, J) * layer_wave(S, un, J, p, sup, 1);  // downgoing at the top
      const cd B = C.r0(p, J) * layer_wave(S, un, J, p, sup, 3);   // upgoing at the bottom
      direct(p, V, *g[p], *dg[p]);
      *g[p] += A * Eu + B * Ed;
      *dg[p] += un * (B * Ed - A * Eu);
    }
    return;
  }
  // Different layers: the wave leaving the transmitter's layer toward the
  // receiver, carried by the layer amplitudes of REFLECT1.
  if (C.rx_flag(J) == -1) {
    C.rx_term(1, J) = SCEXP(U[m] * (z - S.RxLayerTop));
    C.rx_flag(J) = 1;
  }
  const cd Er = C.rx_term(1, J);
  for (int p = 1; p <= 2; ++p) {
    if (!need[p]) continue;
    const double sup = sup_of(p);
    cd Sw;
    if (n == 0) {
      Sw = SCEXP(-un * std::abs(zp));
    } else if (n == S.NLay) {
      Sw = sup * SCEXP(-un * (zp - S.TxLayerTop));
    } else {
      Sw = layer_wave(S, un, J, p, sup, zp > z ? 1 : 3);
    }
    const cd down = C.down(p, J)[m] / Er, up = Er * C.up(p, J)[m];
    *g[p] = Sw * (down + up);
    *dg[p] = -U[m] * Sw * (down - up);
  }
}

}  // namespace hed_detail

cd KHEDIP1(double Lambda, int J) {
  TKERNELSTATE& S = KernelState();
  const int rx = S.RxType;
  cd g1, dg1, g2, dg2;
  hed_detail::mode_fields(Lambda, J, rx != kernel::kEz, rx != kernel::kHz, true, g1, dg1, g2, dg2);
  const cd un = S.cache().u(J)[S.TxRxLayer[1]];
  switch (rx) {
    case kernel::kHz:
      return g1 / un;
    case kernel::kEz:
      return g2 / hed_detail::admittivity(S.TxRxLayer[2]);
    case kernel::kEx:
    case kernel::kEy: {
      const cd te = -S.IOmegaMu0 * g1 / un;
      if (S.KernelTerm == 2) return te;
      return -dg2 / hed_detail::admittivity(S.TxRxLayer[2]) + te;
    }
    default: {
      const cd te = -dg1 / un;
      if (S.KernelTerm == 2) return te;
      return g2 - te;
    }
  }
}

void HEDIP1(double rmin, double rmax, int& ierr) {
  TKERNELSTATE& S = KernelState();
  TRCONFIG(S);
  CHECKNEW(S);
  const double dx = S.RxX - S.TxX, dy = S.RxY - S.TxY, r = std::hypot(dx, dy);
  const double c = r > 0.0 ? dx / r : 1.0, s = r > 0.0 ? dy / r : 0.0;
  THANKELRESULTS& H = HankelResults();
  auto transform = [&](int order, int reuse, int power) {
    double tol = 1e-6;
    CCONVJ01(order, rmin, rmax, KHEDIP1, reuse, tol, power, ierr);
    if (ierr != 0) units::write_line(units::kConsole, "Error in CConvJ01:" + ffmt::I(ierr, 3));
  };
  static thread_local std::array<cd, hankel::kMaxRadii> t1, t2, t3;
  switch (S.RxType) {
    case kernel::kHz:
    case kernel::kEz: {
      transform(1, -1, 2);
      const double f = (S.RxType == kernel::kHz ? s : c) * phys::kInvFourPi;
      for (int i = 0; i < H.HankelNR; ++i) H.HankelValue[i] *= f;
      return;
    }
    case kernel::kEx:
    case kernel::kEy: {
      S.KernelTerm = 1;
      transform(1, -1, 0);
      for (int i = 0; i < H.HankelNR; ++i) t1[i] = H.HankelValue[i];
      transform(0, 1, 1);
      for (int i = 0; i < H.HankelNR; ++i) t2[i] = H.HankelValue[i];
      S.KernelTerm = 2;
      transform(0, -1, 1);
      for (int i = 0; i < H.HankelNR; ++i) {
        const double ri = H.HankelRadius[i];
        const cd T3 = H.HankelValue[i];
        H.HankelValue[i] = ((2 * c * c - 1) * t1[i] / ri - c * c * t2[i] + T3) * phys::kInvFourPi;
        S.HankelValue2[i] = s * c * (2.0 * t1[i] / ri - t2[i]) * phys::kInvFourPi;
      }
      return;
    }
    default: {
      S.KernelTerm = 2;
      transform(0, -1, 1);
      for (int i = 0; i < H.HankelNR; ++i) t1[i] = H.HankelValue[i];
      S.KernelTerm = 1;
      transform(1, -1, 0);
      for (int i = 0; i < H.HankelNR; ++i) t2[i] = H.HankelValue[i];
      transform(0, 1, 1);
      for (int i = 0; i < H.HankelNR; ++i) {
        const double ri = H.HankelRadius[i];
        const cd T3 = H.HankelValue[i];
        H.HankelValue[i] = s * c * (T3 - 2.0 * t2[i] / ri) * phys::kInvFourPi;
        S.HankelValue2[i] = ((2 * c * c - 1) * t2[i] / ri - c * c * T3 - t1[i]) * phys::kInvFourPi;
      }
      return;
    }
  }
}
