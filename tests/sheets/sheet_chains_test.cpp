// Response chains of the sheet soundings and their three-point spline.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "driver/mparallel.hpp"
#include "sheets/varbasicfunsheetmodeling.hpp"
#include "support/fatal_message.hpp"

namespace {

using cd = std::complex<double>;
using namespace VARBASICFUNSHEETMODELING;

// Exercises the frequency-ordered chains, their spline and the set-up of the frequency axis.
// Fields are built from their key, so after an insert, merge or copy the stored value tells which
// element it came from. Chains are filled through the insert routine under test, and most checks
// read back the keys in order and then single fields. The axis test works on namespace-level
// settings instead, which INITSHEET rewrites at each call.
std::array<cd, 6> values(double v) {
  std::array<cd, 6> a;
  for (int i = 0; i < 6; ++i) a[i] = cd(v, i);
  return a;
}

// Keys may come in any order, since each insert sorts its element in.
TFIELDCHAIN chain_of(const std::vector<double>& keys) {
  TFIELDCHAIN c;
  for (double k : keys) INSERTFIELDBETWEENTWO(c, k, values(k));
  return c;
}

std::vector<double> keys_of(const TFIELDCHAIN& c) {
  std::vector<double> k;
  for (const TFIELD_EL& e : c) k.push_back(e.LogFreq);
  return k;
}

TEST(SheetChains, InsertKeepsTheOrderAndPutsEqualKeysBehind) {
  TFIELDCHAIN c;
  INSERTFIELDBETWEENTWO(c, -3, values(1));  // empty chain: one element
  INSERTFIELDBETWEENTWO(c, -4, values(2));  // below the head: the new head
  INSERTFIELDBETWEENTWO(c, -2, values(3));
  INSERTFIELDBETWEENTWO(c, -3, values(4));  // equal key: behind the existing one
  EXPECT_EQ(keys_of(c), (std::vector<double>{-4, -3, -3, -2}));
  // The two elements with key -3 differ only in their fields: 1 was inserted first and must stay
  // in front of 4.
  auto it = std::next(c.begin());
  EXPECT_EQ(it->Field[0], cd(1, 0));
  EXPECT_EQ(std::next(it)->Field[0], cd(4, 0));
}

TEST(SheetChains, FindAndGet) {
  const TFIELDCHAIN c = chain_of({-4, -3, -2});
  struct Case {
    double x;
    int pos, beyond;
  };
  // The position counts from 1 and names the first key strictly above x: -3 gives 3, the place of
  // -2. With no such key, as for x = -2, it is 0 and beyond is 1.
  for (const Case& k : {Case{-5, 1, 0}, {-3.5, 2, 0}, {-3, 3, 0}, {-2, 0, 1}, {0, 0, 1}}) {
    // Neither result can be -7, so a missed assignment shows up.
    int pos = -7, beyond = -7;
    FINDSHEETFREQFIELDVALUE(c, k.x, pos, beyond);
    EXPECT_EQ(pos, k.pos) << k.x;
    EXPECT_EQ(beyond, k.beyond) << k.x;
  }
  double key = 0;
  std::array<cd, 6> v;
  // Positions 0 and 1 both yield the head.
  for (auto [pos, want] : {std::pair{0, -4.0}, {1, -4.0}, {2, -3.0}, {3, -2.0}}) {
    GETSHEETFREQFIELDVALUE(c, pos, key, v);
    EXPECT_EQ(key, want) << pos;
    EXPECT_EQ(v, values(want)) << pos;
  }
  // The error is also printed, so stdout is captured around the failing call; rfind from position
  // 0 then compares the beginning of the text only.
  testing::internal::CaptureStdout();
  EXPECT_EQ(test_support::fatal_message([&] { GETSHEETFREQFIELDVALUE(c, 4, key, v); }),
            "ERROR in GetSheetFreqFieldValue: This position/frequency does not exist");
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind(
                "ERROR in GetSheetFreqFieldValue\nThis position/frequency does not exist\n", 0),
            0u);
}

TEST(SheetChains, MergeCopyZeroAndClean) {
  TFIELDCHAIN target = chain_of({-4, -2, 0});
  TFIELDCHAIN source = chain_of({-3, -2, 1, -1});
  // Adding 100 separates source fields from target ones: key -3 carries 97 here, while the
  // target's own -2 must keep -2 rather than take 98.
  for (TFIELD_EL& e : source) e.Field = values(100 + e.LogFreq);
  INSERT_FIELD_EL(target, source);  // -2 exists, 1 lies above the last key
  EXPECT_EQ(keys_of(target), (std::vector<double>{-4, -3, -2, -1, 0}));
  EXPECT_EQ(std::next(target.begin())->Field, values(97));
  EXPECT_EQ(std::next(target.begin(), 2)->Field, values(-2));
  EXPECT_EQ(source.size(), 4u);

  TFIELDCHAIN copy;
  DUPLICATEFREQRESP(target, copy);
  EXPECT_EQ(keys_of(copy), keys_of(target));
  // Zeroing runs from the given position to the end, so the third element survives here and
  // position 1 below clears the whole chain, with the keys kept.
  SETFREQRESP2ZERO(copy, 4);
  EXPECT_EQ(std::next(copy.begin(), 2)->Field, values(-2));
  const std::array<cd, 6> zero{};
  EXPECT_EQ(std::next(copy.begin(), 3)->Field, zero);
  SETFREQRESP2ZERO(copy, 1);
  for (const TFIELD_EL& e : copy) EXPECT_EQ(e.Field, zero);
  EXPECT_EQ(keys_of(copy), keys_of(target));
  EXPECT_EQ(std::next(target.begin(), 3)->Field, values(99));  // the original is untouched

  CLEANFIELDCHAIN(copy);
  CLEANELEMENTSFIELD(target);
  EXPECT_TRUE(copy.empty() && target.empty());
  TCOUPLINGCHAIN m(2);
  m.front().MatA.assign(4, 1.0);
  CLEANCOUPLINGACHAIN(m);
  EXPECT_TRUE(m.empty());
  // The chain is already empty here; the call has to cope with that.
  CLEANELEMENTSMATRICES(m);
}

TEST(SheetChains, ThreePointSpline) {
  double y = 0;
  INTERPPOLY2NDORDER(0, 1, 2, 1, 10, 100, 1.5, y);  // a straight line in log space
  EXPECT_NEAR(y, std::pow(10.0, 1.5), 1e-12 * y);
  INTERPPOLY2NDORDER(0, 1, 2, -1, -10, -100, 1.5, y);
  EXPECT_NEAR(y, -std::pow(10.0, 1.5), 1e-12 * std::abs(y));
  // Natural spline through 0, 1, 0: the middle second derivative is -3, so halfway the value is
  // 0.5 + 0.375 * 3 / 6 = 0.6875.
  INTERPPOLY2NDORDER(0, 1, 2, 0, 1, 0, 1.5, y);  // a zero: the plain values
  EXPECT_DOUBLE_EQ(y, 0.6875);
  INTERPPOLY2NDORDER(0, 1, 2, 0, 1, 0, 0.5, y);  // the spline is symmetric
  EXPECT_DOUBLE_EQ(y, 0.6875);
  INTERPPOLY2NDORDER(-1, 0, 2, -1, 0.5, 3, 0.0, y);  // mixed signs, at the middle node
  EXPECT_DOUBLE_EQ(y, 0.5);
  // Beyond either end the first ordinate is returned, even at x = 3, which lies next to the last
  // node.
  INTERPPOLY2NDORDER(-1, 0, 2, -1, 0.5, 3, 3.0, y);  // outside: Y1
  EXPECT_EQ(y, -1.0);
  INTERPPOLY2NDORDER(-1, 0, 2, 2, 5, 7, -2.0, y);
  EXPECT_DOUBLE_EQ(y, 2.0);
  // A cubic through three points with natural ends reproduces a line exactly.
  INTERPPOLY2NDORDER(1, 2.5, 3, -1, 2, 3, 2.75, y);
  EXPECT_NEAR(y, 2.5, 1e-14);
}

// The axis of density P over D decades has D P + 1 frequencies at any thread
// count.
TEST(SheetChains, AxisSizeAndTolerances) {
  // The thread count is shared by the whole program, so it is put back after the loop.
  const int saved = MPARALLEL::NCPUouter;
  struct Case {
    int density, decades, n;
  };
  for (const Case& c : {Case{14, 10, 141}, Case{20, 11, 221}, Case{5, 14, 71}})
    for (int threads : {1, 3, 7}) {
      MPARALLEL::NCPUouter = threads;
      INITSHEET(false, c.density, c.decades);
      EXPECT_EQ(NFSheet, c.n) << c.density << " " << threads;
    }
  MPARALLEL::NCPUouter = saved;
  // These are the single-precision values 0.001 and 0.05 widened to double; a double literal 0.001
  // would fail the exact comparison. The flag selects between them.
  EXPECT_EQ(SheetFreqTol, 0.0010000000474974513);
  INITSHEET(true, 14, 10);
  EXPECT_EQ(SheetFreqTol, 0.05000000074505806);
}

}  // namespace
