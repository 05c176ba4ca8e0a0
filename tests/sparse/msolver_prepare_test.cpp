// Solver preparation: scaling, the automatic choice, the row split, the fill per
// row and the direct factorisation of the record.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "driver/marrays.hpp"
#include "driver/readconfile.hpp"
#include "driver/run_flags.hpp"
#include "driver/voxel_hooks.hpp"
#include "sparse/direct_solver.hpp"
#include "sparse/msolver.hpp"
#include "sparse/msolver_internal.hpp"
#include "sparse/msolver_test_util.hpp"
#include "sparse/smat_test_util.hpp"
#include "support/fatal_message.hpp"
#include "support/sanitized.hpp"

using namespace MSOLVER;
using MSMAT::TSPARSEMATCONTAINER;
using test_support::fatal_message;
using Blocks = std::vector<std::array<int, 2>>;
using V = std::vector<double>;

namespace {

V values(const TSPARSEMATCONTAINER& a) { return V(a.Values.begin(), a.Values.begin() + a.nnz); }

// The voxel split flag on for the scope, with the hook as given.
struct VoxelSplit {
  TVOXELHOOKS saved = VoxelHooks;
  explicit VoxelSplit(decltype(TVOXELHOOKS::MVOXELBLOCKSPLITTER) hook) {
    UseVoxelBlockSplit = true;
    VoxelHooks.MVOXELBLOCKSPLITTER = hook;
  }
  ~VoxelSplit() {
    UseVoxelBlockSplit = false;
    VoxelHooks = saved;
  }
};

}  // namespace

TEST(SolverPreparation, StoresLimitsAndDefaults) {
  TSPARSEMATCONTAINER a;
  msolver_test::grid_laplacian(a, 6);
  TSOLVERSETTINGS s;
  SETSOLVERTOLERANCES(s, 0.5, 0.5);  // lost: the preparation resets them
  SETSOLVERSETTINGS(s, a, 11);
  EXPECT_TRUE(s.Prepared && s.Normalise);
  EXPECT_FALSE(s.Converged);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(s.RelTol), std::bit_cast<std::uint64_t>(double(1e-12f)));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(s.AbsTol), std::bit_cast<std::uint64_t>(double(1e-9f)));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(s.LUTDropTol), std::bit_cast<std::uint64_t>(double(1e-6f)));
  EXPECT_EQ(s.nRHS, 1);
  EXPECT_EQ(s.Verbose, 1);
  EXPECT_EQ(s.MaxIter, 500);
  EXPECT_EQ(s.BlockGranularity, -1);
  EXPECT_EQ(s.LUTFactor, 1);
  EXPECT_EQ(s.StepLimit, 0.0);
  TSPARSEMATCONTAINER b;
  msolver_test::grid_laplacian(b, 6);
  SETSOLVERSETTINGS(s, b, 11, 2, 0, 40, 3, 3, 3);
  EXPECT_EQ(s.nRHS, 2);
  EXPECT_EQ(s.Verbose, 0);
  EXPECT_EQ(s.MaxIter, 40);
  EXPECT_EQ(s.BlockGranularity, 3);
  EXPECT_EQ(s.LUTFactor, 3);
  EXPECT_EQ(s.StepLimit, 3.0);
}

// Unit diagonal after the preparation, the original back from the inverse scaling.
TEST(SolverPreparation, NormalisesAndRestoresTheMatrix) {
  TSPARSEMATCONTAINER a;
  msolver_test::from_dense(a, {4, 1, 0.5, 1, 9, 2, 0.5, 2, 16}, 3);
  const V original = values(a);
  TSOLVERSETTINGS s;
  SETSOLVERSETTINGS(s, a, 11);
  int pos = 0;
  EXPECT_EQ(s.SqrtDiag, (V{2, 3, 4}));
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(MSMAT::SMATGETVALUE_REAL(a, i, i, pos), 1.0);
  EXPECT_DOUBLE_EQ(MSMAT::SMATGETVALUE_REAL(a, 0, 1, pos), 1.0 / 6.0);
  SOLVERNORMALIZEMATRIX(s, a, false);
  const V back = values(a);
  for (std::size_t k = 0; k < back.size(); ++k) EXPECT_NEAR(back[k], original[k], 1e-15) << k;
  SOLVERNORMALIZEMATRIX(s, a);  // default: the preparation's scaling again
  EXPECT_DOUBLE_EQ(MSMAT::SMATGETVALUE_REAL(a, 2, 2, pos), 1.0);
}

// Type 10: no scaling, no measure, no fill, no blocks; a symmetric matrix is cut
// to its upper triangle, and the scaling call does nothing.
TEST(SolverPreparation, DirectTypeLeavesTheMatrixUnscaled) {
  TSPARSEMATCONTAINER a;
  msolver_test::grid_laplacian(a, 5);
  TSOLVERSETTINGS s;
  s.DiagDom = 7.0;
  s.Blocks = {{0, 3}};
  SETSOLVERSETTINGS(s, a, 10);
  EXPECT_FALSE(s.Normalise);
  EXPECT_EQ(s.DiagDom, 7.0);
  EXPECT_EQ(s.LUTFill, 0);
  EXPECT_TRUE(s.Blocks.empty() && s.SqrtDiag.empty());
  EXPECT_EQ(s.PardisoMType, 2);
  EXPECT_EQ(s.PardisoPhase, 12);
  EXPECT_EQ(s.PardisoHandle.size(), 64u);
  EXPECT_EQ(s.PardisoIparm, std::vector<int>(64, 0));
  for (const auto& [i, j, v] : smat_test::stored(a)) {
    EXPECT_GE(j, i);
    EXPECT_TRUE(v == 4.0 || v == -1.0);
  }
  const V before = values(a);
  SOLVERNORMALIZEMATRIX(s, a);
  EXPECT_EQ(values(a), before);
  FREESOLVERSETTINGS(s);
  EXPECT_TRUE(s.PardisoHandle.empty());
}

// Re-preparation releases the old factor; reuse refactorises, also with no
// handle yet and on a changed pattern; nothing is left after the release.
TEST(SolverPreparation, DirectFactorsAreReleasedAndReused) {
  const long before = MDIRECTSOLVER::live_states();
  {
    TSOLVERSETTINGS s;
    for (int rep = 0; rep < 3; ++rep) {
      TSPARSEMATCONTAINER a;
      msolver_test::grid_convection_diffusion(a, 6 + rep);
      SETSOLVERSETTINGS(s, a, 10);
      EXPECT_EQ(s.PardisoMType, 11);
      EXPECT_EQ(MDIRECTSOLVER::live_states(), before + 1);
    }
    s.ReuseFactorization = true;
    TSPARSEMATCONTAINER b;
    msolver_test::grid_laplacian(b, 7);  // other pattern and mtype
    SETSOLVERSETTINGS(s, b, 10);
    EXPECT_EQ(s.PardisoPhase, 22);
    EXPECT_TRUE(s.ReuseFactorization);
    const int n = b.nRows;
    V rhs(n, 1.0), x(n, 0.0);
    int error = 1;
    MDIRECTSOLVER::PARDISO(s.PardisoHandle.data(), 1, 1, 2, 33, n, b.Values.data(), b.RowIdx.data(),
                           b.ColIdx.data(), nullptr, 1, s.PardisoIparm.data(), 0, rhs.data(), x.data(),
                           error);
    EXPECT_EQ(error, 0);
    TSPARSEMATCONTAINER full;
    msolver_test::grid_laplacian(full, 7);
    const V ax = msolver_test::multiply(full, x);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(ax[i], 1.0, 1e-12) << i;
    FREESOLVERSETTINGS(s);
    EXPECT_EQ(MDIRECTSOLVER::live_states(), before);
  }
  TSOLVERSETTINGS fresh;
  fresh.ReuseFactorization = true;  // asked for before any analysis
  TSPARSEMATCONTAINER a;
  msolver_test::grid_laplacian(a, 4);
  SETSOLVERSETTINGS(fresh, a, 10);
  EXPECT_TRUE(fresh.Prepared);
  EXPECT_EQ(MDIRECTSOLVER::live_states(), before + 1);
  FREESOLVERSETTINGS(fresh);
  EXPECT_EQ(MDIRECTSOLVER::live_states(), before);
}

TEST(SolverPreparation, FatalPaths) {
  TSPARSEMATCONTAINER indefinite;  // symmetric, positive diagonal, not definite
  msolver_test::from_dense(indefinite, {1, 2, 2, 1}, 2);
  TSOLVERSETTINGS s;
  const long before = MDIRECTSOLVER::live_states();
  EXPECT_EQ(fatal_message([&] { SETSOLVERSETTINGS(s, indefinite, 10); }),
            "Pardiso factorization did not work");
  FREESOLVERSETTINGS(s);
  EXPECT_EQ(MDIRECTSOLVER::live_states(), before);
  TSPARSEMATCONTAINER a;
  msolver_test::grid_laplacian(a, 3);
  EXPECT_EQ(fatal_message([&] { SETSOLVERSETTINGS(s, a, 16); }), "Paralution not linked into program");
}

// A factor that cannot be allocated is said as such, naming the system: under
// an address-space limit of 8 MB more than the process maps, the factor of a
// Laplacian of 160000 unknowns (about 100 MB) fails with the solver's
// out-of-memory status (before: "Pardiso factorization did not work").
TEST(SolverPreparation, AFactorBeyondTheMemoryIsSaidAsSuch) {
  if (test_support::kSanitizerBuild) GTEST_SKIP() << "sanitizer build: no address-space limit";
  TSPARSEMATCONTAINER a;
  msolver_test::grid_laplacian(a, 400);
  TSOLVERSETTINGS s;
  const long before = MDIRECTSOLVER::live_states();
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
  rlimit tight = old;
  tight.rlim_cur = rlim_t(MARRAYS::memory_bounds().mapped + 8.0 * 1024 * 1024);
  if (old.rlim_max != RLIM_INFINITY && tight.rlim_cur > old.rlim_max) GTEST_SKIP() << "hard limit too low";
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  const std::string message = fatal_message([&] { SETSOLVERSETTINGS(s, a, 10); });
  ASSERT_EQ(setrlimit(RLIMIT_AS, &old), 0);
  EXPECT_EQ(message, "Not enough memory while factorising the system of 160000 unknowns (" +
                         std::to_string(a.Values.size()) + " stored non-zeros) with the direct solver");
  FREESOLVERSETTINGS(s);
  EXPECT_EQ(MDIRECTSOLVER::live_states(), before);
}

// Small systems measure and fill without NaN.
TEST(SolverPreparation, OneAndTwoRowSystems) {
  for (int n : {1, 2}) {
    TSPARSEMATCONTAINER a;
    msolver_test::from_dense(a, n == 1 ? V{5} : V{4, 1, 1, 3}, n);
    TSOLVERSETTINGS s;
    SETSOLVERSETTINGS(s, a, -1);
    EXPECT_FALSE(std::isnan(s.DiagDom)) << n;
    EXPECT_EQ(s.LUTFill, n == 1 ? 7 : 8) << n;  // the floor ceiling(1.45 r + 5)
    EXPECT_TRUE(s.SolverType == 11 || s.SolverType == 14) << n;
    for (double v : values(a)) EXPECT_FALSE(std::isnan(v)) << n;
  }
}

TEST(SolverPreparation, AutomaticChoice) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double diagdom;
    int nrhs;
    bool dense, complex;
    int expected;
  };
  for (const Case& c :
       {Case{0.1, 1, false, false, 11}, Case{double(0.1f), 1, false, false, 11},
        Case{0.1000005, 1, false, false, 14}, Case{0.100002, 1, false, false, 14},
        Case{0.3, 1, false, false, 14}, Case{nan, 1, false, false, 11}, Case{0.3, 1, true, false, 1},
        Case{0.05, 2, true, false, 11}, Case{0.1000005, 1, false, true, 0}}) {
    TSOLVERSETTINGS s;
    s.nRHS = c.nrhs;
    s.IsComplex = c.complex;
    const bool old = UseDenseAlgebra;
    UseDenseAlgebra = c.dense;
    const auto select = [&] {
      SELECTSOLVER(TSPARSEMATCONTAINER{}, s, c.diagdom, kDiagDomUpperThreshold, kDiagDomLowerThreshold);
    };
    if (c.complex) {
      // No solve takes a complex matrix: the choice ends the run instead of
      // naming a type that solves nothing.
      EXPECT_EQ(fatal_message(select),
                "No solver is implemented for complex matrices (automatic solver choice)");
    } else {
      select();
      EXPECT_EQ(s.SolverType, c.expected) << c.diagdom << " " << c.nrhs << c.dense << c.complex;
      EXPECT_TRUE(solver_type_built(s.SolverType)) << s.SolverType;
    }
    UseDenseAlgebra = old;
  }
  // Requested -1 on a matrix with DiagDom above the threshold builds block ILUT factors.
  TSPARSEMATCONTAINER a;
  msolver_test::grid_laplacian(a, 10);
  TSOLVERSETTINGS s;
  SETSOLVERSETTINGS(s, a, -1);
  EXPECT_GT(s.DiagDom, 0.100001);
  EXPECT_EQ(s.SolverType, 14);
  EXPECT_FALSE(s.BLUTValues.empty());
  EXPECT_EQ(s.nBlocks, int(s.Blocks.size()));
}

// The run's SolverType setting: automatic, the built types and the quasi-Newton
// range pass; a type that solves nothing (12, 13, unknown codes) or stops only
// at its first solve (2, 3, 16, 20, 21, 24) is refused at the start.
TEST(SolverPreparation, SettingsCheckRefusesTypesThatAreNotBuilt) {
  ConFile = "run.con";
  for (const int type : {-1, 0, 1, 10, 11, 14, 100, 104})
    EXPECT_EQ(fatal_message([&] { check_solver_setting(type); }), "") << type;
  for (const int type : {2, 3, 5, 12, 13, 15, 16, 20, 21, 24, 99})
    EXPECT_NE(fatal_message([&] { check_solver_setting(type); }), "") << type;
  EXPECT_EQ(
      fatal_message([] { check_solver_setting(13); }),
      "SolverType = 13 selects a solver type that is not implemented. Implemented are: -1 (automatic), 1 "
      "(dense), 10 (direct sparse), 11 (block Gauss-Seidel), 14 (block LUT), and 100 to 104 (quasi-Newton "
      "inversion). Configuration file: run.con");
  ConFile.clear();
}

TEST(SolverPreparation, FillPerRow) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::int64_t nnz;
    int rows;
    double diagdom;
    int factor;
    bool complex;
    int maxcoldif, expected;
  };
  for (const Case& c :
       {Case{50000, 10000, 0.25, 1, false, 100, 13},  // nint(2.5) = 3 < 13
        Case{200000, 10000, 0.0, 1, false, 100, 35},  // ceiling(1.45f 20 + 5)
        Case{200000, 10000, 4.0, 3, false, 100, 120},
        Case{200000, 10000, 4.0, 3, false, 40, 80},  // 2 MaxColDif
        Case{200000, 10000, 4.0, 3, true, 40, 120},  // complex: no cap
        Case{400, 40, 100.0, 10000, true, 0, 40},    // nRows caps
        Case{50000, 10000, inf, 1, false, 100, 13},  // not finite: floor
        Case{50000, 10000, nan, 1, true, 100, 13}, Case{50000, 10000, 1e300, INT_MAX, true, 0, 10000}}) {
    EXPECT_EQ(detail::lut_fill(c.nnz, c.rows, c.diagdom, c.factor, c.complex, c.maxcoldif), c.expected)
        << c.nnz << " " << c.diagdom << " " << c.factor;
  }
}

TEST(SolverPreparation, EqualRowSplit) {
  struct Case {
    int rows, threads, granularity;
    Blocks expected;  // 0-based, inclusive
  };
  for (const Case& c :
       {Case{10, 4, -1, {{0, 1}, {2, 3}, {4, 5}, {6, 9}}}, Case{10, 4, 3, {{0, 2}, {3, 5}, {6, 8}, {9, 9}}},
        Case{10, 1, -1, {{0, 9}}}, Case{2, 4, -1, {{0, 0}, {1, 1}, {2, 1}, {3, 1}}},
        Case{10, 3, 4, {{0, 3}, {4, 7}, {8, 9}}}, Case{5, 3, 4, {{0, 3}, {4, 4}, {8, 4}}}}) {
    Blocks b{{7, 7}};
    BLOCKSPLITTER(c.rows, c.threads, c.granularity, b);
    EXPECT_EQ(b, c.expected) << c.rows << " " << c.threads << " " << c.granularity;
  }
}

TEST(SolverPreparation, VoxelRowSplit) {
  Blocks b;
  {
    VoxelSplit on(nullptr);
    EXPECT_EQ(fatal_message([&] { BLOCKSPLITTER(10, 2, -1, b); }),
              "Voxel routine MVOXELBLOCKSPLITTER is not available in this run.");
  }
  {
    VoxelSplit on([](int, int, int, Blocks& out) { out = {{0, 6}, {7, 9}}; });
    BLOCKSPLITTER(10, 2, -1, b);
    EXPECT_EQ(b, (Blocks{{0, 6}, {7, 9}}));
    TSPARSEMATCONTAINER a;
    msolver_test::grid_laplacian(a, 3);  // 9 rows: the hook's table misses nothing but
    TSOLVERSETTINGS s;                   // runs past them
    EXPECT_EQ(fatal_message([&] { SETSOLVERSETTINGS(s, a, 11); }),
              "Row blocks of the solver do not cover rows 1 to 9");
  }
  for (const Blocks& bad :
       {Blocks{{0, 3}, {5, 9}}, Blocks{{0, 5}, {5, 9}}, Blocks{{0, 8}}, Blocks{{1, 9}}, Blocks{}}) {
    EXPECT_EQ(fatal_message([&] { detail::check_blocks_cover(10, bad); }),
              "Row blocks of the solver do not cover rows 1 to 10");
  }
  EXPECT_EQ(fatal_message([&] { detail::check_blocks_cover(10, Blocks{{0, 9}, {10, 9}}); }), "");
}
