// Fortran edit descriptors as gfortran writes them.
//
// Rounding: the decimal digits come from the C library's exact conversion
// (snprintf), which rounds the exact binary value to nearest with ties to even,
// the same rule gfortran applies (0.125 in F5.2 gives " 0.12", 0.375 gives " 0.38").
#include "driver/fortran_format.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ffmt {
namespace {

std::string stars(int w) { return std::string(static_cast<std::size_t>(w > 0 ? w : 1), '*'); }

// Right-aligns `s` in a field of w characters (w == 0: the minimal field).
std::string right(const std::string& s, int w) {
  if (w == 0) return s;
  if (static_cast<int>(s.size()) > w) return stars(w);
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

// NaN and infinities for every real descriptor.
std::string non_finite(double v, int w) {
  if (std::isnan(v)) return (w == 0 || w >= 3) ? right("NaN", w) : stars(w);
  const bool neg = std::signbit(v);
  if (w == 0) return neg ? "-Inf" : "Inf";
  if (neg) {
    if (w >= 9) return right("-Infinity", w);
    if (w >= 4) return right("-Inf", w);
    return stars(w);
  }
  if (w >= 8) return right("Infinity", w);
  if (w >= 3) return right("Inf", w);
  return stars(w);
}

// The nsig significant digits of a >= 0 (rounded) and the exponent x with
// a ~ d1.d2d3... * 10**x. Zero gives nsig zeros and x = 0 (G edits zero as a
// value in [1, 10)).
void sig_digits(double a, int nsig, std::string& digits, int& x) {
  if (nsig < 1) nsig = 1;
  if (a == 0.0) {
    digits.assign(static_cast<std::size_t>(nsig), '0');
    x = 0;
    return;
  }
  std::string buf(static_cast<std::size_t>(nsig) + 16, '\0');
  std::snprintf(buf.data(), buf.size(), "%.*e", nsig - 1, a);
  digits.clear();
  const char* p = buf.c_str();
  for (; *p != 'e'; ++p)
    if (*p != '.') digits.push_back(*p);
  x = std::atoi(p + 1);
}

// The exponent part: default (e == 0) "E+dd", or "+ddd" for 99 < |x| <= 999;
// with e digits "E+0..d". Returns false when the exponent does not fit.
bool exponent_field(int x, int e, std::string& out) {
  const int ax = std::abs(x);
  const char sign = x < 0 ? '-' : '+';
  char buf[32];
  if (e == 0) {
    if (ax <= 99) std::snprintf(buf, sizeof buf, "E%c%02d", sign, ax);
    else if (ax <= 999) std::snprintf(buf, sizeof buf, "%c%03d", sign, ax);
    else return false;
  } else {
    int nd = 1;
    for (int t = ax; t >= 10; t /= 10) ++nd;
    if (nd > e) return false;
    const std::string num = std::to_string(ax);
    out = std::string("E") + sign + std::string(static_cast<std::size_t>(e - nd), '0') + num;
    return true;
  }
  out = buf;
  return true;
}

// Assembles sign, mantissa and exponent in w characters. A leading "0" of the
// mantissa (0.ddd forms) is dropped when the field is too narrow for it.
std::string assemble(bool neg, const std::string& mant, bool zero_optional, const std::string& expo, int w) {
  std::string s = (neg ? "-" : "") + mant + expo;
  if (w == 0) return s;
  if (static_cast<int>(s.size()) > w && zero_optional) s = (neg ? "-" : "") + mant.substr(1) + expo;
  return right(s, w);
}

// Ew.dEe with scale factor k (k = 0: plain E; k = 1: ES).
std::string e_edit(double v, int w, int d, int k, int e) {
  if (!std::isfinite(v)) return non_finite(v, w);
  const bool neg = std::signbit(v);
  const double a = std::fabs(v);
  const int nsig = k > 0 ? d + 1 : d + k;
  std::string dig;
  int x;
  sig_digits(a, nsig, dig, x);
  std::string mant;
  int xp;  // printed exponent
  if (k > 0) {
    mant = dig.substr(0, static_cast<std::size_t>(k)) + "." + dig.substr(static_cast<std::size_t>(k));
    xp = x - (k - 1);
  } else {
    mant = "0." + std::string(static_cast<std::size_t>(-k), '0') + dig;
    xp = x + 1 - k;
  }
  if (a == 0.0) xp = 0;
  std::string expo;
  if (!exponent_field(xp, e, expo)) return stars(w);
  return assemble(neg, mant, k <= 0, expo, w);
}

// Fw.d of an already rounded digit string "iii.fff" (no sign).
std::string f_assemble(bool neg, const std::string& s, int w, int d) {
  // A leading "0." (value below one) is optional; for d == 0 the zero is the only digit.
  const bool zero_optional = d > 0 && s.size() > 1 && s[0] == '0' && s[1] == '.';
  if (w == 0) return (neg ? "-" : "") + (zero_optional ? s.substr(1) : s);
  return assemble(neg, s, zero_optional, "", w);
}

std::string f_edit(double v, int w, int d) {
  if (!std::isfinite(v)) return non_finite(v, w);
  std::string buf(static_cast<std::size_t>(d > 0 ? d : 0) + 330, '\0');  // 309 integer digits at most
  const int len = std::snprintf(buf.data(), buf.size(), "%#.*f", d, std::fabs(v));
  buf.resize(static_cast<std::size_t>(len));
  return f_assemble(std::signbit(v), buf, w, d);
}

// Gw.dEe; the scale factor k applies to the E form only (list-directed output
// uses k = 1).
std::string g_edit(double v, int w, int d, int e, int k) {
  if (!std::isfinite(v)) return non_finite(v, w);
  std::string dig;
  int x;
  sig_digits(std::fabs(v), d, dig, x);
  const int kk = x + 1;  // value after rounding lies in [10**(kk-1), 10**kk)
  if (kk >= 0 && kk <= d) {
    const int n = e > 0 ? e + 2 : 4;
    if (w - n < 1) return stars(w);
    const std::string f = f_edit(v, w - n, d - kk);
    if (f[0] == '*') return stars(w);  // gfortran fills the whole field
    return f + std::string(static_cast<std::size_t>(n), ' ');
  }
  return e_edit(v, w, k > 0 ? d - 1 : d, k, e);
}

std::string int_digits(std::int64_t v, int m, bool& neg) {
  neg = v < 0;
  const std::uint64_t u = neg ? std::uint64_t(0) - static_cast<std::uint64_t>(v)
                              : static_cast<std::uint64_t>(v);
  std::string s = (u == 0 && m == 0) ? std::string() : std::to_string(u);
  if (m > 0 && static_cast<int>(s.size()) < m) s.insert(0, static_cast<std::size_t>(m) - s.size(), '0');
  return s;
}

}  // namespace

std::string I(std::int64_t v, int w) { return I(v, w, -1); }

std::string I(std::int64_t v, int w, int m) {
  bool neg;
  std::string s = int_digits(v, m, neg);
  if (neg) s.insert(0, 1, '-');
  if (w == 0) return s;
  return right(s, w);
}

std::string F(double v, int w, int d) { return f_edit(v, w, d); }
std::string E(double v, int w, int d, int e) { return e_edit(v, w, d, 0, e); }
std::string ES(double v, int w, int d, int e) { return e_edit(v, w, d, 1, e); }

namespace {

void append_scientific(std::string& line, double v, int w, int d, int lead, bool keep_letter) {
  line.append(static_cast<std::size_t>(lead), ' ');
  if (!std::isfinite(v) || d < 1 || d > 30 || w < 1 || w > 60) {
    line += ES(v, w, d);
    return;
  }
  // "[-]d.ddd" then "E", the sign and two or three digits; three drop the letter
  // (or widen the field by one where the letter is kept).
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%.*E", d, v);
  char* e = std::strchr(buf, 'E');
  const int digits = n - static_cast<int>(e - buf) - 2;
  if (digits == 3 && keep_letter && n <= w + 1) {
    ++w;
  } else if (digits == 3) {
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

}  // namespace

void append_ES(std::string& line, double v, int w, int d, int lead) {
  append_scientific(line, v, w, d, lead, false);
}

void append_ES_lettered(std::string& line, double v, int w, int d, int lead) {
  append_scientific(line, v, w, d, lead, true);
}

std::string PE(double v, int w, int d, int k, int e) {
  // kPEw.d: k digits before the point and d-k+1 after (k > 0), or |k| leading
  // zeros after the point and d+k significant digits (k <= 0).
  return e_edit(v, w, d, k, e);
}

std::string PF(double v, int w, int d, int k) {
  if (!std::isfinite(v)) return non_finite(v, w);
  // Value times 10**k rounded to d decimals: round |v| at d+k decimals, then
  // shift the point k places (exact in decimal).
  const int prec = d + k;
  if (prec < 0) return f_edit(v * std::pow(10.0, k), w, d);
  std::string s(static_cast<std::size_t>(prec) + 330, '\0');
  s.resize(static_cast<std::size_t>(std::snprintf(s.data(), s.size(), "%#.*f", prec, std::fabs(v))));
  const std::size_t dot = s.find('.');
  std::string digs = s.substr(0, dot) + s.substr(dot + 1);
  long p = static_cast<long>(dot) + k;
  if (p <= 0) {
    digs.insert(0, static_cast<std::size_t>(1 - p), '0');
    p = 1;
  }
  std::string ip = digs.substr(0, static_cast<std::size_t>(p));
  const std::string fp = digs.substr(static_cast<std::size_t>(p));
  const std::size_t nz = ip.find_first_not_of('0');
  ip = nz == std::string::npos ? "0" : ip.substr(nz);
  return f_assemble(std::signbit(v), ip + "." + fp, w, d);
}

std::string G(double v, int w, int d, int e) { return g_edit(v, w, d, e, 0); }

std::string A(std::string_view s, int w) {
  if (w <= 0) return std::string(s);
  if (static_cast<int>(s.size()) >= w) return std::string(s.substr(0, static_cast<std::size_t>(w)));
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + std::string(s);
}

std::string A(std::string_view s) { return std::string(s); }

std::string L(bool v, int w) {
  if (w < 1) w = 1;
  return std::string(static_cast<std::size_t>(w) - 1, ' ') + (v ? "T" : "F");
}

std::string X(int n) { return std::string(static_cast<std::size_t>(n > 0 ? n : 0), ' '); }

// gfortran list-directed items: integer(8) in 20 columns, integer(4) in 11,
// real(8) as 1PG25.17E3 (17 significant digits), logicals as "T"/"F", each after
// one blank. Character items follow one blank too; gfortran writes two
// consecutive character items without a blank between them, so such items
// should be passed as one string.
std::string list_item(std::int64_t v) { return " " + I(v, 20); }
std::string list_item(int v) { return " " + I(v, 11); }
std::string list_item(double v) { return " " + g_edit(v, 25, 17, 3, 1); }
std::string list_item(bool v) { return v ? " T" : " F"; }
std::string list_item(std::string_view s) { return " " + std::string(s); }
std::string list_item(const char* s) { return list_item(std::string_view(s)); }

}  // namespace ffmt
