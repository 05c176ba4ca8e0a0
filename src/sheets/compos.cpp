// The system matrix of the thin-sheet integral equation of one frequency.
#include "sheets/compos.hpp"

#include <algorithm>
#include <array>
#include <ostream>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/units.hpp"
#include "numerics/blas_lapack.hpp"
#include "sheets/sheetstate.hpp"

namespace COMPOSSHEETMOD {

namespace {

using cd = std::complex<double>;

// Solution indices (1-based; 0 for no entry) of the corners of one sheet block.
struct TBLOCK {
  int U = 0, NS = 0, ND = 0;
  int psi(int a, int b) const {
    if (a < 0 || b < 0 || a > ND - 2 || b > NS - 2) return 0;
    return U + (NS - 1) * a + b + 1;
  }
  int phi(int a, int b) const {
    const int k = U + (NS - 1) * (ND - 1) + (NS + 1) * a + b + 1;
    return k <= U + 2 * NS * ND ? k : 0;
  }
};

}  // namespace

void COMPOS(int NGreen, int NUnk, std::span<cd> CoupMat, std::span<int> Ipiv,
            const GREEN4SHEETMOD::TGREENARRAYS& G, int CouplingDumpSwitch,
            const GREEN4SHEETMOD::RealArray& CellWidth, const GREEN4SHEETMOD::RealArray& CellHeight, int LDA,
            int LDB, int NSheetDim, std::ostream* Dump) {
  (void)NGreen, (void)LDA, (void)LDB, (void)NSheetDim;
  const SHEETSTATE& S = SheetState();
  const cd kappa(0.0, 7.895683613141212e-06 * S.SheetFreq);
  const cd tau = kappa / S.HostRho2;
  std::array<TBLOCK, sheets::MaxSheets> blk{};
  for (int s = 0, u = 0; s < S.NSheet; ++s) {
    blk[s] = {u, S.NCellStrike[s], S.NCellDip[s]};
    u += 2 * S.NCellStrike[s] * S.NCellDip[s];
  }
  const std::size_t ld = static_cast<std::size_t>(NUnk);
  std::fill_n(CoupMat.begin(), ld * ld, cd(0.0));
  auto add = [&](int row, int col, cd v) {
    if (col > 0) CoupMat[static_cast<std::size_t>(col - 1) * ld + static_cast<std::size_t>(row - 1)] += v;
  };
  using sheets::r4;
  for (int j = 1; j <= S.NSheet; ++j) {
    const TBLOCK& src = blk[j - 1];
    if (src.ND <= 0) continue;
    for (int i = 0; i < src.ND; ++i)
      for (int H = 0; H < src.NS; ++H) {
        const int cn = GREEN4SHEETMOD::coupling_index(S, j, i + 1, H + 1);
        // corners in the order phi(i, H), psi(i-1, H-1), phi(i, H+1), psi(i-1, H),
        // phi(i+1, H), psi(i, H-1), phi(i+1, H+1), psi(i, H) with their +-1 in
        // Dd psi, Ds psi, Ds phi, Dd phi
        const int col[8] = {src.phi(i, H),         src.psi(i - 1, H - 1), src.phi(i, H + 1),
                            src.psi(i - 1, H),     src.phi(i + 1, H),     src.psi(i, H - 1),
                            src.phi(i + 1, H + 1), src.psi(i, H)};
        static constexpr int kDdPsi[8] = {0, -1, 0, -1, 0, 1, 0, 1};
        static constexpr int kDsPsi[8] = {0, -1, 0, 1, 0, -1, 0, 1};
        static constexpr int kDsPhi[8] = {-1, 0, 1, 0, -1, 0, 1, 0};
        static constexpr int kDdPhi[8] = {-1, 0, -1, 0, 1, 0, 1, 0};
        for (int l = 1; l <= S.NSheet; ++l) {
          const TBLOCK& obs = blk[l - 1];
          if (obs.ND <= 0) continue;
          const cd gam = kappa * S.SheetCond[l - 1];
          for (int m = 0; m < obs.ND; ++m)
            for (int Q = 0; Q < obs.NS; ++Q) {
              const int en = GREEN4SHEETMOD::coupling_index(S, l, m + 1, Q + 1);
              const cd bd = r4(0.5 / CellHeight(m + 1, l)) * gam, bs = r4(0.5 / CellWidth(Q + 1, l)) * gam;
              const int rs = obs.U + 2 * obs.NS * m + 2 * Q + 1, rd = rs + 1;
              const cd vss = bd * G.GreenVecSS(en, cn), vsd = bs * G.GreenVecSD(en, cn);
              const cd vds = bd * G.GreenVecDS(en, cn), vdd = bs * G.GreenVecDD(en, cn);
              const cd ss = bs * G.GreenSS(en, cn), sd = bd * G.GreenSD(en, cn);
              const cd ds = bs * G.GreenDS(en, cn), dd = bd * G.GreenDD(en, cn);
              // Dd psi vss - Ds psi vsd + Ds phi ss + Dd phi sd (and the dip
              // row alike) with the corners' +-1 and 0 written out: a phi
              // corner has no psi terms and a psi corner no phi terms.
              const cd rowS[8] = {-ss - sd, -vss + vsd, ss - sd, -vss - vsd,
                                  -ss + sd, vss + vsd,  ss + sd, vss - vsd};
              const cd rowD[8] = {-ds - dd, -vds + vdd, ds - dd, -vds - vdd,
                                  -ds + dd, vds + vdd,  ds + dd, vds - vdd};
              for (int t = 0; t < 8; ++t) {
                add(rs, col[t], rowS[t]);
                add(rd, col[t], rowD[t]);
              }
              if (l == j && m == i && Q == H) {
                const double ad = r4(0.5 / CellHeight(i + 1, j)), aw = r4(0.5 / CellWidth(H + 1, j));
                for (int t = 0; t < 8; ++t) {
                  add(rs, col[t], ad * kDdPsi[t] + aw * tau * double(kDsPhi[t]));
                  add(rd, col[t], -aw * kDsPsi[t] + ad * tau * double(kDdPhi[t]));
                }
              }
            }
        }
      }
  }
  int info = 0;
  zgetrf_(&NUnk, &NUnk, CoupMat.data(), &NUnk, Ipiv.data(), &info);
  SheetLapackLU.store(true, std::memory_order_release);
  if (info != 0) {
    units::write_line(units::kConsole, "Coupling matrix is singular, Program aborted");
    units::write_line(units::kConsole, "or something wrong with ZGETRF/ZGETRI, INFO=" + ffmt::I(info, 6));
    units::write_line(units::kConsole, "=====MATRIX SINGULAR=====");
    MERROR::FATALEXIT("=====MATRIX SINGULAR=====");
  }
  if (CouplingDumpSwitch != 0 && Dump) {
    const auto precision = Dump->precision(17);  // every digit of the factors
    for (std::size_t r = 0; r < ld; ++r)
      for (std::size_t c = 0; c < ld; ++c)
        *Dump << CoupMat[c * ld + r].real() << ' ' << CoupMat[c * ld + r].imag() << '\n';
    Dump->precision(precision);
  }
}

}  // namespace COMPOSSHEETMOD
