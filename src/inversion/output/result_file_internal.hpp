// Pieces shared by the result-file and matrix-file writers: the iteration
// count, the number fields and the writers of the blocks of a result file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/fortran_format.hpp"
#include "inversion/output/result_file.hpp"
#include "inversion/output/theo_data_internal.hpp"

namespace MOUTPUTEMO::detail {

// Kind of result file.
enum class Kind { Layered, Section, Voxel };

// Number of the last stored iteration: the last index of the norm store, 0 when
// it is empty.
int last_iteration();

// Iterations listed by the norm and parameter tables (upwards) and by the data
// block (downwards) of a kind. The section kind lists 0 and NI: its tables hold
// the row of iteration 0 twice when NI is 0 (the file's fixed two-row layout),
// its data block one column. The sheet table lists every stored iteration
// 0..NI of either kind.
std::vector<int> upward_iterations(Kind kind, int NI);
std::vector<int> downward_iterations(Kind kind, int NI);

// A code stored as a real, rounded half away from zero (INT32_MIN when it is
// not a finite 32-bit integer), and the same as int w: asterisks, not a wider
// field, when it is not one.
using MOUTPUTTHEODATA::detail::rounded;
inline std::string near_field(double v, int w) {
  const int k = rounded(v);
  if (k == INT32_MIN) return std::string(static_cast<std::size_t>(w), '*');
  return ffmt::I(k, w);
}

// Appends to a line: a number field, n blanks, a label right-aligned in w.
inline void put(std::string& line, const std::string& field) { line += field; }
inline void blanks(std::string& line, int n) { line.append(static_cast<std::size_t>(n), ' '); }
inline void label(std::string& line, std::string_view text, int w) { line += ffmt::A(text, w); }

// The blocks of a result file on the open unit.
void write_norm_table(int Unit, Kind kind, int NI);
void write_models(int Unit, Kind kind, int NI);
void write_data_block(int Unit, Kind kind, int NI, const COORDFUNC& Coord);

}  // namespace MOUTPUTEMO::detail
