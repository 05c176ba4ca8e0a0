// TE/TM wave sums at the receiver of a source in any layer of the layered earth:
// the horizontal electric dipole, the vertical electric dipole and the grounded
// wire build their kernels from them. Frame, time factor and caches as in
// kernel_state.hpp.
//
// For mode p (1 TE, 2 TM) g_p(z) is the mode's wave sum at the receiver,
// normalised so that the direct wave is
//     TE: exp(-u_n |z - z'|),   TM (odd source): sgn(z - z') exp(-u_n |z - z'|),
//     TM (even source): exp(-u_n |z - z'|),
// (sgn = +1 for z >= z'), plus every reflection from the layering, and g'_p is its
// z-derivative (Ward & Hohmann 1988, ch. 4).
#pragma once

#include <complex>

struct TKERNELSTATE;

namespace source_waves {

// g_p and dg_p/dz at the receiver for wavenumber index J, with the dipole-family
// model set of the needed modes filled; TM with odd source parity when tmOdd, even
// otherwise. Tx-set and Rx-set terms as listed for KHEDIP1 (hed.hpp).
void mode_fields(TKERNELSTATE& S, double Lambda, int J, bool needTE, bool needTM, bool tmOdd,
                 std::complex<double>& g1, std::complex<double>& dg1, std::complex<double>& g2,
                 std::complex<double>& dg2);

// Admittivity Sigma_l + i Omega eps0 Epsi_l of layer l (0 = air: i Omega eps0), S/m.
std::complex<double> admittivity(const TKERNELSTATE& S, int l);

// Permeability factors of the TE mode of a source in layer n seen in layer m
// (TxRxLayer), for electric and magnetic sources alike. The TE potential carries
// the source layer's impedivity i Omega mu0 MyR_n; E follows from its curl
// (factor MyR_n on the kernels' zeta = i Omega mu0) and H from its gradient over
// the receiver layer's impedivity (factor MyR_n / MyR_m). The TM mode of the
// electric sources has none. The air has MyR 1.
struct TEFactors {
  double e;  // MyR_n
  double h;  // MyR_n / MyR_m
};
TEFactors te_factors(const TKERNELSTATE& S);

}  // namespace source_waves
