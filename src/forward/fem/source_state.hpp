// Per-thread record of the source fields at one frequency and of the transient
// time kernels, kept beside the thread's forward-layer record (kernel_state.hpp):
// the sounding's source description that the forward-layer record does not hold
// (source type, frequency scaling, model number, dipole moment), each source
// field's kept distance range and interpolation weights, the rotated dipole's
// geometry switches and the field cache of the time kernels.
//
// A sounding fetches its thread's records once (KernelState(), SourceState()) and
// passes both by reference; nothing here is shared between threads. The source
// fields read the forward-layer record for the earth and the geometry, with these
// names: RxType (receiver component), LoopRadius (circular loop), LoopSideX,
// LoopSideY (rectangle sides or wire length, negative X for a wire along y),
// TxWires (polygon loop), PrimaryFieldFactor (factor of the free-space field of
// wire loops), and the Hankel result set for the tabulated fields.
#pragma once

#include <array>
#include <complex>
#include <vector>

#include "forward/transforms/frequency_to_time.hpp"
#include "forward/transforms/hankel_transforms.hpp"

namespace source_fields {

// Largest number of grid radii one interpolation reads.
inline constexpr int kStencil = 8;

// Distance range and interpolation of one interpolating source field, prepared
// on the first frequency of a receiver and reused for the others.
struct TGRIDREAD {
  double RMin = 0.0, RMax = 0.0;           // range handed to the field routine, m
  double D = 0.0;                          // distance read, m
  int First = 0;                           // first grid entry read (0-based)
  int N = 0;                               // entries read (2..kStencil)
  std::array<double, kStencil> Weights{};  // weight of entry First + j (-)
};

// In-loop average: the annuli that tile the loop's disc.
struct TRINGS {
  double RMin = 0.0, RMax = 0.0;                     // range handed to LOOP, m
  double StepRatio = 0.0;                            // grid ratio 10^0.1 (-)
  int NRings = 0;                                    // annuli (grid entries 0..NRings-1)
  std::array<double, hankel::kMaxRadii> RingArea{};  // annulus areas / pi, m^2
};

// Rectangular or polygon loop: the distance range found by the field routine.
struct TWIRERANGE {
  double RMin = 0.0, RMax = 0.0;  // m
  int DistKnown = 0;              // 1 once the range is known
};

}  // namespace source_fields

// Field cache of the time kernels: the three magnetic components of one source
// at one receiver, per frequency index of the cosine/sine transform, for one
// model. The caller (the forward dispatcher) switches it on and clears it per
// model. Entries belong to the source and positions of Key: a kernel call whose
// source type, loop dimensions, dipole moment or wires differ, or whose positions differ by more
// than double(0.01f) m, finds nothing computed (and the cache starts afresh for it).
struct TTEMRESPCACHE {
  struct TKEY {
    bool Set = false;
    int SType = 0;
    double LoopRadius = 0.0, LoopSideX = 0.0, LoopSideY = 0.0;  // m
    std::array<double, 6> Position{};                           // TxX, TxY, TxZ, RxX, RxY, RxZ, m
    std::array<double, 3> Moment{};                             // rotated dipole's moment (-)
    std::vector<std::array<double, 4>> Wires;                   // polygon segments, m
  };
  bool Active = false;
  TKEY Key;
  // Computed(c, i): -1 not computed, 0 computed; component c = 1..3 (Hx, Hy, Hz),
  // frequency index i = kCSIndexFirst..kCSIndexLast at element i - kCSIndexFirst.
  std::array<std::array<int, kCSNIndex>, 3> Computed;
  std::array<std::array<std::complex<double>, kCSNIndex>, 3> FieldValues{};
  TTEMRESPCACHE() { clear(); }
  // Every entry not computed, no source assigned.
  void clear() {
    for (auto& c : Computed) c.fill(-1);
    Key.Set = false;
  }
};

struct TSOURCESTATE {
  // Source description of the sounding.
  int SType = 0;                     // source type code (-)
  int FreqScaleOn = 0;               // 1: the frequency scaling below is on
  double FreqScale = 1;              // factor s: fields evaluated at s omega for sigma/s, eps/s^2 (-)
  int KernelModel = 0;               // model number whose descriptor refreshes frequency-dependent layers
  std::array<double, 3> TxMoment{};  // unit moment of the rotated dipole (x, y, z) (-)

  // Kept values of the source fields, one set per member.
  source_fields::TGRIDREAD HMD, VMD, HED, VED, CLoop, Loop;
  source_fields::TRINGS InLoop;
  source_fields::TWIRERANGE SqLoop, LineLoop;

  // Rotated dipole: geometry switches of its horizontal and vertical parts.
  bool RMDNewGeomH = true, RMDNewGeomV = true;
  // A transform's first frequency met the cache: the next computed one prepares
  // the geometry.
  bool PendingNewGeom = false;

  TTEMRESPCACHE TEMRespCache;
};

// This thread's record (created on first use).
TSOURCESTATE& SourceState();
