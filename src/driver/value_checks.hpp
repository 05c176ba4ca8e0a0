// Value checks of the file readers: a value that the forward methods cannot
// compute with (NaN, an infinity, a zero or negative time, frequency or size)
// is refused where it is read, with a text naming its line of the file. Each
// reader appends its own file suffix (" FEM data file: <name>", ...).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace value_checks {

// True for a finite number larger than 0 (false for NaN and the infinities).
inline bool finite_positive(double v) { return v > 0.0 && std::isfinite(v); }

// True when every value is finite (no NaN, no infinity).
inline bool all_finite(std::span<const double> v) {
  for (double x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

// " in line <n> of the file" and `stop`, with n counted from 1. Readers whose
// file suffix begins with its own stop (". DC data file: ") pass "".
inline std::string at_line(int line, std::string_view stop = ".") {
  return " in line " + std::to_string(line) + " of the file" + std::string(stop);
}

// "<what> must be a finite number larger than 0 in line <n> of the file."
inline std::string not_positive(std::string_view what, int line, std::string_view stop = ".") {
  return std::string(what) + " must be a finite number larger than 0" + at_line(line, stop);
}

// "<what> must be a finite number in line <n> of the file."
inline std::string not_finite(std::string_view what, int line, std::string_view stop = ".") {
  return std::string(what) + " must be a finite number" + at_line(line, stop);
}

// "<what> must lie between <lo> and <hi> in line <n> of the file.", the bounds
// as the caller writes them (with their unit).
inline std::string not_within(std::string_view what, std::string_view lo, std::string_view hi, int line,
                              std::string_view stop = ".") {
  return std::string(what) + " must lie between " + std::string(lo) + " and " + std::string(hi) +
         at_line(line, stop);
}

// Largest absolute datum a data reader takes. With a relative STD s the
// variance (d s)^2 of linear data space overflows from |d| s = 1.3e154, and a
// datum far beyond any measured one leaves only a misfit of overflowing size
// to report; 1e100 keeps the variance finite for every STD up to 1e50.
inline constexpr double kMaxDatum = 1e100;

// True when |v| <= kMaxDatum (false for NaN).
inline bool datum_in_range(double v) { return std::abs(v) <= kMaxDatum; }

// "The absolute value of the datum must not exceed 1.0E+100 in line <n> of the file."
inline std::string datum_too_large(int line, std::string_view stop = ".") {
  return "The absolute value of the datum must not exceed 1.0E+100" + at_line(line, stop);
}

// A value as a message shows it: six significant digits ("0", "1e+06", "7.9").
inline std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// "<what> must not exceed <bound> in line <n> of the file."
inline std::string above(std::string_view what, std::string_view bound, int line,
                         std::string_view stop = ".") {
  return std::string(what) + " must not exceed " + std::string(bound) + at_line(line, stop);
}

// Number of distinct points among the points (xy[2k], xy[2k+1]), two points
// closer than sqrt(min_dist_sq) being one; counts no further than `enough`.
inline int distinct_points(std::span<const double> xy, double min_dist_sq, int enough) {
  int n = 0;
  for (std::size_t i = 0; i + 1 < xy.size() && n < enough; i += 2) {
    bool seen = false;
    for (std::size_t j = 0; j < i && !seen; j += 2) {
      const double dx = xy[i] - xy[j], dy = xy[i + 1] - xy[j + 1];
      seen = dx * dx + dy * dy < min_dist_sq;
    }
    if (!seen) ++n;
  }
  return n;
}

}  // namespace value_checks
