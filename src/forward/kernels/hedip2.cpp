// Finite grounded wire: field routine, wire kernel, whole-space line field and
// the wire integral of a given transform.
#include "forward/kernels/hedip2.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/units.hpp"
#include "forward/kernels/hmd.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/reflect.hpp"
#include "forward/kernels/source_waves.hpp"
#include "forward/kernels/surface_te.hpp"
#include "forward/kernels/wire_integration.hpp"
#include "forward/transforms/hankel_transforms.hpp"
#include "numerics/special_functions.hpp"

using cd = std::complex<double>;

namespace {

constexpr double k4Pi = 12.566370614359172;
constexpr double kMargin1 = 1.2589254117941673;  // 10^0.1
constexpr double kMargin2 = 1.5848931924611136;  // 10^0.2
constexpr double kMinDistance = wireint::kGridFirst;

// A caller's table at distance d (INTHED_MRS): radii as logarithms, four-point
// interpolation.
cd log_table_at(const THANKELRESULTS& H, double d) {
  return wireint::read_log_table(H.HankelRadius.data(), H.HankelValue.data(), H.HankelNR, 10, d);
}

}  // namespace

cd KHEDIP2(double Lambda, int J) { return KHEDIP2(KernelState(), Lambda, J); }

namespace {

// Source and receiver in the air: the model set of the modes RxType needs
// filled for wavenumber index J, u0 and the receiver's terms
// V = exp(-u0 |z - z'|) (direct) and P = exp(u0 (z + z')) (reflected).
struct AirTerms {
  cd u0, V, P;
};
AirTerms air_terms(TKERNELSTATE& S, TKERNELCACHES& C, double Lambda, int J) {
  const int rx = S.RxType;
  for (int p = 1; p <= 2; ++p) {
    if (p == 1 ? rx != kernel::kEz : rx != kernel::kHz) dipole_model_terms(S, C, Lambda, J, 0, p);
  }
  const cd u0 = C.u(J)[0];
  if (C.rx_flag(J) == -1) {
    C.rx_term(1, J) = SCEXP(-u0 * std::abs(S.RxZ - S.TxZ));
    C.rx_term(2, J) = SCEXP(u0 * (S.RxZ + S.TxZ));
    C.rx_flag(J) = 1;
  }
  return {u0, C.rx_term(1, J), C.rx_term(2, J)};
}

}  // namespace

namespace wire_hz {

cd air_kernel(TKERNELSTATE& S, double Lambda, int J, double dz) {
  TKERNELCACHES& C = S.cache();
  const AirTerms a = air_terms(S, C, Lambda, J);
  return (a.V + C.r0(1, J) * a.P) / a.u0 - std::exp(-Lambda * dz) / Lambda;
}

void add_quasi_static(THANKELRESULTS& H, double dz, double primary) {
  if (primary == 0.0) return;
  for (int i = 0; i < H.HankelNR; ++i) {
    const double r = H.HankelRadius[i], R2 = r * r + dz * dz;
    H.HankelValue[i] += primary * r / (R2 * std::sqrt(R2));
  }
}

cd dynamic_direct(double Omega, double dy, double R) {
  const cd ikR(0.0, Omega * std::sqrt(phys::kMu0 * phys::kEps0Kernel) * R);
  return dy * ((1.0 + ikR) * std::exp(-ikR) - 1.0) / (R * R * R);
}

}  // namespace wire_hz

cd KHEDIP2(TKERNELSTATE& S, double Lambda, int J) {
  TKERNELCACHES& C = S.cache();
  const int rx = S.RxType;
  const cd zeta = S.IOmegaMu0;
  if (S.TxRxLayer[0] == kernel::kBothAir) {
    const AirTerms a = air_terms(S, C, Lambda, J);
    const cd u0 = a.u0, V = a.V, P = a.P;
    const double z = S.RxZ, zp = S.TxZ;
    const cd y0 = source_waves::admittivity(S, 0);
    const double sgn = z >= zp ? 1.0 : -1.0;
    switch (rx) {
      case kernel::kHz: return C.r0(1, J) * P / u0;
      case kernel::kEz:  // the direct TM wave is odd about the wire's height
        return (sgn * V + C.r0(2, J) * P) / y0;
      case kernel::kEx:
      case kernel::kEy: {
        // The TM part u0 (V - R P)/y0 with R = 1 - y0 D (source_waves::AirChargeForms):
        // V - P vanishes for the wire on the surface.
        const cd te = -zeta * (V + C.r0(1, J) * P) / u0;
        return S.KernelTerm == 2 ? te : u0 * ((V - P) / y0 + (C.rup(2, J) / y0) * P) + te;
      }
      case kernel::kHx:
      case kernel::kHy: return S.KernelTerm == 2 ? C.r0(1, J) * P : (C.r0(1, J) + C.r0(2, J)) * P;
      default: return S.KernelTerm == 2 ? C.r0(1, J) * P - V : (C.r0(1, J) + C.r0(2, J)) * P;
    }
  }
  cd g1, dg1, g2, dg2;
  source_waves::mode_fields(S, Lambda, J, rx != kernel::kEz, rx != kernel::kHz, true, g1, dg1, g2, dg2);
  const cd un = C.u(J)[S.TxRxLayer[1]];
  const cd ym = source_waves::admittivity(S, S.TxRxLayer[2]);
  const source_waves::TEFactors mu = source_waves::te_factors(S);
  switch (rx) {
    case kernel::kHz: return mu.h * g1 / un;
    case kernel::kEz: return g2 / ym;
    case kernel::kEx:
    case kernel::kEy: {
      const cd te = -zeta * mu.e * g1 / un;
      return S.KernelTerm == 2 ? te : -dg2 / ym + te;
    }
    default: {
      const cd te = mu.h * dg1 / un;
      return S.KernelTerm == 2 ? te : g2 + te;
    }
  }
}

void GREENFINITELINES(cd sigma, double eps, double omega, double L, double dx, double dy, double dz,
                      int component, cd& G) {
  G = 0.0;
  if (dy == 0.0 && dz == 0.0) return;
  const double mu0 = phys::kMu0;
  const cd k2(mu0 * omega * (phys::kEps0Kernel * eps * omega + sigma.imag()), -mu0 * omega * sigma.real());
  const cd ik = cd(0.0, 1.0) * std::sqrt(k2);
  auto R = [&](double x) { return std::sqrt((x - dx) * (x - dx) + dy * dy + dz * dz); };
  auto f = [&](double, double r) {
    const cd g = (component == 2 ? -dz : dy) * (1.0 + ik * r) / (r * r * r);
    return g * std::exp(-ik * r);
  };
  cd integral;
  wireint::adaptive_trapezoid(-L / 2.0, L / 2.0, 1.0 / 20.0, R, f, integral, 0.0);
  G = integral / k4Pi;
}

void INTHED_MRS(double rmin, double second, double L, int caseNo, cd& F) {
  INTHED_MRS(KernelState(), rmin, second, L, caseNo, F);
}

void INTHED_MRS(TKERNELSTATE& S, double /*rmin*/, double /*second*/, double L, int caseNo, cd& F) {
  const double xr = S.RxX, yr = S.RxY, ty = S.TxY;
  auto r = [&](double x) { return std::hypot(xr - x, yr - ty); };
  auto f = [&](double x, double d) {
    const double w = caseNo == 1 ? (xr - x) / d : (caseNo == 2 ? (yr - ty) / d : 1.0);
    return w * log_table_at(S.hankel(), d);
  };
  if (!wireint::adaptive_trapezoid(S.TxX - L / 2.0, S.TxX + L / 2.0, 0.06666667014360428, r, f, F))
    MERROR::FATALERROR(
        "Receiver on the wire in subroutine IntHED_MRS: the wire integral has no "
        "step. Please report this problem",
        1);
}

void HEDIP2(int orientation, cd& F1, cd& F2, int& ierr) { HEDIP2(KernelState(), orientation, F1, F2, ierr); }

void HEDIP2(TKERNELSTATE& S, int orientation, cd& F1, cd& F2, int& ierr) {
  if (S.TxZ > 0.0) S.TxZ = 0.0;
  TRCONFIG(S);
  const QuasiStaticAirScope air(S, surface_te::quasi_static_air(S));
  CHECKNEW(S);
  double L = S.LoopSideX;
  cd unused1, unused2;
  // A y-directed wire is the x-directed one of the turned frame.
  if (orientation == 1) DIPX2Y(S, true, L, unused1, unused2);
  THANKELRESULTS& H = S.hankel();
  F1 = F2 = 0.0;
  ierr = 0;
  const double xA = S.TxX - L / 2.0, xB = S.TxX + L / 2.0;
  const double ddy = S.RxY - S.TxY;  // receiver minus wire
  const double rA = std::hypot(S.RxX - xA, ddy), rB = std::hypot(S.RxX - xB, ddy);
  const double dmin = (xA <= S.RxX && S.RxX <= xB) ? std::abs(ddy) : std::min(rA, rB);
  const double dmax = std::max(rA, rB);
  const double rmin = dmin / kMargin1, rmax = dmax * kMargin2;
  const int rx = S.RxType;

  auto restore = [&]() {
    if (orientation == 1) DIPX2Y(S, false, L, F1, F2);
  };
  const std::string tooFar =
      "The minimum or maximum distance from the reciver to any point on the wiere is exceeded. "
      "Move wiere or reciver. Fatal ERROR !!!!!!";
  if (rmin < kMinDistance || rmax > 1e6) {
    ierr = 1;
    units::write_line(units::kConsole, tooFar);
    restore();
    return;
  }
  auto report = [&](int e, bool shortForm) {
    if (e == 0) return;
    units::write_line(units::kConsole,
                      shortForm ? "Error in CConvJ01:" + ffmt::I(e, 3)
                                : "Error in CConvJ01. Subroutine HEDip2. Error #:" + ffmt::I(e, 3));
    if (ierr == 0) ierr = e;
  };
  // Ez in the air: the TM part's quasi-static forms are taken out of the kernel
  // and their transforms added per radius (source_waves::AirChargeForms). Hz in
  // the air takes the dipole's whole kernel less its quasi-static direct part,
  // whose transform is added per radius (wire_hz::air_kernel): the reflection
  // alone has the air's branch point 1/u0, which the filter does not resolve
  // (with the direct wave in closed form the transient erred by 3e-2 of its
  // peak at 11 us).
  const bool inAir = S.TxRxLayer[0] == kernel::kBothAir;
  const bool tmStatic = inAir && rx == kernel::kEz;
  const bool hzStatic = inAir && rx == kernel::kHz;
  // Ex, Ey in the air: the end terms' TM part likewise, its form growing as
  // lambda on the surface (the filter's J1 of lambda alone erred by -9.5e-4).
  const bool exStatic = inAir && (rx == kernel::kEx || rx == kernel::kEy);
  const double dz = std::abs(S.RxZ - S.TxZ);
  const source_waves::AirChargeForms tm(S);
  // Source on the surface, receiver on or just above it: the TE term's half-space comes back in closed form at each
  // point of the wire (surface_te::EquivalentHalfSpace).
  const surface_te::EquivalentHalfSpace hs(S, exStatic, dmin);
  // A transient's Ex and Ey: the accurate pair and the read through twelve
  // radii (a 200 m wire 150 m broadside on 50 ohm-m from 10 us: the fast pair
  // and the eight-point read erred by 1.7e-4, the accurate pair alone by 1e-4,
  // both within 6.3e-5). In frequency data every electric field in the air
  // likewise, its rest a small part of the field (with the eight-point read
  // the wire's Ez 30 m up over three layers erred by 2.5e-4, Ex on the ground
  // by 1.1e-4; now 6e-5 and 2e-5).
  const bool fineRead = S.Transforms.TimeSpectrum ? (rx == kernel::kEx || rx == kernel::kEy)
                                                  : tmStatic || exStatic;
  // A transient's Ez: forms taken out of its kernel, the tighter tolerance and
  // the accurate pair, as the dipole's (hed.cpp), and the twelve-radius read
  // (the eight-point one erred by 4.3e-4 at 10 ms inline on three layers).
  const bool ezTime = tmStatic && S.Transforms.TimeSpectrum;
  const int m = fineRead || ezTime ? wireint::kElectricStencil : wireint::kStencil;
  double ezLo, ezHi;  // the range of Ez's one transform
  wireint::stencil_range(rmin, rmax, ezLo, ezHi, m);
  const bool ezTail = ezTime && source_waves::dipole_table(S, false, ezHi).table == hankel::Table::Fast;
  source_waves::EzTimeForms ez(S, tm, ezTime, ezTail);
  // One transform over the radii from r0 to r1, widened by the read's stencil.
  auto transform = [&](int order, double r0, double r1, int keep, int power) {
    double tol = ezTime ? source_waves::kEzTimeTol : 1e-6;
    int e = 0;
    auto kernel = [&S, tmStatic, hzStatic, exStatic, dz, &tm, &hs, &ez](double lambda, int j) {
      if (hzStatic) return wire_hz::air_kernel(S, lambda, j, dz);
      if (hs.on() && S.KernelTerm == 2) return KHEDIP2(S, lambda, j) - hs.kernel(lambda);
      if (exStatic && S.KernelTerm == 1) {
        S.KernelTerm = 2;  // the TE part alone
        const cd te = KHEDIP2(S, lambda, j);
        S.KernelTerm = 1;
        return te + tm.remainder(S, lambda, j, false);
      }
      if (!tmStatic) return KHEDIP2(S, lambda, j);
      return ez.on() ? ez.remainder(S, lambda, j) : tm.remainder(S, lambda, j, true);
    };
    double lo, hi;
    wireint::stencil_range(r0, r1, lo, hi, m);
    if (ez.on()) {
      ez.tabulate(H, lo, hi, e);
      if (e < 0) return e;
    }
    hankel::Road road = source_waves::dipole_table(S, false, hi,
                                                   (tmStatic || exStatic) && !S.Transforms.TimeSpectrum);
    if (fineRead || ezTime) road.table = hankel::Table::Accurate;
    CCONVJ01(H, road, order, lo, hi, kernel, ez.on() ? -1 : keep, tol, power, e);
    if (ez.on()) ez.add(H, 0.0);
    return e;
  };
  auto table_at = [&H, m](double d) { return wireint::read_stencil(H, d, m); };
  const double xr = S.RxX;
  auto dist = [&](double x) { return std::hypot(xr - x, ddy); };
  bool onWire = false;
  auto integral = [&](auto integrand) {
    cd I;
    if (!wireint::gauss_panels(xA, xB, wireint::kPanel, dist, integrand, I)) onWire = true;
    return I;
  };
  auto wire_integral = [&](auto weight) {
    return integral([&](double x, double d) { return weight(x, d) * table_at(d); });
  };
  // End terms: term-1 J1 transforms over the ranges of the two end distances.
  // The TM forms taken out of the kernel come back in closed form at the ends.
  auto end_terms = [&](cd& TA, cd& TB) {
    report(transform(1, rA / kMargin1, rA * kMargin2, -1, 0), false);
    TA = table_at(rA) + (exStatic ? tm.transform(1, 1, rA) : cd(0.0));
    report(transform(1, rB / kMargin1, rB * kMargin2, 1, 0), false);
    TB = table_at(rB) + (exStatic ? tm.transform(1, 1, rB) : cd(0.0));
  };
  switch (rx) {
    case kernel::kHz: {
      report(transform(1, rmin, rmax, -1, 2), true);
      if (hzStatic) wire_hz::add_quasi_static(H, dz, 1.0);
      F1 = wire_integral([&](double, double d) { return ddy / d; });
      break;
    }
    case kernel::kEz: {
      report(transform(1, rmin, rmax, -1, 2), false);
      // The closed forms at each distance itself: the rest is the smaller part
      // 30 m up, and the read between radii of the sum erred by 1.6e-4 of it.
      F1 = integral([&](double x, double d) {
        return ((xr - x) / d) * (table_at(d) + (tmStatic ? tm.transform(2, 1, d) : cd(0.0)));
      });
      break;
    }
    case kernel::kEx:
    case kernel::kEy: {
      S.KernelTerm = 2;
      report(transform(0, rmin, rmax, -1, 1), false);
      const cd I = integral(
          [&](double, double d) { return table_at(d) + (hs.on() ? hs.transform(d) : cd(0.0)); });
      S.KernelTerm = 1;
      cd TA, TB;
      end_terms(TA, TB);
      F1 = I - ((xr - xA) / rA) * TA + ((xr - xB) / rB) * TB;
      F2 = -(ddy / rA) * TA + (ddy / rB) * TB;
      break;
    }
    default: {
      S.KernelTerm = 2;
      const int e0 = transform(0, rmin, rmax, -1, 1);
      report(e0, false);
      report(e0, true);
      const cd I = wire_integral([](double, double) { return 1.0; });
      S.KernelTerm = 1;
      cd TA, TB;
      end_terms(TA, TB);
      F1 = (ddy / rA) * TA - (ddy / rB) * TB;
      F2 = I - ((xr - xA) / rA) * TA + ((xr - xB) / rB) * TB;
      if (inAir) {
        cd G;
        GREENFINITELINES(cd(1e-5, 0.0), 1.0, S.Omega, L, S.RxX - S.TxX, ddy, S.RxZ - S.TxZ, 2, G);
        F2 += k4Pi * G;
      }
      break;
    }
  }
  if (onWire) {  // cannot happen after the distance check; kept as a guard
    ierr = 1;
    F1 = F2 = 0.0;
    units::write_line(units::kConsole, tooFar);
  }
  F1 *= phys::kInvFourPi;
  F2 *= phys::kInvFourPi;
  restore();
}
