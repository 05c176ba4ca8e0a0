// IP kernel of DC/IP quadrupoles with electrodes at depth (source type 274).
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

#include "electrical/buried_kernel.hpp"
#include "electrical/dc_forward.hpp"
#include "electrical/dc_forward_internal.hpp"
#include "electrical/dcip_data_file.hpp"
#include "electrical/dcip_forward.hpp"
#include "electrical/dcip_internal.hpp"
#include "model/meminv.hpp"
#include "numerics/physical_constants.hpp"
#include "numerics/special_functions.hpp"

namespace dcip {

namespace {

using cd = std::complex<double>;

// Evaluates the shared layered-earth kernel in complex arithmetic, reading S.Sigma at each call.
// Sigma, TxZ, RxZ and the layer indices from TRCONFIG must belong to the current pair and
// frequency before the transform runs.
cd pair_kernel(const TKERNELSTATE& S, double lambda) {
  return dc_forward::buried_kernel<cd>(S, lambda, [&S](int k) { return S.Sigma[k]; });
}

// Pairs (current electrode, potential electrode) as ElectrodeZ columns and the
// distance column, in the order A-M, A-N, B-M, B-N.
struct TPAIR {
  int Tx, Rx, Column;
};
// The distance columns run 4, 6, 5, 7 because DataTable stores AM, BM, AN, BN. The signs in
// pair_value's return follow this pair order, so the two must change together.
constexpr std::array<TPAIR, 4> kPairs = {{{1, 2, 4}, {1, 3, 6}, {4, 2, 5}, {4, 3, 7}}};

}  // namespace

// Combines the four electrode-pair potentials of datum R.CurDatum, per unit current, at one
// frequency. Each pair needs its own table, since the kernel depends on both depths. The layer
// count and thicknesses are not set here and must already stand in S.
cd pair_value(TKERNELSTATE& S, MIPSPACEFREQUENCYRESPONSE::TIPRECORD& R, const MTMODID::TMODIDEXTENDED& id,
              double Freq) {
  S.Sigma[1] = dc_forward::kAirConductivity;
  // Layer 1 is the air, so model layer k goes to k + 1: a three-layer model fills Sigma[2] to
  // Sigma[4].
  for (int k = id.NLay; k >= 1; --k) S.Sigma[k + 1] = MTMODID::MTMODIDCSIGMA(id, k, Freq);
  const int d = R.CurDatum;
  const auto& z = MIPPROCEDURES::ElectrodeZ;
  cd V[4] = {0.0, 0.0, 0.0, 0.0};
  for (int p = 1; p <= 4; ++p) {
    const TPAIR& q = kPairs[static_cast<std::size_t>(p - 1)];
    const double r = MEMINV::DataTable(d, q.Column);
    // A pair with an electrode at infinity keeps its initial 0.
    if (r >= dc_forward::kInfinite) continue;
    S.TxZ = z(d, q.Tx);
    S.RxZ = z(d, q.Rx);
    TRCONFIG(S);
    if (S.TxRxLayer[1] == 0) S.TxRxLayer[1] = 1;
    if (S.TxRxLayer[2] == 0) S.TxRxLayer[2] = 1;
    const cd f = 1.0 / (phys::kTwoPi * S.Sigma[S.TxRxLayer[1]]);
    std::array<double, 2 * hankel::kMaxRadii> radii;
    std::array<cd, 2 * hankel::kMaxRadii> logs;
    const int m = dc_forward::fine_table<hankel::kMaxRadii>(
        [&](double scale, double* x, cd* v) {
          int err = 0;
          auto kernel = [&S, scale](double mu, int) { return pair_kernel(S, mu / scale) / scale; };
          dc_forward::hankel_table(S, 0, R.MinR / dc_forward::kWiden, R.MaxR * dc_forward::kWiden, kernel, 0,
                                   err);
          const THANKELRESULTS& H = S.hankel();
          for (int j = 0; j < H.HankelNR; ++j) {
            x[j] = H.HankelRadius[j] * scale;
            // The logarithm is complex, so amplitude and phase are interpolated together.
            v[j] = std::log(H.HankelValue[j] * f);
          }
          return H.HankelNR;
        },
        radii.data(), logs.data());
    // The record takes NRows radii per pair, so the position search below must see the same cut.
    const int n = std::min(m, R.NRows);
    for (int j = 1; j <= n; ++j) R.pair(j, p) = logs[static_cast<std::size_t>(j - 1)];
    int first = 0;
    double t = 0.0;
    const int where = dc_forward::locate_distance(radii.data(), n, r, first, t);
    if (where != 0) dc_forward::fail_position("Fatal ERROR in subroutine TKDCIPSub", where);
    double w[dc_forward::kStencil];
    dc_forward::lagrange_weights(t, w);
    cd v = 0.0;
    for (int j = 0; j < dc_forward::kStencil; ++j) v += w[j] * R.pair(first + j, p);
    V[p - 1] = SCEXP(v);
    // Where the read disagrees with the read two orders lower, or the
    // potential is a small part of the full-space value (of the more
    // conductive of the electrodes' layers), the distance is computed directly.
    const cd inner = dc_forward::inner_log_read(logs.data(), first, t);
    const double sigma = std::max(std::abs(S.Sigma[S.TxRxLayer[1]]), std::abs(S.Sigma[S.TxRxLayer[2]]));
    // v and inner are logarithms, so their difference is the relative difference of the two
    // potentials.
    if (std::abs(inner - v) > dc_forward::kReadCheck ||
        std::abs(V[p - 1]) <
            dc_forward::kCancelled / (2.0 * phys::kTwoPi * sigma * std::hypot(r, S.RxZ - S.TxZ)))
      V[p - 1] = dc_forward::buried_direct<cd>(
          S, r, [&S](int k) { return S.Sigma[k]; }, V[p - 1]);
  }
  return V[0] - V[1] - V[2] + V[3];
}

}  // namespace dcip

void KDCIPSUB(std::complex<double>& Result, double Lambda) {
  TKERNELSTATE& S = KernelState();
  if (S.TxRxLayer[1] == 0) S.TxRxLayer[1] = 1;
  if (S.TxRxLayer[2] == 0) S.TxRxLayer[2] = 1;
  Result = dcip::pair_kernel(S, Lambda);
}

// The datum comes from the record's CurDatum, not from an argument; one call gives one frequency.
void TKDCIPSUB(std::complex<double>& Result, double Freq, int /*Column*/) {
  Result = dcip::pair_value(KernelState(), MIPSPACEFREQUENCYRESPONSE::IPRecord(), dcip::attached_model(),
                            Freq);
}
