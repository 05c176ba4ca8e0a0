// A process-wide stopwatch of processor time (user plus system time of all
// threads, seconds). Not protected: use outside parallel regions.
#pragma once

#include <optional>
#include <string_view>

namespace MTICTOC {

// Stores the current processor time as the start time.
void TIC();

// Stores the stop time and writes the time since the last TIC as one
// list-directed line on the console:
//   label only:   "<label trimmed>: Elapsed time=" e
//   neither:      "Elapsed time=" e
//   object given: "Object=<object trimmed>, <label as given>: Elapsed time=" e
// The start time is kept, so later calls report growing times.
void TOC(std::optional<std::string_view> label = std::nullopt,
         std::optional<std::string_view> object = std::nullopt);

// Processor time of the whole process (s).
double process_cpu_seconds();

}  // namespace MTICTOC
