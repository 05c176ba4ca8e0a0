// Straight grounded wire of finite length (unit current, 1 A, from end A to
// end B) over or in the layered earth of the kernel state: the horizontal
// electric dipole integrated along the wire plus the terms of its two grounded
// ends; for wire and receiver in the air the free-space field of the line
// current is added in closed form to Hx, Hy (Hz's transform carries the direct
// wave, whose quasi-static part r/R^3 is added per radius), and so is Ez's
// 1/(i Omega eps0) part (the charges' static field and its image,
// source_waves::AirChargeForms). Frame,
// time factor exp(+i Omega t) and change-flag protocol as in kernel_state.hpp;
// H in A/m, E in V/m.
//
// In the wire's frame (along +x, centre TxX, TxY, ends xA = TxX - L/2 and
// xB = TxX + L/2) with the transforms T of KHEDIP2:
//     Hz = (1/4pi) int dy/r T[J1, l^2] dx',          Ez = (1/4pi) int (RxX - x')/r T[J1, l^2] dx',
//     Ex = (1/4pi) [int T2[J0, l] dx' - cA T1(rA) + cB T1(rB)],   Ey = (1/4pi) [-sA T1(rA) + sB T1(rB)],
//     Hx = (1/4pi) [sA T1(rA) - sB T1(rB)],     Hy = (1/4pi) [int T2[J0, l] dx' - cA T1(rA) + cB T1(rB)],
// with T1 = T[J1, l^0] of term 1 at the end distances, (cE, sE) the direction
// cosines from end E to the receiver and dy = RxY - TxY. The tables are read as
// the dipoles' (r^3 T through eight grid radii in log r) and the integrals sum
// six-point Gauss panels of half the distance from the receiver (fine near it).
#pragma once

#include <complex>

struct TKERNELSTATE;
struct THANKELRESULTS;

// Two field values at the receiver: (Hx, Hy) for RxType 1, 2 (and other values),
// (Ex, Ey) for 4, 5, (Hz, 0) for 3, (Ez, 0) for 6. orientation 1: the wire lies
// along y (length LoopSideY), any other value: along x (length LoopSideX). A
// positive TxZ is set to 0 first. ierr: 0; 1 when the receiver is closer than
// 1e-4 m (after the margin 10^0.1) to the wire or farther than 1e6 m (fields 0,
// message on standard output); otherwise the first non-zero transform code.
// A y-directed wire is computed as the x-directed one in the frame turned by
// quarter_turn (sense -1), its horizontal pair turned back (sense +1).
void HEDIP2(int orientation, std::complex<double>& F1, std::complex<double>& F2, int& ierr);
void HEDIP2(TKERNELSTATE& S, int orientation, std::complex<double>& F1, std::complex<double>& F2, int& ierr);

// Wavenumber kernel of the wire: the reflected parts of the dipole kernel (in
// the air the direct TE wave of Hx, Hy enters through GREENFINITELINES instead;
// the Hz of HEDIP2 and SQLOOP1 there takes wire_hz::air_kernel), term 2
// with the opposite sign of the dipole's; the TE parts carry the permeability
// factors of KHEDIP1 (hed.hpp). Caches as KHEDIP1.
std::complex<double> KHEDIP2(double Lambda, int J);
std::complex<double> KHEDIP2(TKERNELSTATE& S, double Lambda, int J);

// Hz of straight wires with source and receiver in the air (HEDIP2, SQLOOP1).
namespace wire_hz {
// The kernel: the dipole's whole TE kernel, (V + r_TE P) / u0 with V and P as
// KHEDIP2's (TRCONFIG run), less its quasi-static direct part
// exp(-lambda dz) / lambda, dz = |z - z'|. The sum of direct wave and reflection
// is regular at the air's branch point (lambda = k0, where each alone has 1/u0,
// which the filter does not resolve); the quasi-static part, whose transform
// r/R^3 add_quasi_static adds per radius, would not decay for a receiver at the
// wire's height.
std::complex<double> air_kernel(TKERNELSTATE& S, double Lambda, int J, double dz);
// Adds primary r/R^3, R^2 = r^2 + dz^2, to the values of the J1 table H.
void add_quasi_static(THANKELRESULTS& H, double dz, double primary);
// The direct wave's Hz less its quasi-static part per unit length of wire at
// the distance R (dy the receiver's offset across the wire), no 1/4pi:
//     dy [(1 + i k0 R) exp(-i k0 R) - 1] / R^3,   k0 = Omega sqrt(mu0 eps0),
// the air's wavenumber of the kernel.
std::complex<double> dynamic_direct(double Omega, double dy, double R);
}  // namespace wire_hz

// Whole-space magnetic field of the wire (length L along x, centred at the
// origin, unit current) at the offset (dx, dy, dz) in a medium of conductivity
// sigma, relative permittivity eps at omega: component 2 (Hy) or 3 (Hz), the
// Biot-Savart integrand with the propagation factor, trapezoid rule with step
// R/20. Zero on the wire's axis (dy = dz = 0).
void GREENFINITELINES(std::complex<double> sigma, double eps, double omega, double L, double dx, double dy,
                      double dz, int component, std::complex<double>& G);

// Integral along the wire (length L, centre TxX, TxY, along x) of w(x') T(r(x')),
// T the caller's transform in the record's Hankel results with the radii replaced
// by their base-10 logarithms; w = (RxX - x')/r for case 1, (RxY - TxY)/r for
// case 2, 1 otherwise. No 1/(4 pi). rmin and second are not read (the table's
// own first radius gives the interpolation index). Fatal when the receiver lies
// on the wire.
void INTHED_MRS(double rmin, double second, double L, int caseNo, std::complex<double>& F);
void INTHED_MRS(TKERNELSTATE& S, double rmin, double second, double L, int caseNo, std::complex<double>& F);
