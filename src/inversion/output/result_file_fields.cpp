/*
 * Appends a real number to a line as a right-aligned Fortran ES field, built in a local buffer,
 * with asterisks when it does not fit and ffmt::ES taking over for non-finite values and unusual
 * sizes.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/fortran_format.hpp"
#include "inversion/output/result_file_internal.hpp"

namespace MOUTPUTEMO::detail {

void append_es(std::string& line, double v, int w, int d, int lead) {
  line.append(static_cast<std::size_t>(lead), ' ');
  if (!std::isfinite(v) || d < 1 || d > 30 || w < 1 || w > 60) {
    line += ffmt::ES(v, w, d);
    return;
  }
  // "[-]d.ddd" then "E", the sign and two or three digits; three drop the letter.
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%.*E", d, v);
  char* e = std::strchr(buf, 'E');
  const int digits = n - static_cast<int>(e - buf) - 2;
  if (digits == 3) {
    // 1.50E-100 becomes 1.50-100; the byte count includes the terminating null.
    std::memmove(e, e + 1, static_cast<std::size_t>(n - (e - buf)));
    --n;
  }
  if (n > w || digits > 3) {
    line.append(static_cast<std::size_t>(w), '*');
    return;
  }
  line.append(static_cast<std::size_t>(w - n), ' ');
  line.append(buf, static_cast<std::size_t>(n));
}

}  // namespace MOUTPUTEMO::detail
