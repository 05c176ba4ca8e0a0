// Fortran edit descriptors, reproduced exactly as gfortran writes them.
//
// Each function returns the field of exactly `w` characters (asterisks when the
// value does not fit). Exponent fields follow gfortran: "E+03"; for |exponent|
// above 99 the letter is dropped ("+100"). NaN and infinities print right-aligned
// as "NaN", "Infinity"/"Inf" (with sign) as gfortran does for the width.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ffmt {

std::string I(std::int64_t v, int w);               // Iw
std::string I(std::int64_t v, int w, int m);        // Iw.m (at least m digits)
std::string F(double v, int w, int d);              // Fw.d (scale factor 0)
std::string E(double v, int w, int d, int e = 0);   // Ew.d / Ew.dEe, 0.ddd form
std::string ES(double v, int w, int d, int e = 0);  // ESw.d scientific: d.ddd
// Appends `lead` blanks and ES(v, w, d) to the line, without temporaries (the
// result and matrix files write millions of these fields).
void append_ES(std::string& line, double v, int w, int d, int lead = 0);
// append_ES, but a three-digit exponent keeps its letter in a field one wider
// ("1.00000000E+100"): for files that other programs read as numbers.
void append_ES_lettered(std::string& line, double v, int w, int d, int lead = 0);
std::string PE(double v, int w, int d, int k = 1, int e = 0);  // kPEw.d
std::string PF(double v, int w, int d, int k);                 // kPFw.d (value times 10**k)
std::string G(double v, int w, int d, int e = 0);              // Gw.d
std::string A(std::string_view s, int w);                      // Aw: right-aligned pad / left cut as Fortran
std::string A(std::string_view s);                             // A: the string as it is
std::string L(bool v, int w);                                  // Lw
std::string X(int n);                                          // nX: n blanks

// List-directed output (WRITE(u,*)): each item exactly as gfortran writes it,
// with the blank that separates it from the previous item.
std::string list_item(std::int64_t v);
std::string list_item(int v);
std::string list_item(double v);
std::string list_item(bool v);
std::string list_item(std::string_view s);
std::string list_item(const char* s);  // (without it a literal would pick the bool overload)
// Two consecutive character items: gfortran writes them with no blank between,
// so pass them as one string.

}  // namespace ffmt
