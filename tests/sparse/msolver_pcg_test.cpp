// Preconditioned conjugate gradients and the vector kernel.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "driver/mparallel.hpp"
#include "sparse/msolver.hpp"
#include "sparse/msolver_test_util.hpp"
#include "sparse/smat_test_util.hpp"
#include "support/fatal_message.hpp"

using namespace MSOLVER;
using MSMAT::TSPARSEMATCONTAINER;
using test_support::fatal_message;
using V = std::vector<double>;

namespace {

struct RestoreThreads {
  int count = omp_get_max_threads();
  ~RestoreThreads() { omp_set_num_threads(count); }
};

// A record of a g x g grid Laplacian prepared for `type`, the matrix scaled.
void prepare_laplacian(TSPARSEMATCONTAINER& a, TSOLVERSETTINGS& s, int type, int g, int lut_factor = -1) {
  msolver_test::grid_laplacian(a, g);
  SETSOLVERSETTINGS(s, a, type, -1, -1, -1, -1, lut_factor);
}

}  // namespace

// The row blocks follow the processors, not the threads: the same blocks and
// the same solution to the bit at 1 and 15 threads.
TEST(ConjugateGradients, SolvesGridLaplacianOnOneAndFifteenThreads) {
  RestoreThreads restore;
  std::map<int, V> first;  // solution by type at the first thread count
  for (int threads : {1, 15}) {
    if (smat_test::kOpenMPThreadsUnderTSan && threads > 1) continue;
    smat_test::LowThreads low(threads);
    for (int type : {11, 14}) {
      TSPARSEMATCONTAINER a, unscaled;
      TSOLVERSETTINGS s;
      // Block ILUT with the fill of linear-space data (LUTFactor 3): with the
      // floor fill of 13 the one whole-matrix factor is too unsymmetric for the
      // iteration to reach the tolerance (the solve then falls back to dense).
      prepare_laplacian(a, s, type, 50, type == 14 ? 3 : -1);
      EXPECT_EQ(s.nBlocks, MPARALLEL::run_processors());
      // b from the unscaled matrix: undo the scaling of a copy.
      MSMAT::SMATCREATECOPY(a, unscaled);
      SOLVERNORMALIZEMATRIX(s, unscaled, false);
      const int n = a.nRows;
      V b = msolver_test::multiply(unscaled, V(n, 1.0)), x(n, 0.0);
      for (int i = 0; i < n; ++i) b[i] *= s.InvSqrtDiag[i];
      SINGLERHS(a, b, x, s);
      EXPECT_TRUE(s.Converged) << type << " " << threads;
      EXPECT_GT(s.Iterations, 0);
      EXPECT_LT(s.Iterations, s.MaxIter);
      double err = 0.0;
      for (int i = 0; i < n; ++i) err = std::max(err, std::abs(x[i] * s.InvSqrtDiag[i] - 1.0));
      EXPECT_LT(err, 1e-6) << type << " " << threads;
      EXPECT_TRUE(s.RelResidual <= s.RelTol || s.AbsResidual <= s.AbsTol);
      if (!first.count(type)) first[type] = x;
      else EXPECT_EQ(x, first[type]) << type << ": another result at " << threads << " threads";
    }
  }
}

// A complete one-block factor of a tridiagonal matrix is its exact inverse.
TEST(ConjugateGradients, ExactPreconditionerConvergesInOneIteration) {
  const int n = 60;
  TSPARSEMATCONTAINER a;
  MSMAT::SMATCREATESHIFTEDDIAGONAL(a, V{-1.0, 2.5, -1.0}, std::vector<int>{-1, 0, 1}, n, n);
  TSOLVERSETTINGS s;
  s.SolverType = 14;
  s.Blocks = {{0, n - 1}};
  s.nBlocks = 1;
  s.LUTFill = n;
  s.LUTDropTol = 0.0;
  s.MaxIter = 10;
  s.RelTol = 1e-12;
  s.AbsTol = 1e-14;
  COMPUTE_PRECONDITION_BLUT_REAL(a, s);
  const V b = msolver_test::multiply(a, V(n, 1.0));
  V x(n, 0.0);
  SINGLERHS(a, b, x, s);
  EXPECT_TRUE(s.Converged);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], 1.0, 1e-12) << i;
  EXPECT_EQ(s.Iterations, 1);
}

// Ends without convergence restore x; a start vector that solves the system
// converges in no iteration, also at MaxIter 0.
TEST(ConjugateGradients, LimitsAndStartVectors) {
  struct Case {
    const char* what;
    int maxiter;
    double steplimit;
    bool zero_rhs;
    bool converged;
    int iterations;  // -1: anything from 1 to MaxIter
  };
  for (const Case& c :
       {Case{"MaxIter 0", 0, 0.0, false, false, 0}, Case{"two iterations", 2, 0.0, false, false, 2},
        Case{"large step limit", 400, 1e3, false, false, 1},
        Case{"small step limit", 400, 1e-3, false, false, -1},
        Case{"zero right-hand side", 400, 0.0, true, true, 0},
        Case{"zero right-hand side, MaxIter 0", 0, 0.0, true, true, 0}}) {
    TSPARSEMATCONTAINER a;
    TSOLVERSETTINGS s;
    prepare_laplacian(a, s, 11, 20);
    s.MaxIter = c.maxiter;
    s.StepLimit = c.steplimit;
    const int n = a.nRows;
    V b(n, c.zero_rhs ? 0.0 : 1.0), x(n, c.zero_rhs ? 0.0 : 0.25);
    const V start = x;
    s.Converged = false;
    SINGLERHS(a, b, x, s);
    EXPECT_EQ(s.Converged, c.converged) << c.what;
    if (c.iterations >= 0) EXPECT_EQ(s.Iterations, c.iterations) << c.what;
    else EXPECT_TRUE(s.Iterations >= 1 && s.Iterations < c.maxiter) << c.what << s.Iterations;
    EXPECT_EQ(x, start) << c.what;
    EXPECT_FALSE(std::isnan(s.AbsResidual)) << c.what;
    if (!c.zero_rhs) {
      EXPECT_GT(s.AbsResidual, 0.0) << c.what;
      EXPECT_GT(s.RelResidual, 0.0) << c.what;
    }
  }
}

TEST(ConjugateGradients, ZeroDiagonalIsFatal) {
  TSPARSEMATCONTAINER a;
  msolver_test::from_dense(a, {1, 1, 0, 1, 0, 1, 0, 1, 1}, 3);
  TSOLVERSETTINGS s;
  s.SolverType = 11;
  s.MaxIter = 10;
  s.Blocks = {{0, 2}};
  V b{1, 1, 1}, x(3, 0.0);
  const std::string msg = fatal_message([&] { SINGLERHS(a, b, x, s); });
  EXPECT_EQ(msg.rfind("Critical failure in SMatGetInvDiag_real, matrix-diagonal is 0 at", 0), 0u) << msg;
}

TEST(ConjugateGradients, VectorAddition) {
  const V s{1, 2, 3}, t{10, 20, 30};
  const V y0{4, 5, 6}, w0{1, 1, 1};
  struct Case {
    int op;
    V y, w;
  };
  for (const Case& c :
       {Case{0, {1, 2, 3}, w0}, Case{1, {-3, -3, -3}, w0}, Case{2, {6, 9, 12}, w0}, Case{3, {9, 12, 15}, w0},
        Case{4, {6, 9, 12}, {-19, -39, -59}}, Case{5, y0, w0}, Case{-1, y0, w0}}) {
    for (int parallel : {1, 2}) {
      V y = y0, w = w0;
      VECTORADDITION(c.op, parallel, 3, y, s, 2.0, w, t);
      EXPECT_EQ(y, c.y) << c.op << " " << parallel;
      EXPECT_EQ(w, c.w) << c.op << " " << parallel;
    }
  }
}
