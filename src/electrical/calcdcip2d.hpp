// Forward response of the DC and DC/IP data of a two-dimensional section: the
// finite-element responses at the kernel slots and DC (CALC2DFDRESP), the DC
// value of every quadrupole and its IP gates by the time transform over the
// interpolated slots (tkdcip2d.hpp), in the units of each set.
#pragma once

#include <span>
#include <vector>

// Every datum of the section's DC (type 3) and DC/IP (type 10) sets into
// Fwr[0 .. NData - 1] (global datum order) from the models in ModelVector:
//   1. IPJacobianMode false; the constant-phase check (cpa_check);
//   2. the range left by the last call (settle_kernel_range); decades 1 and 1
//      while ApproxCPAtrans is 1; the table's decades;
//   3. the resolution (Approximate: the low-resolution mesh and settings; else
//      the high-resolution ones): the IP factors (set_ip_factors), KernelPPD
//      (1 for the closed form, else the mode's points per decade),
//      mIPNCloseModels, IPMaxRelChange, LogNeg (0, or SavedLogNeg);
//   4. the mesh update, the slots (CALC2DFDRESP), SPLINEKERNELCOEFFICIENTS;
//   5. per quadrupole, in one parallel loop of thread mode 1 (dynamic, one at
//      a time): the real DC response, MIPCONVERTRHO2D for a DC set, else the
//      gates by the time transform (kernel TKDCIP2D of the quadrupole, time
//      range of the set widened by 10^(4/P) at both ends, P the table's filter
//      density) and MIPCONVERTCHARG2D.
// The two stages are logged ("   -Frequency Domain" or, for model type 2,
// "   & Jacobian", then "   -Time Domain     ", each completed by
// " - computation time: " F8.2 " s") when they end. Fatal (level 1):
//   "Two-dimensional data need a mesh file" (no mesh was read);
//   "The kernel frequency range gives" I3 " frequency columns; the IP time
//   transform needs at least 4 (LowerDecade, UpperDecade, points per decade)"
//   (DC/IP sets computed by the cosine/sine transform).
// Fwr must hold NData >= Dat.NDataT values. NModelVector is ModelVector's length.
void CALCDCIP2D(std::span<double> Fwr, std::span<const double> ModelVector, int NData, int NModelVector,
                bool Approximate);

// The constant-phase closed form is kept (ApproxCPAtrans 1) only for model 1
// of type 125, 126, 225, 226 or 229 and no set with instrument filters; a set
// with filters switches it off with "WARNING: ApproxCPAtrans set to zero
// because of filter presence in the .dcp files" on the log, another model type
// silently. Nothing while ApproxCPAtrans is 0.
void cpa_check();

// AutoExtendMode = AutoExtend, then each raised range flag (the low side
// first) is cleared and, by AutoExtend: 1 or 3 moves LowerDecade down (or
// UpperDecade up) by one, logging "    Lower decade decreased to " I4 (or
// "    Upper decade increased to " I4); 0 ends the run (level 1) with
// "Frequency range exceeded in the TDIP time transform: the kernels need
// LowerDecade <L - 1> or lower[ and UpperDecade <U + 1> or higher], and
// AutoExtend = 0 keeps the configured range (set AutoExtend = 1, or widen
// LowerDecade and UpperDecade). Fatal error in subroutine CalcDCIP2D" (the
// sides raised); any other value nothing.
void settle_kernel_range();

// IPFactor and IPOff from the IP factor setting of the mode: DC factors 1,
// both IP factors the setting, or 1e6 and IPOff when it is 100 or more.
void set_ip_factors(double Setting);

// MMESH2D::Mesh to the low- (Approximate) or high-resolution mesh and
// mIPNCloseModels to the mode's count. Fatal: "Two-dimensional data need a
// mesh file" when that mesh was never read.
void select_section_mesh(bool Approximate);

// Data set and DC datum of every quadrupole 1..NQuad (at q - 1) of the DC and
// DC/IP sets: the sets with data in order, nint(DataTable(first, 9)) - first
// quadrupoles each; quadrupoles beyond the sets' count are left out.
struct TQUADROW {
  int set = 0, datum = 0;
};
std::vector<TQUADROW> quadrupole_rows(int NQuad);
