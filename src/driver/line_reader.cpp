// Line-by-line text input of the model and data files.
#include "driver/line_reader.hpp"

#include "driver/paths.hpp"

namespace ldio {

LineReader::LineReader(std::string_view path)
    : own_(std::make_unique<std::ifstream>(paths::native(path))), in_(own_.get()) {
  open_failed_ = !*own_;
}

LineReader::LineReader(std::istream& in) : in_(&in) {}

bool LineReader::next(std::string& line, std::size_t width) {
  if (stepped_back_) {
    stepped_back_ = false;
  } else {
    if (!is_open() || !std::getline(*in_, last_)) {
      last_.clear();
      line.clear();
      return false;
    }
    if (!last_.empty() && last_.back() == '\r') last_.pop_back();
  }
  ++line_;
  line.assign(last_, 0, width == kWholeLine ? std::string::npos : width);
  return true;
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
