// Frequency-domain fields of a horizontal circular loop (radius LoopRadius a,
// unit current, centre TxX, TxY, height TxZ <= 0) over or in the layered earth
// of the kernel state. Frame, time factor exp(+i Omega t) and change-flag
// protocol as in kernel_state.hpp.
//
// The loop is a TE source. With u0 the air wavenumber, R0 the surface reflection
// coefficient of REFLECT and D = exp(-u0 |TxZ - RxZ|), E = exp(u0 (TxZ + RxZ)),
// the receiver in the air sees (Ward & Hohmann 1988, eq. 4.86 ff.)
//     Hz = (a/2) int lambda^2 J1(lambda a) (D + R0 E) / u0 J0(lambda r) dlambda,
//     Hr = (a/2) int lambda J1(lambda a) (s D - R0 E) J1(lambda r) dlambda,
//     E_phi = -(i Omega mu0 a/2) int lambda J1(lambda a) (D + R0 E) / u0 J1(lambda r) dlambda,
// s = sign(RxZ - TxZ) (+1 at equal heights); in the earth the same potential is
// carried down by the layer amplitudes of REFLECT, E_phi follows from it and
// H = -(1/(i Omega mu0 MyR_m)) curl E in the receiver's layer m. The horizontal
// fields are resolved into x and y by the azimuth of the receiver (E is azimuthal:
// Ex = -E_phi dy/l, Ey = E_phi dx/l; l the horizontal offset, which must not be 0
// for LOOP; CLOOP serves the centre). The small-loop limit is the vertical
// magnetic dipole of moment pi a^2 (vmd.hpp).
//
// LOOP and CLOOP transform the free-space wave (and in LOOP, over a permeable
// top layer, its static image; in the earth, the transmitted wave's
// large-wavenumber limit) in closed form: the quasi-static loop fields in
// complete elliptic integrals, or at the centre a^2/(2 (a^2 + d^2)^(3/2)). The
// filter carries the rest, whose fall sets the pair (hankel::choose_table). Over
// an empty earth LOOP is the Biot-Savart field to 1e-9.
#pragma once

#include <complex>

struct TKERNELSTATE;

// Field of the loop at the receiver's height and azimuth, tabulated over the
// radius grid of CCONVJ01 covering [RMin, RMax] (m): HankelValue (Hx, Hz or Ex) and,
// for RxType 1, 2, 4, 5, HankelValue2 (Hy or Ey) of the kernel state, over
// HankelRadius. TxZ is clipped to at most 0 in the state first. RxType 6 gives
// zeros on the same grid (CZEROJ01, ErrorFlag 0). ReuseFlag as for CCONVJ01; ErrorFlag its code, reported on
// standard output when not 0 (the table is then still scaled, unless nothing was
// computed).
void LOOP(double RMin, double RMax, int ReuseFlag, int& ErrorFlag);
void LOOP(TKERNELSTATE& S, double RMin, double RMax, int ReuseFlag, int& ErrorFlag);

// Hz of the loop at its centre axis: the caller reads the table at r = LoopRadius.
// RxType other than 3 gives zeros on the same grid (CZEROJ01, ErrorFlag 0).
void CLOOP(double RMin, double RMax, int ReuseFlag, int& ErrorFlag);
void CLOOP(TKERNELSTATE& S, double RMin, double RMax, int ReuseFlag, int& ErrorFlag);

// Wavenumber kernels (interface of CCONVJ01). KLOOP keeps its source term as
// Tx-set term 1 of mode 1, KCLOOP (no Bessel factor) as term 2, so the two may be
// evaluated for one transmitter without a reset in between.
std::complex<double> KLOOP(double Lambda, int J);
std::complex<double> KCLOOP(double Lambda, int J);
std::complex<double> KLOOP(TKERNELSTATE& S, double Lambda, int J);
std::complex<double> KCLOOP(TKERNELSTATE& S, double Lambda, int J);
