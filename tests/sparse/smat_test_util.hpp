// Helpers of the sparse-container tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "driver/run_flags.hpp"
#include "sparse/msmat.hpp"
#include "support/fatal_message.hpp"

namespace smat_test {

using test_support::fatal_message;

struct Triplet {
  int row, col;
  double value;
};

// Appends the triplets one by one to a new real coordinate-form container.
inline void fill(MSMAT::TSPARSEMATCONTAINER& m, int rows, int cols, const std::vector<Triplet>& t,
                 const char* name = "A") {
  MSMAT::SMATCREATE(m, rows, cols, name);
  int status = -1;
  for (const auto& e : t) {
    MSMAT::SMATADD_REAL(m, e.value, e.row, e.col, status);
    ASSERT_EQ(status, MSMAT::kSMatDone);
  }
}

// The compressed rows as (row, col, value) in storage order.
inline std::vector<std::tuple<int, int, double>> stored(const MSMAT::TSPARSEMATCONTAINER& m) {
  std::vector<std::tuple<int, int, double>> out;
  for (int i = 0; i < m.nRows; ++i)
    for (int k = m.RowIdx[i]; k < m.RowIdx[i + 1]; ++k) out.emplace_back(i, m.ColIdx[k], m.Values[k]);
  return out;
}

// Column-major dense image of the compressed rows; entries sharing a position add up.
inline std::vector<double> accumulated(const MSMAT::TSPARSEMATCONTAINER& m) {
  std::vector<double> d(std::size_t(m.nRows) * m.nCols, 0.0);
  for (const auto& [i, j, v] : stored(m)) d[i + std::size_t(j) * m.nRows] += v;
  return d;
}

// The run-wide dense algebra switch on for the scope.
class DenseAlgebra {
 public:
  DenseAlgebra() : old_(UseDenseAlgebra) { UseDenseAlgebra = true; }
  ~DenseAlgebra() { UseDenseAlgebra = old_; }

 private:
  bool old_;
};

template <class V>
std::vector<typename V::value_type> head(const V& v, std::size_t n) {
  return std::vector<typename V::value_type>(v.begin(), v.begin() + n);
}

// The GNU OpenMP run time is not built with ThreadSanitizer, which then cannot see
// its barriers and reports false races; under ThreadSanitizer the tests of OpenMP
// regions run at one thread only (the std::thread tests cover the locking).
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kOpenMPThreadsUnderTSan = true;
#else
inline constexpr bool kOpenMPThreadsUnderTSan = false;
#endif
#define SMAT_SKIP_OPENMP_UNDER_TSAN(n)                                                     \
  do {                                                                                     \
    if (smat_test::kOpenMPThreadsUnderTSan && (n) > 1)                                     \
      GTEST_SKIP() << "OpenMP regions with threads are not checked under ThreadSanitizer"; \
  } while (0)

// Thread count of the memory-bound regions (thread mode 2) for the scope.
class LowThreads {
 public:
  explicit LowThreads(int n) : old_(MPARALLEL::NCPUsLow) { MPARALLEL::NCPUsLow = n; }
  ~LowThreads() { MPARALLEL::NCPUsLow = old_; }

 private:
  int old_;
};

}  // namespace smat_test
