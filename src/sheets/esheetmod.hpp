// Cell currents of all sources of a sheet solve from the factorised coupling
// system.
//
// Unknowns of sheet s (NCellStrike ns x NCellDip nd cells, corners (r, q), r =
// 1..nd+1 down dip, q = 1..ns+1 along strike): a stream function Psi on the
// interior corners (zero on the boundary) and a potential Phi on every corner
// but the last two, (nd+1, ns) and (nd+1, ns+1), which are 0; 2 ns nd unknowns
// per sheet, sheets in order. Within a sheet's block: Psi at (r - 2)(ns - 1) +
// (q - 1), r, q >= 2, then Phi at (ns - 1)(nd - 1) + (r - 1)(ns + 1) + q.
// Equation 2(c - 1) + m belongs to cell c (numbering of sheetcoordsmod.hpp) and
// component m (1 along strike, 2 down dip).
//
// Current density of cell (i, j) with corners a = (j, i), b = (j, i+1), e = (j+1,
// i), d = (j+1, i+1), widths dx = CellWidth(i, s), dy = CellHeight(j, s) and
// kappa = i omega mu0 / HostRho2 (omega mu0 = 7.895683613141212e-6 SheetFreq):
//   G1 = kappa ((Phi_b + Phi_d - Phi_a - Phi_e)/2)/dx,
//   G2 = kappa ((Phi_e + Phi_d - Phi_a - Phi_b)/2)/dy,
//   J1 = G1 + ((Psi_e + Psi_d - Psi_a - Psi_b)/2)/dy,
//   J2 = G2 - ((Psi_b + Psi_d - Psi_a - Psi_e)/2)/dx,  A/m.
#pragma once

#include <complex>
#include <span>

#include "model/colmajor.hpp"

namespace ESHEETMOD {

// ESheet (LdCell, 2, NTx): in, the primary field of source k on cell c in the
// sheet frame, V/m; out, the current density J1, J2, A/m. The right-hand sides
// SheetCond(s) ESheet are solved by SOLVEALLREC with the factors CouplingLU
// (NUnknown x NUnknown) and CouplingPivots into SheetSolution (NUnknown x NTx,
// caller's work array); SheetPsi, SheetPhi (LdNodeDip, LdNodeStrike, sheets) are
// the caller's work arrays and hold the last source's nodal functions on return.
// Fatal (level 1): sheets with different cell grids (the equation numbering
// holds for one grid only). NTx = 0 leaves every array as it is.
void ESHEETALLREC(int NUnknown, model_arrays::ColMajor<std::complex<double>, 3>& SheetPsi,
                  model_arrays::ColMajor<std::complex<double>, 3>& SheetPhi,
                  model_arrays::ColMajor<std::complex<double>, 3>& ESheet,
                  std::span<const std::complex<double>> CouplingLU, std::span<const int> CouplingPivots,
                  std::span<std::complex<double>> SheetSolution, int NTx,
                  const model_arrays::ColMajor<double, 2>& CellWidth,
                  const model_arrays::ColMajor<double, 2>& CellHeight);

}  // namespace ESHEETMOD
