// MRS records of a test: one or more data sets with their pulse moments, Earth
// field, pulse length and temperature, and the pulse-moment table, released when
// the fixture ends.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "model/meminv.hpp"
#include "model/mmrs_loops.hpp"
#include "model/mrspulsemoments.hpp"

namespace mrs_test {

// The corners of a rectangle of sides sx (along x) and sy centred at (cx, cy)
// as a loop record's table.
inline void rectangle_corners(MMRS::TMRSLOOP& l, double sx, double sy, double cx = 0.0, double cy = 0.0) {
  const double hx = sx / 2, hy = sy / 2;
  const double c[4][2] = {{cx - hx, cy - hy}, {cx + hx, cy - hy}, {cx + hx, cy + hy}, {cx - hx, cy + hy}};
  l.NWires = 4;
  l.Wires.assign({4, 4});
  for (int i = 0; i < 4; ++i) {
    l.Wires(1, i + 1) = c[i][0];
    l.Wires(2, i + 1) = c[i][1];
    l.Wires(3, i + 1) = c[(i + 1) % 4][0];
    l.Wires(4, i + 1) = c[(i + 1) % 4][1];
  }
}

// The corners of a square of side s centred at (cx, cy) as a loop record's table.
inline void square_corners(MMRS::TMRSLOOP& l, double s, double cx = 0.0, double cy = 0.0) {
  rectangle_corners(l, s, s, cx, cy);
}

// Clears every MRS record (and the pulse-moment table) on construction and
// destruction.
struct MrsRecords {
  MrsRecords() { clear(); }
  ~MrsRecords() { clear(); }
  MrsRecords(const MrsRecords&) = delete;
  MrsRecords& operator=(const MrsRecords&) = delete;
  static void clear() {
    MMRS::MRSLoops.clear();
    MMRS::RxLoops.clear();
    MMRS::EarthField.clear();
    MMRS::TwoLoopsFlag.clear();
    MMRS::TwoLoops.clear();
    MMRS::SetPulseLength.clear();
    MMRS::SetTemperature.clear();
    MMRS::Q = MMRS::TPULSEMOMENTTABLE{};
  }
  // `n` sets; set 1 gets the pulse moments `q` with `counts` data each (one when
  // empty), frequency offset `df` on every datum, from data-table row 1; Larmor
  // frequency f (Hz), pulse length tau (s), temperature T (K), inclination 90.
  static void one_set(const std::vector<double>& q, std::vector<int> counts = {}, double df = 0.0,
                      double f = 2000.0, double tau = 0.04, double T = 293.15, int n = 1) {
    const auto sets = static_cast<std::size_t>(n);
    MMRS::MRSLoops.assign(sets, {});
    MMRS::RxLoops.assign(sets, {});
    MMRS::EarthField.assign(sets, {});
    MMRS::TwoLoopsFlag.assign(sets, 0);
    MMRS::TwoLoops.assign(sets, 0);
    MMRS::SetPulseLength.assign(sets, tau);
    MMRS::SetTemperature.assign(sets, T);
    MMRS::EarthField[0] = {90.0, 0.0, 6.283185307179586 * f / 2.67518e8, -f};
    if (counts.empty()) counts.assign(q.size(), 1);
    MMRS::TMRSLOOP& tx = MMRS::MRSLoops[0];
    tx.NQ = static_cast<int>(q.size());
    tx.QValue = q;
    tx.QCount = counts;
    int rows = 0;
    for (int c : counts) rows += c;
    if (MEMINV::NMaxData < rows + 1) {
      MEMINV::MEMINVRELEASE();
      MEMINV::NMaxData = rows + 1;
      MEMINV::MEMINVINITMEMORY();
    }
    MMRS::Q.NTotal = tx.NQ;
    MMRS::Q.QID.assign({n, tx.NQ});
    MMRS::Q.First.assign({n, tx.NQ});
    MMRS::Q.Last.assign({n, tx.NQ});
    MMRS::Q.Value = q;
    int row = 1;
    for (int k = 1; k <= tx.NQ; ++k) {
      tx.QFirst.push_back(row);
      MMRS::Q.QID(1, k) = k;
      MMRS::Q.First(1, k) = row;
      row += counts[static_cast<std::size_t>(k - 1)];
      MMRS::Q.Last(1, k) = row - 1;
    }
    for (int r = 1; r < row; ++r) MEMINV::DataTable(r, 5) = df;
  }
};

}  // namespace mrs_test
