// Infinite straight line current (unit current, along y) at height TxZ <= 0 over
// the layered earth of the kernel state, tabulated over the horizontal distance x
// from the line. Frame, time factor exp(+i Omega t) and
// change-flag protocol as in kernel_state.hpp.
//
// A 2D TE source: with u0 the air wavenumber, R0 the surface reflection
// coefficient of REFLECT, P = exp(u0 (TxZ + RxZ)), D = exp(-u0 |TxZ - RxZ|),
// the receiver in the air sees
//     Ey = -(i Omega mu0 / 2 pi) int (D + R0 P) / u0 cos(lambda x) dlambda,
//     Hz = -(1 / 2 pi) int lambda (D + R0 P) / u0 sin(lambda x) dlambda,
//     Hx = -(1 / 2 pi) int R0 P cos(lambda x) dlambda + the free-space part,
// and in the earth the same potential is carried down by the layer amplitudes
// (H = -(1/(i Omega mu0 MyR)) curl E in the receiver's layer). Only Hx (1), Hz (3)
// and Ey (5) exist; 2, 4 and 6 are zero.
#pragma once

#include <complex>

struct TKERNELSTATE;
struct TGREENCACHES;

// Field on the distance grid of CCONVCS1 covering [XMin, XMax] (m), left in
// HankelRadius / HankelValue. The line is first moved to the surface when TxZ > 0
// (written back), then TRCONFIG and CHECKNEW run. For Hx with the line and the
// receiver in the air the free-space field (GREENLS) is added. RxType 2, 4, 6:
// zeros (ErrorFlag 0, HankelNR and HankelRadius as left by the last transform).
// ErrorFlag is the code of CCONVCS1, reported on standard output when not 0.
void LINESOURCE(double XMin, double XMax, int ReuseFlag, int& ErrorFlag);
void LINESOURCE(TKERNELSTATE& S, double XMin, double XMax, int ReuseFlag, int& ErrorFlag);

// Wavenumber kernel (interface of CCONVCS1); its source term is kept as Tx-set
// term 3 of mode 1 (apart from the loop kernels' terms 1 and 2).
void KLINESOURCE(std::complex<double>& Value, double Lambda, int J);
void KLINESOURCE(TKERNELSTATE& S, std::complex<double>& Value, double Lambda, int J);

// Quasi-static free-space field of a line current in a medium of conductivity
// Sigma0 (read only when Recompute is true; the factor a = Omega mu0 Sigma0 is
// kept in the Green caches of the record), at horizontal offset X and vertical offset Z (m, down),
// R = sqrt(X^2 + Z^2): Hx-type (RxType 1 and other values) F = (a Z / R) K1(a R),
// Hz (3) F = -(a X / R) K1(a R), 2/4/5/6 F = 0; then F *= exp(-a R). Divide by
// 2 pi for the field of a unit current. Unused is not read.
void GREENLS(double Sigma0, double Unused, double Omega, double X, double Z, double R, int RxType,
             std::complex<double>& F, bool Recompute);
void GREENLS(TGREENCACHES& G, double Sigma0, double Unused, double Omega, double X, double Z, double R,
             int RxType, std::complex<double>& F, bool Recompute);
