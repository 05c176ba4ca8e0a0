#include "driver/units.hpp"

#include <cstdio>
#include <map>
#include <mutex>

namespace units {
namespace {

std::mutex& table_lock() {
  static std::mutex m;
  return m;
}

std::map<int, std::FILE*>& table() {
  static std::map<int, std::FILE*> t;
  return t;
}

std::FILE* stream_locked(int unit) {
  if (unit == kConsole) return stdout;
  if (unit == kErrorConsole) return stderr;
  auto it = table().find(unit);
  return it == table().end() ? nullptr : it->second;
}

}  // namespace

bool open(int unit, const std::string& path, Position position) {
  if (unit == kConsole || unit == kErrorConsole) return false;
  std::lock_guard<std::mutex> g(table_lock());
  auto it = table().find(unit);
  if (it != table().end()) {
    std::fclose(it->second);
    table().erase(it);
  }
  std::FILE* f = std::fopen(path.c_str(), position == Position::Append ? "a" : "w");
  if (!f) return false;
  table()[unit] = f;
  return true;
}

bool close(int unit) {
  std::lock_guard<std::mutex> g(table_lock());
  auto it = table().find(unit);
  if (it == table().end()) return true;
  const bool failed = std::ferror(it->second) != 0;
  const bool closed = std::fclose(it->second) == 0;
  table().erase(it);
  return closed && !failed;
}

bool is_open(int unit) {
  std::lock_guard<std::mutex> g(table_lock());
  return stream_locked(unit) != nullptr;
}

void write(int unit, std::string_view text) {
  std::lock_guard<std::mutex> g(table_lock());
  std::FILE* f = stream_locked(unit);
  if (f) std::fwrite(text.data(), 1, text.size(), f);
}

void write_line(int unit, std::string_view text) {
  std::lock_guard<std::mutex> g(table_lock());
  std::FILE* f = stream_locked(unit);
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fputc('\n', f);
}

void flush(int unit) {
  std::lock_guard<std::mutex> g(table_lock());
  if (std::FILE* f = stream_locked(unit)) std::fflush(f);
}

void flush_all() {
  std::lock_guard<std::mutex> g(table_lock());
  std::fflush(stdout);
  std::fflush(stderr);
  for (auto& [u, f] : table()) std::fflush(f);
}

}  // namespace units
