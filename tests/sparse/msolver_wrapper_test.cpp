// The one entry of every solve: outcomes, scaling, fatal ends and the report.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/merror.hpp"
#include "driver/units.hpp"
#include "sparse/msolver.hpp"
#include "sparse/msolver_internal.hpp"
#include "sparse/msolver_test_util.hpp"
#include "sparse/smat_test_util.hpp"
#include "support/fatal_message.hpp"

using namespace MSOLVER;
using MSMAT::TSPARSEMATCONTAINER;
using test_support::fatal_message;
using V = std::vector<double>;

namespace {

// Symmetric tridiagonal n x n matrix (diagonal d, off-diagonals o), rows sorted.
void tridiagonal(TSPARSEMATCONTAINER& m, int n, double d, double o) {
  // 3 * n is an upper bound on the entries: the first and last rows have one neighbour fewer, so
  // 3n - 2 are stored, 148 for n = 50.
  MSMAT::SMATCREATE(m, n, n, "T", true, false, 3 * n);
  int k = 0;
  for (int i = 0; i < n; ++i) {
    m.RowIdx[i] = k;
    // Clipping j at both ends keeps the columns inside the matrix; row 0 gets columns 0 and 1
    // only.
    for (int j = std::max(0, i - 1); j <= std::min(n - 1, i + 1); ++j) {
      m.ColIdx[k] = j;
      m.Values[k] = i == j ? d : o;
      ++k;
    }
  }
  // The closing row pointer gives the last row its end. Without it a loop over RowIdx[i] to
  // RowIdx[i + 1] would go wrong in row n - 1.
  m.RowIdx[n] = k;
  m.nnz = k;
  // True by construction, since j ascends within each row.
  m.IsSorted = true;
  MSMAT::SMATFINALIZE(m);
}

// Scope guard for a flag that outlives a single solve. The destructor clears it however the scope
// is left, so later cases do not inherit the forced failure.
struct ForcedTriangularFailure {
  ForcedTriangularFailure() { detail::ForceTriangularSolveFailure = true; }
  ~ForcedTriangularFailure() { detail::ForceTriangularSolveFailure = false; }
};

// One row of the outcome table: how to build the matrix, how to set up and disturb the solve, and
// what the record must hold afterwards. An iterations value of -2 is not a count but asks for a
// positive number below MaxIter.
struct OutcomeCase {
  const char* name;
  std::function<void(TSPARSEMATCONTAINER&)> matrix;
  int type, nrhs, max_iter;
  bool force_potrs, release_factor;
  bool converged;
  int iterations;
  bool solves;  // x solves the unscaled system afterwards
};

}  // namespace

TEST(SingleRhsWrapper, OutcomeTable) {
  // Builds the symmetric matrix (a b; b c). The returned function captures by value because it
  // runs after this call's parameters are gone.
  const auto dense2 = [](double a, double b, double c) {
    return [=](TSPARSEMATCONTAINER& m) { msolver_test::from_dense(m, {a, b, b, c}, 2); };
  };
  const auto tri = [](int n, double d, double o) {
    return [=](TSPARSEMATCONTAINER& m) { tridiagonal(m, n, d, o); };
  };
  const auto grid = [](TSPARSEMATCONTAINER& m) { msolver_test::grid_laplacian(m, 10); };
  // An unconverged solve shows its count with the sign changed: the dense failure values -1 and
  // -9998 appear as 1 and 9998, and one failed iteration as -1. Allowing a single iteration forces
  // the fallback, which has a row limit. The tridiagonal matrix with 2.5 and -1 has eigenvalues
  // between 0.5 and 4.5, so the dense solve succeeds; with 1 and -1 some are negative, so it
  // fails.
  const std::vector<OutcomeCase> cases = {
      {"dense", dense2(4, 2, 3), 1, 1, -1, false, false, true, 1, true},
      {"dense indefinite", dense2(1, 2, 1), 1, 1, -1, false, false, false, 1, false},
      {"dense triangular failure", dense2(4, 2, 3), 1, 1, -1, true, false, false, 1, false},
      {"cg converged", grid, 11, 1, -1, false, false, true, -2, true},
      {"fallback", tri(50, 2.5, -1), 11, 1, 1, false, false, true, 9999, true},
      {"fallback indefinite", tri(50, 1, -1), 11, 1, 1, false, false, false, 9998, false},
      {"fallback triangular failure", tri(50, 2.5, -1), 11, 1, 1, true, false, false, 9998, false},
      {"no fallback above the limit", tri(kDenseFallbackMaxRows + 1, 2.5, -1), 11, 1, 1, false, false, false,
       -1, false},
      {"not implemented", grid, 12, 1, -1, false, false, false, 0, false},
      {"direct", grid, 10, 1, -1, false, false, true, 1, true},
      {"direct released", grid, 10, 1, -1, false, true, false, -1, false},
      {"direct two vectors", grid, 10, 2, -1, false, false, true, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSPARSEMATCONTAINER a, unscaled;
    c.matrix(a);
    // Copied before the setup receives the matrix, so that the right-hand sides and the check of x
    // refer to the system as built, whatever scaling follows.
    MSMAT::SMATCREATECOPY(a, unscaled);
    TSOLVERSETTINGS s;
    SETSOLVERSETTINGS(s, a, c.type, c.nrhs, 0, c.max_iter);
    // Dropping the factor after the setup leaves a prepared record with nothing to solve with, so
    // the direct solve has to report failure.
    if (c.release_factor) detail::release_direct_factor(s);
    const int n = a.nRows;
    // Right-hand sides of the solutions 1 + i/n and, for a second vector, twice that.
    V solution(std::size_t(n) * c.nrhs), b, x(solution.size(), 0.25);
    // Vectors lie one after another, n elements each. With n = 100, element 50 of the second
    // vector is solution[150] = 2 * 1.5 = 3.
    for (int k = 0; k < c.nrhs; ++k)
      for (int i = 0; i < n; ++i) solution[k * n + i] = (k + 1) * (1.0 + double(i) / n);
    for (int k = 0; k < c.nrhs; ++k) {
      const V part = msolver_test::multiply(unscaled,
                                            V(solution.begin() + k * n, solution.begin() + (k + 1) * n));
      b.insert(b.end(), part.begin(), part.end());
    }
    const V b0 = b, x0 = x;
    // A recognisable count set beforehand; the check after the call shows that the solve leaves
    // the caller's thread setting as it found it.
    omp_set_num_threads(3);
    testing::internal::CaptureStdout();
    {
      // The guard is created only for the cases that ask for it and dies with this block, so the
      // flag is clear again before the checks, some of which can leave the test early.
      std::unique_ptr<ForcedTriangularFailure> force;
      if (c.force_potrs) force = std::make_unique<ForcedTriangularFailure>();
      SINGLERHS_WRAPPER(a, b, x, s);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(omp_get_max_threads(), 3);
    EXPECT_EQ(s.Converged, c.converged);
    // The iterative count depends on rounding, so only its range is tested: at least one step, and
    // an end before the limit.
    if (c.iterations == -2) {
      EXPECT_GT(s.Iterations, 0);
      EXPECT_LT(s.Iterations, s.MaxIter);
    } else {
      EXPECT_EQ(s.Iterations, c.iterations);
    }
    // The right-hand side must come back, but only to rounding, which leaves room for scaling and
    // unscaling it. The tiny constant keeps the bound positive where an entry is zero.
    for (std::size_t i = 0; i < b.size(); ++i) { ASSERT_NEAR(b[i], b0[i], 1e-14 * std::abs(b0[i]) + 1e-300); }
    if (c.solves) {
      // The bound is relative and needs no absolute part, since each solution element is at least
      // 1.
      for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(x[i], solution[i], 1e-8 * solution[i]);
    }
    if (!c.converged) { EXPECT_NE(out.find("****Convergence not reached"), std::string::npos); }
    if (c.type == 12 || c.iterations == -1) {
      // Nothing solved or the iteration failed: the start vector comes back.
      for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(x[i], x0[i], 1e-15);
    }
  }
}

TEST(SingleRhsWrapper, TypeTwelveNamesItselfNotImplemented) {
  TSPARSEMATCONTAINER a;
  msolver_test::grid_laplacian(a, 4);
  TSOLVERSETTINGS s;
  SETSOLVERSETTINGS(s, a, 12, 1, 1);
  V b(16, 1.0), x(16, 0.0);
  testing::internal::CaptureStdout();
  SINGLERHS_WRAPPER(a, b, x, s);
  const std::string out = testing::internal::GetCapturedStdout();
  // Searching backwards from position 0 can only match at the start, so this is a prefix test: the
  // type line and the failure line come first, and the rest of the report is left open.
  EXPECT_EQ(out.rfind(" Solvertype: Not implemented\n ****Convergence not reached", 0), 0u) << out;
}

TEST(SingleRhsWrapper, FatalEnds) {
  TSPARSEMATCONTAINER a;
  msolver_test::grid_laplacian(a, 4);
  V b(16, 1.0), x(16, 0.0);
  {
    // Declared but never set up, so Prepared is false and both the solve and the report must
    // refuse it, each with its own message.
    TSOLVERSETTINGS s;
    EXPECT_EQ(fatal_message([&] { SINGLERHS_WRAPPER(a, b, x, s); }),
              "Critical error! Solversettings not set, make sure SetSolverSettings is called "
              "before running the solver");
    EXPECT_EQ(fatal_message([&] { PRINTSOLVEROUTPUT(a, s); }), "Error! Solversettings not set");
  }
  TSOLVERSETTINGS s;
  // Set up once with a working type. Only SolverType changes afterwards, so the record stays
  // prepared and the calls get past that check to the choice of solver.
  SETSOLVERSETTINGS(s, a, 11, 1, 0);
  for (int type : {2, 3, 20, 21, 24}) {
    s.SolverType = type;
    EXPECT_EQ(fatal_message([&] { SINGLERHS_WRAPPER(a, b, x, s); }),
              "Solvertype " + std::to_string(type) + " not implemented");
  }
  // This type has a message of its own instead of the numbered one.
  s.SolverType = 16;
  EXPECT_EQ(fatal_message([&] { SINGLERHS_WRAPPER(a, b, x, s); }), "Paralution not linked into program");
}

namespace {

// A record with fixed values, as the report reads them.
void report_record(TSOLVERSETTINGS& s, int verbose, bool converged, int iterations, int nrhs) {
  // Without this the report would end with its fatal message instead of printing.
  s.Prepared = true;
  s.SolverType = 11;
  s.Verbose = verbose;
  s.Converged = converged;
  s.Iterations = iterations;
  s.MaxIter = 500;
  s.nRHS = nrhs;
  s.DiagDom = 0.5;
  s.LUTFill = 13;
  // 0.25 and 0.5 are exact in binary, so the total time in the report is exactly 0.75.
  s.FactorTime = 0.25;
  s.SolveTime = 0.5;
  s.RelResidual = 1e-13;
  s.StepLimit = 0.0;
  s.AbsTol = 1e-9;
  s.RelTol = 1e-12;
  s.AvgIterations = 12.5;
  s.MinIterations = 10;
  s.MaxIterationsUsed = 15;
  s.MinAbsResidual = 1e-10;
  s.MaxAbsResidual = 2e-10;
  s.MinRelResidual = 1e-13;
  s.MaxRelResidual = 2e-13;
}

// Returns what reached standard output only; while the log unit is open the result is therefore
// empty.
std::string report_on_console(const TSPARSEMATCONTAINER& a, const TSOLVERSETTINGS& s) {
  testing::internal::CaptureStdout();
  PRINTSOLVEROUTPUT(a, s);
  return testing::internal::GetCapturedStdout();
}

const char* const kType = " Solvertype: Block-Gauss-Seidel\n";
const char* const kFailed = " ****Convergence not reached, system not solved!****\n";
const char* const kStepLimit =
    " Steplimit was reached, consider setting a smaller steplimit to reach convergence\n";
// A printf format whose single placeholder is the iteration count, padded to 12 columns. The other
// numbers are the fixed values of report_record and the 4 x 4 matrix of the test, so a change
// there must be repeated here.
const char* const kLimits =
    " Max iterations allowed:         500\n"
    " Number of iterations run:%12d\n"
    " DiagDom:  0.50000000000000000     \n"
    " Max number of precondition elements in L/U:          13\n"
    " Factorization time:  0.25000000000000000     \n"
    " Forward/Backward - Substitution time:  0.50000000000000000     \n"
    " Total Solver time:  0.75000000000000000     \n"
    " Number of Rows:           4\n"
    " Number of Elements:          10\n"
    " Relative Residual error   1.0000000000000000E-013\n"
    " Steplimit   0.0000000000000000     \n";
// The thread count of 2 comes from the test's omp_set_num_threads call, not from the record.
const char* const kVerbose2 =
    " IsComplex F\n"
    " Absolute tolerance before convergence   1.0000000000000001E-009\n"
    " Relative tolerance before convergence   9.9999999999999998E-013\n"
    " Threads used=           2\n";
// Printed only at verbosity 3 and with more than one right-hand side, as the table below shows.
const char* const kVerbose3 =
    " Average Iterations used :   12.500000000000000     \n"
    " Minimum iterations used          10\n"
    " Maximum iterations used          15\n"
    " Minimum Absolute Residual error   1.0000000000000000E-010\n"
    " Maximum Absolute Residual error   2.0000000000000001E-010\n"
    " Minimum Relative Residual error   1.0000000000000000E-013\n"
    " Maximum Relative Residual error   2.0000000000000001E-013\n";

std::string limits(int iterations) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, kLimits, iterations);
  return buf;
}

}  // namespace

TEST(SolverReport, GoldenTexts) {
  TSPARSEMATCONTAINER a;
  // Tridiagonal with 4 diagonal and 6 off-diagonal entries. The zeros are not stored, which gives
  // the 10 elements in the report.
  msolver_test::from_dense(a, {2, 1, 0, 0, 1, 2, 1, 0, 0, 1, 2, 1, 0, 0, 1, 2}, 4);
  omp_set_num_threads(2);
  struct Case {
    int verbose;
    bool converged;
    int iterations, nrhs;
    std::string text;
  };
  const std::string lim12 = limits(12), lim500 = limits(500), lim1 = limits(1);
  // A failure prints its message and the limits even at verbosity 0. The step-limit hint appears
  // only if the run stopped short of MaxIter = 500: 12 iterations bring it, 500 do not. Verbosity
  // 1 adds the type line, and verbosity 2 the limits and tolerances for converged solves too.
  const std::vector<Case> cases = {
      {0, true, 12, 1, ""},
      {0, false, 500, 1, kFailed + lim500},  // all iterations used: no step-limit line
      {0, false, 12, 1, kFailed + std::string(kStepLimit) + lim12},
      {1, true, 12, 1, kType},
      {1, false, 1, 1, kType + std::string(kFailed) + kStepLimit + lim1},
      {2, true, 12, 1, kType + lim12 + kVerbose2},
      {3, true, 12, 1, kType + lim12 + kVerbose2},
      {3, true, 12, 2, kType + lim12 + kVerbose2 + kVerbose3},
      {2, true, 12, 2, kType + lim12 + kVerbose2},
      {3, false, 500, 2, kType + std::string(kFailed) + lim500 + kVerbose2 + kVerbose3},
  };
  for (const auto& c : cases) {
    TSOLVERSETTINGS s;
    report_record(s, c.verbose, c.converged, c.iterations, c.nrhs);
    EXPECT_EQ(report_on_console(a, s), c.text) << c.verbose << c.converged << c.iterations;
  }

  // With the log open the report goes there and nothing to the console.
  const std::string path = testing::TempDir() + "solver_report.log";
  // An assertion that ends the test, since without an open log the report would go to the console
  // and the checks below would mean nothing.
  ASSERT_TRUE(units::open(MERROR::kLogFileUnit, path));
  TSOLVERSETTINGS s;
  report_record(s, 1, false, 12, 1);
  const std::string console = report_on_console(a, s);
  // Closed before the file is read back, so that buffered text has reached it and later tests
  // print to the console again.
  units::close(MERROR::kLogFileUnit);
  std::ifstream in(path);
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_EQ(console, "");
  EXPECT_EQ(log.str(), kType + std::string(kFailed) + kStepLimit + lim12);
  std::remove(path.c_str());
}
