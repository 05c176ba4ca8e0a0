// Secondary field of the sheet currents at the receivers of one source: every
// cell's current is an electric dipole in the layered host (moment = current
// density times cell area, A m), and its field at a receiver comes from four
// Green functions. Each builds Hankel tables of the dipole kernels over the
// horizontal distance (lattice 10^(n/10) m, 1/(4 pi) included) once per block
// of calls and reads them at each receiver-cell distance with the four-node
// cubic. With c, s the direction cosines of the receiver seen from the cell and
// rho a node radius, the per-node fields are
//   GREENHXHY: Hx = P MomX - Q MomY - s T1 MomZ,  Hy = R MomX - P MomY + c T1 MomZ,
//     P = c s T4 - 2 c s T3/rho, Q = ((2 s^2 - 1)/rho) T3 - T2 - s^2 T4,
//     R = ((2 c^2 - 1)/rho) T3 - T2 - c^2 T4;
//   GREENHZ:   Hz = T1 (s MomX - c MomY);
//   GREENEXEY: Ex = MomX (T2 + ((2c^2 - 1)/rho) T3 - c^2 T4) + MomY ((2cs/rho) T3 - cs T4) + c T1 MomZ/Y,
//              Ey = MomX ((2cs/rho) T3 - cs T4) + MomY (T2 + ((2s^2 - 1)/rho) T3 - s^2 T4) + s T1 MomZ/Y;
//   GREENEZ:   Ez = T1 MomZ/Y + T2 (c MomX + s MomY),
// Y the admittivity of the receiver's layer (real part of Sigma + i Omega eps0
// Epsi; the air i Omega eps0), with the tables of
//   HxHy, ExEy: T1 KVEDIP1 [J1, l^2], T2 KHEDIP1 term 2 [J0, l], T3 term 1 [J1],
//               T4 term 1 [J0, l] (T4 reuses T3's kernel values);
//   Hz: T1 KHEDIP1 [J1, l^2];  Ez: T1 KVEDIP1 [J0, l^3], T2 KHEDIP1 [J1, l^2].
// When cell and receiver share a layer of the earth the tables hold the
// reflections only (the filter pair chosen by their path) and each call adds
// the whole-space field of the cell's dipole in closed form.
//
// A receiver straight above a cell (r = 0) is read at the table's second
// radius with c = s = 0: the field on the cell's axis.
#pragma once

#include <array>
#include <complex>

#include "forward/transforms/hankel_transforms.hpp"
#include "model/colmajor.hpp"
#include "sheets/sheet_arrays.hpp"

struct TKERNELSTATE;

namespace SHEET2RXMOD {

inline constexpr int kGreenTableSize = 104;

// Tables of one block of Green-function calls, owned by the caller.
struct TSHEETGREENTABLES {
  using cd = std::complex<double>;
  std::array<std::array<cd, kGreenTableSize>, 4> Tab{};  // GreenTab1..4 (per A m)
  std::array<double, kGreenTableSize> Radius{};          // radii of the last build, m
  int NOut = 0;                                          // entries of the last build
  int Builds = 0;                                        // table builds so far
  cd RxAdmittivityExEy{}, RxAdmittivityEz{};             // Y of the last GREENEXEY, GREENEZ build, S/m
  bool Direct = false;    // last build holds the reflections only: add the direct wave per call
  int DirectLayer = 0;    // layer of cell and receiver for that direct wave
  THANKELRESULTS Hankel;  // result set and kernel cache of the builds
};

// Each adds its contribution to the outputs; NewTable > 0 builds the tables
// first (from the kernel state: layers, Omega, TxZ, RxZ and TRCONFIG run) over
// RMin..RMax (m) and sets it to -1. TxX, TxY (cell) and RxX, RxY (receiver) are
// read at every call. Transform errors go to standard output.
void GREENHXHY(TKERNELSTATE& S, double RMin, double RMax, TSHEETGREENTABLES& T, std::complex<double> MomX,
               std::complex<double> MomY, std::complex<double> MomZ, std::complex<double>& Hx,
               std::complex<double>& Hy, int& NewTable);
void GREENHZ(TKERNELSTATE& S, double RMin, double RMax, TSHEETGREENTABLES& T, std::complex<double> MomX,
             std::complex<double> MomY, std::complex<double> MomZ, std::complex<double>& Hz, int& NewTable);
void GREENEXEY(TKERNELSTATE& S, double RMin, double RMax, TSHEETGREENTABLES& T, std::complex<double> MomX,
               std::complex<double> MomY, std::complex<double> MomZ, std::complex<double>& Ex,
               std::complex<double>& Ey, int& NewTable);
void GREENEZ(TKERNELSTATE& S, double RMin, double RMax, TSHEETGREENTABLES& T, std::complex<double> MomX,
             std::complex<double> MomY, std::complex<double> MomZ, std::complex<double>& Ez, int& NewTable);

// Secondary field of the cell currents ESheet(c, 1..2, ITx) (A/m along strike and
// down dip) at the NRx receivers (RxXs, RxYs, RxZs)(ITx, k) of source ITx into
// slot (IFreq, ITx, k) of F, for the requested component blocks (Hx/Hy, Hz,
// Ex/Ey, Ez); the other components are 0. Consecutive receivers within 0.01 m of
// the group's first depth (rounded to single precision) share one table build per
// sheet, dip row and block, at the first one's depth; the distance range is
// MinRxCellS..MaxRxCellS of the sheet set-up. Strike, Dip: degrees per sheet.
// NRx < 1 writes nothing. Returns nothing; T.Builds counts the builds.
void SHEET2RX(TKERNELSTATE& S, int IFreq, int ITx, int NRx, const double* Strike, const double* Dip,
              const model_arrays::ColMajor<std::complex<double>, 3>& ESheet,
              const model_arrays::ColMajor<double, 2>& CellXY,
              const model_arrays::ColMajor<double, 2>& CellWidth,
              const model_arrays::ColMajor<double, 2>& CellHeight,
              const model_arrays::ColMajor<double, 2>& CellZ, const model_arrays::ColMajor<double, 2>& RxXs,
              const model_arrays::ColMajor<double, 2>& RxYs, const model_arrays::ColMajor<double, 2>& RxZs,
              sheets::TRXFIELDS& F, const std::array<int, 6>& CompFlags, TSHEETGREENTABLES& T);

}  // namespace SHEET2RXMOD
