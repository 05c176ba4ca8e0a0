// Geometry checks of a sheet solve, once per solve before the first frequency.
#include "sheets/checksheetmod.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/units.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/wire_geometry.hpp"
#include "sheets/sheetcoordsmod.hpp"
#include "sheets/sheetstate.hpp"

namespace CHECKSHEETMOD {

namespace {

void console(const std::string& line) { units::write_line(units::kConsole, line); }

// The tabs in these three texts are part of the written line.
const char* const kMinTxRxLine =
    "MinTxRxS smaller than MinDist, \t\t\t\tMinTxRxS has been changed to MinDist";
const char* const kMaxTxRxLine =
    "MaxTxRxS greater than MaxDist, \t\t\t\tMaxTxRxS has been changed to MaxDist";
const char* const kMaxTxCellLine =
    "MaxTxCellS greater than MaxDist, \t\t\t\tMaxTxCellS has been changed to MaxDist";

// (repair, data set) pairs whose console lines have been written.
enum Repair { kSourceSwitch, kMovedToCentre, kMovedAlongX, kRaised };
// The set is shared by all threads, unlike the sheet state, so each access takes this lock.
std::mutex reported_lock;
std::set<std::pair<int, int>> reported;

}  // namespace

// After this the next repair of each kind writes its line again for each data set.
void forget_reported_repairs() {
  const std::lock_guard lock(reported_lock);
  reported.clear();
}

// The order of the steps matters. The source switch comes first because the later steps branch on
// SType, and receivers are moved before the cell distances are measured from them. SheetSetup
// receives the limits, while SType, RxX, RxY and TxZ carry the repairs back to the caller.
void CHECK(model_arrays::ColMajor<double, 2>& CellXY, model_arrays::ColMajor<double, 2>& CellZ,
           const model_arrays::ColMajor<double, 2>& CellWidth,
           const model_arrays::ColMajor<double, 2>& CellHeight, model_arrays::ColMajor<double, 2>& RxX,
           model_arrays::ColMajor<double, 2>& RxY, std::span<const double> TxX, std::span<const double> TxY,
           std::span<double> TxZ, int SolveMode, int& SType, std::span<const int> NRx, int MaxCells,
           std::span<const int> DataSet) {
  using ffmt::list_item;
  SHEETSTATE& S = SheetState();
  TSHEETSETUP& L = S.SheetSetup;
  const TKERNELSTATE& K = KernelState();
  const double sizeX = K.LoopSideX, sizeY = K.LoopSideY;
  const int ntx = static_cast<int>(TxX.size());
  // True the first time repair r is reported for transmitter i's data set.
  auto first_report = [&](Repair r, int i) {
    if (DataSet.empty()) return true;
    const std::lock_guard lock(reported_lock);
    // insert reports false for a pair already present, so testing and recording happen under one
    // lock and two threads cannot both write the line.
    return reported.insert({r, DataSet[static_cast<std::size_t>(i - 1)]}).second;
  };
  auto dist = [&](int i, int j) { return std::hypot(RxX(i, j) - TxX[i - 1], RxY(i, j) - TxY[i - 1]); };

  // 1. A central loop with a receiver off its centre is an offset loop.
  if (SType == 12) {
    // The line once per data set with a receiver off its centre (once per
    // call without the data sets).
    bool written = false;
    // The test is on the squared distance: 0.30 m gives 0.09 and stays a central loop, 0.32 m
    // gives 0.1024 and switches. One such receiver changes SType for all transmitters of the call.
    // The switched source then faces the next check, so a receiver 0.4 m off the centre of a 10 m
    // loop ends the run.
    for (int i = 1; i <= ntx; ++i) {
      bool off = false;
      for (int j = 1; j <= NRx[i - 1] && !off; ++j)
        off = std::pow(RxX(i, j) - TxX[i - 1], 2) + std::pow(RxY(i, j) - TxY[i - 1], 2) > 0.1;
      if (!off) continue;
      SType = 13;
      if (written || !first_report(kSourceSwitch, i)) continue;
      console(
          list_item(" Source flag adjusted from SType=12 to Stype=13 for the Loop=Dipole configuration."));
      // With data sets the flag stays false, and first_report alone limits the lines, so another
      // data set in the same call still gets its own.
      written = DataSet.empty();
    }
  }
  // 2. No receiver on or inside the loop of the offset loop.
  if (SType == 13)
    for (int i = 1; i <= ntx; ++i)
      for (int j = 1; j <= NRx[i - 1]; ++j)
        if (dist(i, j) <= sizeX)
          MERROR::FATALEXIT(
              " No reciver can be inside the transmitter loop for the Loop-Dipole configuration.in Check in "
              "the "
              "sheets part.");
  // 3. Loops and wires lie on or above the surface.
  if (SType == 7 || SType == 8 || SType == 9 || SType == 10 || SType == 12 || SType == 13)
    for (int i = 1; i <= ntx; ++i)
      if (TxZ[i - 1] > 0) {
        // z points down, so a positive value is below the surface. The reset stands before the
        // report test because it must happen at each call, even when the line is suppressed.
        TxZ[i - 1] = 0;
        if (!first_report(kRaised, i)) continue;
        console(list_item("No transmitter can be below the surface "));
        console(list_item("for source type SType #") + list_item(SType));
        console(list_item("Depth reset to 0.0m for transmitter #") + list_item(i));
      }
  // 4. Source-receiver range.
  if (SType == 11) {
    // A minimum above the maximum marks an empty range: no source-receiver distance is collected
    // for this source.
    L.MinTxRxS = 1e99, L.MaxTxRxS = 0;
  } else if (SType == 12) {
    L.MinTxRxS = 1e99, L.MaxTxRxS = 0;
    for (int i = 1; i <= ntx; ++i)
      for (int j = 1; j <= NRx[i - 1]; ++j)
        if (dist(i, j) > 1e-5) {
          // Receivers still under code 12 lie within about 0.316 m of the centre, so this is a
          // small move. It also fixes the position that the receiver-cell distances use below.
          RxX(i, j) = TxX[i - 1], RxY(i, j) = TxY[i - 1];
          if (first_report(kMovedToCentre, i))
            console(list_item("Reciver #") + list_item(j) + list_item(" and transmitter #") + list_item(i) +
                    list_item(" does not coinside. Reciver moved to transmitter location."));
        }
  } else if (SType == 7 || SType == 8 || SType == 9) {
    double lo = 1e99, hi = 0;
    for (int i = 1; i <= ntx; ++i)
      for (int j = 1; j <= NRx[i - 1]; ++j) {
        // An extended source has a nearest and a farthest distance to each receiver, and the range
        // must take in both.
        double dmin = 0, dmax = 0;
        if (SType == 7) SQLOOPDIST(sizeX, sizeY, TxX[i - 1], TxY[i - 1], RxX(i, j), RxY(i, j), dmin, dmax);
        else LINEDIST(sizeX, TxX[i - 1], TxY[i - 1], RxX(i, j), RxY(i, j), dmin, dmax, SType == 8 ? 0 : 1);
        lo = std::min(lo, dmin), hi = std::max(hi, dmax);
      }
    // The clamp precedes the widening, so the stored limits can reach beyond the clamp values: a
    // receiver on the wire gives lo = kMinDist and a stored minimum of about 0.0001 m. These clamp
    // lines do not pass through first_report and appear at each call that clamps.
    if (lo < kMinDist) lo = kMinDist, console(list_item(kMinTxRxLine));
    if (hi > kMaxDist) hi = kMaxDist, console(list_item(kMaxTxRxLine));
    L.MinTxRxS = lo / kWiden, L.MaxTxRxS = hi * kWiden;
  } else {
    double lo = 1e99, hi = 0;
    for (int i = 1; i <= ntx; ++i)
      for (int j = 1; j <= NRx[i - 1]; ++j) {
        double d = dist(i, j);
        if (d < kMinDist) {
          // Gives a receiver on top of its source a usable offset. The shift alone need not reach
          // kMinDist: from an x offset of -0.0001 m it lands at about 0.00006 m, which the clamp
          // on lo then covers.
          RxX(i, j) += kMinDist;
          if (first_report(kMovedAlongX, i))
            console(list_item("Reciver #") + list_item(j) + list_item(" for transmitter #") + list_item(i) +
                    list_item(" has been moved ") + list_item(kMinDist) + list_item("m in the x direction."));
          // Measured again so that the range reflects the moved position.
          d = dist(i, j);
        }
        lo = std::min(lo, d), hi = std::max(hi, d);
      }
    if (hi > kMaxDist) hi = kMaxDist, console(list_item(kMaxTxRxLine));
    if (lo < kMinDist) lo = kMinDist, console(list_item(kMinTxRxLine));
    L.MinTxRxS = lo, L.MaxTxRxS = hi;
  }
  // 5. Cell ranges.
  if (SolveMode >= 2) return;
  SHEETCOORDSMOD::SHEETCOORDS(MaxCells, CellXY, CellZ, CellWidth, CellHeight);
  L.MinRxCellS = L.MinTxCellS = 1e99;
  L.MaxRxCellS = L.MaxTxCellS = 0;
  // Each sheet owns a block sized for the largest strike and dip counts, and smaller sheets leave
  // the tail unused. With maxima of 10 and 4 the block is 40, so a second sheet of 6 by 3 cells
  // uses 41 to 58.
  const int block = S.NCellStrikeMax * S.NCellDipMax;
  auto rxCell = [&](int i, int j, int c) {
    const double d = std::hypot(CellXY(1, c) - RxX(i, j), CellXY(2, c) - RxY(i, j));
    L.MinRxCellS = std::min(L.MinRxCellS, d), L.MaxRxCellS = std::max(L.MaxRxCellS, d);
  };
  for (int i = 1; i <= ntx; ++i) {
    // A transmitter without receivers adds nothing, not even its source-cell distances.
    if (NRx[i - 1] <= 0) continue;
    for (int s = 0; s < S.NSheet; ++s)
      for (int c = s * block + 1; c <= s * block + S.NCellStrike[s] * S.NCellDip[s]; ++c) {
        // The first receiver shares this pass with the source, and the loop from j = 2 takes the
        // others. Source-cell distances are thus computed once per transmitter, not once per
        // receiver.
        rxCell(i, 1, c);
        const double px = CellXY(1, c), py = CellXY(2, c);
        double dmin = 0, dmax = 0;
        if (SType == 7) {
          SQLOOPDIST(sizeX, sizeY, TxX[i - 1], TxY[i - 1], px, py, dmin, dmax);
        } else if (SType == 8 || SType == 9) {
          LINEDIST(sizeX, TxX[i - 1], TxY[i - 1], px, py, dmin, dmax, SType == 8 ? 0 : 1);
        } else {
          dmin = dmax = SType == 10 ? std::abs(px - TxX[i - 1])
                                    : std::hypot(px - TxX[i - 1], py - TxY[i - 1]);
        }
        L.MinTxCellS = std::min(L.MinTxCellS, dmin), L.MaxTxCellS = std::max(L.MaxTxCellS, dmax);
      }
    for (int j = 2; j <= NRx[i - 1]; ++j)
      for (int s = 0; s < S.NSheet; ++s)
        for (int c = s * block + 1; c <= s * block + S.NCellStrike[s] * S.NCellDip[s]; ++c) rxCell(i, j, c);
  }
  // Here widening precedes the clamps, so these limits end inside the allowed range. Distances of
  // 50 m and 2000 m become about 31.5 m and 3170 m. A receiver straight above a cell centre has
  // horizontal distance 0 and is lifted to kMinDist.
  L.MinRxCellS /= kWiden, L.MinTxCellS /= kWiden;
  L.MaxRxCellS *= kWiden, L.MaxTxCellS *= kWiden;
  L.MinRxCellS = std::max(L.MinRxCellS, kMinDist);
  L.MinTxCellS = std::max(L.MinTxCellS, kMinDist);
  L.MaxRxCellS = std::min(L.MaxRxCellS, kMaxDist);
  // Of the four cell clamps only this one writes a line.
  if (L.MaxTxCellS > kMaxDist) L.MaxTxCellS = kMaxDist, console(list_item(kMaxTxCellLine));
}

}  // namespace CHECKSHEETMOD
