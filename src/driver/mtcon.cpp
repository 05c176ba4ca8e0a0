// Setting value types: construction, setting and reading of registry entries.
#include "driver/mtcon.hpp"

#include <typeinfo>

#include "driver/merror.hpp"
#include "driver/string_helpers.hpp"

namespace MTCON {
namespace {

using Kind = TINTRINSIC::Kind;

// Cut at `length` characters, trailing blanks dropped (blank-padded storage).
std::string fixed(std::string_view s, std::size_t length) {
  // The cut comes before the trimming, so blanks that end up last because of the cut are dropped
  // too: a name whose 25th character is a blank is stored with 24 characters or fewer.
  return trimmed(s.substr(0, std::min(s.size(), length)));
}

const char* kMismatch = "Mismatch between AllCon%value type and assignment type";

// One value element of the kind of `def`, limited when `lo` is given.
std::unique_ptr<TGENERIC_PAR> make_element(const TINTRINSIC& def, const TINTRINSIC* lo,
                                           const TINTRINSIC* hi) {
  // Only `lo` is tested, so a caller that passes it must pass `hi` as well. Any default that is
  // not real takes the integer branch below; the constructors therefore reject logical and other
  // kinds before they call here with limits.
  if (lo != nullptr) {
    if (def.kind == Kind::Real) {
      auto p = std::make_unique<TLIMITED_REAL_PAR>();
      // The default is stored as given; the limits act only on later values, in set_element.
      p->current = p->defaultvalue = def.r;
      if (lo->kind == Kind::Real) p->min = lo->r;
      if (hi->kind == Kind::Real) p->max = hi->r;
      return p;
    }
    auto p = std::make_unique<TLIMITED_INTEGER_PAR>();
    p->current = p->defaultvalue = def.i;
    if (lo->kind == Kind::Integer) p->min = lo->i;
    if (hi->kind == Kind::Integer) p->max = hi->i;
    return p;
  }
  // Without limits the kind of the default alone fixes the dynamic type, which the setters and
  // readers test from then on.
  switch (def.kind) {
    case Kind::Logical: {
      auto p = std::make_unique<TLOGICAL_PAR>();
      p->current = p->defaultvalue = def.l;
      return p;
    }
    case Kind::Real: {
      auto p = std::make_unique<TREAL_PAR>();
      p->current = p->defaultvalue = def.r;
      return p;
    }
    default: {
      auto p = std::make_unique<TINTEGER_PAR>();
      p->current = p->defaultvalue = def.i;
      return p;
    }
  }
}

// Applies one value to one element by the table of SET; `strict` excludes the
// bounds (array form). Returns false on a kind mismatch.
bool set_element(TGENERIC_PAR& el, const TINTRINSIC& v, bool strict) {
  // With limits 1 and 10, the value 10 is taken when `strict` is false and ignored when it is
  // true.
  auto inside = [strict](auto x, auto lo, auto hi) {
    return strict ? (lo < x && x < hi) : (lo <= x && x <= hi);
  };
  switch (v.kind) {
    case Kind::Logical:
      // The exact type is compared here, whereas the numeric cases use dynamic_cast so that
      // derived types match as well.
      if (typeid(el) == typeid(TLOGICAL_PAR)) {
        static_cast<TLOGICAL_PAR&>(el).current = v.l;
        return true;
      }
      return false;
    case Kind::Real:
      // The limited type has to be tried first: it derives from TREAL_PAR, so the plain cast below
      // would also succeed and store the value without looking at the limits.
      if (auto* p = dynamic_cast<TLIMITED_REAL_PAR*>(&el)) {
        if (inside(v.r, p->min, p->max)) p->current = v.r;  // NaN fails both comparisons
        // True means that the kind fits, even if the value was out of range and dropped; false
        // would make the caller stop the run.
        return true;
      }
      if (auto* p = dynamic_cast<TREAL_PAR*>(&el)) {
        p->current = v.r;
        return true;
      }
      return false;
    case Kind::Integer:
      // Same order as for reals, since TLIMITED_INTEGER_PAR is also a TINTEGER_PAR.
      if (auto* p = dynamic_cast<TLIMITED_INTEGER_PAR*>(&el)) {
        if (inside(v.i, p->min, p->max)) p->current = v.i;
        return true;
      }
      if (auto* p = dynamic_cast<TINTEGER_PAR*>(&el)) {
        p->current = v.i;
        return true;
      }
      return false;
    default: return false;
  }
}

}  // namespace

void mismatch() { MERROR::FATALEXIT(kMismatch); }

void construct_single(TGENERAL_CONVAL& entry, std::string_view name, const TINTRINSIC& defaultvalue,
                      std::string_view help, int group, const TINTRINSIC* min, const TINTRINSIC* max) {
  // Old elements are released first, so building an entry again replaces its value instead of
  // adding a second one.
  entry.value.clear();
  entry.group = group;
  entry.isarray = false;
  // `max` alone decides whether the entry is limited; a missing `min` is then reported as a kind
  // mismatch.
  const bool limited = max != nullptr;
  if (limited) {
    if (min == nullptr || min->kind != defaultvalue.kind || max->kind != defaultvalue.kind)
      MERROR::FATALEXIT("Limits are not the same type as defaultvalue in constructor_single");
  }
  entry.help = fixed(help, kHelpLength);
  entry.name = fixed(name, kNameLength);
  if (limited) {
    // Equal kinds are not enough: a logical default with logical limits passes the test above and
    // is stopped here. Without limits a logical is accepted.
    if (defaultvalue.kind != Kind::Real && defaultvalue.kind != Kind::Integer)
      MERROR::FATALEXIT("Mismatch between AllCon%value limited type and assignment type");
  } else if (defaultvalue.kind == Kind::Other) {
    MERROR::FATALEXIT(kMismatch);
  }
  entry.value.push_back(make_element(defaultvalue, limited ? min : nullptr, max));
}

void construct_array(TGENERAL_CONVAL& entry, std::string_view name,
                     const std::vector<TINTRINSIC>& defaultvalue, std::string_view help, int group,
                     const std::vector<TINTRINSIC>* min, const std::vector<TINTRINSIC>* max) {
  entry.value.clear();
  entry.group = group;
  entry.isarray = true;
  const std::size_t n = defaultvalue.size();
  const bool limited = max != nullptr;
  // The kind of an empty default is taken as integer (it is never tested).
  const Kind kind = n > 0 ? defaultvalue[0].kind : Kind::Integer;
  // An empty limit list passes same_kind so that the length test can judge it: three defaults with
  // an empty `min` give the message about the number of inputs, not the one about types. Null
  // pointers must be caught first, because the length test dereferences both.
  if (limited) {
    auto same_kind = [kind, n](const std::vector<TINTRINSIC>* v) {
      if (v == nullptr) return false;
      if (n == 0 || v->empty()) return true;
      return (*v)[0].kind == kind;
    };
    if (!same_kind(min) || !same_kind(max))
      MERROR::FATALEXIT("Limits are not the same type as defaultvalue in constructor_array");
    if (min->size() != n || max->size() != n)
      MERROR::FATALEXIT(
          "Number of inputs in limits are not the same length as defaultvalue in constructor_array");
  }
  entry.help = fixed(help, kHelpLength);
  entry.name = fixed(name, kNameLength);
  // Arrays of logicals are refused with or without limits, unlike scalar entries.
  if (kind != Kind::Real && kind != Kind::Integer) {
    MERROR::FATALEXIT(
        limited ? "Mismatch between AllCon%value limited type and assignment type for arrays"
                : "Mismatch between AllCon%value without limits type and assignment type for arrays");
  }
  entry.value.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    // The test above saw only the first element, so the kind is checked again for each one.
    if (defaultvalue[k].kind != Kind::Real && defaultvalue[k].kind != Kind::Integer)
      MERROR::FATALEXIT("Mismatch between AllCon%value type and assignment type for arrays");
    // Limits go by position: element k gets the k-th minimum and the k-th maximum, which the equal
    // lengths make possible.
    entry.value.push_back(
        make_element(defaultvalue[k], limited ? &(*min)[k] : nullptr, limited ? &(*max)[k] : nullptr));
  }
}

void set(TGENERAL_CONVAL& entry, const TINTRINSIC& value) {
  if (entry.value.empty()) return;  // an array emptied by a configuration line
  // Only the first element is written, also when the entry is an array.
  if (!set_element(*entry.value[0], value, false)) MERROR::FATALEXIT(kMismatch);
}

void set_array(TGENERAL_CONVAL& entry, const std::vector<TINTRINSIC>& values) {
  // The shorter side sets the count: with five elements and three values, the last two elements
  // keep what they had.
  const std::size_t n = std::min(entry.value.size(), values.size());
  for (std::size_t k = 0; k < n; ++k)
    if (!set_element(*entry.value[k], values[k], true)) MERROR::FATALEXIT(kMismatch);
}

std::int32_t get_integer(const TGENERAL_CONVAL& entry, int k) {
  // The cast also accepts the limited type. A `k` outside the elements makes at() throw
  // std::out_of_range, and a negative one does too, since it becomes a huge unsigned index.
  const auto* p = dynamic_cast<const TINTEGER_PAR*>(entry.value.at(static_cast<std::size_t>(k)).get());
  if (p == nullptr) MERROR::FATALEXIT(kMismatch);
  return p->current;
}

double get_real(const TGENERAL_CONVAL& entry, int k) {
  const auto* p = dynamic_cast<const TREAL_PAR*>(entry.value.at(static_cast<std::size_t>(k)).get());
  if (p == nullptr) MERROR::FATALEXIT(kMismatch);
  return p->current;
}

bool get_logical(const TGENERAL_CONVAL& entry, int k) {
  const TGENERIC_PAR& el = *entry.value.at(static_cast<std::size_t>(k));
  if (typeid(el) != typeid(TLOGICAL_PAR)) MERROR::FATALEXIT(kMismatch);
  return static_cast<const TLOGICAL_PAR&>(el).current;
}

}  // namespace MTCON
