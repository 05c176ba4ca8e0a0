// Data rows of a hand-filled data set for the output tests.
#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "model/mdata.hpp"
#include "model/meminv.hpp"

namespace output_test {

using Row = std::array<double, 13>;  // DataTable columns 1..13

// Header rows (row, value) of set n, then its data after the data held so far
// (the data table grown as needed; Dat.NDataT advanced).
inline void fill_set(int n, const std::vector<std::pair<int, double>>& header, const std::vector<Row>& rows) {
  MDATA::TDATASET& s = MDATA::Dat.DataSet[static_cast<std::size_t>(n - 1)];
  for (const auto& [r, v] : header) MDATA::Dat.SetPar(r, n) = v;
  while (MEMINV::NMaxData < MDATA::Dat.NDataT + static_cast<int>(rows.size())) MEMINV::MEMINVINCREASEMEMORY();
  s.NData = static_cast<int>(rows.size());
  s.IDataFirst = MDATA::Dat.NDataT + 1;
  s.IDataLast = MDATA::Dat.NDataT + s.NData;
  for (int k = 0; k < s.NData; ++k)
    for (int c = 1; c <= 13; ++c)
      MEMINV::DataTable(s.IDataFirst + k,
                        c) = rows[static_cast<std::size_t>(k)][static_cast<std::size_t>(c - 1)];
  MDATA::Dat.NDataT += s.NData;
}

}  // namespace output_test
