// Vertical magnetic dipole (unit moment along +z, i.e. pointing down; a small
// horizontal loop of area A carrying current I has moment I A) over or in the
// layered earth of the kernel state, and the whole-space field of a z-dipole.
// Frame, time factor exp(+i Omega t) and change-flag protocol as in
// kernel_state.hpp. H in A/m, E in V/m, for 1 A m^2; the factor 1/(4 pi) of the
// dipole formulas is included.
//
// TE potential of the dipole in its layer n (Ward & Hohmann 1988, ch. 4):
//     F = (i Omega mu_n / 4 pi) int (lambda / u_n) [exp(-u_n |z - z'|) + reflected] J0(lambda r) dlambda,
// continuous across interfaces with (1/mu) dF/dz. In the receiver's layer m
//     Hz = (mu_n/mu_m)(1/4 pi) int lambda^3 W J0,  Hr = (mu_n/mu_m)(1/4 pi) int lambda^2 W' J1,
//     E_phi = -(i Omega mu_n / 4 pi) int lambda^2 W J1,
// with W the vertical and W' = -dW/dz the horizontal kernel of KVMDIP1 (which
// carries the permeability ratios). The direct wave of transmitter and receiver
// in one layer is the closed-form whole-space field (GREENMDZ).
#pragma once

#include <complex>

struct TKERNELSTATE;
struct TGREENCACHES;

// Field at the receiver's height, tabulated over the radius grid of CCONVJ01
// covering [rmin, rmax] (m). Runs TRCONFIG and CHECKNEW. Hz (RxType 3):
// HankelValue; Ex, Ey (4, 5): Ex in HankelValue, Ey in HankelValue2; Hx, Hy (1, 2
// and other values): Hx in HankelValue, Hy in HankelValue2; Ez (6): zeros. The
// horizontal pair is resolved by the azimuth of the receiver seen from the
// transmitter (r = 0 is outside the domain). addPrimary adds the whole-space
// field when transmitter and receiver share a layer (free space for the air).
// ierr is the code of CCONVJ01, reported on standard output when not 0.
void VMDIP1(double rmin, double rmax, int reuse, int& ierr, bool addPrimary);
void VMDIP1(TKERNELSTATE& S, double rmin, double rmax, int reuse, int& ierr, bool addPrimary);

// Wavenumber kernel (interface of CCONVJ01): the horizontal kernel for RxType 1, 2
// (J1, lambda^2), the vertical one for 3, 4, 5 (J0 lambda^3 / J1 lambda^2), 0 for
// 6. Needs TRCONFIG and CHECKNEW run for the current geometry (VMDIP1 does both).
// Caches: model set (1, j) from REFLECT1; in one layer Tx-set terms 1 (upgoing
// wave at the top of the layer) and 2 (upgoing wave leaving its bottom) and the
// Rx-set exponentials; in different layers DIFFSOURCELAYER1's terms.
std::complex<double> KVMDIP1(double Lambda, int J);
std::complex<double> KVMDIP1(TKERNELSTATE& S, double Lambda, int J);

// Whole-space field of a unit z-directed magnetic dipole in a medium of
// conductivity s (S/m), relative permittivity e and relative permeability myr at
// angular frequency w, at offsets x, y, z (m, z down) with R = |(x, y, z)| > 0,
// without the factor 1/(4 pi):
//     k2 = w mu (w eps0 e + Im s) - i w mu Re s, ik = i sqrt(k2), E = exp(-ik R),
//     Hz (code 3): F1 = E [(1 - c) k2 R^2 + (3c - 1)(1 + ik R)] / R^3, c = z^2/R^2;
//     Ex, Ey (4, 5): F1 = y Q, F2 = -x Q, Q = i w mu (1 + ik R) E / R^3;
//     Ez (6): 0; Hx, Hy (1, 2 and other codes): F1 = x z G, F2 = y z G,
//       G = E (3 + 3 ik R - k2 R^2) / R^5.
// The medium (k2, ik, i w mu) is kept in G.GreenZ (the thread's record for the
// form without G) from the last call with Recompute true; a call with Recompute
// false uses it whatever its own s, e, w, myr. Defined in greenmdz.cpp.
void GREENMDZ(std::complex<double> s, double e, double w, double x, double y, double z, double R, int code,
              std::complex<double>& F1, std::complex<double>& F2, bool Recompute, double myr = 1.0);
void GREENMDZ(TGREENCACHES& G, std::complex<double> s, double e, double w, double x, double y, double z,
              double R, int code, std::complex<double>& F1, std::complex<double>& F2, bool Recompute,
              double myr = 1.0);
