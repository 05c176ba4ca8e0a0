// Line-by-line text input of the model and data files: every reader takes its
// file (or the ".da2" stream of a ".mo2" job, which the input stage owns and
// hands over open) through one LineReader.
//
// A line comes without its trailing carriage return and is cut at the width
// the caller gives (kWholeLine: not cut). Lines are counted from 1, so a
// reader's message can name the line. One line can be stepped back, so a
// reader may look at a line and leave it to the next reader. A list-directed
// read "directly from the file" starts on a new line and runs on into the
// following lines while values are missing.
//
// A file is opened only when it is an existing regular file (a directory or a
// device opens as a stream but holds no lines). A line longer than
// kMaxLineLength characters is never read whole: the run ends through the fatal
// exit naming the file and the line, so neither a runaway line nor a file that
// never ends one can exhaust memory.
//
// One LineReader per file and thread; it is not shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <istream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/list_directed.hpp"

namespace ldio {

inline constexpr std::size_t kWholeLine = 0;  // width: the line is not cut

// The longest line any input file may hold (characters, without its line end):
// far beyond the longest line a format asks for.
inline constexpr std::size_t kMaxLineLength = 65536;

// "Line <n> of file <name> is longer than 65536 characters": the fatal exit's
// message for an over-long line.
std::string long_line_message(std::string_view name, int line);

// Opens `in` on the named file ("/" and "\" separators accepted) when it is an
// existing regular file; false (and `in` not open) otherwise.
bool open_regular(std::ifstream& in, std::string_view path);

class LineReader {
 public:
  // Opens the named file ("/" and "\" separators both accepted) when it is an
  // existing regular file; is_open() tells whether that worked.
  explicit LineReader(std::string_view path);
  // Reads from a stream that the caller owns and keeps open; `name` is the
  // file's name in the message on an over-long line.
  explicit LineReader(std::istream& in, std::string_view name = {});

  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  bool is_open() const { return in_ != nullptr && !open_failed_; }

  // The next line, cut at `width` characters. False at the end of the file
  // (then `line` is empty and the count does not change). A line longer than
  // kMaxLineLength ends the run (long_line_message).
  bool next(std::string& line, std::size_t width = kWholeLine);

  // Steps back over the line that next() returned last: the following next()
  // returns it again (cut at that call's width). One step only: a second
  // back() before the next next() does nothing.
  void back();

  // Number of the line that next() returned last (1-based; 0 before the first).
  int line_number() const { return line_; }

  // False when `count` values cannot be in the rest of the file, a value taking
  // at least two characters (a digit and the blank or line end after it).
  // Readers check a count from the file with it before the count sizes
  // anything. Up to kMaxLineLength values always pass (sizing them is harmless,
  // and a short file then ends at the first value missing, with the reader's
  // own message). A larger count fails when the stream cannot tell its size
  // (at the end of the file no bytes follow).
  bool may_hold(std::int64_t count);

  // List-directed read of targets.size() values as READ(u,*) does it: the
  // values start on a new line and run on into the following lines while some
  // are missing; a null value or a "/" leaves its targets unchanged; text after
  // the last value of the last line is ignored. Each line is cut at `width`.
  // Status Ok, Bad (an unreadable value; line_number() names its line) or
  // EndRecord (the file ended first).
  template <class T>
  Status read_list(std::span<T* const> targets, std::size_t width = kWholeLine);

  // Ends one section of a stream of sections (".da2"). `ended_by` is the line
  // that ended the section's data (blank, or "$" after leading blanks). The
  // blank lines after it and, unless `ended_by` was the "$" line, one "$"
  // line belong to the end; the first line of any other kind stays unread. At
  // the end of the file nothing is left to skip.
  void end_section(std::string_view ended_by);

 private:
  // Reads the next line into last_ (false at the end of the file).
  bool read_line();

  std::unique_ptr<std::ifstream> own_;
  std::istream* in_ = nullptr;
  std::string name_;       // the file's name, for the over-long line message
  std::vector<char> buf_;  // kMaxLineLength + 2 characters, once the first line is read
  bool open_failed_ = false;
  std::string last_;  // the whole line that next() returned last
  bool stepped_back_ = false;
  int line_ = 0;
};

// Where a data-set reader reads from: the open ".da2" stream of a ".mo2" job
// when one is given, otherwise the set's own file, opened here.
class SetSource {
 public:
  SetSource(LineReader* da2, std::string_view file)
      : own_(da2 != nullptr ? nullptr : std::make_unique<LineReader>(file)), unit_(own_ ? *own_ : *da2) {}

  bool own_file() const { return own_ != nullptr; }
  bool is_open() const { return unit_.is_open(); }
  LineReader& unit() { return unit_; }
  // Ends the set's section of the ".da2" stream (LineReader::end_section);
  // nothing for an own file.
  void end(std::string_view ended_by) {
    if (!own_) unit_.end_section(ended_by);
  }

 private:
  std::unique_ptr<LineReader> own_;
  LineReader& unit_;
};

// True when `line` is blank (blanks and tabs only, or empty).
bool blank_line(std::string_view line);

// True when the list-directed record `text` holds a "/" outside quotes.
bool has_slash(std::string_view text);

template <class T>
Status LineReader::read_list(std::span<T* const> targets, std::size_t width) {
  std::string line;
  if (!next(line, width)) return Status::EndRecord;
  ListReader r(line);
  bool slash = has_slash(line);
  for (std::size_t k = 0; k < targets.size();) {
    T v{};
    const Status s = r.read(v);
    if (s == Status::Ok) {
      *targets[k++] = v;
    } else if (s == Status::Null) {
      ++k;
    } else if (s == Status::Bad) {
      return Status::Bad;
    } else {  // the record is exhausted
      if (slash) return Status::Ok;
      if (!next(line, width)) return Status::EndRecord;
      slash = has_slash(line);
      r.append(line);
    }
  }
  return Status::Ok;
}

}  // namespace ldio
