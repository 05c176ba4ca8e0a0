// Change-flag protocol and layer bookkeeping of the kernel state.
#include "forward/kernels/kernel_state.hpp"

#include <algorithm>
#include <cmath>

#include "driver/merror.hpp"

TKERNELSTATE& KernelState() {
  thread_local std::unique_ptr<TKERNELSTATE> state = std::make_unique<TKERNELSTATE>();
  return *state;
}

// The transforms' part of the thread's record (declared with the transforms).
TTRANSFORMSTATE& TransformState() { return KernelState().Transforms; }

void CHECKNEW(TKERNELSTATE& S) {
  TKERNELCACHES& C = S.cache();
  if (S.NewModel == 1) {
    S.model_changed();
  } else if (S.NewModel != -1) {
    MERROR::FATALERROR(
        "NewModel must equal either 1 or -1. Fatal Error in subroutine CheckNew. Please report "
        "this problem",
        1);
  }
  if (S.NewTx == 1 || S.NewModel == 1) {
    C.invalidate_tx();
  } else if (S.NewTx != -1) {
    MERROR::FATALERROR(
        "NewTx must equal either 1 or -1. Fatal ERROR in subroutine CheckNew. Please report this "
        "problem",
        1);
  }
  if (S.NewRx == 1 || S.NewTx == 1 || S.NewModel == 1) {
    C.invalidate_rx();
  } else if (S.NewRx != -1) {
    MERROR::FATALERROR(
        "NewRx must equal either 1 or -1. Fatal ERROR in subroutine CheckNew. Please report this "
        "problem",
        1);
  }
  S.NewTx = -1;
  S.NewRx = -1;
  S.IOmegaMu0 = {0.0, phys::kMu0 * S.Omega};
}

void CHECKNEW() { CHECKNEW(KernelState()); }

namespace {

// Layer rule shared by LAYERNUMBER and TRCONFIG; thick(l) is the thickness of layer l.
template <class Thick>
void find_layer(int& layer, double& top, double z, int nlay, Thick thick) {
  if (z <= 0.0) {
    layer = 0;
    top = 0.0;
    return;
  }
  if (nlay <= 1) {
    layer = 1;
    top = 0.0;
    return;
  }
  double t = 0.0;
  for (int l = 1; l <= nlay - 1; ++l) {
    const double bottom = t + thick(l);
    if (t <= z && z < bottom) {
      layer = l;
      top = t;
      return;
    }
    t = bottom;
  }
  layer = nlay;
  top = t;
}

}  // namespace

void LAYERNUMBER(int& Layer, double& LayerTop, double Z, std::span<const double> Thick, int NLay) {
  find_layer(Layer, LayerTop, Z, NLay, [&](int l) { return Thick[l - 1]; });
}

void layer_of_depth(const TKERNELSTATE& S, double Z, int& Layer, double& LayerTop) {
  find_layer(Layer, LayerTop, Z, S.NLay, [&](int l) { return S.Thick[l]; });
}

void TRCONFIG(TKERNELSTATE& S) {
  layer_of_depth(S, S.TxZ, S.TxRxLayer[1], S.TxLayerTop);
  layer_of_depth(S, S.RxZ, S.TxRxLayer[2], S.RxLayerTop);
  const int n = S.TxRxLayer[1], m = S.TxRxLayer[2];
  if (n == m)
    S.TxRxLayer[0] = n == 0 ? kernel::kBothAir : (n == S.NLay ? kernel::kBothBasement : kernel::kSameLayer);
  else S.TxRxLayer[0] = kernel::kDifferentLayers;
}

void TRCONFIG() { TRCONFIG(KernelState()); }

double reflected_path(const TKERNELSTATE& S) {
  const double z = S.RxZ, zs = S.TxZ;
  switch (S.TxRxLayer[0]) {
    case kernel::kBothAir: return -(z + zs);
    case kernel::kBothBasement: return z + zs - 2.0 * S.RxLayerTop;
    case kernel::kSameLayer: {
      const double top = S.TxLayerTop, bottom = top + S.Thick[S.TxRxLayer[1]];
      return std::min(z + zs - 2.0 * top, 2.0 * bottom - z - zs);
    }
    default: return std::abs(z - zs);
  }
}

double induction_number(const TKERNELSTATE& S, double r) {
  double sm = 0.0;
  for (int l = 1; l <= S.NLay; ++l) sm = std::max(sm, std::abs(S.Sigma[l]) * S.MyR[l]);
  return r * std::sqrt(0.5 * S.Omega * phys::kMu0 * sm);
}

namespace {

// Multiple of a layer's skin depth at which the accurate filter pair errs by
// 1e-5 of a field whose waves reach that layer only after the vertical path
// y skin depths, i.e. damped by exp(-sqrt(2) y) at the layer's wavenumber: the
// filter's error on a surface dipole over a half-space, 1.5e-5 at r/delta = 5,
// 4e-4 at 7 and 0.17 at 20 (log-linear between), against 1e-5 times the damping.
double filter_reach(double y) {
  const double allowed = -5.0 + 0.61 * y;  // log10 of the error the damping allows
  const double x = allowed <= -3.4 ? 5.0 + (allowed + 4.8) / 0.7 : 7.0 + (allowed + 3.4) / 0.2;
  return std::max(x, 4.0);
}

// Vertical distance (m) from depth z to layer l (0 inside it).
double distance_to_layer(const TKERNELSTATE& S, double z, int l, double top) {
  if (z < top) return top - z;
  if (l < S.NLay && z > top + S.Thick[l]) return z - top - S.Thick[l];
  return 0.0;
}

// Thickness (m) through which layer l (top at depth top, conductivity times
// permeability sm) and the layers below it conduct within delta of its top,
// each layer's share weighted by its conductivity relative to layer l's (at
// most 1): delta for a conductor at least delta thick, less for a thinner one.
double conductive_thickness(const TKERNELSTATE& S, int l, double top, double delta, double sm) {
  double h = 0.0, z = top;
  for (int m = l; m <= S.NLay && z < top + delta; ++m) {
    const double t = m < S.NLay ? S.Thick[m] : HUGE_VAL;
    h += std::min(t, top + delta - z) * std::min(1.0, std::abs(S.Sigma[m]) * S.MyR[m] / sm);
    z += t;
  }
  return h;
}

}  // namespace

hankel::Road field_table(const TKERNELSTATE& S, double d, double rmax, bool airBranch) {
  if (S.FilterRoadOnly) return hankel::choose_table(d, rmax, induction_number(S, rmax));
  // The quadrature's onset from what the kernel sees: each layer's skin depth,
  // pushed out by the filter's reach over the path the fields travel from the
  // source to that layer and back to the receiver (an airborne dipole 30 m up
  // sees 100 ohm-m at 100 kHz through 60 m of air); the quadrature's head and
  // the filter pair from the most conductive layer. A conductor thinner than
  // its skin depth delta (conducting through h, conductive_thickness) acts as
  // a sheet of conductance sigma h, whose response varies on the wavenumber
  // scale omega mu sigma h / 2 = h / delta^2: its scale length is delta^2 / h
  // (a 4.5 m layer of 0.28 S/m at 7.5 m under the 30-layer earth's dipole at
  // 100 m: the filter within 1e-6 of the quadrature to 5.6 kHz, 8e-6 at 10 kHz,
  // 3.4e-5 from 17.8 kHz, where its skin depth alone sent 1 kHz on to the
  // quadrature). The quadrature's head ends past the layers' own skin depths
  // pushed out alike (head).
  const double wmu = 0.5 * S.Omega * phys::kMu0;
  double onset = HUGE_VAL, head = HUGE_VAL, top = 0.0;
  for (int l = 1; l <= S.NLay; ++l) {
    const double sm = std::abs(S.Sigma[l]) * S.MyR[l];
    if (sm > 0.0 && wmu > 0.0) {
      const double skin = 1.0 / std::sqrt(wmu * sm), h = conductive_thickness(S, l, top, skin, sm);
      const double delta = h > 0.0 && h < skin ? skin * skin / h : skin;
      const double path = distance_to_layer(S, S.TxZ, l, top) + distance_to_layer(S, S.RxZ, l, top);
      onset = std::min(onset, delta * filter_reach(path / delta) / (2.0 * hankel::kFilterInduction));
      head = std::min(head, skin * filter_reach(path / skin) / (2.0 * hankel::kFilterInduction));
    }
    if (l < S.NLay) top += S.Thick[l];
  }
  const double x = induction_number(S, rmax);
  const double delta = x > 0.0 ? rmax / x : HUGE_VAL;
  const double k0 = S.Omega * std::sqrt(phys::kEps0Kernel * S.AirEpsFactor * phys::kMu0);
  hankel::Road road = hankel::choose_road(d, rmax, onset, k0, S.Transforms.TimeSpectrum, airBranch);
  road.table = hankel::choose_table(d, rmax, x);
  road.skinDepth = std::max(delta, head);
  if (airBranch && !S.Transforms.TimeSpectrum && k0 > 0.0) {
    // Source and receiver in the air: the filter, blind to the air's branch
    // point, holds to k0 R = kSpectrumBranchReach (R to the image point).
    const double image = -(S.TxZ + S.RxZ), reach = hankel::kSpectrumBranchReach / k0;
    const double from = image < reach ? std::sqrt(reach * reach - image * image) : 1e-30;
    road.from = std::min(road.from, from);
    road.readFrom = std::min(road.readFrom, from);
  }
  return road;
}
