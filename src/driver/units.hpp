// Output units: the fixed unit numbers through which the program writes its
// console, log and result files.
//
// Unit 6 is standard output and unit 0 the error console; both are always
// connected. Any other unit is connected to a file by open() and written line by
// line. All calls are safe from any thread: one lock serialises the table and the
// writes, so the lines of several threads never interleave within a line.
#pragma once

#include <string>
#include <string_view>

namespace units {

inline constexpr int kErrorConsole = 0;
inline constexpr int kConsole = 6;

enum class Position { Rewind, Append };

// Block: the lines reach the file in blocks (and at the close); Line: each
// line reaches it when it is written, so a run that is stopped leaves its
// lines whole (the run logs).
enum class Buffering { Block, Line };

// Connects `unit` to `path` (status "unknown": created when missing). Rewind
// truncates the file, Append writes at its end. A unit already connected is
// closed first. Returns false when the file cannot be opened; the unit is then
// not connected.
bool open(int unit, const std::string& path, Position position = Position::Rewind,
          Buffering buffering = Buffering::Block);

// Connects `unit` to `path` like open(), but creates the file only at the
// unit's first write, so that a run that ends before it writes a line leaves no
// file (and an earlier run's file as it was); close() creates it empty when no
// line was written. A file that cannot be created makes good() false.
void open_deferred(int unit, const std::string& path, Position position = Position::Rewind,
                   Buffering buffering = Buffering::Block);

// False when a write to the connected unit has failed (a full disk); true for
// the consoles and for a unit that is not connected.
bool good(int unit);

// The name the unit was opened with ("" for the consoles and a unit that is
// not connected).
std::string name(int unit);

// Closes the unit, keeping the contents. Closing a unit that is not connected,
// or one of the two console units, does nothing. False when a write to the unit
// or the close itself failed (the contents are then incomplete).
bool close(int unit);

bool is_open(int unit);

// Staged output: connects `unit` to a temporary file beside `path` (its name
// followed by ".part"), so that the target keeps its old contents until the
// file is complete. close() then renames the temporary over the target when
// every write and the close succeeded, and removes it otherwise (returning
// false); the target is then untouched. False when the temporary cannot be
// created.
bool open_staged(int unit, const std::string& path);

// The temporary name open_staged uses for `path`.
std::string staged_name(const std::string& path);

// Closes every staged unit and removes its temporary, leaving the targets as
// they were; the fatal exit calls it before the run ends.
void discard_staged();

// Tests only: the next close of `unit` reports a failed write.
void fail_writes_for_tests(int unit);

// Writes `text` and a line feed to the unit. Writing to a unit that is not
// connected writes nothing.
void write_line(int unit, std::string_view text);

// Writes `text` without a line feed.
void write(int unit, std::string_view text);

void flush(int unit);
void flush_all();

}  // namespace units
