// Layer recursions of the layered earth for one horizontal wavenumber lambda.
//
// Frame, time factor and layer numbering as in kernel_state.hpp (z down,
// exp(+i Omega t)). In layer l the field of a mode is
//     Down(l) exp(-u_l (z - d_l)) + Up(l) exp(u_l (z - d_l)),  u_l = sqrt(lambda^2 - k_l^2),
// d_l the depth of the top of layer l (0 for the air and for layer 1). The
// characteristic quantity of a layer in the recursion is Y_l = u_l / Zhat_l with
//   TE (mode 1): Zhat_l = i Omega mu0 MyR_l (the admittance u / (i Omega mu)),
//   TM (mode 2): Zhat_l = Sigma_l + i Omega eps0 Epsi_l (air: i Omega eps0),
// so that the potential is continuous across an interface and Y times its
// vertical derivative too (Ward & Hohmann 1988, ch. 4). The recursions form only
// decaying exponentials (exp(-u h), held at exp(-300) beyond) and one complex
// reciprocal per layer, so thick or very conductive layers do not overflow. The
// kernels' model terms are filled eight wavenumbers at a time (reflect_lanes.hpp).
// Hot kernels: nothing is checked, nothing allocated.
//
// Amplitude arrays are indexed by layer number (0 = air .. NLay).
#pragma once

#include <complex>
#include <span>

#include "forward/kernels/kernel_state.hpp"

// TE response of the earth to a wave incident from the air (loop and line
// sources): R0 the reflection coefficient at the surface; DownAmp[l], UpAmp[l]
// (l = 1..NLay) the amplitudes at the top of layer l for a unit downgoing wave
// arriving at the surface; UpAmp[NLay] = 0. While NewModel = 1 (or its terms are
// stale after a model change) the routine first rebuilds KSquared and its
// per-layer impedivities. Mode: 1 (TE).
void REFLECT(double Lambda, std::complex<double>* DownAmp, std::complex<double>* UpAmp,
             std::complex<double>& R0, int Mode);
void REFLECT(TKERNELSTATE& S, double Lambda, std::complex<double>* DownAmp, std::complex<double>* UpAmp,
             std::complex<double>& R0, int Mode);
// The same with the amplitudes of layers 1..Bottom only (none for Bottom = 0).
void REFLECT(TKERNELSTATE& S, double Lambda, std::complex<double>* DownAmp, std::complex<double>* UpAmp,
             std::complex<double>& R0, int Mode, int Bottom);

// TE terms of a source in the air (loop and line kernels) at wavenumber Lambda with
// index J: CHECKNEW, then, while the surface model entry J is invalid, u0(J) and
// REFLECT into surface_r0(J) and, down to the deepest receiver layer the model
// set has served, surface_down(J), surface_up(J) (clears NewModel). Returns the
// receiver's layer and its top (layer 0 for a receiver in the air).
struct ReceiverLayer {
  int m = 0;
  double top = 0.0;  // m
};
ReceiverLayer form_air_source_model_terms(TKERNELSTATE& S, TKERNELCACHES& C, double Lambda, int J);
// The kernels ask at every wavenumber; mostly a receiver in the air, nothing
// changed and entry J formed by an earlier batch: answered here.
inline ReceiverLayer air_source_model_terms(TKERNELSTATE& S, TKERNELCACHES& C, double Lambda, int J) {
  if (S.RxZ <= 0.0 && J < hankel::kScratchIndex && C.surface_flag(J) != -1 && CHECKNEW_NOTHING_TO_DO(S))
    return {};
  return form_air_source_model_terms(S, C, Lambda, J);
}

// The two TE waves at a receiver in the earth (RxZ > 0, layer rx.m) of a source
// in the air, from the amplitudes that air_source_model_terms stored.
struct EarthWaves {
  std::complex<double> um;    // u_m, 1/m
  std::complex<double> down;  // downgoing wave at RxZ (-)
  std::complex<double> up;    // upgoing wave at RxZ (-)
};
EarthWaves air_source_earth_waves(const TKERNELSTATE& S, TKERNELCACHES& C, double Lambda, int J,
                                  const ReceiverLayer& rx);

// Recursion seen from a source in layer SrcLayer = n (0..NLay), mode 1 (TE) or
// 2 (TM). Writes U[0..NLay] = u_l; RDown the reflection coefficient at the bottom
// of layer n looking down (0 for n = NLay); RUp at the top of layer n looking up,
// and for n = 0 in mode 2 instead 1 - RDown formed without the subtraction (the
// TM mode's RDown differs from 1 by a share of order y_0/y_1, which the electric
// fields in the air divide by y_0; 0 in mode 1); and, for l != n, the amplitudes of layer l at its top (for the
// air at the surface) unless said otherwise:
//   below the source (l > n): relative to a unit downgoing wave at the bottom of
//     layer n (for n = 0 at the surface); UpAmp[NLay] = 0;
//   above the source (l < n): relative to a unit UPGOING wave at the top of
//     layer n, with UpAmp[l] the upgoing amplitude at the BOTTOM of layer l
//     (for the air at the surface), so that in layer l the mode is
//     Down(l) exp(-u_l (z - d_l)) + Up(l) exp(-u_l (d_(l+1) - z)), both factors
//     decaying however thick the layer; DownAmp[0] = 0.
// (Referring the upper layers to the upgoing wave keeps the recursion free of any
// division by an upward reflection coefficient, which is exactly 0 for a thick
// layer equal to the one above it.) Entries n (and 0 when n = 0) are not written.
// While NewModel = 1 (or its table is stale after a model change) it first
// rebuilds KSquared and its per-layer table.
void REFLECT1(double Lambda, std::complex<double>* DownAmp, std::complex<double>* UpAmp,
              std::complex<double>* U, std::complex<double>& RDown, std::complex<double>& RUp, int SrcLayer,
              int Mode);
void REFLECT1(TKERNELSTATE& S, double Lambda, std::complex<double>* DownAmp, std::complex<double>* UpAmp,
              std::complex<double>* U, std::complex<double>& RDown, std::complex<double>& RUp, int SrcLayer,
              int Mode);
// The same with the amplitudes of the layers Top..Bottom only (entries outside
// are not written; Top = Bottom = SrcLayer: none, only U and the coefficients).
// Outside Top..Bottom the recursion stops at the first layer with
// Re(u_l h_l) > 40 (its far side no longer reaches back), so U is written for
// the layers from there to the source layer only.
// The recursion costs one complex reciprocal per layer between the source and
// each end, plus one per amplitude layer.
void REFLECT1(TKERNELSTATE& S, double Lambda, std::complex<double>* DownAmp, std::complex<double>* UpAmp,
              std::complex<double>* U, std::complex<double>& RDown, std::complex<double>& RUp, int SrcLayer,
              int Mode, int Top, int Bottom);

// Model-set terms of the dipole family (dipole, wire and HMD kernels) for the
// source layer n, wavenumber index J and mode p: the model set is first assigned
// to n (stale terms of another source layer are dropped) and widened to the
// receiver's layer when TxRxLayer puts it in another layer (the only amplitudes
// the kernels read), then REFLECT1 fills u/r0/rup(p, J) and down/up(p, J) over
// the layers the model set holds while their entry is invalid (clears NewModel).
void dipole_model_terms(TKERNELSTATE& S, TKERNELCACHES& C, double Lambda, int J, int n, int p);

// Amplitude S of the reference wave of REFLECT1 for the transmitter at TxZ in
// layer n = TxRxLayer[1], for wavenumber index J and mode p, with Us = u_n and
// R0Cache / RUpCache (RD, RU) filled by REFLECT1 for this source layer:
//   n = 0:     S = exp(-u_0 |TxZ|), the downgoing wave at the surface;
//   n = NLay:  S = exp(-u_n (TxZ - d_n)), the upgoing wave at the top of the basement;
//   otherwise, with t = TxZ - d_n, h = Thick[n], M = 1 - RU RD exp(-2 u_n h):
//     receiver above the source (TxZ > RxZ): Tx-set term 1, the upgoing wave at the
//       top of layer n, [exp(-u_n t) + RD exp(-u_n (2h - t))] / M;
//     otherwise: Tx-set term 3, the downgoing wave at the bottom of layer n,
//       [exp(-u_n (h - t)) + RU exp(-u_n (h + t))] / M.
// Terms 1 and 3 are cached under the Tx set of (p, term, J). Term 1 is the same
// quantity that the same-layer dipole kernels keep as Tx-set term 1 (their
// downgoing wave leaving the top of the layer is RU times it).
void DIFFSOURCELAYER1(std::complex<double> Us, int J, int Mode, std::complex<double>& S);
void DIFFSOURCELAYER1(TKERNELSTATE& S, std::complex<double> Us, int J, int Mode, std::complex<double>& Sout);

// The surface terms of a sounding's variant earths, each of which differs from
// the base earth in one layer, formed on this thread while the base's lane
// recursions are in cache (reflect_lanes::restart). While recording, every
// recursion of air_source_model_terms over the base earth also restarts the
// same lanes for every variant and keeps their terms (those of one Omega: a new
// Omega clears them); while variant v is replayed, air_source_model_terms over
// v's earth takes the kept terms of a batch of the same Omega, wavenumbers and
// amplitude layers instead of its recursion (the same values to the bit), and
// forms every other batch itself.
namespace lane_variants {
struct TVARIANT {
  int Layer = 0;  // the layer in which it differs from the base
  std::complex<double> Sigma;
  double Epsi = 0.0, MyR = 1.0, Thick = 0.0;
};
// Records for these variants (clears what was kept).
void record(std::span<const TVARIANT> variants);
// Replays variant v (an index into the recorded list), or records again (v = -1).
void replay(int v);
// Neither.
void stop();
// Batches restarted for a variant, and batches taken from the kept terms, on
// this thread (counts for tests).
long restarted();
long replayed();
}  // namespace lane_variants
