// Horizontal electric dipole: field routine and wavenumber kernel.
#include "forward/kernels/hed.hpp"

#include <cmath>

#include "driver/fortran_format.hpp"
#include "driver/units.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/reflect.hpp"
#include "forward/kernels/source_waves.hpp"
#include "forward/transforms/hankel_transforms.hpp"
#include "numerics/special_functions.hpp"

using cd = std::complex<double>;

cd KHEDIP1(double Lambda, int J) { return KHEDIP1(KernelState(), Lambda, J); }

cd KHEDIP1(TKERNELSTATE& S, double Lambda, int J) {
  const int rx = S.RxType;
  cd g1, dg1, g2, dg2;
  source_waves::mode_fields(S, Lambda, J, rx != kernel::kEz, rx != kernel::kHz, true, g1, dg1, g2, dg2);
  const cd un = S.cache().u(J)[S.TxRxLayer[1]];
  const source_waves::TEFactors mu = source_waves::te_factors(S);
  switch (rx) {
    case kernel::kHz: return mu.h * g1 / un;
    case kernel::kEz: return g2 / source_waves::admittivity(S, S.TxRxLayer[2]);
    case kernel::kEx:
    case kernel::kEy: {
      const cd te = -S.IOmegaMu0 * mu.e * g1 / un;
      if (S.KernelTerm == 2) return te;
      return -dg2 / source_waves::admittivity(S, S.TxRxLayer[2]) + te;
    }
    default: {
      const cd te = -mu.h * dg1 / un;
      if (S.KernelTerm == 2) return te;
      return g2 - te;
    }
  }
}

void HEDIP1(double rmin, double rmax, int& ierr) { HEDIP1(KernelState(), rmin, rmax, ierr); }

namespace {

// One road of HEDIP1: closed true adds the direct wave in closed form to the
// transformed reflections. Returns true when that sum cancels (see
// source_waves::add_direct_components).
bool hedip1_road(TKERNELSTATE& S, double rmin, double rmax, int& ierr, bool closed) {
  const double dx = S.RxX - S.TxX, dy = S.RxY - S.TxY, r = std::hypot(dx, dy);
  const double c = r > 0.0 ? dx / r : 1.0, s = r > 0.0 ? dy / r : 0.0;
  THANKELRESULTS& H = S.hankel();
  bool cancelled = false;
  const source_waves::ReflectedOnlyScope scope(S, closed);
  const hankel::Table table = source_waves::dipole_table(S, closed, rmax);
  // Both in the air: the TM part of the electric kernels carries 1/y0 =
  // 1/(i Omega eps0) times the direct wave and its image in the earth, which
  // nearly cancel next to the surface. Their quasi-static forms
  //   -dg2/dz / y0 -> (lambda/y0) [exp(-lambda |z - z'|) - R exp(-lambda p)],
  //   g2 / y0 -> (1/y0) [sgn exp(-lambda |z - z'|) + R exp(-lambda p)] (Ez),
  // p = -(z + z'), R = (y1 - y0)/(y1 + y0) the TM reflection's large-wavenumber
  // limit, are taken out of the kernels and their transforms added in closed
  // form (static_tm), so that the filter carries no 1/(Omega eps0) term.
  const bool rxE = S.RxType == kernel::kEx || S.RxType == kernel::kEy || S.RxType == kernel::kEz;
  // (With both on the surface, p = 0, the kernels keep their terms: the wave
  // and its image then meet at the surface itself.)
  const double dz = std::abs(S.RxZ - S.TxZ), p = -(S.RxZ + S.TxZ), sgn = S.RxZ >= S.TxZ ? 1.0 : -1.0;
  const bool tmStatic = !closed && S.TxRxLayer[0] == kernel::kBothAir && rxE && p > 0.0;
  const cd y0 = source_waves::admittivity(S, 0), y1 = source_waves::admittivity(S, 1);
  const cd Rinf = (y1 - y0) / (y1 + y0);
  auto kernel = [&S, tmStatic, y0, Rinf, dz, p, sgn](double lambda, int j) {
    const cd k = KHEDIP1(S, lambda, j);
    if (!tmStatic) return k;
    const double ed = std::exp(-lambda * dz), ep = std::exp(-lambda * p);
    if (S.RxType == kernel::kEz) return k - (sgn * ed + Rinf * ep) / y0;
    if (S.KernelTerm == 2) return k;
    return k - lambda * (ed - Rinf * ep) / y0;
  };
  // Transforms of the quasi-static forms at radius r: int lambda^m e^(-lambda d)
  // J_n(lambda r) for (m, n) = (1, 1): r/R^3, (2, 0): (2d^2 - r^2)/R^5,
  // (2, 1): 3 r d/R^5, R^2 = r^2 + d^2.
  auto static_tm = [&](int m, int n, double r) {
    auto f = [&](double d) {
      const double R2 = r * r + d * d, R = std::sqrt(R2);
      if (m == 1) return r / (R2 * R);
      return (n == 0 ? 2 * d * d - r * r : 3 * r * d) / (R2 * R2 * R);
    };
    if (m == 2 && n == 1) return (sgn * f(dz) + Rinf * f(p)) / y0;
    return (f(dz) - Rinf * f(p)) / y0;
  };
  // One transform; false when it computed nothing (the tables are then left alone).
  auto transform = [&](int order, int reuse, int power) {
    double tol = closed ? source_waves::kReflectedTol : 1e-6;
    CCONVJ01(H, table, order, rmin, rmax, kernel, reuse, tol, power, ierr);
    if (ierr != 0) units::write_line(units::kConsole, "Error in CConvJ01:" + ffmt::I(ierr, 3));
    return ierr >= 0;
  };
  // The direct field's component(s) of RxType added at every grid radius.
  auto add_direct = [&]() {
    if (!closed) return;
    for (int i = 0; i < H.HankelNR; ++i) {
      const double ri = H.HankelRadius[i];
      const source_waves::TDIRECTFIELD F = source_waves::electric_dipole_whole_space(
          S, S.TxRxLayer[1], false, c * ri, s * ri, S.RxZ - S.TxZ);
      if (source_waves::add_direct_components(S.RxType, F, H.HankelValue[i], H.HankelValue2[i]))
        cancelled = true;
    }
  };
  auto& t1 = S.FieldTables[0];
  auto& t2 = S.FieldTables[1];
  switch (S.RxType) {
    case kernel::kHz:
    case kernel::kEz: {
      if (!transform(1, -1, 2)) return false;
      const double f = (S.RxType == kernel::kHz ? s : c) * phys::kInvFourPi;
      for (int i = 0; i < H.HankelNR; ++i) {
        if (tmStatic) H.HankelValue[i] += static_tm(2, 1, H.HankelRadius[i]);
        H.HankelValue[i] *= f;
      }
      add_direct();
      return cancelled;
    }
    case kernel::kEx:
    case kernel::kEy: {
      S.KernelTerm = 1;
      if (!transform(1, -1, 0)) return false;
      for (int i = 0; i < H.HankelNR; ++i) t1[i] = H.HankelValue[i];
      transform(0, 1, 1);
      for (int i = 0; i < H.HankelNR; ++i) t2[i] = H.HankelValue[i];
      if (tmStatic) {
        for (int i = 0; i < H.HankelNR; ++i) {
          t1[i] += static_tm(1, 1, H.HankelRadius[i]);
          t2[i] += static_tm(2, 0, H.HankelRadius[i]);
        }
      }
      S.KernelTerm = 2;
      transform(0, -1, 1);
      for (int i = 0; i < H.HankelNR; ++i) {
        const double ri = H.HankelRadius[i];
        const cd T3 = H.HankelValue[i];
        H.HankelValue[i] = ((2 * c * c - 1) * t1[i] / ri - c * c * t2[i] + T3) * phys::kInvFourPi;
        H.HankelValue2[i] = s * c * (2.0 * t1[i] / ri - t2[i]) * phys::kInvFourPi;
      }
      add_direct();
      return cancelled;
    }
    default: {
      S.KernelTerm = 2;
      if (!transform(0, -1, 1)) return false;
      for (int i = 0; i < H.HankelNR; ++i) t1[i] = H.HankelValue[i];
      S.KernelTerm = 1;
      transform(1, -1, 0);
      for (int i = 0; i < H.HankelNR; ++i) t2[i] = H.HankelValue[i];
      transform(0, 1, 1);
      for (int i = 0; i < H.HankelNR; ++i) {
        const double ri = H.HankelRadius[i];
        const cd T3 = H.HankelValue[i];
        H.HankelValue[i] = s * c * (T3 - 2.0 * t2[i] / ri) * phys::kInvFourPi;
        H.HankelValue2[i] = ((2 * c * c - 1) * t2[i] / ri - c * c * T3 - t1[i]) * phys::kInvFourPi;
      }
      add_direct();
      return cancelled;
    }
  }
}

}  // namespace

void HEDIP1(TKERNELSTATE& S, double rmin, double rmax, int& ierr) {
  TRCONFIG(S);
  CHECKNEW(S);
  // In the earth the whole-space field of the source's layer is added in closed
  // form and the filter carries only the reflections, unless the two cancel.
  if (source_waves::direct_in_closed_form(S)) {
    if (!hedip1_road(S, rmin, rmax, ierr, true) || ierr < 0) return;
  }
  hedip1_road(S, rmin, rmax, ierr, false);
}
