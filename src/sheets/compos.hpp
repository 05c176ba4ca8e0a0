// The system matrix of the thin-sheet integral equation of one frequency,
// assembled from the cell coupling arrays (green4.hpp) and LU-factorised in
// place.
//
// Unknowns of sheet s (NS = NCellStrike(s), ND = NCellDip(s), block offset U(s),
// U(1) = 0, U(s+1) = U(s) + 2 NS ND; 1-based below): the stream function psi on
// the interior corners, psi(a, b) at U(s) + (NS-1) a + b + 1 (a = 0..ND-2 down
// dip, b = 0..NS-2 along strike; corner (a, b) is shared by cells (a, b) ..
// (a+1, b+1)), then the potential phi on the corners, phi(a, b) (a = 0..ND,
// b = 0..NS, the first corner of cell (a, b)) at U(s) + (NS-1)(ND-1) + (NS+1) a
// + b + 1 while that is at most U(s) + 2 NS ND: the last two corners have no
// entry and count as 0. Cell (a, b) owns rows U(s) + 2 NS a + 2 b + 1 (strike)
// and the next (dip). This is the layout of ESHEETMOD::ESHEETALLREC.
//
// With the differences over the corners of source cell (i, H)
//   Dd psi = psi(i, H-1) + psi(i, H) - psi(i-1, H-1) - psi(i-1, H),
//   Ds psi = psi(i-1, H) + psi(i, H) - psi(i-1, H-1) - psi(i, H-1),
//   Ds phi = phi(i, H+1) + phi(i+1, H+1) - phi(i, H) - phi(i+1, H),
//   Dd phi = phi(i+1, H) + phi(i+1, H+1) - phi(i, H) - phi(i, H+1),
// (terms without an entry left out), kappa = i 7.895683613141212e-6 SheetFreq,
// gamma(l) = kappa SheetCond(l), tau = kappa/HostRho2, and for observation cell
// e of sheet l betad = r4(0.5/CellHeight(e)) gamma(l), betas = r4(0.5/CellWidth(e))
// gamma(l):
//   strike row of e += betad VecSS Dd psi - betas VecSD Ds psi + betas SS Ds phi + betad SD Dd phi,
//   dip row of e    += betad VecDS Dd psi - betas VecDD Ds psi + betas DS Ds phi + betad DD Dd phi,
// and for e = c the cell's own current (ad = r4(0.5/CellHeight), aw =
// r4(0.5/CellWidth)): strike += ad Dd psi + aw tau Ds phi, dip += -aw Ds psi +
// ad tau Dd phi. The equations are J - (sheet field of J) SheetCond = SheetCond E.
#pragma once

#include <complex>
#include <iosfwd>
#include <span>

#include "sheets/green4.hpp"

namespace COMPOSSHEETMOD {

// Assembles the NUnk x NUnk system (column-major, leading dimension NUnk) into
// CoupMat from the eight coupling arrays G (NGreen x NGreen, numbering of
// green4.hpp) and the cell sizes CellWidth (LDA, NSheetDim), CellHeight (LDB,
// NSheetDim), m, for the thread's SHEETSTATE (sheets, cell counts, SheetCond,
// SheetFreq, HostRho2), and factorises it by zgetrf_: CoupMat holds the factors,
// Ipiv the 1-based interchanges, and SheetLapackLU is set. A failed
// factorisation writes its two console lines and ends the run (fatal, level 1)
// with "=====MATRIX SINGULAR=====". With CouplingDumpSwitch nonzero and a Dump
// stream, every factor is written to it, row after row.
void COMPOS(int NGreen, int NUnk, std::span<std::complex<double>> CoupMat, std::span<int> Ipiv,
            const GREEN4SHEETMOD::TGREENARRAYS& G, int CouplingDumpSwitch,
            const GREEN4SHEETMOD::RealArray& CellWidth, const GREEN4SHEETMOD::RealArray& CellHeight, int LDA,
            int LDB, int NSheetDim, std::ostream* Dump = nullptr);

}  // namespace COMPOSSHEETMOD
