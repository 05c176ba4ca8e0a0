// Horizontal electric dipole: field routine and wavenumber kernel.
#include "forward/kernels/hed.hpp"

#include <cmath>

#include "driver/fortran_format.hpp"
#include "driver/units.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/reflect.hpp"
#include "forward/kernels/source_waves.hpp"
#include "forward/kernels/surface_te.hpp"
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
  // Both in the air: the TM part's quasi-static forms (source_waves::AirChargeForms)
  // are taken out of the electric kernels and their transforms added in closed
  // form, on the surface as well as above it.
  const bool rxE = S.RxType == kernel::kEx || S.RxType == kernel::kEy || S.RxType == kernel::kEz;
  const bool tmStatic = !closed && S.TxRxLayer[0] == kernel::kBothAir && rxE;
  // In frequency data the rest takes the pair by |z - z'| on the surface too
  // (source_waves::dipole_table); a transient's Ez keeps the fast pair there
  // (on a half-space the accurate one's sum did not converge).
  hankel::Road table = source_waves::dipole_table(S, closed, rmax, tmStatic && !S.Transforms.TimeSpectrum);
  // A transient's horizontal electric field varies on the skin depth of its earliest
  // gates, which the read between radii 26 % apart does not follow (2e-4 at
  // 150 m and 3.6e-4 halfway between radii on 50 ohm-m from 10 us): the filter
  // serves the read distance itself, for one radius' kernel values, with the
  // accurate pair (the fast pair kept an offset of 3e-5 from 1 ms; on the
  // surface and 1 mm above and below it the accurate one holds 6e-5 from 10 us).
  // In frequency data these fields with both in the air are a small difference
  // of the air-charge forms' closed form and the transformed rest (on three
  // layers Ez 30 m up 50 times smaller than its parts), and the read between
  // radii of 150 m erred there by 5.2e-3 of Ez and 3.5e-4 of Ex (1.6e-4 of the
  // parts): the read distance is served alike, the quadrature blended in from
  // the radii's onset, and the closed forms are formed there.
  const bool exy = S.RxType == kernel::kEx || S.RxType == kernel::kEy;
  if (H.ReadAt > 0.0 && (S.Transforms.TimeSpectrum ? exy : tmStatic)) {
    table.filterAtRead = true;
    table.table = hankel::Table::Accurate;
  }
  // A transient's Ez in the air: forms are taken out of the kernel
  // (source_waves::EzTimeForms), the filter serves the read
  // distance itself with the road's pair (the read between radii erred by
  // 3.1e-4 at 10 ms 30 m above a half-space, 4.5e-6 at the read distance), and
  // the tolerance is 1e-7 (1e-6 left 1e-3 at 1 ms on the ground over three
  // layers, where the late field is 1e-6 of its peak).
  const bool ezTime = tmStatic && S.RxType == kernel::kEz && S.Transforms.TimeSpectrum;
  if (ezTime && H.ReadAt > 0.0) table.filterAtRead = true;
  // The distance of the table's values: the read distance when they are its
  // value tabulated as F(ReadAt) (ReadAt/r)^p, else each radius'.
  const double at = table.filterAtRead ? H.ReadAt : 0.0;
  auto radius = [&H, at](int i) { return at > 0.0 ? at : H.HankelRadius[i]; };
  auto tabulation = [&H, at](int i) { return at > 0.0 ? H.read_tabulation(i) : 1.0; };
  // Ex, Ey with both in the air: each term's transform is up to (|k| r)^2 times
  // the field they cancel to, so the fast pair's error grows with the induction
  // number (1 ohm-m, 100 m broadside on the surface: 9.8e-3 of the field at
  // 10 kHz, 2.2e-2 at 100 kHz; the accurate pair 2.3e-4 and 2.1e-2).
  if (tmStatic && S.RxType != kernel::kEz) table.table = hankel::Table::Accurate;
  const source_waves::AirChargeForms tm(S);
  // Next to the surface the fast pair's window took the remainder's slow fall,
  // which EzTimeForms now takes out: the accurate pair then.
  const bool ezTail = ezTime && table.table == hankel::Table::Fast;
  if (ezTail) table.table = hankel::Table::Accurate;
  source_waves::EzTimeForms ez(S, tm, ezTime, ezTail);
  // Source on the surface, receiver on or just above it: the TE term's half-space comes back in closed form.
  const surface_te::EquivalentHalfSpace hs(S, tmStatic && S.RxType != kernel::kEz, r);
  auto kernel = [&S, tmStatic, &tm, &ez, &hs](double lambda, int j) {
    if (hs.on() && S.KernelTerm == 2) return KHEDIP1(S, lambda, j) - hs.kernel(lambda);
    if (!tmStatic || (S.RxType != kernel::kEz && S.KernelTerm == 2)) return KHEDIP1(S, lambda, j);
    if (S.RxType == kernel::kEz)
      return ez.on() ? ez.remainder(S, lambda, j) : tm.remainder(S, lambda, j, true);
    cd g1, dg1, g2, dg2;  // the TE part of term 1 (KHEDIP1) and the TM remainder
    source_waves::mode_fields(S, lambda, j, true, false, true, g1, dg1, g2, dg2);
    return -S.IOmegaMu0 * g1 / S.cache().u(j)[0] + tm.remainder(S, lambda, j, false);
  };
  // One transform; false when it computed nothing (the tables are then left alone).
  auto transform = [&](int order, int reuse, int power) {
    double tol = closed ? source_waves::kReflectedTol : ezTime ? source_waves::kEzTimeTol : 1e-6;
    CCONVJ01(H, table, order, rmin, rmax, kernel, reuse, tol, power, ierr);
    if (ierr != 0) units::write_line(units::kConsole, "Error in CConvJ01:" + ffmt::I(ierr, 3));
    return ierr >= 0;
  };
  // The direct field's component(s) of RxType added at every grid radius, formed
  // at the read distance: the test for a cancelling sum then sees the read's
  // values at every radius.
  const source_waves::DirectWaveOnGrid direct(S, false, c, s, closed ? H.ReadAt : 0.0);
  auto add_direct = [&]() {
    if (!closed) return;
    for (int i = 0; i < H.HankelNR; ++i) {
      const source_waves::TDIRECTFIELD F = direct.at(H.HankelRadius[i]);
      if (source_waves::add_direct_components(S.RxType, F, H.HankelValue[i], H.HankelValue2[i]))
        cancelled = true;
    }
  };
  auto& t1 = S.FieldTables[0];
  auto& t2 = S.FieldTables[1];
  switch (S.RxType) {
    case kernel::kHz:
    case kernel::kEz: {
      if (ez.on()) {
        ez.tabulate(H, rmin, rmax, ierr);
        if (ierr != 0) units::write_line(units::kConsole, "Error in CConvJ01:" + ffmt::I(ierr, 3));
        if (ierr < 0) return false;
      }
      if (!transform(1, -1, 2)) return false;
      if (ez.on()) ez.add(H, table.filterAtRead ? H.ReadAt : 0.0);
      const double f = (S.RxType == kernel::kHz ? s : c) * phys::kInvFourPi;
      for (int i = 0; i < H.HankelNR; ++i) {
        if (tmStatic) H.HankelValue[i] += tm.transform(2, 1, radius(i)) * tabulation(i);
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
          t1[i] += tm.transform(1, 1, radius(i)) * tabulation(i);
          t2[i] += tm.transform(2, 0, radius(i)) * tabulation(i);
        }
      }
      S.KernelTerm = 2;
      transform(0, -1, 1);
      // The half-space's closed form where the table is the read's (formed at
      // the read distance and tabulated as the filter's value there).
      const cd hsAt = hs.on() && table.filterAtRead ? hs.transform(H.ReadAt) : cd(0.0);
      for (int i = 0; i < H.HankelNR; ++i) {
        const double ri = radius(i);
        const cd hsi = !hs.on() ? cd(0.0) : table.filterAtRead ? hsAt * tabulation(i) : hs.transform(ri);
        const cd T3 = H.HankelValue[i] + hsi;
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
  const QuasiStaticAirScope air(S, surface_te::quasi_static_air(S));
  CHECKNEW(S);
  // In the earth the whole-space field of the source's layer is added in closed
  // form and the filter carries only the reflections, unless the two cancel.
  if (source_waves::direct_in_closed_form(S)) {
    if (!hedip1_road(S, rmin, rmax, ierr, true) || ierr < 0) return;
  }
  hedip1_road(S, rmin, rmax, ierr, false);
}
