// Horizontal magnetic dipole (a small vertical loop; unit moment, 1 A m^2,
// along +x, or along +y through a turn of the frame) with transmitter and
// receiver in the air over the layered earth of the kernel state, its
// whole-space field, and the frame turn of the kernel state. Frame, time factor
// exp(+i Omega t) and change-flag protocol as in kernel_state.hpp; H in A/m.
//
// Secondary field of the x-dipole (TE reflection coefficient R of the earth,
// P = exp(u0 (z + z'))), with the transforms T1 = T[J1, l] and T2 = T[J0, l^2]
// of -R P and T3 = T[J1, l^2] of R P, and the azimuth (c, s):
//     Hx = [-c^2 T2 + (2c^2 - 1) T1/r]/4pi,  Hy = s c [-T2 + 2 T1/r]/4pi,  Hz = c T3/4pi.
//
// The turned frame has its x axis along the old y axis: (x, y) -> (y, -x); a
// y-dipole is the x-dipole there, and its horizontal field turns back as
// (Hx, Hy) = (-Hy', Hx').
#pragma once

#include <complex>

struct TKERNELSTATE;
struct TGREENCACHES;

// Field on the radius grid of CCONVJ01 covering [rmin, rmax] (m); orientation 2:
// dipole along y, otherwise along x. Hx, Hy (RxType 1, 2): Hx in HankelValue, Hy
// in HankelValue2; Hz (3): HankelValue, HankelValue2 = 0. addPrimary adds the
// free-space field. RxType 4..6 (electric components): fatal (level 1). ierr: the
// code of the last transform (written to standard output when not 0); when the
// first transform computes nothing (ierr < 0) the tables are left as they were.
// Fatal (level 1): transmitter or receiver below the surface.
void HMDIP1(int orientation, double rmin, double rmax, int& ierr, bool addPrimary);
void HMDIP1(TKERNELSTATE& S, int orientation, double rmin, double rmax, int& ierr, bool addPrimary);

// Wavenumber kernel of CCONVJ01: -R P for RxType 1, 2, R P for 3 (configuration 1),
// the TE reflection and P = exp(lambda (z + z')) of a quasi-static air (u0 =
// lambda). Caches: model set (1, j).
std::complex<double> KHMDIP1(double Lambda, int J);
std::complex<double> KHMDIP1(TKERNELSTATE& S, double Lambda, int J);

// Whole-space field of a unit magnetic dipole along x (orientation != 2) or y
// (orientation 2) in a medium (s, e) at w, at the offset (x, y, z) of length R,
// without 1/(4 pi). With k2, ik, E, Q = i w mu0 (1 + ik R) E/R^3 and
// G = E (3 + 3 ik R - k2 R^2)/R^5 as for GREENMDZ, for the x-dipole:
//     codes 1, 2: (E [(1 - c) k2 R^2 + (3c - 1)(1 + ik R)]/R^3, x y G), c = x^2/R^2;
//     3: (x z G, 0);  4, 5: (0, z Q);  6: (-y Q, 0).
// The y-dipole is evaluated in the turned frame and its horizontal pair turned
// back; x and y keep their input values. The medium is kept in G.GreenX (the
// thread's record for the form without G) from the last call with Recompute true.
void GREENMDX(std::complex<double> s, double e, double w, double& x, double& y, double z, double R,
              int orientation, int code, std::complex<double>& F1, std::complex<double>& F2, bool Recompute);
void GREENMDX(TGREENCACHES& G, std::complex<double> s, double e, double w, double& x, double& y, double z,
              double R, int orientation, int code, std::complex<double>& F1, std::complex<double>& F2,
              bool Recompute);

// forward true: keeps TxX, TxY, RxX, RxY, LoopSideX, LoopSideY in the record's
// save area DipX2YSave, returns LoopSideY in sideY and turns the positions into
// the frame whose x axis is the old y axis (quarter_turn, sense -1). forward
// false: restores the six values and, unless RxType is 3 or 6, turns the
// horizontal pair back with sense +1: (F1, F2) := (-F2, F1). Calls pair up,
// forward before backward, without nesting.
void DIPX2Y(bool forward, double& sideY, std::complex<double>& F1, std::complex<double>& F2);
void DIPX2Y(TKERNELSTATE& S, bool forward, double& sideY, std::complex<double>& F1, std::complex<double>& F2);
