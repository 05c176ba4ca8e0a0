// Horizontal electric dipole (unit moment, 1 A m, along +x) over or in the
// layered earth of the kernel state. Frame, time factor exp(+i Omega t) and
// change-flag protocol as in kernel_state.hpp; H in A/m, E in V/m, the factor
// 1/(4 pi) included.
//
// The dipole excites a TE mode (even in z - z') and a TM mode (odd in z - z';
// Ward & Hohmann 1988, ch. 4). For mode p let g_p(z) be the mode's wave sum at
// the receiver, normalised so that the direct wave is
//     TE: exp(-u_n |z - z'|),   TM: sgn(z - z') exp(-u_n |z - z'|),
// (sgn = +1 for z >= z'), plus every reflection from the layering, and g'_p its
// z-derivative. With zeta = i Omega mu0, y_m the admittivity of the receiver's
// layer (Sigma + i Omega eps0 Epsi; the air i Omega eps0), u_n the vertical
// wavenumber of the transmitter's layer and the relative permeabilities mu_n,
// mu_m of the two layers (source_waves::te_factors), the kernels of KHEDIP1 are
//     Hz: (mu_n/mu_m) g_1/u_n                     Ez: g_2/y_m
//     Hx, Hy  term 2 (TE): -(mu_n/mu_m) g'_1/u_n   term 1: g_2 - term 2
//     Ex, Ey  term 2 (TE): -zeta mu_n g_1/u_n      term 1: -g'_2/y_m + term 2
// and HEDIP1 combines their transforms with the azimuth (c, s) of the receiver:
//     Hz = s T[J1, l^2]/4pi,  Ez = c T[J1, l^2]/4pi,
//     Ex = [(2c^2-1) T1[J1]/r - c^2 T1[J0, l] + T2[J0, l]]/4pi,  Ey = s c [2 T1[J1]/r - T1[J0, l]]/4pi,
//     Hx = s c [T1[J0, l] - 2 T1[J1]/r]/4pi,  Hy = [(2c^2-1) T1[J1]/r - c^2 T1[J0, l] - T2[J0, l]]/4pi,
// T1 the transforms of term 1 and T2 of term 2. The wave sums g_p, g'_p are those
// of source_waves.hpp.
//
// Both in the air (on the surface too), HEDIP1 transforms the electric field's
// 1/(i Omega eps0) part in closed form: the quasi-static TM direct wave and its
// image through the surface's large-wavenumber reflection (y1 - y0)/(y1 + y0),
// i.e. the static field of the dipole's charges and of their image; the filter
// carries the rest (source_waves::AirChargeForms). HEDIP2 does so for Ez. In the earth the whole-space field
// of the source's layer is added in closed form (source_waves.hpp).
#pragma once

#include <complex>

struct TKERNELSTATE;

// Field on the radius grid of CCONVJ01 covering [rmin, rmax] (m). Runs TRCONFIG
// and CHECKNEW. Hz (RxType 3) and Ez (6): HankelValue; Ex, Ey (4, 5): Ex in
// HankelValue and Ey in HankelValue2; Hx, Hy (1, 2 and other values): Hx in
// HankelValue, Hy in HankelValue2. ierr: the code of the last transform (each
// non-zero code is written to standard output as "Error in CConvJ01:" and I3).
// A transform that computes nothing (ierr < 0) ends the routine with the tables
// left as they were.
void HEDIP1(double rmin, double rmax, int& ierr);
void HEDIP1(TKERNELSTATE& S, double rmin, double rmax, int& ierr);

// Wavenumber kernel of CCONVJ01 for RxType and KernelTerm (1 or 2; read for the
// horizontal components only). Needs TRCONFIG and CHECKNEW run for the current
// geometry. Caches: model set (p, j) from REFLECT1; Rx set: slots 1, 2 = direct
// and reflected exponentials (configurations 1, 2), exp(-u (z - d_n)) and
// exp(-u (d_n + h_n - z)) (3), those of receiver_waves (4); Tx set, mode p: term 1 =
// upgoing wave at the top of the transmitter's layer, term 2 = upgoing wave at
// its bottom (3), term 3 = downgoing wave at its bottom (4, receiver below).
std::complex<double> KHEDIP1(double Lambda, int J);
std::complex<double> KHEDIP1(TKERNELSTATE& S, double Lambda, int J);
