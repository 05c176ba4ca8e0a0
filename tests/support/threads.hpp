// Test support shared by every area: the thread counts of the parallel regions
// set as the run's set-up would leave them.
#pragma once

#include <omp.h>

#include <utility>
#include <vector>

#include "driver/mparallel.hpp"

namespace test_support {

// `threads` in a full region; with `nested`, two active levels and `inner`
// threads in a nested region, without it one level and one thread inside.
inline void set_threads(int threads, bool nested = false, int inner = 1) {
  MPARALLEL::NCPU = MPARALLEL::NCPUsLow = MPARALLEL::NCPUouter = threads;
  MPARALLEL::UseNested = nested ? 1 : 0;
  MPARALLEL::NCPUInner = nested ? inner : 1;
  MPARALLEL::NCPUInnerLow = nested ? inner : 0;
  omp_set_max_active_levels(nested ? 2 : 1);
}

// f(k) for k = 0..n-1 on the calling thread, then on `threads` threads
// (dynamic schedule), each list in item order.
template <class F>
auto serial_and_parallel(int n, int threads, F&& f) {
  using R = decltype(f(0));
  std::vector<R> serial(static_cast<std::size_t>(n)), parallel(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) serial[static_cast<std::size_t>(k)] = f(k);
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
  for (int k = 0; k < n; ++k) parallel[static_cast<std::size_t>(k)] = f(k);
  return std::pair{serial, parallel};
}

}  // namespace test_support
