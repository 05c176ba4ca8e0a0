// Preconditioners: block Gauss-Seidel, ILU(0), block ILUT and ILUT.
#include <gtest/gtest.h>
#include <omp.h>

#include <climits>
#include <cmath>
#include <complex>
#include <random>
#include <thread>
#include <vector>

#include "driver/marrays.hpp"
#include "numerics/blas_lapack.hpp"
#include "numerics/ilut.hpp"
#include "sparse/msmat.hpp"
#include "sparse/msolver.hpp"
#include "sparse/msolver_test_util.hpp"
#include "sparse/smat_test_util.hpp"
#include "support/fatal_message.hpp"

using namespace MSOLVER;
using MSMAT::TSPARSEMATCONTAINER;
using Blocks = std::vector<std::array<int, 2>>;
using V = std::vector<double>;
using test_support::fatal_message;

namespace {

// The block Gauss-Seidel sweep with the arrays its caller derives from A.
V apply_bsor(TSPARSEMATCONTAINER& a, const Blocks& blocks, const V& r, double z0 = 0.0) {
  const int n = a.nRows;
  std::vector<int> diag(n);
  V inv(n);
  std::vector<std::array<int, 2>> range(n, {0, -1});
  MSMAT::SMATGETDIAGIDX_TYPE(a, diag);
  MSMAT::SMATGETINVDIAG_REAL(a, inv);
  MSMAT::SMATGETBLOCKROWIDX(a, blocks, range);
  V z(n, z0);
  APPLY_BPRECONDITION_BSOR(a.ColIdx, a.Values, range, diag, inv, r, z, blocks);
  return z;
}

// Dense solve of op(A) x = r by LAPACK (trans "N" or "T").
V dense_solve(V a, int n, V r, const char* trans) {
  std::vector<int> ipiv(n);
  int info = 0;
  const int one = 1;
  dgetrf_(&n, &n, a.data(), &n, ipiv.data(), &info);
  dgetrs_(trans, &n, &one, a.data(), &n, ipiv.data(), r.data(), &n, &info, 1);
  EXPECT_EQ(info, 0);
  return r;
}

double max_diff(const V& x, const V& y) {
  double d = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) d = std::max(d, std::fabs(x[i] - y[i]));
  return d;
}

V random_vector(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  V v(n);
  for (double& x : v) x = u(gen);
  return v;
}

// Record ready for the block ILUT builder.
void set_blut(TSOLVERSETTINGS& s, const Blocks& blocks, int fill, double droptol) {
  s.Blocks = blocks;
  s.nBlocks = int(blocks.size());
  s.LUTFill = fill;
  s.LUTDropTol = droptol;
}

V apply_blut(const TSOLVERSETTINGS& s, const V& r, double z0 = 0.0) {
  V z(r.size(), z0);
  APPLY_BPRECONDITION_BLUT(s.Blocks, r, z, s.BLUTValues, s.BLUTColIdx, s.BLUTDiagPtr);
  return z;
}

// The written part of block b's factor: inverse pivots, pointers, entries.
struct BlockFactor {
  V alu;
  std::vector<int> jlu, ju;
  bool operator==(const BlockFactor&) const = default;
};
BlockFactor block_factor(const TSOLVERSETTINGS& s, int b) {
  const std::size_t nb = s.Blocks.size();
  const std::size_t C = s.BLUTValues.size() / nb, dmax = s.BLUTDiagPtr.size() / nb;
  const int n = s.Blocks[b][1] - s.Blocks[b][0] + 1;
  const double* v = s.BLUTValues.data() + b * C;
  const int* j = s.BLUTColIdx.data() + b * C;
  const int* d = s.BLUTDiagPtr.data() + b * dmax;
  BlockFactor f;
  f.alu.assign(v, v + n);  // alu[n] carries nothing
  f.alu.insert(f.alu.end(), v + n + 1, v + j[n]);
  f.jlu.assign(j, j + j[n]);
  f.ju.assign(d, d + n);
  return f;
}

}  // namespace

// ---- block Gauss-Seidel ---------------------------------------------------------

TEST(BlockGaussSeidel, ThreeByThreeInOneBlockAndInTwo) {
  TSPARSEMATCONTAINER a;
  msolver_test::from_dense(a, {1, 0.5, 0, 0.5, 1, 0.5, 0, 0.5, 1}, 3);
  const V r{1, 1, 1};
  EXPECT_EQ(apply_bsor(a, {{0, 2}}, r), (V{0.9375, 0.125, 0.75}));
  EXPECT_EQ(apply_bsor(a, {{0, 0}, {1, 2}}, r), (V{1, 0.75, 0.5}));
}

// One block is one symmetric Gauss-Seidel sweep, z = (D+U)^-1 D (D+L)^-1 r.
TEST(BlockGaussSeidel, OneBlockIsTheSymmetricSweepOfTheWholeMatrix) {
  const int n = 12;
  const V d = msolver_test::random_spd(n, 5u);
  TSPARSEMATCONTAINER a;
  msolver_test::from_dense(a, d, n);
  const V r = random_vector(n, 6u);
  V lower(d.size(), 0.0), upper(d.size(), 0.0);  // D+L and D+U
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) (i >= j ? lower : upper)[i + j * n] = d[i + j * n];
  for (int i = 0; i < n; ++i) upper[i + i * n] = d[i + i * n];
  V y = dense_solve(lower, n, r, "N");
  for (int i = 0; i < n; ++i) y[i] *= d[i + i * n];
  const V want = dense_solve(upper, n, y, "N");
  EXPECT_LT(max_diff(apply_bsor(a, {{0, n - 1}}, r), want), 1e-13);
}

// Couplings between blocks do not enter; rows outside every block keep z.
TEST(BlockGaussSeidel, OtherBlocksAndUncoveredRowsAreLeftAlone) {
  const int n = 9;
  V d = msolver_test::random_spd(n, 8u);
  const Blocks blocks{{0, 3}, {4, 6}};  // rows 7, 8 in no block
  const V r = random_vector(n, 9u);
  TSPARSEMATCONTAINER a, b;
  msolver_test::from_dense(a, d, n);
  const V za = apply_bsor(a, blocks, r, 7.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const bool same_block = (i <= 3 && j <= 3) || (i >= 4 && i <= 6 && j >= 4 && j <= 6);
      if (!same_block) d[i + j * n] *= 3.0;
    }
  msolver_test::from_dense(b, d, n);
  const V zb = apply_bsor(b, blocks, r, 7.0);
  EXPECT_EQ(za, zb);
  EXPECT_EQ(za[7], 7.0);
  EXPECT_EQ(za[8], 7.0);
}

// ---- ILU(0) -----------------------------------------------------------------------

TEST(Ilu0, SmallCasesAndTheSilentStop) {
  struct Case {
    const char* what;
    int n;
    V a;  // column-major, every element stored (none is 0)
    V f;  // factor in storage order
  };
  const Case cases[] = {
      {"[[4,1],[2,3]]", 2, {4, 2, 1, 3}, {0.25, 1, 0.5, 0.4}},
      {"[[1,1],[1,1]] stops at row 2", 2, {1, 1, 1, 1}, {1, 1, 1, 0}},
      {"diagonal", 3, {2, 0, 0, 0, -4, 0, 0, 0, 8}, {0.5, -0.25, 0.125}},
  };
  for (const Case& c : cases) {
    TSPARSEMATCONTAINER a;
    msolver_test::from_dense(a, c.a, c.n);
    TSOLVERSETTINGS s;
    COMPUTE_PRECONDITION_LU0_REAL(a, s);
    EXPECT_EQ(V(s.PrecValues.begin(), s.PrecValues.end()), c.f) << c.what;
  }
  // Appended out of order and not yet finalised: the factor follows the sorted rows.
  {
    TSPARSEMATCONTAINER a;
    smat_test::fill(a, 2, 2, {{1, 1, 3.0}, {0, 1, 1.0}, {1, 0, 2.0}, {0, 0, 4.0}});
    TSOLVERSETTINGS s;
    COMPUTE_PRECONDITION_LU0_REAL(a, s);
    EXPECT_EQ(V(s.PrecValues.begin(), s.PrecValues.end()), (V{0.25, 1, 0.5, 0.4}));
  }
  // Row 1 stores no diagonal: rows 0 holds its factor, rows 1 and 2 keep A's values.
  TSPARSEMATCONTAINER a;
  smat_test::fill(a, 3, 3, {{0, 0, 2.0}, {1, 0, 1.0}, {1, 2, 5.0}, {2, 2, 3.0}});
  TSOLVERSETTINGS s;
  COMPUTE_PRECONDITION_LU0_REAL(a, s);
  EXPECT_EQ(s.PrecValues[0], 0.5);
  EXPECT_EQ(s.PrecValues[2], 5.0);
  EXPECT_EQ(s.PrecValues[3], 3.0);
}

// On a tridiagonal matrix ILU(0) is the exact LU factorisation.
TEST(Ilu0, TridiagonalFactorsReproduceTheMatrix) {
  const int n = 100;
  std::vector<smat_test::Triplet> t;
  for (int i = 0; i < n; ++i) {
    if (i > 0) t.push_back({i, i - 1, -1.0 - 0.01 * i});
    t.push_back({i, i, 4.0 + std::sin(double(i))});
    if (i < n - 1) t.push_back({i, i + 1, -1.5 + 0.02 * i});
  }
  TSPARSEMATCONTAINER a;
  smat_test::fill(a, n, n, t);
  TSOLVERSETTINGS s;
  COMPUTE_PRECONDITION_LU0_REAL(a, s);
  const auto& f = s.PrecValues;
  // Row i stores (i, i-1), (i, i), (i, i+1) in this order.
  const auto at = [&](int i, int c) { return a.RowIdx[i] + (c - i) + (i > 0 ? 1 : 0); };
  for (int i = 0; i < n; ++i) {
    const double uii = 1.0 / f[at(i, i)];
    const double lu_diag = (i > 0 ? f[at(i, i - 1)] * f[at(i - 1, i)] : 0.0) + uii;
    EXPECT_NEAR(lu_diag, a.Values[at(i, i)], 1e-14 * std::fabs(a.Values[at(i, i)])) << i;
    if (i > 0) {
      const double lu_low = f[at(i, i - 1)] / f[at(i - 1, i - 1)];
      EXPECT_NEAR(lu_low, a.Values[at(i, i - 1)], 1e-14 * std::fabs(a.Values[at(i, i - 1)])) << i;
    }
    if (i < n - 1) { EXPECT_EQ(f[at(i, i + 1)], a.Values[at(i, i + 1)]); }
  }
}

TEST(Ilu0, ComplexPureImaginaryPivotIsInverted) {
  using C = std::complex<double>;
  TSPARSEMATCONTAINER a;
  MSMAT::SMATCREATE(a, 2, 2, "Z", true, true, 4);
  a.RowIdx = {0, 2, 4};
  a.ColIdx = {0, 1, 0, 1};
  a.CValues = {C(0, 2), C(1, 0), C(1, 0), C(3, 0)};
  a.nnz = 4;
  MSMAT::SMATFINALIZE(a);
  TSOLVERSETTINGS s;
  COMPUTE_PRECONDITION_LU0_COMPLEX(a, s);
  ASSERT_EQ(s.PrecCValues.size(), 4u);
  EXPECT_EQ(s.PrecCValues[0], C(0, -0.5));  // 1 / 2i
  EXPECT_EQ(s.PrecCValues[1], C(1, 0));
  EXPECT_EQ(s.PrecCValues[2], C(0, -0.5));  // multiplier 1 * (1 / 2i)
  // pivot 3 - (-0.5i)(1) = 3 + 0.5i, inverted: (3 - 0.5i) / 9.25
  EXPECT_NEAR(std::abs(s.PrecCValues[3] - C(3.0 / 9.25, -0.5 / 9.25)), 0.0, 1e-16);
}

// ---- block ILUT and ILUT ----------------------------------------------------------

// One block over all rows is the whole-matrix ILUT, array for array.
TEST(BlockIlut, OneBlockIsTheWholeMatrixIlut) {
  TSPARSEMATCONTAINER a;
  msolver_test::grid_laplacian(a, 20);
  const int n = a.nRows;
  TSOLVERSETTINGS whole, block;
  whole.LUTFill = 10;
  whole.LUTDropTol = kLUTDropTolDefault;
  COMPUTE_PRECONDITION_LUT_REAL(a, whole);
  set_blut(block, {{0, n - 1}}, 10, kLUTDropTolDefault);
  COMPUTE_PRECONDITION_BLUT_REAL(a, block);
  const int used = whole.LUTColIdx[n];
  BlockFactor w;
  w.alu.assign(whole.PrecValues.begin(), whole.PrecValues.begin() + n);
  w.alu.insert(w.alu.end(), whole.PrecValues.begin() + n + 1, whole.PrecValues.begin() + used);
  w.jlu.assign(whole.LUTColIdx.begin(), whole.LUTColIdx.begin() + used);
  w.ju.assign(whole.LUTDiagPtr.begin(), whole.LUTDiagPtr.begin() + n);
  EXPECT_GT(used - (n + 1), a.nnz - n);  // more entries than A's off-diagonals: fill
  EXPECT_TRUE(block_factor(block, 0) == w);

  const V r = random_vector(n, 3u);
  V z(n);
  LUTSOL(n, r.data(), z.data(), whole.PrecValues.data(), whole.LUTColIdx.data(), whole.LUTDiagPtr.data());
  EXPECT_EQ(apply_blut(block, r), z);
}

// Without dropping the block apply solves with the transposed block exactly.
TEST(BlockIlut, CompleteFactorsSolveTheTransposedBlock) {
  const int n = 6;
  V spd = msolver_test::random_spd(n, 21u);
  V unsym = spd;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < j; ++i) unsym[i + j * n] *= 0.3;
  const V r = random_vector(n, 22u);
  for (const V* d : {&spd, &unsym}) {
    TSPARSEMATCONTAINER a;
    msolver_test::from_dense(a, *d, n);
    TSOLVERSETTINGS s;
    set_blut(s, {{0, n - 1}}, n, 0.0);
    COMPUTE_PRECONDITION_BLUT_REAL(a, s);
    EXPECT_LT(max_diff(apply_blut(s, r), dense_solve(*d, n, r, "T")), 1e-12);
  }
  EXPECT_GT(max_diff(dense_solve(unsym, n, r, "N"), dense_solve(unsym, n, r, "T")), 1e-3);
}

// The storage of a one-row block, the substitute pivot, and the drop tests at
// exactly the tolerance.
TEST(BlockIlut, OneRowBlockZeroPivotAndTheDropThresholds) {
  // Blocks {0}, {1, 2}, {3 .. 5}. Block 1 stores its diagonal (1,1) as 0.
  // Block 2 with t = 0.5: row 3 = [2, 1, 3] has row norm 2, so its U entry 1 is
  // exactly t * norm (dropped) and 3 stays; row 4's multiplier 1 * (1/2) is
  // exactly t (dropped); row 5's multiplier 2 * (1/2) = 1 is kept.
  TSPARSEMATCONTAINER a;
  smat_test::fill(a, 6, 6,
                  {{0, 0, 5.0},
                   {0, 1, 9.0},  // (0,1) couples into block 1: ignored
                   {1, 1, 0.0},
                   {1, 2, 2.0},
                   {2, 1, 1.0},
                   {2, 2, 3.0},
                   {3, 3, 2.0},
                   {3, 4, 1.0},
                   {3, 5, 3.0},
                   {4, 3, 1.0},
                   {4, 4, 4.0},
                   {5, 3, 2.0},
                   {5, 5, 5.0}});
  TSOLVERSETTINGS s;
  const double t = 0.5;
  set_blut(s, {{0, 0}, {1, 2}, {3, 5}}, 3, t);
  COMPUTE_PRECONDITION_BLUT_REAL(a, s);

  const BlockFactor b0 = block_factor(s, 0);
  EXPECT_EQ(b0.alu, (V{1.0 / 5.0}));
  EXPECT_EQ(b0.jlu, (std::vector<int>{2, 2}));  // 1-based J(1) = J(2) = 3
  EXPECT_EQ(b0.ju, (std::vector<int>{2}));      // 1-based D(1) = 3

  const BlockFactor b1 = block_factor(s, 1);
  const double norm1 = (0.0 + 2.0) / 2.0;
  EXPECT_EQ(b1.alu[0], 1.0 / ((t + 9.999999747378752e-05) * norm1));

  const BlockFactor b2 = block_factor(s, 2);
  // Row 0: no L, U = {(2, 3)}; row 1: no L, no U; row 2: L = {(0, 1)}, pivot 5 - 1 * 3.
  EXPECT_EQ(b2.jlu, (std::vector<int>{4, 5, 5, 6, 2, 0}));  // pointers, then columns
  EXPECT_EQ(b2.ju, (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(b2.alu, (V{0.5, 0.25, 0.5, 3.0, 1.0}));

  const V r{10, 1, 2, 4, 8, 6};
  const V z = apply_blut(s, r);
  EXPECT_DOUBLE_EQ(z[0], 10.0 / 5.0);
}

TEST(BlockIlut, FailuresEndTheRun) {
  const std::string msg = "Failed BLUT factorization, following errorcode was returned:";
  TSPARSEMATCONTAINER lap;
  msolver_test::grid_laplacian(lap, 4);
  // Row 1 stores only (1, 0), outside its block {1}: an empty in-block row.
  TSPARSEMATCONTAINER gap, dup_then_gap, gap_then_dup;
  smat_test::fill(gap, 3, 3, {{0, 0, 1.0}, {1, 0, 1.0}, {2, 2, 1.0}});
  // A row storing one column twice (the container keeps duplicates).
  smat_test::fill(dup_then_gap, 4, 4, {{0, 0, 1.0}, {0, 0, 2.0}, {1, 1, 1.0}, {2, 2, 1.0}, {3, 2, 1.0}});
  smat_test::fill(gap_then_dup, 4, 4, {{0, 1, 1.0}, {1, 1, 1.0}, {2, 2, 1.0}, {3, 3, 1.0}, {3, 3, 2.0}});
  struct Case {
    const char* what;
    TSPARSEMATCONTAINER* a;
    Blocks blocks;
    int fill;
    std::string message;
  };
  const Case cases[] = {
      {"fill 0", &lap, msolver_test::equal_blocks(16, 3), 0, msg + "-3"},
      {"fill 1, one-row block (room 2 < 1 + 3)", &lap, {{0, 0}, {1, 15}}, 1, msg + "-3"},
      {"empty in-block row", &gap, {{0, 0}, {1, 1}, {2, 2}}, 2, msg + "-5"},
      {"repeated column, then an empty row", &dup_then_gap, {{0, 1}, {2, 2}, {3, 3}}, 2, msg + "-6"},
      {"empty row, then a repeated column", &gap_then_dup, {{0, 0}, {1, 2}, {3, 3}}, 2, msg + "-5"},
      {"negative fill", &lap, {{0, 15}}, -1, msg + "-4"},
      {"positions beyond 32 bits", &lap, {{0, 1}, {2, 15}}, 1 << 30, MARRAYS::kReallocMessage},
  };
  for (const Case& c : cases) {
    TSOLVERSETTINGS s;
    set_blut(s, c.blocks, c.fill, 1e-3);
    EXPECT_EQ(fatal_message([&] { COMPUTE_PRECONDITION_BLUT_REAL(*c.a, s); }), c.message) << c.what;
  }
}

TEST(BlockIlut, NoBlocksBuildAndApplyNothing) {
  TSPARSEMATCONTAINER lap;
  msolver_test::grid_laplacian(lap, 3);
  TSOLVERSETTINGS s;
  set_blut(s, {}, 5, 1e-3);
  COMPUTE_PRECONDITION_BLUT_REAL(lap, s);
  EXPECT_TRUE(s.BLUTValues.empty() && s.BLUTColIdx.empty() && s.BLUTDiagPtr.empty());
  const V r(9, 1.0);
  EXPECT_EQ(apply_blut(s, r, -2.0), V(9, -2.0));

  // A block whose last row precedes its first is skipped by both.
  TSOLVERSETTINGS with_empty, alone;
  set_blut(with_empty, {{3, 2}, {0, 8}}, 5, 1e-3);
  set_blut(alone, {{0, 8}}, 5, 1e-3);
  COMPUTE_PRECONDITION_BLUT_REAL(lap, with_empty);
  COMPUTE_PRECONDITION_BLUT_REAL(lap, alone);
  EXPECT_TRUE(block_factor(with_empty, 1) == block_factor(alone, 0));
  EXPECT_EQ(apply_blut(with_empty, r), apply_blut(alone, r));
}

TEST(LutPreconditioner, WholeMatrixFailuresEndTheRun) {
  const std::string msg = "Failed BLUT factorization, following errorcode was returned:";
  TSPARSEMATCONTAINER lap, zero_row;
  msolver_test::grid_laplacian(lap, 3);
  smat_test::fill(zero_row, 2, 2, {{0, 0, 1.0}, {1, 1, 0.0}});
  struct Case {
    TSPARSEMATCONTAINER* a;
    int fill;
    std::string message;
  };
  const Case cases[] = {
      {&lap, 0, msg + "-3"}, {&zero_row, 2, msg + "-5"}, {&lap, 1 << 30, MARRAYS::kReallocMessage}};
  for (const Case& c : cases) {
    TSOLVERSETTINGS s;
    s.LUTFill = c.fill;
    s.LUTDropTol = 1e-3;
    EXPECT_EQ(fatal_message([&] { COMPUTE_PRECONDITION_LUT_REAL(*c.a, s); }), c.message) << c.fill;
  }
}

// ---- threads ------------------------------------------------------------------------

// For a fixed block table the factors and both applies do not depend on the
// thread count.
TEST(Preconditioners, BitIdenticalAtOneAndFifteenThreads) {
  TSPARSEMATCONTAINER a;
  msolver_test::grid_laplacian(a, 30);
  const int n = a.nRows;
  const Blocks blocks = msolver_test::equal_blocks(n, 15);
  const V r = random_vector(n, 44u);
  struct Result {
    std::vector<BlockFactor> factors;
    V blut, bsor;
  };
  const auto run = [&](int threads) {
    smat_test::LowThreads low(threads);
    TSOLVERSETTINGS s;
    set_blut(s, blocks, 6, 1e-3);
    COMPUTE_PRECONDITION_BLUT_REAL(a, s);
    Result res;
    for (int b = 0; b < 15; ++b) res.factors.push_back(block_factor(s, b));
    res.blut = apply_blut(s, r);
    res.bsor = apply_bsor(a, blocks, r);
    return res;
  };
  struct RestoreThreads {
    int count = omp_get_max_threads();
    ~RestoreThreads() { omp_set_num_threads(count); }
  } restore;
  const Result one = run(1);
  SMAT_SKIP_OPENMP_UNDER_TSAN(15);
  const Result many = run(15);
  for (int b = 0; b < 15; ++b) EXPECT_TRUE(one.factors[b] == many.factors[b]) << b;
  EXPECT_EQ(one.blut, many.blut);
  EXPECT_EQ(one.bsor, many.bsor);
}

// Records are independent: two threads building and applying their own records
// on one shared matrix touch no common state (checked under ThreadSanitizer).
TEST(Preconditioners, TwoRecordsOnTwoThreads) {
  TSPARSEMATCONTAINER a;
  msolver_test::grid_laplacian(a, 12);
  const int n = a.nRows;
  const Blocks blocks = msolver_test::equal_blocks(n, 4);
  const V r = random_vector(n, 45u);
  smat_test::LowThreads low(1);
  const auto work = [&](V& blut, V& bsor) {
    TSOLVERSETTINGS s;
    set_blut(s, blocks, 4, 1e-3);
    COMPUTE_PRECONDITION_BLUT_REAL(a, s);
    blut = apply_blut(s, r);
    bsor = apply_bsor(a, blocks, r);
  };
  V blut0, bsor0, blut1, bsor1, blut2, bsor2;
  work(blut0, bsor0);
  std::thread t1([&] { work(blut1, bsor1); });
  std::thread t2([&] { work(blut2, bsor2); });
  t1.join();
  t2.join();
  EXPECT_EQ(blut1, blut0);
  EXPECT_EQ(blut2, blut0);
  EXPECT_EQ(bsor1, bsor0);
  EXPECT_EQ(bsor2, bsor0);
}
