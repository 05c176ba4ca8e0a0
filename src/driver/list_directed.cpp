// List-directed input as READ(u,*) reads it.
#include "driver/list_directed.hpp"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "driver/merror.hpp"
#include "driver/string_helpers.hpp"

namespace ldio {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool ends_token(char c) { return is_blank(c) || c == ',' || c == '/'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Rewrites a Fortran real constant for strtod: exponent letters D/Q become E,
// an exponent without letter ("1.5-3") gets one. Returns false for anything
// that is not [sign] digits [. digits] [exponent] or a NaN/Inf word.
bool normalise_real(const std::string& t, std::string& out) {
  std::size_t i = 0;
  out.clear();
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) out.push_back(t[i++]);
  std::string low = t.substr(i);
  LOWCASE(low);
  if (low == "inf" || low == "infinity" || low == "nan") {
    out += low;
    return true;
  }
  int ndig = 0;
  while (i < t.size() && is_digit(t[i])) {
    out.push_back(t[i++]);
    ++ndig;
  }
  if (i < t.size() && t[i] == '.') {
    out.push_back(t[i++]);
    while (i < t.size() && is_digit(t[i])) {
      out.push_back(t[i++]);
      ++ndig;
    }
  }
  if (ndig == 0) return false;
  if (i == t.size()) return true;
  const char c = t[i];
  if (c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q') {
    ++i;
  } else if (c != '+' && c != '-') {
    return false;
  }
  out.push_back('e');
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) out.push_back(t[i++]);
  int nexp = 0;
  while (i < t.size() && is_digit(t[i])) {
    out.push_back(t[i++]);
    ++nexp;
  }
  return nexp > 0 && i == t.size();
}

// A Fortran real constant through convert (strtod or strtof) on its normalised text.
template <class T, class Convert>
bool parse_real(const std::string& t, T& v, Convert convert) {
  std::string s;
  if (!normalise_real(t, s)) return false;
  char* end = nullptr;
  const T r = convert(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return false;
  v = r;  // an overflow gives an infinity, an underflow the nearest tiny value (as gfortran)
  return true;
}

bool parse_double(const std::string& t, double& v) {
  return parse_real(t, v, [](const char* s, char** end) { return std::strtod(s, end); });
}

bool parse_float(const std::string& t, float& v) {
  return parse_real(t, v, [](const char* s, char** end) { return std::strtof(s, end); });
}

bool parse_int64(const std::string& t, std::int64_t& v) {
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  if (i == t.size()) return false;
  std::uint64_t u = 0;
  const std::uint64_t limit = neg ? std::uint64_t(INT64_MAX) + 1 : std::uint64_t(INT64_MAX);
  for (; i < t.size(); ++i) {
    if (!is_digit(t[i])) return false;
    const std::uint64_t dgt = static_cast<std::uint64_t>(t[i] - '0');
    if (u > (limit - dgt) / 10) return false;
    u = u * 10 + dgt;
  }
  v = neg ? static_cast<std::int64_t>(std::uint64_t(0) - u) : static_cast<std::int64_t>(u);
  return true;
}

}  // namespace

std::string_view strip_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

ListReader::ListReader(std::string_view record, Mode mode)
    : text_(strip_cr(record)), path_safe_(mode == Mode::PathSafe) {}

void ListReader::append(std::string_view line) {
  text_.push_back(' ');
  text_.append(strip_cr(line));
}

// One item of the record. Separators: blanks, or one comma with optional blanks
// around it; a comma right after a separator (or at the start) is a null value.
// "/" ends the record. "r*c" gives c and leaves r-1 copies; "r*" gives r nulls.
bool ListReader::next_token(std::string& tok, bool& null_value) {
  tok.clear();
  null_value = false;
  quoted_ = false;
  while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
  if (pos_ >= text_.size()) return false;
  if (text_[pos_] == '/' && !path_safe_) {
    ended_ = true;
    return false;
  }
  if (text_[pos_] == ',') {
    ++pos_;
    null_value = true;
    return true;
  }
  // Repeat count: digits followed by '*'.
  int repeat = 1;
  std::size_t j = pos_;
  while (j < text_.size() && is_digit(text_[j])) ++j;
  if (!path_safe_ && j > pos_ && j < text_.size() && text_[j] == '*') {
    const long r = std::strtol(text_.substr(pos_, j - pos_).c_str(), nullptr, 10);
    if (r > 0 && r <= INT_MAX) {
      repeat = static_cast<int>(r);
      pos_ = j + 1;
      if (pos_ >= text_.size() || ends_token(text_[pos_])) null_value = true;
    }
  }
  if (!null_value) {
    const char q = text_[pos_];
    if (q == '\'' || q == '"') {
      // Quoted string; a doubled quote stands for one quote character.
      quoted_ = true;
      ++pos_;
      while (pos_ < text_.size()) {
        if (text_[pos_] == q) {
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == q) {
            tok.push_back(q);
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        tok.push_back(text_[pos_++]);
      }
    } else {
      const auto ends = [&](char c) { return path_safe_ ? is_blank(c) || c == ',' : ends_token(c); };
      while (pos_ < text_.size() && !ends(text_[pos_])) tok.push_back(text_[pos_++]);
    }
  }
  // Consume the separator that follows the value: blanks and at most one comma.
  while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
  if (pos_ < text_.size() && text_[pos_] == ',') ++pos_;
  if (repeat > 1) {
    repeat_left_ = repeat - 1;
    repeat_value_ = tok;
    repeat_null_ = null_value;
    repeat_quoted_ = quoted_;
  }
  return true;
}

bool ListReader::take(std::string& tok, bool& null_value) {
  if (repeat_left_ > 0) {
    --repeat_left_;
    tok = repeat_value_;
    null_value = repeat_null_;
    quoted_ = repeat_quoted_;
    return true;
  }
  if (ended_) return false;
  return next_token(tok, null_value);
}

bool ListReader::at_end() {
  if (repeat_left_ > 0) return false;
  if (ended_) return true;
  while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
  if (pos_ >= text_.size()) return true;
  if (text_[pos_] == '/' && !path_safe_) {
    ended_ = true;
    return true;
  }
  return false;
}

template <class T, class Parse>
Status ListReader::read_number(T& v, Parse parse) {
  std::string tok;
  bool null_value;
  if (!take(tok, null_value)) return Status::EndRecord;
  if (null_value) return Status::Null;
  if (quoted_ || !parse(tok, v)) {
    last_token_ = tok;
    return Status::Bad;
  }
  return Status::Ok;
}

Status ListReader::read(std::int64_t& v) { return read_number(v, parse_int64); }

Status ListReader::read(int& v) {
  return read_number(v, [](const std::string& t, int& out) {
    std::int64_t w = 0;
    if (!parse_int64(t, w) || w < INT_MIN || w > INT_MAX) return false;
    out = static_cast<int>(w);
    return true;
  });
}

Status ListReader::read(double& v) { return read_number(v, parse_double); }

Status ListReader::read(float& v) { return read_number(v, parse_float); }

Status ListReader::read(bool& v) {
  std::string tok;
  bool null_value;
  if (!take(tok, null_value)) return Status::EndRecord;
  if (null_value) return Status::Null;
  std::size_t i = (!tok.empty() && tok[0] == '.') ? 1 : 0;
  const char c = i < tok.size() ? tok[i] : '\0';
  if (!quoted_ && (c == 'T' || c == 't')) {
    v = true;
  } else if (!quoted_ && (c == 'F' || c == 'f')) {
    v = false;
  } else {
    last_token_ = tok;
    return Status::Bad;
  }
  return Status::Ok;
}

Status ListReader::read(std::string& v) {
  std::string tok;
  bool null_value;
  if (!take(tok, null_value)) return Status::EndRecord;
  if (null_value) return Status::Null;
  v = tok;
  return Status::Ok;
}

namespace {
// Every item of the record, up to max_count items (a null item counts and is
// left out). A repeat gives only the items asked for, so a huge count costs
// neither memory nor time; a record with more items is refused.
template <class T>
std::optional<std::vector<T>> read_all(std::string_view line, std::size_t max_count) {
  ListReader r(line);
  std::vector<T> out;
  for (std::size_t items = 0;; ++items) {
    if (items == max_count) {
      if (r.at_end()) break;
      std::string shown(strip_cr(line).substr(0, 80));
      MERROR::FATALERROR(
          "More than " + std::to_string(max_count) + " values in the list-directed record: " + shown, 1);
    }
    T v{};
    const Status s = r.read(v);
    if (s == Status::EndRecord) break;
    if (s == Status::Bad) return std::nullopt;
    if (s == Status::Ok) out.push_back(v);
  }
  return out;
}
}  // namespace

std::optional<std::vector<double>> read_doubles(std::string_view line, std::size_t max_count) {
  return read_all<double>(line, max_count);
}
std::optional<std::vector<int>> read_ints(std::string_view line, std::size_t max_count) {
  return read_all<int>(line, max_count);
}

}  // namespace ldio
