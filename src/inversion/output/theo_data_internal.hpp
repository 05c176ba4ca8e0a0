// Helpers shared by the forward-data writers: number fields that widen when a
// value does not fit, a line builder that keeps numbers apart, and the noise.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "driver/fortran_format.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"

namespace MOUTPUTTHEODATA::detail {

// A field of `w` characters widened (one character at a time) until a finite
// value fits, so that a file never holds asterisks where a reader needs a number.
template <class Format>
std::string widened(Format format, double v, int w) {
  std::string f = format(v, w);
  if (!std::isfinite(v)) return f;
  while (f.find_first_not_of('*') == std::string::npos && w < 40) f = format(v, ++w);
  return f;
}

inline std::string sci(double v, int w, int d) {
  return widened([d](double x, int ww) { return ffmt::ES(x, ww, d); }, v, w);
}
inline std::string sci0(double v, int w, int d) {
  return widened([d](double x, int ww) { return ffmt::E(x, ww, d); }, v, w);
}
inline std::string fix(double v, int w, int d) {
  return widened([d](double x, int ww) { return ffmt::F(x, ww, d); }, v, w);
}
// A value read from a data file (a position, a spacing, a frequency) in Fw.d
// where that reads back as the value, else with as many more decimals (and
// as much more width) as it takes, at most d + 12.
inline std::string exact_fix(double v, int w, int d) {
  std::string f = fix(v, w, d);
  if (!std::isfinite(v)) return f;
  for (int more = 1; more <= 12; ++more) {
    const double back = std::strtod(f.c_str(), nullptr);
    if (std::fabs(back - v) <= 1e-13 * std::fabs(v)) break;
    f = fix(v, w + more, d + more);
  }
  return f;
}
inline std::string int_field(std::int64_t v, int w) {
  std::string f = ffmt::I(v, w);
  while (f.find_first_not_of('*') == std::string::npos) f = ffmt::I(v, ++w);
  return f;
}
// A code stored as a real, rounded half away from zero; a value that is not a
// finite 32-bit integer gives w asterisks (no undefined conversion).
inline std::string rounded_field(double v, int w) {
  if (!std::isfinite(v) || std::fabs(v) > 2147483647.0) return std::string(static_cast<std::size_t>(w), '*');
  return int_field(static_cast<std::int64_t>(std::round(v)), w);
}
inline int rounded(double v) {
  if (!std::isfinite(v) || std::fabs(v) > 2147483647.0) return INT32_MIN;
  return static_cast<int>(std::round(v));
}
// Truncated toward zero (orders of filters), with the same guard.
inline std::string truncated_field(double v, int w) {
  if (!std::isfinite(v) || std::fabs(v) > 2147483647.0) return std::string(static_cast<std::size_t>(w), '*');
  return int_field(static_cast<std::int64_t>(std::trunc(v)), w);
}

// One output line. num() appends a number field, with one blank in front when
// the field is full and the line does not already end in a blank.
class Line {
 public:
  Line& num(const std::string& field) {
    if (!s_.empty() && s_.back() != ' ' && !field.empty() && field.front() != ' ') s_ += ' ';
    s_ += field;
    return *this;
  }
  Line& text(std::string_view t) {
    s_ += t;
    return *this;
  }
  Line& blanks(int n) {
    s_.append(static_cast<std::size_t>(n), ' ');
    return *this;
  }
  const std::string& str() const { return s_; }

 private:
  std::string s_;
};

// The noise generator of one WRITETHEODATA call.
enum class NoiseRule {
  WhenOne,  // factor 1 + g s, only for AddNoise2Scr 1 and s >= 0
  Always,   // factor 1 + A g s for every datum, A = AddNoise2Scr
};

// Starts a writer's data lines: draws the seed on first use (TEM rounds
// 100 x seconds, the others truncate) and logs it when this writer applies noise.
void begin_noise(NoiseRule rule, bool round_seed);
// The value v of a datum with STD s after the writer's noise rule.
double noisy(NoiseRule rule, double v, double s);

// SetPar(r, ISet), DataTable(i, c) and the forward response of datum i.
inline double row(int r, int ISet) { return MDATA::Dat.SetPar(r, ISet); }
inline double col(int i, int c) { return MEMINV::DataTable(i, c); }
inline double fwd(int i) { return MEMINV::FwrData[static_cast<std::size_t>(i - 1)]; }

// A header line of codes: int 4 of each rounded SetPar row, `gap` blanks and the comment.
inline std::string codes_line(int ISet, std::initializer_list<int> rows, int gap, std::string_view comment) {
  Line l;
  for (int r : rows) l.num(rounded_field(row(r, ISet), 4));
  return l.blanks(gap).text(comment).str();
}

// The set's label line without trailing blanks.
std::string label(int ISet);

}  // namespace MOUTPUTTHEODATA::detail
