// The electric field at the first time of the stepping, the system matrices and
// their solver preparation, and the forward and adjoint time stepping.
#include <omp.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/marrays.hpp"
#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "driver/out_of_memory.hpp"
#include "numerics/physical_constants.hpp"
#include "sparse/direct_solver.hpp"
#include "sparse/msparsematrixpermutations.hpp"
#include "tem3d/m3dtemresp.hpp"

namespace M3DTEMRESP {

namespace {

// Module scratch of the 3D routines; one 3D solve at a time.
std::vector<double> g_face_work;  // one value per face
std::vector<double> g_rhs;        // right-hand side of one step, one per edge
std::vector<double> g_tau;        // matrix step length of every step of the axis in use
std::vector<char> g_build;        // a new matrix at that step
TSUBSTEPAXIS g_axis;              // internal axis of the stepping in use
std::vector<double> g_stage_adj;  // internal adjoint columns when the caller keeps none
std::atomic<std::int64_t> g_builds{0};
std::atomic<std::int64_t> g_solves{0};

constexpr double kDiagFloor = 1e-20;  // keeps the diagonal of edges without conductivity positive
constexpr double kStepTol = 1e-10;    // matrix step lengths closer than this share one matrix (s)
constexpr double kStageGamma = 0.2928932188134524;  // 1 - 1/sqrt 2
constexpr double kStageBeta = 2.414213562373095;    // (1 - gamma)/gamma = 1 + sqrt 2
constexpr double kSubStepRatio = 0.3;               // longest internal step over its start time
constexpr int kMaxSubSteps = 16;                    // internal steps of one user step at most

bool prepares_nothing(int type) {
  return type == MSOLVER::SolverType::BlockGaussSeidel || type == MSOLVER::SolverType::Paralution;
}

const std::vector<double>& axis_of(const M3DTEMVARIABLES::T3DTEMTX& tx, bool deriv) {
  return deriv ? tx.TimesDeriv : tx.Times;
}

// Ends the run when an axis of nsteps steps does not fit the field store of tx.
void check_axis_fits(const M3DTEMVARIABLES::T3DTEMTX& tx, int itx, std::size_t nsteps, int nedges) {
  const std::int64_t ncols = nedges > 0 ? std::int64_t(tx.E.size()) / nedges : 0;
  if (std::int64_t(nsteps) + 1 > ncols) MERROR::FATALEXIT(time_axis_message(int(nsteps), itx, ncols));
}

// Solves A x = b with the prepared settings; x holds the start vector. The
// BLAS library runs on one thread here: the triangular solves of a step are
// too small for its pool, whose threads would spin (system time) for no gain;
// the factorisations keep the run's BLAS threads.
void solve(MSMAT::TSPARSEMATCONTAINER& A, std::span<double> b, std::span<double> x,
           MSOLVER::TSOLVERSETTINGS& S) {
  ++g_solves;
  const MPARALLEL::TBLASTHREADS one(1);
  MSOLVER::SINGLERHS_WRAPPER(A, b, x, S);
}

}  // namespace

void M3DTEMINITIALEFIELDFROMH(M3DTEMVARIABLES::T3DTEMOPERATORS& ops, std::span<const double> d,
                              std::span<const double> w, std::span<const double> H, std::span<double> E) {
  const std::size_t nfaces = H.size();
  MARRAYS::MARRAYSCHECKANDINCALLOCREAL(static_cast<int>(nfaces), g_face_work);
  for (std::size_t f = 0; f < nfaces; ++f) g_face_work[f] = phys::kMu0 * H[f] * w[f];
  MSMAT::SMATAMULTV_VECTOR(ops.CurlT, std::span<const double>(g_face_work.data(), nfaces), E);
  for (std::size_t e = 0; e < E.size(); ++e) E[e] /= d[e];
}

TSTEPCOEFFICIENTS step_coefficients(std::span<const double> t, int n) {
  const double h = n == 1 ? t[0] : t[std::size_t(n - 1)] - t[std::size_t(n - 2)];
  if (n == 1) return {1.0 / h, 1.0 / h, 0.0};
  const double a0 = 1.0 / (kStageGamma * h);
  return {a0, a0 * (1.0 - kStageBeta), a0 * kStageBeta};
}

int substep_count(double h, double start) {
  const double limit = kSubStepRatio * start;
  int m = 1;
  while (h > m * limit && m < kMaxSubSteps) m *= 2;
  return m;
}

void substep_axis(std::span<const double> t, TSUBSTEPAXIS& ax) {
  ax.t.clear();
  ax.user.clear();
  ax.stage.clear();
  ax.state.clear();
  ax.last.resize(t.size());
  ax.cols.resize(t.size());
  int k = 0;
  for (std::size_t n = 1; n <= t.size(); ++n) {
    const double start = n == 1 ? 0.0 : t[n - 2], h = t[n - 1] - start;
    const int m = n == 1 ? 1 : substep_count(h, start);
    for (int i = 1; i <= m; ++i) {
      ax.t.push_back(i == m ? t[n - 1] : start + h * i / m);
      ax.user.push_back(i == m ? int(n) : 0);
      ax.stage.push_back(ax.t.size() > 1 ? k++ : -1);
      ax.state.push_back(i == m ? -1 : k++);
    }
    ax.last[n - 1] = ax.steps();
    ax.cols[n - 1] = k;
  }
  ax.ncols = k;
}

void matrix_step_lengths(std::span<const double> t, std::vector<double>& tau, std::vector<char>& build) {
  tau.resize(t.size());
  build.resize(t.size());
  double current = 0.0;
  for (std::size_t n = 1; n <= t.size(); ++n) {
    const double exact = 1.0 / step_coefficients(t, int(n)).a0;
    const bool fresh = n == 1 || std::abs(current - exact) > kStepTol;
    if (fresh) current = exact;
    tau[n - 1] = current;
    build[n - 1] = fresh ? 1 : 0;
  }
}

std::string time_axis_message(int nsteps, int itx, std::int64_t ncols) {
  return "3D TEM time axis of " + ffmt::I(nsteps, 6) + " steps does not fit the field store of transmitter " +
         ffmt::I(itx, 6) + " (" + ffmt::I(ncols, 6) + " columns)";
}

std::int64_t system_builds() { return g_builds; }
std::int64_t system_solves() { return g_solves; }

void M3DTEMMAKEFORWARDMATEFIELDS(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, double dt,
                                 MSMAT::TSPARSEMATCONTAINER& A, MSOLVER::TSOLVERSETTINGS& S) {
  ++g_builds;
  const std::size_t n = problem.SigmaEdges.size();
  // The conductivity diagonal, of this call's own (threads build the matrices
  // of distinct step lengths side by side).
  std::vector<double> diag(n);
  const double r = 1.0 / dt;
  for (std::size_t i = 0; i < n; ++i) diag[i] = problem.SigmaEdges[i] * r + kDiagFloor;
  MSMAT::TSPARSEMATCONTAINER Dm, T, Kc;
  MSMAT::SMATCREATEDIAGONALMATRIX(Dm, std::span<const double>(diag));
  MSMAT::SMATCREATECOPY(problem.Ops.Curl, T);
  MSMAT::SMATDMULTA(T, problem.MuInvFaces);
  MSMAT::SMATAMULTB(problem.Ops.CurlT, T, Kc);
  MSMAT::SMATASUMB(Kc, Dm, A);
  MSMAT::SMATFINALIZE(A);
  if (prepares_nothing(problem.SolverType)) return;
  MSOLVER::SETSOLVERSETTINGS(S, A, problem.SolverType, problem.NRHS, problem.Verbose);
  MSOLVER::SETSOLVERTOLERANCES(S, problem.RelTol, problem.AbsTol);
  if (problem.SolverType == MSOLVER::SolverType::Pardiso) {
    S.ReuseFactorization = true;
    return;
  }
  MSOLVER::SETSOLVERAPHISETTINGS(S, problem.BlockOverlap, problem.EntriesForSplit);
  M3DTEMSETUPPRECONDITIONEREFIELDS(problem, dt, A, S);
}

void M3DTEMSETUPPRECONDITIONEREFIELDS(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, double dt,
                                      MSMAT::TSPARSEMATCONTAINER& A, MSOLVER::TSOLVERSETTINGS& S) {
  using namespace MSMAT;
  namespace perm = MSPARSEMATRIXPERMUTATIONS;
  M3DTEMVARIABLES::T3DTEMOPERATORS& ops = problem.Ops;
  const double r = 1.0 / dt;
  // P1: node weights w = AveNodeToCell^T (CellVolume / mu0).
  const int ncells = ops.CellVolume.nRows, nnodes = ops.Grad.nCols, nedges = ops.Grad.nRows;
  std::vector<double> u(static_cast<std::size_t>(ncells), phys::kInvMu0), v(static_cast<std::size_t>(ncells)),
      w(static_cast<std::size_t>(nnodes));
  SMATAMULTV_VECTOR(ops.CellVolume, u, v);
  {
    TSPARSEMATCONTAINER nodeT;
    SMATGETTRANSPOSE(ops.AveNodeToCell, nodeT);
    SMATAMULTV_VECTOR(nodeT, v, w);
  }
  // P2: gauge term Grad diag(w) GradT.
  TSPARSEMATCONTAINER T, Gg;
  SMATCREATECOPY(ops.GradT, T);
  SMATDMULTA(T, w);
  SMATAMULTB(ops.Grad, T, Gg, true);
  // P3-P6: the blocks from the unnormalised A.
  MSOLVER::SOLVERNORMALIZEMATRIX(S, A, false);
  TSPARSEMATCONTAINER B11, B12, B21, B22, L;
  SMATASUMB(A, Gg, B11);
  SMATFINALIZE(B11);
  SMATCREATECOPY(ops.Grad, B12);
  SMATDMULTA(B12, problem.SigmaEdges);
  SMATAMULTR(B12, r);
  SMATCREATECOPY(ops.GradT, B21);
  SMATAMULTD(B21, problem.SigmaEdges);
  SMATAMULTR(B21, r);
  SMATAMULTB(ops.GradT, B12, B22, true);
  SMATCONCATENATEMATRICES({{&B11, &B12}, {&B21, &B22}}, L);
  SMATDESTROY(B11);
  SMATDESTROY(B12);
  SMATDESTROY(B21);
  SMATDESTROY(B22);
  // P7: reverse Cuthill-McKee order, computed once per problem.
  const bool reorder = aphi_reorder_active(omp_get_max_threads(), problem.Reorder);
  if (reorder) {
    if (problem.NewOrdering) {
      problem.Perm.resize(std::size_t(L.nCols));
      perm::RCMSORT(L, problem.Perm);
      problem.NewOrdering = false;
    } else {
      perm::SYMPERM(L, problem.Perm);
    }
    L.SortOnFinalize = false;
  }
  SMATFINALIZE(L);
  // P8, P9: restriction [I; GradT] with permuted rows, prolongation [I, Grad]
  // with permuted columns.
  TSPARSEMATCONTAINER I, GradTc, Gradc, R, P, tmp;
  SMATCREATEIDENTITY(I, nedges);
  SMATCREATECOPY(ops.GradT, GradTc);
  SMATCONCATENATEMATRICES({{&I}, {&GradTc}}, R);
  if (reorder) {
    perm::HALFPERM(R, tmp, problem.Perm);
    SMATCLEAR(R);
    perm::HALFPERMONLYTRANSPOSE(tmp, R);
    SMATDESTROY(tmp);
  }
  R.SortOnFinalize = false;
  SMATCREATECOPY(ops.Grad, Gradc);
  SMATCONCATENATEMATRICES({{&I, &Gradc}}, P);
  if (reorder) {
    perm::HALFPERMONLYTRANSPOSE(P, tmp);
    SMATCLEAR(P);
    perm::HALFPERM(tmp, P, problem.Perm);
    SMATDESTROY(tmp);
  }
  P.SortOnFinalize = false;
  // P10-P12.
  SMATDESTROY(I);
  SMATDESTROY(GradTc);
  SMATDESTROY(Gradc);
  MSOLVER::COMPUTE_PRECONDITION_APHISYSTEM(L, S, R, P);
  MSOLVER::SOLVERNORMALIZEMATRIX(S, A, true);
}

void M3DTEMSOLVEFORWARDEFIELDS(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, bool DerivGrid, TSTEPFACTORS* keep) {
  const int nedges = static_cast<int>(problem.SigmaEdges.size());
  const std::size_t ne = std::size_t(nedges);
  const int ntx = static_cast<int>(problem.Tx.size());
  if (ntx == 0) return;
  MARRAYS::MARRAYSCHECKANDINCALLOCREAL(nedges, g_rhs);
  const std::span<const double> sigma(problem.SigmaEdges);
  MSMAT::TSPARSEMATCONTAINER A;
  MSOLVER::TSOLVERSETTINGS S;
  MSMAT::TSPARSEMATCONTAINER* pA = &A;  // the matrix and solver data of the step
  MSOLVER::TSOLVERSETTINGS* pS = &S;
  // Internal step n of transmitter tx with the current matrix: the previous
  // field as the start vector; a two-stage step first solves its inner stage y
  // from b = a0 S e(n-1), then b = S (a1 e(n-1) + ay y).
  const TSUBSTEPAXIS& ax = g_axis;
  auto step = [&](M3DTEMVARIABLES::T3DTEMTX& tx, int n) {
    const TSTEPCOEFFICIENTS c = step_coefficients(ax.t, n);
    double* en = ax.end_of(n, tx.Ecol(2, nedges), tx.EStage.data(), ne);
    const double* e1 = n == 1 ? tx.Ecol(1, nedges)
                              : ax.end_of(n - 1, tx.Ecol(2, nedges), tx.EStage.data(), ne);
    const double* y = e1;
    if (c.two_stage()) {
      double* ys = tx.EStage.data() + std::size_t(ax.stage[std::size_t(n - 1)]) * ne;
      for (std::size_t i = 0; i < ne; ++i) {
        g_rhs[i] = sigma[i] * (c.a0 * e1[i]);
        ys[i] = e1[i];
      }
      solve(*pA, std::span<double>(g_rhs.data(), ne), std::span<double>(ys, ne), *pS);
      y = ys;
    }
    for (std::size_t i = 0; i < ne; ++i) {
      g_rhs[i] = sigma[i] * (c.a1 * e1[i] + c.ay * y[i]);
      en[i] = e1[i];
    }
    solve(*pA, std::span<double>(g_rhs.data(), ne), std::span<double>(en, ne), *pS);
  };
  auto stage_store = [&](M3DTEMVARIABLES::T3DTEMTX& tx) {
    if (tx.EStage.size() < std::size_t(ax.ncols) * ne) tx.EStage.resize(std::size_t(ax.ncols) * ne);
  };
  auto initial = [&](M3DTEMVARIABLES::T3DTEMTX& tx) {
    M3DTEMINITIALEFIELDFROMH(problem.Ops, problem.SigmaEdges, problem.MuInvFaces, tx.StaticH,
                             std::span<double>(tx.Ecol(1, nedges), ne));
  };
  if (problem.SolverType == MSOLVER::SolverType::Pardiso) {
    const std::vector<double>& t = axis_of(problem.Tx[0], DerivGrid);
    for (int k = 1; k <= ntx; ++k) check_axis_fits(problem.Tx[std::size_t(k - 1)], k, t.size(), nedges);
    substep_axis(t, g_axis);
    matrix_step_lengths(ax.t, g_tau, g_build);
    for (auto& tx : problem.Tx) {
      initial(tx);
      stage_store(tx);
    }
    // The factors of all step lengths made side by side and kept where they
    // fit (the same bits as one after the other); otherwise one at a time.
    if (keep != nullptr) keep->clear();
    TSTEPFACTORS kept;
    const bool fit = first_direct_factor(problem, 1, DerivGrid, kept);
    if (fit) direct_factors_side_by_side(problem, 1, DerivGrid, kept);
    else kept.clear();
    for (int n = 1; n <= ax.steps(); ++n) {
      const double tau = g_tau[std::size_t(n - 1)];
      if (fit) {
        const std::size_t j = std::size_t(std::find(kept.Tau.begin(), kept.Tau.end(), tau) -
                                          kept.Tau.begin());
        assert(j < kept.Tau.size());
        pA = kept.A[j].get();
        pS = kept.S[j].get();
      } else if (g_build[std::size_t(n - 1)]) {
        M3DTEMMAKEFORWARDMATEFIELDS(problem, tau, A, S);
      }
      for (auto& tx : problem.Tx) step(tx, n);
    }
    if (fit && keep != nullptr) {
      keep->take(kept);
      keep->Sigma = problem.SigmaEdges;
    }
  } else {
    for (int k = 1; k <= ntx; ++k) {
      M3DTEMVARIABLES::T3DTEMTX& tx = problem.Tx[std::size_t(k - 1)];
      const std::vector<double>& t = axis_of(tx, DerivGrid);
      check_axis_fits(tx, k, t.size(), nedges);
      substep_axis(t, g_axis);
      matrix_step_lengths(ax.t, g_tau, g_build);
      stage_store(tx);
      initial(tx);
      for (int n = 1; n <= ax.steps(); ++n) {
        if (g_build[std::size_t(n - 1)])
          M3DTEMMAKEFORWARDMATEFIELDS(problem, g_tau[std::size_t(n - 1)], A, S);
        step(tx, n);
      }
    }
  }
  MSMAT::SMATDESTROY(A);
  MSOLVER::FREESOLVERSETTINGS(S);
}

namespace {

// Zeroes the adjoint fields (nt user columns) and the internal columns of ax in
// stage; returns the last user step with a nonzero source (0: none).
int adjoint_start(std::span<const double> source, std::span<double> adjoint, std::span<double> stage,
                  std::size_t ne, int nt, const TSUBSTEPAXIS& ax) {
  assert(source.size() >= ne * std::size_t(nt) && adjoint.size() >= ne * std::size_t(nt));
  assert(stage.size() >= std::size_t(ax.ncols) * ne);
  std::fill(adjoint.begin(), adjoint.begin() + std::ptrdiff_t(ne * std::size_t(nt)), 0.0);
  std::fill(stage.begin(), stage.begin() + std::ptrdiff_t(std::size_t(ax.ncols) * ne), 0.0);
  for (int n = nt; n >= 1; --n) {
    const double* s = source.data() + std::size_t(n - 1) * ne;
    for (std::size_t i = 0; i < ne; ++i)
      if (!(s[i] == 0.0)) return n;
  }
  return 0;
}

// The adjoint recursion of the header from user step last down: matrix(tau)
// gives the matrix and solver data of a matrix step length (asked again only
// where it changes), solve(A, S, b, x) solves with them; rhs holds ne values.
template <class Matrix, class Solve>
void adjoint_recursion(std::span<const double> sigma, const TSUBSTEPAXIS& ax, const std::vector<double>& tau,
                       int last, std::span<const double> source, std::span<double> adjoint,
                       std::span<double> stage, double* rhs, Matrix&& matrix, Solve&& solve) {
  const std::size_t ne = sigma.size();
  MSMAT::TSPARSEMATCONTAINER* pA = nullptr;
  MSOLVER::TSOLVERSETTINGS* pS = nullptr;
  double tau_a = 0.0;
  const int nint = ax.steps(), jlast = ax.last[std::size_t(last - 1)];
  for (int n = jlast; n >= 1; --n) {
    const double t = tau[std::size_t(n - 1)];
    if (n == jlast || t != tau_a) {
      tau_a = t;
      std::tie(pA, pS) = matrix(t);
    }
    const int u = ax.user[std::size_t(n - 1)];
    const double* s = u > 0 ? source.data() + std::size_t(u - 1) * ne : nullptr;
    double* ln = ax.end_of(n, adjoint.data(), stage.data(), ne);
    // l(n+1) and v(n+1) of internal step n + 1 (zero beyond the axis).
    TSTEPCOEFFICIENTS next;
    if (n < nint) next = step_coefficients(ax.t, n + 1);
    const double a1 = next.a1, a0v = next.two_stage() ? next.a0 : 0.0;
    const double* l1 = n < nint ? ax.end_of(n + 1, adjoint.data(), stage.data(), ne) : ln;
    const double* v1 = next.two_stage() ? stage.data() + std::size_t(ax.stage[std::size_t(n)]) * ne : ln;
    for (std::size_t i = 0; i < ne; ++i) {
      rhs[i] = (s ? s[i] : 0.0) + sigma[i] * (a1 * l1[i] + a0v * v1[i]);
      ln[i] = n < nint ? l1[i] : 0.0;
    }
    solve(*pA, *pS, std::span<double>(rhs, ne), std::span<double>(ln, ne));
    const TSTEPCOEFFICIENTS c = step_coefficients(ax.t, n);
    if (c.two_stage()) {
      double* vn = stage.data() + std::size_t(ax.stage[std::size_t(n - 1)]) * ne;
      for (std::size_t i = 0; i < ne; ++i) {
        rhs[i] = sigma[i] * (c.ay * ln[i]);
        vn[i] = ln[i];
      }
      solve(*pA, *pS, std::span<double>(rhs, ne), std::span<double>(vn, ne));
    }
  }
}

// The matrix and solver data of the matrix step length tau in factors, made
// there when absent.
std::pair<MSMAT::TSPARSEMATCONTAINER*, MSOLVER::TSOLVERSETTINGS*> held_or_made(
    M3DTEMVARIABLES::T3DTEMPROBLEM& problem, double tau, TSTEPFACTORS& factors) {
  for (std::size_t j = 0; j < factors.Tau.size(); ++j)
    if (factors.Tau[j] == tau) return {factors.A[j].get(), factors.S[j].get()};
  factors.Tau.push_back(tau);
  factors.A.push_back(std::make_unique<MSMAT::TSPARSEMATCONTAINER>());
  factors.S.push_back(std::make_unique<MSOLVER::TSOLVERSETTINGS>());
  MSMAT::TSPARSEMATCONTAINER& A = *factors.A.back();
  MSOLVER::TSOLVERSETTINGS& S = *factors.S.back();
  M3DTEMMAKEFORWARDMATEFIELDS(problem, tau, A, S);
  MSOLVER::SETSOLVERTOLERANCES(S, problem.DerivRelTol, problem.AbsTol);
  return {&A, &S};
}

}  // namespace

void M3DTEMSOLVEBACKWARDSEFIELDS(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx,
                                 std::span<const double> source, std::span<double> adjoint, bool DerivGrid,
                                 std::span<double> stage, TSTEPFACTORS* shared) {
  const M3DTEMVARIABLES::T3DTEMTX& tx = problem.Tx[std::size_t(itx - 1)];
  const std::vector<double>& t = axis_of(tx, DerivGrid);
  const int nt = static_cast<int>(t.size());
  const int nedges = static_cast<int>(problem.SigmaEdges.size());
  const std::size_t ne = std::size_t(nedges);
  substep_axis(t, g_axis);
  const TSUBSTEPAXIS& ax = g_axis;
  if (stage.empty()) {
    MARRAYS::MARRAYSCHECKANDINCALLOCREAL(ax.ncols * nedges, g_stage_adj);
    stage = std::span<double>(g_stage_adj.data(), std::size_t(ax.ncols) * ne);
  }
  const int last = adjoint_start(source, adjoint, stage, ne, nt, ax);
  if (last == 0) return;
  MARRAYS::MARRAYSCHECKANDINCALLOCREAL(nedges, g_rhs);
  matrix_step_lengths(ax.t, g_tau, g_build);
  // Without a shared set, one matrix and solver record is remade at every
  // step length (a direct factor keeps its analysis).
  MSMAT::TSPARSEMATCONTAINER own_A;
  MSOLVER::TSOLVERSETTINGS own_S;
  const auto matrix = [&](double tau) {
    if (shared != nullptr) return held_or_made(problem, tau, *shared);
    M3DTEMMAKEFORWARDMATEFIELDS(problem, tau, own_A, own_S);
    MSOLVER::SETSOLVERTOLERANCES(own_S, problem.DerivRelTol, problem.AbsTol);
    return std::pair{&own_A, &own_S};
  };
  adjoint_recursion(problem.SigmaEdges, ax, g_tau, last, source, adjoint, stage, g_rhs.data(), matrix,
                    [](MSMAT::TSPARSEMATCONTAINER& A, MSOLVER::TSOLVERSETTINGS& S, std::span<double> b,
                       std::span<double> x) { solve(A, b, x, S); });
  MSMAT::SMATDESTROY(own_A);
  MSOLVER::FREESOLVERSETTINGS(own_S);
}

void M3DTEMPREPARESTEPFACTORS(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx, bool DerivGrid,
                              TSTEPFACTORS& factors) {
  TSUBSTEPAXIS ax;
  substep_axis(axis_of(problem.Tx[std::size_t(itx - 1)], DerivGrid), ax);
  std::vector<double> tau;
  std::vector<char> build;
  matrix_step_lengths(ax.t, tau, build);
  for (int n = ax.steps(); n >= 1; --n) held_or_made(problem, tau[std::size_t(n - 1)], factors);
}

void M3DTEMSOLVEBACKWARDSEFIELDS(const M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx,
                                 std::span<const double> source, std::span<double> adjoint, bool DerivGrid,
                                 std::span<double> stage, const TSTEPFACTORS& factors, TADJOINTWORK& work) {
  const M3DTEMVARIABLES::T3DTEMTX& tx = problem.Tx[std::size_t(itx - 1)];
  const std::vector<double>& t = axis_of(tx, DerivGrid);
  const int nt = static_cast<int>(t.size());
  const std::size_t ne = problem.SigmaEdges.size();
  substep_axis(t, work.Axis);
  const int last = adjoint_start(source, adjoint, stage, ne, nt, work.Axis);
  if (last == 0) return;
  if (work.Rhs.size() < ne) work.Rhs.resize(ne);
  matrix_step_lengths(work.Axis.t, work.Tau, work.Build);
  const auto matrix = [&](double tau) {
    for (std::size_t j = 0; j < factors.Tau.size(); ++j)
      if (factors.Tau[j] == tau) return std::pair{factors.A[j].get(), factors.S[j].get()};
    MERROR::FATALEXIT("3D TEM adjoint stepping: no matrix of step length " + ffmt::ES(tau, 12, 4) +
                      " s prepared");
  };
  adjoint_recursion(problem.SigmaEdges, work.Axis, work.Tau, last, source, adjoint, stage, work.Rhs.data(),
                    matrix,
                    [&work](MSMAT::TSPARSEMATCONTAINER& A, const MSOLVER::TSOLVERSETTINGS& S,
                            std::span<double> b, std::span<double> x) {
                      g_solves.fetch_add(1, std::memory_order_relaxed);
                      MSOLVER::SINGLERHS_WRAPPER(A, b, x, S, work.Solve);
                    });
}

namespace {

// The distinct matrix step lengths of transmitter itx's axis in the order in
// which the adjoint stepping meets them (from the last step down).
std::vector<double> distinct_step_lengths(const M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx,
                                          bool DerivGrid) {
  TSUBSTEPAXIS ax;
  substep_axis(axis_of(problem.Tx[std::size_t(itx - 1)], DerivGrid), ax);
  std::vector<double> tau, order;
  std::vector<char> build;
  matrix_step_lengths(ax.t, tau, build);
  for (int n = ax.steps(); n >= 1; --n)
    if (std::find(order.begin(), order.end(), tau[std::size_t(n - 1)]) == order.end())
      order.push_back(tau[std::size_t(n - 1)]);
  return order;
}

// The calling thread and the BLAS library on one thread for the guard's life.
class TONETHREAD {
 public:
  TONETHREAD() : saved_(omp_get_max_threads()), blas_(1) { omp_set_num_threads(1); }
  ~TONETHREAD() { omp_set_num_threads(saved_); }
  TONETHREAD(const TONETHREAD&) = delete;
  TONETHREAD& operator=(const TONETHREAD&) = delete;

 private:
  int saved_;
  MPARALLEL::TBLASTHREADS blas_;
};

}  // namespace

bool first_direct_factor(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx, bool DerivGrid,
                         TSTEPFACTORS& factors) {
  const std::vector<double> tau = distinct_step_lengths(problem, itx, DerivGrid);
  if (tau.empty()) return true;
  {
    const TONETHREAD one;
    held_or_made(problem, tau.front(), factors);
  }
  const MSMAT::TSPARSEMATCONTAINER& A = *factors.A.front();
  const MSOLVER::TSOLVERSETTINGS& S = *factors.S.front();
  const double factor = S.PardisoHandle.empty() ? 0.0 : MDIRECTSOLVER::factor_bytes(S.PardisoHandle.data());
  const double matrix = double(A.Values.size()) * double(sizeof(double) + sizeof(int)) +
                        double(A.RowIdx.size()) * sizeof(int);
  const double bytes = double(tau.size() - 1) * (factor + matrix);
  const MARRAYS::MemoryBounds b = MARRAYS::memory_bounds();
  const MARRAYS::MemoryBound tight = MARRAYS::tightest_bound(b);
  return bytes <= 0.25 * b.physical &&
         (tight.kind == MARRAYS::MemoryBound::None || bytes <= 0.5 * tight.room);
}

std::size_t direct_factor_slots(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx, bool DerivGrid,
                                TSTEPFACTORS& factors) {
  const std::size_t first = factors.Tau.size();
  if (first == 0) return first;
  const MSOLVER::TSOLVERSETTINGS& model = *factors.S.front();
  for (const double tau : distinct_step_lengths(problem, itx, DerivGrid)) {
    if (std::find(factors.Tau.begin(), factors.Tau.end(), tau) != factors.Tau.end()) continue;
    factors.Tau.push_back(tau);
    factors.A.push_back(std::make_unique<MSMAT::TSPARSEMATCONTAINER>());
    factors.S.push_back(std::make_unique<MSOLVER::TSOLVERSETTINGS>());
    MSOLVER::TSOLVERSETTINGS& S = *factors.S.back();
    S.PardisoHandle.assign(model.PardisoHandle.size(), nullptr);
    int error = 0;
    if (MDIRECTSOLVER::copy_analysis(model.PardisoHandle.data(), S.PardisoHandle.data(), error))
      S.ReuseFactorization = true;
    else if (error == MDIRECTSOLVER::kStatusNoMemory)
      out_of_memory::exit("copying the direct solver's analysis of the system of " +
                          std::to_string(factors.A.front()->nRows) + " unknowns");
  }
  return first;
}

void make_direct_factor(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, TSTEPFACTORS& factors, std::size_t j) {
  MSOLVER::TSOLVERSETTINGS& S = *factors.S[j];
  M3DTEMMAKEFORWARDMATEFIELDS(problem, factors.Tau[j], *factors.A[j], S);
  MSOLVER::SETSOLVERTOLERANCES(S, problem.DerivRelTol, problem.AbsTol);
}

void direct_factors_side_by_side(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx, bool DerivGrid,
                                 TSTEPFACTORS& factors) {
  const std::ptrdiff_t first = std::ptrdiff_t(direct_factor_slots(problem, itx, DerivGrid, factors));
  const std::ptrdiff_t slots = std::ptrdiff_t(factors.Tau.size());
  if (slots - first < 1) return;
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  const MPARALLEL::TTHREADMODEGUARD team(1);
  const MPARALLEL::TBLASTHREADS blas(1);
#pragma omp parallel for schedule(dynamic, 1) if (team.parallel())
  for (std::ptrdiff_t j = first; j < slots; ++j) {
    if (failed) continue;
    try {
      make_direct_factor(problem, factors, std::size_t(j));
    } catch (...) {
#pragma omp critical(tem3d_factor_failure)
      if (!failure) failure = std::current_exception();
      failed = true;
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void TSTEPFACTORS::take(TSTEPFACTORS& other) {
  clear();
  Tau.swap(other.Tau);
  A.swap(other.A);
  S.swap(other.S);
  Sigma.swap(other.Sigma);
}

bool holds_step_lengths(const M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx, bool DerivGrid,
                        const TSTEPFACTORS& factors) {
  if (factors.Tau.empty()) return false;
  const std::vector<double> tau = distinct_step_lengths(problem, itx, DerivGrid);
  return std::all_of(tau.begin(), tau.end(), [&factors](double t) {
    return std::find(factors.Tau.begin(), factors.Tau.end(), t) != factors.Tau.end();
  });
}

void TSTEPFACTORS::clear() {
  for (auto& a : A)
    if (a) MSMAT::SMATDESTROY(*a);
  for (auto& s : S)
    if (s) MSOLVER::FREESOLVERSETTINGS(*s);
  Tau.clear();
  A.clear();
  S.clear();
  Sigma.clear();
}

bool step_factors_fit(const M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx, bool DerivGrid) {
  const M3DTEMVARIABLES::T3DTEMTX& tx = problem.Tx[std::size_t(itx - 1)];
  TSUBSTEPAXIS ax;
  substep_axis(axis_of(tx, DerivGrid), ax);
  std::vector<double> tau;
  std::vector<char> build;
  matrix_step_lengths(ax.t, tau, build);
  std::sort(tau.begin(), tau.end());
  const double distinct = double(std::unique(tau.begin(), tau.end()) - tau.begin());
  // The curl-curl matrix: at most 33 entries per edge (value and column index);
  // a direct factor 40 times that, the A-Phi preconditioner 3 times (its system
  // on edges and nodes, 1.7 times the matrix, restriction and prolongation).
  const double entries = 33.0 * double(problem.SigmaEdges.size());
  const double copies = problem.SolverType == MSOLVER::SolverType::Pardiso ? 41.0 : 4.0;
  const double bytes = distinct * copies * entries * double(sizeof(double) + sizeof(int));
  const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
  return pages > 0 && size > 0 && bytes <= 0.25 * double(pages) * double(size);
}

}  // namespace M3DTEMRESP
