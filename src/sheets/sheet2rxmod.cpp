// Secondary field of the sheet currents at the receivers of one source.
#include "sheets/sheet2rxmod.hpp"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/units.hpp"
#include "forward/kernels/hed.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/polygon_loops.hpp"
#include "forward/kernels/source_waves.hpp"
#include "forward/kernels/ved.hpp"
#include "forward/transforms/interpolation.hpp"
#include "sheets/sheetstate.hpp"
#include "sheets/xyzrotsheetmod.hpp"

namespace SHEET2RXMOD {

namespace {

using cd = std::complex<double>;
// Applied once, when a build stores its transforms, so the per-call formulas on the tables carry
// no further 1/(4 pi).
constexpr double kInvFourPi = 0.07957747154594767;

// Selects only the kernel function; the field component and the kernel term come from S.RxType and
// S.KernelTerm, which the caller sets before each run.
enum class Kernel { VED, HED };

// One table of a build: CCONVJ01 of the kernel (order, cache flag, power) into
// table `slot`, scaled by 1/(4 pi); a nonzero error code is reported with `what`.
struct Build {
  // Both are references: a run changes the caller's kernel state and tables directly, and neither
  // is owned here.
  TKERNELSTATE& S;
  TSHEETGREENTABLES& T;
  hankel::Table table;
  double rmin, rmax, tol;
  // Returns the error code.
  int run(int slot, Kernel k, int order, int cache, int power) {
    // The kernels keep per-wavenumber source and receiver terms of their own
    // kind: a transform of another kernel or component starts them afresh.
    S.NewTx = S.NewRx = 1;
    CHECKNEW(S);
    int err = 0;
    // Each transform gets its own copy, so tol stays the same for the next run of the build.
    double tol2 = tol;
    TKERNELSTATE& St = S;
    if (k == Kernel::VED)
      CCONVJ01(
          T.Hankel, table, order, rmin, rmax, [&St](double l, int j) { return KVEDIP1(St, l, j); }, cache,
          tol2, power, err);
    else
      CCONVJ01(
          T.Hankel, table, order, rmin, rmax, [&St](double l, int j) { return KHEDIP1(St, l, j); }, cache,
          tol2, power, err);
    // A positive code still stores the table and is reported by the caller; a negative one leaves
    // the slot, NOut and Radius as they were. Radius is shared by all slots, which works because
    // the runs of one build use the same filter table and distance range.
    if (err >= 0) {
      T.NOut = T.Hankel.HankelNR;
      for (int i = 0; i < T.NOut; ++i) {
        T.Tab[slot][i] = T.Hankel.HankelValue[i] * kInvFourPi;
        T.Radius[i] = T.Hankel.HankelRadius[i];
      }
    }
    return err;
  }
};

void report(const std::string& what, int err) {
  units::write_line(units::kConsole, "Error in CConvJ01. " + what + ffmt::I(err, 3));
}

// Starts a build: NewTable = -1, the tolerance, and whether the tables hold the
// reflections only (cell and receiver in one layer of the earth).
Build begin_build(TKERNELSTATE& S, TSHEETGREENTABLES& T, double rmin, double rmax, int& NewTable) {
  // Set before any transform runs, so a build that reports an error is not repeated by the next
  // call with the same variable.
  NewTable = -1;
  ++T.Builds;
  T.Direct = source_waves::direct_in_closed_form(S);
  T.DirectLayer = S.TxRxLayer[1];
  double tol = SheetHankelAccuracy ? 1e-9 : 1e-6;
  // The minimum can only tighten the tolerance, never loosen the one chosen above.
  if (T.Direct) tol = std::min(tol, source_waves::kReflectedTol);
  // The tables are built on radius grids: the filter pair of the road.
  return Build{S, T, source_waves::dipole_table(S, T.Direct, rmax).table, rmin, rmax, tol};
}

// Real part of the conductivity plus i Omega eps0 Epsi of the receiver's layer.
cd rx_admittivity(const TKERNELSTATE& S) {
  const int l = S.TxRxLayer[2];
  // Layer 0 is the air, which has no conduction term, so neither Sigma nor Epsi is read for it.
  if (l == 0) return {0.0, S.Omega * 8.8534e-12};
  return {S.Sigma[l].real(), S.Omega * 8.8534e-12 * S.Epsi[l]};
}

// Node, weights and direction of the receiver seen from the cell.
struct Stencil {
  int j;          // second of the four nodes, 1-based
  double w[4];    // INTP4CD weights of nodes j - 1 .. j + 2
  double c, s;    // direction cosines (0 at r = 0)
  double dx, dy;  // horizontal offset, m
};

// Finds the four nodes around the receiver's distance and their weights. With a first radius of 1
// m and r = 25 m, 10 log10(r) = 13.98 is cut to 13, so j = 14; the 0-based nodes 12 to 15 lie at
// 15.8, 20.0, 25.1 and 31.6 m, and r falls between the middle two.
Stencil stencil(const TKERNELSTATE& S, const TSHEETGREENTABLES& T) {
  Stencil st;
  st.dx = S.RxX - S.TxX;
  st.dy = S.RxY - S.TxY;
  const double r0 = std::sqrt(st.dx * st.dx + st.dy * st.dy);
  // The cosines use the true distance and the test avoids 0/0; only the table lookup below uses
  // the raised distance. dx and dy also stay exact for the closed-form direct wave.
  st.c = r0 > 0.0 ? st.dx / r0 : 0.0;
  st.s = r0 > 0.0 ? st.dy / r0 : 0.0;
  const double r = std::max(r0, T.Radius[1]);
  // Node index counted from the table's own first radius.
  const long first = std::lround(10.0 * std::log10(T.Radius[0]));
  int j = static_cast<int>(static_cast<long>(10.0 * std::log10(r)) - first + 1);
  // Keeps nodes j - 1 to j + 2 inside the table, which needs at least four entries. A distance
  // past the last radius is extrapolated from the last four nodes.
  j = std::clamp(j, 2, T.NOut - 2);
  st.j = j;
  // The first argument is the distance past node j in decades; 0.1 is the spacing of the lattice
  // on that scale.
  INTP4CD(std::log10(r) - std::log10(T.Radius[j - 1]), 0.1, 0.1, 0.1, st.w[0], st.w[1], st.w[2], st.w[3]);
  return st;
}

// Whole-space field of the moments (MomX, MomY, MomZ) at the receiver, when the
// tables hold the reflections only; the y moment by a quarter turn of the offset.
source_waves::TDIRECTFIELD direct(const TKERNELSTATE& S, const TSHEETGREENTABLES& T, const Stencil& st, cd mx,
                                  cd my, cd mz) {
  source_waves::TDIRECTFIELD sum{};
  // Full tables already contain the direct wave, so zeros are returned and callers can add the
  // result without a test.
  if (!T.Direct) return sum;
  const double dz = S.RxZ - S.TxZ;
  const auto fx = source_waves::electric_dipole_whole_space(S, T.DirectLayer, false, st.dx, st.dy, dz);
  // In axes turned so that the y moment lies along the first axis, the offset (dx, dy) reads (dy,
  // -dx); for example (3, 4) becomes (4, -3).
  const auto fy = source_waves::electric_dipole_whole_space(S, T.DirectLayer, false, st.dy, -st.dx, dz);
  const auto fz = source_waves::electric_dipole_whole_space(S, T.DirectLayer, true, st.dx, st.dy, dz);
  auto add = [&](const cd* x, const cd* y, const cd* z, cd* out) {
    // Copies are turned back to the x and y axes, leaving the computed field untouched. The
    // vertical component is unaffected by a turn about z, so y[2] is used as it is.
    cd yx = y[0], yy = y[1];
    kernel::quarter_turn(yx, yy, 1);
    out[0] = mx * x[0] + my * yx + mz * z[0];
    out[1] = mx * x[1] + my * yy + mz * z[1];
    out[2] = mx * x[2] + my * y[2] + mz * z[2];
  };
  add(fx.E, fy.E, fz.E, sum.E);
  add(fx.H, fy.H, fz.H, sum.H);
  return sum;
}

// The four tables of GREENHXHY (rxType Hx) and GREENEXEY (Ex): KVEDIP1 [J1, l^2],
// then KHEDIP1 term 2 [J0, l], term 1 [J1] and term 1 [J0, l] on term 1's values.
void build_horizontal(TKERNELSTATE& S, TSHEETGREENTABLES& T, double rmin, double rmax, int& NewTable,
                      int rxType, const std::string& routine) {
  // Declared before the build and held until the function returns, so it covers all four
  // transforms.
  const source_waves::ReflectedOnlyScope scope(S, source_waves::direct_in_closed_form(S));
  Build b = begin_build(S, T, rmin, rmax, NewTable);
  const std::string head = "Subroutine " + routine + ", ";
  S.RxType = rxType;
  // An error is only reported; the remaining tables are still built and the caller goes on to
  // interpolate.
  if (int e = b.run(0, Kernel::VED, 1, -1, 2)) report(head + "Ez-dipole. Error #:", e);
  S.KernelTerm = 2;
  if (int e = b.run(1, Kernel::HED, 0, -1, 1)) report(head + "Ex1-dipole. Error #:", e);
  S.KernelTerm = 1;
  if (int e = b.run(2, Kernel::HED, 1, -1, 0)) report(head + "Ex2-dipole. Error #:", e);
  // Cache flag 1 takes the kernel values left by the run just before, so this run must directly
  // follow it with the same RxType and KernelTerm; only the Bessel order and the power differ.
  if (int e = b.run(3, Kernel::HED, 0, 1, 1)) report(head + "Ex3-dipole. Error #:", e);
}

}  // namespace

void GREENHXHY(TKERNELSTATE& S, double RMin, double RMax, TSHEETGREENTABLES& T, cd MomX, cd MomY, cd MomZ,
               cd& Hx, cd& Hy, int& NewTable) {
  if (NewTable > 0) build_horizontal(S, T, RMin, RMax, NewTable, kernel::kHx, "GreenHxHy");
  const Stencil st = stencil(S, T);
  const double c = st.c, s = st.s;
  cd hx = 0.0, hy = 0.0;
  // The complete field is formed at each node with that node's own radius and then interpolated.
  // For a receiver in the x direction (c = 1, s = 0), P = 0, so Hx depends only on MomY and Hy
  // only on MomX and MomZ.
  for (int k = 0; k < 4; ++k) {
    const int m = st.j - 2 + k;  // 0-based node
    const double rho = T.Radius[m];
    const cd T1 = T.Tab[0][m], T2 = T.Tab[1][m], T3 = T.Tab[2][m], T4 = T.Tab[3][m];
    const cd P = c * s * T4 - 2.0 * c * s * T3 / rho;
    const cd Q = ((2.0 * s * s - 1.0) / rho) * T3 - T2 - s * s * T4;
    const cd R = ((2.0 * c * c - 1.0) / rho) * T3 - T2 - c * c * T4;
    hx += st.w[k] * (P * MomX - Q * MomY - s * T1 * MomZ);
    hy += st.w[k] * (R * MomX - P * MomY + c * T1 * MomZ);
  }
  const source_waves::TDIRECTFIELD d = direct(S, T, st, MomX, MomY, MomZ);
  Hx += hx + d.H[0];
  Hy += hy + d.H[1];
}

void GREENHZ(TKERNELSTATE& S, double RMin, double RMax, TSHEETGREENTABLES& T, cd MomX, cd MomY, cd MomZ,
             cd& Hz, int& NewTable) {
  if (NewTable > 0) {
    const source_waves::ReflectedOnlyScope scope(S, source_waves::direct_in_closed_form(S));
    Build b = begin_build(S, T, RMin, RMax, NewTable);
    S.RxType = kernel::kHz;
    if (int e = b.run(0, Kernel::HED, 1, -1, 2)) {
      units::write_line(units::kConsole, " Error for thread " + ffmt::list_item(omp_get_thread_num()));
      units::write_line(units::kConsole, " Frequ,RMin,Rmax=" + ffmt::list_item(S.Omega / 6.283185307179586) +
                                             ffmt::list_item(RMin) + ffmt::list_item(RMax));
      std::string line = " Sigma(1:2)=";
      for (int l = 1; l <= 2; ++l)
        line += " (" + ffmt::list_item(S.Sigma[l].real()) + "," + ffmt::list_item(S.Sigma[l].imag()) + ")";
      units::write_line(units::kConsole, line);
      report("Subroutine GreenHz. Error #:", e);
    }
  }
  const Stencil st = stencil(S, T);
  cd g = 0.0;
  // The direction factors do not depend on the node, so the table alone is interpolated and they
  // are applied once below. MomZ has no table term here and enters only through the direct wave's
  // argument list.
  for (int k = 0; k < 4; ++k) g += st.w[k] * T.Tab[0][st.j - 2 + k];
  Hz += g * (st.s * MomX - st.c * MomY) + direct(S, T, st, MomX, MomY, MomZ).H[2];
}

void GREENEXEY(TKERNELSTATE& S, double RMin, double RMax, TSHEETGREENTABLES& T, cd MomX, cd MomY, cd MomZ,
               cd& Ex, cd& Ey, int& NewTable) {
  if (NewTable > 0) {
    build_horizontal(S, T, RMin, RMax, NewTable, kernel::kEx, "GreenExEy");
    // Stored with the tables, so later calls keep using the layer of the build; the receiver must
    // not change layer without a new one.
    T.RxAdmittivityExEy = rx_admittivity(S);
  }
  const Stencil st = stencil(S, T);
  const double c = st.c, s = st.s;
  const cd Y = T.RxAdmittivityExEy;
  cd ex = 0.0, ey = 0.0;
  for (int k = 0; k < 4; ++k) {
    const int m = st.j - 2 + k;
    const double rho = T.Radius[m];
    const cd T1 = T.Tab[0][m], T2 = T.Tab[1][m], T3 = T.Tab[2][m], T4 = T.Tab[3][m];
    // One coupling serves MomX to Ey and MomY to Ex. On the cell's axis (c = s = 0) it vanishes,
    // and both diagonal terms become T2 - T3/rho.
    const cd cross = (2.0 * c * s / rho) * T3 - c * s * T4;
    ex += st.w[k] *
          (MomX * (T2 + ((2.0 * c * c - 1.0) / rho) * T3 - c * c * T4) + MomY * cross + c * T1 * MomZ / Y);
    ey += st.w[k] *
          (MomX * cross + MomY * (T2 + ((2.0 * s * s - 1.0) / rho) * T3 - s * s * T4) + s * T1 * MomZ / Y);
  }
  const source_waves::TDIRECTFIELD d = direct(S, T, st, MomX, MomY, MomZ);
  Ex += ex + d.E[0];
  Ey += ey + d.E[1];
}

void GREENEZ(TKERNELSTATE& S, double RMin, double RMax, TSHEETGREENTABLES& T, cd MomX, cd MomY, cd MomZ,
             cd& Ez, int& NewTable) {
  if (NewTable > 0) {
    const source_waves::ReflectedOnlyScope scope(S, source_waves::direct_in_closed_form(S));
    Build b = begin_build(S, T, RMin, RMax, NewTable);
    S.RxType = kernel::kEz;
    // Slots 0 and 1 are the same storage the other Green functions fill, so one table set serves
    // only the function that built it last.
    if (int e = b.run(0, Kernel::VED, 0, -1, 3)) report("Subroutine GreenEz, Ez-dipole. Error #:", e);
    if (int e = b.run(1, Kernel::HED, 1, -1, 2)) report("Subroutine GreenEz, Ex-dipole. Error #:", e);
    T.RxAdmittivityEz = rx_admittivity(S);
  }
  const Stencil st = stencil(S, T);
  const cd Y = T.RxAdmittivityEz;
  cd ez = 0.0;
  for (int k = 0; k < 4; ++k) {
    const int m = st.j - 2 + k;
    ez += st.w[k] * (T.Tab[0][m] * MomZ / Y + T.Tab[1][m] * (st.c * MomX + st.s * MomY));
  }
  Ez += ez + direct(S, T, st, MomX, MomY, MomZ).E[2];
}

// Sums dipole fields over groups of receivers, sheets, dip rows, component blocks, receivers and
// cells, in that nesting. Depths and layers are fixed outside the block loop, while horizontal
// positions change inside it, which lets one build serve all calls of a block.
void SHEET2RX(TKERNELSTATE& S, int IFreq, int ITx, int NRx, const double* Strike, const double* Dip,
              const model_arrays::ColMajor<cd, 3>& ESheet, const model_arrays::ColMajor<double, 2>& CellXY,
              const model_arrays::ColMajor<double, 2>& CellWidth,
              const model_arrays::ColMajor<double, 2>& CellHeight,
              const model_arrays::ColMajor<double, 2>& CellZ, const model_arrays::ColMajor<double, 2>& RxXs,
              const model_arrays::ColMajor<double, 2>& RxYs, const model_arrays::ColMajor<double, 2>& RxZs,
              sheets::TRXFIELDS& F, const std::array<int, 6>& CompFlags, TSHEETGREENTABLES& T) {
  if (NRx < 1) return;
  const SHEETSTATE& SS = SheetState();
  const double rmin = SS.SheetSetup.MinRxCellS, rmax = SS.SheetSetup.MaxRxCellS;
  const int block = SS.NCellStrikeMax * SS.NCellDipMax;
  const bool want[4] = {CompFlags[0] > 0 || CompFlags[1] > 0, CompFlags[2] > 0,
                        CompFlags[3] > 0 || CompFlags[4] > 0, CompFlags[5] > 0};
  int k0 = 1;
  while (k0 <= NRx) {
    const double ref = sheets::r4(RxZs(ITx, k0));
    // Depths are compared with the group's first one, not with the neighbour, so a slow drift
    // cannot stretch a group: 10.000, 10.006 and 10.012 m give a group of two and a new one.
    int k1 = k0;
    while (k1 < NRx && std::abs(RxZs(ITx, k1 + 1) - ref) < 0.01) ++k1;
    // The Green functions add to their outputs, so the slots are cleared once per group, before
    // the first sheet.
    for (int k = k0; k <= k1; ++k)
      for (int P = 1; P <= 6; ++P) F[P](IFreq, ITx, k) = 0.0;
    for (int s = 1; s <= SS.NSheet; ++s) {
      const int ns = SS.NCellStrike[s - 1];
      for (int d = 1; d <= SS.NCellDip[s - 1]; ++d) {
        // Both depths must be set before TRCONFIG, since the builds below rely on the layers it
        // settles for this row and group.
        S.NewTx = S.NewRx = 1;
        S.TxZ = CellZ(d, s);
        S.RxZ = RxZs(ITx, k0);
        TRCONFIG(S);
        CHECKNEW(S);
        for (int b = 0; b < 4; ++b) {
          if (!want[b]) continue;
          // Reset for each block because the blocks overwrite each other's tables. The first call
          // builds and turns it to -1; 5 receivers and 20 cells make 100 calls but one build.
          int newTable = 1;
          for (int k = k0; k <= k1; ++k) {
            S.RxX = RxXs(ITx, k);
            S.RxY = RxYs(ITx, k);
            for (int c = 1; c <= ns; ++c) {
              // Sheets are spaced by the largest grid, rows by this sheet's own cell count. With
              // block = 24 and ns = 5, cell c = 2 of row 3 on sheet 2 is number 24 + 10 + 2 = 36.
              const int n = (s - 1) * block + (d - 1) * ns + c;
              S.TxX = CellXY(1, n);
              S.TxY = CellXY(2, n);
              cd o1, o2, o3;
              // The middle 0.0 is the current normal to the sheet, which a thin sheet does not
              // carry. For a vertical sheet (dip 90) the second angle is 0.
              XYZROTSHEETMOD::XYZROTBACK(ESheet(n, 1, ITx), 0.0, ESheet(n, 2, ITx), -Strike[s - 1],
                                         Dip[s - 1] - 90.0, o1, o2, o3);
              const double area = CellHeight(d, s) * CellWidth(c, s);
              const cd mx = area * o1, my = area * o2, mz = area * o3;
              switch (b) {
                case 0:
                  GREENHXHY(S, rmin, rmax, T, mx, my, mz, F[1](IFreq, ITx, k), F[2](IFreq, ITx, k), newTable);
                  break;
                case 1: GREENHZ(S, rmin, rmax, T, mx, my, mz, F[3](IFreq, ITx, k), newTable); break;
                case 2:
                  GREENEXEY(S, rmin, rmax, T, mx, my, mz, F[4](IFreq, ITx, k), F[5](IFreq, ITx, k), newTable);
                  break;
                default: GREENEZ(S, rmin, rmax, T, mx, my, mz, F[6](IFreq, ITx, k), newTable);
              }
            }
          }
        }
      }
    }
    k0 = k1 + 1;
  }
}

}  // namespace SHEET2RXMOD
