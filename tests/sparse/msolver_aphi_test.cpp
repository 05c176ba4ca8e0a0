// The A-Phi preconditioner: block split, the overlapping sweeps, scaling, threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "numerics/blas_lapack.hpp"
#include "sparse/msolver.hpp"
#include "sparse/msolver_test_util.hpp"
#include "sparse/smat_test_util.hpp"
#include "support/fatal_message.hpp"

using namespace MSOLVER;
using MSMAT::TSPARSEMATCONTAINER;
using test_support::fatal_message;
using V = std::vector<double>;
using Blocks = std::vector<std::array<int, 2>>;

namespace {

// Column-major dense helpers (r x c).
struct Dense {
  int r = 0, c = 0;
  V a;
  Dense(int rows, int cols) : r(rows), c(cols), a(std::size_t(rows) * cols, 0.0) {}
  // Column-major storage, as the LAPACK call and the sparse conversions expect. The cast makes the
  // offset arithmetic std::size_t instead of int.
  double& operator()(int i, int j) { return a[i + std::size_t(j) * r]; }
  double operator()(int i, int j) const { return a[i + std::size_t(j) * r]; }
};

// Requires x.c == y.r, which is not checked. The sum relies on the constructor having zeroed z.
Dense mul(const Dense& x, const Dense& y) {
  Dense z(x.r, y.c);
  for (int j = 0; j < y.c; ++j)
    for (int k = 0; k < x.c; ++k)
      for (int i = 0; i < x.r; ++i) z(i, j) += x(i, k) * y(k, j);
  return z;
}

Dense transpose(const Dense& x) {
  Dense t(x.c, x.r);
  for (int j = 0; j < x.c; ++j)
    for (int i = 0; i < x.r; ++i) t(j, i) = x(i, j);
  return t;
}

void to_sparse(TSPARSEMATCONTAINER& m, const Dense& d) {
  MSMAT::SMATTOSPARSE(m, d.a.data(), d.r, d.c, d.r, false, "M");
}

Dense to_dense(TSPARSEMATCONTAINER& m) {
  Dense d(m.nRows, m.nCols);
  MSMAT::SMATTODENSE(m, d.a);
  return d;
}

// Applies the record's preconditioner to r as the conjugate gradients do.
V aphi_apply(TSOLVERSETTINGS& s, const V& r) {
  const int n = s.APhiMatrix.nRows;
  std::vector<int> diag(n);
  // z is as long as the edge unknowns, not the extended system. Starting it at -1 exposes an
  // applier that adds to z instead of overwriting it.
  V inv(n), z(s.APhiProlongation.nRows, -1.0);
  MSMAT::SMATGETDIAGIDX_TYPE(s.APhiMatrix, diag);
  MSMAT::SMATGETINVDIAG_REAL(s.APhiMatrix, inv);
  APPLY_PRECONDITION_BSOR_APHISYSTEM_REAL_WITH_OVERLAP(s.APhiMatrix.ColIdx, s.APhiMatrix.RowIdx,
                                                       s.APhiMatrix.Values, diag, inv, r, z, s.Blocks,
                                                       s.APhiRestriction, s.APhiProlongation, s.APhiWork);
  return z;
}

// A record holding E, R = Pr = I as they are (no normalisation) and the block table.
void identity_record(TSOLVERSETTINGS& s, TSPARSEMATCONTAINER& e, const Blocks& blocks) {
  // Fills the record's fields directly instead of calling COMPUTE_PRECONDITION_APHISYSTEM, so
  // neither the row split nor the overlap extension runs and a test can prescribe any inclusive
  // block ranges, overlapping ones included.
  TSPARSEMATCONTAINER r, pr;
  MSMAT::SMATCREATEIDENTITY(r, e.nRows);
  MSMAT::SMATCREATEIDENTITY(pr, e.nRows);
  MSMAT::SMATCREATECOPY(e, s.APhiMatrix);
  MSMAT::SMATCREATECOPY(r, s.APhiRestriction);
  MSMAT::SMATCREATECOPY(pr, s.APhiProlongation);
  s.Blocks = blocks;
}

// The A-Phi system of a 2D tensor mesh of nx x ny unit cells' nodes: edge system
// K = C^T C + S/dt (C the cell circulation), G the node-to-edge gradient, W = I,
// E = [[K + G G^T, S G/dt], [G^T S/dt, G^T S G/dt]], R = [I; G^T], Pr = [I, G].
struct Mesh {
  Dense K{0, 0}, E{0, 0}, R{0, 0}, Pr{0, 0};
};

Mesh tensor_mesh(int nx, int ny, double dt) {
  // Edges in x are numbered first, then edges in y. A 6 x 5 mesh has 30 nodes, 25 + 24 = 49 edges
  // and therefore an extended system of 79 rows.
  const int nodes = nx * ny, xe = (nx - 1) * ny, m = xe + nx * (ny - 1);
  const auto node = [=](int i, int j) { return i + nx * j; };
  const auto xedge = [=](int i, int j) { return i + (nx - 1) * j; };
  const auto yedge = [=](int i, int j) { return xe + i + nx * j; };
  Dense G(m, nodes), C((nx - 1) * (ny - 1), m), S(m, m);
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i + 1 < nx; ++i) G(xedge(i, j), node(i, j)) = -1, G(xedge(i, j), node(i + 1, j)) = 1;
  for (int j = 0; j + 1 < ny; ++j)
    for (int i = 0; i < nx; ++i) G(yedge(i, j), node(i, j)) = -1, G(yedge(i, j), node(i, j + 1)) = 1;
  for (int j = 0; j + 1 < ny; ++j)
    for (int i = 0; i + 1 < nx; ++i) {
      const int c = i + (nx - 1) * j;
      // Walks round the cell: bottom and right edge with +1, top and left edge with -1. These
      // signs must match the edge directions in G so that C * G = 0; otherwise gradients would no
      // longer drop out of the curl term.
      C(c, xedge(i, j)) = 1, C(c, yedge(i + 1, j)) = 1, C(c, xedge(i, j + 1)) = -1, C(c, yedge(i, j)) = -1;
    }
  // The weights vary between 0.5 and 1.5: positive, so that K is positive definite, and unequal,
  // so that swapped edges would show in the solution.
  for (int e = 0; e < m; ++e) S(e, e) = 1.0 + 0.5 * std::sin(e);
  Mesh mesh;
  const Dense Gt = transpose(G), SG = mul(S, G);
  mesh.K = mul(transpose(C), C);
  for (int e = 0; e < m; ++e) mesh.K(e, e) += S(e, e) / dt;
  const Dense GGt = mul(G, Gt), GtSG = mul(Gt, SG);
  const int n = m + nodes;
  mesh.E = Dense(n, n);
  mesh.R = Dense(n, m);
  mesh.Pr = Dense(m, n);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < m; ++j) mesh.E(i, j) = mesh.K(i, j) + GGt(i, j);
    // One value fills both off-diagonal blocks. This is valid because S is diagonal, so G^T S is
    // the transpose of S G, and it keeps E symmetric.
    for (int j = 0; j < nodes; ++j) mesh.E(i, m + j) = mesh.E(m + j, i) = SG(i, j) / dt;
    mesh.R(i, i) = mesh.Pr(i, i) = 1.0;
    for (int j = 0; j < nodes; ++j) mesh.R(m + j, i) = mesh.Pr(i, m + j) = G(i, j);
  }
  // Each row of G sums to zero, so E maps a constant node potential to zero. E is therefore
  // singular and could not be passed to a direct dense solve.
  for (int i = 0; i < nodes; ++i)
    for (int j = 0; j < nodes; ++j) mesh.E(m + i, m + j) = GtSG(i, j) / dt;
  return mesh;
}

}  // namespace

TEST(APhiBuilder, SplitSearchAndOverlap) {
  struct Case {
    int threads, entries, overlap, verbose;
    Blocks blocks;
    std::string line;
  };
  // Ten rows are split into one inclusive range per thread. When the search fails, the rows are
  // halved. An overlap of 2 then extends each range by two rows into its neighbour: {0,3} and
  // {4,9} become {0,5} and {2,9}. The search line appears at verbosity 2 and only when there is
  // more than one block.
  const std::vector<Case> cases = {
      {2, 9, 0, 2, {{0, 3}, {4, 9}}, " SearchSucces T\n"},
      {2, 0, 0, 2, {{0, 4}, {5, 9}}, " SearchSucces F\n"},
      {2, 9, 2, 1, {{0, 5}, {2, 9}}, ""},
      {1, 9, 0, 2, {{0, 9}}, ""},
  };
  for (const auto& c : cases) {
    smat_test::LowThreads low(c.threads);
    TSPARSEMATCONTAINER r, pr;
    // Tridiagonal pattern: at most 3 entries per row.
    TSPARSEMATCONTAINER t;
    Dense d(10, 10);
    for (int i = 0; i < 10; ++i) {
      d(i, i) = 2.0;
      if (i > 0) d(i, i - 1) = d(i - 1, i) = -1.0;
    }
    to_sparse(t, d);
    MSMAT::SMATCREATEIDENTITY(r, 10);
    MSMAT::SMATCREATEIDENTITY(pr, 10);
    TSOLVERSETTINGS s;
    s.Verbose = c.verbose;
    SETSOLVERAPHISETTINGS(s, c.overlap, c.entries);
    testing::internal::CaptureStdout();
    COMPUTE_PRECONDITION_APHISYSTEM(t, s, r, pr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    EXPECT_EQ(s.Blocks, c.blocks) << c.threads << " " << c.entries << " " << c.overlap;
    // Ten diagonal entries plus two off-diagonals of nine: the set-up keeps the pattern of the
    // matrix.
    EXPECT_EQ(s.APhiMatrix.nnz, 28);
  }
}

TEST(APhiBuilder, InconsistentShapesEndTheRun) {
  TSPARSEMATCONTAINER e, r, pr;
  MSMAT::SMATCREATEIDENTITY(e, 5);
  MSMAT::SMATCREATE(r, 5, 3, "R", true);
  MSMAT::SMATCREATE(pr, 4, 5, "Pr", true);  // should be 3 x 5
  TSOLVERSETTINGS s;
  // E is 5 x 5 and R is 5 x 3, so only Pr disagrees with the other two.
  EXPECT_EQ(fatal_message([&] { COMPUTE_PRECONDITION_APHISYSTEM(e, s, r, pr); }),
            "Inconsistent shapes of E, R and Pr in Compute_Precondition_APhiSystem");
}

TEST(APhiApplier, OverlapZoneIsAveraged) {
  TSPARSEMATCONTAINER e;
  msolver_test::from_dense(e, {1, 0.5, 0, 0.5, 1, 0.5, 0, 0.5, 1}, 3);
  TSOLVERSETTINGS s;
  identity_record(s, e, {{0, 1}, {1, 2}});
  // Each block sweeps forward and backward on its own. Block {0,1} gives 0.75 and 0.5, block {1,2}
  // gives 0.75 and 0.5 for rows 1 and 2. Row 1 belongs to both, so its result is (0.5 + 0.75) / 2
  // = 0.625.
  EXPECT_EQ(aphi_apply(s, {1, 1, 1}), (V{0.75, 0.625, 0.5}));
}

TEST(APhiApplier, OneBlockIsTheSymmetricGaussSeidelSweep) {
  TSPARSEMATCONTAINER e;
  msolver_test::grid_laplacian(e, 7);
  const int n = e.nRows;
  TSOLVERSETTINGS s;
  identity_record(s, e, {{0, n - 1}});
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-1, 1);
  V r(n);
  for (double& v : r) v = u(gen);
  std::vector<int> diag(n);
  V inv(n), z(n, 0.0);
  std::vector<std::array<int, 2>> range(n);
  MSMAT::SMATGETDIAGIDX_TYPE(e, diag);
  MSMAT::SMATGETINVDIAG_REAL(e, inv);
  MSMAT::SMATGETBLOCKROWIDX(e, s.Blocks, range);
  APPLY_BPRECONDITION_BSOR(e.ColIdx, e.Values, range, diag, inv, r, z, s.Blocks);
  // With identity transfers and one block there is nothing to project or average, so the result
  // must equal the plain block sweep to the bit.
  EXPECT_EQ(aphi_apply(s, r), z);
}

TEST(APhiBuilder, ScalingKeepsTheOperator) {
  // Pr E^-1 R of the normalised system equals D^1/2 Pr E^-1 R D^1/2 before the scaling.
  const int n = 7, m = 4;
  Dense E(n, n), R(n, m), dsq(m, m);
  E.a = msolver_test::random_spd(n, 11);
  for (int i = 0; i < n; ++i) E(i, i) *= 1.0 + i;  // a diagonal far from unit
  std::mt19937 gen(2);
  std::uniform_real_distribution<double> u(0.5, 2.0);
  for (int j = 0; j < m; ++j) {
    R(j, j) = u(gen);
    // Gives each column of R a second entry below its square part. Columns 0 and 3 share row 4, so
    // the extended rows couple edge unknowns.
    R(m + j % (n - m), j) = u(gen);
  }
  TSOLVERSETTINGS s;
  s.Normalise = true;
  for (int j = 0; j < m; ++j) s.SqrtDiag.push_back(dsq(j, j) = u(gen));
  // The matrix is taken by value because dgesv_ overwrites it with its factors. The right-hand
  // side copy x is overwritten with the solution.
  const auto operator_of = [&](const Dense& pr, Dense e, const Dense& r) {
    Dense x = r;
    std::vector<int> piv(n);
    int info = 0, cols = m;
    dgesv_(&n, &cols, e.a.data(), &n, piv.data(), x.a.data(), &n, &info);
    EXPECT_EQ(info, 0);
    return mul(pr, x);
  };
  // Computed before the set-up call, which rescales the system to a unit diagonal and moves the
  // compensating factors, together with SqrtDiag, into the restriction and prolongation.
  const Dense before = mul(mul(dsq, operator_of(transpose(R), E, R)), dsq);
  TSPARSEMATCONTAINER e, r, pr;
  to_sparse(e, E);
  to_sparse(r, R);
  to_sparse(pr, transpose(R));
  COMPUTE_PRECONDITION_APHISYSTEM(e, s, r, pr);
  const Dense es = to_dense(s.APhiMatrix);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(es(i, i), 1.0, 1e-15);
  const Dense after = operator_of(to_dense(s.APhiProlongation), es, to_dense(s.APhiRestriction));
  for (std::size_t k = 0; k < before.a.size(); ++k) EXPECT_NEAR(after.a[k], before.a[k], 1e-12);
}

TEST(APhiApplier, ThreadCountAndConcurrentRecordsDoNotChangeTheResult) {
  TSPARSEMATCONTAINER e;
  msolver_test::grid_laplacian(e, 12);
  const int n = e.nRows;
  V r(n);
  for (int i = 0; i < n; ++i) r[i] = std::cos(0.3 * i);
  // Overlapping neighbours; in the second table blocks 0 and 2 share rows 40-49.
  const std::vector<Blocks> tables = {
      {{0, 40}, {30, 80}, {70, 110}, {100, n - 1}},
      {{0, 49}, {20, 60}, {40, 100}, {90, n - 1}},
  };
  for (const auto& table : tables) {
    V serial;
    for (int threads : {1, 2, 15}) {
      // The single-thread run comes first and is not skipped, so the reference result exists even
      // when the threaded runs are left out.
      if (smat_test::kOpenMPThreadsUnderTSan && threads > 1) continue;
      smat_test::LowThreads low(threads);
      TSOLVERSETTINGS s;
      identity_record(s, e, table);
      const V z = aphi_apply(s, r);
      if (serial.empty()) serial = z;
      EXPECT_EQ(z, serial) << threads;
    }
    // Two records on two threads at once (each with its own work arrays).
    smat_test::LowThreads low(1);
    // Both records are complete before the threads start. After that the threads share only r,
    // which they read; matrices and work arrays belong to each record.
    TSOLVERSETTINGS s1, s2;
    identity_record(s1, e, table);
    identity_record(s2, e, table);
    V z1, z2;
    std::thread t1([&] { z1 = aphi_apply(s1, r); });
    std::thread t2([&] { z2 = aphi_apply(s2, r); });
    t1.join();
    t2.join();
    EXPECT_EQ(z1, serial);
    EXPECT_EQ(z2, serial);
  }
}

TEST(APhiConjugateGradients, TensorMeshSystemReachesTheDenseSolution) {
  const Mesh mesh = tensor_mesh(6, 5, 0.05);
  const int m = mesh.K.r;
  V xtrue(m), b(m, 0.0);
  for (int i = 0; i < m; ++i) xtrue[i] = 1.0 + 0.1 * i;
  // The right-hand side is built from a known solution, so the result is checked against xtrue
  // itself and not merely by its residual.
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) b[i] += mesh.K(i, j) * xtrue[j];
  for (int threads : {1, 4}) {
    if (smat_test::kOpenMPThreadsUnderTSan && threads > 1) continue;
    smat_test::LowThreads low(threads);
    for (int overlap : {0, 2}) {
      TSPARSEMATCONTAINER k, e, r, pr;
      // All matrices are rebuilt for each run, so scaling applied during one set-up cannot reach
      // the next.
      to_sparse(k, mesh.K);
      to_sparse(e, mesh.E);
      to_sparse(r, mesh.R);
      to_sparse(pr, mesh.Pr);
      TSOLVERSETTINGS s;
      SETSOLVERSETTINGS(s, k, 15, 1, 0, 200);
      SETSOLVERAPHISETTINGS(s, overlap, 9);
      // Has to follow both settings calls, since the block split uses the overlap and entry values
      // stored in the record.
      COMPUTE_PRECONDITION_APHISYSTEM(e, s, r, pr);
      EXPECT_EQ(int(s.Blocks.size()), threads);
      V x(m, 0.0), rhs = b;
      SINGLERHS_WRAPPER(k, rhs, x, s);
      EXPECT_TRUE(s.Converged);
      EXPECT_GT(s.Iterations, 0);
      EXPECT_LT(s.Iterations, s.MaxIter);  // the iteration itself, not the dense fallback
      for (int i = 0; i < m; ++i) EXPECT_NEAR(x[i], xtrue[i], 1e-7) << threads << " " << overlap;
    }
  }
}
