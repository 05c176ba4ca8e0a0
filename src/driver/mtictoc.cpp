// A process-wide stopwatch of processor time (user plus system time of all
// threads, seconds).
#include "driver/mtictoc.hpp"

#include <time.h>

#include <string>

#include "driver/fortran_format.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"

namespace MTICTOC {
namespace {
double start_time = 0.0;  // (s) processor time at the last TIC
double stop_time = 0.0;   // (s) processor time at the last TOC
}  // namespace

double process_cpu_seconds() {
  timespec ts{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) == 0)
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
  // No process clock: a millisecond clock instead.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000) / 1000.0;
}

void TIC() { start_time = process_cpu_seconds(); }

void TOC(std::optional<std::string_view> label, std::optional<std::string_view> object) {
  stop_time = process_cpu_seconds();
  const double e = stop_time - start_time;
  std::string text;
  if (object) {
    text = "Object=" + trimmed(*object) + ", " + std::string(label.value_or("")) + ": Elapsed time=";
  } else if (label) {
    text = trimmed(*label) + ": Elapsed time=";
  } else {
    text = "Elapsed time=";
  }
  units::write_line(units::kConsole, ffmt::list_item(text) + ffmt::list_item(e));
}

}  // namespace MTICTOC
