// Line-by-line text input of the model and data files.
#include "driver/line_reader.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include "driver/merror.hpp"
#include "driver/paths.hpp"

namespace ldio {

std::string long_line_message(std::string_view name, int line) {
  return "Line " + std::to_string(line) + " of file " + std::string(name) + " is longer than " +
         std::to_string(kMaxLineLength) + " characters";
}

bool open_regular(std::ifstream& in, std::string_view path) {
  const std::string name = paths::native(path);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(name, ec)) return false;
  in.open(name);
  return in.is_open();
}

LineReader::LineReader(std::string_view path)
    : own_(std::make_unique<std::ifstream>()), in_(own_.get()), name_(paths::native(path)) {
  open_failed_ = !open_regular(*own_, path);
}

LineReader::LineReader(std::istream& in, std::string_view name) : in_(&in), name_(name) {}

bool LineReader::read_line() {
  // At most kMaxLineLength + 1 characters are stored: a line's carriage return
  // fits, and a buffer filled without the line's end is a line too long.
  if (buf_.empty()) buf_.resize(kMaxLineLength + 2);
  in_->getline(buf_.data(), std::streamsize(buf_.size()));
  const std::streamsize got = in_->gcount();
  if (in_->fail()) {
    if (got == 0) return false;  // the end of the file (or of a broken stream)
    MERROR::FATALEXIT(long_line_message(name_, line_ + 1), 1);
  }
  // getline counts the line feed it took; a last line without one has none.
  const std::size_t stored = std::size_t(in_->eof() ? got : got - 1);
  last_.assign(buf_.data(), stored);
  if (!last_.empty() && last_.back() == '\r') last_.pop_back();
  if (last_.size() > kMaxLineLength) MERROR::FATALEXIT(long_line_message(name_, line_ + 1), 1);
  return true;
}

bool LineReader::next(std::string& line, std::size_t width) {
  if (stepped_back_) {
    stepped_back_ = false;
  } else {
    if (!is_open() || !read_line()) {
      last_.clear();
      line.clear();
      return false;
    }
  }
  ++line_;
  line.assign(last_, 0, width == kWholeLine ? std::string::npos : width);
  return true;
}

bool LineReader::may_hold(std::int64_t count) {
  if (count <= std::int64_t(kMaxLineLength)) return true;
  if (!is_open()) return false;
  // A line stepped back over is still to be read.
  const std::int64_t stepped = stepped_back_ ? std::int64_t(last_.size()) + 1 : 0;
  // Once the last line has been read to the end of the file, no bytes follow
  // (tellg fails on a stream at its end).
  if (in_->eof()) return count <= stepped / 2 + 1;
  const std::istream::pos_type here = in_->tellg();
  if (here == std::istream::pos_type(-1)) return false;
  in_->seekg(0, std::ios::end);
  const std::istream::pos_type end = in_->tellg();
  in_->seekg(here);
  if (end == std::istream::pos_type(-1)) return false;
  const std::int64_t rest = std::int64_t(end - here) + stepped;
  return count <= rest / 2 + 1;
}

void LineReader::back() {
  if (stepped_back_ || line_ == 0) return;
  stepped_back_ = true;
  --line_;
}

void LineReader::end_section(std::string_view ended_by) {
  const std::size_t first = ended_by.find_first_not_of(" \t");
  bool dollar_seen = first != std::string_view::npos && ended_by[first] == '$';
  std::string line;
  while (next(line)) {
    if (blank_line(line)) continue;
    const std::size_t p = line.find_first_not_of(" \t");
    if (!dollar_seen && line[p] == '$') {
      dollar_seen = true;
      continue;
    }
    back();
    return;
  }
}

bool blank_line(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

bool has_slash(std::string_view text) {
  char quote = 0;
  for (const char c : text) {
    if (quote != 0) {
      if (c == quote) quote = 0;  // a doubled quote closes and reopens: same result
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '/') {
      return true;
    }
  }
  return false;
}

}  // namespace ldio
