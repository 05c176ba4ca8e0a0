// Helpers shared by the DC and spectral IP data-file readers.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>

#include "driver/line_reader.hpp"
#include "driver/list_directed.hpp"
#include "driver/merror.hpp"
#include "driver/string_helpers.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mtmodid.hpp"

namespace electrical_data_file {

// Rows of Dat.SetPar of an electrical set.
inline constexpr int kSType = 1;      // source type
inline constexpr int kDistMin = 4;    // smallest electrode distance
inline constexpr int kDistMax = 5;    // largest electrode distance below kInfinite
inline constexpr int kTimeMin = 6;    // earliest gate time (DC/IP) or lowest frequency (SIP)
inline constexpr int kTimeMax = 7;    // latest gate time or highest frequency
inline constexpr int kMidPoint = 21;  // output mid-point
inline constexpr int kTransIn = 22;   // input data transform
inline constexpr int kTransOut = 23;  // output data transform
inline constexpr int kTransInv = 24;  // inversion data transform

inline constexpr double kInfinite = 1e5;  // a distance this large stands for an electrode at infinity
inline const double kMinHorizontal = double(1.5e-4f);  // zero horizontal distance of electrodes with depth

// Ends the run with `message` (trailing blanks removed), `kind` (". DC data
// file: ", ". SIP data file: ") and the trimmed file name, cut at `cut`
// characters (0: not cut).
[[noreturn]] inline void fail(std::string_view message, std::string_view kind, std::string_view file,
                              std::size_t cut = 0) {
  std::string text = trimmed(message) + std::string(kind) + trimmed(file);
  if (cut != 0 && text.size() > cut) text.resize(cut);
  MERROR::FATALEXIT(text, 1);
}

// The conversion modes of the DC and DC/IP data: 0 (to apparent resistivity)
// or 1 (back). Fatal otherwise, naming the set.
inline void check_conversion_mode(int Set, int Mode) {
  if (Mode != 0 && Mode != 1) {
    std::string n = std::to_string(Set);
    if (n.size() < 3) n.insert(0, 3 - n.size(), ' ');
    MERROR::FATALEXIT("Wrong setting of Mode, must be 0 or 1, DCP dataset " + n, 1);
  }
}

// Reads the first n reals of `line` into v[0..n-1]; false when one is missing,
// null, bad or cut off by "/".
inline bool read_values(std::string_view line, std::size_t n, double* v) {
  ldio::ListReader r(line);
  for (std::size_t k = 0; k < n; ++k)
    if (r.read(v[k]) != ldio::Status::Ok) return false;
  return true;
}

// True when distances AM, MB, AN, NB (m; kInfinite or more: an electrode at
// infinity) put M and N on one equipotential of A and B: 1/AM - 1/MB - 1/AN +
// 1/NB vanishes (within 1e-9 of its terms; not with two electrodes at one
// point or every distance infinite, which the readers refuse as such).
inline bool null_array(const std::array<double, 4>& d) {
  double g = 0.0, size = 0.0;
  for (int k = 0; k < 4; ++k) {
    const double t = d[static_cast<std::size_t>(k)] >= kInfinite ? 0.0 : 1.0 / d[static_cast<std::size_t>(k)];
    g += (k == 0 || k == 3) ? t : -t;
    size += std::fabs(t);
  }
  return size > 0.0 && std::isfinite(size) && std::fabs(g) <= 1e-9 * size;
}

// Makes room for datum row i of the per-datum work arrays.
inline void reserve_row(int i) {
  while (i > MEMINV::NMaxData) MEMINV::MEMINVINCREASEMEMORY();
}

// True when the model of set `set` is two-dimensional (a model number outside
// the descriptor table counts as layered).
inline bool model_is_2d(int set) {
  const int m = MDATA::Dat.SetModel(1, set);
  const auto& ids = MTMODID::ModTypeID;
  return m >= 1 && m <= static_cast<int>(ids.size()) && ids[static_cast<std::size_t>(m - 1)].Is2D;
}

// Checks the filter-count line (cut at `width`) and steps back over it, so the
// filter reader reads it again: an integer, and no number after it (a number
// there would be the front-gate form of the transient files, which the filter
// reader would take as its switch). Calls `fail(true)` for a missing or bad
// count, `fail(false)` for the front-gate form.
template <class Fail>
void filter_count_line(ldio::LineReader& unit, std::size_t width, Fail fail) {
  std::string line;
  int nfilters = 0;
  if (!unit.next(line, width)) fail(true);
  ldio::ListReader r(line);
  if (r.read(nfilters) != ldio::Status::Ok) fail(true);
  double x = 0.0;
  ldio::Status s;
  while ((s = r.read(x)) == ldio::Status::Null) {}
  if (s == ldio::Status::Ok) fail(false);
  unit.back();
}

}  // namespace electrical_data_file
