// Transient response on the refined log-uniform time grid: refinement of the
// transform grid, the waveform convolution of linear ramps through four-point
// log-time interpolation plans, the gate-centre interpolation and the finite-gate
// means. Times in s; grid index j is 1-based (element j - 1 of the arrays).
//
// The plans (ramp plans per waveform, gate plans per datum) live in the data-set
// container and depend only on the refined grid, the waveform and the gates: the
// routines with a rebuild argument build them when rebuild is 1 and only read
// them otherwise. The caller makes sure no other thread reads a set's plans while
// they are rebuilt or released (calctem.cpp holds the lock).
//
// Sign-aware values: a grid value counts as zero below 1e-50 in magnitude; four
// nodes of one sign are interpolated in the logarithm of their magnitude where
// the logs' third differences, times the magnitude, are no larger than the values'
// (not next to a zero crossing), otherwise the signed values are weighted
// (zeros as zero).
#pragma once

#include <span>

namespace MCALCFIELDSTEM {

// Refines N coarse points (p per decade) by the integer factor f into
// n = N + (f - 1)(N - 1) points (p f per decade): coarse points copied exactly,
// inserted times by repeated multiplication with 10^(1/(p f)), values by the
// six-point rule (N >= 6; the interval's nodes and two each side, shifted inward
// at the ends) or else the four-point rule, as values or in log magnitude per
// interval: the four-point rule takes the logs where its nodes share one sign
// and none is zero, the six-point rule only where also its logs' fifth
// differences, times the magnitude, are no larger than its values' (not next to
// a zero crossing). pf is not used. Fatal: 2 or 3 coarse points with f > 1.
void RESAMPLECONV(std::span<const double> tc, std::span<double> vc, int N, int p, int f, std::span<double> t,
                  std::span<double> v, int& n, int pf);

// (Re)creates and zeroes the ramp plans of waveform iw of set ds for n grid
// points (waveform codes 2, 3, 4, 6 with rebuild 1 only).
void ALLOCSPLINEWAVEMEM(int ds, int iw, int n, int rebuild);
// Ramp plans of grid indices 1..n (rebuild 1, codes 2, 3, 4, 6): for each ramp the
// base index and weights of t(j) - T0 and t(j) - T1; FirstUsable..LastUsable the
// run of indices whose shifted times all lie in [t(2), t(n-3)]. v is not read.
void SPLINEWAVECALC(std::span<const double> t, std::span<const double> v, int n, int pf, int rebuild, int ds,
                    int iw);
// Ramp plan of the front-gate time FrontGTime(ifs) at grid position 0 (rebuild 1,
// codes 2, 3, 4, 6; lower end of the bracket). Fatal: the front gate is off
// ("FrontGate must be enabled to call the procedure. Please report this problem.
// Error in subroutine SplineGateWave.").
void SPLINEGATEWAVECALC(std::span<const double> t, std::span<const double> v, int n, int pf, int rebuild,
                        int ds, int iw, int ifs);
// Waveform convolution (codes 2, 3, 4, 6): v(j) = sum over ramps of
// (A1 - A0)/(T1 - T0) (r(t(j) - T1) - r(t(j) - T0)); zero at indices without a
// plan. frontGate: the same at the front-gate time when the front gate is on
// (fatal "Unable to spline field for front gate. Please report this problem.
// Error in subroutine SplineWave." when it has no plan), else 0.
void SPLINEWAVE(std::span<const double> t, std::span<double> v, int n, int rebuild, int ds, int iw, int ifs,
                double& frontGate);
// One first-order low-pass filter jf of the chain behind the front gate of filter
// set ifs (angular frequency 2 pi FCutOff(jf), unit gain), stepped exactly over a
// natural cubic spline of the response. Source types 73 and 123: over the whole
// grid from the first value on. Others: from rest at the front-gate time, whose
// input is frontGate, over the usable run of waveform iw; values before it become
// 0, values after it are left. Fatal: the front gate is off; no usable grid time
// at or after the front-gate time.
void CONVOLVEFILTER(std::span<const double> t, std::span<double> v, int n, int ds, int iw, int ifs, int jf,
                    double frontGate);
// Frees the gate-centre plan of set ds and the ramp plans of waveform iw
// (release 1, codes 2, 3, 4).
void DEALLOCSPLINEWAVEMEM(int ds, int iw, int n, int release);

// Mean of the linear interpolant of v over [GateOpen, GateClose] of data j0..j1
// of set ds into data[j - 1]; an open time equal to the close time gives the
// interpolated value there. Fatal: a gate not inside the computed times (and,
// for waveform codes 2, 3, 4, inside the usable run of waveform iw).
void INTEGRATEGATES(std::span<const double> t, std::span<const double> v, int n, int pf,
                    std::span<double> data, int NData, int rebuild, int ds, int j0, int j1, int iw = 0);
// Response at the gate-centre times of data j0..j1 of set ds into data[j - 1]
// (four-point log-time rule, q per decade; log magnitudes where four nodes share
// one sign and their logs' third differences, times the magnitude, are no larger
// than the values', else values). v holds the log magnitudes on return.
// Fatal: a time not later than the first usable grid time ("Spline index out of
// low range.") or later than the last usable but one ("... high range.").
void SPLINETIMES(std::span<const double> t, std::span<double> v, int n, int q, std::span<double> data,
                 int NData, int rebuild, int ds, int j0, int j1, int iw);

}  // namespace MCALCFIELDSTEM
