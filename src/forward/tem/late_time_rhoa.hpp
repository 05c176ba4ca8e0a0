// Late-time apparent resistivity of a loop source and its inverse.
//
// At late times the dB/dt response of a loop of area A over a half-space of
// resistivity rho, per ampere of transmitter current, is
//   V = A/20 · (pi rho)^(-3/2) · (mu0/t)^(5/2)     (T/s per A),
// equivalently rho_a = mu0/(4 pi t) · (2 mu0 A/(5 t V))^(2/3). The two routines
// are pure and do no checking: V and rho must be positive, t > 0 (s), A in m².
#pragma once

namespace MCALCFIELDSTEM {

// rho_a = (1/pi) · (A/(20 V))^(2/3) · (mu0/t)^(5/3) (ohm·m) of the dB/dt value V at time t.
double LATETIMERHOA(double t, double V, double A);

// V = (A/20) · (1/(pi rho))^(3/2) · (mu0/t)^(5/2): the dB/dt value whose late-time
// apparent resistivity is rho; LATETIMERHOA(t, LATETIMERHOA_1(t, rho, A), A) = rho.
double LATETIMERHOA_1(double t, double rho, double A);

}  // namespace MCALCFIELDSTEM
