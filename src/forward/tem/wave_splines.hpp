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
// nodes of one sign are interpolated in the logarithm of their magnitude,
// otherwise the signed values are weighted (zeros as zero).
#pragma once

#include <span>

namespace MCALCFIELDSTEM {

// Refines N coarse points (p per decade) by the integer factor f into
// n = N + (f - 1)(N - 1) points (p f per decade): coarse points copied exactly,
// inserted times by repeated multiplication with 10^(1/(p f)), values by the
// four-point rule, in log magnitude when every coarse value has the sign of the
// first and none is zero (an exact zero anywhere, the first included, selects the
// linear rule). The coarse values are used as scratch. pf is not used.
// Fatal: 2 or 3 coarse points with f > 1.
void RESAMPLECONV(std::span<const double> tc, std::span<double> vc, int N, int p, int f,
                  std::span<double> t, std::span<double> v, int& n, int pf);

// (Re)creates and zeroes the ramp plans of waveform iw of set ds for n grid
// points (waveform codes 2, 3, 4, 6 with rebuild 1 only).
void ALLOCSPLINEWAVEMEM(int ds, int iw, int n, int rebuild);
// Ramp plans of grid indices 1..n (rebuild 1, codes 2, 3, 4, 6): for each ramp the
// base index and weights of t(j) - T0 and t(j) - T1; FirstUsable..LastUsable the
// run of indices whose shifted times all lie in [t(2), t(n-3)]. v is not read.
void SPLINEWAVECALC(std::span<const double> t, std::span<const double> v, int n, int pf, int rebuild,
                    int ds, int iw);
// Waveform convolution (codes 2, 3, 4, 6): v(j) = sum over ramps of
// (A1 - A0)/(T1 - T0) (r(t(j) - T1) - r(t(j) - T0)); zero at indices without a
// plan. frontGate = 0 (the front-gate time has no plan here).
void SPLINEWAVE(std::span<const double> t, std::span<double> v, int n, int rebuild, int ds, int iw,
                int ifs, double& frontGate);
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
// (four-point log-time rule, q per decade). v holds the log magnitudes on return.
// Fatal: a time not later than the first usable grid time ("Spline index out of
// low range.") or later than the last usable but one ("... high range.").
void SPLINETIMES(std::span<const double> t, std::span<double> v, int n, int q, std::span<double> data,
                 int NData, int rebuild, int ds, int j0, int j1, int iw);

}  // namespace MCALCFIELDSTEM
