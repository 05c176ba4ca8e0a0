// One thin-sheet solve at one frequency for all sources of a run: the field of
// each source in the layered host (primary) at its receivers and on the sheet
// cells, the cell currents of all sources from the factorised coupling system,
// and the field of those currents (secondary) at the receivers. Primary and
// secondary fields are returned apart, each normalised to its unit source.
//
// The caller has loaded the host and Omega into the kernel state and the sheet
// geometry, the distance record and HostOnlySolve into the thread's SHEETSTATE.
#pragma once

#include <array>
#include <complex>
#include <span>
#include <vector>

#include "model/colmajor.hpp"
#include "sheets/sheet_arrays.hpp"

struct TKERNELSTATE;

namespace CALCFIELDSSHEETMOD {

// Sheet source-type codes.
inline constexpr int kVED = 1, kVMD = 2, kRectLoop = 7, kWireX = 8, kWireY = 9, kLineSource = 10,
                     kPlaneWave = 11, kCentralLoop = 12, kOffsetLoop = 13, kPolygonLoop = 72;

// The sources of a solve, source i (1-based) at element i - 1 of the vectors and
// at row i of the (NTx, LdRx) receiver arrays.
struct TSHEETSOURCES {
  int SType = 0;                              // sheet source-type code (-)
  int DipoleDir = 3;                          // dipole direction of codes 1, 2: 1 x, 2 y, 3 z (-)
  double LoopRadius = 0;                      // circular loop radius (codes 12, 13), m
  int Polarization = 1;                       // plane wave (code 11): 1 Hx/Ey, 2 Hy/Ex (-)
  std::vector<double> TxX, TxY, TxZ;          // source positions, m
  std::vector<int> DataSet;                   // data set of each source (its primary-field weight), 1-based
  std::vector<std::array<int, 6>> CompFlags;  // request row of each source
  std::vector<int> NRx;                       // receivers of each source
  model_arrays::ColMajor<double, 2> RxX, RxY, RxZ;  // (NTx, LdRx) receiver positions, m
  int NTx() const { return static_cast<int>(TxX.size()); }
};

// The LU factors (zgetrf_) of the coupling matrix of order NUnknown and their pivots.
struct TSHEETFACTORS {
  std::span<const std::complex<double>> CouplingLU;
  std::span<const int> CouplingPivots;
  int NUnknown = 0;
};

// The cell arrays of a solve: sizes in, centres written, ESheet (LdCell, 2, NTx)
// the cell fields and then the current densities, SheetPsi/SheetPhi the nodal
// functions of the last source.
struct TSHEETCELLS {
  model_arrays::ColMajor<double, 2> CellXY, CellZ, CellWidth, CellHeight;  // m
  model_arrays::ColMajor<std::complex<double>, 3> ESheet, SheetPsi, SheetPhi;
  std::array<double, 2> Strike{}, Dip{};  // per sheet, degrees
};

// The twelve receiver arrays, (LdFreq, NTx, LdRx) each.
struct TSHEETFIELDS {
  sheets::TRXFIELDS Pri, Sec;
};

// One source routine of a solve as the step record sees it: its name, the
// source, and the kernel state the solve left for it just before the call.
struct TSOLVESTEP {
  const char* Routine = "";
  int Source = 0;
  int NewModel = 0, NewTx = 0, NewRx = 0;
  double TxX = 0, TxY = 0, TxZ = 0, LoopRadius = 0, PrimaryFieldFactor = 0;
};

// Step record of the tests: while it points at a vector, the solves of this
// thread append one step per source routine they call, in call order.
inline thread_local std::vector<TSOLVESTEP>* SolveSteps = nullptr;

// SheetMode >= 2: the primary fields at the receivers only. With HostOnlySolve
// the cell routines of codes 1, 2, 7 and 72 are skipped, no currents are
// solved and every element of the secondary arrays is set to 0. Fatal (level 1):
// a code without a source row, codes 1, 2 with a dipole direction other than 3,
// and the electric dipole (code 1) on the cells of a solve with sheets.
void CALCFIELDSSHEET(TKERNELSTATE& S, const TSHEETSOURCES& Src, const TSHEETFACTORS& Factors,
                     TSHEETCELLS& Cells, TSHEETFIELDS& Fields, int IFreq, int SheetMode);

}  // namespace CALCFIELDSSHEETMOD
