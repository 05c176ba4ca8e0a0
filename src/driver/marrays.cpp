// Growable one-dimensional arrays of 32-bit integers, reals and complex
// numbers.
#include "driver/marrays.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>

#include "driver/merror.hpp"

namespace MARRAYS {
namespace {

// resize() keeps the leading min(n, size) elements and value-initialises (zeroes)
// the new ones, which is the re-allocation rule for all three element types; a
// freshly allocated integer array is zeroed as well.
template <class T>
void reallocate(std::vector<T>& a, int n) {
  // A count of 0 or less, such as -3, becomes 0 here, so the cast never turns a negative count
  // into a huge size.
  const std::size_t m = n > 0 ? static_cast<std::size_t>(n) : 0;
  if (m == a.size()) return;
  try {
    if (m < a.size()) {
      a.resize(m);
      // A smaller resize alone keeps the old capacity; this asks the vector to hand the surplus
      // memory back.
      a.shrink_to_fit();
    } else {
      a.resize(m);
    }
  } catch (const std::bad_alloc&) {
    // Reached when the allocator refuses the request; the length_error handler below covers a
    // count above the vector's max_size, so both end with the same message.
    MERROR::FATALERROR(kReallocMessage, 1);
  } catch (const std::length_error&) { MERROR::FATALERROR(kReallocMessage, 1); }
}

template <class T>
void check_capacity(int n, std::vector<T>& a) {
  // Non-empty arrays also stop here for n <= 0, so the 2n+1 below is computed only for a positive
  // n.
  if (!a.empty() && static_cast<long>(a.size()) >= n) return;
  // With n = 10, an empty array gets 20 elements and one of 5 elements gets 21. The 2L makes the
  // product a long, so doubling a large n is not done in int.
  const long want = a.empty() ? (n > 0 ? 2L * n : 0L) : 2L * n + 1;
  if (a.empty() && want == 0) return;
  // Scratch: drop the old contents first so that nothing is copied.
  a.clear();
  // clear() keeps the capacity; releasing it before the resize avoids holding the old and the new
  // block at the same time.
  a.shrink_to_fit();
  a.resize(static_cast<std::size_t>(want));
}

}  // namespace

void MARRAYSREALLOCATEINTS(std::vector<int>& a, int n) { reallocate(a, n); }
void MARRAYSREALLOCATEREALS(std::vector<double>& a, int n) { reallocate(a, n); }
void MARRAYSREALLOCATECOMPLEX(std::vector<std::complex<double>>& a, int n) { reallocate(a, n); }

void MARRAYSCHECKANDINCALLOCINT(int n, std::vector<int>& a) { check_capacity(n, a); }
void MARRAYSCHECKANDINCALLOCREAL(int n, std::vector<double>& a) { check_capacity(n, a); }
// Each array is judged by its own size, so the two may end up with different lengths: for n = 4,
// an empty a gets 8 elements while a b of 3 gets 9.
void MARRAYSCHECKANDINCALLOC2REALS(int n, std::vector<double>& a, std::vector<double>& b) {
  check_capacity(n, a);
  check_capacity(n, b);
}

// Bisection over positions low..high, both inclusive. In {2, 5, 9, 14} a search for 9 probes
// position 2 (5, too small), then position 3, and returns 3. With duplicates it returns whichever
// equal element is probed first, not necessarily the leftmost.
int MARRAYSLOCATEINT(const std::vector<int>& a, int v) {
  const int s = static_cast<int>(a.size());
  if (s < 1) return -1;
  int low = 1, high = s;  // 1-based window
  for (;;) {
    // The halving below keeps mid inside the window, so a window of two elements would never
    // shrink; it is scanned directly instead.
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
  // sysconf gives -1 on failure, which yields 0 here. The factors are multiplied as doubles so
  // that the product cannot overflow a long.
  return pages > 0 && size > 0 ? double(pages) * double(size) : 0.0;
}

namespace {

std::string gigabytes(double b) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", b / (1024.0 * 1024.0 * 1024.0));
  return std::string(text);
}

// A soft resource limit in bytes, 0 when there is none.
double soft_limit(int resource) {
  rlimit r{};
  if (getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return 0.0;
  return double(r.rlim_cur);
}

// "<key>: <n> kB" of /proc/self/status in bytes (0 when absent).
double status_kb(const std::string& status, std::string_view key) {
  // The newline and the colon tie the match to a whole key at the start of a line, so a key that
  // merely contains this one is not taken.
  const std::size_t p = status.find("\n" + std::string(key) + ":");
  if (p == std::string::npos) return 0.0;
  // p is at the newline, so the key's length plus 2 skips newline, key and colon; strtod passes
  // over the padding. "VmRSS:  2048 kB" gives 2097152.
  return 1024.0 * std::strtod(status.c_str() + p + key.size() + 2, nullptr);
}

std::string slurp(const std::string& name) {
  std::ifstream in(name);
  std::ostringstream text;
  text << in.rdbuf();
  // A file that cannot be opened gives an empty string, which the callers then read as "no value
  // found".
  return text.str();
}

// The first number of a file, 0 when it has none (or says "max").
double file_number(const std::string& name) {
  std::ifstream in(name);
  double v = 0.0;
  return in >> v ? v : 0.0;
}

// The value of `key` in a "key value" statistics file (memory.stat).
double stat_value(const std::string& text, std::string_view key) {
  std::istringstream in(text);
  std::string k;
  double v = 0.0;
  while (in >> k >> v)
    if (k == key) return v;
  return 0.0;
}

// The tightest control-group memory limit on the process and the usage of that
// group (its reclaimable inactive file cache not counted): the process's own
// group and the groups above it, version 2 ("0::<path>") or version 1 (the
// "memory" controller). Limits of 2^60 bytes and more stand for none.
void group_limit(MemoryBounds& b) {
  std::istringstream lines(slurp("/proc/self/cgroup"));
  for (std::string line; std::getline(lines, line);) {
    // For "5:cpu,memory:/a/b" the colons enclose the controller list and the path follows the
    // second one; later colons stay part of the path.
    const std::size_t c1 = line.find(':'), c2 = line.find(':', c1 + 1);
    if (c1 == std::string::npos || c2 == std::string::npos) continue;
    // The added commas let the first and last controller match ",memory," too, while a longer name
    // containing "memory" does not.
    const std::string controllers = "," + line.substr(c1 + 1, c2 - c1 - 1) + ",";
    const bool v2 = line.compare(0, c2 + 1, "0::") == 0;
    const bool v1 = controllers.find(",memory,") != std::string::npos;
    if (!v1 && !v2) continue;
    const std::string root = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory";
    const char* max_file = v2 ? "/memory.max" : "/memory.limit_in_bytes";
    const char* usage_file = v2 ? "/memory.current" : "/memory.usage_in_bytes";
    const char* cache_key = v2 ? "inactive_file" : "total_inactive_file";
    std::string path = line.substr(c2 + 1);
    for (;;) {
      const std::string dir = root + (path == "/" ? "" : path);
      const double limit = file_number(dir + max_file);
      if (limit > 0.0 && limit < 0x1p60) {
        // Clamped because the two figures come from separate reads and the difference could fall
        // below zero.
        const double usage = std::max(
            0.0, file_number(dir + usage_file) - stat_value(slurp(dir + "/memory.stat"), cache_key));
        // Groups compare by room left, not by limit: a parent limited to 10 GB with 9 used
        // replaces a child limited to 8 GB with 1 used. A group_limit of 0 means nothing is
        // recorded yet.
        if (b.group_limit == 0.0 || limit - usage < b.group_limit - b.group_usage) {
          b.group_limit = limit;
          b.group_usage = usage;
        }
      }
      if (path.empty() || path == "/") break;
      const std::size_t slash = path.find_last_of('/');
      // Climbs one level, "/a/b" to "/a" to "/"; the loop ends only after "/" itself has been
      // examined.
      path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
  }
}

}  // namespace

MemoryBounds memory_bounds() {
  MemoryBounds b;
  // Read once, so the three process figures below come from the same text.
  const std::string status = slurp("/proc/self/status");
  b.physical = physical_memory_bytes();
  b.resident = status_kb(status, "VmRSS");
  b.address_limit = soft_limit(RLIMIT_AS);
  b.mapped = status_kb(status, "VmSize");
  b.data_limit = soft_limit(RLIMIT_DATA);
  b.data = status_kb(status, "VmData");
  group_limit(b);
  return b;
}

MemoryBound tightest_bound(const MemoryBounds& b) {
  MemoryBound best;
  auto take = [&](MemoryBound::Kind kind, double limit, double used) {
    if (limit <= 0.0) return;
    const double room = std::max(0.0, limit - used);
    // The strict comparison keeps the earlier bound on a tie, so the order of the calls below sets
    // the precedence.
    if (best.kind == MemoryBound::None || room < best.room) best = {kind, limit, room};
  };
  take(MemoryBound::Physical, b.physical, b.resident);
  take(MemoryBound::AddressSpace, b.address_limit, b.mapped);
  take(MemoryBound::DataSize, b.data_limit, b.data);
  take(MemoryBound::ControlGroup, b.group_limit, b.group_usage);
  return best;
}

MemoryBound bound_met(const MemoryBounds& b, double bytes) {
  const MemoryBound tight = tightest_bound(b);
  if (tight.kind == MemoryBound::None || bytes <= tight.room) return {};
  const double physical_room = std::max(0.0, b.physical - b.resident);
  // With 15 GB of physical room and 6 GB under the address-space limit, a request of 7 GB reports
  // the address space, but one of 20 GB reports physical memory, since raising the limit would not
  // help.
  if (b.physical > 0.0 && bytes > physical_room) return {MemoryBound::Physical, b.physical, physical_room};
  return tight;
}

std::string bound_text(const MemoryBound& bound) {
  const std::string more = "the process may allocate " + gigabytes(bound.room) + " GB more under its ";
  switch (bound.kind) {
    case MemoryBound::AddressSpace:
      return more + "address-space limit of " + gigabytes(bound.limit) + " GB (ulimit -v)";
    case MemoryBound::DataSize:
      return more + "data-size limit of " + gigabytes(bound.limit) + " GB (ulimit -d)";
    case MemoryBound::ControlGroup:
      return more + "control group's memory limit of " + gigabytes(bound.limit) + " GB";
    default: return "the machine has " + gigabytes(bound.limit) + " GB of physical memory";
  }
}

std::string bound_memory_message(std::string_view what, double bytes, const MemoryBound& bound,
                                 std::string_view where) {
  return "Not enough memory: " + std::string(what) + " needs " + gigabytes(bytes) + " GB, " +
         bound_text(bound) + ". " + std::string(where);
}

std::string input_memory_message(std::string_view what, double bytes, double physical,
                                 std::string_view where) {
  // The physical size also fills the room field, which bound_text does not print for this kind.
  return bound_memory_message(what, bytes, {MemoryBound::Physical, physical, physical}, where);
}

std::string memory_message(std::string_view what, double bytes, double physical, std::string_view setting) {
  return input_memory_message(what, bytes, physical,
                              "Check the setting " + std::string(setting) + " in the configuration file");
}

void check_input_memory(double bytes, std::string_view what, std::string_view where) {
  // The bounds are measured afresh on each call and nothing is reserved, so arrays checked one
  // after another before being allocated are not added up.
  const MemoryBound bound = bound_met(memory_bounds(), bytes);
  if (bound.kind != MemoryBound::None) MERROR::FATALEXIT(bound_memory_message(what, bytes, bound, where), 1);
}

void check_physical_memory(double bytes, std::string_view what, std::string_view setting) {
  check_input_memory(bytes, what, "Check the setting " + std::string(setting) + " in the configuration file");
}

}  // namespace MARRAYS
