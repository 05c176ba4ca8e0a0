// The solver settings record and the dense Cholesky solve.
#include "sparse/msolver.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>

#include "driver/marrays.hpp"
#include "sparse/msolver_internal.hpp"
#include "sparse/msolver_test_util.hpp"
#include "support/fatal_message.hpp"

using namespace MSOLVER;
using MSMAT::TSPARSEMATCONTAINER;
using test_support::fatal_message;

namespace {

// Existence flag, counts and arrays are tested together, so a container that keeps an old size
// after losing its arrays does not pass as empty.
bool empty_matrix(const TSPARSEMATCONTAINER& m) {
  return !MSMAT::SMATEXISTS(m) && m.nnz == 0 && m.nRows == 0 && m.nCols == 0 && m.Values.empty() &&
         m.RowIdx.empty();
}

// Shared by the fresh-record test and the freeing test. PardisoIparm is not covered here; the
// fresh-record test checks it separately.
void expect_arrays_absent(const TSOLVERSETTINGS& s) {
  EXPECT_TRUE(s.InvSqrtDiag.empty() && s.SqrtDiag.empty() && s.Blocks.empty());
  EXPECT_TRUE(s.LUTColIdx.empty() && s.LUTDiagPtr.empty() && s.PrecValues.empty());
  EXPECT_TRUE(s.PrecCValues.empty() && s.BLUTColIdx.empty() && s.BLUTDiagPtr.empty());
  EXPECT_TRUE(s.BLUTValues.empty() && s.PardisoHandle.empty() && s.PardisoPerm.empty());
  EXPECT_TRUE(empty_matrix(s.APhiRestriction) && empty_matrix(s.APhiProlongation) &&
              empty_matrix(s.APhiMatrix));
}

}  // namespace

TEST(SolverSettings, DeclaredRecordHoldsZeros) {
  // A const object without an initialiser compiles only when the type gives its members defined
  // starting values, so the declaration itself is part of the check.
  const TSOLVERSETTINGS s;
  EXPECT_FALSE(s.Prepared || s.IsComplex || s.Normalise || s.Converged || s.ReuseFactorization);
  for (int v :
       {s.nRHS, s.LUTFill, s.MaxIter, s.SolverType, s.Verbose, s.BlockGranularity, s.nBlocks, s.LUTFactor,
        s.Iterations, s.MinIterations, s.MaxIterationsUsed, s.BlockOverlap, s.EntriesForSplit,
        s.PardisoMaxFct, s.PardisoMNum, s.PardisoMType, s.PardisoPhase, s.PardisoMsgLvl})
    EXPECT_EQ(v, 0);
  for (double v :
       {s.LUTDropTol, s.StepLimit, s.AbsTol, s.RelTol, s.DiagDom, s.AbsResidual, s.RelResidual, s.FactorTime,
        s.SolveTime, s.AvgIterations, s.MinAbsResidual, s.MaxAbsResidual, s.MinRelResidual, s.MaxRelResidual})
    EXPECT_EQ(v, 0.0);
  expect_arrays_absent(s);
  // Checked outside the helper, so the freeing test makes no demand on this array.
  EXPECT_TRUE(s.PardisoIparm.empty());
  EXPECT_TRUE(s.APhiMatrix.SortOnFinalize);  // the container's own default state
}

TEST(SolverSettings, DefaultTolerancesAreTheSinglePrecisionConstants) {
  struct Case {
    double value;
    float single;
    double printed;  // as the log shows it
  };
  // Widening 1e-12f to double gives 9.999999960041972e-13, about 4e-9 in relative terms below
  // 1e-12. The constants must carry that rounding, because it decides which residuals count as
  // converged.
  const Case cases[] = {{kRelTolDefault, 1e-12f, 9.999999960041972e-13},
                        {kAbsTolDefault, 1e-9f, 9.999999717180685e-10},
                        {kLUTDropTolDefault, 1e-6f, 9.999999974752427e-07}};
  for (const Case& c : cases) {
    // Comparing bit patterns accepts no rounding at all: a constant written as the double 1e-12
    // would fail here.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(c.value),
              std::bit_cast<std::uint64_t>(static_cast<double>(c.single)));
    EXPECT_NEAR(c.value, c.printed, c.printed * 1e-15);
  }
  // Other tests pass solver types as bare numbers, so the numeric values are pinned as well as the
  // names.
  EXPECT_EQ(SolverType::BlockGaussSeidel, 11);
  EXPECT_EQ(SolverType::BlockLUT, 14);
}

TEST(SolverSettings, SettersStoreAndFreeingReleasesEverythingOnce) {
  TSOLVERSETTINGS s;
  // The relative tolerance is the first argument and the absolute one the second; two different
  // values make a swap visible.
  SETSOLVERTOLERANCES(s, 1e-8, 2e-7);
  SETSOLVERAPHISETTINGS(s, 3, 40);
  EXPECT_EQ(s.RelTol, 1e-8);
  EXPECT_EQ(s.AbsTol, 2e-7);
  EXPECT_EQ(s.BlockOverlap, 3);
  EXPECT_EQ(s.EntriesForSplit, 40);

  FREESOLVERSETTINGS(s);  // never prepared: nothing to release
  expect_arrays_absent(s);

  // The record is filled by hand rather than by the setup routine. Each array set below gets at
  // least one element, so one that freeing forgot would fail the emptiness check.
  s.Prepared = true;
  s.nBlocks = 1;
  s.InvSqrtDiag.assign(4, 1.0);
  s.SqrtDiag.assign(4, 1.0);
  s.Blocks = {{0, 3}};
  s.LUTColIdx.resize(5);
  s.LUTDiagPtr.resize(5);
  s.PrecValues.resize(5);
  s.PrecCValues.resize(5);
  s.BLUTColIdx.resize(5);
  s.BLUTDiagPtr.resize(5);
  s.BLUTValues.resize(5);
  // The shapes fit a product R A P with a 4 x 4 matrix A: 2 x 4 times 4 x 4 times 4 x 2 gives the
  // 2 x 2 matrix created last.
  MSMAT::SMATCREATE(s.APhiRestriction, 2, 4, "R");
  MSMAT::SMATCREATE(s.APhiProlongation, 4, 2, "P");
  MSMAT::SMATCREATE(s.APhiMatrix, 2, 2, "APhi");
  FREESOLVERSETTINGS(s);
  expect_arrays_absent(s);
  // Freeing does not reset Prepared or nBlocks, so after it these scalars do not tell whether the
  // arrays are still there.
  EXPECT_TRUE(s.Prepared);  // scalars stay as they were
  EXPECT_EQ(s.nBlocks, 1);
  FREESOLVERSETTINGS(s);  // twice: harmless
  expect_arrays_absent(s);
}

// Dense Cholesky: solutions, the fallback marker and the failure outcomes.
TEST(SinglerhsDense, SolvesAndRecordsTheOutcome) {
  // The two _in fields preset the record before the call, since the outcome depends on what
  // Iterations and Converged already hold.
  struct Case {
    const char* what;
    int n;
    std::vector<double> a;  // column-major
    std::vector<double> b;
    std::vector<double> x;  // expected (b itself after a failure)
    bool converged_in;
    int iterations_in;
    bool converged_out;
    int iterations_out;
  };
  // The upper Cholesky factor has the rows (1 1 1 1), (0 1 2 3), (0 0 1 3), (0 0 0 1), so each
  // square root and division is exact.
  const std::vector<double> pascal{1, 1, 1, 1, 1, 2, 3, 4, 1, 3, 6, 10, 1, 4, 10, 20};
  // Pascal x = (1, -2, 3, -4): b = (-2, -10, -27, -57)
  const std::vector<double> pb{-2, -10, -27, -57}, px{1, -2, 3, -4};
  // On success Iterations becomes 1, unless it held the fallback marker 9999, which stays. On
  // failure it becomes -1, or -9998 from the marker, and x holds b. First row traced: 4 * 0.125 +
  // 2 * 0.25 = 1 and 2 * 0.125 + 3 * 0.25 = 1.
  const Case cases[] = {
      {"SPD 2x2", 2, {4, 2, 2, 3}, {1, 1}, {0.125, 0.25}, false, 0, true, 1},
      {"SPD 2x2 as fallback", 2, {4, 2, 2, 3}, {1, 1}, {0.125, 0.25}, false, 9999, true, 9999},
      {"Pascal 4x4", 4, pascal, pb, px, false, 0, true, 1},
      {"indefinite", 2, {1, 0, 0, -1}, {3, 5}, {3, 5}, false, 0, false, -1},
      {"indefinite as fallback", 2, {1, 0, 0, -1}, {3, 5}, {3, 5}, false, 9999, false, -9998},
      {"indefinite, Converged left set", 2, {1, 0, 0, -1}, {3, 5}, {3, 5}, true, 7, true, -1},
      // Stored lower triangle (7) unlike the upper one (2): the upper one counts.
      {"lower triangle ignored", 2, {4, 7, 2, 3}, {1, 1}, {0.125, 0.25}, false, 0, true, 1},
  };
  for (const Case& c : cases) {
    TSPARSEMATCONTAINER a;
    msolver_test::from_dense(a, c.a, c.n);
    TSOLVERSETTINGS s;
    s.Converged = c.converged_in;
    s.Iterations = c.iterations_in;
    // No expected solution contains -99, so an element the solve leaves unwritten is noticed, also
    // in the failure cases where x must equal b.
    std::vector<double> x(c.n, -99.0);
    const std::vector<double> b = c.b;
    SINGLERHS_DENSE(a, b, x, s);
    for (int i = 0; i < c.n; ++i)  // Pascal: integer Cholesky factor, exact
      EXPECT_NEAR(x[i], c.x[i], 1e-15) << c.what << " " << i;
    EXPECT_EQ(b, c.b) << c.what;
    EXPECT_EQ(s.Converged, c.converged_out) << c.what;
    EXPECT_EQ(s.Iterations, c.iterations_out) << c.what;
  }
}

// A failed triangular solve after a good factorisation is no success: Converged
// false, so the solve's sign change shows the failure.
TEST(SinglerhsDense, OutcomeOfEveryLapackResult) {
  // Factorisation and triangular solve results are passed in directly, which reaches combinations
  // that are hard to provoke with a real matrix.
  struct Case {
    int iterations_in, potrf, potrs;
    bool converged_in;
    int iterations_out;
    bool converged_out;
  };
  // By LAPACK's convention a positive potrf result of 2 means the leading minor of order 2 is not
  // positive definite, and a potrs result of -3 means its third argument was invalid. A failed
  // factorisation leaves Converged as it was, even true; a failed triangular solve clears it.
  const Case cases[] = {
      {0, 0, 0, false, 1, true},         {9999, 0, 0, false, 9999, true}, {0, 2, 0, false, -1, false},
      {9999, 2, 0, false, -9998, false}, {0, 2, 0, true, -1, true},       {0, 0, -3, true, -1, false},
      {9999, 0, -3, true, -9998, false},
  };
  for (const Case& c : cases) {
    TSOLVERSETTINGS s;
    s.Iterations = c.iterations_in;
    s.Converged = c.converged_in;
    detail::record_dense_outcome(s, c.potrf, c.potrs);
    EXPECT_EQ(s.Iterations, c.iterations_out) << c.iterations_in << " " << c.potrf << " " << c.potrs;
    EXPECT_EQ(s.Converged, c.converged_out) << c.iterations_in << " " << c.potrf << " " << c.potrs;
  }
}

TEST(SinglerhsDense, DenseArrayThatCannotBeHadEndsWithTheMemoryMessage) {
  TSPARSEMATCONTAINER a;
  // The capacity of 4 keeps the entry arrays small while the dimensions are huge. The dense array
  // would need about 3.7e19 bytes, more than a 64-bit size can express.
  MSMAT::SMATCREATE(a, INT_MAX, INT_MAX, "Huge", false, false, 4);  // 8 * (2^31-1)^2 bytes
  TSOLVERSETTINGS s;
  // One element each is enough, because the call has to end at the dense allocation before b or x
  // matter.
  std::vector<double> b(1, 1.0), x(1, 0.0);
  EXPECT_EQ(fatal_message([&] { SINGLERHS_DENSE(a, b, x, s); }), MARRAYS::kReallocMessage);
}
