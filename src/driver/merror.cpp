// The one error exit of the program and the run's log destinations.
#include "driver/merror.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "driver/run_lock.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"

namespace MERROR {

int LogUnit = units::kConsole;
int IteUnit = 0;
std::string ErrFile;

namespace {

std::mutex& handler_lock() {
  static std::mutex m;
  return m;
}

TestHandler& handler() {
  static TestHandler h;
  return h;
}

bool err_file_known() { return !trimmed(ErrFile).empty(); }

std::once_flag& exit_once() {
  static std::once_flag f;
  return f;
}

// Writes the ".err" file and ends the process; the writing runs once for the
// whole process. The end is std::_Exit after the once-callable has returned:
// exit handlers would destroy the unit table while other threads still write
// to it, and ending inside the callable leaves its lock held for good.
[[noreturn]] void end_run(std::string_view msg, int level) {
  const bool with_fatal_line = level == 1;
  bool ending = false;
  std::call_once(exit_once(), [&] {
    ending = true;
    // The ".err" lines go to standard error too, so that a user at a terminal or
    // a script's log sees why the run stopped (standard output stays as it was).
    const auto write_err = [&](int unit) {
      units::write_line(unit, msg);
      if (with_fatal_line) units::write_line(unit, kFatalLine);
    };
    if (err_file_known()) {
      const std::string name = trimmed(ErrFile);
      if (units::open(kErrFileUnit, name, units::Position::Rewind)) {
        write_err(kErrFileUnit);
        units::close(kErrFileUnit);
      }
    }
    write_err(units::kErrorConsole);
    units::flush_all();
  });
  if (ending) std::_Exit(1);
  // Another thread is ending the process: wait for it.
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

void FATALERROR(std::string_view message, int level) {
  const std::string msg = trimmed(message);
  units::write_line(LogUnit, "");
  switch (level) {
    case 1:
    case 4:
      units::write_line(LogUnit, msg);
      if (level == 1) units::write_line(LogUnit, kFatalLine);
      break;
    case 2:
      units::write_line(LogUnit, msg);
      units::write_line(LogUnit, kErrorLine);
      return;
    case 3: units::write_line(LogUnit, msg); return;
    case 5: break;
    default: return;
  }
  // A half-written staged file must not replace its target; the run's lock
  // file goes with the run.
  units::discard_staged();
  run_lock::release();
  TestHandler h;
  {
    std::lock_guard<std::mutex> g(handler_lock());
    h = handler();
  }
  if (h) {
    h(msg, level);
    return;
  }
  end_run(msg, level);
}

void FATALEXIT(std::string_view message, int level) {
  FATALERROR(message, level);
  throw FatalError(trimmed(message), level);  // reached only if a test handler returns
}

namespace {

std::string write_error(const std::string& name) { return "Error writing file " + name; }

}  // namespace

void check_run_logs() {
  if (LogUnit == kLogFileUnit && !units::good(kLogFileUnit)) {
    const std::string name = units::name(kLogFileUnit);
    LogUnit = units::kConsole;
    FATALEXIT(write_error(name), 1);
  }
  if (IteUnit == kIteFileUnit && !units::good(kIteFileUnit))
    FATALEXIT(write_error(units::name(kIteFileUnit)), 1);
}

void close_run_logs() {
  check_run_logs();
  if (LogUnit == kLogFileUnit) {
    const std::string name = units::name(kLogFileUnit);
    LogUnit = units::kConsole;
    if (!units::close(kLogFileUnit)) FATALEXIT(write_error(name), 1);
  }
  if (IteUnit == kIteFileUnit) {
    const std::string name = units::name(kIteFileUnit);
    IteUnit = 0;
    if (!units::close(kIteFileUnit)) FATALEXIT(write_error(name), 1);
  }
}

void REMOVESTALEERRFILE() {
  if (!err_file_known()) return;
  std::remove(trimmed(ErrFile).c_str());
}

void set_test_handler(TestHandler h) {
  std::lock_guard<std::mutex> g(handler_lock());
  handler() = std::move(h);
}

TestHandler test_handler() {
  std::lock_guard<std::mutex> g(handler_lock());
  return handler();
}

void install_throwing_handler() {
  set_test_handler([](const std::string& m, int lvl) { throw FatalError(m, lvl); });
}

}  // namespace MERROR
