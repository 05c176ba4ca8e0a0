// Forward response of the spectral IP data of a two-dimensional section: one
// finite-element solve per distinct data frequency and one at DC, shared by
// all quadrupoles, and every datum's component of its quadrupole's response.
#pragma once

#include <span>

#include "electrical/mip2djacobian.hpp"

// Every datum of the section's spectral IP sets into Fwr[0 .. Dat.NDataT - 1]:
// the mesh and neighbour count of the mode (select_section_mesh), LogNeg =
// SavedLogNeg, the mesh update, the frequency list with every datum's slot in
// DataTable column 11 (MIPSPACEFREQUENCYRESPONSEFREQUENCYIDENTIFIER), the
// store (MSIP2DQUADFREQALLOCATION) and the slots solved in one parallel loop
// (solve_kernel_slots). Then per datum d, quadrupole q = column 12, slot k =
// column 11 (0, a datum at 0 Hz: the DC slot), z = F Resp(q, k) with F the
// transfer function of the datum's filter set (column 10; 1 at 0 Hz), and by
// the component code (column 9): 0 |z| K (K column 8), 1 |z|, 2
// -1000 atan(Im z / Re z) mrad, 3 Re z, 4 Im z; any other code the real DC
// response of q. NData and the extra arguments of the dispatcher are not read.
void CALCSIP2D(std::span<double> Fwr, std::span<const double> ModelVector, int NData, int NModelVector,
               bool Approximate);
