// Growable arrays: exact re-allocation with zero fill, capacity checks, bisection search.
#include "driver/marrays.hpp"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

#include "support/fatal_message.hpp"
#include "support/sanitized.hpp"

namespace {

using namespace MARRAYS;

TEST(Marrays, ReallocationKeepsLeadingElementsAndZeroesTheRest) {
  std::vector<int> a = {1, 2, 3, 4, 5};
  MARRAYSREALLOCATEINTS(a, 3);
  EXPECT_EQ(a, (std::vector<int>{1, 2, 3}));
  MARRAYSREALLOCATEINTS(a, 5);
  EXPECT_EQ(a, (std::vector<int>{1, 2, 3, 0, 0}));
  MARRAYSREALLOCATEINTS(a, 0);
  EXPECT_TRUE(a.empty());
  MARRAYSREALLOCATEINTS(a, -4);
  EXPECT_TRUE(a.empty());

  std::vector<double> r;
  MARRAYSREALLOCATEREALS(r, 4);
  EXPECT_EQ(r, (std::vector<double>(4, 0.0)));
  r = {1.5, -2.0, 3.0, 4.0};
  const double* data = r.data();
  MARRAYSREALLOCATEREALS(r, 4);  // same size: untouched
  EXPECT_EQ(r.data(), data);
  EXPECT_EQ(r, (std::vector<double>{1.5, -2.0, 3.0, 4.0}));
  MARRAYSREALLOCATEREALS(r, 2);
  MARRAYSREALLOCATEREALS(r, 3);
  EXPECT_EQ(r, (std::vector<double>{1.5, -2.0, 0.0}));

  std::vector<std::complex<double>> c = {{1, 2}};
  MARRAYSREALLOCATECOMPLEX(c, 3);
  EXPECT_EQ(c, (std::vector<std::complex<double>>{{1, 2}, {0, 0}, {0, 0}}));
  MARRAYSREALLOCATECOMPLEX(c, -1);
  EXPECT_TRUE(c.empty());
}

TEST(Marrays, CapacityChecks) {
  std::vector<double> a;
  MARRAYSCHECKANDINCALLOCREAL(10, a);  // empty: 2n
  EXPECT_EQ(a.size(), 20u);
  a[0] = 7;
  MARRAYSCHECKANDINCALLOCREAL(15, a);  // large enough: unchanged
  EXPECT_EQ(a.size(), 20u);
  EXPECT_EQ(a[0], 7);
  MARRAYSCHECKANDINCALLOCREAL(20, a);
  EXPECT_EQ(a.size(), 20u);
  MARRAYSCHECKANDINCALLOCREAL(21, a);  // too small: 2n+1
  EXPECT_EQ(a.size(), 43u);

  std::vector<int> i;
  MARRAYSCHECKANDINCALLOCINT(0, i);
  EXPECT_TRUE(i.empty());
  MARRAYSCHECKANDINCALLOCINT(-3, i);
  EXPECT_TRUE(i.empty());
  MARRAYSCHECKANDINCALLOCINT(1, i);
  EXPECT_EQ(i.size(), 2u);

  std::vector<double> x(5), y;
  MARRAYSCHECKANDINCALLOC2REALS(6, x, y);  // each by itself
  EXPECT_EQ(x.size(), 13u);
  EXPECT_EQ(y.size(), 12u);
}

TEST(Marrays, LocateInt) {
  const std::vector<int> a = {2, 4, 6, 8};
  const int want[] = {-1, -1, 1, -1, 2, -1, 3, -1, 4, -1};  // values 0..9
  for (int v = 0; v < 10; ++v) EXPECT_EQ(MARRAYSLOCATEINT(a, v), want[v]) << v;
  EXPECT_EQ(MARRAYSLOCATEINT({}, 1), -1);
  EXPECT_EQ(MARRAYSLOCATEINT({5}, 5), 1);
  std::vector<int> big(1001);
  for (int k = 0; k < 1001; ++k) big[static_cast<std::size_t>(k)] = 3 * k;
  for (int k = 0; k < 1001; ++k) ASSERT_EQ(MARRAYSLOCATEINT(big, 3 * k), k + 1);
  EXPECT_EQ(MARRAYSLOCATEINT(big, 3001), -1);
}

}  // namespace

// A dense array larger than the machine's memory ends the run with its name,
// its size and the setting; one that fits passes.
TEST(MemoryCheck, ArraysBeyondThePhysicalMemoryEndTheRun) {
  const double gb = 1024.0 * 1024.0 * 1024.0;
  EXPECT_EQ(
      MARRAYS::memory_message("the dense Jacobian (2 data x 3 parameters)", 9.4 * gb, 8 * gb, "Broyden"),
      "Not enough memory: the dense Jacobian (2 data x 3 parameters) needs 9.40 GB, the machine has "
      "8.00 GB of physical memory. Check the setting Broyden in the configuration file");
  const double physical = MARRAYS::physical_memory_bytes();
  ASSERT_GT(physical, 0.0);
  const std::string message = test_support::fatal_message(
      [&] { MARRAYS::check_physical_memory(2.0 * physical, "array A", "Key"); });
  EXPECT_EQ(message, MARRAYS::memory_message("array A", 2.0 * physical, physical, "Key"));
  EXPECT_EQ(test_support::fatal_message([] { MARRAYS::check_physical_memory(1e6, "array A", "Key"); }), "");

  // An array sized by an input file names the file and line instead of a setting.
  EXPECT_EQ(test_support::fatal_message([&] {
              MARRAYS::check_input_memory(3.0 * physical, "the grid (10 x 10 x 10 nodes)",
                                          "File: a.3df, line 4");
            }),
            MARRAYS::input_memory_message("the grid (10 x 10 x 10 nodes)", 3.0 * physical, physical,
                                          "File: a.3df, line 4"));
  EXPECT_EQ(test_support::fatal_message([] { MARRAYS::check_input_memory(1e6, "array A", "File: a"); }), "");
}

// The room under each bound is its limit less what the process (or its group)
// holds; the least room decides, and the message names that bound.
TEST(MemoryCheck, TheTightestBoundDecidesAndIsNamed) {
  const double gb = 1024.0 * 1024.0 * 1024.0;
  using K = MARRAYS::MemoryBound;
  struct Case {
    MARRAYS::MemoryBounds b;
    K::Kind kind;
    double room;  // GB
    const char* text;
  } cases[] = {
      {{}, K::None, 0, ""},
      {{24 * gb, 1 * gb}, K::Physical, 23, "the machine has 24.00 GB of physical memory"},
      // 8 GB of address space with 0.5 GB mapped leaves less than 23 GB of memory.
      {{24 * gb, 1 * gb, 8 * gb, 0.5 * gb},
       K::AddressSpace,
       7.5,
       "the process may allocate 7.50 GB more under its address-space limit of 8.00 GB (ulimit -v)"},
      {{24 * gb, 1 * gb, 8 * gb, 0.5 * gb, 4 * gb, 0.25 * gb},
       K::DataSize,
       3.75,
       "the process may allocate 3.75 GB more under its data-size limit of 4.00 GB (ulimit -d)"},
      // A group that holds most of its limit (other jobs in it) leaves the least.
      {{24 * gb, 1 * gb, 8 * gb, 0.5 * gb, 4 * gb, 0.25 * gb, 16 * gb, 15 * gb},
       K::ControlGroup,
       1,
       "the process may allocate 1.00 GB more under its control group's memory limit of 16.00 GB"},
      // Used beyond the limit: no room at all.
      {{0, 0, 1 * gb, 2 * gb},
       K::AddressSpace,
       0,
       "the process may allocate 0.00 GB more under its address-space limit of 1.00 GB (ulimit -v)"},
  };
  for (const Case& c : cases) {
    const K bound = MARRAYS::tightest_bound(c.b);
    EXPECT_EQ(bound.kind, c.kind) << c.text;
    EXPECT_DOUBLE_EQ(bound.room, c.room * gb) << c.text;
    if (c.kind != K::None) { EXPECT_EQ(MARRAYS::bound_text(bound), c.text); }
  }
  // A request is said against the bound it meets: beyond the physical memory
  // that one, whatever the limits; within it, the tightest limit; nothing when
  // it fits.
  const MARRAYS::MemoryBounds b{24 * gb, 1 * gb, 8 * gb, 0.5 * gb, 0, 0, 16 * gb, 15 * gb};
  EXPECT_EQ(MARRAYS::bound_met(b, 30 * gb).kind, K::Physical);
  EXPECT_EQ(MARRAYS::bound_met(b, 2 * gb).kind, K::ControlGroup);
  EXPECT_EQ(MARRAYS::bound_met(b, 0.5 * gb).kind, K::None);
}

// The process's own address-space limit is read: under a soft limit of 1 GB
// more than it maps, a 2 GB array is refused naming the limit, a 0.5 GB one
// passes. (The sanitizer builds map terabytes of shadow memory and take no limit.)
TEST(MemoryCheck, TheAddressSpaceLimitOfTheProcessIsMet) {
  if (test_support::kSanitizerBuild) GTEST_SKIP() << "sanitizer build";
  const double gb = 1024.0 * 1024.0 * 1024.0;
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
  const MARRAYS::MemoryBounds before = MARRAYS::memory_bounds();
  ASSERT_GT(before.mapped, 0.0);
  rlimit tight = old;
  tight.rlim_cur = rlim_t(before.mapped + gb);
  if (old.rlim_max != RLIM_INFINITY && tight.rlim_cur > old.rlim_max) GTEST_SKIP() << "hard limit too low";
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  const std::string refused = test_support::fatal_message(
      [&] { MARRAYS::check_input_memory(2 * gb, "array A", "File: a, line 2"); });
  const std::string passed = test_support::fatal_message(
      [&] { MARRAYS::check_input_memory(0.5 * gb, "array A", "File: a, line 2"); });
  ASSERT_EQ(setrlimit(RLIMIT_AS, &old), 0);
  EXPECT_TRUE(refused.starts_with("Not enough memory: array A needs 2.00 GB, the process may allocate "))
      << refused;
  EXPECT_TRUE(refused.ends_with(" GB (ulimit -v). File: a, line 2")) << refused;
  EXPECT_EQ(passed, "");
}
