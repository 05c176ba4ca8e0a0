// Geometry checks of a sheet solve, once per solve before the first frequency:
// repairs of source and receiver positions that the sheet equations cannot
// take, the switch of a central loop with receivers off its centre to the offset
// loop, and the horizontal distance ranges source-receiver, receiver-cell and
// source-cell that the tabulated fields must cover (the six limits of
// SheetSetup, held to [kMinDist, kMaxDist] and widened by 10^0.2).
#pragma once

#include <span>

#include "model/colmajor.hpp"

namespace CHECKSHEETMOD {

inline constexpr double kMinDist = 0.0001584893325343728;  // m, just above 10^-3.8 (single precision)
inline constexpr double kMaxDist = 630957.625;             // m, just above 10^5.8 (single precision)
inline constexpr double kWiden = 1.5848931924611136;       // 10^0.2

// CellXY (2, MaxCells) and CellZ (ND, NSheet), out: the cell centres of the
// thread's sheets (SHEETCOORDS, from CellWidth and CellHeight), only when
// SolveMode < 2. Receivers (NTx, NRxMax) as (transmitter, receiver), m, z down;
// RxX, RxY may be moved, TxZ raised to 0 for the loops and wires (codes 7, 8,
// 9, 10, 12, 13). SType 12 becomes 13 when a receiver lies more than sqrt(0.1)
// m from its loop centre; a receiver of code 13 on or inside the loop (radius
// LoopSideX of the kernel state) ends the run (fatal, level 1). The source
// dimensions are the kernel state's LoopSideX, LoopSideY. Repairs and clamps
// write their console lines (list-directed). Each of the four cell limits is
// held to [kMinDist, kMaxDist] on its own; for the line source (10) the
// source-cell distances are along x, the receiver-cell distances horizontal.
void CHECK(model_arrays::ColMajor<double, 2>& CellXY, model_arrays::ColMajor<double, 2>& CellZ,
           const model_arrays::ColMajor<double, 2>& CellWidth,
           const model_arrays::ColMajor<double, 2>& CellHeight, model_arrays::ColMajor<double, 2>& RxX,
           model_arrays::ColMajor<double, 2>& RxY, std::span<const double> TxX, std::span<const double> TxY,
           std::span<double> TxZ, int SolveMode, int& SType, std::span<const int> NRx, int MaxCells,
           std::span<const int> DataSet = {});

// DataSet, when given, holds the data set of each transmitter: the console
// lines of a repair (the source switch, moved receivers, raised transmitters)
// are then written once per data set and run, not at every solve (the sheet
// response solves each data set at hundreds of frequencies); without it they
// are written at every call. The repairs themselves are made at every call.
// Forgets which data sets have had their lines (for tests).
void forget_reported_repairs();

}  // namespace CHECKSHEETMOD
