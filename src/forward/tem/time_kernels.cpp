// Time kernels of the transient sounding (time_kernels.hpp).
#include "forward/tem/time_kernels.hpp"

#include <cmath>

#include "driver/merror.hpp"
#include "forward/fem/source_fields.hpp"
#include "forward/kernels/kernel_state.hpp"

namespace {

using cd = std::complex<double>;

cd by_component(const TKERNELSTATE& S, cd F1, cd F2) {
  return (S.RxType == kernel::kHy || S.RxType == kernel::kEy) ? F2 : F1;
}

// The cache entry's source and positions: source type, loop dimensions, moment
// and wires exactly, positions within double(0.01f) m.
bool same_source(const TKERNELSTATE& S, const TSOURCESTATE& F) {
  // The key holds neither the frequency nor the layered model, so a stored value is identified by
  // its index i alone. The dimensions are compared exactly because assign_source copies them
  // unchanged from the same state.
  const TTEMRESPCACHE::TKEY& K = F.TEMRespCache.Key;
  if (!K.Set || K.SType != F.SType || K.LoopRadius != S.LoopRadius || K.LoopSideX != S.LoopSideX ||
      K.LoopSideY != S.LoopSideY || K.Moment != F.TxMoment || K.Wires != S.TxWires)
    return false;
  const double p[6] = {S.TxX, S.TxY, S.TxZ, S.RxX, S.RxY, S.RxZ};
  // The limit is slightly below 0.01, so a coordinate of 0.01 against a stored 0 already counts as
  // a new position. The negated test below also makes a coordinate that is not a number a
  // mismatch.
  constexpr double kTol = double(0.01f);
  for (int j = 0; j < 6; ++j)
    if (!(std::abs(p[j] - K.Position[j]) <= kTol)) return false;
  return true;
}

void assign_source(const TKERNELSTATE& S, TSOURCESTATE& F) {
  TTEMRESPCACHE& C = F.TEMRespCache;
  // Cleared first, since the stored values belong to the previous source, and the key is written
  // afterwards so that clearing cannot undo it.
  C.clear();
  TTEMRESPCACHE::TKEY& K = C.Key;
  K.Set = true;
  K.SType = F.SType;
  K.LoopRadius = S.LoopRadius;
  K.LoopSideX = S.LoopSideX;
  K.LoopSideY = S.LoopSideY;
  K.Moment = F.TxMoment;
  K.Wires = S.TxWires;
  // These stay the reference until the next reassignment; a match within the tolerance does not
  // update them. Small moves therefore add up: two steps of 0.006 m match once and then, at 0.012
  // m, start a new entry.
  K.Position = {S.TxX, S.TxY, S.TxZ, S.RxX, S.RxY, S.RxZ};
}

// Element of index i in the cache, -1 when the cache does not serve this call.
int cache_slot(const TKERNELSTATE& S, TSOURCESTATE& F, int i) {
  const TTEMRESPCACHE& C = F.TEMRespCache;
  // Calls the cache does not serve leave before the key is compared, so an electric component in
  // between does not discard the stored magnetic values.
  if (!C.Active || S.RxType < kernel::kHx || S.RxType > kernel::kHz || i < kCSIndexFirst || i > kCSIndexLast)
    return -1;
  if (!same_source(S, F)) assign_source(S, F);
  return i - kCSIndexFirst;
}

// Cached kernel on the source field field(F1, F2, NewGeom).
template <class Field>
void cached(TKERNELSTATE& S, TSOURCESTATE& F, cd& value, int i, bool& NewGeom, Field field) {
  S.NewModel = 1;
  const int e = cache_slot(S, F, i);
  if (e < 0) {
    // Without a slot the field gets the caller's own NewGeom and the current RxType, and nothing
    // is kept.
    cd F1 = 0.0, F2 = 0.0;
    field(F1, F2, NewGeom);
    value = by_component(S, F1, F2);
    return;
  }
  TTEMRESPCACHE& C = F.TEMRespCache;
  const int c = S.RxType;
  // A transform whose first frequencies are cached prepares the geometry at its
  // first computed one.
  if (NewGeom) F.PendingNewGeom = true;
  // -1 marks an element not computed yet and 0 a finished one. The three components are marked
  // together, so testing the requested one is enough.
  if (C.Computed[c - 1][e] == -1) {
    // The pending flag outlives requests answered from the cache. If NewGeom arrives at an index
    // already stored, it waits in F until the first index that has to be computed, and both field
    // calls below share this local copy.
    bool geom = F.PendingNewGeom;
    cd F1 = 0.0, F2 = 0.0;
    S.RxType = kernel::kHx;
    field(F1, F2, geom);
    C.FieldValues[0][e] = F1;
    C.FieldValues[1][e] = F2;
    // The second call is at the same frequency with another receiver component, hence -1 instead
    // of 1 here and NewRx raised. Hz comes back in F1.
    S.NewModel = -1;
    S.NewRx = 1;
    S.RxType = kernel::kHz;
    field(F1, F2, geom);
    C.FieldValues[2][e] = F1;
    C.Computed[0][e] = C.Computed[1][e] = C.Computed[2][e] = 0;
    S.RxType = c;
    F.PendingNewGeom = false;
    NewGeom = false;
  }
  value = C.FieldValues[c - 1][e];
}

template <class Field>
void uncached(TKERNELSTATE& S, cd& value, bool& NewGeom, bool anyComponent, Field field) {
  // No index reaches this helper, so each call evaluates the field again. RxType is left as the
  // caller set it.
  S.NewModel = 1;
  cd F1 = 0.0, F2 = 0.0;
  field(F1, F2, NewGeom);
  value = anyComponent ? by_component(S, F1, F2) : F1;
}

}  // namespace

void TKHMD(cd& value, double f, int i, int unused, bool& NewGeom) {
  TKHMD(KernelState(), SourceState(), value, f, i, unused, NewGeom);
}
void TKHMD(TKERNELSTATE& S, TSOURCESTATE& F, cd& value, double f, int i, int, bool& NewGeom) {
  // The frequency travels only inside the lambda; cached sees just the index, so a given i must
  // mean the same f for as long as an entry lives.
  cached(S, F, value, i, NewGeom, [&](cd& a, cd& b, bool& g) { TKFHMD(S, F, f, a, b, g, false); });
}

void TKVMD(cd& value, double f, int i, int unused, bool& NewGeom) {
  TKVMD(KernelState(), SourceState(), value, f, i, unused, NewGeom);
}
void TKVMD(TKERNELSTATE& S, TSOURCESTATE& F, cd& value, double f, int i, int, bool& NewGeom) {
  cached(S, F, value, i, NewGeom, [&](cd& a, cd& b, bool& g) { TKFVMD(S, F, f, a, b, g, true); });
}

void TKSQLOOP_REN(cd& value, double f, int i, int unused, bool& NewGeom) {
  TKSQLOOP_REN(KernelState(), SourceState(), value, f, i, unused, NewGeom);
}
void TKSQLOOP_REN(TKERNELSTATE& S, TSOURCESTATE& F, cd& value, double f, int i, int, bool& NewGeom) {
  cached(S, F, value, i, NewGeom, [&](cd& a, cd& b, bool& g) { TKFSQLOOP(S, F, f, a, b, g); });
}

void TKLINELOOP(cd& value, double f, int i, int unused, bool& NewGeom) {
  TKLINELOOP(KernelState(), SourceState(), value, f, i, unused, NewGeom);
}
void TKLINELOOP(TKERNELSTATE& S, TSOURCESTATE& F, cd& value, double f, int i, int, bool& NewGeom) {
  cached(S, F, value, i, NewGeom, [&](cd& a, cd& b, bool& g) { TKFLINELOOP(S, F, f, a, b, g); });
}

void TKHED(cd& value, double f, int i, int unused, bool& NewGeom) {
  TKHED(KernelState(), SourceState(), value, f, i, unused, NewGeom);
}
void TKHED(TKERNELSTATE& S, TSOURCESTATE& F, cd& value, double f, int, int, bool& NewGeom) {
  uncached(S, value, NewGeom, true, [&](cd& a, cd& b, bool& g) { TKFHED(S, F, f, a, b, g); });
}

void TKVED(cd& value, double f, int i, int unused, bool& NewGeom) {
  TKVED(KernelState(), SourceState(), value, f, i, unused, NewGeom);
}
void TKVED(TKERNELSTATE& S, TSOURCESTATE& F, cd& value, double f, int, int, bool& NewGeom) {
  uncached(S, value, NewGeom, true, [&](cd& a, cd& b, bool& g) { TKFVED(S, F, f, a, b, g); });
}

void TKHEDIP2(cd& value, double f, int i, int unused, bool& NewGeom) {
  TKHEDIP2(KernelState(), SourceState(), value, f, i, unused, NewGeom);
}
void TKHEDIP2(TKERNELSTATE& S, TSOURCESTATE& F, cd& value, double f, int, int, bool& NewGeom) {
  uncached(S, value, NewGeom, true, [&](cd& a, cd& b, bool& g) { TKFHEDIP2(S, F, f, a, b, g); });
}

void TKCLOOP(cd& value, double f, int i, int unused, bool& NewGeom) {
  TKCLOOP(KernelState(), SourceState(), value, f, i, unused, NewGeom);
}
void TKCLOOP(TKERNELSTATE& S, TSOURCESTATE& F, cd& value, double f, int, int, bool& NewGeom) {
  uncached(S, value, NewGeom, false, [&](cd& a, cd& b, bool& g) { TKFCLOOP(S, F, f, a, b, g); });
}

void TKLOOP(cd& value, double f, int i, int unused, bool& NewGeom) {
  TKLOOP(KernelState(), SourceState(), value, f, i, unused, NewGeom);
}
void TKLOOP(TKERNELSTATE& S, TSOURCESTATE& F, cd& value, double f, int, int, bool& NewGeom) {
  uncached(S, value, NewGeom, true, [&](cd& a, cd& b, bool& g) { TKFLOOP(S, F, f, a, b, g); });
}

void TKINLOOP(cd& value, double f, int i, int unused, bool& NewGeom) {
  TKINLOOP(KernelState(), SourceState(), value, f, i, unused, NewGeom);
}
void TKINLOOP(TKERNELSTATE& S, TSOURCESTATE& F, cd& value, double f, int, int, bool& NewGeom) {
  uncached(S, value, NewGeom, false, [&](cd& a, cd& b, bool& g) { TKFINLOOP(S, F, f, a, b, g); });
}

void TKRMD(cd& value, double f, int i, int unused, bool& NewGeom) {
  TKRMD(KernelState(), SourceState(), value, f, i, unused, NewGeom);
}
void TKRMD(TKERNELSTATE& S, TSOURCESTATE& F, cd& value, double f, int i, int, bool& NewGeom) {
  if (NewGeom) {
    // The horizontal and the vertical dipole field each have their own flag, because either may be
    // skipped for a zero moment part or a cached value. The request then stays raised for the
    // field that has not run, while the caller's flag is lowered at once.
    F.RMDNewGeomH = F.RMDNewGeomV = true;
    NewGeom = false;
  }
  const std::array<double, 3>& m = F.TxMoment;
  // A purely vertical moment gives atan2(0, 0) = 0, so it is computed without turning.
  const double phi = std::atan2(m[1], m[0]);
  const bool turn = !(phi == 0.0);  // also for a moment that is not a number
  double h = m[0];
  double sn = 0.0, cs = 1.0;
  if (turn) {
    sn = std::sin(-phi);
    cs = std::cos(-phi);
    // Length of the horizontal moment after turning by -phi. For a moment (0.6, 0.8, 0), cs = 0.6
    // and sn = -0.8, so h = 0.36 + 0.64 = 1 and the y part is 0.48 - 0.48 = 0.
    h = cs * m[0] - sn * m[1];
    if (cs * m[1] + sn * m[0] > 1e-9) MERROR::FATALEXIT("Wrong z-rotation in TKRMD", 1);
  }
  S.NewModel = 1;
  const int c = S.RxType;
  // The slot is taken before the coordinates are turned, so the key holds the original positions,
  // and a hit returns with them untouched.
  const int e = cache_slot(S, F, i);
  TTEMRESPCACHE& C = F.TEMRespCache;
  if (e >= 0 && C.Computed[c - 1][e] == 0) {
    value = C.FieldValues[c - 1][e];
    return;
  }
  const double saved[4] = {S.TxX, S.TxY, S.RxX, S.RxY};
  // Source and receiver turn about the origin by the same angle, which keeps their offset in step
  // with the moment. With the moment above, a receiver at (60, 80) from a source at the origin
  // moves to (100, 0).
  if (turn) {
    S.RxX = cs * saved[2] - sn * saved[3];
    S.RxY = sn * saved[2] + cs * saved[3];
    S.TxX = cs * saved[0] - sn * saved[1];
    S.TxY = sn * saved[0] + cs * saved[1];
  }
  const double v = m[2];
  cd x = 0.0, y = 0.0, z = 0.0, F1 = 0.0, F2 = 0.0;
  if (h != 0.0) {
    S.RxType = kernel::kHx;
    TKFHMD(S, F, f, F1, F2, F.RMDNewGeomH, true);
    x = h * F1;
    y = h * F2;
    S.NewRx = 1;
    S.RxType = kernel::kHz;
    S.NewModel = -1;
    TKFHMD(S, F, f, F1, F2, F.RMDNewGeomH, true);
    z = h * F1;
  }
  if (v != 0.0) {
    S.RxType = kernel::kHx;
    // The source changes from horizontal to vertical and the component from Hz back to Hx, so both
    // flags are raised. NewModel is still 1 if the horizontal part was skipped, otherwise -1 from
    // its second call.
    S.NewTx = 1;
    S.NewRx = 1;
    TKFVMD(S, F, f, F1, F2, F.RMDNewGeomV, true);
    x += v * F1;
    y += v * F2;
    S.NewModel = -1;
    S.NewRx = 1;
    S.RxType = kernel::kHz;
    TKFVMD(S, F, f, F1, F2, F.RMDNewGeomV, true);
    z += v * F1;
  }
  S.RxType = c;
  if (turn) {
    // Restored from the saved copies, not by turning back, so that no rounding creeps into the
    // positions the key is compared with.
    S.TxX = saved[0];
    S.TxY = saved[1];
    S.RxX = saved[2];
    S.RxY = saved[3];
    // The field turns back by +phi; z is unchanged by a turn about z. The new x waits in xt
    // because the y line still needs the old one.
    const cd xt = std::cos(phi) * x - std::sin(phi) * y;
    y = std::sin(phi) * x + std::cos(phi) * y;
    x = xt;
  }
  const cd sums[3] = {x, y, z};
  // Stored in the original frame and for all three components, so a later request for another
  // component at this index returns early above.
  if (e >= 0) {
    for (int j = 0; j < 3; ++j) {
      C.FieldValues[j][e] = sums[j];
      C.Computed[j][e] = 0;
    }
  }
  // The rotated dipole has magnetic components only.
  value = (c >= kernel::kHx && c <= kernel::kHz) ? sums[c - 1] : cd(0.0);
}
