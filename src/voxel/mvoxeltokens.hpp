// The values of a mesh or grid file as one list-directed stream over its
// lines: blanks, tabs and commas separate values, a read's values may run over
// any number of lines (blank lines passed), and what is left on the last line a
// read took is dropped when the next read starts.
//
// Numbers take the fast conversion first and the list-directed reader's rules
// (Fortran exponents "1.0D+00", a leading "+") only when it fails; an integer
// also reads from an integral real ("1.0", "1.0E+00"), as mesh writers store
// IDs as floats. Values that are not finite count as unreadable.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "driver/line_reader.hpp"
#include "driver/list_directed.hpp"
#include "driver/string_helpers.hpp"

namespace MVOXELINPUTOUTPUT {

class TTOKENSTREAM {
 public:
  explicit TTOKENSTREAM(ldio::LineReader& in) : in_(in) {}

  // The next value starts a new line (the rest of the current one is dropped).
  void start() { pos_ = line_.size(); }
  // The next value is the first of the line read last.
  void again() { pos_ = 0; }

  // The next line as text (a new read), cut at `width` characters; false at
  // the end of the file.
  bool line(std::string& text, std::size_t width) {
    if (!in_.next(line_)) return false;
    pos_ = line_.size();
    text = width > 0 && line_.size() > width ? line_.substr(0, width) : line_;
    return true;
  }

  // The next value as it stands (quotes removed); false at the end of the file.
  bool token(std::string_view& t) {
    for (;;) {
      while (pos_ < line_.size() && separator(line_[pos_])) ++pos_;
      if (pos_ < line_.size()) break;
      if (!in_.next(line_)) return false;
      pos_ = 0;
    }
    const char q = line_[pos_];
    if (q == '\'' || q == '"') {
      const std::size_t end = line_.find(q, pos_ + 1);
      const std::size_t stop = end == std::string::npos ? line_.size() : end;
      t = std::string_view(line_).substr(pos_ + 1, stop - pos_ - 1);
      pos_ = stop == line_.size() ? stop : stop + 1;
      return true;
    }
    const std::size_t first = pos_;
    while (pos_ < line_.size() && !separator(line_[pos_])) ++pos_;
    t = std::string_view(line_).substr(first, pos_ - first);
    return true;
  }

  // A word cut at `width` characters, lower-cased when `lower`.
  bool word(std::string& w, std::size_t width = 24, bool lower = true) {
    std::string_view t;
    if (!token(t)) return false;
    w.assign(t.substr(0, width));
    if (lower) LOWCASE(w);
    return true;
  }

  bool value(double& v) {
    std::string_view t;
    return token(t) && real(t, v);
  }
  bool value(int& v) {
    std::int64_t w = 0;
    if (!value(w) || w < std::numeric_limits<int>::min() || w > std::numeric_limits<int>::max()) return false;
    v = static_cast<int>(w);
    return true;
  }
  bool value(std::int64_t& v) {
    std::string_view t;
    if (!token(t)) return false;
    const std::from_chars_result r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec == std::errc() && r.ptr == t.data() + t.size()) return true;
    double d = 0.0;
    if (!real(t, d) || d != std::trunc(d) || !(std::fabs(d) < 9.2e18)) return false;
    v = static_cast<std::int64_t>(d);
    return true;
  }
  // The name of a FIELD array (a new read, case kept), METADATA blocks before
  // it passed over up to their empty line.
  bool array_name(std::string& name) {
    for (;;) {
      start();
      if (!word(name, 1024, false)) return false;
      std::string low = name.substr(0, 24);
      LOWCASE(low);
      if (low != "metadata") return true;
      std::string l;
      while (line(l, 0) && !ldio::blank_line(l)) {}
    }
  }

  // Passes over one value of any kind.
  bool skip() {
    std::string_view t;
    return token(t);
  }

  ldio::LineReader& reader() { return in_; }

 private:
  static bool separator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r'; }
  static bool real(std::string_view t, double& v) {
    const std::from_chars_result r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (!(r.ec == std::errc() && r.ptr == t.data() + t.size())) {
      ldio::ListReader one(t, ldio::ListReader::Mode::PathSafe);
      if (one.read(v) != ldio::Status::Ok) return false;
    }
    return std::isfinite(v);
  }

  ldio::LineReader& in_;
  std::string line_;
  std::size_t pos_ = 0;
};

}  // namespace MVOXELINPUTOUTPUT
