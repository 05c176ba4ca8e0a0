// Thread-private state of the thin-sheet solver: the sheet model of a solve, the
// cell-grid geometry derived from it, the two-layer host of the cell coupling,
// the current frequency, the sheet Hankel filter, the switches and the set-up
// record. The sheet routines share these values through the state instead of
// passing them to each other.
//
// Conventions: lengths in m, x and y horizontal, z positive DOWN; angles in
// degrees, strike counted from the x axis towards the y axis; resistivity in
// Ohm m, conductance in S, frequency in Hz. Every per-sheet array has MaxSheets
// entries, sheet s (1-based) at element s - 1.
//
// Life cycle: created zero-filled (strings empty, switches false) on a thread's
// first use and kept for the life of the thread. A solve overwrites the sheet
// model, the host, the switches, the grid geometry and the filter at its start
// and SheetFreq before each frequency; a host-only solve keeps the geometry,
// coupling host and filter of the previous solve on the thread.
#pragma once

#include <array>
#include <atomic>
#include <string>

namespace sheets {

inline constexpr int MaxSheets = 2;  // sheets of one solve
inline constexpr int kHankelPoints = 92;

// v rounded to single precision and widened back: the sheet code hands many of
// its values on in this form, and the rounding is part of its results.
inline double r4(double v) { return static_cast<double>(static_cast<float>(v)); }

}  // namespace sheets

// Distance limits of a run (set by the geometry checks) and the coupling-matrix
// and cell-current file switches, which nothing in the system sets: every solve
// computes its coupling matrix and writes no cell currents.
struct TSHEETSETUP {
  double MinTxRxS = 0.0;         // smallest horizontal source-receiver distance, m
  double MaxTxRxS = 0.0;         // largest horizontal source-receiver distance, m
  double MinRxCellS = 0.0;       // smallest receiver to cell-centre distance, m
  double MinTxCellS = 0.0;       // smallest source to cell-centre distance, m
  double MaxRxCellS = 0.0;       // largest receiver to cell-centre distance, m
  double MaxTxCellS = 0.0;       // largest source to cell-centre distance, m
  int CouplingFileMode = 0;      // 0 compute, 1 compute and save, other: read (-)
  std::string CouplingFileName;  // coupling-matrix file
  std::string CurrentFileName;   // text file the cell currents are appended to
  int WriteCurrents = 0;         // nonzero: append the cell currents (-)
};

struct SHEETSTATE {
  using PerSheet = std::array<double, sheets::MaxSheets>;
  using PerSheetInt = std::array<int, sheets::MaxSheets>;

  // Sheet model, written by the solver driver at the start of a solve.
  int NSheet = 0;             // sheets of the solve, 1..MaxSheets (-)
  PerSheet SheetCond{};       // conductance, S
  PerSheet SheetX{};          // midpoint of the upper edge, x, m
  PerSheet SheetY{};          // midpoint of the upper edge, y, m
  PerSheet SheetTopZ{};       // depth of the upper edge (at least HostThick1), m
  PerSheet SheetWidth{};      // length along strike, m
  PerSheet SheetHeight{};     // extent down dip in the sheet plane, m
  PerSheetInt NCellStrike{};  // cells along strike (-)
  PerSheetInt NCellDip{};     // cells down dip (-)
  int NCellStrikeMax = 0;     // largest NCellStrike, at least 1: leading dimension of cell arrays
  int NCellDipMax = 0;        // largest NCellDip, at least 1

  // Derived geometry, written by the cell grid. A point at distance d down dip
  // from the upper edge lies at depth SheetTopZ + d SinDip.
  PerSheet CosStrike{}, SinStrike{};  // strike direction (-)
  PerSheet CosDip{}, SinDip{};        // dip direction (-)
  PerSheet SheetCornerX{};            // strike-start end of the upper edge, x, m
  PerSheet SheetCornerY{};            // strike-start end of the upper edge, y, m

  // Host of the coupling tensor: the top two layers of the host model.
  double HostRho1 = 0.0;    // upper host layer, Ohm m
  double HostRho2 = 0.0;    // basement, Ohm m
  double HostThick1 = 0.0;  // upper layer thickness, m (0: uniform half-space)
  int NSimpHalf = 0;        // half the Simpson sub-intervals of the coupling integrals (-)

  // Frequency and filter.
  double SheetFreq = 0.0;    // frequency of the current solve, Hz
  int SheetHankelN = 0;      // points of the sheet Hankel filter (-)
  int SheetHankelShift = 0;  // point whose abscissa lambda r is 1 (1-based) (-)
  // [k-1][0] the J0 weight, [k-1][1] the J1 weight of point k (-).
  std::array<std::array<double, 2>, sheets::kHankelPoints> SheetHankelWeights{};

  // Switches.
  bool HostOnlySolve = false;  // true: only the source field in the host
  int SheetOutputMask = 0;     // bit switches 1, 2, 4 of the cell-current routine (-)
  int GreenDumpSwitch = 0;     // 1: the coupling tensor would write its arrays (-)
  int CouplingDumpSwitch = 0;  // nonzero: the assembly would write the matrix (-)

  double KernelRefDepth = 0.0;  // scratch of the coupling tensor: reference depth sum, m

  TSHEETSETUP SheetSetup;
};

// This thread's sheet solver state.
SHEETSTATE& SheetState();

// Set by the factorisation of the sheet system and never cleared: the solves of
// the factorised system use the LAPACK solve with the pivot vector.
extern std::atomic<bool> SheetLapackLU;
