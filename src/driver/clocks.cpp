// The clocks of the run: the wall clock of the timing table with its
// accumulators, and the coarse clock that seeds the noise generators.
#include "driver/clocks.hpp"

#include <omp.h>
#include <time.h>

#include <cstdint>

TRUNTIMES RunTimes;

double RUNCLOCK() { return omp_get_wtime(); }

double SECOND() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const std::int64_t ms = static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  const std::int32_t count = static_cast<std::int32_t>(ms % 2147483647);  // 32-bit count, rate 1000/s
  const float rate = 1000.0f;
  return static_cast<double>(static_cast<float>(count) / rate);
}
