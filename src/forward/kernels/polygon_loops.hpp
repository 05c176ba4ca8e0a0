// Closed transmitter loops of straight wires (unit current) over or in the
// layered earth of the kernel state: a rectangle with sides parallel to the axes
// and a polygon of arbitrary segments (TxWires, current from each segment's
// begin to its end). The field is the sum of the wire integrals of the sides
// (the grounded-end terms cancel around a closed loop); for transmitter and
// receiver in the air the free-space field of each side enters times
// PrimaryFieldFactor: in closed form for Hx, Hy, and for Hz through the whole TE
// kernel less its quasi-static part, which is added per radius times the factor,
// the rest of the direct wave the factor leaves out taken off in closed form
// (wire_hz in hedip2.hpp). The tables are read and the sides integrated as the
// grounded wire's (wire_integration.hpp). One Hankel transform over the
// distance range of the whole loop serves every side. Frame, time factor
// exp(+i Omega t) and change flags as in kernel_state.hpp; H in A/m, E in V/m.
//
// Call state of SQLOOP and LINELOOP (owned by the caller):
//   0 stand-alone: the distance range is computed and a transform run;
//   1 the caller's range is used and a transform run; the state becomes 2;
//   2 the previous transform is reused (back to 1 when a change flag is 1).
#pragma once

#include <complex>

struct TKERNELSTATE;

// Set by the thin-sheet frequency set-up before any parallel work: the loop
// transforms then use the tolerance 1e-9 instead of 1e-6.
extern bool SheetHankelAccuracy;

// Wire integral of one straight side of length L centred at (TxX, TxY), along
// x (orientation != 1) or along y (orientation 1; L becomes LoopSideY). new odd:
// run a new transform over [rmin, rmax], widened for the read (TxZ is first
// clamped to <= 0); even: reuse the last one. Results (Hx, Hy) = (0, ·) for
// RxType 1, 2; (Ex, 0) for 4, 5; (Hz, 0) for 3, in the side's own frame, turned
// back as (F2, -F1) for a side along y (quarter_turn with sense -1; the signs of
// SQLOOP rely on it). ierr: the transform's code, or 1 when the receiver lies on
// the side (no integration step; zero fields).
void SQLOOP1(int orientation, int newTransform, double rmin, double rmax, double& L, std::complex<double>& F1,
             std::complex<double>& F2, int& ierr);
void SQLOOP1(TKERNELSTATE& S, int orientation, int newTransform, double rmin, double rmax, double& L,
             std::complex<double>& F1, std::complex<double>& F2, int& ierr);

// Rectangle of sides LoopSideX, LoopSideY centred at (TxX, TxY), current from +x
// to +y (clockwise seen from above, x north, y east; kernel_state.hpp): (Hx, Hy),
// (Ex, Ey) or (Hz, 0); zeros for RxType 6 (in state 0 after finding the range,
// which the caller keeps; ierr untouched unless the range fails). In state 0 a
// receiver within 1e-4 m (after the margin 10^0.1) of the wire is moved by
// 2.01e-4 m in x and y (and stays moved); ierr 1 when it is still too close or
// farther than 1e6 m (messages on standard output, zero fields); otherwise the
// first non-zero transform code.
void SQLOOP(double& rmin, double& rmax, int& state, std::complex<double>& F1, std::complex<double>& F2,
            int& ierr);
void SQLOOP(TKERNELSTATE& S, double& rmin, double& rmax, int& state, std::complex<double>& F1,
            std::complex<double>& F2, int& ierr);

// Polygon loop of TxWires, as SQLOOP; no receiver shift: ierr 1 at once for a
// receiver within 1e-4 m (after the margin 10^0.2) of the wire or beyond 1e6 m
// (message on the error console). LoopSideX keeps the last segment's length.
void LINELOOP(double& rmin, double& rmax, int& state, std::complex<double>& F1, std::complex<double>& F2,
              int& ierr);
void LINELOOP(TKERNELSTATE& S, double& rmin, double& rmax, int& state, std::complex<double>& F1,
              std::complex<double>& F2, int& ierr);
