// The end of a run that cannot allocate: the message, and the new-handler that
// ends the run inside a parallel region and lets std::bad_alloc be thrown
// elsewhere.
#include "driver/out_of_memory.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <cstddef>
#include <new>
#include <string>

#include "driver/merror.hpp"
#include "support/fatal_message.hpp"
#include "support/sanitized.hpp"

namespace {

// More than any address space: malloc fails at once, and operator new calls
// the new-handler.
constexpr std::size_t kHuge = std::size_t(1) << 60;

// Whether allocating kHuge throws std::bad_alloc here.
bool throws_bad_alloc() {
  try {
    void* volatile p = ::operator new(kHuge);
    ::operator delete(p);
  } catch (const std::bad_alloc&) { return true; }
  return false;
}

// A region of `threads` threads in which each thread's allocation fails uncaught.
void fail_in_region(int threads) {
#pragma omp parallel num_threads(threads)
  {
    void* volatile p = ::operator new(kHuge);  // kept: an unused allocation may be left out
    ::operator delete(p);
  }
}

struct OutOfMemory : ::testing::Test {
  void SetUp() override {
    // The sanitizers' allocators end the process on such a request.
    if (test_support::kSanitizerBuild) GTEST_SKIP() << "sanitizer build";
    out_of_memory::set_model_file("");
    out_of_memory::set_stage("starting up");
  }
  void TearDown() override {
    std::set_new_handler(nullptr);
    out_of_memory::set_model_file("");
    out_of_memory::set_stage("starting up");
  }
};

TEST_F(OutOfMemory, TheMessageNamesTheStageAndTheModelFile) {
  EXPECT_EQ(out_of_memory::message(), "Not enough memory while starting up");
  out_of_memory::set_stage("reading the input data");
  out_of_memory::set_model_file("job.mod");
  EXPECT_EQ(out_of_memory::message(), "Not enough memory while reading the input data. Model file: job.mod");
  EXPECT_EQ(out_of_memory::message("factorising the system of 3 unknowns"),
            "Not enough memory while factorising the system of 3 unknowns. Model file: job.mod");
  EXPECT_EQ(test_support::fatal_message([] { out_of_memory::exit(); }),
            "Not enough memory while reading the input data. Model file: job.mod");
}

// Outside a parallel region, and inside one where the code catches it, the
// failure is std::bad_alloc as usual; in a region of 1 or 2 threads that does
// not catch it, the run ends through the fatal exit (status 1) with the
// stage, where the exception would have ended it in std::terminate.
TEST_F(OutOfMemory, TheNewHandlerEndsTheRunOnlyWhereNothingCanCatch) {
  out_of_memory::install_new_handler();
  EXPECT_TRUE(throws_bad_alloc());
  int caught = 0, team = 0;
#pragma omp parallel num_threads(2) reduction(+ : caught, team)
  {
    const out_of_memory::CatchesBadAlloc catches;
    caught += throws_bad_alloc() ? 1 : 0;
    team += 1;
  }
  EXPECT_EQ(caught, team);
  out_of_memory::set_stage("testing a parallel region");
  out_of_memory::set_model_file("m.mod");
  const MERROR::TestHandler previous = MERROR::test_handler();
  MERROR::set_test_handler(nullptr);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int threads : {1, 2})
    EXPECT_EXIT(fail_in_region(threads), ::testing::ExitedWithCode(1),
                "Not enough memory while testing a parallel region. Model file: m.mod")
        << threads;
  MERROR::set_test_handler(previous);
}

}  // namespace
