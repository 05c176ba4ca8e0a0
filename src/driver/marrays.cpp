// Growable one-dimensional arrays of 32-bit integers, reals and complex
// numbers.
#include "driver/marrays.hpp"

#include <unistd.h>

#include <cstdio>
#include <new>
#include <stdexcept>

#include "driver/merror.hpp"

namespace MARRAYS {
namespace {

// resize() keeps the leading min(n, size) elements and value-initialises (zeroes)
// the new ones, which is the re-allocation rule for all three element types; a
// freshly allocated integer array is zeroed as well.
template <class T>
void reallocate(std::vector<T>& a, int n) {
  const std::size_t m = n > 0 ? static_cast<std::size_t>(n) : 0;
  if (m == a.size()) return;
  try {
    if (m < a.size()) {
      a.resize(m);
      a.shrink_to_fit();
    } else {
      a.resize(m);
    }
  } catch (const std::bad_alloc&) {
    MERROR::FATALERROR(kReallocMessage, 1);
  } catch (const std::length_error&) { MERROR::FATALERROR(kReallocMessage, 1); }
}

template <class T>
void check_capacity(int n, std::vector<T>& a) {
  if (!a.empty() && static_cast<long>(a.size()) >= n) return;
  const long want = a.empty() ? (n > 0 ? 2L * n : 0L) : 2L * n + 1;
  if (a.empty() && want == 0) return;
  // Scratch: drop the old contents first so that nothing is copied.
  a.clear();
  a.shrink_to_fit();
  a.resize(static_cast<std::size_t>(want));
}

}  // namespace

void MARRAYSREALLOCATEINTS(std::vector<int>& a, int n) { reallocate(a, n); }
void MARRAYSREALLOCATEREALS(std::vector<double>& a, int n) { reallocate(a, n); }
void MARRAYSREALLOCATECOMPLEX(std::vector<std::complex<double>>& a, int n) { reallocate(a, n); }

void MARRAYSCHECKANDINCALLOCINT(int n, std::vector<int>& a) { check_capacity(n, a); }
void MARRAYSCHECKANDINCALLOCREAL(int n, std::vector<double>& a) { check_capacity(n, a); }
void MARRAYSCHECKANDINCALLOC2REALS(int n, std::vector<double>& a, std::vector<double>& b) {
  check_capacity(n, a);
  check_capacity(n, b);
}

int MARRAYSLOCATEINT(const std::vector<int>& a, int v) {
  const int s = static_cast<int>(a.size());
  if (s < 1) return -1;
  int low = 1, high = s;  // 1-based window
  for (;;) {
    if (high - low <= 1) {
      for (int j = low; j <= high; ++j)
        if (a[static_cast<std::size_t>(j - 1)] == v) return j;
      return -1;
    }
    const int mid = (low + high) / 2;
    const int am = a[static_cast<std::size_t>(mid - 1)];
    if (am == v) return mid;
    if (v < am) high = mid;
    else low = mid;
  }
}

double physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long size = sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? double(pages) * double(size) : 0.0;
}

namespace {
std::string gigabytes(double b) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", b / (1024.0 * 1024.0 * 1024.0));
  return std::string(text);
}
}  // namespace

std::string input_memory_message(std::string_view what, double bytes, double physical,
                                 std::string_view where) {
  return "Not enough memory: " + std::string(what) + " needs " + gigabytes(bytes) + " GB, the machine has " +
         gigabytes(physical) + " GB of physical memory. " + std::string(where);
}

std::string memory_message(std::string_view what, double bytes, double physical, std::string_view setting) {
  return input_memory_message(what, bytes, physical,
                              "Check the setting " + std::string(setting) + " in the configuration file");
}

void check_input_memory(double bytes, std::string_view what, std::string_view where) {
  const double physical = physical_memory_bytes();
  if (physical > 0.0 && bytes > physical)
    MERROR::FATALEXIT(input_memory_message(what, bytes, physical, where), 1);
}

void check_physical_memory(double bytes, std::string_view what, std::string_view setting) {
  const double physical = physical_memory_bytes();
  if (physical > 0.0 && bytes > physical)
    MERROR::FATALEXIT(memory_message(what, bytes, physical, setting), 1);
}

}  // namespace MARRAYS
