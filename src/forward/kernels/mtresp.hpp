// Plane-wave (magnetotelluric) fields in the layered earth of the kernel state.
//
// A vertically incident plane wave; time factor exp(+i Omega t), z down. In
// layer l, at depth zeta below its top,
//     E = A_l exp(-i k_l zeta) + B_l exp(i k_l zeta),
//     H = -(A_l exp(-i k_l zeta) - B_l exp(i k_l zeta)) / Z_l,
// k_l = sqrt(k_l^2) (principal root; k_l^2 as in the kernel state, with MyR),
// Z_l = Omega mu0 MyR_l / k_l the intrinsic impedance. E and H are continuous at
// every interface. For a uniform half-space E/H = -Omega mu0 / k (phase -135
// degrees; the callers add 180 to the phase of Z = E/H).
#pragma once

#include <complex>

struct TKERNELSTATE;

// Fields at the receiver depth RxZ (for RxZ <= 0 layer 1's expression, continued
// upward). H0 > 0: amplitudes scaled so that H at the surface is H0; H0 <= 0:
// unscaled, the downgoing amplitude at the top of the basement is 1. On thick
// conductive stacks the unscaled fields can leave the range of a double (each
// layer hundreds of skin depths thick adds up to e^300); where they do at the
// receiver, the run ends through the fatal exit (message naming MTResp).
// While NewModel = 1, and after any model change a kernel saw, the amplitudes of
// all layers are rebuilt (and kept in the record's MTAmplitudes) and NewModel is
// set to -1; otherwise the kept amplitudes are used whatever the earth or Omega
// now hold. A model change seen here invalidates the kernels' model sets too.
// MTRESP keeps its wavenumbers in its own table; it does not touch KSquared.
void MTRESP(std::complex<double>& H, std::complex<double>& E, double H0);
void MTRESP(TKERNELSTATE& S, std::complex<double>& H, std::complex<double>& E, double H0);
