// Per-thread record of the forward layer: the layered earth, the frequency, the
// source and receiver geometry, the change flags, the layer bookkeeping, the
// kernel-term caches, the Green-function and recursion scratch of the kernels and
// field routines, the inverse-Laplace work arrays, and the transform record
// (result sets, transient table, instrument filters, waveform code).
//
// A work item (model, frequency, sounding) fetches its thread's record once
// (KernelState()) and passes it by reference to the field routines; they hand
// their kernels to the transforms as closures over it. The entry points without a
// record argument are one-line wrappers using the calling thread's record.
//
// Frame and conventions (every kernel and every sign test uses them):
//   x north, y east, z DOWN, metres: a right-handed frame; the earth surface is
//   z = 0. A loop current runs from +x to +y (clockwise seen from above); its
//   moment points along +z. A quarter turn (quarter_turn) with sense +1 takes +x
//   to +y.
//   z <= 0 is air (layer 0; z = 0 counts as air). Layers 1..NLay are the earth,
//   layer NLay the basement. Layer l (1 <= l < NLay) occupies
//   top(l) <= z < top(l) + Thick[l]; a depth on an interface belongs to the
//   layer below it. Time factor exp(+i Omega t).
//   Within layer l (top at d_l) a mode's field is
//     Down(l) exp(-u_l (z - d_l)) + Up(l) exp(u_l (z - d_l)),
//   u_l = sqrt(lambda^2 - k_l^2) with Re u_l >= 0 and, where Re u_l = 0 (lossless
//   layers, the air beyond lambda = k_0), Im u_l >= 0: the outgoing wave.
//
// Indexing: the earth arrays (Thick, Sigma, Epsi, MyR, KSquared) are indexed by
// the LAYER NUMBER (element 0 is the air where it has a meaning, and is not read
// otherwise). The kernel caches are indexed by mode (1 TE, 2 TM), term (1..3),
// the wavenumber index j = -140..260 of the Hankel grid (lambda ~ 10^(-j/10) 1/m)
// and the layer number, through the accessors of TKERNELCACHES. A kernel called
// with j = hankel::kScratchIndex + k (261..268) evaluates an off-grid wavenumber
// (the quadrature road of the transforms), keeping only the layer recursion's
// terms of the quadrature's batch (hankel::ScratchLanes()).
//
// Change-flag protocol (CHECKNEW): 1 = changed since the last kernel call,
// -1 = unchanged. The caller sets NewModel = 1 for every new earth or Omega, NewTx
// = 1 when the transmitter depth or size changed, NewRx = 1 when the receiver depth
// changed. The cache flag sets are invalidated as follows:
//   model sets (both families)  -> NewModel = 1
//   Tx set (mode, term, j)      -> NewTx = 1 or NewModel = 1
//   Rx set (j)                  -> NewRx = 1, NewTx = 1 or NewModel = 1
// A cache flag -1 means "not computed"; a kernel that finds -1 computes the term,
// stores it and sets the flag to 1. The reflection routines rebuild KSquared and
// their per-layer terms while NewModel = 1 (or while their own terms are stale);
// the kernel that called them sets NewModel = -1.
//
// Two kernel families keep separate model sets, so that a caller may switch
// between them on one model and frequency with NewTx = 1 alone: the loop and
// line-source kernels (a source in the air, REFLECT: SurfaceModelFlag with
// U0Cache, SurfaceR0Cache, SurfaceDownAmpCache, SurfaceUpAmpCache) and the dipole,
// wire and HMD kernels (a source in any layer, REFLECT1: ModelFlag with UCache,
// R0Cache, RUpCache, DownAmpCache, UpAmpCache, valid for the source layer
// DipoleSourceLayer only). Every model change (CHECKNEW or MTRESP seeing
// NewModel = 1) invalidates both, the per-layer recursion terms and the plane-wave
// amplitudes.
//
// Created zero-filled (NewModel = 0, which CHECKNEW rejects) on a thread's first
// use; every thread has its own record, so no locks are needed. The record lives
// on the heap (about 0.3 MB, its kernel caches about 9 MB more).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <span>
#include <vector>

#include "forward/kernels/resp2_laplace.hpp"
#include "forward/transforms/hankel_transforms.hpp"
#include "forward/transforms/transform_state.hpp"
#include "numerics/physical_constants.hpp"

namespace kernel {

inline constexpr int kMaxLayers = 200;  // NLay bound of the arrays
// The wavenumber grid of the kernel caches is that of the Hankel transforms
// (hankel_transforms.hpp): index j = -140..260, lambda ~ 10^(-j/10) 1/m.
using hankel::kLambdaFirst;
using hankel::kLambdaLast;
using hankel::kNLambda;
// The cache slots: the grid's wavenumbers and the scratch slots (indices
// hankel::kScratchIndex + k) of the quadrature's batch of wavenumbers off the
// grid (hankel::ScratchLanes()).
inline constexpr int kNSlots = kNLambda + hankel::kScratchLanes;
inline constexpr int kNRadii = hankel::kMaxRadii;  // size of the result tables
// Wavenumbers that the layer recursions form at once (reflect_lanes.hpp).
inline constexpr int kLanes = 8;
static_assert(kLanes == hankel::kScratchLanes, "a batch of the quadrature is one run of the lanes");

// Configuration codes (TxRxLayer[0]).
inline constexpr int kBothAir = 1;       // transmitter and receiver in the air
inline constexpr int kBothBasement = 2;  // both in layer NLay
inline constexpr int kSameLayer = 3;     // both in one layer 1..NLay-1
inline constexpr int kDifferentLayers = 4;

// RxType codes: field component asked for.
inline constexpr int kHx = 1, kHy = 2, kHz = 3, kEx = 4, kEy = 5, kEz = 6;

// Vertical wavenumber sqrt(lambda^2 - k^2) on the branch Re >= 0, and Im >= 0
// where the real part vanishes. The radicand's imaginary part is -Im k^2 written
// as +0 when it is zero (a plain real-minus-complex gives -0 there, and the
// root would then take the incoming branch).
// The principal root is formed in real arithmetic, the modulus without hypot
// while both parts lie where their squares neither overflow nor underflow; the
// library's scaled root serves outside that range (and for NaN).
inline std::complex<double> vertical_wavenumber(double lambda2, std::complex<double> k2) {
  const double a = lambda2 - k2.real(), b = 0.0 - k2.imag() + 0.0;
  const double aa = std::abs(a), ab = std::abs(b);
  if (!(aa < 1e150 && ab < 1e150 && (aa > 1e-150 || ab > 1e-150)))
    return std::sqrt(std::complex<double>(a, b));
  const double t = std::sqrt(0.5 * (std::sqrt(a * a + b * b) + aa));
  if (a >= 0.0) return {t, b / (2.0 * t)};
  return {ab / (2.0 * t), std::copysign(t, b)};
}

// 1/z with one real division where |z|^2 stays in (1e-290, 1e290), libgcc's
// scaled division outside (and for NaN).
inline std::complex<double> reciprocal(std::complex<double> z) {
  const double n = z.real() * z.real() + z.imag() * z.imag();
  if (!(n > 1e-290 && n < 1e290)) return 1.0 / z;
  const double s = 1.0 / n;
  return {z.real() * s, -z.imag() * s};
}

// Quarter turn of the horizontal vector (a, b) about z: sense +1 turns +x into
// +y, (a, b) -> (-b, a); sense -1 turns back, (a, b) -> (b, -a). The y-directed
// sources are computed as x-directed ones in a frame turned by sense -1 (their
// positions) and their horizontal field pairs are turned back with sense +1.
template <class T>
inline void quarter_turn(T& a, T& b, int sense) {
  const T a0 = a;
  if (sense > 0) {
    a = -b;
    b = a0;
  } else {
    a = b;
    b = -a0;
  }
}

}  // namespace kernel

// Kernel-term caches and their validity flags. One per thread (heap).
struct TKERNELCACHES {
  using cd = std::complex<double>;
  using Slice = std::array<cd, kernel::kMaxLayers + 1>;  // layer 0..200

  // KernelCacheFlag, three sets (-1 not computed, 1 stored), the model set once
  // per kernel family.
  std::array<int, kernel::kNSlots> SurfaceModelFlag{};                      // (j), loops, lines
  std::array<std::array<int, kernel::kNSlots>, 2> ModelFlag{};              // (mode, j), dipoles
  std::array<std::array<std::array<int, kernel::kNSlots>, 3>, 2> TxFlag{};  // (mode, term, j)
  std::array<int, kernel::kNSlots> RxFlag{};                                // (j)

  // Model set of the loop and line-source kernels (TE, source in the air): depend
  // on the earth and Omega.
  std::array<cd, kernel::kNSlots> U0Cache{};  // air u0 per j, 1/m
  // The wavenumber and Omega each U0Cache entry was formed for (the model does
  // not enter it: an entry serves the next earth at the same lambda and Omega).
  std::array<double, kernel::kNSlots> U0Lambda{}, U0Omega{};
  std::array<cd, kernel::kNSlots> SurfaceR0Cache{};          // reflection at the surface (-)
  std::array<Slice, kernel::kNSlots> SurfaceDownAmpCache{};  // (j, layer) (-)
  std::array<Slice, kernel::kNSlots> SurfaceUpAmpCache{};    // (j, layer) (-)
  // Model set of the dipole, wire and HMD kernels: depend on the earth, Omega and
  // the transmitter's layer DipoleSourceLayer (-1: none).
  int DipoleSourceLayer = -1;
  // Layers whose amplitudes the dipole model set holds: DipoleAmpTop..DipoleAmpBottom
  // (the source layer alone: none; kernels read only the receiver's layer).
  int DipoleAmpTop = -1, DipoleAmpBottom = -1;
  // Deepest layer whose amplitudes the surface model set holds (0: none).
  int SurfaceAmpBottom = 0;
  std::array<std::array<cd, kernel::kNSlots>, 2> R0Cache{};          // bottom of the transmitter's
                                                                     // layer looking down (-)
  std::array<std::array<cd, kernel::kNSlots>, 2> RUpCache{};         // top of Tx layer looking up (-);
                                                                     // TM in the air 1 - r0 (reflect.hpp)
  std::array<Slice, kernel::kNSlots> UCache{};                       // u_l per j and layer, 1/m
  std::array<std::array<Slice, kernel::kNSlots>, 2> DownAmpCache{};  // (mode, j, layer) (-)
  std::array<std::array<Slice, kernel::kNSlots>, 2> UpAmpCache{};    // (mode, j, layer) (-)
  // Tx set: depend also on the transmitter. Terms of mode 1 by kernel: KLOOP 1,
  // KCLOOP 2, KLINESOURCE 3; dipole kernels with the source in a layer 1..NLay-1:
  // 1 the upgoing wave at the top of the source layer, 2 (same-layer kernels) the
  // upgoing wave leaving its bottom, 3 the downgoing wave at its bottom (reflect.hpp).
  std::array<std::array<std::array<cd, kernel::kNSlots>, 3>, 2> TxTermCache{};  // (mode, term, j)
  // Rx set: depend also on the receiver.
  std::array<std::array<cd, kernel::kNSlots>, 2> RxTermCache{};  // (slot, j)

  // Wavenumber and quadrature batch (hankel::TSCRATCHLANES) for which each
  // model set's scratch slots were formed: set 0 the surface set, 1 and 2 the
  // dipole set's modes (lane k: j = kScratchIndex + k).
  std::array<std::array<double, kernel::kLanes>, 3> ScratchLambda{};
  std::array<std::array<unsigned long, kernel::kLanes>, 3> ScratchBatch{};

  // Accessors by physical index: mode 1..2, term 1..3, slot 1..2, j -140..260
  // and the scratch slots. The Tx and Rx flags of a scratch slot read -1 at
  // every access, so that those terms of an off-grid wavenumber are formed
  // afresh; its model-set flags hold only together with scratch_formed.
  static constexpr int at(int j) { return j - kernel::kLambdaFirst; }
  static int& fresh(int& flag, int j) {
    if (j >= hankel::kScratchIndex) flag = -1;
    return flag;
  }
  int& surface_flag(int j) { return SurfaceModelFlag[at(j)]; }
  int& model_flag(int mode, int j) { return ModelFlag[mode - 1][at(j)]; }
  // Whether the model set `set` (0 surface, 1..2 dipole modes) entry j, if its
  // flag is set, holds the terms of lambda: always on the grid, on a scratch
  // slot only within the quadrature batch and for the wavenumber it was formed
  // for (mark_formed), since the sets share the slot's u.
  bool scratch_formed(int set, int j, double lambda) const {
    if (j < hankel::kScratchIndex) return true;
    const hankel::TSCRATCHLANES& b = hankel::ScratchLanes();
    const auto k = static_cast<std::size_t>(j - hankel::kScratchIndex);
    return b.count > 0 && ScratchBatch[set][k] == b.batch && ScratchLambda[set][k] == lambda;
  }
  void mark_formed(int set, int j, double lambda) {
    if (j < hankel::kScratchIndex) return;
    const auto k = static_cast<std::size_t>(j - hankel::kScratchIndex);
    ScratchLambda[set][k] = lambda;
    ScratchBatch[set][k] = hankel::ScratchLanes().batch;
  }
  int& tx_flag(int mode, int term, int j) { return fresh(TxFlag[mode - 1][term - 1][at(j)], j); }
  int& rx_flag(int j) { return fresh(RxFlag[at(j)], j); }
  cd& u0(int j) { return U0Cache[at(j)]; }
  cd& surface_r0(int j) { return SurfaceR0Cache[at(j)]; }
  cd* surface_down(int j) { return SurfaceDownAmpCache[at(j)].data(); }  // [layer]
  cd* surface_up(int j) { return SurfaceUpAmpCache[at(j)].data(); }      // [layer]
  cd& r0(int mode, int j) { return R0Cache[mode - 1][at(j)]; }
  cd& rup(int mode, int j) { return RUpCache[mode - 1][at(j)]; }
  cd* u(int j) { return UCache[at(j)].data(); }                               // [layer]
  cd* down(int mode, int j) { return DownAmpCache[mode - 1][at(j)].data(); }  // [layer]
  cd* up(int mode, int j) { return UpAmpCache[mode - 1][at(j)].data(); }      // [layer]
  cd& tx_term(int mode, int term, int j) { return TxTermCache[mode - 1][term - 1][at(j)]; }
  cd& rx_term(int slot, int j) { return RxTermCache[slot - 1][at(j)]; }

  void invalidate_model() {
    SurfaceModelFlag.fill(-1);
    SurfaceAmpBottom = 0;
    invalidate_dipole_model();
  }
  void invalidate_dipole_model() {
    for (auto& m : ModelFlag) m.fill(-1);
    DipoleSourceLayer = -1;
  }
  // The dipole model set for source layer n: kept when it was built for n, else
  // invalidated and assigned to n.
  void use_dipole_source_layer(int n) {
    if (DipoleSourceLayer == n) return;
    for (auto& m : ModelFlag) m.fill(-1);
    DipoleSourceLayer = DipoleAmpTop = DipoleAmpBottom = n;
  }
  // The dipole model set (source layer n assigned) with the amplitudes of layer m
  // too: kept when it holds them, else invalidated and widened to reach m.
  void use_dipole_amplitudes(int n, int m) {
    use_dipole_source_layer(n);
    if (m >= DipoleAmpTop && m <= DipoleAmpBottom) return;
    for (auto& f : ModelFlag) f.fill(-1);
    DipoleAmpTop = std::min(DipoleAmpTop, m);
    DipoleAmpBottom = std::max(DipoleAmpBottom, m);
  }
  // The surface model set with the amplitudes down to layer m.
  void use_surface_amplitudes(int m) {
    if (m <= SurfaceAmpBottom) return;
    SurfaceModelFlag.fill(-1);
    SurfaceAmpBottom = m;
  }
  void invalidate_tx() {
    for (auto& m : TxFlag)
      for (auto& t : m) t.fill(-1);
  }
  void invalidate_rx() { RxFlag.fill(-1); }
};

// Medium terms of a whole-space Green function, set up by its call with
// Recompute true and reused by the following calls.
struct TWHOLESPACEMEDIUM {
  std::complex<double> k2;    // k^2, 1/m^2
  std::complex<double> ik;    // i k, 1/m
  std::complex<double> iwmu;  // i omega mu, H/(m s)
};

// Layer amplitudes of the plane-wave response MTRESP (built once per model).
struct TMTAMPLITUDES {
  using cd = std::complex<double>;
  static constexpr int kL = kernel::kMaxLayers + 1;
  bool Valid = false;  // built for the current model
  int NLay = 0;
  std::array<cd, kL> K{};             // k_l, 1/m
  std::array<cd, kL> Z{};             // intrinsic impedance, Ohm
  std::array<cd, kL> A{};             // downgoing amplitude at the top of layer l, V/m
  std::array<cd, kL> Rho{};           // upgoing / downgoing at the bottom of layer l (0 in the basement)
  std::array<cd, kL> Eh{};            // exp(-i k_l h_l) (0 in the basement)
  std::array<double, kL> MyR{};       // relative permeability (-)
  std::array<double, kL> H{};         // thicknesses, m
  std::array<double, kL> LogScale{};  // unscaled form: A_l is A[l] exp(LogScale[l]) (0 scaled)
};

// Per-layer terms and work arrays of the reflection recursions, and the Green
// function media. Indexed by layer number 0..NLay.
struct TGREENCACHES {
  using cd = std::complex<double>;
  static constexpr int kL = kernel::kMaxLayers + 1;
  TWHOLESPACEMEDIUM GreenZ;    // GREENMDZ
  TWHOLESPACEMEDIUM GreenX;    // GREENMDX
  TWHOLESPACEMEDIUM GreenEdz;  // GREENEDZ (iwmu unused)
  double GreenLSFactor = 0.0;  // GREENLS: omega mu0 sigma0, 1/m
  bool ZYHatValid = false;     // ZYHat[0] and KSquared built for the current model
  bool ZYHatTMValid = false;   // ZYHat[1] too
  // Reciprocals of the per-layer terms (the recursions multiply by them): TE
  // (REFLECT and REFLECT1) 1 / (i omega mu0 MyR), m/Ohm; TM (REFLECT1) 1 / admittivity.
  std::array<std::array<cd, kL>, 2> ZYHat{};
  std::array<cd, kL> u{}, y{}, r{}, e{}, ru{};  // per-call work arrays of the recursions
  // Work arrays of the recursion over kernel::kLanes wavenumbers at once, real
  // and imaginary parts apart, [layer][lane], so that the loops over the lanes
  // run on contiguous memory.
  // (u, Y, exp(-u h), the coefficients looking down and up, the amplitudes, and
  // the depth Re(sum u h) of the run below a source in the air after each layer).
  using LaneRow = std::array<double, kernel::kLanes>;
  struct alignas(64) LaneWork {
    std::array<LaneRow, kL> ur, ui, yr, yi, er, ei, rdr, rdi, rur, rui, downr, downi, upr, upi, depth;
  };
  LaneWork lanes{};
};

struct TKERNELSTATE {
  using cd = std::complex<double>;

  TTRANSFORMSTATE Transforms;  // result sets, transient table, filters, waveform code

  // Layered earth, indexed by layer number 1..NLay (element 0 unused).
  int NLay = 0;                                       // layers incl. basement, 1..200 (-)
  std::array<double, kernel::kMaxLayers> Thick{};     // [1..NLay-1] thickness, m
  std::array<cd, kernel::kMaxLayers + 1> Sigma{};     // [1..NLay] conductivity, S/m
  std::array<double, kernel::kMaxLayers + 1> Epsi{};  // [1..NLay] relative permittivity (-)
  std::array<double, kernel::kMaxLayers + 1> MyR{};   // [1..NLay] relative permeability (-),
                                                      // 1 for a non-magnetic layer (must be set)
  double Omega = 0.0;                                 // angular frequency, rad/s
  cd IOmegaMu0{};                                     // i Omega mu0, written by CHECKNEW

  // Geometry (frame above).
  double TxX = 0.0, TxY = 0.0, TxZ = 0.0;  // transmitter (loop centre), m
  double RxX = 0.0, RxY = 0.0, RxZ = 0.0;  // receiver, m
  double LoopRadius = 0.0;                 // circular loop radius, m
  int RxType = 0;                          // 1 Hx, 2 Hy, 3 Hz, 4 Ex, 5 Ey, 6 Ez (-)

  // Change flags: 1 changed, -1 unchanged.
  int NewModel = 0, NewTx = 0, NewRx = 0;

  // Layer bookkeeping, written by TRCONFIG.
  std::array<int, 3> TxRxLayer{};  // (configuration code, Tx layer, Rx layer) (-)
  double TxLayerTop = 0.0;         // top of the transmitter's layer, m (0 for layers 0, 1)
  double RxLayerTop = 0.0;         // top of the receiver's layer, m

  // k_l^2 of the air (element 0) and of layers 1..NLay, 1/m^2; rebuilt by the
  // reflection routines while NewModel = 1.
  std::array<cd, kernel::kMaxLayers + 1> KSquared{};
  // The air's permittivity as a multiple of eps0 (-): 1, or kQuasiStaticAir
  // while a field routine takes the air as quasi-static (QuasiStaticAirScope).
  double AirEpsFactor = 1.0;

  // The field routines' transforms take the filter pair alone, never the
  // quadrature (field_table): the speed benchmark's measure of the roads.
  bool FilterRoadOnly = false;

  int KernelTerm = 0;  // which of two kernels (HED, grounded wire) is evaluated, 1 or 2 (-)
  // Set by the dipole field routines while they transform: the wave sums of
  // source_waves leave out the direct wave of a source and receiver in one layer
  // (the routine adds it in closed form). Off for every other caller of the kernels.
  bool ReflectedOnly = false;

  double LoopSideX = 0.0, LoopSideY = 0.0;     // wire length (negative X: along y) or loop sides, m
  std::vector<std::array<double, 4>> TxWires;  // polygon segments: x0, y0, x1, y1, m
  double PrimaryFieldFactor = 0.0;             // factor on free-space loop fields (-)

  TGREENCACHES Green;          // recursion terms and Green-function media
  TMTAMPLITUDES MTAmplitudes;  // MTRESP
  // Positions and sides saved by DIPX2Y while a y-directed dipole is computed, m.
  std::array<double, 6> DipX2YSave{};  // TxX, TxY, RxX, RxY, LoopSideX, LoopSideY
  // Transform tables a field routine keeps while it runs the next transform.
  std::array<std::array<cd, kernel::kNRadii>, 3> FieldTables{};
  RESP2_LAPLACE::TLAPLACESTATE Laplace;  // inverse-Laplace transform and loop responses

  std::unique_ptr<TKERNELCACHES> Caches = std::make_unique<TKERNELCACHES>();
  TKERNELCACHES& cache() { return *Caches; }
  THANKELRESULTS& hankel() { return Transforms.Hankel; }

  // A new earth or frequency: every model set, the recursion terms and the
  // plane-wave amplitudes become stale (does not touch NewModel).
  void model_changed() {
    Caches->invalidate_model();
    Green.ZYHatValid = Green.ZYHatTMValid = false;
    MTAmplitudes.Valid = false;
  }
};

// The air's permittivity of a quasi-static air, a multiple of eps0: its
// displacement currents then act only at a million times the frequencies of
// the survey's air (k0 a thousand times smaller), beyond any transient's
// spectrum, and every term over the air's admittivity keeps its finite limit.
inline constexpr double kQuasiStaticAir = 1e-6;

// Takes the air as quasi-static (on true) for the life of the object and
// restores eps0 after; every kernel value formed with the other air is made
// stale on each change.
class QuasiStaticAirScope {
 public:
  QuasiStaticAirScope(TKERNELSTATE& S, bool on) : S_(S) { set(S_, on ? kQuasiStaticAir : 1.0); }
  ~QuasiStaticAirScope() { set(S_, 1.0); }
  QuasiStaticAirScope(const QuasiStaticAirScope&) = delete;
  QuasiStaticAirScope& operator=(const QuasiStaticAirScope&) = delete;

 private:
  static void set(TKERNELSTATE& S, double factor) {
    if (S.AirEpsFactor == factor) return;
    S.AirEpsFactor = factor;
    S.model_changed();
    S.cache().U0Omega.fill(-1.0);  // the air's u0 is kept by wavenumber and frequency
  }
  TKERNELSTATE& S_;
};

// This thread's forward-layer record.
TKERNELSTATE& KernelState();

// Validates the change flags and invalidates the cache flag sets they call for;
// then NewTx = NewRx = -1 (NewModel is left as it is) and IOmegaMu0 = i Omega mu0.
// Fatal (level 1): a tested flag that is neither 1 nor -1.
void CHECKNEW();
void CHECKNEW(TKERNELSTATE& S);
// Whether CHECKNEW has nothing to do: every flag is -1 and IOmegaMu0 is that of Omega.
inline bool CHECKNEW_NOTHING_TO_DO(const TKERNELSTATE& S) {
  return S.NewModel == -1 && S.NewTx == -1 && S.NewRx == -1 && S.IOmegaMu0.real() == 0.0 &&
         S.IOmegaMu0.imag() == phys::kMu0 * S.Omega;
}
// CHECKNEW for a kernel evaluated at many wavenumbers in a row.
inline void CHECKNEW_UNCHANGED(TKERNELSTATE& S) {
  if (!CHECKNEW_NOTHING_TO_DO(S)) CHECKNEW(S);
}

// Layer and layer top of the transmitter depth TxZ and of the receiver depth RxZ
// (TxRxLayer[1], TxLayerTop; TxRxLayer[2], RxLayerTop) and the configuration code
// TxRxLayer[0]: 1 both in the air, 2 both in the basement, 3 both in one layer
// 1..NLay-1, 4 different layers.
void TRCONFIG();
void TRCONFIG(TKERNELSTATE& S);

// Layer (0 air, 1..NLay) and depth of its top (m) of depth Z (m, positive down)
// for the thicknesses thick[0..NLay-2] of layers 1..NLay-1. Pure.
void LAYERNUMBER(int& Layer, double& LayerTop, double Z, std::span<const double> Thick, int NLay);

// The same for the state's own earth (Thick indexed by layer number).
void layer_of_depth(const TKERNELSTATE& S, double Z, int& Layer, double& LayerTop);

// Shortest vertical path (m) of the waves a kernel filters once the direct wave of
// the source's medium is taken out (TRCONFIG run): in the air the image path
// -(z + z'), in the basement z + z' - 2 d_N, in a layer the shorter of the paths
// by its top and its bottom; source and receiver in different layers |z - z'|.
double reflected_path(const TKERNELSTATE& S);

// Induction number r/delta, delta the skin depth of the most conductive layer
// (conductivity times relative permeability).
double induction_number(const TKERNELSTATE& S, double r);

// Road (hankel::choose_road) of a field routine's transform over radii up to
// rmax (m) of a kernel whose shortest vertical path is d (m): the quadrature's
// onset from the skin depth of each layer and the vertical path from source and
// receiver to it (the filter holds the longer the further the fields travel to
// a conductor), the filter pair from the most conductive permeable layer, the
// branch point the air's wavenumber; airBranch for a kernel whose quadrature
// holds past the air's wave (the magnetic dipoles with source and receiver in
// the air), whose frequency soundings also take the quadrature from k0 R =
// kSpectrumBranchReach (R the distance to the image point); Transforms.TimeSpectrum
// tells a sample of TRANSCS's spectrum. FilterRoadOnly gives the bare pair.
hankel::Road field_table(const TKERNELSTATE& S, double d, double rmax, bool airBranch = false);
