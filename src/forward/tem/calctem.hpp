// Forward data of one transient (TEM) data set for one layered model.
//
// CALCTEM writes the model and the geometry of set ISet into this thread's
// forward-layer and source records, computes per receiver component and per run
// of data with one instrument-filter set the transient of the source type by the
// cosine/sine transform of its time kernel, assembles it into the gate values
// (refinement, waveform convolution of linear ramps, gate centres or finite-gate
// means; or the convolution with a stored system response), adds the primary
// field of a rotated dipole, combines components and converts the values into
// the set's inversion transform.
//
// Waveform codes (Wtype, header row 21) and the sign of what they compute (per
// ampere of transmitter current, hz the step-off field of the source):
//   0 step: the step-on response less its final value, i.e. -hz(t);
//   1 impulse: the time derivative of the step-on response, -dhz/dt(t) (> 0 for a
//     loop over a half-space);
//   3 ramps on the step response: sum over ramps of slope (v(t - T1) - v(t - T0))
//     with v = -hz; a ramp-off of length T from 1 to 0 gives (hz(t) - hz(t + T))/T;
//   4 ramps on the time integral: v is the integral of +hz from 0 (its time
//     derivative is +hz), so a ramp-off gives +mean of hz over [t, t + T];
//   5 measured system response, 6 synthetic system response (without front gate):
//     minus the convolution of the step response with the system response.
//
// Model type 52 adds (ModPar(2) - 100) times the bias-file value over mu0 at the
// datum each bias entry is matched with (the first gate time within 1 %).
//
// Runs on the calling thread; the only shared writes are the set's interpolation
// plans and refined-grid size, built under a lock once per set and grid and only
// read otherwise, and the bias matches of a set, made once under the same lock.
#pragma once

#include <span>
#include <vector>

namespace MCALCFIELDSTEM {

// FwdData[0..NData-1] of set ISet (1-based) for the model ModPar[0..NModPar-1].
// FastApprox: the caller's fast-approximation switch; FreeSplineMem releases the
// set's plans after each run of data. Reads the thread's CSFilterDensity().
// Fatal (level 1): a waveform code 2 or outside 0..6 ("Waveform type not
// implemented. Error in subroutine CalcTEM."), a source type without a transient
// ("Source type not implemented. Error in subroutine CalcTEM."), a transform that
// computed nothing (naming set and density), and the paths not available in this
// build (front-gate filters), each naming what is missing. Source types 123 and
// 73 (loops in the air) take the transforms of types 12 and 72 (73 keeps its
// fast path when FastApprox is on and TxZ >= -150).
void CALCTEM(std::span<double> FwdData, std::span<const double> ModPar, int NData, int NModPar, int ISet,
             bool FastApprox, bool FreeSplineMem);

// The forwards of one model's finite-difference columns on this thread:
// Pars[q] the parameter vector of variant q, which differs from the base's in
// parameter Index[q] (1-based in the model). The base forward of model Model
// (VARIANTFORWARD(-1)) forms, at every frequency of each transform, also the
// fields of each variant whose layered earth differs from the base's in one
// layer's conductivity or thickness (same frequency scale, a kernel not served
// from the TEM response cache): they share the geometry and, through the lane
// recursions of a source in the air (reflect.hpp), every unchanged layer. The
// forward of variant q (VARIANTFORWARD(q)) takes those fields where its
// transform asks for the same set, component, index and frequency, and forms
// every other. Each field is what a separate forward of the variant forms, to
// the bit. CLEARVARIANTS ends it.
void SETVARIANTS(int Model, std::span<const std::vector<double>> Pars, std::span<const int> Index);
void VARIANTFORWARD(int q);
void CLEARVARIANTS();
// Fields formed by base passes for variants, and fields variants took (this thread, a count for tests).
struct TVARIANTCOUNTS {
  long Formed = 0, Taken = 0;
};
TVARIANTCOUNTS VARIANTCOUNTS();

// The assembly of CALCTEM's standard path for data gf..gl (1-based) of set ISet
// (NData data) from the transient in this thread's transform table (the
// cosine/sine state's TransientN, TransientTimes, TransientValues) computed at
// density PPD: resampling to 100 per decade or more, the set's interpolation
// plans (built under the plan lock when missing), waveform ramps, front-gate
// filters and the gate centres or finite-gate means into FwdData(gf..gl).
// FreeSplineMem releases the set's plans afterwards.
void GATESFROMTRANSIENT(std::span<double> FwdData, int NData, int ISet, int gf, int gl, int PPD,
                        bool FreeSplineMem);

// FwdData[0..NData-1] of set ISet from a step-off series computed elsewhere
// (the 3D grids): dHdt[j] = dhz/dt (A/(m s) per ampere) of the step-off at
// Times[j] (s, ascending, > 0; at least two). The series becomes the transient
// of the set's waveform code (0, 3: -hz, hz the integral of -dhz/dt from t to
// infinity on power-law pieces with a power-law tail; 1: -dhz/dt; 4: the
// integral of hz from 0), which takes the road of CALCTEM's time-domain
// assembly: the low-pass filters of each run of data, the waveform ramps, the
// front gate, the gate centres or finite-gate means, then the set's inversion
// transform. The series must reach beyond the last gate by the ramps' length.
// Fatal: another waveform code ("Waveform type " w " of data set " s " has no
// response from a step-off series. Error in subroutine CalcTEM."), a series of
// fewer than two times, a high-pass filter (no time-domain road); the errors of
// the routines it calls.
void GATESFROMSTEPOFF(std::span<double> FwdData, int ISet, std::span<const double> Times,
                      std::span<const double> dHdt);

}  // namespace MCALCFIELDSTEM
