// Helpers shared by the DC and spectral IP data-file readers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "driver/list_directed.hpp"
#include "driver/merror.hpp"
#include "driver/string_helpers.hpp"
#include "model/meminv.hpp"

namespace electrical_data_file {

// Ends the run with `message` (trailing blanks removed), `kind` (". DC data
// file: ", ". SIP data file: ") and the trimmed file name, cut at `cut`
// characters (0: not cut).
[[noreturn]] inline void fail(std::string_view message, std::string_view kind, std::string_view file,
                              std::size_t cut = 0) {
  std::string text = trimmed(message) + std::string(kind) + trimmed(file);
  if (cut != 0 && text.size() > cut) text.resize(cut);
  MERROR::FATALEXIT(text, 1);
}

// Reads the first n reals of `line` into v[0..n-1]; false when one is missing,
// null, bad or cut off by "/".
inline bool read_values(std::string_view line, std::size_t n, double* v) {
  ldio::ListReader r(line);
  for (std::size_t k = 0; k < n; ++k)
    if (r.read(v[k]) != ldio::Status::Ok) return false;
  return true;
}

// Makes room for datum row i of the per-datum work arrays.
inline void reserve_row(int i) {
  while (i > MEMINV::NMaxData) MEMINV::MEMINVINCREASEMEMORY();
}

}  // namespace electrical_data_file
