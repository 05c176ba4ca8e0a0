// Fixed-length string helpers and the command line.
#include "driver/string_helpers.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include "driver/fortran_format.hpp"

int LNBLNK(std::string_view s) {
  const std::size_t p = s.find_last_not_of(' ');
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

void INT2STR(int i, std::string& s) {
  if (s.empty()) return;
  const int w = std::min(static_cast<int>(s.size()), 6);
  // The field text is padded on the left, so its leading blanks are dropped to left-justify it;
  // for 42 in a width of 6, four blanks go and "42" remains.
  std::string f = ffmt::I(i, w);
  const std::size_t k = f.find_first_not_of(' ');
  f = f.substr(k == std::string::npos ? f.size() : k);
  s.assign(s.size(), ' ');
  s.replace(0, f.size(), f);
}

std::string INT2STR(int i) {
  // The size of this buffer sets the field width in the other overload.
  std::string s(6, ' ');
  INT2STR(i, s);
  s.resize(static_cast<std::size_t>(LNBLNK(s)));
  return s;
}

void TRIM(std::string& s) {
  const std::size_t k = s.find_first_not_of(' ');
  if (k == std::string::npos || k == 0) return;
  // The length is taken before the erase, so the append can restore it: "  ab" becomes "ab  ".
  const std::size_t n = s.size();
  s.erase(0, k);
  s.append(n - s.size(), ' ');
}

void LOWCASE(std::string& s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

int FINDCHARLAST(std::string_view s, std::string_view c) {
  if (c.empty()) return 0;
  const std::size_t p = s.rfind(c[0]);
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

namespace {

// 0-based index of the dot of the recognised extension, or npos.
std::size_t extension_dot(std::string_view name) {
  // For "run.mod" d is 4 and w is 7, so the distance 3 is accepted; for "a.b/longname" d is 2 and
  // w is 12, so the dot belongs to a directory and is rejected.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return dot;
  const long d = static_cast<long>(dot) + 1;  // 1-based position of the dot
  const auto is_sep = [](char c) { return c == ' ' || c == ','; };
  const long n = static_cast<long>(name.size());
  long w = n;
  std::size_t i = 0;
  while (i < name.size() && is_sep(name[i])) ++i;
  if (i < name.size()) {
    std::size_t j = i;
    while (j < name.size() && !is_sep(name[j])) ++j;
    if (j < name.size()) w = static_cast<long>(j);  // 1-based position of the word's last character
  }
  // The subtraction must stay signed: in "my dir/run.mod" the first word ends at 2 and the dot is
  // at 11, and the resulting -9 has to pass the test.
  return w - d <= 4 ? dot : std::string_view::npos;
}

std::string replaced(std::string_view name, std::string_view x) {
  const std::string_view newext = x.substr(0, static_cast<std::size_t>(LNBLNK(x)));
  const std::size_t dot = extension_dot(name);
  const std::size_t keep = dot != std::string_view::npos ? dot : static_cast<std::size_t>(LNBLNK(name));
  std::string r(name.substr(0, keep));
  r.append(newext);
  return r;
}

}  // namespace

void EXTENSION(std::string_view name, std::string& ext) {
  const std::string e = EXTENSION(name);
  const std::size_t n = ext.size();
  ext.assign(n, ' ');
  ext.replace(0, std::min(n, e.size()), e, 0, std::min(n, e.size()));
}

std::string EXTENSION(std::string_view name) {
  const std::size_t dot = extension_dot(name);
  if (dot == std::string_view::npos) return {};
  // The dot itself is not blank, so LNBLNK(name) exceeds its index and the length cannot wrap.
  // Later words are included: "run.mod x" gives ".mod x".
  return std::string(name.substr(dot, static_cast<std::size_t>(LNBLNK(name)) - dot));
}

void NEWEXT1(std::string_view name, std::string& out, std::string_view x) {
  const std::string r = replaced(name, x);
  if (out.size() < r.size()) out.resize(r.size(), ' ');
  // Old text can remain behind the result: "a.log" written over "xxxxxxxx" leaves "a.logxxx".
  out.replace(0, r.size(), r);
}

std::string NEWEXT1(std::string_view name, std::string_view x) { return replaced(name, x); }

void NEWEXT(std::string& name, std::string_view x) {
  // The result is built apart from name, because the views read here may point into it.
  std::string r = replaced(name, x);
  if (r.size() < name.size()) r.resize(name.size(), ' ');
  name = std::move(r);
}

namespace {
// Guards cmd_args; the readers return copies, so nothing refers to the vector after the lock is
// released.
std::mutex cmd_mutex;
std::vector<std::string> cmd_args;
}  // namespace

void set_command_line(int argc, char** argv) {
  std::lock_guard<std::mutex> lock(cmd_mutex);
  cmd_args.assign(argv, argv + std::max(argc, 0));
}

std::string GETCMDLINE(int k) {
  std::lock_guard<std::mutex> lock(cmd_mutex);
  if (k < 0 || k >= static_cast<int>(cmd_args.size())) return {};
  return cmd_args[static_cast<std::size_t>(k)];
}

void GETCMDLINE(std::string& s, int k) {
  // This call takes cmd_mutex itself, and the mutex is not recursive, so it must not be held here.
  const std::string a = GETCMDLINE(k);
  const std::size_t n = s.size();
  s.assign(n, ' ');
  s.replace(0, std::min(n, a.size()), a, 0, std::min(n, a.size()));
}

int NCMDLINE() {
  std::lock_guard<std::mutex> lock(cmd_mutex);
  // An empty list is handled apart, since subtracting the program name would give -1.
  return cmd_args.empty() ? 0 : static_cast<int>(cmd_args.size()) - 1;
}
