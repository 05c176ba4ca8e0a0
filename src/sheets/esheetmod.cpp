// Cell currents of all sources of a sheet solve from the factorised coupling
// system.
#include "sheets/esheetmod.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "driver/merror.hpp"
#include "sheets/restmodsheet.hpp"
#include "sheets/sheetstate.hpp"

namespace ESHEETMOD {

// Works in three passes: scale the primary fields into one right-hand side per source, solve them
// all in one call, then for each source unpack the nodal functions and difference them. ESheet is
// overwritten only in the last pass, after its input has been copied to rhs.
void ESHEETALLREC(int NUnknown, model_arrays::ColMajor<std::complex<double>, 3>& SheetPsi,
                  model_arrays::ColMajor<std::complex<double>, 3>& SheetPhi,
                  model_arrays::ColMajor<std::complex<double>, 3>& ESheet,
                  std::span<const std::complex<double>> CouplingLU, std::span<const int> CouplingPivots,
                  std::span<std::complex<double>> SheetSolution, int NTx,
                  const model_arrays::ColMajor<double, 2>& CellWidth,
                  const model_arrays::ColMajor<double, 2>& CellHeight) {
  using cd = std::complex<double>;
  const SHEETSTATE& S = SheetState();
  for (int s = 1; s < S.NSheet; ++s)
    if (S.NCellStrike[s] != S.NCellStrike[0] || S.NCellDip[s] != S.NCellDip[0])
      MERROR::FATALEXIT("Sheets of one solve must share one cell grid: sheet " + std::to_string(s + 1) +
                        " has " + std::to_string(S.NCellStrike[s]) + " x " + std::to_string(S.NCellDip[s]) +
                        " cells, sheet 1 has " + std::to_string(S.NCellStrike[0]) + " x " +
                        std::to_string(S.NCellDip[0]) + ".");
  // Zero-based start and length of each sheet's block of unknowns. Two sheets of 4 x 3 cells give
  // sizes 24 and 24, offsets 0 and 24, and ldSystem 48.
  std::array<int, sheets::MaxSheets> off{}, size{};
  int ldSystem = 0;
  for (int s = 0; s < S.NSheet; ++s) {
    size[s] = 2 * S.NCellStrike[s] * S.NCellDip[s];
    off[s] = ldSystem;
    ldSystem += size[s];
  }
  const std::size_t ld = static_cast<std::size_t>(ldSystem);
  const int block = S.NCellStrikeMax * S.NCellDipMax;
  auto cell = [&](int s, int i, int j) { return s * block + (j - 1) * S.NCellStrike[s] + i; };

  // The max keeps a negative NTx from turning into a huge unsigned size.
  std::vector<cd> rhs(ld * static_cast<std::size_t>(std::max(NTx, 0)));
  for (int k = 1; k <= NTx; ++k)
    for (int m = 1; m <= 2; ++m)
      for (int s = 0; s < S.NSheet; ++s)
        for (int j = 1; j <= S.NCellDip[s]; ++j)
          for (int i = 1; i <= S.NCellStrike[s]; ++i) {
            const int c = cell(s, i, j);
            // Both the cell number and m count from 1, so cell 22, component 2 lands in row 43 of
            // column k.
            rhs[static_cast<std::size_t>(k - 1) * ld + static_cast<std::size_t>(2 * (c - 1) + m - 1)] =
                S.SheetCond[s] * ESheet(c, m, k);
          }
  RESTMODSHEET::SOLVEALLREC(ldSystem, NUnknown, CouplingLU, CouplingPivots, NTx, rhs, SheetSolution);

  const cd kappa = cd(0.0, 7.895683613141212e-06 * S.SheetFreq) / S.HostRho2;
  for (int k = 1; k <= NTx; ++k) {
    const cd* x = &SheetSolution[static_cast<std::size_t>(k - 1) * ld];
    for (int s = 0; s < S.NSheet; ++s) {
      const int ns = S.NCellStrike[s], nd = S.NCellDip[s], sh = s + 1;
      // The work arrays still hold the previous source, and the next loop fills interior corners
      // only, so this clearing is what makes Psi zero on the boundary.
      for (int r = 1; r <= nd + 1; ++r)
        for (int q = 1; q <= ns + 1; ++q) SheetPsi(r, q, sh) = SheetPhi(r, q, sh) = 0.0;
      for (int r = 2; r <= nd; ++r)
        for (int q = 2; q <= ns; ++q) SheetPsi(r, q, sh) = x[off[s] + (r - 2) * (ns - 1) + (q - 1) - 1];
      const int phi0 = off[s] + (ns - 1) * (nd - 1);
      for (int r = 1; r <= nd + 1; ++r)
        for (int q = 1; q <= ns + 1; ++q) {
          const int pos = phi0 + (r - 1) * (ns + 1) + q;
          // With 4 x 3 cells Phi starts after 6 Psi values; corner (4, 3) takes position 24, the
          // last of the block. Corners (4, 4) and (4, 5) would reach 25 and 26, beyond this
          // sheet's unknowns.
          if (pos <= off[s] + size[s]) SheetPhi(r, q, sh) = x[pos - 1];
        }
      // Interior Psi plus all Phi corners number 2 ns nd + 2, two more than the equations, so
      // these two are held at zero.
      SheetPhi(nd + 1, ns, sh) = SheetPhi(nd + 1, ns + 1, sh) = 0.0;
    }
    for (int s = 0; s < S.NSheet; ++s) {
      const int sh = s + 1;
      for (int j = 1; j <= S.NCellDip[s]; ++j)
        for (int i = 1; i <= S.NCellStrike[s]; ++i) {
          const double dx = CellWidth(i, sh), dy = CellHeight(j, sh);
          const cd pa = SheetPhi(j, i, sh), pb = SheetPhi(j, i + 1, sh), pe = SheetPhi(j + 1, i, sh),
                   pd = SheetPhi(j + 1, i + 1, sh);
          const cd sa = SheetPsi(j, i, sh), sb = SheetPsi(j, i + 1, sh), se = SheetPsi(j + 1, i, sh),
                   sd = SheetPsi(j + 1, i + 1, sh);
          const cd g1 = kappa * ((pb + pd - pa - pe) / 2.0) / dx;
          const cd g2 = kappa * ((pe + pd - pa - pb) / 2.0) / dy;
          const int c = cell(s, i, j);
          // The Psi terms use crossed axes and opposite signs, which makes their part of the
          // current divergence-free; Phi supplies the gradient part.
          ESheet(c, 1, k) = g1 + ((se + sd - sa - sb) / 2.0) / dy;
          ESheet(c, 2, k) = g2 - ((sb + sd - sa - se) / 2.0) / dx;
        }
    }
  }
}

}  // namespace ESHEETMOD
