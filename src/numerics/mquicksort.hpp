// Sorting of 32-bit integer keys into ascending order, carrying a companion
// array through the same permutation (the column indices of a compressed row
// with its values, or an index list).
//
// Quicksort with a median-of-three pivot; the smaller part is sorted by
// recursion and the larger one by iteration, so the recursion depth stays
// below log2(n) and sorted or reversed input takes n log n time. The sort is
// not stable: companions of equal keys may change their relative order.
// Arrays are 0-based: keys[0 .. n-1] and companion[0 .. n-1]; pass a pointer
// into a larger array to sort a slice. n < 2 leaves both unchanged. Thread-safe
// on distinct arrays; no allocation.
#pragma once

#include <complex>
#include <cstdint>

namespace MQUICKSORT {

void INTQSORTC_INT(int* keys, int* companion, std::int64_t n);
void INTQSORTC_REAL(int* keys, double* companion, std::int64_t n);
void INTQSORTC_COMPLEX(int* keys, std::complex<double>* companion, std::int64_t n);

}  // namespace MQUICKSORT
