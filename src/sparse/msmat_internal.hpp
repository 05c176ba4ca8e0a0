// Internal helpers shared by the MSMAT sources: atomic flag access, the real-only
// guard, array growth with the run's memory messages, and the log lines.
#pragma once

#include <algorithm>
#include <atomic>
#include <cassert>
#include <climits>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sparse/msmat.hpp"

namespace MSMAT::detail {

// IsFinalized and IsSorted are read by threads that may race with a finalisation
// (double-checked locking): every access that may be concurrent goes through these.
inline bool load_flag(const bool& flag) {
  return std::atomic_ref<bool>(const_cast<bool&>(flag)).load(std::memory_order_acquire);
}
inline void store_flag(bool& flag, bool value) {
  std::atomic_ref<bool>(flag).store(value, std::memory_order_release);
}

// Ends the run when a real-valued operation is given a complex container.
void require_real(const TSPARSEMATCONTAINER& M, std::string_view operation);

// The name as messages show it: trailing blanks removed, "_T" when transposed.
std::string display_name(const TSPARSEMATCONTAINER& M, bool with_transpose);

[[noreturn]] void fatal_out_of_memory();

// Resizes an array keeping its contents; a failed allocation (or a length no
// array can have) ends the run with the run's re-allocation message.
template <class V>
void resize_array(V& v, std::int64_t n) {
  try {
    v.resize(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
  } catch (const std::bad_alloc&) { fatal_out_of_memory(); } catch (const std::length_error&) {
    fatal_out_of_memory();
  }
}
// Resizes an array to exactly n elements and releases spare capacity.
template <class V>
void cut_array(V& v, std::int64_t n) {
  resize_array(v, n);
  if (v.capacity() != v.size()) {
    try {
      V(v.begin(), v.end()).swap(v);
    } catch (const std::bad_alloc&) { fatal_out_of_memory(); }
  }
}

// Ends the run when a container would pass the 32-bit entry limit.
void require_32bit_length(const TSPARSEMATCONTAINER& M, std::int64_t length);

// Log lines on standard output while SMatVerbose is on.
void log_text(const TSPARSEMATCONTAINER& M, std::string_view text, bool with_transpose = false);
void log_length(const TSPARSEMATCONTAINER& M, std::int64_t length, bool compressed);

// Finalisation with or without the zero diagonal of an empty coordinate-form
// container (copies must not invent entries).
void finalize(TSPARSEMATCONTAINER& M, bool zero_diagonal);

// Finalise, then sort unless sorted: the opening of every searching operation.
inline void finalize_sorted(TSPARSEMATCONTAINER& M) {
  SMATFINALIZE(M);
  SMATSORTCOLINDICES(M);
}

}  // namespace MSMAT::detail
