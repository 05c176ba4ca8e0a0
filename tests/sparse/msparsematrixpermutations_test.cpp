// Reverse Cuthill-McKee ordering and half permutations.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "smat_test_util.hpp"
#include "sparse/msmat.hpp"
#include "sparse/msparsematrixpermutations.hpp"

using namespace MSMAT;
using namespace MSPARSEMATRIXPERMUTATIONS;
using smat_test::fatal_message;
using smat_test::fill;
using smat_test::stored;
using smat_test::Triplet;
using V = std::vector<int>;
using Entries = std::vector<std::tuple<int, int, double>>;

namespace {

// Symmetric pattern of the given edges (0-based) with the diagonal stored.
void graph(TSPARSEMATCONTAINER& m, int n, const std::vector<std::pair<int, int>>& edges) {
  // Both directions of an edge get the same value, taken from its first node, so the matrix is
  // symmetric in its values too. An edge listed twice is added twice.
  std::vector<Triplet> t;
  for (int i = 0; i < n; ++i) t.push_back({i, i, 10.0 + i});
  for (auto [a, b] : edges) {
    t.push_back({a, b, -1.0 - a});
    t.push_back({b, a, -1.0 - a});
  }
  fill(m, n, n, t);
}

// Largest distance of a stored entry from the diagonal; 0 for a diagonal or empty matrix.
int bandwidth(const TSPARSEMATCONTAINER& m) {
  int w = 0;
  for (int i = 0; i < m.nRows; ++i)
    for (int k = m.RowIdx[i]; k < m.RowIdx[i + 1]; ++k) w = std::max(w, std::abs(m.ColIdx[k] - i));
  return w;
}

// Sorting a copy and comparing it with 0 to n - 1 rejects a wrong length, a repeated index and one
// out of range in a single step.
bool is_permutation_of(const V& p, int n) {
  V s = p;
  std::sort(s.begin(), s.end());
  V id(static_cast<std::size_t>(n));
  std::iota(id.begin(), id.end(), 0);
  return s == id;
}

}  // namespace

TEST(SmatRcm, WorkedOrderings) {
  TSPARSEMATCONTAINER m;
  V perm;
  graph(m, 6, {{0, 1}, {0, 2}, {0, 3}, {1, 4}, {1, 5}, {3, 4}});
  RCMORDERING(m, perm);
  // Breadth-first from node 0, neighbours by rising degree: 2 (degree 1), 3 (2), 1 (3), then 4
  // through 3 and 5 through 1. The visit order 0 2 3 1 4 5 is reversed in the result.
  EXPECT_EQ(perm, (V{5, 4, 1, 3, 2, 0}));
  graph(m, 5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}});
  RCMORDERING(m, perm);
  EXPECT_EQ(perm, (V{4, 3, 2, 1, 0}));
  graph(m, 1, {});
  RCMSORT(m, perm);
  EXPECT_EQ(perm, (V{0}));
  EXPECT_EQ(m.Name, "(PA)^T");
  EXPECT_EQ(stored(m), (Entries{{0, 0, 10.0}}));

  // Two components and a repeated column: every node exactly once.
  graph(m, 6, {{0, 1}, {3, 4}, {4, 5}, {0, 1}});
  // Node 2 has no edge at all, so the ordering must restart to reach each node. The start node 3
  // is visited first and so comes last after the reversal.
  RCMORDERING(m, perm, 3);
  EXPECT_TRUE(is_permutation_of(perm, 6));
  EXPECT_EQ(perm.back(), 3);
  EXPECT_EQ(fatal_message([&] { RCMORDERING(m, perm, 6); }), "StartIndex out of range in RCMOrdering");
}

TEST(SmatRcm, ShuffledGridLaplacianBandwidthFalls) {
  // In natural numbering the grid has bandwidth 30; the random renumbering spreads neighbours over
  // nearly all 900 rows.
  const int nx = 30, n = nx * nx;
  std::vector<int> shuffle(n);
  std::iota(shuffle.begin(), shuffle.end(), 0);
  std::shuffle(shuffle.begin(), shuffle.end(), std::mt19937(4));
  std::vector<std::pair<int, int>> edges;
  for (int y = 0; y < nx; ++y)
    for (int x = 0; x < nx; ++x) {
      if (x + 1 < nx) edges.emplace_back(shuffle[x + nx * y], shuffle[x + 1 + nx * y]);
      if (y + 1 < nx) edges.emplace_back(shuffle[x + nx * y], shuffle[x + nx * (y + 1)]);
    }
  TSPARSEMATCONTAINER a, before;
  graph(a, n, edges);
  SMATFINALIZE(a);
  // RCMSORT replaces the matrix in place, so the entry-by-entry comparison needs this copy.
  SMATCREATECOPY(a, before);
  EXPECT_GT(bandwidth(a), 800);
  V perm;
  RCMSORT(a, perm);
  EXPECT_LE(bandwidth(a), 120);
  EXPECT_TRUE(a.IsSorted);
  // Entry (i, j) of P A P^T is entry (Perm[i], Perm[j]) of A.
  for (int i = 0; i < n; ++i)
    for (int k = a.RowIdx[i]; k < a.RowIdx[i + 1]; ++k) {
      int pos;
      const double v = SMATGETVALUE_REAL(before, perm[i], perm[a.ColIdx[k]], pos);
      ASSERT_GE(pos, 0);
      // Exact equality is right here, because a permutation moves values without computing with
      // them.
      ASSERT_EQ(a.Values[k], v);
    }
  // Together with the lookups above, the equal count shows that no entry was lost on the way.
  EXPECT_EQ(a.nnz, before.nnz);
}

TEST(SmatPermutations, HalfPermutationsAndTheirInverse) {
  TSPARSEMATCONTAINER a, b, t;
  // Row 0 lists column 3 before column 1, and row 2 is added before row 1, so ascending results
  // cannot come from the input order.
  fill(a, 3, 4, {{0, 3, 1.0}, {0, 1, 2.0}, {2, 0, 3.0}, {2, 2, 4.0}, {1, 1, 5.0}});
  a.SortOnFinalize = false;  // unsorted rows: the results still ascend
  HALFPERMONLYTRANSPOSE(a, b);
  EXPECT_EQ(b.Name, "(A)^T");
  EXPECT_EQ(b.nRows, 4);
  EXPECT_EQ(b.nCols, 3);
  EXPECT_TRUE(b.IsSorted);
  EXPECT_EQ(stored(b), (Entries{{0, 2, 3.0}, {1, 0, 2.0}, {1, 1, 5.0}, {2, 2, 4.0}, {3, 0, 1.0}}));
  HALFPERM(a, t, V{0, 1, 2});
  EXPECT_EQ(t.Name, "(PA)^T");
  EXPECT_EQ(stored(t), stored(b));

  // P A then back: (P A) = HALFPERMONLYTRANSPOSE of HALFPERM.
  HALFPERM(a, t, V{2, 0, 1});
  HALFPERMONLYTRANSPOSE(t, b);
  // Row i of P A is row P[i] of A: with P = (2, 0, 1) the old row 2, holding 3.0 and 4.0, becomes
  // row 0.
  EXPECT_EQ(stored(b), (Entries{{0, 0, 3.0}, {0, 2, 4.0}, {1, 1, 2.0}, {1, 3, 1.0}, {2, 1, 5.0}}));

  // Symmetric permutation by P and by its inverse gives A back.
  TSPARSEMATCONTAINER s;
  fill(s, 4, 4, {{0, 0, 1}, {0, 3, 2}, {1, 2, 3}, {2, 1, 4}, {3, 0, 5}, {3, 3, 6}, {2, 2, 7}});
  SMATFINALIZE(s);
  const Entries original = stored(s);
  const V p{2, 0, 3, 1};
  V inverse(4);
  // For p = (2, 0, 3, 1) this gives (1, 3, 0, 2).
  for (int i = 0; i < 4; ++i) inverse[p[i]] = i;
  SYMPERM(s, p);
  // Guards the round trip: a SYMPERM that did nothing would also give the original back.
  EXPECT_NE(stored(s), original);
  SYMPERM(s, inverse);
  EXPECT_EQ(stored(s), original);
  EXPECT_EQ(s.Name, "(PA)^T");

  EXPECT_EQ(fatal_message([&] { HALFPERM(a, t, V{0, 1}); }), "Perm has the wrong length in HalfPerm");
  EXPECT_EQ(fatal_message([&] { HALFPERM(a, t, V{0, 1, 1}); }), "Perm is not a permutation in HalfPerm");
  EXPECT_EQ(fatal_message([&] { HALFPERM(a, t, V{0, 3, 1}); }), "Perm is not a permutation in HalfPerm");
  // The counts belong to the columns of A, which are (1, 2, 1, 1). The passed ones also add up to
  // 5, so checking the total alone would not catch them.
  EXPECT_EQ(fatal_message([&] {
              HALFPERM(a, t, V{0, 1, 2}, V{4, 0, 0, 1});
            }),
            "RowNnz does not match the matrix in HalfPerm");
}
