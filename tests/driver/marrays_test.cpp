// Growable arrays: exact re-allocation with zero fill, capacity checks, bisection search.
#include "driver/marrays.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

#include "support/fatal_message.hpp"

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
