// Configuration files in the key = value format, the settings echo / default
// configuration file, look-ups of settings by name, and the copy of the registry
// into the plain setting variables (OrgConValues).
//
// Key = value file: a first line "[TerrasondSettings]" (tested by READCONFILE,
// not here), then lines
//     Key = value [value ...]   % inline comment
// Lines that are blank or begin (after leading blanks) with "%" or "[" are
// skipped. Keys are matched without regard to case and trailing blanks; the last
// line naming a key wins; settings not named keep their defaults. A carriage
// return before the line end is dropped and tabs count as blanks.
//
// Name look-ups (RETURNCONVALUE, RETURNCONVALUE_ARRAY, SETCONVALUE) compare the
// lower-case name without trailing blanks with each entry's name in the same
// form, first match wins; a name that is not found does nothing. The value
// argument must be std::int32_t, double or bool (other types do nothing); a
// kind that disagrees with the entry stops the run (MTCON). SETCONVALUE applies
// the entry's limits as MTCON::SET does.
#pragma once

#include <istream>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "driver/mparveloinc.hpp"
#include "driver/mtcon.hpp"

namespace MCONIO {

inline constexpr const char* kSectionHeader = "[TerrasondSettings]";
inline constexpr const char* kDefaultConFile = "defaultconfile.con";

// Reads key = value lines from the current position of `in` to its end and sets
// the registry. Failures (fatal, level 1):
//   "Error reading confile. Encountered non-commented line without setting assignment. Line=<line>"
//   "Error reading parameter <key> in confile. No such parameter"
//   "Error reading parameter <key> in confile. Wrong number of inputs!"
// Messages are cut at 256 characters.
void READCONFILE20(std::istream& in);

// 1-based index of the first obsolete / current entry whose lower-case name
// without trailing blanks equals `key` (already lower-case, no trailing blanks);
// 0 when none matches.
int SEARCHOLDCONENTRY(std::string_view key);
int SEARCHCONENTRY(std::string_view key);

// Writes every current setting to `unit` (units::write_line): a line
// " [TerrasondSettings]"; then per group in print order an empty line, " %" and
// the group name, and one line per entry of the group in position order:
// name in 25 columns, "= ", each value in 12 columns (I12, ES12.4, or 11 blanks
// and T/F), "  %" and the help text. The result is a valid configuration file.
void PRINTCONVALUES(int unit);

// The setting line of one entry as PRINTCONVALUES writes it.
std::string SETTINGLINE(const MTCON::TGENERAL_CONVAL& entry);

// 1-based position for a name handed to the look-ups (cut at 256 characters,
// lower-cased, trailing blanks dropped), or 0.
int LOOKUPPOSITION(std::string_view name);

// value := current value of the named setting (element 1).
template <class T>
void RETURNCONVALUE(std::string_view name, T& value) {
  if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, double> || std::is_same_v<T, bool>) {
    const int pos = LOOKUPPOSITION(name);
    if (pos > 0) MTCON::SETVALUES(value, MPARVELOINC::AllConAt(pos));
  }
}

// values := every current value of the named setting, in order (the vector is
// grown to the number of values when shorter).
template <class T>
void RETURNCONVALUE_ARRAY(std::string_view name, std::vector<T>& values) {
  if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, double>) {
    const int pos = LOOKUPPOSITION(name);
    if (pos > 0) MTCON::SETVALUES_ARRAY(values, MPARVELOINC::AllConAt(pos));
  }
}

// Stores `value` as the current value of the named setting (limits apply).
template <class T>
void SETCONVALUE(std::string_view name, const T& value) {
  if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, double> || std::is_same_v<T, bool>) {
    const int pos = LOOKUPPOSITION(name);
    if (pos > 0) MTCON::SET(MPARVELOINC::AllConAt(pos), value);
  }
}

// Values a configuration file gave to settings with limits outside those
// limits, which the setters left unused: position in AllCon -> the value as
// given. READCONFILE clears it; the readers fill it (a later line of the same
// setting with a value inside the limits removes the note); CHECKCONFILE
// reports it.
inline std::map<int, std::string> UnusedValues;

// Records (or, inside the limits, removes) the note of the value `given` read
// for the setting at `pos`; settings without limits are never noted.
void note_given_value(int pos, const MTCON::TINTRINSIC& given);

// A real in the shortest text that reads back to it; "NaN", "Infinity" and
// "-Infinity" for the values that are not finite.
std::string real_text(double v);

// Copies the registry into the plain setting variables (driver/orgconvalues.hpp)
// with their transforms: MaxStep, MinStep, StepUp, StepDown as natural
// logarithms; SigRefFAI as reciprocals (conductivities, S/m); ChangedNorm as a
// table of (old, new) rows.
void INITORGCONVALUES();

}  // namespace MCONIO
