// Structured matrices: identity, diagonals, empty, Kronecker product, blocks.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "smat_test_util.hpp"
#include "sparse/msmat.hpp"

using namespace MSMAT;
using smat_test::accumulated;
using smat_test::fatal_message;
using smat_test::fill;
using smat_test::stored;
using D = std::vector<double>;
using V = std::vector<int>;
using Entries = std::vector<std::tuple<int, int, double>>;

namespace {

// The state that the constructors share on return. Several callers set ZeroBased or reuse a filled
// container beforehand, so this also checks that old flags do not survive.
void expect_complete(const TSPARSEMATCONTAINER& c, const char* name) {
  EXPECT_EQ(c.Name, name);
  EXPECT_TRUE(c.IsCSR && c.CreatedAsCSR && c.SortOnFinalize && c.IsFinalized && c.IsSorted);
  EXPECT_FALSE(c.Transposed || c.IsComplex || c.ZeroBased);
}

// The n-point difference matrix: (n-1) x n, -1 on the diagonal, 1 to its right.
void difference(TSPARSEMATCONTAINER& c, int n) {
  // Offset 0 is the main diagonal and offset 1 the one to its right; n = 4 gives 3 rows with 6
  // entries.
  SMATCREATESHIFTEDDIAGONAL(c, D{-1.0, 1.0}, V{0, 1}, n - 1, n);
}

// Tridiagonal 2, -1 of order n.
void second_difference(TSPARSEMATCONTAINER& c, int n) {
  SMATCREATESHIFTEDDIAGONAL(c, D{-1.0, 2.0, -1.0}, V{-1, 0, 1}, n, n);
}

// The parameter entries counts the additions, not distinct cells: positions are drawn
// independently and may repeat.
void random_sorted(TSPARSEMATCONTAINER& m, int rows, int cols, int entries, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> r(0, rows - 1), c(0, cols - 1);
  std::uniform_real_distribution<double> v(-1, 1);
  SMATCREATE(m, rows, cols, "R");
  int status;
  // The order in which the three arguments draw from gen is left open by the language, so the same
  // seed may give other matrices with another compiler. Tests may rely on identities, not on
  // particular entries.
  for (int e = 0; e < entries; ++e) SMATADD_REAL(m, v(gen), r(gen), c(gen), status);
  SMATFINALIZE(m);
}

void expect_near(const D& a, const D& b, double tol) {
  // The size check has to end the helper, since the loop indexes b by the length of a.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], tol) << k;
}

}  // namespace

TEST(SmatConstructors, IdentityDiagonalsAndEmpty) {
  TSPARSEMATCONTAINER c;
  c.ZeroBased = true;  // a reused container becomes an ordinary matrix
  SMATCREATEIDENTITY(c, 0);
  expect_complete(c, "Identity matrix");
  // Even with no rows the row offsets hold their one closing element.
  EXPECT_EQ(c.RowIdx, (smat_vector<int>{0}));
  EXPECT_EQ(c.nnz, 0);
  EXPECT_EQ(c.capacity(), SMatInitialSize);
  SMATCREATEIDENTITY(c, 3);
  EXPECT_EQ(accumulated(c), (D{1, 0, 0, 0, 1, 0, 0, 0, 1}));

  SMATCREATEDIAGONALMATRIX(c, D{2.0, 0.0, 3.0});
  expect_complete(c, "Diagonal matrix");
  // The zero on the diagonal is kept as a stored entry.
  EXPECT_EQ(stored(c), (Entries{{0, 0, 2.0}, {1, 1, 0.0}, {2, 2, 3.0}}));

  c.ZeroBased = true;
  difference(c, 4);  // 3 x 4: (-1, 1) along every row
  expect_complete(c, "Diagonal matrix");
  EXPECT_EQ(c.nnz, 6);
  EXPECT_EQ(stored(c), (Entries{{0, 0, -1}, {0, 1, 1}, {1, 1, -1}, {1, 2, 1}, {2, 2, -1}, {2, 3, 1}}));
  // Three diagonals of three rows reserve 9 places. Positions (0,-1) and (2,3) fall outside the
  // matrix, which leaves 7 entries, 2 + 3 + 2 by row, while the capacity stays at 9.
  SMATCREATESHIFTEDDIAGONAL(c, D{1.0, 2.0, 1.0}, V{-1, 0, 1}, 3, 3);
  EXPECT_EQ(c.nnz, 7);
  EXPECT_EQ(c.capacity(), 9);
  EXPECT_EQ(c.RowIdx, (smat_vector<int>{0, 2, 5, 7}));

  SMATCREATEEMPTY(c, 4, 5);
  expect_complete(c, "Empty matrix");
  EXPECT_EQ(c.RowIdx, (smat_vector<int>{0, 0, 0, 0, 0}));
  EXPECT_EQ(c.nnz, 0);
  EXPECT_EQ(c.capacity(), 1);
}

TEST(SmatConstructors, KroneckerProducts) {
  TSPARSEMATCONTAINER i2, b, c;
  SMATCREATEIDENTITY(i2, 2);
  fill(b, 2, 3, {{0, 1, 2.0}, {1, 0, 3.0}, {1, 2, 4.0}}, "B");
  SMATFINALIZE(b);
  // Entry (i, j) of B goes to (2i + k, 2j + k) for k = 0, 1: the 2.0 at (0,1) appears at (0,2) and
  // (1,3).
  SMATKRONECKERPRODREAL(b, i2, c);  // B (x) I2 interleaves
  expect_complete(c, "Kronecker product");
  EXPECT_EQ(c.nRows, 4);
  EXPECT_EQ(c.nCols, 6);
  EXPECT_EQ(stored(c),
            (Entries{{0, 2, 2.0}, {1, 3, 2.0}, {2, 0, 3.0}, {2, 4, 4.0}, {3, 1, 3.0}, {3, 5, 4.0}}));
  // With the factors swapped, copy k of B is shifted by (2k, 3k): the same 2.0 now appears at
  // (0,1) and (2,4).
  SMATKRONECKERPRODREAL(i2, b, c);  // I2 (x) B: two diagonal blocks
  EXPECT_EQ(stored(c),
            (Entries{{0, 1, 2.0}, {1, 0, 3.0}, {1, 2, 4.0}, {2, 4, 2.0}, {3, 3, 3.0}, {3, 5, 4.0}}));

  // (A (x) B)(C (x) D) = AC (x) BD.
  TSPARSEMATCONTAINER a, bb, cc, dd, ab, cd, lhs, ac, bd, rhs;
  // The shapes must chain: A is 3 x 4 and C 4 x 2, B is 2 x 3 and D 3 x 3. Both sides then come
  // out as 6 x 6.
  random_sorted(a, 3, 4, 6, 1);
  random_sorted(bb, 2, 3, 4, 2);
  random_sorted(cc, 4, 2, 5, 3);
  random_sorted(dd, 3, 3, 5, 4);
  SMATKRONECKERPRODREAL(a, bb, ab);
  SMATKRONECKERPRODREAL(cc, dd, cd);
  SMATAMULTB(ab, cd, lhs);
  // These two products go straight into the Kronecker product, which refuses unsorted inputs, so
  // unlike lhs they are requested with the extra argument and not finalised here.
  SMATAMULTB(a, cc, ac, true);
  SMATAMULTB(bb, dd, bd, true);
  SMATKRONECKERPRODREAL(ac, bd, rhs);
  SMATFINALIZE(lhs);
  // The two sides add and multiply in different orders, so they agree only up to rounding.
  expect_near(accumulated(lhs), accumulated(rhs), 1e-14);

  // An input without entries: no entries, default capacity.
  TSPARSEMATCONTAINER e;
  SMATCREATEEMPTY(e, 2, 2);
  SMATKRONECKERPRODREAL(e, b, c);
  EXPECT_EQ(c.nnz, 0);
  EXPECT_EQ(c.capacity(), SMatInitialSize);
}

TEST(SmatConstructors, KroneckerRefusals) {
  TSPARSEMATCONTAINER u, z, i2, c;
  // This input breaks both rules, and the expected message shows that sorting is checked before
  // the value type.
  SMATCREATE(u, 2, 2, "U", false, true);  // complex and not sorted
  SMATCREATEIDENTITY(i2, 2);
  EXPECT_EQ(fatal_message([&] { SMATKRONECKERPRODREAL(u, i2, c); }),
            "Input tsparsemat in smatkroneckerprodReal has to be sorted");
  SMATCREATE(z, 2, 2, "Z", false, true);
  // Finalising gets z past the sorting check, so that the refusal of complex input is reached. It
  // is passed as the second factor, u as the first, so both positions are covered.
  SMATFINALIZE(z);
  EXPECT_EQ(fatal_message([&] { SMATKRONECKERPRODREAL(i2, z, c); }),
            "Input tsparsemat in smatkroneckerprodReal has to be real");
  // Sizes are formed in 64 bits: 50,000^2 rows end the run before allocating.
  TSPARSEMATCONTAINER big;
  SMATCREATEIDENTITY(big, 50000);
  EXPECT_EQ(fatal_message([&] { SMATKRONECKERPRODREAL(big, big, c); }),
            "Kronecker product of 2500000000 x 2500000000 with 2500000000 entries exceeds the "
            "32-bit index range in smatkroneckerprodReal");
  // Here the order fits in 32 bits but the entry count does not. The message counts diagonals
  // times rows, 3 x 1,000,000,000, without taking off the places outside the matrix.
  EXPECT_EQ(fatal_message([&] {
              SMATCREATESHIFTEDDIAGONAL(c, D(3, 1.0), V{0, 1, 2}, 1000000000, 1000000000);
            }),
            "Diagonal matrix of 1000000000 x 1000000000 with 3000000000 entries exceeds the "
            "32-bit index range in SMatCreateShiftedDiagonal");
}

TEST(SmatConstructors, ConcatenationOfBlocks) {
  TSPARSEMATCONTAINER a, b, e, c;
  fill(a, 2, 2, {{0, 1, 1.0}, {1, 0, 2.0}}, "A");
  SMATCREATEEMPTY(e, 2, 3);
  fill(b, 1, 3, {{0, 2, 5.0}, {0, 0, 4.0}}, "B");  // coordinate form, sorted on finalising
  TSPARSEMATCONTAINER i1;
  SMATCREATEIDENTITY(i1, 1);
  TSPARSEMATCONTAINER z12;
  SMATCREATEEMPTY(z12, 1, 2);
  // Each inner list is one row of blocks. The last block starts at row 2, column 2, so the 5.0 at
  // (0,2) of b lands at (2,4).
  SMATCONCATENATEMATRICES({{&a, &e}, {&z12, &b}}, c);
  expect_complete(c, "ConcMatrix");
  EXPECT_EQ(c.nRows, 3);
  EXPECT_EQ(c.nCols, 5);
  EXPECT_EQ(stored(c), (Entries{{0, 1, 1.0}, {1, 0, 2.0}, {2, 2, 4.0}, {2, 4, 5.0}}));
  // The call finalises its inputs in place, so a block handed over in coordinate form comes back
  // changed.
  EXPECT_TRUE(b.IsFinalized);

  SMATCONCATENATEMATRICES({{&a}}, c);  // 1 x 1: a copy named ConcMatrix
  EXPECT_EQ(stored(c), stored(a));

  TSPARSEMATCONTAINER w4;
  SMATCREATEEMPTY(w4, 1, 4);
  // Four columns under three. The position in the message counts blocks from one: second block
  // row, first block column.
  EXPECT_EQ(fatal_message([&] {
              SMATCONCATENATEMATRICES({{&b}, {&w4}}, c);
            }),
            "Inconsistent columns in sMatConcatenateMatrices at (2,1)");
  EXPECT_EQ(fatal_message([&] {
              SMATCONCATENATEMATRICES({{&a, &b}}, c);
            }),
            "Inconsistent rows in sMatConcatenateMatrices");
  TSPARSEMATCONTAINER u;
  fill(u, 1, 2, {{0, 1, 1.0}, {0, 0, 2.0}}, "U");
  // Unsorted entries with sorting switched off: finalising could not put them in order, so the
  // block must be refused.
  u.SortOnFinalize = false;
  EXPECT_EQ(fatal_message([&] {
              SMATCONCATENATEMATRICES({{&z12}, {&u}}, c);
            }),
            "Input matrices for sMatConcatenateMatrices either have to be sorted or get sorted "
            "during smatfinalize!");
  // A product result (compressed, not yet sorted) is finalised and accepted.
  TSPARSEMATCONTAINER p;
  // A times A is diag(2, 2), so two entries beside the two of a make the four expected below.
  SMATAMULTB(a, a, p);
  EXPECT_FALSE(p.IsFinalized);
  SMATCONCATENATEMATRICES({{&p, &a}}, c);
  EXPECT_EQ(c.nnz, 4);
}

TEST(SmatConstructors, DiscreteOperatorIdentities) {
  // D D^T is the second-difference matrix of order n-1.
  TSPARSEMATCONTAINER d, dt, ddt, t;
  difference(d, 8);
  SMATGETTRANSPOSE(d, dt);
  SMATAMULTB(d, dt, ddt);
  SMATFINALIZE(ddt);
  second_difference(t, 7);
  // All factors hold small whole numbers, so the products are exact and no tolerance is needed.
  EXPECT_EQ(accumulated(ddt), accumulated(t));

  // I (x) T + T (x) I is the 5-point Laplacian of a 4 x 5 grid (x fastest).
  const int nx = 4, ny = 5;
  TSPARSEMATCONTAINER tx, ty, ix, iy, k1, k2, lap;
  second_difference(tx, nx);
  second_difference(ty, ny);
  SMATCREATEIDENTITY(ix, nx);
  SMATCREATEIDENTITY(iy, ny);
  // The index of the second factor runs fastest, matching p = x + nx * y: the first product
  // couples neighbours in x, the second those in y.
  SMATKRONECKERPRODREAL(iy, tx, k1);
  SMATKRONECKERPRODREAL(ty, ix, k2);
  SMATASUMB(k1, k2, lap);
  // Dense storage by columns: row p, column q is at p + q * n. The diagonal is 2 + 2 = 4, and
  // neighbours outside the grid are dropped.
  D want(std::size_t(nx * ny) * nx * ny, 0.0);
  const int n = nx * ny;
  for (int y = 0; y < ny; ++y)
    for (int x = 0; x < nx; ++x) {
      const int p = x + nx * y;
      want[p + std::size_t(p) * n] = 4.0;
      for (auto [qx, qy] : {std::pair{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}})
        if (qx >= 0 && qx < nx && qy >= 0 && qy < ny) want[p + std::size_t(qx + nx * qy) * n] = -1.0;
    }
  SMATFINALIZE(lap);
  EXPECT_EQ(accumulated(lap), want);

  // Curl of a gradient vanishes on a tensor mesh: G = [I (x) Dx; Dy (x) I] on the
  // nodes, C = [-(Dy (x) I'), I' (x) Dx] on the faces (I' of the x edges).
  TSPARSEMATCONTAINER dx, dy, ixe, iye, gx, gy, g, c1, c2, c, cg;
  difference(dx, nx);
  difference(dy, ny);
  SMATCREATEIDENTITY(ixe, nx - 1);
  SMATCREATEIDENTITY(iye, ny - 1);
  SMATKRONECKERPRODREAL(iy, dx, gx);
  SMATKRONECKERPRODREAL(dy, ix, gy);
  SMATCONCATENATEMATRICES({{&gx}, {&gy}}, g);
  SMATKRONECKERPRODREAL(dy, ixe, c1);
  // Both halves of C G equal Dy (x) Dx, so this sign is what makes them cancel; without it the
  // product would be twice that matrix.
  SMATAMULTR(c1, -1.0);
  SMATKRONECKERPRODREAL(iye, dx, c2);
  SMATCONCATENATEMATRICES({{&c1, &c2}}, c);
  SMATAMULTB(c, g, cg);
  EXPECT_EQ(cg.nRows, (nx - 1) * (ny - 1));
  // Cancelled entries stay stored as explicit zeros. Requiring some keeps the loop below from
  // passing on an empty product.
  EXPECT_GT(cg.nnz, 0);
  for (std::int64_t k = 0; k < cg.nnz; ++k) EXPECT_EQ(cg.Values[k], 0.0);
}
