// Key = value configuration files, the settings echo and the name look-ups.
#include "driver/mconio.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "driver/fortran_format.hpp"
#include "driver/list_directed.hpp"
#include "driver/merror.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"

namespace MCONIO {
namespace {

// Lines are read whole: the echo writes every value of an array setting on one
// line, and there are no continuation lines to carry the rest.
constexpr std::size_t kMessageLength = 256;  // a message is cut here
constexpr std::size_t kNameBuffer = 256;     // a name to look up is cut here
constexpr int kMaxValues = 20001;            // most values counted on one line

std::string key_form(std::string_view s) {
  std::string k = trimmed(s);
  LOWCASE(k);
  return k;
}

[[noreturn]] void fatal(std::string message) {
  if (message.size() > kMessageLength) message.resize(kMessageLength);
  MERROR::FATALEXIT(message, 1);
}

[[noreturn]] void wrong_count(const std::string& key) {
  fatal("Error reading parameter " + key + " in confile. Wrong number of inputs!");
}

enum class EntryKind { Integer, Real, Logical, None };

EntryKind kind_of(const MTCON::TGENERAL_CONVAL& entry) {
  if (entry.value.empty()) return EntryKind::None;
  const MTCON::TGENERIC_PAR* el = entry.value[0].get();
  if (dynamic_cast<const MTCON::TINTEGER_PAR*>(el)) return EntryKind::Integer;
  if (dynamic_cast<const MTCON::TREAL_PAR*>(el)) return EntryKind::Real;
  if (dynamic_cast<const MTCON::TLOGICAL_PAR*>(el)) return EntryKind::Logical;
  return EntryKind::None;
}

bool all_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// Number of values on the value text: 1 for a logical (or an empty text),
// otherwise the numbers readable one after another, at most kMaxValues.
int count_values(const std::string& text) {
  if (all_blank(text)) return 1;
  {
    ldio::ListReader r(text);
    bool b = false;
    const ldio::Status s = r.read(b);
    if (s == ldio::Status::Ok || s == ldio::Status::Null) return 1;
  }
  ldio::ListReader r(text);
  int count = 0;
  while (count < kMaxValues) {
    double x = 0.0;
    const ldio::Status s = r.read(x);
    if (s != ldio::Status::Ok && s != ldio::Status::Null) break;
    ++count;
  }
  return count;
}

// Reads `n` values of kind T into `work` (null values keep what `work` holds);
// false when a value is missing or of another kind.
template <class T>
bool read_values(const std::string& text, std::vector<T>& work) {
  ldio::ListReader r(text);
  for (auto& w : work) {
    T v{};
    const ldio::Status s = r.read(v);
    if (s == ldio::Status::Ok) {
      w = v;
    } else if (s != ldio::Status::Null) {
      return false;
    }
  }
  return true;
}

// Stores the value text into an entry of integer or real kind T.
template <class T>
void store(MTCON::TGENERAL_CONVAL& entry, int pos, const std::string& text, const std::string& key) {
  const int n = entry.size();
  std::vector<T> work;
  MTCON::SETVALUES_ARRAY(work, entry);  // current values, kept by null items
  work.resize(static_cast<std::size_t>(std::max(n, 1)));
  if (!read_values(text, work)) wrong_count(key);
  if (n > 1) {
    MTCON::SET_ARRAY(entry, work);
  } else {
    MTCON::SET(entry, work[0]);
    note_given_value(pos, MTCON::intrinsic(work[0]));
  }
}

// Gives an array entry `count` plain values of its kind (no limits, no default).
void resize_array(MTCON::TGENERAL_CONVAL& entry, EntryKind kind, int count) {
  if (kind != EntryKind::Integer && kind != EntryKind::Real) return;
  entry.value.clear();
  for (int k = 0; k < count; ++k) {
    if (kind == EntryKind::Integer) {
      entry.value.push_back(std::make_unique<MTCON::TINTEGER_PAR>());
    } else {
      entry.value.push_back(std::make_unique<MTCON::TREAL_PAR>());
    }
  }
}

}  // namespace

void READCONFILE20(std::istream& in) {
  std::string raw;
  while (std::getline(in, raw)) {
    std::string line(ldio::strip_cr(raw));
    std::replace(line.begin(), line.end(), '\t', ' ');
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;  // blank line
    line.erase(0, first);
    if (line[0] == '%' || line[0] == '[') continue;  // comment, group heading, section header

    const std::size_t eq = line.find('=');
    if (eq == std::string::npos)
      fatal("Error reading confile. Encountered non-commented line without setting assignment. Line=" +
            trimmed(line));
    const std::string key = key_form(std::string_view(line).substr(0, eq));
    if (SEARCHOLDCONENTRY(key) > 0) continue;  // obsolete name: accepted, no effect
    const int pos = SEARCHCONENTRY(key);
    if (pos == 0) fatal("Error reading parameter " + key + " in confile. No such parameter");

    std::string text = line.substr(eq + 1);
    const std::size_t pct = text.find('%');
    if (pct != std::string::npos) text.resize(pct);

    MTCON::TGENERAL_CONVAL& entry = MPARVELOINC::AllConAt(pos);
    const EntryKind kind = kind_of(entry);
    const int count = count_values(text);
    if (entry.isarray) {
      if (count != entry.size()) resize_array(entry, kind, count);
    } else if (count != 1) {
      wrong_count(key);
    }

    switch (kind) {
      case EntryKind::Integer: store<std::int32_t>(entry, pos, text, key); break;
      case EntryKind::Real: store<double>(entry, pos, text, key); break;
      case EntryKind::Logical: {
        ldio::ListReader r(text);
        bool b = false;
        const ldio::Status s = r.read(b);
        if (s == ldio::Status::Ok) {
          MTCON::SET(entry, b);
        } else if (s != ldio::Status::Null) {
          wrong_count(key);
        }
        break;
      }
      case EntryKind::None: wrong_count(key);
    }
  }
}

void note_given_value(int pos, const MTCON::TINTRINSIC& given) {
  if (pos < 1 || pos > static_cast<int>(MPARVELOINC::AllCon.size())) return;
  const MTCON::TGENERAL_CONVAL& entry = MPARVELOINC::AllConAt(pos);
  if (entry.value.empty()) return;
  const MTCON::TGENERIC_PAR* el = entry.value[0].get();
  using Kind = MTCON::TINTRINSIC::Kind;
  bool outside = false;
  std::string text;
  if (const auto* r = dynamic_cast<const MTCON::TLIMITED_REAL_PAR*>(el); r && given.kind == Kind::Real) {
    outside = !(r->min <= given.r && given.r <= r->max);  // a NaN is outside
    text = real_text(given.r);
  } else if (const auto* i = dynamic_cast<const MTCON::TLIMITED_INTEGER_PAR*>(el);
             i && given.kind == Kind::Integer) {
    outside = given.i < i->min || given.i > i->max;
    text = std::to_string(given.i);
  }
  if (outside) UnusedValues[pos] = text;
  else UnusedValues.erase(pos);
}

std::string real_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

int SEARCHOLDCONENTRY(std::string_view key) {
  for (std::size_t k = 0; k < MPARVELOINC::OldCon.size(); ++k)
    if (key_form(MPARVELOINC::OldCon[k].name) == key) return static_cast<int>(k) + 1;
  return 0;
}

int SEARCHCONENTRY(std::string_view key) {
  for (std::size_t k = 0; k < MPARVELOINC::AllCon.size(); ++k)
    if (key_form(MPARVELOINC::AllCon[k].name) == key) return static_cast<int>(k) + 1;
  return 0;
}

int LOOKUPPOSITION(std::string_view name) {
  return SEARCHCONENTRY(key_form(name.substr(0, std::min(name.size(), kNameBuffer))));
}

std::string SETTINGLINE(const MTCON::TGENERAL_CONVAL& entry) {
  std::string s = entry.name.substr(0, MTCON::kNameLength);
  s.resize(MTCON::kNameLength, ' ');
  s += "= ";
  const EntryKind kind = kind_of(entry);
  for (int k = 0; k < entry.size(); ++k) {
    switch (kind) {
      case EntryKind::Integer: s += ffmt::I(MTCON::get_integer(entry, k), 12); break;
      case EntryKind::Real: s += ffmt::ES(MTCON::get_real(entry, k), 12, 4); break;
      case EntryKind::Logical: s += ffmt::X(10) + ffmt::L(MTCON::get_logical(entry, k), 2); break;
      case EntryKind::None: break;
    }
  }
  s += "  %";
  s += trimmed(entry.help);
  return s;
}

void PRINTCONVALUES(int unit) {
  using MPARVELOINC::AllCon;
  using MPARVELOINC::ConGroups;
  units::write_line(unit, std::string(" ") + kSectionHeader);
  for (int p = 1; p <= MPARVELOINC::kNumGroups; ++p) {
    const auto g = std::find_if(ConGroups.begin(), ConGroups.end(),
                                [p](const MPARVELOINC::TCONGROUP& c) { return c.printpos == p; });
    if (g == ConGroups.end()) continue;
    const int group = static_cast<int>(g - ConGroups.begin()) + 1;
    units::write_line(unit, "");
    units::write_line(unit, " %" + trimmed(g->name));
    for (const auto& entry : AllCon)
      if (entry.group == group) units::write_line(unit, SETTINGLINE(entry));
  }
}

}  // namespace MCONIO
