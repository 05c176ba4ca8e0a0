// Loads the layered host, the source dimensions and the frequency of a sheet
// solve into the calling thread's layered-earth kernel state, so that the
// layered-earth field routines of the solve see the sheet run's host.
#pragma once

#include <span>

namespace INPUTSHEETMODULE {

// SType: sheet source-type code (1, 2 dipoles, 7 rectangular loop, 8, 9 wires
// along x and y, 10 line source, 11 plane wave, 12, 13 loops); a code 1 with one
// positive size becomes the wire 8 (SizeX > 0 >= SizeY) or 9 (SizeY > 0 >= SizeX,
// whose length SizeY then goes to LoopSideX as well).
// SizeX, SizeY: source dimensions, m; NLay: host layers 1..200 (not checked);
// Rho[0..NLay-1]: resistivities, Ohm m; Eps[0..NLay-1]: relative permittivities;
// Thick[0..NLay-2]: thicknesses, m.
// Writes NLay, Thick = r4(Thick), Sigma = (r4(1/Rho), 0), Epsi = r4(Eps), MyR = 1,
// LoopSideX, LoopSideY, Omega = 2 pi r4(SheetFreq) and the frequency factor 1;
// the change flag NewModel = 1 (a new earth). A zero resistivity gives an
// infinite conductivity, stored as it is.
void INPUTSHEET(int& SType, double SizeX, double SizeY, int NLay, std::span<const double> Rho,
                std::span<const double> Eps, std::span<const double> Thick);

}  // namespace INPUTSHEETMODULE
