// The direct sparse solver layer: phases, codes, accuracy, release and threads.
#include "sparse/direct_solver.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "driver/mparallel.hpp"
#include "driver/units.hpp"
#include "numerics/blas_lapack.hpp"
#include "sparse/msmat.hpp"
#include "sparse/msolver_test_util.hpp"
#include "sparse/smat_test_util.hpp"

extern "C" int openblas_get_num_threads(void);

using MDIRECTSOLVER::PARDISO;
using MSMAT::TSPARSEMATCONTAINER;
using V = std::vector<double>;

namespace {

// One handle with its calls; released at scope end.
struct Handle {
  std::array<void*, 64> pt{};
  std::array<int, 64> iparm{};
  ~Handle() { call(-1, 0, 1, nullptr, nullptr, nullptr, 1, nullptr, nullptr); }

  int call(int phase, int mtype, int n, const double* a, const int* ia, const int* ja, int nrhs, double* b,
           double* x, int maxfct = 1) {
    int error = 99;
    PARDISO(pt.data(), maxfct, 1, mtype, phase, n, a, ia, ja, nullptr, nrhs, iparm.data(), 0, b, x, error);
    return error;
  }
  int factor(int phase, int mtype, const TSPARSEMATCONTAINER& m) {
    double dummy = 0.0;
    return call(phase, mtype, m.nRows, m.Values.data(), m.RowIdx.data(), m.ColIdx.data(), 1, &dummy, &dummy);
  }
  int solve(int mtype, const TSPARSEMATCONTAINER& m, V& b, V& x, int nrhs = 1) {
    return call(33, mtype, m.nRows, m.Values.data(), m.RowIdx.data(), m.ColIdx.data(), nrhs, b.data(),
                x.data());
  }
};

// The upper triangle of a sorted matrix (diagonal included) as a new container.
void upper_copy(TSPARSEMATCONTAINER& full, TSPARSEMATCONTAINER& upper) {
  MSMAT::SMATCREATECOPY(full, upper);
  MSMAT::SMATGETUPPERTRIANGULAR(upper);
}

double relative_residual(const TSPARSEMATCONTAINER& a, const V& x, const V& b) {
  const V ax = msolver_test::multiply(a, x);
  double r = 0.0, nb = 0.0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    r += (ax[i] - b[i]) * (ax[i] - b[i]);
    nb += b[i] * b[i];
  }
  return std::sqrt(r / nb);
}

V test_rhs(int n, int shift = 0) {
  V b(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) b[i] = 1.0 + std::sin(0.37 * (i + shift));
  return b;
}

struct Case {
  const char* name;
  int mtype;
  void (*build)(TSPARSEMATCONTAINER&, int);
};
const Case kCases[] = {{"Laplacian, upper triangle", 2, msolver_test::grid_laplacian},
                       {"convection-diffusion", 11, msolver_test::grid_convection_diffusion}};

// The matrix handed to the layer: the upper triangle for mtype 2.
void layer_matrix(const Case& c, int g, TSPARSEMATCONTAINER& full, TSPARSEMATCONTAINER& in) {
  c.build(full, g);
  if (c.mtype == 2) upper_copy(full, in);
  else MSMAT::SMATCREATECOPY(full, in);
}

}  // namespace

TEST(DirectSolver, SolvesLargeGridSystems) {
  for (const Case& c : kCases) {
    TSPARSEMATCONTAINER full, in;
    layer_matrix(c, 100, full, in);
    const int n = full.nRows;
    V b = test_rhs(n), x(n, 0.0);
    Handle h;
    ASSERT_EQ(h.factor(12, c.mtype, in), 0) << c.name;
    ASSERT_EQ(h.solve(c.mtype, in, b, x), 0) << c.name;
    EXPECT_LT(relative_residual(full, x, b), 1e-12) << c.name;
  }
}

// 1,600 rows against LAPACK's dense LU; three stacked right-hand sides at once.
TEST(DirectSolver, AgreesWithLapackOnStackedRightHandSides) {
  for (const Case& c : kCases) {
    TSPARSEMATCONTAINER full, in;
    layer_matrix(c, 40, full, in);
    const int n = full.nRows, nrhs = 3;
    V b;
    for (int k = 0; k < nrhs; ++k) {
      const V bk = test_rhs(n, 17 * k);
      b.insert(b.end(), bk.begin(), bk.end());
    }
    V x(b.size(), 0.0);
    Handle h;
    ASSERT_EQ(h.factor(12, c.mtype, in), 0) << c.name;
    ASSERT_EQ(h.solve(c.mtype, in, b, x, nrhs), 0) << c.name;

    V dense(std::size_t(n) * n), ref = b;
    MSMAT::SMATTODENSE(full, dense);
    std::vector<int> ipiv(n);
    int info = 0;
    dgesv_(&n, &nrhs, dense.data(), &n, ipiv.data(), ref.data(), &n, &info);
    ASSERT_EQ(info, 0);
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], ref[i], 1e-10) << c.name << i;
  }
}

// Phase 22 on doubled values halves x; on a changed pattern it analyses afresh.
TEST(DirectSolver, RefactorisesKeptAndChangedPatterns) {
  for (const Case& c : kCases) {
    TSPARSEMATCONTAINER full, in;
    layer_matrix(c, 20, full, in);
    const int n = full.nRows;
    V b = test_rhs(n), x1(n), x2(n);
    Handle h;
    ASSERT_EQ(h.factor(12, c.mtype, in), 0);
    ASSERT_EQ(h.solve(c.mtype, in, b, x1), 0);
    for (auto& v : in.Values) v *= 2.0;
    ASSERT_EQ(h.factor(22, c.mtype, in), 0);
    ASSERT_EQ(h.solve(c.mtype, in, b, x2), 0);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x2[i], 0.5 * x1[i], 1e-13 * std::abs(x1[i])) << c.name << i;

    TSPARSEMATCONTAINER full2, in2;
    layer_matrix(c, 15, full2, in2);  // other size and pattern
    V b2 = test_rhs(full2.nRows), y(full2.nRows);
    ASSERT_EQ(h.factor(22, c.mtype, in2), 0) << c.name;
    ASSERT_EQ(h.solve(c.mtype, in2, b2, y), 0) << c.name;
    EXPECT_LT(relative_residual(full2, y, b2), 1e-12) << c.name;
  }
  // A handle that never analysed refactorises by analysing.
  TSPARSEMATCONTAINER full, in;
  layer_matrix(kCases[0], 10, full, in);
  V b = test_rhs(full.nRows), x(full.nRows);
  Handle h;
  ASSERT_EQ(h.factor(22, 2, in), 0);
  ASSERT_EQ(h.solve(2, in, b, x), 0);
  EXPECT_LT(relative_residual(full, x, b), 1e-12);
}

TEST(DirectSolver, ZeroPivotsAndInconsistentInput) {
  // Symmetric indefinite: diag(1, -1, 1) with a coupling; singular unsymmetric.
  TSPARSEMATCONTAINER indefinite, singular;
  msolver_test::from_dense(indefinite, {1, 0.5, 0, 0.5, -1, 0, 0, 0, 1}, 3);
  msolver_test::from_dense(singular, {1, 2, 0, 2, 4, 0, 0, 0, 1}, 3);
  V b{1, 1, 1}, x(3);
  {
    Handle h;
    TSPARSEMATCONTAINER upper;
    upper_copy(indefinite, upper);
    EXPECT_EQ(h.factor(12, 2, upper), -4);
    EXPECT_EQ(h.solve(2, upper, b, x), -1);  // the failed factor does not solve
  }
  {
    Handle h;
    EXPECT_EQ(h.factor(12, 11, singular), -4);
  }
  TSPARSEMATCONTAINER good;
  msolver_test::from_dense(good, {2, 1, 0, 1, 2, 0, 0, 0, 1}, 3);
  const int* ia = good.RowIdx.data();
  const int* ja = good.ColIdx.data();
  const double* a = good.Values.data();
  const std::vector<int> bad_ia{0, 2, 1, 5};
  const std::vector<int> bad_ja{0, 1, 0, 1, 3};
  struct Bad {
    const char* what;
    int phase, mtype, n, maxfct;
    const int *ia, *ja;
  };
  for (const Bad& c : {Bad{"solve before factorising", 33, 11, 3, 1, ia, ja},
                       Bad{"unknown mtype", 12, 1, 3, 1, ia, ja}, Bad{"unknown phase", 11, 11, 3, 1, ia, ja},
                       Bad{"no rows", 12, 11, 0, 1, ia, ja}, Bad{"two factors", 12, 11, 3, 2, ia, ja},
                       Bad{"decreasing row pointers", 12, 11, 3, 1, bad_ia.data(), ja},
                       Bad{"column outside", 12, 11, 3, 1, ia, bad_ja.data()}}) {
    Handle h;
    EXPECT_EQ(h.call(c.phase, c.mtype, c.n, a, c.ia, c.ja, 1, b.data(), x.data(), c.maxfct), -1) << c.what;
  }
  Handle h;
  ASSERT_EQ(h.factor(12, 11, good), 0);
  EXPECT_EQ(h.call(33, 11, 3, a, ia, ja, 0, b.data(), x.data()), -1) << "no right-hand side";
}

// Every factor is released by phase -1 (also a phase 12 over a held factor), and
// two handles are factorised and solved by two threads at once.
TEST(DirectSolver, ReleasesAndRunsHandlesOnTwoThreads) {
  const long before = MDIRECTSOLVER::live_states();
  TSPARSEMATCONTAINER full, in;
  layer_matrix(kCases[0], 30, full, in);
  TSPARSEMATCONTAINER cfull, cin;
  layer_matrix(kCases[1], 30, cfull, cin);
  const int n = full.nRows;
  {
    Handle h;
    ASSERT_EQ(h.factor(12, 2, in), 0);
    ASSERT_EQ(h.factor(12, 11, cin), 0);
    EXPECT_EQ(MDIRECTSOLVER::live_states(), before + 1);
    ASSERT_EQ(h.call(-1, 0, 1, nullptr, nullptr, nullptr, 1, nullptr, nullptr), 0);
    EXPECT_EQ(h.pt[0], nullptr);
    EXPECT_EQ(MDIRECTSOLVER::live_states(), before);
  }
  const V b = test_rhs(n);
  const auto work = [&](const Case& c, const TSPARSEMATCONTAINER& m, V& x) {
    Handle h;
    V rhs = b;
    x.assign(n, 0.0);
    for (int rep = 0; rep < 3; ++rep) {
      if (h.factor(rep == 0 ? 12 : 22, c.mtype, m) != 0 || h.solve(c.mtype, m, rhs, x) != 0)
        x.assign(n, -1.0);
    }
  };
  V x1, x2, r1, r2;
  work(kCases[0], in, r1);
  work(kCases[1], cin, r2);
  std::thread t1([&] { work(kCases[0], in, x1); });
  std::thread t2([&] { work(kCases[1], cin, x2); });
  t1.join();
  t2.join();
  EXPECT_EQ(x1, r1);
  EXPECT_EQ(x2, r2);
  EXPECT_LT(relative_residual(full, x1, b), 1e-12);
  EXPECT_EQ(MDIRECTSOLVER::live_states(), before);
}

// A handle given a copy of another's analysis refactorises other values of the
// same pattern to the bits of a fresh analysis and factorisation; three threads
// solving with one factor, each with its own work, give the bits of the
// handle's own solve. The copy is refused for a handle that holds something,
// from a handle without a symmetric positive definite factor, and releases
// with its handle.
TEST(DirectSolver, CopiedAnalysisAndSolvesWithWorkOfTheirOwn) {
  const long before = MDIRECTSOLVER::live_states();
  TSPARSEMATCONTAINER full, in, cfull, cin;
  layer_matrix(kCases[0], 30, full, in);
  layer_matrix(kCases[1], 10, cfull, cin);
  const int n = in.nRows;
  TSPARSEMATCONTAINER other;
  MSMAT::SMATCREATECOPY(in, other);
  for (int i = 0; i < n; ++i) other.Values[std::size_t(other.RowIdx[i])] += 1.0 + 0.01 * (i % 7);
  {
    Handle a, fresh, copy, unsym;
    ASSERT_EQ(a.factor(12, 2, in), 0);
    ASSERT_EQ(fresh.factor(12, 2, other), 0);
    int error = 99;
    ASSERT_TRUE(MDIRECTSOLVER::copy_analysis(a.pt.data(), copy.pt.data(), error));
    EXPECT_EQ(error, 0);
    EXPECT_GT(MDIRECTSOLVER::factor_bytes(a.pt.data()), 8.0 * n);
    EXPECT_EQ(MDIRECTSOLVER::factor_bytes(copy.pt.data()), MDIRECTSOLVER::factor_bytes(a.pt.data()));
    ASSERT_EQ(copy.factor(22, 2, other), 0);
    V b = test_rhs(n), xf(n), xc(n);
    ASSERT_EQ(fresh.solve(2, other, b, xf), 0);
    ASSERT_EQ(copy.solve(2, other, b, xc), 0);
    EXPECT_TRUE(xc == xf);

    std::vector<V> rhs(3), own(3), with(3, V(n));
    for (int k = 0; k < 3; ++k) {
      rhs[k] = test_rhs(n, 5 * k);
      own[k].assign(n, 0.0);
      ASSERT_EQ(copy.solve(2, other, rhs[k], own[k]), 0);
    }
    std::array<int, 3> errors{};
#pragma omp parallel for num_threads(3) schedule(static, 1)
    for (int k = 0; k < 3; ++k) {
      MDIRECTSOLVER::TSOLVEWORK work;
      for (int rep = 0; rep < 2; ++rep)
        MDIRECTSOLVER::solve_with(copy.pt.data(), work, n, 1, rhs[k].data(), with[k].data(), errors[k]);
    }
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(errors[k], 0) << k;
      EXPECT_TRUE(with[k] == own[k]) << k;
    }

    EXPECT_FALSE(MDIRECTSOLVER::copy_analysis(a.pt.data(), copy.pt.data(), error));
    ASSERT_EQ(unsym.factor(12, 11, cin), 0);
    Handle none;
    EXPECT_FALSE(MDIRECTSOLVER::copy_analysis(unsym.pt.data(), none.pt.data(), error));
    EXPECT_EQ(none.pt[0], nullptr);
    EXPECT_EQ(MDIRECTSOLVER::factor_bytes(unsym.pt.data()), 0.0);
    MDIRECTSOLVER::TSOLVEWORK work;
    V x(cin.nRows);
    V bc = test_rhs(cin.nRows);
    MDIRECTSOLVER::solve_with(unsym.pt.data(), work, cin.nRows, 1, bc.data(), x.data(), error);
    EXPECT_EQ(error, -1);
  }
  EXPECT_EQ(MDIRECTSOLVER::live_states(), before);
}

// mtype 6: a complex symmetric (not Hermitian) grid matrix from the upper
// triangle with interleaved values. Residuals are formed with the full matrix, so
// a conjugated solve (A^H) or a lost triangle fails them.
TEST(DirectSolver, SolvesComplexSymmetricSystems) {
  TSPARSEMATCONTAINER full, upper;
  msolver_test::grid_laplacian(full, 30);
  upper_copy(full, upper);
  const int n = full.nRows, nrhs = 2;
  // Entry v becomes v (1 + 0.3 i), and the diagonal gains 0.8 i (row-dependent).
  const auto value = [](double v, int r, int c) {
    return std::complex<double>(v, 0.3 * v + (r == c ? 0.8 + 0.01 * r : 0.0));
  };
  std::vector<std::complex<double>> a;
  for (int r = 0; r < n; ++r)
    for (int k = upper.RowIdx[r]; k < upper.RowIdx[r + 1]; ++k)
      a.push_back(value(upper.Values[k], r, upper.ColIdx[k]));
  std::vector<std::complex<double>> b(std::size_t(n) * nrhs), x(b.size()), x2(b.size());
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = {std::sin(0.3 * i), std::cos(0.7 * i)};
  const auto* av = reinterpret_cast<const double*>(a.data());
  const auto residual = [&](const std::vector<std::complex<double>>& y, double scale) {
    double worst = 0.0;
    for (int s = 0; s < nrhs; ++s)
      for (int r = 0; r < n; ++r) {
        std::complex<double> sum = 0.0;
        for (int k = full.RowIdx[r]; k < full.RowIdx[r + 1]; ++k)
          sum += scale * value(full.Values[k], r, full.ColIdx[k]) * y[std::size_t(s) * n + full.ColIdx[k]];
        worst = std::max(worst, std::abs(sum - b[std::size_t(s) * n + r]));
      }
    return worst;
  };
  Handle h;
  ASSERT_EQ(h.call(12, 6, n, av, upper.RowIdx.data(), upper.ColIdx.data(), 1, nullptr, nullptr), 0);
  ASSERT_EQ(h.call(33, 6, n, av, upper.RowIdx.data(), upper.ColIdx.data(), nrhs,
                   reinterpret_cast<double*>(b.data()), reinterpret_cast<double*>(x.data())),
            0);
  EXPECT_LT(residual(x, 1.0), 1e-12);
  for (auto& v : a) v *= 2.0;
  ASSERT_EQ(h.call(22, 6, n, av, upper.RowIdx.data(), upper.ColIdx.data(), 1, nullptr, nullptr), 0);
  ASSERT_EQ(h.call(33, 6, n, av, upper.RowIdx.data(), upper.ColIdx.data(), nrhs,
                   reinterpret_cast<double*>(b.data()), reinterpret_cast<double*>(x2.data())),
            0);
  EXPECT_LT(residual(x2, 2.0), 1e-12);

  // A zero row and column: singular, and the failed factor does not solve.
  const std::vector<int> ia{0, 2, 2, 3}, ja{0, 2, 2};
  const std::vector<double> sv{1, 1, 0.5, 0, 2, -1};
  double rb[6] = {1, 0, 1, 0, 1, 0}, rx[6];
  Handle hs;
  EXPECT_EQ(hs.call(12, 6, 3, sv.data(), ia.data(), ja.data(), 1, nullptr, nullptr), -4);
  EXPECT_EQ(hs.call(33, 6, 3, sv.data(), ia.data(), ja.data(), 1, rb, rx), -1);
}

// mtype 6 with and without pivots off the diagonal, rows of very different
// size: a complex grid matrix whose last row is grounded (diagonal times 1e10)
// and six constraint nodes, each coupled to one grid node. With a zero diagonal
// on them (of degree one, they come first and cannot pivot on themselves) the
// factor needs pivots off the diagonal; with a diagonal of 5 it needs none. The
// same pattern refactorised through both kinds and back; 45 right-hand sides,
// more than one block of the side-by-side solve and not a multiple of it; the
// residual against the dense matrix.
TEST(DirectSolver, SolvesComplexSymmetricSystemsWithAndWithoutPivots) {
  using C = std::complex<double>;
  const int g = 12, grid = g * g, nc = 6, n = grid + nc, nrhs = 45;
  std::vector<C> dense(std::size_t(n) * n, 0.0);
  const auto at = [&](int r, int c) -> C& { return dense[std::size_t(r) * n + c]; };
  const auto couple = [&](int r, int c, C v) { at(r, c) = at(c, r) = v; };
  for (int i = 0; i < grid; ++i) {
    at(i, i) = C(4.0 + 0.01 * i, 0.5);
    if ((i % g) + 1 < g) couple(i, i + 1, C(-1.0, -0.1));
    if (i + g < grid) couple(i, i + g, C(-1.0, 0.05));
  }
  at(grid - 1, grid - 1) *= 1e10;
  for (int c = 0; c < nc; ++c) couple(grid + c, 17 * c + 3, C(1.0, 0.2 * c));
  std::vector<C> b(std::size_t(n) * nrhs), x(b.size());
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = {std::cos(0.11 * i), std::sin(0.5 * i)};
  Handle h;
  int phase = 12;
  for (const double diagonal : {0.0, 5.0, 0.0}) {
    for (int c = 0; c < nc; ++c) at(grid + c, grid + c) = diagonal;
    std::vector<int> ia{0}, ja;
    std::vector<C> a;
    for (int r = 0; r < n; ++r) {
      for (int c = r; c < n; ++c)
        if (at(r, c) != 0.0 || c == r) {
          ja.push_back(c);
          a.push_back(at(r, c));
        }
      ia.push_back(int(ja.size()));
    }
    const auto* av = reinterpret_cast<const double*>(a.data());
    ASSERT_EQ(h.call(phase, 6, n, av, ia.data(), ja.data(), 1, nullptr, nullptr), 0) << diagonal;
    phase = 22;
    ASSERT_EQ(h.call(33, 6, n, av, ia.data(), ja.data(), nrhs, reinterpret_cast<double*>(b.data()),
                     reinterpret_cast<double*>(x.data())),
              0);
    for (int s = 0; s < nrhs; ++s)
      for (int r = 0; r < n; ++r) {
        C sum = 0.0;
        double size = std::abs(b[std::size_t(s) * n + r]);
        for (int c = 0; c < n; ++c) {
          sum += at(r, c) * x[std::size_t(s) * n + c];
          size += std::abs(at(r, c) * x[std::size_t(s) * n + c]);
        }
        ASSERT_LT(std::abs(sum - b[std::size_t(s) * n + r]), 1e-13 * size)
            << "diagonal " << diagonal << " rhs " << s << " row " << r;
      }
  }
}

namespace {

int thread_count() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

// Upper triangle of the 7-point Laplacian on g^3 nodes (diagonal 6.1): large
// enough supernodes for CHOLMOD's own parallel loops and threaded BLAS.
void laplacian_3d_upper(int g, std::vector<int>& ia, std::vector<int>& ja, V& a) {
  const int n = g * g * g;
  ia.assign(1, 0);
  ja.clear();
  a.clear();
  for (int i = 0; i < n; ++i) {
    ja.push_back(i);
    a.push_back(6.1);
    for (int step : {1, g, g * g})
      if ((step == 1 && (i % g) + 1 < g) || (step == g && (i / g) % g + 1 < g) ||
          (step == g * g && i + step < n)) {
        ja.push_back(i + step);
        a.push_back(-1.0);
      }
    ia.push_back(static_cast<int>(ja.size()));
  }
}

// In a fresh process (the thread pools of earlier tests would hide new
// threads): the run's thread count set up for `ncpus` threads, a factorisation
// and solve at the top level and then one on each thread of a region of that
// count (at 1, a region of one thread, where CHOLMOD would open a team of its own).
// Exit status: 0, or 10 + the number of threads found past the bound (those
// at the start and 2 (ncpus - 1): the OpenMP team and the BLAS pool), 2 when the BLAS count
// was not back to ncpus after the region, 3 when a solve failed.
[[noreturn]] void factorise_and_count(int ncpus) {
  const int before = thread_count();  // 1, or 2 with a sanitizer's own thread
  const std::string log = (std::filesystem::temp_directory_path() /
                           ("direct_solver_threads_" + std::to_string(getpid()) + ".log"))
                              .string();
  units::open(71, log);
  int ierr = 0;
  std::string msg;
  MPARALLEL::INITOPENMP(-99, 0, 0, 0, ncpus, -99, -99, 71, 0, ierr, msg);
  units::close(71);
  std::filesystem::remove(log);
  std::vector<int> ia, ja;
  V a;
  laplacian_3d_upper(24, ia, ja, a);
  const int n = static_cast<int>(ia.size()) - 1;
  const auto factor_and_solve = [&] {
    Handle h;
    V b(static_cast<std::size_t>(n), 1.0), x(b.size());
    return h.call(12, 2, n, a.data(), ia.data(), ja.data(), 1, b.data(), x.data()) == 0 &&
           h.call(33, 2, n, a.data(), ia.data(), ja.data(), 1, b.data(), x.data()) == 0;
  };
  bool ok = factor_and_solve();
  int most = thread_count();
#pragma omp parallel num_threads(ncpus) reduction(&& : ok)
  ok = factor_and_solve();
  most = std::max(most, thread_count());
  const int bound = before + 2 * (ncpus - 1);
  if (!ok) _exit(3);
  if (most > bound) _exit(10 + most - bound);
  if (openblas_get_num_threads() != ncpus) _exit(2);
  _exit(0);
}

}  // namespace

// NCPUs bounds the threads of the libraries behind the layer: one thread in
// all at NCPUs = 1 (the BLAS pool starts empty, CHOLMOD's regions of four get
// one), and at 2 no more than the team and the pool of that count.
TEST(DirectSolverThreads, StayWithinTheRunsThreadCount) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The sanitizer build runs on another OpenMP run time, with threads of its own.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
  GTEST_SKIP() << "thread counts of the GNU run time";
#endif
#endif
  if (smat_test::kOpenMPThreadsUnderTSan) GTEST_SKIP() << "thread counts of the GNU run time";
  for (int ncpus : {1, 2}) {
    EXPECT_EXIT(factorise_and_count(ncpus), ::testing::ExitedWithCode(0), "") << ncpus;
  }
}
