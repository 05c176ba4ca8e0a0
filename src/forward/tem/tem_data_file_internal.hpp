// Helpers shared by the parts of the transient data-file reader.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/line_reader.hpp"
#include "driver/list_directed.hpp"
#include "driver/merror.hpp"
#include "driver/string_helpers.hpp"
#include "driver/value_checks.hpp"

namespace tem_data_file {

inline constexpr std::size_t kNoCut = 0;
inline constexpr std::size_t kMessageCut = 255;  // header and filter messages

// Ends the run with `message` (trailing blanks removed), " Data file: " and the
// file name, cut at `cut` characters (kNoCut: not cut).
[[noreturn]] inline void fail(std::string_view message, std::string_view file, std::size_t cut = kNoCut) {
  std::string text = trimmed(message) + " Data file: " + trimmed(file);
  if (cut != kNoCut && text.size() > cut) text.resize(cut);
  MERROR::FATALEXIT(text, 1);
}

// n right-aligned in w columns; a number that needs more columns gets them,
// so a message never hides it behind asterisks.
inline std::string num(long n, int w) {
  std::string s = ffmt::I(n, w);
  return s.front() == '*' ? ffmt::I(n, 0) : s;
}

// Nearest integer, halves away from zero. Values beyond the int range (and
// NaN) give the smallest int, which matches no code, number or count.
inline int nint(double x) {
  if (!(std::fabs(x) < 2.0e9)) return std::numeric_limits<int>::min();
  return static_cast<int>(std::lround(x));
}

// Reads the items of `line` in order (a null value leaves its item unchanged);
// false when one is missing or bad, the items before it being set.
template <class... T>
bool read_items(const std::string& line, T&... items) {
  ldio::ListReader r(line);
  auto one = [&r](auto& v) {
    auto x = v;
    const ldio::Status s = r.read(x);
    if (s == ldio::Status::Ok) v = x;
    return s == ldio::Status::Ok || s == ldio::Status::Null;
  };
  return (one(items) && ...);
}

// The reals after the first `skip` items of `line`: exactly n of them, or false.
inline bool read_reals(const std::string& line, int skip, std::size_t n, std::vector<double>& out) {
  ldio::ListReader r(line);
  for (int k = 0; k < skip; ++k) {
    std::string tok;
    if (r.read(tok) != ldio::Status::Ok) return false;
  }
  out.clear();
  while (out.size() < n) {
    double v = 0.0;
    const ldio::Status s = r.read(v);
    if (s == ldio::Status::Ok) out.push_back(v);
    else return false;
  }
  return true;
}

// One chain line: NCutOff, then NCutOff pairs (order, cut-off in Hz). False
// when a value is missing, bad or not finite. `count_ok` checks the count
// before the pairs.
template <class CountOk>
bool chain_line(const std::string& line, int& ncut, std::vector<double>& order, std::vector<double>& cutoff,
                CountOk count_ok) {
  ncut = 0;
  if (!read_items(line, ncut)) return false;
  count_ok(ncut);
  std::vector<double> v;
  const std::size_t n = ncut > 0 ? static_cast<std::size_t>(ncut) : 0;
  if (!read_reals(line, 1, 2 * n, v)) return false;
  if (!value_checks::all_finite(v)) return false;
  order.resize(n);
  cutoff.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    order[i] = v[2 * i];
    cutoff[i] = v[2 * i + 1];
  }
  return true;
}

// A list-directed read "directly from the file" of items of several kinds:
// it begins on a new line and runs on into the following lines while items
// are missing. read() gives Ok (a null value or a "/" leaves the item
// unchanged), Bad, or EndRecord at the end of the file.
class FileRecord {
 public:
  explicit FileRecord(ldio::LineReader& unit) : unit_(unit) {}

  template <class T>
  ldio::Status read(T& v) {
    if (!started_) {
      started_ = true;
      if (!unit_.next(line_)) return ldio::Status::EndRecord;
      r_.emplace(line_);
      slash_ = ldio::has_slash(line_);
    }
    if (!r_) return ldio::Status::EndRecord;
    for (;;) {
      T x{};
      const ldio::Status s = r_->read(x);
      if (s == ldio::Status::Ok) v = x;
      if (s != ldio::Status::EndRecord) return s == ldio::Status::Null ? ldio::Status::Ok : s;
      if (slash_) return ldio::Status::Ok;
      if (!unit_.next(line_)) return ldio::Status::EndRecord;
      slash_ = ldio::has_slash(line_);
      r_->append(line_);
    }
  }

 private:
  ldio::LineReader& unit_;
  std::string line_;
  std::optional<ldio::ListReader> r_;
  bool started_ = false;
  bool slash_ = false;
};

}  // namespace tem_data_file
