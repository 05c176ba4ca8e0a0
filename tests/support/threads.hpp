// Test support shared by every area: the thread counts of the parallel regions
// set as the run's set-up would leave them.
#pragma once

#include <omp.h>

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

}  // namespace test_support
