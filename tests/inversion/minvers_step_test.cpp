// The damped Gauss-Newton step: the assembled normal equations against their
// dense form, the damping search on a 1 x 1 system whose tries are known in
// closed form, scripted solver outcomes for every turn of the search, the
// parameters that must not move, the class lines and the solver messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "driver/merror.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/run_flags.hpp"
#include "inversion/jacobian_fixture.hpp"
#include "inversion/memstd.hpp"
#include "inversion/minvers.hpp"
#include "inversion/mmakeg.hpp"
#include "inversion/regularisation_fixture.hpp"
#include "model/mdata.hpp"
#include "numerics/blas_lapack.hpp"
#include "sparse/msmat.hpp"
#include "sparse/msolver.hpp"

namespace {

// A step problem in dense form: G (rows x npar, column-major), B (npar x npar).
struct Problem {
  int rows = 0, npar = 0;
  std::vector<double> G, B, Cd, Cm, DObs, DFwd, M, MPrior;
  std::vector<int> ParType;
  int NParTypes = 1;

  Problem(int r, int n)
      : rows(r),
        npar(n),
        G(std::size_t(r) * n, 0.0),
        B(std::size_t(n) * n, 0.0),
        Cd(r, 1.0),
        Cm(n, 0.0),
        DObs(r, 0.0),
        DFwd(r, 0.0),
        M(n, 0.0),
        MPrior(n, 0.0),
        ParType(n, 1) {}
  double& g(int i, int j) { return G[std::size_t(i) + std::size_t(j) * rows]; }
  // A constraint of weight w between parameters i and j: w (x_i - x_j)^2.
  void tie(int i, int j, double w) {
    B[i + i * npar] += w;
    B[j + j * npar] += w;
    B[i + j * npar] -= w;
    B[j + i * npar] -= w;
  }
  double prior(int i) const { return Cm[i] > 0.0 ? 1.0 / std::max(Cm[i], 1e-10) : 0.0; }

  // G^T Cd^-1 G + diag(1/Cm) + B, column-major.
  std::vector<double> normal() const {
    std::vector<double> n(std::size_t(npar) * npar, 0.0);
    for (int i = 0; i < npar; ++i)
      for (int j = 0; j < npar; ++j) {
        double s = B[i + j * npar] + (i == j ? prior(i) : 0.0);
        for (int k = 0; k < rows; ++k) s += G[k + i * rows] * G[k + j * rows] / Cd[k];
        n[i + std::size_t(j) * npar] = s;
      }
    return n;
  }
  // G^T Cd^-1 (DObs - DFwd) + Cm^-1 (MPrior - M) - B v.
  std::vector<double> rhs(bool on_update) const {
    std::vector<double> g(npar, 0.0);
    for (int i = 0; i < npar; ++i) {
      for (int k = 0; k < rows; ++k) g[i] += G[k + i * rows] * (DObs[k] - DFwd[k]) / Cd[k];
      g[i] += prior(i) * (MPrior[i] - M[i]);
      for (int j = 0; j < npar; ++j) g[i] -= B[i + j * npar] * (on_update ? M[j] - MPrior[j] : M[j]);
    }
    return g;
  }
  // Into MMAKEG::G (entries that are not 0) and MEMSTD::B (every diagonal position).
  void install() const {
    MSMAT::SMATTOSPARSE(MMAKEG::G, G.data(), rows, npar, rows, false, "G");
    MSMAT::TSPARSEMATCONTAINER& b = MEMSTD::B;
    MSMAT::SMATCREATE(b, npar, npar, "Bv+Bh");
    int st = 0;
    for (int j = 0; j < npar; ++j)
      for (int i = 0; i < npar; ++i)
        if (i == j || B[i + j * npar] != 0.0) MSMAT::SMATADD_REAL(b, B[i + j * npar], i, j, st);
    MSMAT::SMATFINALIZE(b);
  }
};

// Solution of the dense system a x = b (LAPACK dgesv).
std::vector<double> dense_solve(std::vector<double> a, std::vector<double> b) {
  const int n = int(b.size()), one = 1;
  std::vector<int> piv(n);
  int info = 0;
  dgesv_(&n, &one, a.data(), &n, piv.data(), b.data(), &n, &info);
  EXPECT_EQ(info, 0);
  return b;
}

// Largest diagonal element per class as the damping takes it: from 1e-4, raised
// by elements below 1e5, at least 1e-3 once raised.
std::vector<double> class_maxima(const Problem& p, const std::vector<double>& n) {
  std::vector<double> m(p.NParTypes, 1e-4);
  for (int i = 0; i < p.npar; ++i) {
    const double d = n[i + std::size_t(i) * p.npar];
    double& c = m[p.ParType[i] - 1];
    if (d > c && d < 1e5) c = std::max(d, 0.001);
  }
  return m;
}

// The settings and in/out words of one call.
struct Call {
  double DampInit = 2.0, DampFactor = 2.0, MaxStep = 1e30;
  int NDamp = 0, FirstTwoWayDamp = 0, NMaxDamp = 10, NoDampConstrOnly = 0;
  int SolverType = MSOLVER::SolverType::Dense, Ite = 1, InvMode = 0;
  bool RegOnModelUpdate = false;
  std::vector<double> RhsSave;
};

// What a solve saw: the diagonal of the matrix and its stored entries.
struct Seen {
  std::vector<double> diag;
  std::int64_t nnz = 0;
};

Seen seen(MSMAT::TSPARSEMATCONTAINER& A) {
  Seen s;
  s.diag.resize(std::size_t(A.nRows));
  MSMAT::SMATGETDIAG_REAL(A, s.diag);
  s.nnz = A.nnz;
  return s;
}

// One scripted solve outcome: the status, Converged, and the step it leaves
// (one value for every parameter, or one per parameter).
struct Scripted {
  int status;
  bool converged;
  std::vector<double> step;
};

class DampedStep : public Regularisation {
 protected:
  void SetUp() override {
    Regularisation::SetUp();
    test_support::set_threads(1);
    reset_state();
  }
  void TearDown() override {
    reset_state();
    MSMAT::SMATDESTROY(MMAKEG::G);
    test_support::set_threads(1);
    Regularisation::TearDown();
  }
  static void reset_state() {
    MSMAT::SMATDESTROY(MINVERS::spNormal);
    MINVERS::TypeDamp.clear();
    MINVERS::MaxDElem.clear();
    MINVERS::MaxDElemConstrOnly.clear();
    MINVERS::NConstrOnly.clear();
    UseDenseAlgebra = false;
    ModelType12Present = false;
    MSOLVER::UseVoxelBlockSplit = false;
    OrgConValues::LogData = 0;
  }

  // Runs the step with `solve` (the real solve when empty) and returns MNew - M.
  std::vector<double> run(const Problem& p, Call& c, const MINVERS::TSTEPSOLVER& solve = {}) {
    p.install();
    c.RhsSave.resize(std::size_t(p.npar));
    std::vector<double> mnew(std::size_t(p.npar), -7.0);
    const int first_npar = p.npar;
    MINVERS::INVERT5SPARSE(p.Cd, p.Cm, p.DObs, p.DFwd, p.M, mnew, p.MPrior, c.RhsSave, c.DampInit,
                           c.DampFactor, c.MaxStep, c.NDamp, c.FirstTwoWayDamp, c.NMaxDamp,
                           c.NoDampConstrOnly, p.ParType, p.NParTypes, c.SolverType, c.Ite, first_npar,
                           c.InvMode, p.rows, p.npar, MERROR::kLogFileUnit, c.RegOnModelUpdate, solve);
    for (int i = 0; i < p.npar; ++i) mnew[i] -= p.M[i];
    return mnew;
  }

  // The real solve, recording what every try saw.
  MINVERS::TSTEPSOLVER recording(std::vector<Seen>& tries, int first_npar) {
    return [&tries, first_npar](MSMAT::TSPARSEMATCONTAINER& A, std::span<double> b, std::span<double> x,
                                int& type) {
      tries.push_back(seen(A));
      return MINVERS::SOLVENORMALSYSTEM(A, b, x, type, first_npar);
    };
  }

  // Plays the outcomes in order (the last one again when the script runs out).
  MINVERS::TSTEPSOLVER scripted(std::vector<Scripted> script, std::vector<Seen>* tries = nullptr) {
    auto k = std::make_shared<std::size_t>(0);
    return [script = std::move(script), k, tries](MSMAT::TSPARSEMATCONTAINER& A, std::span<double>,
                                                  std::span<double> x, int&) {
      if (tries) tries->push_back(seen(A));
      const Scripted& s = script[std::min(*k, script.size() - 1)];
      ++*k;
      for (std::size_t i = 0; i < x.size(); ++i) x[i] = s.step.size() == 1 ? s.step[0] : s.step[i];
      return MINVERS::TSTEPSOLVE{s.status, s.converged};
    };
  }

  // The log from here on is what the helpers below read.
  void mark_log() { log_mark_ = log_text().size(); }
  std::string new_log() { return log_text().substr(log_mark_); }

  // The levels of the tries, from the "-Damp #" lines of the log.
  std::vector<int> levels() {
    std::vector<int> out;
    std::istringstream in(new_log());
    const std::regex damp(R"(^   -Damp # +(-?\d+),)");
    std::smatch m;
    for (std::string line; std::getline(in, line);)
      if (std::regex_search(line, m, damp)) out.push_back(std::stoi(m[1]));
    return out;
  }
  int count_lines(const std::string& start) {
    std::istringstream in(new_log());
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.rfind(start, 0) == 0;
    return n;
  }
  std::vector<std::string> lines_starting(const std::string& start) {
    std::istringstream in(new_log());
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
      if (line.rfind(start, 0) == 0) out.push_back(line);
    return out;
  }

 private:
  std::size_t log_mark_ = 0;
};

std::vector<double> spnormal_dense() {
  MSMAT::TSPARSEMATCONTAINER& n = MINVERS::spNormal;
  std::vector<double> d(std::size_t(n.nRows) * n.nCols);
  MSMAT::SMATTODENSE(n, d);
  return d;
}

double max_abs(const std::vector<double>& v) {
  double m = 0.0;
  for (double x : v) m = std::max(m, std::abs(x));
  return m;
}

// 4 data, 3 parameters, parameters 1 and 2 tied; parameter 3's prior variance
// is the case.
Problem small_problem(double cm3) {
  Problem p(4, 3);
  const double g[4][3] = {{1.5, -0.3, 0.2}, {0.7, 2.1, -1.1}, {-0.4, 0.9, 0.6}, {0.25, 0.0, 1.3}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) p.g(i, j) = g[i][j];
  p.Cd = {0.01, 0.04, 0.02, 0.09};
  p.DObs = {1.0, 2.0, -0.5, 0.75};
  p.DFwd = {0.8, 2.3, -0.1, 0.5};
  p.M = {0.3, -0.2, 1.1};
  p.MPrior = {0.1, 0.4, 0.9};
  p.Cm = {0.25, 0.0, cm3};
  p.tie(0, 1, 3.0);
  return p;
}

// ---- assembly ------------------------------------------------------------------------

TEST_F(DampedStep, AssemblyIsTheDenseNormalEquations) {
  struct Case {
    double cm3;
    double diag_prior;  // what parameter 3's prior puts on the diagonal
  };
  const Case cases[] = {{0.0, 0.0}, {1e-12, 1e10}, {1e-10, 1e10}, {1.1e-10, 1.0 / 1.1e-10}};
  for (const bool on_update : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "on update " << on_update << ", Cm " << c.cm3);
      const Problem p = small_problem(c.cm3);
      Call call;
      call.RegOnModelUpdate = on_update;
      run(p, call, scripted({{1, true, {0.0}}}));
      const std::vector<double> ref = p.normal(), got = spnormal_dense();
      ASSERT_EQ(got.size(), ref.size());
      const double scale = max_abs(ref);
      for (std::size_t k = 0; k < ref.size(); ++k) EXPECT_NEAR(got[k], ref[k], 1e-14 * scale) << k;
      const std::vector<double> g = p.rhs(on_update);
      const double gscale = max_abs(g);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(call.RhsSave[i], g[i], 1e-14 * gscale) << i;
      // The prior of parameter 3 alone: the data part (about 71) subtracted, to
      // the rounding of its sum, whose order is the BLAS kernel's.
      double data_part = 0.0;
      for (int k = 0; k < 4; ++k) data_part += p.G[k + 2 * 4] * p.G[k + 2 * 4] / p.Cd[k];
      EXPECT_NEAR(got[2 + 2 * 3] - data_part, c.diag_prior, 1e-14 * std::max(c.diag_prior, data_part));
      EXPECT_EQ(MINVERS::spNormal.nRows, 3);
      EXPECT_TRUE(MINVERS::spNormal.IsFinalized);
    }
}

// ---- the real solve on random problems ------------------------------------------------

// Random soundings of `npar` parameters with priors on some, ties between
// neighbours and `classes` damping classes.
Problem random_problem(std::mt19937& rng, int rows, int npar, int classes) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Problem p(rows, npar);
  for (int j = 0; j < npar; ++j)
    for (int i = 0; i < rows; ++i)
      if (u(rng) > -0.3) p.g(i, j) = u(rng);
  for (int i = 0; i < rows; ++i) {
    p.Cd[i] = 0.01 + 0.05 * (u(rng) + 1.0);
    p.DObs[i] = u(rng);
    p.DFwd[i] = u(rng);
  }
  for (int j = 0; j < npar; ++j) {
    p.M[j] = u(rng);
    p.MPrior[j] = u(rng);
    p.Cm[j] = j % 3 == 0 ? 0.5 + u(rng) * 0.25 : 0.0;
    p.ParType[j] = 1 + j % classes;
    if (j > 0 && j % 2 == 1) p.tie(j - 1, j, 2.0 + u(rng));
  }
  p.NParTypes = classes;
  return p;
}

TEST_F(DampedStep, EveryTryDampsEachClassAndTheUndampedStepSolvesTheNormalEquations) {
  std::mt19937 rng(38);
  struct Case {
    int solver;
    double tol;  // of the undamped step against dgesv, relative to its size
  };
  const Case cases[] = {{MSOLVER::SolverType::Dense, 1e-11},
                        {MSOLVER::SolverType::Pardiso, 1e-11},
                        {MSOLVER::SolverType::Automatic, 1e-6}};
  for (const int classes : {1, 3})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "classes " << classes << ", solver " << c.solver);
      reset_state();
      const Problem p = random_problem(rng, 14, 8, classes);
      const std::vector<double> n = p.normal(), g = p.rhs(false);
      const std::vector<double> max_d = class_maxima(p, n);
      Call call;
      call.SolverType = c.solver;
      call.FirstTwoWayDamp = 3;  // every step passes: tries at 3, 2, 1, 0
      std::vector<Seen> tries;
      const std::vector<double> s = run(p, call, recording(tries, p.npar));
      ASSERT_EQ(tries.size(), 4u);
      for (int t = 0; t < 4; ++t) {
        const int level = 3 - t;
        EXPECT_EQ(tries[t].nnz, MINVERS::spNormal.nnz) << "try at level " << level << " saw a cut matrix";
        for (int i = 0; i < p.npar; ++i) {
          const double d = level == 0 ? 0.0
                                      : std::pow(call.DampFactor, level + 1) * max_d[p.ParType[i] - 1] /
                                            call.DampInit;
          const double want = n[i + std::size_t(i) * p.npar] + d;
          EXPECT_NEAR(tries[t].diag[i], want, 1e-13 * want) << "level " << level << ", parameter " << i;
        }
      }
      EXPECT_EQ(call.NDamp, 0);
      const std::vector<double> ref = dense_solve(n, g);
      for (int i = 0; i < p.npar; ++i) EXPECT_NEAR(s[i], ref[i], c.tol * max_abs(ref)) << i;
      for (int i = 0; i < p.npar; ++i) EXPECT_NEAR(call.RhsSave[i], g[i], 1e-13 * max_abs(g));

      // Left undamped and unscaled, bit for bit: the next assembly of the same
      // system gives the same values.
      const MSMAT::smat_vector<double> after(MINVERS::spNormal.Values.begin(),
                                             MINVERS::spNormal.Values.begin() + MINVERS::spNormal.nnz);
      Call again;
      again.SolverType = c.solver;
      run(p, again, scripted({{1, true, {0.0}}}));
      ASSERT_EQ(MINVERS::spNormal.nnz, std::int64_t(after.size()));
      EXPECT_TRUE(std::equal(after.begin(), after.end(), MINVERS::spNormal.Values.begin()));
    }
}

// ---- the 1 x 1 system ------------------------------------------------------------------

// Normal matrix 4 (G = 2, Cd = 1, no prior, B empty), g = 2 (dobs - dfwd) = 8:
// a try with damping d gives the step 8 / (4 + d).
Problem one_by_one() {
  Problem p(1, 1);
  p.g(0, 0) = 2.0;
  p.DObs = {4.0};
  return p;
}

// A parameter without data, prior or constraint (a zero column of G, as a
// thickness over a uniform start) leaves a zero on the undamped diagonal: the
// search stops at level 1 instead of solving that system, from above and from
// a start at 0, and the parameter keeps its damping with NoDampConstrOnly too.
TEST_F(DampedStep, ZeroOnTheUndampedDiagonalStopsTheSearchAtLevelOne) {
  Problem p(1, 2);
  p.g(0, 0) = 2.0;
  p.DObs = {4.0};
  struct Case {
    const char* what;
    int solver, start, constr_only;
    std::vector<int> tries;
  };
  const Case cases[] = {
      {"dense, down from 3", MSOLVER::SolverType::Dense, 3, 0, {3, 2, 1}},
      {"sparse direct, down from 3", MSOLVER::SolverType::Pardiso, 3, 0, {3, 2, 1}},
      {"iterative, down from 2", MSOLVER::SolverType::Automatic, 2, 0, {2, 1}},
      {"start at 0", MSOLVER::SolverType::Dense, 0, 0, {1}},
      {"constraint-only mode", MSOLVER::SolverType::Pardiso, 2, 1, {2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_state();
    mark_log();
    Call call;
    call.SolverType = c.solver;
    call.FirstTwoWayDamp = c.start;
    call.NoDampConstrOnly = c.constr_only;
    std::vector<Seen> tries;
    const std::vector<double> s = run(p, call, recording(tries, 2));
    EXPECT_EQ(levels(), c.tries);
    EXPECT_EQ(call.NDamp, 1);
    for (const Seen& t : tries) EXPECT_GT(t.diag[1], 0.0);
    // Level 1 damps by 2^2 4 / 2 = 8: the step 8 / (4 + 8) of parameter 1.
    EXPECT_NEAR(s[0], 8.0 / 12.0, 1e-6);
    EXPECT_EQ(s[1], 0.0);
  }
}

TEST_F(DampedStep, OneByOneSearchGoesDownUntilTheStepIsTooLarge) {
  const Problem p = one_by_one();
  Call call;
  call.MaxStep = 0.5;
  call.FirstTwoWayDamp = 3;  // damping 2^4 4 / 2 = 32: step 0.22, then 16: 0.4, then 8: 0.67
  std::vector<Seen> tries;
  const std::vector<double> s = run(p, call, recording(tries, 1));
  ASSERT_EQ(tries.size(), 3u);
  EXPECT_DOUBLE_EQ(tries[0].diag[0], 36.0);
  EXPECT_DOUBLE_EQ(tries[1].diag[0], 20.0);
  EXPECT_DOUBLE_EQ(tries[2].diag[0], 12.0);
  EXPECT_NEAR(s[0], 0.4, 1e-14);
  EXPECT_EQ(call.NDamp, 2);
  EXPECT_EQ(call.InvMode, 0);
  EXPECT_DOUBLE_EQ(MINVERS::spNormal.Values[0], 4.0);
  EXPECT_EQ(lines_starting("   -Damp #"),
            (std::vector<std::string>{"   -Damp #   3,  3.200E+01", "   -Damp #   2,  1.600E+01",
                                      "   -Damp #   1,  8.000E+00"}));
  EXPECT_EQ(count_lines("    System solved by dense algebra,  "), 3);
  EXPECT_EQ(count_lines("   -Pre-damping time "), 1);
}

// Every turn of the search with scripted solves on the 1 x 1 system (MaxStep
// 0.5; damping at level n is 2^(n+2)).
TEST_F(DampedStep, SearchTurns) {
  const Scripted small{1, true, {0.1}}, large{1, true, {0.9}}, at_limit{1, true, {0.5}};
  const Scripted singular{-1, false, {0.3}}, failed_as_plus_one{1, false, {0.3}};
  struct Case {
    const char* what;
    int start, nmax;
    std::vector<Scripted> script;
    std::vector<int> tries;
    int ndamp;
    double step;
    int singular_lines;
  };
  const Case cases[] = {
      {"start 0, step within", 0, 10, {small}, {0}, 0, 0.1, 0},
      {"down from 3, too large at 1", 3, 10, {small, small, large}, {3, 2, 1}, 2, 0.1, 0},
      {"down from 3 to the undamped level", 3, 10, {small}, {3, 2, 1, 0}, 0, 0.1, 0},
      {"up from 3 to 5", 3, 10, {large, large, small}, {3, 4, 5}, 5, 0.1, 0},
      {"a component equal to MaxStep fails", 0, 10, {at_limit, small}, {0, 1}, 1, 0.1, 0},
      {"past NMaxDamp 4 taken as it is", 3, 4, {large}, {3, 4, 5}, 5, 0.9, 0},
      {"failed solves raise the level", 1, 4, {singular, singular, small}, {1, 2, 3}, 3, 0.1, 2},
      {"a failed solve at NMaxDamp: no step", 4, 4, {singular}, {4}, 4, 0.0, 0},
      {"an unconverged +1 is a failure", 3, 4, {failed_as_plus_one}, {3, 4}, 4, 0.0, 1},
      {"start -2 starts at 0", -2, 10, {large, small}, {0, 1}, 1, 0.1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_state();
    mark_log();
    const Problem p = one_by_one();
    Call call;
    call.MaxStep = 0.5;
    call.FirstTwoWayDamp = c.start;
    call.NMaxDamp = c.nmax;
    std::vector<Seen> seen_tries;
    const std::vector<double> s = run(p, call, scripted(c.script, &seen_tries));
    EXPECT_EQ(levels(), c.tries);
    EXPECT_EQ(call.NDamp, c.ndamp);
    EXPECT_EQ(s[0], c.step);
    EXPECT_EQ(count_lines("   -Damping singular matrix, damp #"), c.singular_lines);
    // The damping each try saw belongs to its level (and starts at 0, not -2).
    ASSERT_EQ(seen_tries.size(), c.tries.size());
    for (std::size_t t = 0; t < c.tries.size(); ++t)
      EXPECT_DOUBLE_EQ(seen_tries[t].diag[0] - 4.0, c.tries[t] == 0 ? 0.0 : std::pow(2.0, c.tries[t] + 2));
  }
}

TEST_F(DampedStep, FailedSolvesAreLoggedWithTheNewLevel) {
  const Problem p = one_by_one();
  Call call;
  call.FirstTwoWayDamp = 1;
  call.NMaxDamp = 4;
  run(p, call, scripted({{-9998, false, {0.0}}, {9998, false, {0.0}}, {2, true, {0.1}}}));
  EXPECT_EQ(lines_starting("    Numer"),
            (std::vector<std::string>{"    Numerically singular system (dense algebra)",
                                      "    Numerically singular system (dense algebra)"}));
  EXPECT_EQ(lines_starting("   -Damping"),
            (std::vector<std::string>{"   -Damping singular matrix, damp #   2,  1.600E+01",
                                      "   -Damping singular matrix, damp #   3,  3.200E+01"}));
}

TEST_F(DampedStep, RetryAfterARejectedModelOnlyGoesUp) {
  const Problem p = one_by_one();
  Call call;
  call.MaxStep = 0.5;
  call.FirstTwoWayDamp = 2;
  const Scripted small{1, true, {0.1}}, large{1, true, {0.9}};
  run(p, call, scripted({small, large}));  // 2 passes, 1 does not: back to 2
  ASSERT_EQ(call.NDamp, 2);
  const std::vector<double> g = call.RhsSave;
  const double type_damp = MINVERS::TypeDamp[0];

  call.InvMode = 1;
  call.Ite = 2;
  std::vector<Seen> tries;
  const std::vector<double> s = run(p, call, scripted({small}, &tries));  // would pass further down too
  EXPECT_EQ(levels(), (std::vector<int>{2, 1, 3}));
  EXPECT_EQ(call.NDamp, 3);
  EXPECT_EQ(call.InvMode, 0);
  EXPECT_EQ(s[0], 0.1);
  EXPECT_DOUBLE_EQ(MINVERS::TypeDamp[0], 2.0 * type_damp);
  ASSERT_EQ(tries.size(), 1u);
  EXPECT_DOUBLE_EQ(tries[0].diag[0], 4.0 + 32.0);
  EXPECT_EQ(call.RhsSave, g);
}

TEST_F(DampedStep, BadModeAndSettingsEndTheRunBeforeTheAssembly) {
  struct Case {
    int invmode;
    double damp_init, damp_factor;
    const char* message;
  };
  const Case cases[] = {
      {2, 2.0, 2.0, "Fatal ERROR in subroutine Invert5Sparse: wrong InvMode!"},
      {0, 0.0, 2.0, "Fatal ERROR in subroutine Invert5Sparse: the setting DampInit must be larger than 0!"},
      {0, 2.0, -1.0,
       "Fatal ERROR in subroutine Invert5Sparse: the setting DampFactor must be larger than 0!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    reset_state();
    const Problem p = one_by_one();
    Call call;
    call.InvMode = c.invmode;
    call.DampInit = c.damp_init;
    call.DampFactor = c.damp_factor;
    int solves = 0;
    const MINVERS::TSTEPSOLVER count = [&solves](MSMAT::TSPARSEMATCONTAINER&, std::span<double>,
                                                 std::span<double>, int&) {
      ++solves;
      return MINVERS::TSTEPSOLVE{1, true};
    };
    EXPECT_EQ(fatal_message([&] { run(p, call, count); }), c.message);
    EXPECT_EQ(solves, 0);
    EXPECT_FALSE(MSMAT::SMATEXISTS(MINVERS::spNormal));
  }
}

// ---- parameters without data --------------------------------------------------------

// Parameter 1 has data, parameter 2 only its tie to 1 and parameter 3 only
// negative Jacobian entries.
Problem tied_problem() {
  Problem p(3, 3);
  p.g(0, 0) = 1.0;
  p.g(1, 0) = 0.5;
  p.g(1, 2) = -0.8;
  p.g(2, 2) = -0.3;
  p.DObs = {1.0, 0.5, -0.4};
  p.M = {0.2, 0.0, 0.1};
  p.MPrior = p.M;
  p.tie(0, 1, 4.0);
  return p;
}

TEST_F(DampedStep, WithoutConstraintOnlyDampingParametersWithoutJacobianEntriesStay) {
  const Problem p = tied_problem();
  Call call;
  const std::vector<double> s = run(p, call);
  EXPECT_EQ(s[1], 0.0);  // the tie would move it
  EXPECT_NE(s[0], 0.0);
  EXPECT_NE(s[2], 0.0);  // only negative entries: it has data all the same
  const std::vector<double> ref = dense_solve(p.normal(), p.rhs(false));
  EXPECT_NEAR(s[0], ref[0], 1e-12);
  EXPECT_NEAR(s[2], ref[2], 1e-12);
}

TEST_F(DampedStep, ConstraintOnlyParametersAreNotDampedAndNotTested) {
  // Class 2 holds parameter 3 under a prior so tight that its diagonal (about
  // 1e6) never sets a class maximum: the class stays out of the class lines.
  Problem p = tied_problem();
  p.ParType = {1, 1, 2};
  p.NParTypes = 1;
  Call warm;
  warm.FirstTwoWayDamp = 1;
  Problem one_class = p;
  one_class.ParType = {1, 1, 1};
  run(one_class, warm, scripted({{1, true, {0.1}}}));  // tables of one class first; then grown

  p.NParTypes = 2;
  p.Cm = {0.0, 0.0, 1e-6};
  Call call;
  call.NoDampConstrOnly = 1;
  call.MaxStep = 0.5;
  call.FirstTwoWayDamp = 3;
  const std::vector<double> n = p.normal();
  std::vector<Seen> tries;
  // Parameter 2's step is far beyond MaxStep at every level; 3, 2 pass, 1 does not.
  const Scripted pass{1, true, {0.1, 50.0, 0.1}}, fail{1, true, {0.9, 50.0, 0.1}};
  const std::vector<double> s = run(p, call, scripted({pass, pass, fail}, &tries));
  EXPECT_EQ(levels().back(), 1);
  EXPECT_EQ(call.NDamp, 2);
  EXPECT_EQ(s[1], 50.0);  // moves: no freezing in this mode
  ASSERT_EQ(tries.size(), 3u);
  for (const Seen& t : tries) EXPECT_EQ(t.diag[1], n[1 + 1 * 3]);  // never damped
  ASSERT_GE(MINVERS::MaxDElem.size(), 2u);
  EXPECT_EQ(MINVERS::MaxDElem[1], 1e-4);
  EXPECT_EQ(MINVERS::NConstrOnly[0], 1);
  EXPECT_EQ(MINVERS::MaxDElemConstrOnly[0], n[1 + 1 * 3]);

  const std::vector<std::string> damp = lines_starting("   -Damp #   3,");
  ASSERT_EQ(damp.size(), 1u);
  EXPECT_TRUE(std::regex_match(damp[0], std::regex(R"(   -Damp #   3,  \d\.\d{3}E[+-]\d\d \(Partype  1\))")))
      << damp[0];
  EXPECT_EQ(count_lines("    ParType NConstrOnly    MaxDElem MaxDElemConstrOnly"), 1);
  const std::vector<std::string> rows = lines_starting("          ");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(
      std::regex_match(rows[0], std::regex(R"( {10}1 {11}1  \d\.\d{4}E[+-]\d\d {9}\d\.\d{4}E[+-]\d\d)")))
      << rows[0];
}

// ---- dense algebra and solver choice --------------------------------------------------

TEST_F(DampedStep, DenseAlgebraRule) {
  struct Case {
    const char* what;
    int solver;
    bool type12, voxel;
    int entries_per_row;
    bool dense;
  };
  const Case cases[] = {
      {"dense solver", MSOLVER::SolverType::Dense, false, false, 1, true},
      {"model type 12", 0, true, false, 1, true},
      {"201 entries per row", 0, false, false, 201, true},
      {"200 entries per row", 0, false, false, 200, false},
      {"201 entries per row in voxel mode", 0, false, true, 201, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_state();
    Problem p(2, c.entries_per_row);
    for (int j = 0; j < p.npar; ++j) p.g(0, j) = p.g(1, j) = 1.0 + j;
    ModelType12Present = c.type12;
    MVOXELVARIABLES::VoxelMode = c.voxel;
    Call call;
    call.SolverType = c.solver;
    bool seen_dense = !c.dense, seen_split = !c.voxel;
    const MINVERS::TSTEPSOLVER probe = [&](MSMAT::TSPARSEMATCONTAINER&, std::span<double>, std::span<double>,
                                           int&) {
      seen_dense = UseDenseAlgebra;
      seen_split = MSOLVER::UseVoxelBlockSplit;
      return MINVERS::TSTEPSOLVE{1, true};
    };
    run(p, call, probe);
    EXPECT_EQ(seen_dense, c.dense);
    EXPECT_EQ(seen_split, c.voxel);
  }
  MVOXELVARIABLES::VoxelMode = false;
}

TEST_F(DampedStep, TwoDimensionalHemDataTakeBlockGaussSeidelForGood) {
  make_models({{1, 3}});
  add_data_set(1, MDATA::kDTypeHEM);
  MDATA::Dat.SetModel(1, 1) = 1;
  for (const bool hem2d : {false, true}) {
    SCOPED_TRACE(hem2d);
    mod_.ID[0].Is2DHEM = hem2d;
    const Problem p = small_problem(0.0);
    Call call;
    call.SolverType = MSOLVER::SolverType::Automatic;
    const std::vector<double> s = run(p, call);
    EXPECT_EQ(call.SolverType, hem2d ? MSOLVER::SolverType::BlockGaussSeidel : 0);
    const std::vector<double> ref = dense_solve(p.normal(), p.rhs(false));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(s[i], ref[i], 1e-6 * max_abs(ref));
  }
}

// ---- threads -------------------------------------------------------------------------

TEST_F(DampedStep, SameStepOnOneAndAllThreads) {
  std::mt19937 rng(7);
  // 24 soundings of 5 parameters, 6 data each, tied to their neighbours.
  const int soundings = 24, np = 5, nd = 6;
  Problem p(soundings * nd, soundings * np);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int s = 0; s < soundings; ++s) {
    for (int i = 0; i < nd; ++i)
      for (int j = 0; j < np; ++j) p.g(s * nd + i, s * np + j) = u(rng);
    for (int j = 0; j < np; ++j) {
      p.Cm[s * np + j] = 1.0;
      p.M[s * np + j] = u(rng);
      if (s > 0) p.tie((s - 1) * np + j, s * np + j, 5.0);
    }
  }
  for (int i = 0; i < p.rows; ++i) p.DObs[i] = u(rng);
  std::vector<std::vector<double>> steps;
  for (const int threads : {1, 4}) {
    reset_state();
    test_support::set_threads(threads);
    Call call;
    call.SolverType = MSOLVER::SolverType::Automatic;
    call.FirstTwoWayDamp = 2;
    call.MaxStep = 0.3;
    steps.push_back(run(p, call));
  }
  const double scale = max_abs(steps[0]);
  ASSERT_GT(scale, 0.0);
  for (int i = 0; i < p.npar; ++i) EXPECT_NEAR(steps[1][i], steps[0][i], 1e-12 * scale) << i;
}

// ---- messages and lines --------------------------------------------------------------

TEST(DampedStepMessages, SolverMessages) {
  struct Case {
    int status;
    bool dense;
    const char* message;
  };
  const Case cases[] = {
      {1, true, "System solved by dense algebra,  1.234E-01 s"},
      {1, false, "System solved in # ite    1,   1.234E-01 s"},
      {9999, true, "System solved by dense algebra,  1.234E-01 s"},
      {9999, false, "Numerical instability with sparse algera. System solved by dense algebra,  1.234E-01 s"},
      {37, false, "System solved in # ite   37,   1.234E-01 s"},
      {-1, true, "Numerically singular system (dense algebra)"},
      {-1, false, "Numerically singular system"},
      {-9998, false, "Numerically singular system (dense algebra)"},
      {-9999, true, "Numerical singular system because of zero elements in the matrix diagonal"},
      {-5, false, "Numerical instability. Error code:   -5"},
      {0, true, "Numerical instability. Error code:    0"},
  };
  const bool saved = UseDenseAlgebra;
  for (const Case& c : cases) {
    UseDenseAlgebra = c.dense;
    std::string m(1024, 'x');
    MINVERS::LOGMESSAGE(m, c.status, 0.1234);
    EXPECT_EQ(m, c.message) << c.status << (c.dense ? " dense" : " sparse");
  }
  UseDenseAlgebra = saved;
}

TEST(DampedStepMessages, SearchLines) {
  EXPECT_EQ(MINVERS::detail::pre_damping_line(0.0123), "   -Pre-damping time    0.0123  s");
  const std::vector<double> one = {1.2346e3}, max_one = {5.0};
  EXPECT_EQ(MINVERS::detail::damp_line(0, one, max_one), "   -Damp #   0,  0.000E+00");
  EXPECT_EQ(MINVERS::detail::damp_line(3, one, max_one), "   -Damp #   3,  1.235E+03");
  const std::vector<double> three = {1.0, 2.0, 3.0}, max_three = {5.0, 1e-4, 7.0};
  EXPECT_EQ(MINVERS::detail::damp_line(-12, three, max_three),
            "   -Damp # -12,  1.000E+00 (Partype  1)  3.000E+00 (Partype  3)");
  EXPECT_EQ(MINVERS::detail::damp_line(0, three, max_three), "   -Damp #   0,  0.000E+00");
  EXPECT_EQ(MINVERS::detail::singular_line(5, 64.0), "   -Damping singular matrix, damp #   5,  6.400E+01");
}

}  // namespace
