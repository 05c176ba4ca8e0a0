// IP kernel of DC/IP quadrupoles with electrodes at depth (source type 274).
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

cd pair_kernel(const TKERNELSTATE& S, double lambda) {
  return dc_forward::buried_kernel<cd>(S, lambda, [&S](int k) { return S.Sigma[k]; });
}

// Pairs (current electrode, potential electrode) as ElectrodeZ columns and the
// distance column, in the order A-M, A-N, B-M, B-N.
struct TPAIR {
  int Tx, Rx, Column;
};
constexpr std::array<TPAIR, 4> kPairs = {{{1, 2, 4}, {1, 3, 6}, {4, 2, 5}, {4, 3, 7}}};

}  // namespace

cd pair_value(TKERNELSTATE& S, MIPSPACEFREQUENCYRESPONSE::TIPRECORD& R, const MTMODID::TMODIDEXTENDED& id,
              double Freq) {
  S.Sigma[1] = dc_forward::kAirConductivity;
  for (int k = id.NLay; k >= 1; --k) S.Sigma[k + 1] = MTMODID::MTMODIDCSIGMA(id, k, Freq);
  const int d = R.CurDatum;
  const auto& z = MIPPROCEDURES::ElectrodeZ;
  cd V[4] = {0.0, 0.0, 0.0, 0.0};
  for (int p = 1; p <= 4; ++p) {
    const TPAIR& q = kPairs[static_cast<std::size_t>(p - 1)];
    const double r = MEMINV::DataTable(d, q.Column);
    if (r >= dc_forward::kInfinite) continue;
    S.TxZ = z(d, q.Tx);
    S.RxZ = z(d, q.Rx);
    TRCONFIG(S);
    if (S.TxRxLayer[1] == 0) S.TxRxLayer[1] = 1;
    if (S.TxRxLayer[2] == 0) S.TxRxLayer[2] = 1;
    int err = 0;
    auto kernel = [&S](double lambda, int) { return pair_kernel(S, lambda); };
    dc_forward::hankel_table(S, 0, R.MinR / dc_forward::kWiden, R.MaxR * dc_forward::kWiden, kernel, 0, err);
    const THANKELRESULTS& H = S.hankel();
    const int n = std::min(H.HankelNR, R.NRows);
    const cd f = 1.0 / (phys::kTwoPi * S.Sigma[S.TxRxLayer[1]]);
    for (int j = 1; j <= n; ++j) R.pair(j, p) = std::log(H.HankelValue[j - 1] * f);
    int k = 0;
    double w[4];
    if (dc_forward::locate_distance(H.HankelRadius.data(), n, r, k, w) != 0)
      dc_forward::fail_position("Fatal ERROR in subroutine TKDCIPSub", k < 2 ? -1 : 1);
    V[p - 1] = SCEXP(w[0] * R.pair(k - 1, p) + w[1] * R.pair(k, p) + w[2] * R.pair(k + 1, p) +
                     w[3] * R.pair(k + 2, p));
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

void TKDCIPSUB(std::complex<double>& Result, double Freq, int /*Column*/) {
  Result = dcip::pair_value(KernelState(), MIPSPACEFREQUENCYRESPONSE::IPRecord(), dcip::attached_model(),
                            Freq);
}
