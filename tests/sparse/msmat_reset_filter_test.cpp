// Value resets by bounds, the duplicate check and the duplicate merge.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "smat_test_util.hpp"
#include "sparse/msmat.hpp"

using namespace MSMAT;
using smat_test::fill;
using smat_test::head;
using V = std::vector<int>;
using D = std::vector<double>;

namespace {

// NaN compares false with every number and with itself, so no strict bound selects it, and plain
// equality cannot check for it.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One row 0 .. 1 of values in storage order: column 0 holds 0 and 9e-10 (rows 0, 1),
// other columns the rest.
void reset_fixture(TSPARSEMATCONTAINER& m) {
  // Columns ascend within each row, so storage order equals the order written here and the
  // expected arrays can be compared position by position.
  fill(m, 2, 4,
       {{0, 0, 0.0},
        {0, 1, 5e-10},
        {0, 2, 9e-10},
        {0, 3, 99.0},
        {1, 0, 9e-10},
        {1, 1, -3.0},
        {1, 2, kNaN},
        {1, 3, 98.0}});
}

// Vector equality would reject the fixture's own NaN, so two NaNs at the same position count as
// equal here; other values must match exactly, without a tolerance.
bool same(const D& a, const D& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
  return true;
}

}  // namespace

TEST(SmatReset, StrictConditionsOnAllEntriesOrColumnZero) {
  using Op = std::function<void(TSPARSEMATCONTAINER&)>;
  struct Case {
    const char* what;
    Op op;
    D want;  // values in storage order after the call
  };
  // Bounds are exclusive: GT 98 replaces 99 but leaves 98, and the interval from 0 to 9e-10
  // changes just 5e-10. The first-column variants must skip other columns even where the value
  // qualifies: with LT 1e-9, the 5e-10 and -3 in column 1 stay.
  const std::vector<Case> cases{
      {"LT 0", [](auto& m) { SMATRESETVALSLT(m, 0.0, -1.0); }, {0, 5e-10, 9e-10, 99, 9e-10, -1, kNaN, 98}},
      {"GT 98", [](auto& m) { SMATRESETVALSGT(m, 98.0, -2.0); }, {0, 5e-10, 9e-10, -2, 9e-10, -3, kNaN, 98}},
      {"interval (0, 9e-10)",
       [](auto& m) { SMATRESETVALSINTERVAL(m, 0.0, 9e-10, 9e-10); },
       {0, 9e-10, 9e-10, 99, 9e-10, -3, kNaN, 98}},
      {"empty interval",
       [](auto& m) { SMATRESETVALSINTERVAL(m, 1.0, 1.0, 7.0); },
       {0, 5e-10, 9e-10, 99, 9e-10, -3, kNaN, 98}},
      {"NaN bound",
       [](auto& m) { SMATRESETVALSLT(m, kNaN, 7.0); },
       {0, 5e-10, 9e-10, 99, 9e-10, -3, kNaN, 98}},
      {"LT 5 to 1, written once",
       [](auto& m) { SMATRESETVALSLT(m, 5.0, 1.0); },
       {1, 1, 1, 99, 1, 1, kNaN, 98}},
      {"first col LT 1e-9",
       [](auto& m) { SMATRESETVALSLTINFIRSTCOL(m, 1e-9, -1.0); },
       {-1, 5e-10, 9e-10, 99, -1, -3, kNaN, 98}},
      {"first col GT 0",
       [](auto& m) { SMATRESETVALSGTINFIRSTCOL(m, 0.0, 5.0); },
       {0, 5e-10, 9e-10, 99, 5, -3, kNaN, 98}},
      {"first col interval",
       [](auto& m) { SMATRESETVALSINTERVALINFIRSTCOL(m, -1.0, 1e-9, 2.0); },
       {2, 5e-10, 9e-10, 99, 2, -3, kNaN, 98}},
  };
  // Each case gets a new fixture, because a reset overwrites values that the next case expects to
  // find.
  for (const auto& c : cases) {
    TSPARSEMATCONTAINER m;
    reset_fixture(m);
    c.op(m);
    // Nothing here finalises the fixture beforehand, so these flags show that the reset call did
    // the conversion itself.
    EXPECT_TRUE(m.IsCSR && m.IsFinalized) << c.what;
    EXPECT_EQ(m.nnz, 8) << c.what;
    EXPECT_TRUE(same(head(m.Values, 8), c.want)) << c.what;
    EXPECT_EQ(head(m.ColIdx, 8), (V{0, 1, 2, 3, 0, 1, 2, 3})) << c.what;
  }
}

TEST(SmatReset, EmptyMatrixGetsItsZeroDiagonalFirst) {
  TSPARSEMATCONTAINER m;
  fill(m, 3, 3, {});
  // 0 is not below 0, so this call leaves the inserted diagonal at zero; the next one, with bound
  // 0.5, turns all three entries into 4.
  SMATRESETVALSLT(m, 0.0, -1.0);
  EXPECT_EQ(head(m.Values, 3), (D{0, 0, 0}));
  SMATRESETVALSLT(m, 0.5, 4.0);
  EXPECT_EQ(head(m.Values, 3), (D{4, 4, 4}));
  int status;
  // The resets left the matrix in row-compressed form, where appending is refused through the
  // status.
  SMATADD_REAL(m, 1.0, 0, 1, status);
  EXPECT_EQ(status, kSMatRefusedCSR);
}

TEST(SmatFilter, MergesDuplicatesInFirstOccurrenceOrder) {
  TSPARSEMATCONTAINER m;
  SMATCREATE(m, 3, 8, "B");
  // Sorting is off so that row 1 can stay unsorted and the merge has to find duplicates that are
  // not adjacent.
  m.SortOnFinalize = false;
  int status;
  for (auto [r, c, v] : std::vector<std::tuple<int, int, double>>{
           {0, 3, 1.0}, {0, 3, -1.0}, {1, 5, 1.0}, {1, 2, 2.0}, {1, 5, 4.0}, {1, 1, 8.0}, {2, 4, 16.0}})
    SMATADD_REAL(m, v, r, c, status);
  SMATFINALIZE(m);
  // The in-place conversion does not keep the order within a row: lay row 1 out
  // as appended.
  m.ColIdx[2] = 5, m.ColIdx[3] = 2, m.ColIdx[4] = 5, m.ColIdx[5] = 1;
  // Row 0 holds two entries, so row 1 occupies positions 2 to 5. Its values 1 and 4 share column 5
  // and merge to 5 at the first of the two places, ahead of columns 2 and 1.
  m.Values[2] = 1.0, m.Values[3] = 2.0, m.Values[4] = 4.0, m.Values[5] = 8.0;
  testing::internal::CaptureStdout();
  SMATFILTER(m);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(m.nnz, 5);
  EXPECT_EQ(head(m.RowIdx, 4), (V{0, 1, 4, 5}));
  EXPECT_EQ(head(m.ColIdx, 5), (V{3, 5, 2, 1, 4}));
  EXPECT_EQ(head(m.Values, 5), (D{0.0, 5.0, 2.0, 8.0, 16.0}));  // opposite signs stay as 0
  EXPECT_EQ(m.Values.size(), 7u);                               // lengths kept
}

TEST(SmatFilter, CheckReportsAdjacentPairsThenMergeRemovesThem) {
  TSPARSEMATCONTAINER m;
  fill(m, 4, 8, {{0, 7, 1}, {0, 3, 2}, {0, 1, 4}, {0, 3, 8}, {0, 3, 16}, {2, 4, 1}, {3, 4, 1}});
  SMATFINALIZE(m);
  testing::internal::CaptureStdout();
  SMATCHECKFORDOUBLES(m);
  // Three copies at row 0, column 3 form two adjacent pairs, hence two messages. Column 4 ends row
  // 2 and starts row 3, which is no duplicate.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " Double entry found!\n Double entry found!\n");
  SMATFILTER(m);
  // The copies 2, 8 and 16 collapse into 26, leaving three entries in row 0; empty row 1 repeats
  // the offset 3.
  EXPECT_EQ(head(m.RowIdx, 5), (V{0, 3, 3, 4, 5}));
  EXPECT_EQ(head(m.ColIdx, 5), (V{1, 3, 7, 4, 4}));
  EXPECT_EQ(head(m.Values, 5), (D{4, 26, 1, 1, 1}));
  EXPECT_TRUE(m.IsSorted && m.IsFinalized);
  testing::internal::CaptureStdout();
  SMATCHECKFORDOUBLES(m);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  TSPARSEMATCONTAINER e;
  // With no columns there is no place for a diagonal entry, so unlike the empty 3 by 3 matrix this
  // one stays at zero entries.
  fill(e, 2, 0, {});
  SMATFINALIZE(e);
  SMATFILTER(e);
  EXPECT_EQ(e.nnz, 0);
  EXPECT_EQ(head(e.RowIdx, 3), (V{0, 0, 0}));
}
