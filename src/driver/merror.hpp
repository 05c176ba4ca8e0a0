// The one error exit of the program and the run's log destinations.
//
// Units: 6 console, 0 error console, 14 the ".log" file, 15 the ".ite" file and,
// once the exit opens it, the ".err" file (opening it replaces the ".ite"
// connection; the program ends right after).
//
// Levels of FATALERROR:
//   1  log: message + "Fatal error in program Terrasond"; ".err": the same; ends (status 1)
//   2  log: message + "Error in program Terrasond!"; returns
//   3  log: message; returns
//   4  log: message; ".err": message; ends (status 1)
//   5  ".err": message; ends (status 1)
//   other values: returns after the empty line every level writes first.
// The ending levels also write their ".err" lines to standard error (whether or
// not the ".err" file could be written).
//
// The ending levels are safe from any thread: the first caller writes the files
// under a once-flag, flushes every unit and ends the process; any other thread
// that reaches the exit meanwhile waits for that end.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace MERROR {

inline constexpr int kLogFileUnit = 14;
inline constexpr int kIteFileUnit = 15;
inline constexpr int kErrFileUnit = 15;

inline constexpr const char* kFatalLine = "Fatal error in program Terrasond";
inline constexpr const char* kErrorLine = "Error in program Terrasond!";

extern int LogUnit;          // unit of the run log: 6 until the ".log" is open, then 14
extern int IteUnit;          // 15 while the ".ite" file is open, else 0
extern std::string ErrFile;  // name of the ".err" file; blank until the model name is known

// Writes `message` (up to its last non-blank) by `level` as in the table above.
// Levels 1, 4 and 5 do not return (unless a test handler throws).
void FATALERROR(std::string_view message, int level);

// FATALERROR at an ending level (1, 4 or 5) that never returns: when a test
// handler returns instead of throwing, it throws FatalError itself. Every
// module's fatal wrapper ends through this.
[[noreturn]] void FATALEXIT(std::string_view message, int level = 1);

// The run logs' check: when a write to the ".log" (LogUnit 14) or the ".ite"
// (IteUnit 15) has failed, the run ends through the fatal exit with "Error
// writing file <name>" (after the log's failure, LogUnit is the console first,
// so that the message is seen). Does nothing while they are written well.
void check_run_logs();

// Closes the run logs at the normal end, LogUnit becoming the console and
// IteUnit 0; a failed write or close ends the run as check_run_logs does.
void close_run_logs();

// Removes an ".err" file left behind by an earlier failed run of the same model,
// so that a successful run does not look failed. Does nothing while ErrFile is blank.
void REMOVESTALEERRFILE();

// Raised by the test handler in place of ending the process.
struct FatalError : std::runtime_error {
  FatalError(std::string msg, int lvl) : std::runtime_error(std::move(msg)), level(lvl) {}
  int level;
};

// Tests only: while a handler is installed, the ending levels write the run log as
// usual and then call the handler (which is expected to throw) instead of writing
// the ".err" file and ending the process. Pass nullptr to restore the real exit.
using TestHandler = std::function<void(const std::string& message, int level)>;
void set_test_handler(TestHandler handler);

// The handler now installed (empty when none).
TestHandler test_handler();

// A handler that throws FatalError with the trimmed message.
void install_throwing_handler();

}  // namespace MERROR
