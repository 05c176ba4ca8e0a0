// List-directed input: the values of one record (one text line, possibly
// continued on following lines) read the way Fortran's READ(u,*) reads them.
//
// Blanks, tabs and commas separate values; "/" ends the record (the remaining
// items keep their values); "r*c" repeats c r times and "r*" skips r items;
// logicals accept T/F/.TRUE./.FALSE. (first letter after an optional dot,
// case-insensitive); strings may be quoted with ' or ". A trailing carriage
// return is stripped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ldio {

// Removes a trailing carriage return (files written on other systems).
std::string_view strip_cr(std::string_view line);

enum class Status {
  Ok,         // the item was read
  Null,       // a null value (",," or "r*"): the item keeps its value
  EndRecord,  // "/" was met or the record is exhausted
  Bad,        // the text is not a value of the requested kind
};

class ListReader {
 public:
  // PathSafe: "/" is an ordinary character (it ends neither a value nor the
  // record) and "r*c" is no repeat count, so file names with separators read
  // whole; formats that use neither feature read this way.
  enum class Mode { Standard, PathSafe };
  explicit ListReader(std::string_view record, Mode mode = Mode::Standard);

  // Appends another line to the record (for values continued on the next line).
  void append(std::string_view line);

  Status read(int& v);
  Status read(std::int64_t& v);
  Status read(double& v);
  Status read(float& v);
  Status read(bool& v);
  Status read(std::string& v);  // one value (quoted or up to the next separator)

  // True when no further value is left before the end of the record or "/".
  bool at_end();

  // The raw text of the token that gave the last Bad status.
  const std::string& last_token() const { return last_token_; }

 private:
  bool next_token(std::string& tok, bool& null_value);
  bool take(std::string& tok, bool& null_value);  // next item, repeats included
  // One numeric item: parse(token, v) converts an unquoted token, false when bad.
  template <class T, class Parse>
  Status read_number(T& v, Parse parse);

  std::string text_;
  std::size_t pos_ = 0;
  int repeat_left_ = 0;
  std::string repeat_value_;
  bool repeat_null_ = false;
  bool repeat_quoted_ = false;
  bool quoted_ = false;  // the last token was a quoted string
  bool ended_ = false;
  std::string last_token_;
  bool path_safe_ = false;
};

// Convenience: reads every value of `line` as doubles / ints (null values are
// left out). Returns nullopt when a value is bad; a record of more than
// `max_count` items (null items included) ends the run with a message.
std::optional<std::vector<double>> read_doubles(std::string_view line, std::size_t max_count);
std::optional<std::vector<int>> read_ints(std::string_view line, std::size_t max_count);

}  // namespace ldio
