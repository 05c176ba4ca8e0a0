// DC data sets built in the records directly (no file): the rows the DC data
// file leaves for each source type, for the forward tests and the benchmark.
#pragma once

#include <algorithm>
#include <array>
#include <vector>

#include "electrical/dcip_data_file.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"

namespace dc_sets {

// Fresh data container and work arrays with room for `rows` data.
inline void reset(int rows = 64) {
  MDATA::Dat = MDATA::TDAT{};
  MEMINV::MEMINVRELEASE();
  MEMINV::NMaxData = rows;
  MEMINV::MEMINVINITMEMORY();
}

// One datum: DataTable columns 4..11 (distances AM, BM, AN, BN; then depths
// of A, M, N, B for source type 24).
using TROW = std::array<double, 8>;

// Adds a set of source type `stype` with inversion and output transform
// `transform` after the data so far; SetPar rows 4 and 5 as the reader forms
// them (distances of 1e5 m or more of four-electrode arrays leave the largest
// alone, except along a borehole). Returns the set number.
inline int add(int stype, int transform, const std::vector<TROW>& rows) {
  MDATA::TDAT& dat = MDATA::Dat;
  MDATA::ALLOCATETDAT(dat);
  const int n = dat.NDSAlloc;
  dat.NDS = n;
  dat.DataSet[static_cast<std::size_t>(n - 1)].DType = MDATA::kDTypeDC;
  dat.SetPar(1, n) = stype;
  dat.SetPar(23, n) = dat.SetPar(24, n) = transform;
  double lo = 1e200, hi = 1e-200;
  const int first = dat.NDataT + 1;
  const int pairs = stype == 20 ? 1 : (stype == 21 ? 2 : 4);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int d = first + static_cast<int>(i);
    while (d > MEMINV::NMaxData) MEMINV::MEMINVINCREASEMEMORY();
    for (int c = 0; c < 8; ++c) MEMINV::DataTable(d, c + 4) = rows[i][static_cast<std::size_t>(c)];
    for (int c = 0; c < pairs; ++c) {
      const double r = rows[i][static_cast<std::size_t>(c)];
      lo = std::min(lo, r);
      if (pairs < 4 || stype == 25 || r < 1e5) hi = std::max(hi, r);
    }
  }
  dat.SetPar(4, n) = lo;
  dat.SetPar(5, n) = hi;
  MDATA::TDATASET& h = dat.DataSet[static_cast<std::size_t>(n - 1)];
  h.NData = static_cast<int>(rows.size());
  h.IDataFirst = first;
  h.IDataLast = first + h.NData - 1;
  dat.NDataT += h.NData;
  return n;
}

// Rows of a Schlumberger (20) or Wenner-type (21) sounding from its spacings.
inline std::vector<TROW> spacings(int stype, const std::vector<double>& s) {
  std::vector<TROW> rows;
  for (double a : s) rows.push_back({a, stype == 21 ? 2.0 * a : 0.0, 0, 0, 0, 0, 0, 0});
  return rows;
}

// A DC/IP set of model 1 after the data so far: every quadrupole (distances
// AM, BM, AN, BN and, for 274, the depths of A, M, N, B in ElectrodeZ, which
// must have the rows) with the same gates of wave 1. Returns the set number.
inline int add_dcip(int stype, int transform, const std::vector<TROW>& quads,
                    const std::vector<double>& gates, const MDATA::TIPWAVE& w) {
  std::vector<TROW> rows = quads;
  rows.resize(quads.size() * (1 + gates.size()), TROW{1, 1, 1, 1, 0, 0, 0, 0});
  const int set = add(22, transform, rows);
  MDATA::TDAT& dat = MDATA::Dat;
  dat.DataSet[set - 1].DType = MDATA::kDTypeDCIP;
  dat.SetPar(1, set) = stype;
  dat.SetModel(1, set) = 1;
  double lo = 1e200, hi = 1e-200;
  for (const TROW& q : quads)
    for (int c = 0; c < 4; ++c) {
      lo = std::min(lo, q[static_cast<std::size_t>(c)]);
      if (q[static_cast<std::size_t>(c)] < 1e5) hi = std::max(hi, q[static_cast<std::size_t>(c)]);
    }
  dat.SetPar(4, set) = lo;
  dat.SetPar(5, set) = hi;
  dat.SetPar(6, set) = gates.empty() ? 1.0 : gates.front();
  dat.SetPar(7, set) = gates.empty() ? 1.0 : gates.back();
  auto& T = MEMINV::DataTable;
  const int f = dat.DataSet[set - 1].IDataFirst, nq = static_cast<int>(quads.size());
  const int ng = static_cast<int>(gates.size());
  for (int q = 0; q < nq; ++q) {
    const int d = f + q, g0 = f + nq + q * ng;
    T(d, 1) = 0.0;
    T(d, 9) = g0;
    T(d, 10) = g0 + ng - 1;
    T(d, 12) = 0;
    T(d, 13) = 1;
    for (int k = 0; k < 4; ++k)
      MIPPROCEDURES::ElectrodeZ(d, k + 1) = quads[static_cast<std::size_t>(q)][4 + k];
    for (int g = 0; g < ng; ++g) T(g0 + g, 1) = gates[static_cast<std::size_t>(g)];
  }
  dat.IPWaveSet[set - 1].NWaves = 1;
  dat.IPWaveSet[set - 1].Waves = {w};
  return set;
}

}  // namespace dc_sets
