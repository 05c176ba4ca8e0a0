// Test support of the sheet tests: a solve at two frequencies on two threads at
// once gives the values of the same solves one after the other, bit for bit.
#pragma once

#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <thread>
#include <vector>

namespace sheet_tests {

// run(f, out) computes the values of one solve at frequency f (Hz) on the
// calling thread's state.
inline void expect_threads_match_serial(
    const std::function<void(double, std::vector<std::complex<double>>&)>& run, double f1 = 100,
    double f2 = 3000) {
  std::vector<std::complex<double>> a1, b1, a2, b2;
  run(f1, a1);
  run(f2, b1);
  std::thread ta(run, f1, std::ref(a2)), tb(run, f2, std::ref(b2));
  ta.join();
  tb.join();
  EXPECT_EQ(a1, a2);
  EXPECT_EQ(b1, b2);
  EXPECT_NE(a1, b1);
}

}  // namespace sheet_tests
