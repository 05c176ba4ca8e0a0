// MSOLVER: the one entry of every solve (scaling, dispatch, dense fallback) and
// the solver report.
#include <omp.h>

#include <mutex>
#include <string>
#include <string_view>

#include "driver/clocks.hpp"
#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "driver/units.hpp"
#include "sparse/direct_solver.hpp"
#include "sparse/msolver.hpp"
#include "sparse/msolver_internal.hpp"

namespace MSOLVER {

namespace {

// The callers depend on this never returning: the group of case labels that ends in it has no
// break and would otherwise run on into the direct solve.
[[noreturn]] void not_implemented(int type) {
  MERROR::FATALEXIT("Solvertype " + std::to_string(type) + " not implemented", 1);
}

// SETSOLVERSETTINGS clears Prepared before it builds the factors and sets it once they stand, so a
// record that passes has its scaling vectors and factors. Both wrappers test it before they touch
// b or x.
void require_prepared(const TSOLVERSETTINGS& S) {
  if (!S.Prepared)
    MERROR::FATALEXIT(
        "Critical error! Solversettings not set, make sure SetSolverSettings is called before "
        "running the solver",
        1);
}

// The diagonally scaled system of the preparation (when it asks for one): b and
// the start x into it, and back after the solve.
void to_normalised(std::span<double> b, std::span<double> x, const TSOLVERSETTINGS& S, int n) {
  if (!S.Normalise) return;
  // The preparation scaled A on both sides by InvSqrtDiag, so b takes the same factor and the
  // unknown the opposite one. For one row with A = 4 and b = 8, SqrtDiag is 2: the scaled system
  // reads 1 * y = 4, and from_normalised turns y = 4 into x = 2. Only the first n entries are
  // scaled; the direct type, which takes stacked vectors, is prepared with Normalise off.
  for (int i = 0; i < n; ++i) {
    b[i] *= S.InvSqrtDiag[i];
    x[i] *= S.SqrtDiag[i];
  }
}

// Each vector gets the reciprocal of its factor in to_normalised. Undoing b as well hands the
// caller's right-hand side back in its own scale, up to rounding.
void from_normalised(std::span<double> b, std::span<double> x, const TSOLVERSETTINGS& S, int n) {
  if (!S.Normalise) return;
  for (int i = 0; i < n; ++i) {
    x[i] *= S.InvSqrtDiag[i];
    b[i] *= S.SqrtDiag[i];
  }
}

// Solve with the factor of the preparation; nRHS stacked vectors in b and x.
void direct_solve(MSMAT::TSPARSEMATCONTAINER& A, std::span<double> b, std::span<double> x,
                  TSOLVERSETTINGS& S) {
  // Phase 33 solves with the factor already in the handle. A must still be the matrix the
  // preparation left, which for a symmetric system is its upper triangle.
  S.PardisoPhase = 33;
  int error = 0;
  MDIRECTSOLVER::PARDISO(S.PardisoHandle.empty() ? nullptr : S.PardisoHandle.data(), S.PardisoMaxFct,
                         S.PardisoMNum, S.PardisoMType, S.PardisoPhase, A.nRows, A.Values.data(),
                         A.RowIdx.data(), A.ColIdx.data(), S.PardisoPerm.data(), S.nRHS,
                         S.PardisoIparm.data(), S.PardisoMsgLvl, b.data(), x.data(), error);
  // A failed solve does not end the run here; it goes on as not converged, and the caller finally
  // sees Iterations = -1.
  S.Converged = error == 0;
  S.Iterations = 1;
}

}  // namespace

// The outcome is written into S itself, so one record serves one solve at a time; the overload
// with a TSOLVESTATE is for threads that share a record.
void SINGLERHS_WRAPPER(MSMAT::TSPARSEMATCONTAINER& A, std::span<double> b, std::span<double> x,
                       TSOLVERSETTINGS& S) {
  const MPARALLEL::TTHREADMODEGUARD threads(2);
  const double t0 = RUNCLOCK();
  require_prepared(S);
  const int n = A.nRows;
  to_normalised(b, x, S, n);
  // Cleared before the dispatch, so a type that solves nothing is reported as not converged
  // instead of keeping the result of an earlier solve.
  S.Converged = false;
  switch (S.SolverType) {
    case SolverType::Dense: SINGLERHS_DENSE(A, b, x, S); break;
    // Types without a solver of their own end the run rather than return an
    // untouched x that reads like a result.
    case SolverType::NotImplemented2:
    case SolverType::NotImplemented3:
    case SolverType::PardisoSplit:  // no preparation factorises it
    case SolverType::CG21:          // no preconditioner is ever built for these
    case SolverType::CG24: not_implemented(S.SolverType);
    case SolverType::Pardiso: direct_solve(A, b, x, S); break;
    case SolverType::BlockGaussSeidel:
    case SolverType::BlockLUT:
    case SolverType::APhi:
      SINGLERHS(A, b, x, S);
      // b, x and A are all still in the scaled form here, so the dense solve works on the same
      // system and the one from_normalised below serves both paths.
      if (!S.Converged && n <= kDenseFallbackMaxRows) {
        S.Iterations = detail::kDenseFallbackMarker;
        SINGLERHS_DENSE(A, b, x, S);
      }
      break;
    case SolverType::Paralution: MERROR::FATALEXIT("Paralution not linked into program", 1);
    default: break;  // 12, 13 and unknown codes: nothing is solved
  }
  from_normalised(b, x, S, n);
  S.SolveTime = RUNCLOCK() - t0;
  PRINTSOLVEROUTPUT(A, S);
  // The sign is turned only after the report, which prints the plain count: 500 steps without
  // convergence come back as -500. A count of 0 carries no sign, so Converged is the dependable
  // test.
  if (!S.Converged) S.Iterations = -S.Iterations;
}

namespace {

// The figures of one solve that the report prints besides the record's settings.
struct TOUTCOME {
  bool Converged;
  int Iterations;
  double SolveTime;
  double RelResidual;
};

// Declared ahead because the overload below calls it before its definition.
void report(const MSMAT::TSPARSEMATCONTAINER& A, const TSOLVERSETTINGS& S, const TOUTCOME& o);

// Keeps the report lines of one solve together when threads solve side by side.
std::mutex g_report_mutex;

}  // namespace

// S is read only here and everything a solve produces goes to W, so threads can share one prepared
// record as long as each brings its own W, b and x.
void SINGLERHS_WRAPPER(MSMAT::TSPARSEMATCONTAINER& A, std::span<double> b, std::span<double> x,
                       const TSOLVERSETTINGS& S, TSOLVESTATE& W) {
  const MPARALLEL::TTHREADMODEGUARD threads(2);
  const double t0 = RUNCLOCK();
  require_prepared(S);
  // A direct factor has its own test because it also depends on the record, not just on the type.
  // A type that passes neither test ends the run before b and x are scaled.
  const bool direct = factor_solves_side_by_side(S);
  if (!direct && !solves_side_by_side(S.SolverType))
    MERROR::FATALEXIT("Solvertype " + std::to_string(S.SolverType) + " does not solve side by side", 1);
  const int n = A.nRows;
  to_normalised(b, x, S, n);
  if (direct) {
    // Created at the first direct solve and kept in W, so later solves with the same W reuse it.
    if (!W.Direct) W.Direct = std::make_unique<MDIRECTSOLVER::TSOLVEWORK>();
    int error = 0;
    MDIRECTSOLVER::solve_with(S.PardisoHandle.data(), *W.Direct, n, S.nRHS, b.data(), x.data(), error);
    W.Converged = error == 0;
    W.Iterations = 1;
  } else {
    SINGLERHS(A, b, x, S, W);
  }
  // Only the iterative types fall back to the dense solve; a failed direct solve stays failed.
  if (!direct && !W.Converged && n <= kDenseFallbackMaxRows) {
    // The dense solve's outcome on a record of this thread's own.
    TSOLVERSETTINGS dense;
    dense.Iterations = detail::kDenseFallbackMarker;
    SINGLERHS_DENSE(A, b, x, dense);
    W.Converged = dense.Converged;
    W.Iterations = dense.Iterations;
  }
  from_normalised(b, x, S, n);
  W.SolveTime = RUNCLOCK() - t0;
  // A converged solve at Verbose 0 would print nothing, so it skips the report and does not wait
  // for the lock.
  if (S.Verbose >= 1 || !W.Converged) {
    const std::lock_guard<std::mutex> lock(g_report_mutex);
    report(A, S, {W.Converged, W.Iterations, W.SolveTime, W.RelResidual});
  }
  if (!W.Converged) W.Iterations = -W.Iterations;
}

namespace {

std::string_view type_line(int type) {
  switch (type) {
    case SolverType::Dense: return "Solvertype: Dense";
    case SolverType::Pardiso: return "Solvertype: Pardiso";
    case SolverType::BlockGaussSeidel: return "Solvertype: Block-Gauss-Seidel";
    case SolverType::BlockLUT: return "Solvertype: Block-LUT";
    case SolverType::APhi: return "Solvertype: Gauss-Seidel,APhi preconditioner";
    case SolverType::Paralution: return "Solvertype: PARALUTION";
    default: return "Solvertype: Not implemented";
  }
}

}  // namespace

void PRINTSOLVEROUTPUT(const MSMAT::TSPARSEMATCONTAINER& A, const TSOLVERSETTINGS& S) {
  report(A, S, {S.Converged, S.Iterations, S.SolveTime, S.RelResidual});
}

namespace {

void report(const MSMAT::TSPARSEMATCONTAINER& A, const TSOLVERSETTINGS& S, const TOUTCOME& o) {
  if (!S.Prepared) MERROR::FATALEXIT("Error! Solversettings not set", 1);
  const int threads = omp_get_max_threads();
  // The report goes to the log file when that is open and to the console otherwise.
  const int unit = units::is_open(MERROR::kLogFileUnit) ? MERROR::kLogFileUnit : units::kConsole;
  const auto text = [unit](std::string_view s) { units::write_line(unit, ffmt::list_item(s)); };
  const auto item = [unit](std::string_view label, auto value) {
    units::write_line(unit, ffmt::list_item(label) + ffmt::list_item(value));
  };

  if (S.Verbose >= 1) text(type_line(S.SolverType));
  // A converged solve at Verbose 1 prints its type line alone. A failed one prints the figures at
  // any level, at Verbose 0 without the type line.
  if (o.Converged && S.Verbose <= 1) return;
  if (!o.Converged) {
    text("****Convergence not reached, system not solved!****");
    // A count other than MaxIter means the solve stopped early: 120 of 500 prints the hint, 500 of
    // 500 does not. The comparison needs the positive count, which is why the wrappers negate it
    // after reporting.
    if (S.MaxIter != o.Iterations)
      text("Steplimit was reached, consider setting a smaller steplimit to reach convergence");
  }
  item("Max iterations allowed:", S.MaxIter);
  item("Number of iterations run:", o.Iterations);
  item("DiagDom:", S.DiagDom);
  item("Max number of precondition elements in L/U:", S.LUTFill);
  item("Factorization time:", S.FactorTime);
  item("Forward/Backward - Substitution time:", o.SolveTime);
  // The factorisation time belongs to the preparation, so every solve that reuses the factor shows
  // it again in its total.
  item("Total Solver time:", o.SolveTime + S.FactorTime);
  item("Number of Rows:", A.nRows);
  item("Number of Elements:", int(A.nnz));
  item("Relative Residual error", o.RelResidual);
  item("Steplimit", S.StepLimit);
  if (S.Verbose < 2) return;
  item("IsComplex", S.IsComplex);
  item("Absolute tolerance before convergence", S.AbsTol);
  item("Relative tolerance before convergence", S.RelTol);
  item("Threads used=", threads);
  // The spread over several right-hand sides is printed only from Verbose 3 on, and only when
  // there are at least two of them.
  if (S.Verbose < 3 || S.nRHS < 2) return;
  item("Average Iterations used :", S.AvgIterations);
  item("Minimum iterations used", S.MinIterations);
  item("Maximum iterations used", S.MaxIterationsUsed);
  item("Minimum Absolute Residual error", S.MinAbsResidual);
  item("Maximum Absolute Residual error", S.MaxAbsResidual);
  item("Minimum Relative Residual error", S.MinRelResidual);
  item("Maximum Relative Residual error", S.MaxRelResidual);
}

}  // namespace

}  // namespace MSOLVER
