// Vertical electric dipole (unit moment, 1 A m, along +z, i.e. pointing down)
// over or in the layered earth of the kernel state, and its whole-space field.
// Frame, time factor exp(+i Omega t) and change-flag protocol as in
// kernel_state.hpp; H in A/m, E in V/m, the factor 1/(4 pi) included.
//
// The dipole excites the TM mode only, even in z - z'. With g the TM wave sum at
// the receiver (direct wave exp(-u_n |z - z'|) plus the reflections), g' its
// z-derivative and u_n the vertical wavenumber of the transmitter's layer, the
// kernel of KVEDIP1 is
//     Hx, Hy, Ez: g/u_n;   Ex, Ey: -g'/u_n;   Hz: 0,
// and VEDIP1 forms, with the azimuth (c, s) and y_m the admittivity of the
// receiver's layer,
//     (Hx, Hy) = (-s, c) T[J1, l^2]/4pi,  (Ex, Ey) = (c, s) T[J1, l^2]/(4pi y_m),
//     Ez = T[J0, l^3]/(4pi y_m).
#pragma once

#include <complex>

struct TKERNELSTATE;
struct TGREENCACHES;

// Field on the radius grid of CCONVJ01 covering [rmin, rmax] (m); reuse is the
// transform's ReuseFlag. Runs TRCONFIG and CHECKNEW. Hz (RxType 3): zeros, no
// message. Ex, Ey (4, 5): Ex in HankelValue, Ey in HankelValue2; Ez (6):
// HankelValue; Hx, Hy (1, 2 and other values): Hx, Hy. ierr: the transform's code
// (written to standard output when not 0); for ierr < 0 (nothing computed) the
// tables are left as they were, a positive code still scales them.
void VEDIP1(double rmin, double rmax, int reuse, int& ierr);
void VEDIP1(TKERNELSTATE& S, double rmin, double rmax, int reuse, int& ierr);

// Wavenumber kernel of CCONVJ01 (see above). Caches: model set (2, j); Tx set
// (2, 1, j) upgoing wave at the top and (2, 3, j) downgoing wave at the bottom
// of the transmitter's layer; Rx set as KHEDIP1.
std::complex<double> KVEDIP1(double Lambda, int J);
std::complex<double> KVEDIP1(TKERNELSTATE& S, double Lambda, int J);

// Whole-space field of the +z electric dipole in a medium (Sigma_h, Epsi_h) at
// Omega_h, at the offset (dx, dy, dz) (m, z down) of length R > 0, without the
// factor 1/(4 pi) and, for E, without 1/y of the medium:
//     k2 = Omega mu0 (Omega eps0 Epsi + Im Sigma) - i Omega mu0 Re Sigma, ik = i sqrt(k2),
//     e = exp(-ik R); RxType_h 3: (0, 0); 4, 5: (dx dz G, dy dz G),
//     G = (3 + 3 ik R - k2 R^2) e/R^5; 6: ([(3q - 1)(1 + ik R) + (1 - q) k2 R^2] e/R^3, 0),
//     q = (dz/R)^2; other codes: (-dy, dx)(1 + ik R) e/R^3.
// k2 and ik are kept in G.GreenEdz (the thread's record for the form without G)
// from the last call with recompute true.
void GREENEDZ(std::complex<double> Sigma_h, double Epsi_h, double Omega_h, double dx, double dy, double dz,
              double R, int RxType_h, std::complex<double>& F1, std::complex<double>& F2, bool recompute);
void GREENEDZ(TGREENCACHES& G, std::complex<double> Sigma_h, double Epsi_h, double Omega_h, double dx,
              double dy, double dz, double R, int RxType_h, std::complex<double>& F1,
              std::complex<double>& F2, bool recompute);
