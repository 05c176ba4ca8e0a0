// Defaults for optional arguments.
#pragma once

#include <optional>

namespace MMISC {

// v when the caller passed it, else d.
inline int LOADOPTIONALPARAM_INT(int d, std::optional<int> v = std::nullopt) { return v ? *v : d; }

// v when the caller passed it, else d converted to double.
inline double LOADOPTIONALPARAM_REAL2(int d, std::optional<double> v = std::nullopt) {
  return v ? *v : static_cast<double>(d);
}

}  // namespace MMISC
