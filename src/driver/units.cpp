// Output units: the fixed unit numbers through which the program writes its
// console, log and result files.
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

// The names the connected units were opened with.
std::map<int, std::string>& names() {
  static std::map<int, std::string> n;
  return n;
}

struct Staged {
  std::string target;
  std::string temporary;
  bool failed = false;  // a forced failure (tests)
};

// Units opened by open_staged, with their target and temporary names.
std::map<int, Staged>& staged() {
  static std::map<int, Staged> s;
  return s;
}

struct Deferred {
  std::string path;
  Position position = Position::Rewind;
  Buffering buffering = Buffering::Block;
  bool failed = false;  // the file could not be opened at the first write
};

// Units connected by open_deferred whose file is not created yet.
std::map<int, Deferred>& deferred() {
  static std::map<int, Deferred> d;
  return d;
}

std::FILE* open_file(const std::string& path, Position position, Buffering buffering) {
  std::FILE* f = std::fopen(path.c_str(), position == Position::Append ? "a" : "w");
  if (f && buffering == Buffering::Line) std::setvbuf(f, nullptr, _IOLBF, BUFSIZ);
  return f;
}

// Closes the unit's stream and, for a staged unit, renames or removes its
// temporary. True when all writes, the close and the rename succeeded.
bool close_locked(int unit, bool create_deferred = true) {
  if (auto d = deferred().find(unit); d != deferred().end()) {
    // Closed before its first line: the file is created empty, as open()
    // would have left it; a unit connected anew drops it unwritten.
    bool good = !d->second.failed;
    if (good && create_deferred) {
      std::FILE* f = open_file(d->second.path, d->second.position, d->second.buffering);
      good = f != nullptr && std::fclose(f) == 0;
    }
    deferred().erase(d);
    names().erase(unit);
    return good;
  }
  auto it = table().find(unit);
  if (it == table().end()) return true;
  const bool failed = std::ferror(it->second) != 0;
  const bool closed = std::fclose(it->second) == 0;
  table().erase(it);
  names().erase(unit);
  bool good = closed && !failed;
  auto st = staged().find(unit);
  if (st != staged().end()) {
    good = good && !st->second.failed;
    if (good) good = std::rename(st->second.temporary.c_str(), st->second.target.c_str()) == 0;
    if (!good) std::remove(st->second.temporary.c_str());
    staged().erase(st);
  }
  return good;
}

std::FILE* stream_locked(int unit) {
  if (unit == kConsole) return stdout;
  if (unit == kErrorConsole) return stderr;
  auto it = table().find(unit);
  return it == table().end() ? nullptr : it->second;
}

// The stream to write to: a deferred unit's file is created here, at its first
// write.
std::FILE* write_stream_locked(int unit) {
  if (std::FILE* f = stream_locked(unit)) return f;
  auto d = deferred().find(unit);
  if (d == deferred().end() || d->second.failed) return nullptr;
  std::FILE* f = open_file(d->second.path, d->second.position, d->second.buffering);
  if (!f) {
    d->second.failed = true;
    return nullptr;
  }
  deferred().erase(d);
  table()[unit] = f;
  return f;
}

}  // namespace

bool open(int unit, const std::string& path, Position position, Buffering buffering) {
  if (unit == kConsole || unit == kErrorConsole) return false;
  std::lock_guard<std::mutex> g(table_lock());
  close_locked(unit, false);
  std::FILE* f = open_file(path, position, buffering);
  if (!f) return false;
  table()[unit] = f;
  names()[unit] = path;
  return true;
}

void open_deferred(int unit, const std::string& path, Position position, Buffering buffering) {
  if (unit == kConsole || unit == kErrorConsole) return;
  std::lock_guard<std::mutex> g(table_lock());
  close_locked(unit, false);
  deferred()[unit] = Deferred{path, position, buffering, false};
  names()[unit] = path;
}

bool good(int unit) {
  std::lock_guard<std::mutex> g(table_lock());
  if (auto d = deferred().find(unit); d != deferred().end()) return !d->second.failed;
  auto it = table().find(unit);
  return it == table().end() || std::ferror(it->second) == 0;
}

std::string name(int unit) {
  std::lock_guard<std::mutex> g(table_lock());
  auto it = names().find(unit);
  return it == names().end() ? std::string() : it->second;
}

std::string staged_name(const std::string& path) { return path + ".part"; }

bool open_staged(int unit, const std::string& path) {
  if (unit == kConsole || unit == kErrorConsole) return false;
  std::lock_guard<std::mutex> g(table_lock());
  close_locked(unit, false);
  const std::string temporary = staged_name(path);
  std::FILE* f = std::fopen(temporary.c_str(), "w");
  if (!f) return false;
  table()[unit] = f;
  names()[unit] = path;
  staged()[unit] = Staged{path, temporary, false};
  return true;
}

void discard_staged() {
  std::lock_guard<std::mutex> g(table_lock());
  while (!staged().empty()) {
    auto st = staged().begin();
    st->second.failed = true;  // removes the temporary, keeps the target
    close_locked(st->first);
  }
}

void fail_writes_for_tests(int unit) {
  std::lock_guard<std::mutex> g(table_lock());
  auto st = staged().find(unit);
  if (st != staged().end()) st->second.failed = true;
}

bool close(int unit) {
  std::lock_guard<std::mutex> g(table_lock());
  return close_locked(unit);
}

bool is_open(int unit) {
  std::lock_guard<std::mutex> g(table_lock());
  return stream_locked(unit) != nullptr || deferred().count(unit) != 0;
}

void write(int unit, std::string_view text) {
  std::lock_guard<std::mutex> g(table_lock());
  std::FILE* f = write_stream_locked(unit);
  if (f) std::fwrite(text.data(), 1, text.size(), f);
}

void write_line(int unit, std::string_view text) {
  std::lock_guard<std::mutex> g(table_lock());
  std::FILE* f = write_stream_locked(unit);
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
