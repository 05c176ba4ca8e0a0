// IP time transform of one DC/IP datum: its frequency kernel (the complex
// response of the electrode quadrupole, or its derivative) turned into the step
// response S(t) by the cosine/sine transform (sine mode, step code: -Re K/omega,
// time factor e^(+i omega t)), a natural spline through S against t, and the
// gate values and primary voltage of the datum's wave (ip_gates.hpp).
//
// The kernel's real part must tend to the DC value at zero frequency. Uses the
// calling thread's transform record only (filters, caches, output table); the
// data records are read. Runs concurrently on different threads.
#pragma once

#include <array>
#include <span>

#include "electrical/ip_gates.hpp"
#include "forward/transforms/frequency_to_time.hpp"

namespace MIPFREQUENCY2TIME {

// The natural spline of a step response in time, through the output of a
// transform over [TMin, ...] at density ppd (its knots and values stay in C,
// which must outlive the view); TwoPi false for the grid of the closed-form
// constant-phase transform, laid in t rather than 2 pi t.
struct TSTEPSPLINE {
  std::array<double, kMaxTransientTimes> b, c, d;
  ip_gates::TSPLINEVIEW view;
};
void step_spline(const TCOSSINSTATE& C, int ppd, double TMin, TSTEPSPLINE& S, bool TwoPi = true);

// Gates (one per gate row F..L of the DC row Datum, F and L from DataTable
// columns 9 and 10) of the datum of set DataSet with wave WaveNo, over the
// transform range [TMin, TMax] (s); DC replaced by the wave's primary voltage
// where the wave type says. NGates and FilterNo are not read (the count comes
// from columns 9 and 10, the instrument filter from column 12). Filter density
// FDenseCSLow. Fatal (level 1): a transform status other than 0,
// "Error # " I2 " in TransCS in subroutine mIPFreq2Time.".
void MIPFREQ2TIME(double& DC, std::span<double> Gates, int NGates, double TMin, double TMax, int WaveNo,
                  int FilterNo, int DataSet, int Datum, TimeKernelRef Kernel);

// The same with the filter density given (the 2D callers pass their kernel table's).
void freq2time(double& DC, std::span<double> Gates, double TMin, double TMax, int WaveNo, int DataSet,
               int Datum, TimeKernelRef Kernel, int Density);

// Values and sensitivities of one quadrupole of a two-dimensional DC/IP set
// in the units of its inversion (SetPar row 24 of set ISet equal to 1: every
// argument stays as it is otherwise), with K = DataTable(Datum, 8) (m), the
// geometric factor of the quadrupole whose DC datum is Datum. Potentials in
// V/A, apparent resistivity in ohm·m, chargeability in mV/V. The chargeability
// of gate i, V0 the DC potential and Vi the gate voltage, by the wave type W
// with m subwaves: 1000·F·(V0 − Vi)/V0 with F = m/(2m − 1) for W 2, 21, 22
// and F = 1/2 for W 4, 41, 42; 1000·Vi/V0 for any other W. No state: any
// thread may call them for its own quadrupole.
//
// DC: potential -> K·V0; Gates[0 .. NGates − 1]: voltages -> chargeabilities.
void MIPCONVERTCHARG2D(double& DC, std::span<double> Gates, int NGates, int Datum, int ISet, int WaveType,
                       int NSub);
// Value -> K·Value (a DC potential, or the sensitivity of one).
void MIPCONVERTRHO2D(double& Value, int Datum, int ISet);
void MIPCONVERTDCJACOB2D(double& Sens, int Datum, int ISet);
// The chain rule of MIPCONVERTCHARG2D for one parameter: Rho = K·V0 and
// Charg[0 .. NGates − 1] the converted values; DCSens (dV0 -> K·dV0) and
// GateSens (dVi -> the derivative of the chargeability) are converted.
void MIPCONVERTJACOB2D(double Rho, double& DCSens, std::span<const double> Charg, int NGates,
                       std::span<double> GateSens, int Datum, int ISet, int WaveType, int NSub);

}  // namespace MIPFREQUENCY2TIME

namespace MIPAPPROXCPA {

// Closed-form step response of a constant-phase kernel, in place of the
// cosine/sine transform, into the calling thread's transform output
// (TransientN, TransientTimes, TransientValues). Grid: the filter grid of
// density FilterID over [TMin, TMax] laid in t (not 2 pi t), the first time
// 10^(N1/ppd), each next one r = 10^(1/ppd) times the one before, the last
// 10^(N2/ppd). With Z1 = IP2DKernels.Resp(q, 1) and Z0 = Re Resp(q, 2) of the
// quadrupole q = CurQuad of the thread's IP2DJacobianContext, phi the phase of
// Z1 folded into [-pi/2, pi/2] and beta = -2 phi / pi, G = (1e-6)^beta:
//   forward (IPJacobianMode false): DC G t^beta / Gamma(1 + beta);
//   derivative: G t^beta / Gamma(1 + beta) (DC + Z0 dbeta (ln(1e-6 t) - psi(1 + beta))),
//     DC the derivative of the DC value, dbeta = 0.001 (single precision) (2/pi) R,
//     R = CONVERTJACOBSIP2D(Z1, d, 1, 2), d = D u: u the sum of the context's
//     CellSens at slot 1 over FirstCell..LastCell, D its sigma_deriv at
//     KernelLastIndex, CurLayer, CurPar.
// Status 0; -1 Mode >= 2, -3 no filter of density FilterID (both on the grid
// the output holds); 1 or 2 the range clipped at the low or high end.
void MIPCPATRANSCS(int Mode, int FilterID, double TMin, double TMax, double DC, int& Status);

// psi(x) for x > 0: recurrence up to x >= 10, then the asymptotic series.
double digamma(double x);

}  // namespace MIPAPPROXCPA
