// Value types of one setting of the settings registry and the routines that
// build, set and read a registry entry.
//
// A setting holds integers (32-bit), reals (64-bit) or logicals, either one value
// or an array of values; an integer or real setting may carry a minimum and a
// maximum. The kind of a value is its dynamic type:
//
//   TGENERIC_PAR
//   +- TINTEGER_PAR   +- TLIMITED_INTEGER_PAR
//   +- TREAL_PAR      +- TLIMITED_REAL_PAR
//   +- TLOGICAL_PAR
//
// Two tests are used: the exact test accepts only the named type, the extension
// test also the types derived from it (TINTEGER_PAR accepts TLIMITED_INTEGER_PAR).
//
// The routines accept exactly three intrinsic kinds: std::int32_t, double and
// bool. Any other C++ type passed as a default, limit, value or target (float,
// std::int64_t, a string) is a kind mismatch and stops the run through the error
// exit, like a real value given for an integer entry. The setters never convert
// between kinds.
//
// Every failure ends in MERROR::FATALERROR at level 1. A value outside an entry's
// limits is not a failure: the entry keeps its value and nothing is reported.
//
// Concurrency: build and set during start-up only; the readers write nothing but
// their target and may run inside parallel regions on the unchanging registry.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace MTCON {

// ---------------------------------------------------------------------------
// Value kinds
// ---------------------------------------------------------------------------

// Abstract base of one setting value. It carries no data; the virtual
// destructor only makes the dynamic type testable.
struct TGENERIC_PAR {
  virtual ~TGENERIC_PAR() = default;
};

struct TINTEGER_PAR : TGENERIC_PAR {
  std::int32_t current = 0;       // value in force (-)
  std::int32_t defaultvalue = 0;  // value given at construction (-)
};

struct TREAL_PAR : TGENERIC_PAR {
  double current = 0.0;       // value in force (unit of the setting)
  double defaultvalue = 0.0;  // value given at construction
};

struct TLOGICAL_PAR : TGENERIC_PAR {
  bool current = false;
  bool defaultvalue = false;
};

struct TLIMITED_INTEGER_PAR : TINTEGER_PAR {
  std::int32_t min = 0;  // smallest accepted value (-)
  std::int32_t max = 0;  // largest accepted value (-)
};

struct TLIMITED_REAL_PAR : TREAL_PAR {
  double min = 0.0;  // smallest accepted value
  double max = 0.0;  // largest accepted value
};

// ---------------------------------------------------------------------------
// Registry entry
// ---------------------------------------------------------------------------

inline constexpr std::size_t kHelpLength = 256;  // help texts are cut here
inline constexpr std::size_t kNameLength = 25;   // names are cut here

struct TGENERAL_CONVAL {
  std::string help;  // help text, at most 256 characters, no trailing blanks
  std::string name;  // key in configuration files, at most 25 characters, no trailing blanks
  // Values; element i (0-based) is the setting's value i+1. One element for a
  // scalar entry, n for an array entry; all elements have the same dynamic type.
  std::vector<std::unique_ptr<TGENERIC_PAR>> value;
  bool isarray = false;  // true when built by CONSTRUCT_ARRAY
  int group = 1;         // 1-based number of the entry's group (MPARVELOINC::ConGroups)

  int size() const { return static_cast<int>(value.size()); }
};

// ---------------------------------------------------------------------------
// Intrinsic values as the routines see them
// ---------------------------------------------------------------------------

// A value of one of the three intrinsic kinds, or of another kind (Other), which
// every routine rejects.
struct TINTRINSIC {
  enum class Kind { Integer, Real, Logical, Other };
  Kind kind = Kind::Other;
  std::int32_t i = 0;
  double r = 0.0;
  bool l = false;
};

template <class T>
TINTRINSIC intrinsic(const T& v) {
  TINTRINSIC x;
  if constexpr (std::is_same_v<T, std::int32_t>) {
    x.kind = TINTRINSIC::Kind::Integer;
    x.i = v;
  } else if constexpr (std::is_same_v<T, double>) {
    x.kind = TINTRINSIC::Kind::Real;
    x.r = v;
  } else if constexpr (std::is_same_v<T, bool>) {
    x.kind = TINTRINSIC::Kind::Logical;
    x.l = v;
  } else {
    (void)v;
  }
  return x;
}

template <class T>
std::vector<TINTRINSIC> intrinsic_array(const std::vector<T>& v) {
  std::vector<TINTRINSIC> out;
  out.reserve(v.size());
  for (std::size_t k = 0; k < v.size(); ++k) out.push_back(intrinsic(T(v[k])));
  return out;
}

// Type-erased forms behind the templates below (min and max: both or neither).
void construct_single(TGENERAL_CONVAL& entry, std::string_view name, const TINTRINSIC& defaultvalue,
                      std::string_view help, int group, const TINTRINSIC* min, const TINTRINSIC* max);
void construct_array(TGENERAL_CONVAL& entry, std::string_view name,
                     const std::vector<TINTRINSIC>& defaultvalue, std::string_view help, int group,
                     const std::vector<TINTRINSIC>* min, const std::vector<TINTRINSIC>* max);
void set(TGENERAL_CONVAL& entry, const TINTRINSIC& value);
void set_array(TGENERAL_CONVAL& entry, const std::vector<TINTRINSIC>& values);
// Readers: element `k` (0-based) by the tests of SETVALUES; fatal on a mismatch.
std::int32_t get_integer(const TGENERAL_CONVAL& entry, int k);
double get_real(const TGENERAL_CONVAL& entry, int k);
bool get_logical(const TGENERAL_CONVAL& entry, int k);
[[noreturn]] void mismatch();  // "Mismatch between AllCon%value type and assignment type"

// ---------------------------------------------------------------------------
// Routines
// ---------------------------------------------------------------------------

// Builds a scalar entry (isarray false) from its default; group absent means 1.
// Messages name the routine "constructor_single".
template <class T>
void CONSTRUCT_SINGLE(TGENERAL_CONVAL& entry, std::string_view name, const T& defaultvalue,
                      std::string_view help, int group = 1) {
  construct_single(entry, name, intrinsic(defaultvalue), help, group, nullptr, nullptr);
}

// The same with limits min <= value <= max (limited kind; logicals have none).
template <class T, class L>
void CONSTRUCT_SINGLE(TGENERAL_CONVAL& entry, std::string_view name, const T& defaultvalue,
                      std::string_view help, int group, const L& min, const L& max) {
  const TINTRINSIC lo = intrinsic(min), hi = intrinsic(max);
  construct_single(entry, name, intrinsic(defaultvalue), help, group, &lo, &hi);
}

// Builds an array entry (isarray true) of n = defaultvalue.size() integers or
// reals; n may be 0. Messages name the routine "constructor_array".
template <class T>
void CONSTRUCT_ARRAY(TGENERAL_CONVAL& entry, std::string_view name, const std::vector<T>& defaultvalue,
                     std::string_view help, int group = 1) {
  construct_array(entry, name, intrinsic_array(defaultvalue), help, group, nullptr, nullptr);
}

template <class T, class L>
void CONSTRUCT_ARRAY(TGENERAL_CONVAL& entry, std::string_view name, const std::vector<T>& defaultvalue,
                     std::string_view help, int group, const std::vector<L>& min, const std::vector<L>& max) {
  const std::vector<TINTRINSIC> lo = intrinsic_array(min), hi = intrinsic_array(max);
  construct_array(entry, name, intrinsic_array(defaultvalue), help, group, &lo, &hi);
}

// Sets `current` of element 1. A limited entry takes the value only when
// min <= value <= max (a NaN fails); otherwise it keeps its value silently.
template <class T>
void SET(TGENERAL_CONVAL& entry, const T& value) {
  set(entry, intrinsic(value));
}

// Sets `current` of elements 1..n from values(1..n) (values needs at least n
// elements; later ones are not read). Limited elements take a value only when
// min < value < max (strict: a value equal to a bound is ignored).
template <class T>
void SET_ARRAY(TGENERAL_CONVAL& entry, const std::vector<T>& values) {
  set_array(entry, intrinsic_array(values));
}

// target := `current` of element 1. Logical targets need a TLOGICAL_PAR entry
// (exact test), integer targets a TINTEGER_PAR, real targets a TREAL_PAR
// (extension tests). An entry without elements leaves the target unchanged.
template <class T>
void SETVALUES(T& target, const TGENERAL_CONVAL& entry) {
  if (entry.value.empty()) return;
  if constexpr (std::is_same_v<T, std::int32_t>) {
    target = get_integer(entry, 0);
  } else if constexpr (std::is_same_v<T, double>) {
    target = get_real(entry, 0);
  } else if constexpr (std::is_same_v<T, bool>) {
    target = get_logical(entry, 0);
  } else {
    mismatch();
  }
}

// target(i) := `current` of element i, i = 1..n, for integer and real targets.
// Writes at most target.size() values (never out of range).
template <class T>
void SETVALUES_ARRAY(std::span<T> target, const TGENERAL_CONVAL& entry) {
  const int n = std::min<int>(entry.size(), static_cast<int>(target.size()));
  for (int k = 0; k < n; ++k) {
    if constexpr (std::is_same_v<T, std::int32_t>) {
      target[k] = get_integer(entry, k);
    } else if constexpr (std::is_same_v<T, double>) {
      target[k] = get_real(entry, k);
    } else {
      mismatch();
    }
  }
}

// Vector target: grown to n elements when shorter, then filled as above.
template <class T>
void SETVALUES_ARRAY(std::vector<T>& target, const TGENERAL_CONVAL& entry) {
  if (static_cast<int>(target.size()) < entry.size()) target.resize(entry.size());
  SETVALUES_ARRAY(std::span<T>(target), entry);
}

}  // namespace MTCON
