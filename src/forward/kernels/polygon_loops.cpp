// Rectangular and polygon loops as sums of wire integrals.
#include "forward/kernels/polygon_loops.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/units.hpp"
#include "forward/kernels/hedip2.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/source_waves.hpp"
#include "forward/kernels/wire_geometry.hpp"
#include "forward/kernels/wire_integration.hpp"
#include "forward/transforms/hankel_transforms.hpp"

using cd = std::complex<double>;

// One plain global for the whole program, read at the start of each SQLOOP1 call. It takes effect
// only where a transform is run; a table already made keeps the tolerance it was made with.
bool SheetHankelAccuracy = false;

namespace {

// The margins widen the distance range on a logarithmic scale: distances from 10 m to 100 m give a
// table range of 7.94 m to 158.5 m in SQLOOP.
constexpr double kMargin1 = 1.2589254117941673;  // 10^0.1
constexpr double kMargin2 = 1.5848931924611136;  // 10^0.2
// Compared with rmin after the margin is taken off, so SQLOOP already rejects a true distance of
// 1.2e-4 m (rmin 0.95e-4).
constexpr double kMinDistance = 9.999999747378752e-05;
constexpr double kShift = 0.00020099999492231288;  // 2.01e-4 in single precision

// Only the value 1 counts as a change; a flag cleared to -1 does not.
bool changed(const TKERNELSTATE& S) { return S.NewModel == 1 || S.NewTx == 1 || S.NewRx == 1; }

}  // namespace

void SQLOOP1(int orientation, int newTransform, double rmin, double rmax, double& L, cd& F1, cd& F2,
             int& ierr) {
  SQLOOP1(KernelState(), orientation, newTransform, rmin, rmax, L, F1, F2, ierr);
}

// The side is integrated as a line of x-directed elements. Their field is tabulated once over
// horizontal distance and read at each quadrature point, so the table depends on neither the
// side's position nor its direction, and later sides can reuse it.
void SQLOOP1(TKERNELSTATE& S, int orientation, int newTransform, double rmin, double rmax, double& L, cd& F1,
             cd& F2, int& ierr) {
  double tol = SheetHankelAccuracy ? 1e-9 : 1e-6;
  ierr = 0;
  // Only the lowest bit counts: the callers' -1 is odd and runs a transform, their 0 reuses the
  // table.
  const bool run = (newTransform & 1) != 0;
  // TxZ is clamped before the configuration and change checks, so that both work with the height
  // the kernels will use. The clamp stays in the state.
  if (run) {
    S.TxZ = std::min(S.TxZ, 0.0);
    TRCONFIG(S);
    CHECKNEW(S);
  }
  // The y side overwrites these four coordinates with turned ones. They are put back from the copy
  // at the end, so no path may return in between.
  const double saved[4] = {S.TxX, S.TxY, S.RxX, S.RxY};
  if (orientation == 1) {  // a side along y: the x-directed side of the turned frame
    kernel::quarter_turn(S.TxX, S.TxY, -1);
    kernel::quarter_turn(S.RxX, S.RxY, -1);
    L = S.LoopSideY;
  }
  F1 = F2 = 0.0;
  const int rx = S.RxType;
  THANKELRESULTS& H = S.hankel();
  if (rx != kernel::kHz) S.KernelTerm = 2;
  // Hz in the air: the dipole's whole TE kernel less its quasi-static direct
  // part, whose transform is added per radius times PrimaryFieldFactor
  // (wire_hz::air_kernel), and the rest of the direct wave that factor leaves
  // out taken off in closed form: the reflection alone has the air's branch
  // point, which the filter does not resolve (with the direct wave in closed
  // form the 100 m square's transient erred by 4e-2 of its peak at 11.5 us).
  const bool inAir = S.TxRxLayer[0] == kernel::kBothAir;
  const bool hzAir = inAir && rx == kernel::kHz;
  const double primary = S.PrimaryFieldFactor;
  const double dz = std::abs(S.RxZ - S.TxZ);
  if (run) {
    int e = 0;
    auto kernel = [&S, hzAir, dz](double lambda, int j) {
      return hzAir ? wire_hz::air_kernel(S, lambda, j, dz) : KHEDIP2(S, lambda, j);
    };
    double lo, hi;
    wireint::stencil_range(rmin, rmax, lo, hi, wireint::kLoopStencil);
    // The kernels keep the direct wave over |z - z'|: below 1e-3 rmax the fast
    // pair.
    const hankel::Road table = source_waves::dipole_table(S, false, hi);
    if (rx == kernel::kHz) CCONVJ01(H, table, 1, lo, hi, kernel, -1, tol, 2, e);
    else CCONVJ01(H, table, 0, lo, hi, kernel, -1, tol, 1, e);
    // A transform error does not stop the side: the code is reported and the integration still
    // reads the table.
    if (e != 0) {
      units::write_line(units::kConsole, "Error in CConvJ01. Subroutine SqLoop1. Error #:" + ffmt::I(e, 3));
      ierr = e;
    }
    // The factor is built into the Hz table here, once per transform. A reusing call must
    // therefore have the same PrimaryFieldFactor, heights and RxType as the call that ran it.
    if (hzAir) wire_hz::add_quasi_static(H, dz, primary);
  }
  const double xA = S.TxX - L / 2.0, xB = S.TxX + L / 2.0;
  const double xr = S.RxX, ddy = S.RxY - S.TxY;
  auto dist = [&](double x) { return std::hypot(xr - x, ddy); };
  auto table = [&H](double d) { return wireint::read_stencil(H, d, wireint::kLoopStencil); };
  cd I;
  bool ok;
  // The table holds the full dynamic part of the direct wave, so the share 1 - primary is removed
  // at each point: all of it for a factor of 0, nothing for 1, where the plain branch below
  // serves. ddy / d gives Hz opposite signs on the two sides of the wire.
  if (hzAir && primary != 1.0) {
    const double omega = S.Omega, left = 1.0 - primary;
    ok = wireint::gauss_panels(
        xA, xB, wireint::kPanel, dist,
        [&](double, double d) {
          return (ddy / d) * table(d) - left * wire_hz::dynamic_direct(omega, ddy, std::hypot(d, dz));
        },
        I);
  } else if (rx == kernel::kHz)
    ok = wireint::gauss_panels(
        xA, xB, wireint::kPanel, dist, [&](double, double d) { return (ddy / d) * table(d); }, I);
  else
    ok = wireint::gauss_panels(
        xA, xB, wireint::kPanel, dist, [&](double, double d) { return table(d); }, I);
  // A failed integration replaces any transform code by 1, the code on which SQLOOP and LINELOOP
  // zero their whole result.
  if (!ok) {
    ierr = 1;
    I = 0.0;
  }
  if (rx == kernel::kHz || rx == kernel::kEx || rx == kernel::kEy) {
    F1 = phys::kInvFourPi * I;
  } else {
    F2 = phys::kInvFourPi * I;
    // For Hx and Hy the direct field stays outside the table, so the factor is applied afresh on
    // every call, reused table or not.
    if (inAir && ok) {
      cd G;
      GREENFINITELINES(cd(1e-5, 0.0), 1.0, S.Omega, L, S.RxX - S.TxX, ddy, S.RxZ - S.TxZ, 2, G);
      F2 += S.PrimaryFieldFactor * G;
    }
  }
  if (orientation == 1) {
    S.TxX = saved[0];
    S.TxY = saved[1];
    S.RxX = saved[2];
    S.RxY = saved[3];
    // Turned back the other way, (F2, -F1): the side signs of SQLOOP rely on it.
    if (rx != kernel::kHz) kernel::quarter_turn(F1, F2, -1);
  }
}

void SQLOOP(double& rmin, double& rmax, int& state, cd& F1, cd& F2, int& ierr) {
  SQLOOP(KernelState(), rmin, rmax, state, F1, F2, ierr);
}

// Each side is computed by moving TxX, TxY to its centre and calling SQLOOP1; the loop's own
// centre is put back after the last side.
void SQLOOP(TKERNELSTATE& S, double& rmin, double& rmax, int& state, cd& F1, cd& F2, int& ierr) {
  // The downgrade comes before the Ez return, so the caller's state still asks for a new transform
  // at the next component. The caller's range is kept, not recomputed.
  if (state == 2 && changed(S)) state = 1;
  F1 = F2 = 0.0;
  // Ez vanishes; in state 0 the range is still found, for the caller keeps it
  // for the components that follow.
  const bool ez = S.RxType == kernel::kEz;
  if (ez && state != 0) return;
  auto range = [&]() {
    double dmin, dmax;
    SQLOOPDIST(S.LoopSideX, S.LoopSideY, S.TxX, S.TxY, S.RxX, S.RxY, dmin, dmax);
    rmin = dmin / kMargin1;
    rmax = dmax * kMargin2;
  };
  if (state == 0) {
    range();
    if (rmin < kMinDistance) {
      units::write_line(units::kConsole, " Rx lying too close to Tx, shifting the Rx.");
      // A receiver on a long side along x ends 2.01e-4 m off it, giving rmin 1.60e-4, which
      // passes. One that started 1e-4 m on the negative side ends 1.01e-4 m beyond the wire and
      // still fails.
      S.RxX += kShift;
      S.RxY += kShift;
      range();
      if (rmin < kMinDistance) {
        ierr = 1;
        units::write_line(units::kConsole, " Rmin" + ffmt::list_item(rmin));
        units::write_line(units::kConsole, " Mininum allowed distance is" + ffmt::list_item(double(1e-4f)));
        units::write_line(units::kConsole,
                          "The minimum distance from the reciver to any point on the wire is "
                          "exceeded. Move wire or reciver. Fatal ERROR !!!!!!");
        return;
      }
    }
    if (rmax > 1e6) {
      ierr = 1;
      units::write_line(units::kConsole, " Rmax" + ffmt::list_item(rmax));
      units::write_line(units::kConsole, " Maximum allowed distance is" + ffmt::list_item(double(1e6f)));
      units::write_line(units::kConsole,
                        "The maximum distance from the reciver to any point on the wire is "
                        "exceeded. Move wire or reciver. Fatal ERROR !!!!!!");
      return;
    }
  }
  if (ez) return;
  ierr = 0;
  const double tx = S.TxX, ty = S.TxY;
  const double x1 = tx - S.LoopSideX / 2.0, x2 = tx + S.LoopSideX / 2.0;
  const double y1 = ty - S.LoopSideY / 2.0, y2 = ty + S.LoopSideY / 2.0;
  struct Side {
    double cx, cy;
    int orientation;
    double sign;
  };
  const Side sides[4] = {{x2, ty, 1, 1.0}, {tx, y1, 0, 1.0}, {x1, ty, 1, -1.0}, {tx, y2, 0, -1.0}};
  cd S1 = 0.0, S2 = 0.0;
  for (int k = 0; k < 4; ++k) {
    S.TxX = sides[k].cx;
    S.TxY = sides[k].cy;
    double L = sides[k].orientation == 1 ? S.LoopSideY : S.LoopSideX;
    // The first side alone runs the transform; the range covers the whole loop, so the other three
    // read the same table.
    const int fresh = (k == 0 && state != 2) ? -1 : 0;
    cd f1, f2;
    int e = 0;
    SQLOOP1(S, sides[k].orientation, fresh, rmin, rmax, L, f1, f2, e);
    // The first non-zero code is kept and the remaining sides are still added.
    if (e != 0 && ierr == 0) ierr = e;
    S1 += sides[k].sign * f1;
    S2 += sides[k].sign * f2;
  }
  const int rx = S.RxType;
  // SQLOOP1 returns a y side's horizontal field with its sign reversed, and this undoes it.
  // Horizontal H from y sides lies only in S1 and E only in S2, so x sides are unaffected: Ex = 2
  // in the turned frame comes back as (0, -2) and ends as Ey = +2.
  F1 = (rx == kernel::kHx || rx == kernel::kHy) ? -S1 : S1;
  F2 = (rx == kernel::kEx || rx == kernel::kEy) ? -S2 : S2;
  S.TxX = tx;
  S.TxY = ty;
  // Code 1 can mean that a side is absent from the sum, so nothing is returned; with other codes
  // the sum stands.
  if (ierr == 1) F1 = F2 = 0.0;
  // State 0 stays 0, so a stand-alone call finds its range and runs its transform every time.
  if (state == 1) state = 2;
}

void LINELOOP(double& rmin, double& rmax, int& state, cd& F1, cd& F2, int& ierr) {
  LINELOOP(KernelState(), rmin, rmax, state, F1, F2, ierr);
}

// Each segment is turned into a frame where it lies along x, integrated there by SQLOOP1, and its
// field turned back by the segment's angle before summing.
void LINELOOP(TKERNELSTATE& S, double& rmin, double& rmax, int& state, cd& F1, cd& F2, int& ierr) {
  if (state == 2 && changed(S)) state = 1;
  F1 = F2 = 0.0;
  const bool ez = S.RxType == kernel::kEz;  // zeros; the range found in state 0 (SQLOOP)
  if (ez && state != 0) return;
  const int nseg = static_cast<int>(S.TxWires.size());
  if (state == 0) {
    double dmin, dmax;
    WIREDIST(S.RxX, S.RxY, nseg > 0 ? S.TxWires[0].data() : nullptr, nseg, dmin, dmax);
    // The margin is taken twice, so 10 m gives 6.31 m and the limit is met at a true distance of
    // about 1.58e-4 m.
    rmin = dmin / kMargin1 / kMargin1;
    rmax = dmax * kMargin2;
    if (rmin < kMinDistance || rmax > 1e6) {
      units::write_line(units::kErrorConsole,
                        rmin < kMinDistance
                            ? " Minimum distance from Rx to any point on the Tx wire is to small."
                            : " Maximum istance from Rx to any point on the Tx wire is to large.");
      ierr = 1;
      return;
    }
  }
  if (ez) return;
  ierr = 0;
  const double keep[4] = {S.RxX, S.RxY, S.TxX, S.TxY};
  const int rx = S.RxType;
  for (int i = 0; i < nseg; ++i) {
    double phi;
    ROTATECOORDINATES(S.TxWires[i].data(), S.TxX, S.TxY, S.RxX, S.RxY, S.LoopSideX, phi);
    const int fresh = (i == 0 && state != 2) ? -1 : 0;
    cd f1, f2;
    int e = 0;
    SQLOOP1(S, 0, fresh, rmin, rmax, S.LoopSideX, f1, f2, e);
    if (e != 0 && ierr == 0) ierr = e;
    if (rx == kernel::kHz) {
      F1 += f1;
    } else {
      // For phi = 90 degrees a segment-frame field (F1, 0) becomes (0, F1). Hz is unchanged by a
      // turn about the vertical and is summed directly.
      const double c = std::cos(phi), s = std::sin(phi);
      F1 += c * f1 - s * f2;
      F2 += s * f1 + c * f2;
    }
    // The next segment's rotation must start from the original coordinates, so they are restored
    // inside the loop.
    S.RxX = keep[0];
    S.RxY = keep[1];
    S.TxX = keep[2];
    S.TxY = keep[3];
  }
  if (ierr == 1) F1 = F2 = 0.0;
  if (state == 1) state = 2;
}
