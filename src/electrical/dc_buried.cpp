// DC arrays with electrodes at depth in a layered earth (source type 24).
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

#include "driver/merror.hpp"
#include "electrical/buried_kernel.hpp"
#include "electrical/dc_forward.hpp"
#include "electrical/dc_forward_internal.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "model/meminv.hpp"
#include "numerics/physical_constants.hpp"
#include "numerics/special_functions.hpp"

namespace dc_forward {

namespace {

constexpr const char* kRoutine = "Fatal ERROR in subroutine CalcDCPSub";

// KDCPSUB with the layers of source and receiver already raised to 1 or more.
double kdcpsub(const TKERNELSTATE& S, double lambda) {
  return buried_kernel<double>(S, lambda, [&S](int k) { return S.Sigma[k].real(); });
}

// Layers of TxZ and RxZ (TRCONFIG), a layer 0 raised to 1.
void place_electrodes(TKERNELSTATE& S) {
  TRCONFIG(S);
  if (S.TxRxLayer[1] == 0) S.TxRxLayer[1] = 1;
  if (S.TxRxLayer[2] == 0) S.TxRxLayer[2] = 1;
}

// The pair's potential at the radii R_m s of the transform's lattice (the
// kernel scaled by s).
void pair_table(TKERNELSTATE& S, double RMin, double RMax, int CacheFlag, int& IErr, double s = 1.0) {
  place_electrodes(S);
  auto kernel = [&S, s](double mu, int) -> std::complex<double> { return kdcpsub(S, mu / s) / s; };
  hankel_table(S, 0, RMin, RMax, kernel, CacheFlag, IErr);
  if (IErr != 0) return;
  THANKELRESULTS& R = S.hankel();
  const double f = (1.0 / (phys::kTwoPi * S.Sigma[S.TxRxLayer[1]])).real();
  for (int j = 0; j < R.HankelNR; ++j) {
    R.HankelRadius[j] *= s;
    R.HankelValue[j] = f * R.HankelValue[j].real();
  }
}

// Pairs in the order they are computed: current electrode (0 A, 3 B), potential
// electrode (1 M, 2 N) as offsets from the set's depth column, and the distance
// column minus 3 (the slot of the stored position).
struct TPAIR {
  int Tx, Rx, Slot;
};
constexpr std::array<TPAIR, 4> kPairs = {{{0, 1, 1}, {0, 2, 3}, {3, 1, 2}, {3, 2, 4}}};

}  // namespace

double KDCPSUB(double Lambda) {
  TKERNELSTATE& S = KernelState();
  if (S.TxRxLayer[1] == 0) S.TxRxLayer[1] = 1;
  if (S.TxRxLayer[2] == 0) S.TxRxLayer[2] = 1;
  return kdcpsub(S, Lambda);
}

void DCPSUB(double RMin, double RMax, int CacheFlag, int& IErr) {
  pair_table(KernelState(), RMin, RMax, CacheFlag, IErr);
}

void calc_dcpsub(const TDCSETVIEW& V, std::span<double> Out, std::span<const double> Model, int NPar,
                 int& GeomFlag) {
  if (V.SType != 24) fail(kRoutine, "Source type not valid. Please report this problem");
  TKERNELSTATE& S = KernelState();
  const int n = (NPar + 1) / 2;
  // The air layer takes one more layer than the model holds.
  if (n + 1 > kernel::kMaxLayers)
    MERROR::FATALEXIT("Model with " + std::to_string(n) + " layers exceeds the " +
                          std::to_string(kernel::kMaxLayers - 1) +
                          " layers allowed with electrodes at depth. Fatal ERROR in subroutine CalcDCPSub",
                      1);
  S.Sigma[1] = kAirConductivity;
  S.Thick[1] = 0.0;
  load_layers(S, Model, NPar, 2);
  const auto& t = MEMINV::DataTable;
  const auto& z = V.Depths != nullptr ? *V.Depths : MEMINV::DataTable;
  const THANKELRESULTS& R = S.hankel();
  std::array<double, 2 * hankel::kMaxRadii> radii, L;
  for (int i = 0; i < V.NData; ++i) {
    const int d = V.FirstDatum + i;
    double P[4] = {0.0, 0.0, 0.0, 0.0};
    for (int p = 0; p < 4; ++p) {
      const TPAIR& q = kPairs[static_cast<std::size_t>(p)];
      S.TxZ = z(d, V.DepthColumn + q.Tx);
      S.RxZ = z(d, V.DepthColumn + q.Rx);
      const double r = t(d, q.Slot + 3);
      if (r >= kInfinite) continue;
      const int M = fine_table<hankel::kMaxRadii>(
          [&](double scale, double* x, double* v) {
            int err = 0;
            pair_table(S, r / kWiden, r * kWiden, -1, err, scale);
            if (err != 0) fail_transform(kRoutine, err);
            for (int j = 0; j < R.HankelNR; ++j) {
              x[j] = R.HankelRadius[j];
              v[j] = std::log(std::abs(R.HankelValue[j].real()));
            }
            return R.HankelNR;
          },
          radii.data(), L.data());
      if (GeomFlag == 1) store_position(kRoutine, radii.data(), M, r, q.Slot, d);
      P[p] = stored_value(L.data(), q.Slot, d);
      // Where the read disagrees with the read two orders lower, or the
      // potential is a small part of the full-space value (a conductive
      // basement taking the current; the more conductive of the electrodes'
      // layers, so that the choice is reciprocal), the distance is computed
      // directly.
      const double inner = SREXP(inner_log_read(L.data(), MEMINV::DCIntpIndex(1, q.Slot, d),
                                                MEMINV::DCIntpWeights(1, 1, q.Slot, d)));
      const double sigma = std::max(S.Sigma[S.TxRxLayer[1]].real(), S.Sigma[S.TxRxLayer[2]].real());
      const double full = 1.0 / (2.0 * phys::kTwoPi * sigma * std::hypot(r, S.RxZ - S.TxZ));
      if (std::fabs(inner - P[p]) > kReadCheck * P[p] || P[p] < kCancelled * full)
        P[p] = buried_direct<double>(
            S, r, [&S](int k) { return S.Sigma[k].real(); }, P[p]);
    }
    double v = P[0] - P[1] - P[2] + P[3];
    if (V.Transform == 1) {
      const int c = V.DepthColumn;
      v = std::abs(v * full_space_factor(t(d, 4), t(d, 5), t(d, 6), t(d, 7), z(d, c), z(d, c + 1),
                                         z(d, c + 2), z(d, c + 3)));
    }
    Out[static_cast<std::size_t>(i)] = v;
  }
  GeomFlag = -1;
}

}  // namespace dc_forward

void CALCDCPSUB(std::span<double> Out, std::span<const double> Model, int /*NDataField*/, int NPar, int ISet,
                int& GeomFlag) {
  dc_forward::calc_dcpsub(dc_forward::set_view(ISet), Out, Model, NPar, GeomFlag);
}
