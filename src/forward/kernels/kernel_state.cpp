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

hankel::Road field_table(const TKERNELSTATE& S, double d, double rmax, bool airBranch) {
  const double x = induction_number(S, rmax);
  const double delta = x > 0.0 ? rmax / x : HUGE_VAL;
  return hankel::choose_road(d, rmax, delta, S.Omega * std::sqrt(phys::kEps0Kernel * phys::kMu0),
                             S.Transforms.TimeSpectrum, airBranch);
}
