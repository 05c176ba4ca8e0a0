// Key sort with a companion array: quicksort, median-of-three pivot, two-sided
// partition, recursion on the smaller part only.
#include "numerics/mquicksort.hpp"

#include <utility>

namespace {

template <class C>
void sort_with_companion(int* key, C* comp, std::int64_t n) {
  while (n > 1) {
    if (n == 2) {
      if (key[1] < key[0]) {
        std::swap(key[0], key[1]);
        std::swap(comp[0], comp[1]);
      }
      return;
    }
    // Median of first, middle and last moved to the front as the pivot, so
    // that sorted and reversed slices split in halves.
    const std::int64_t mid = n / 2, last = n - 1;
    std::int64_t med;
    const int k0 = key[0], km = key[mid], kl = key[last];
    if (k0 < km) med = km < kl ? mid : (k0 < kl ? last : 0);
    else med = k0 < kl ? 0 : (km < kl ? last : mid);
    if (med != 0) {
      std::swap(key[0], key[med]);
      std::swap(comp[0], comp[med]);
    }
    // Hoare partition: afterwards key[0 .. m-1] <= x <= key[m .. n-1], and both
    // parts are non-empty.
    const int x = key[0];
    std::int64_t i = -1, j = n;
    std::int64_t m;
    for (;;) {
      do --j;
      while (key[j] > x);
      do ++i;
      while (key[i] < x);
      if (i < j) {
        std::swap(key[i], key[j]);
        std::swap(comp[i], comp[j]);
      } else {
        m = (i == j) ? i + 1 : i;
        break;
      }
    }
    if (m < n - m) {
      sort_with_companion(key, comp, m);
      key += m;
      comp += m;
      n -= m;
    } else {
      sort_with_companion(key + m, comp + m, n - m);
      n = m;
    }
  }
}

}  // namespace

namespace MQUICKSORT {

void INTQSORTC_INT(int* keys, int* companion, std::int64_t n) { sort_with_companion(keys, companion, n); }

void INTQSORTC_REAL(int* keys, double* companion, std::int64_t n) { sort_with_companion(keys, companion, n); }

void INTQSORTC_COMPLEX(int* keys, std::complex<double>* companion, std::int64_t n) {
  sort_with_companion(keys, companion, n);
}

}  // namespace MQUICKSORT
