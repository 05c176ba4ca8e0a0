// Matrix-vector product, in-place scalings and the weighted normal products.
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "driver/run_flags.hpp"
#include "smat_test_util.hpp"
#include "sparse/msmat.hpp"

using namespace MSMAT;
using smat_test::DenseAlgebra;
using smat_test::fatal_message;
using smat_test::fill;
using smat_test::stored;
using D = std::vector<double>;
using Entries = std::vector<std::tuple<int, int, double>>;

namespace {

// The 3 x 2 example: (1,1) = 1, (1,2) = 2, (2,2) = 4, (3,1) = 5 (1-based).
void example(TSPARSEMATCONTAINER& a) { fill(a, 3, 2, {{0, 0, 1}, {0, 1, 2}, {1, 1, 4}, {2, 0, 5}}, "G"); }

}  // namespace

TEST(SmatMatVec, RowsFormsAndStrides) {
  TSPARSEMATCONTAINER a;
  fill(a, 3, 3, {{0, 2, 2.0}, {0, 0, 1.0}, {2, 1, -1.0}, {0, 2, 1.0}});  // row 2 empty, a duplicate
  a.Transposed = true;  // the stored arrays are multiplied as they stand
  D y{9, 9, 9, 9};
  // Row 0 gives 1*1 + 2*3 + 1*3 = 10, so stored duplicates add up in the product. The call also
  // finalises the matrix, which was still in coordinate form.
  SMATAMULTV_VECTOR(a, D{1, 2, 3}, y);
  EXPECT_EQ(y, (D{10, 0, -2, 9}));  // the entry past nRows is untouched
  EXPECT_TRUE(a.IsFinalized && a.IsCSR);

  // Strided: x every 2nd, y every 3rd element.
  D xs{1, -7, 2, -7, 3, -7}, ys(9, 5.0);
  // Only elements 0, 3 and 6 of ys are written. The fives between them must survive, as must the
  // -7 fillers in xs stay out of the sums.
  SMATAMULTV_VECTOR(a, xs.data(), 2, ys.data(), 3);
  EXPECT_EQ(ys, (D{10, 5, 5, 0, 5, 5, -2, 5, 5}));

  TSPARSEMATCONTAINER e;
  SMATCREATE(e, 0, 3, "E", true, false, 1);
  SMATAMULTV_VECTOR(e, D{1, 2, 3}, y);  // no rows: nothing written
  EXPECT_EQ(y, (D{10, 0, -2, 9}));

  TSPARSEMATCONTAINER z;
  SMATCREATE(z, 2, 2, "Z", false, true);
  EXPECT_EQ(fatal_message([&] {
              SMATAMULTV_VECTOR(z, D{1, 2}, y);
            }),
            "SMatAmultV_vector only works for real matrices");
}

TEST(SmatMatVec, SameResultAtOneAndManyThreads) {
  SMAT_SKIP_OPENMP_UNDER_TSAN(4);
  TSPARSEMATCONTAINER a;
  std::mt19937 gen(3);
  std::uniform_int_distribution<int> c(0, 1999);
  std::uniform_real_distribution<double> v(-1, 1);
  SMATCREATE(a, 3000, 2000, "A");
  int status;
  for (int k = 0; k < 40000; ++k) SMATADD_REAL(a, v(gen), k % 3000, c(gen), status);
  D x(2000);
  for (double& t : x) t = v(gen);
  D y1(3000), y4(3000);
  {
    smat_test::LowThreads low(1);
    SMATAMULTV_VECTOR(a, x, y1);
  }
  // A count different from both runs shows that neither the guard nor the product leaves its own
  // thread count behind.
  omp_set_num_threads(3);
  {
    smat_test::LowThreads low(4);
    SMATAMULTV_VECTOR(a, x, y4);
  }
  EXPECT_EQ(omp_get_max_threads(), 3);
  // The comparison is exact, so the order of additions within a row must not depend on the number
  // of threads.
  EXPECT_EQ(y1, y4);
}

TEST(SmatScalings, InPlaceOnStoredValues) {
  TSPARSEMATCONTAINER a;
  fill(a, 3, 3, {{0, 0, 4.0}, {0, 1, 2.0}, {1, 0, 2.0}, {1, 1, 9.0}, {2, 2, 16.0}});
  SMATFINALIZE(a);
  const D d{0.5, 1.0 / 3.0, 0.25};  // 1/sqrt(diagonal)
  // Each value is multiplied by the weights of its row and its column: (0,1) becomes 0.5 * 2 * 1/3
  // = 1/3, and the diagonal becomes 1. Positions do not change, so the finalised and sorted flags
  // stay valid.
  SMATDAD(a, d);
  EXPECT_EQ(stored(a),
            (Entries{{0, 0, 1.0}, {0, 1, 1.0 / 3.0}, {1, 0, 1.0 / 3.0}, {1, 1, 1.0}, {2, 2, 1.0}}));
  EXPECT_TRUE(a.IsFinalized && a.IsSorted);

  TSPARSEMATCONTAINER b;  // 2 x 3 with an empty first row
  fill(b, 2, 3, {{1, 0, 1.0}, {1, 2, 2.0}});
  SMATFINALIZE(b);
  // Scales by column: column 0 by 2 and column 2 by 5, so 2 becomes 10. SMATDMULTA below scales by
  // row instead.
  SMATAMULTD(b, D{2, 3, 5});
  EXPECT_EQ(stored(b), (Entries{{1, 0, 2.0}, {1, 2, 10.0}}));
  SMATDMULTA(b, D{7, 0});  // a zero keeps the entries
  EXPECT_EQ(stored(b), (Entries{{1, 0, 0.0}, {1, 2, 0.0}}));
  EXPECT_EQ(b.nnz, 2);

  TSPARSEMATCONTAINER c;  // still in coordinate form
  fill(c, 2, 2, {{0, 1, 3.0}, {1, 0, -2.0}});
  // Multiplying by a scalar needs no row structure and works before finalising, unlike the three
  // diagonal scalings refused below.
  SMATAMULTR(c, -1.0);
  SMATFINALIZE(c);
  EXPECT_EQ(stored(c), (Entries{{0, 1, -3.0}, {1, 0, 2.0}}));

  fill(c, 2, 2, {{0, 1, 3.0}});
  EXPECT_EQ(fatal_message([&] { SMATDAD(c, D{1, 1}); }), "SMatDAD only works for compressed-row matrices");
  EXPECT_EQ(fatal_message([&] {
              SMATAMULTD(c, D{1, 1});
            }),
            "SMatAmultD only works for compressed-row matrices");
  EXPECT_EQ(fatal_message([&] {
              SMATDMULTA(c, D{1, 1});
            }),
            "SMatDmultA only works for compressed-row matrices");
}

TEST(SmatWeightedProducts, ExampleOnBothPaths) {
  TSPARSEMATCONTAINER a, c;
  example(a);
  // The weights are divided by, not multiplied: C = A^T D^-1, with one weight per row of A. The
  // stored 5 at (2,0) lands at (0,2) as 5 / 4 = 1.25. The result comes back unfinalised, hence the
  // call before reading it.
  SMATA_TMULTD_1(a, D{1, 2, 4}, c);
  EXPECT_EQ(c.Name, "G_T*Diagonal matrix");
  EXPECT_EQ(c.nRows, 2);
  EXPECT_EQ(c.nCols, 3);
  EXPECT_FALSE(c.IsFinalized || c.IsSorted || c.ZeroBased);
  SMATFINALIZE(c);
  EXPECT_TRUE(c.IsSorted);
  EXPECT_EQ(stored(c), (Entries{{0, 0, 1.0}, {0, 2, 1.25}, {1, 0, 2.0}, {1, 1, 2.0}}));

  SMATAMULTD_1(a, D{2, 4}, c);
  EXPECT_EQ(c.Name, "G*Diagonal matrix");
  SMATFINALIZE(c);
  EXPECT_EQ(stored(c), (Entries{{0, 0, 0.5}, {0, 1, 0.5}, {1, 1, 1.0}, {2, 0, 2.5}}));
  // Here the flag changes only the name of the result, not which way the arrays are multiplied.
  a.Transposed = true;
  SMATAMULTD_1(a, D{2, 4}, c);
  EXPECT_EQ(c.Name, "G_T*Diagonal matrix");
  a.Transposed = false;

  // A position stored twice is merged, as the product with the diagonal does.
  TSPARSEMATCONTAINER twice;
  fill(twice, 2, 2, {{0, 1, 1.0}, {1, 0, 3.0}, {0, 1, 2.0}}, "W");
  // Column 1 has weight 4, so the two entries at (0,1) give (1 + 2) / 4 = 0.75 as a single entry.
  SMATAMULTD_1(twice, D{2, 4}, c);
  SMATFINALIZE(c);
  EXPECT_EQ(stored(c), (Entries{{0, 1, 0.75}, {1, 0, 1.5}}));

  // A zero weight: infinity at the stored entries of its column.
  const double inf = std::numeric_limits<double>::infinity();
  SMATA_TMULTD_1(a, D{1, 0, 4}, c);
  SMATFINALIZE(c);
  EXPECT_EQ(stored(c), (Entries{{0, 0, 1.0}, {0, 2, 1.25}, {1, 0, 2.0}, {1, 1, inf}}));

  // While this object lives, the products take the dense path. That path stores all positions,
  // zeros included, and returns a finalised, sorted and unnamed result, so no SMATFINALIZE is
  // needed.
  DenseAlgebra dense;
  omp_set_num_threads(3);
  c.ZeroBased = true;
  SMATA_TMULTD_1(a, D{1, 2, 4}, c);
  EXPECT_EQ(omp_get_max_threads(), 3);
  EXPECT_EQ(c.Name, "");
  EXPECT_TRUE(c.IsFinalized && c.IsSorted && !c.ZeroBased);
  EXPECT_EQ(stored(c),
            (Entries{{0, 0, 1.0}, {0, 1, 0.0}, {0, 2, 1.25}, {1, 0, 2.0}, {1, 1, 2.0}, {1, 2, 0.0}}));
  SMATA_TMULTD_1(a, D{1, 0, 4}, c);
  // All 2 x 3 positions are stored row by row, so slot 1 is (0,1), where an absent entry is
  // divided by zero. The sparse path does not store that position and so produces no NaN there.
  EXPECT_TRUE(std::isnan(c.Values[1]));  // (1,2): 0/0
  EXPECT_EQ(c.Values[4], inf);           // (2,2)
  SMATAMULTD_1(a, D{2, 4}, c);
  EXPECT_EQ(stored(c),
            (Entries{{0, 0, 0.5}, {0, 1, 0.5}, {1, 0, 0.0}, {1, 1, 1.0}, {2, 0, 2.5}, {2, 1, 0.0}}));
}

TEST(SmatWeightedProducts, WrongWeightLengthEndsTheRunOnBothPaths) {
  TSPARSEMATCONTAINER a, c;
  example(a);
  for (bool dense : {false, true}) {
    // The switch is global and is put back at the end of each pass.
    const bool old = UseDenseAlgebra;
    UseDenseAlgebra = dense;
    testing::internal::CaptureStdout();
    EXPECT_EQ(fatal_message([&] {
                // Weights for A^T go with the 3 rows of A, so two are too few. For the plain
                // product below they go with its 2 columns, so three are too many.
                SMATA_TMULTD_1(a, D{1, 2}, c);
              }),
              "Matrix G_T,Diagonal matrix: dimension mismatch error in SMatAmultB")
        << dense;
    EXPECT_EQ(fatal_message([&] {
                SMATAMULTD_1(a, D{1, 2, 3}, c);
              }),
              "Matrix G,Diagonal matrix: dimension mismatch error in SMatAmultB")
        << dense;
    testing::internal::GetCapturedStdout();
    UseDenseAlgebra = old;
  }
}
