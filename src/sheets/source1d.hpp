// Fields of the loop sources of a sheet solve in the layered host alone: at the
// receivers of one source (routines ending in 1D) and, tangential to the sheet,
// at the centre of every sheet cell (ending in 1D2SHEET), the incident field of
// the cell currents. Every value is per unit moment: the kernel field divided by
// the loop area (pi LoopRadius^2, or LoopSideX LoopSideY for the rectangle and
// the polygon). Time factor exp(+i omega t); frame of kernel_state.hpp.
//
// The caller has loaded the host and Omega (INPUTSHEET), the source (TxX, TxY,
// TxZ, LoopRadius or LoopSideX/Y), the change flags NewModel and NewTx into the
// kernel state S and the geometry into the thread's SHEETSTATE. The routines set
// RxType, the receiver position and NewRx in S and leave the last transform
// table there. Receiver coordinate arrays are (LdTx, any): element (ITx, k) for
// receiver k of source ITx; CompFlags[P - 1] >= 1 requests component P.
//
// Transform errors go to standard output as one line and the computation goes
// on; LOOP1D ends the run when its table has three entries or fewer.
#pragma once

#include <array>
#include <cmath>
#include <complex>

#include "model/colmajor.hpp"
#include "sheets/sheet_arrays.hpp"

struct TKERNELSTATE;
struct THANKELRESULTS;

namespace SOURCE1DSHEETMOD {

using RxCoords = model_arrays::ColMajor<double, 2>;
using CompRequest = std::array<int, 6>;

// Depth-change test of the receiver loops: the depth z counts as changed for
// the first receiver of a component and when it differs from the last depth
// that counted as changed by more than tol (equality is no change).
inline bool depth_changed(bool first, double z, double zLast, double tol) {
  return first || std::abs(z - zLast) > tol;
}

// The kernel-routine flags that a receiver routine passes for a changed and an
// unchanged depth, its tolerance, and whether a change also sets NewRx = 1.
struct TDEPTHFLAGS {
  double Tol;  // m
  int Changed;
  int Unchanged;
  bool NewRxOnChange;
};
inline constexpr TDEPTHFLAGS kCLoop1DFlags{double(0.001f), -1, 1, false};
inline constexpr TDEPTHFLAGS kLoop1DFlags{double(0.01f), -1, 1, false};
inline constexpr TDEPTHFLAGS kSqLoop1DFlags{double(0.01f), 0, 2, true};
inline constexpr TDEPTHFLAGS kLineLoop1DFlags{double(0.01f), 1, 2, true};
inline constexpr TDEPTHFLAGS kLineSource1DFlags{double(0.001f), -1, 1, false};
inline constexpr TDEPTHFLAGS kFiniteE1DFlags{double(0.01f), 0, 0, true};  // only NewRx
inline constexpr TDEPTHFLAGS kVDip1DFlags{double(0.01f), -1, 1, true};

// Running state of the depth test over one component's receivers.
struct TDEPTHTRACK {
  bool First = true;
  double ZLast = 0.0;  // m
  // Applies the test to z and returns the flag of `f`; a change updates ZLast.
  int flag(const TDEPTHFLAGS& f, double z, int& NewRx) {
    const bool changed = depth_changed(First, z, ZLast, f.Tol);
    First = false;
    if (!changed) return f.Unchanged;
    ZLast = z;
    if (f.NewRxOnChange) NewRx = 1;
    return f.Changed;
  }
};

// Node m (1-based, the second of the four read) of the lattice table T for the
// distance r, when the table starts at lattice index nLo = trunc(10 log10 rmin):
// trunc(10 log10 r) - nLo + 1, clamped to 2..HankelNR - 2. A distance below the
// second table radius (as r = 0) counts as that radius.
int table_node(const THANKELRESULTS& T, int nLo, double r);

// Four-node read of the values V (over T.HankelRadius) at distance r from nodes
// m - 1 .. m + 2 (1-based) with the INTP4CD weights of log10 spacing 0.1; the
// distance is raised to the second table radius as in table_node, and outside
// the nodes the cubic extrapolates.
std::complex<double> table_read4(const THANKELRESULTS& T, const std::complex<double>* V, int m, double r);

// Central loop (source type 12): Hz at the centre for each receiver depth,
// Hx, Hy, Ex, Ey, Ez = 0; Hz = 0 when it is not requested. NRx < 1 writes nothing.
void CLOOP1D(TKERNELSTATE& S, int ITx, int IFreq, int NRx, const CompRequest& CompFlags, const RxCoords& RxZs,
             sheets::TRXFIELDS& F);

// Circular loop, offset receivers (type 13): Hx, Hy, Hz, Ex, Ey at every
// receiver from four-entry tables of LOOP around its offset; Ez = 0.
void LOOP1D(TKERNELSTATE& S, int ITx, int IFreq, int NRx, const CompRequest& CompFlags, const RxCoords& RxXs,
            const RxCoords& RxYs, const RxCoords& RxZs, sheets::TRXFIELDS& F);

// Rectangular loop (type 7) by SQLOOP over the distance range MinTxRxS..MaxTxRxS
// of the sheet set-up, which a range-measuring call rewrites: a receiver at a
// changed depth, or one whose own wire distances leave the kept range, is
// measured afresh.
void SQLOOP1D(TKERNELSTATE& S, int ITx, int IFreq, int NRx, const CompRequest& CompFlags,
              const RxCoords& RxXs, const RxCoords& RxYs, const RxCoords& RxZs, sheets::TRXFIELDS& F);

// Polygon loop (type 72) of the kernel state's wires by LINELOOP over the set-up
// range MinTxRxS..MaxTxRxS.
void LINELOOP1D(TKERNELSTATE& S, int ITx, int IFreq, int NRx, const CompRequest& CompFlags,
                const RxCoords& RxXs, const RxCoords& RxYs, const RxCoords& RxZs, sheets::TRXFIELDS& F);

// Circular loop on the cells: per dip row one J1 transform of KLOOP over
// MinTxCellS..MaxTxCellS (tolerance 1e-6) at the row's depth, per cell a
// four-node read of the azimuthal field E_phi = -S/(2 pi A), rotated into the
// sheet frame: ESheet(c, 1) along strike, ESheet(c, 2) down dip. Strike, Dip:
// degrees, sheet s at element s - 1. A cell on the loop axis gets 0.
void LOOP1D2SHEET(TKERNELSTATE& S, const double* Strike, const double* Dip, const sheets::TCELLFIELDS& ESheet,
                  const model_arrays::ColMajor<double, 2>& CellXY,
                  const model_arrays::ColMajor<double, 2>& CellZ);

// Rectangular loop on the cells (also the cells of the polygon loop): per dip
// row one SQLOOP transform over the wire distances of all the row's cells
// (10^-0.1 below the least, 10^0.2 above the largest, as SQLOOP measures one
// receiver), reused by every cell of the row; a cell whose least wire distance
// over 10^0.1 is below 1e-4 m, or a row reaching past 1e6 m, is measured by
// SQLOOP on its own (its receiver shift and messages). The last range is left
// in MinTxCellS..MaxTxCellS.
void SQLOOP1D2SHEET(TKERNELSTATE& S, const double* Strike, const double* Dip,
                    const sheets::TCELLFIELDS& ESheet, const model_arrays::ColMajor<double, 2>& CellXY,
                    const model_arrays::ColMajor<double, 2>& CellZ);

// Line source (type 10): an infinite line of current along y through x = TxX at
// depth TxZ <= 0; only Hx, Hz and Ey exist (Hy, Ex, Ez = 0), each read from a
// LINESOURCE table around the receiver's distance |x - TxX| (the receivers' y is
// not used). Depth test tolerance r4(0.001).
void LINESOURCE1D(TKERNELSTATE& S, int ITx, int IFreq, int NRx, const CompRequest& CompFlags,
                  const RxCoords& RxXs, const RxCoords& RxZs, sheets::TRXFIELDS& F);

// Line source on the cells: one Ey table per dip row over MinTxCellS..MaxTxCellS
// (the distances along x), read at each cell with the clamped four-node read.
void LINESOURCE1D2SHEET(TKERNELSTATE& S, const double* Strike, const double* Dip,
                        const sheets::TCELLFIELDS& ESheet, const model_arrays::ColMajor<double, 2>& CellXY,
                        const model_arrays::ColMajor<double, 2>& CellZ);

// Grounded wire of length LoopSideX centred at (TxX, TxY, TxZ), along x (WireDir
// 0, type 8) or y (1, type 9): HEDIP2 at every receiver divided by the length,
// Ez included. Depth test tolerance r4(0.01); a change sets NewRx = 1.
void FINITEE1D(TKERNELSTATE& S, int ITx, int IFreq, int NRx, const CompRequest& CompFlags,
               const RxCoords& RxXs, const RxCoords& RxYs, const RxCoords& RxZs, int WireDir,
               sheets::TRXFIELDS& F);

// Grounded wire on the cells: (Ex, Ey, Ez) / length from HEDIP2 at every cell.
void FINITEE1D2SHEET(TKERNELSTATE& S, const double* Strike, const double* Dip, int WireDir,
                     const sheets::TCELLFIELDS& ESheet, const model_arrays::ColMajor<double, 2>& CellXY,
                     const model_arrays::ColMajor<double, 2>& CellZ);

// Plane wave (type 11) of unit normalisation at each receiver depth: Polarization
// 1 gives Hx = H, Ey = E; 2 gives Hy = H, Ex = -E; the rest 0, all six written
// whatever CompFlags holds.
void MTRESP1D(TKERNELSTATE& S, int ITx, int IFreq, int NRx, const RxCoords& RxZs, int Polarization,
              sheets::TRXFIELDS& F);

// Plane wave on the cells: (0, E, 0) or (-E, 0, 0) at each row's depth.
void MTRESP1D2SHEET(TKERNELSTATE& S, const double* Strike, const double* Dip, int Polarization,
                    const sheets::TCELLFIELDS& ESheet, const model_arrays::ColMajor<double, 2>& CellZ);

// Induction number of a vertical dipole and a receiver R (m) apart: R times the
// real part of sqrt(Omega 1.2566370761211003e-6 Sigma1), Sigma1 the real
// conductivity of layer 1 (S/m).
double dipole_induction_number(double R, double Omega, double Sigma1);

// Route of a dipole receiver: true for the wavenumber integrals (DIPOLE1D), at
// N >= 15 when the dipole or the receiver is at or below the surface (depth >=
// 0) and at N >= 5 when both are above it; false for the filter tables.
bool dipole_integration_route(double N, double TxZ, double RxZ);

// Vertical dipole at (TxX, TxY, TxZ), SType 1 electric, 2 magnetic, unit moment
// along +z: per requested pair (CompFlags 1: Hx, Hy; 3: Hz; 4: Ex, Ey; 6: Ez)
// and receiver either a four-node read of the VEDIP1 / VMDIP1 table (whole-space
// field included in a shared layer) around the offset r (raised to 0.01 m) or,
// by dipole_integration_route, DIPOLE1D, which writes "indno = " and "int_type
// = " lines. Ez is stored for the electric dipole, 0 for the magnetic one. Depth
// test tolerance r4(0.01); a change sets NewRx = 1. Fatal: a table of three
// entries or fewer.
void VDIP1D(TKERNELSTATE& S, int ITx, int IFreq, int NRx, const CompRequest& CompFlags, const RxCoords& RxXs,
            const RxCoords& RxYs, const RxCoords& RxZs, sheets::TRXFIELDS& F, int SType);

// Vertical magnetic dipole on the cells: per dip row one J1 transform of KVMDIP1
// (lambda^2, tolerance 1e-9) over MinTxCellS..MaxTxCellS, per cell the clamped
// four-node read S and the azimuthal field (Fx, Fy) = i omega mu0 S (dy, -dx) /
// (4 pi r) (0 on the dipole's axis), plus the whole-space field of the shared
// layer when dipole and cell lie in one layer below the surface. SType 1 (the
// electric dipole): fatal at the first dip row, after the two lines "The VED
// diple is not implemented in the code" and "FATAL ERROR".
void VDIP1D2SHEET(TKERNELSTATE& S, const double* Strike, const double* Dip, const sheets::TCELLFIELDS& ESheet,
                  const model_arrays::ColMajor<double, 2>& CellXY,
                  const model_arrays::ColMajor<double, 2>& CellZ, int SType);

}  // namespace SOURCE1DSHEETMOD
