// MSOLVER preconditioned conjugate gradients and their vector kernel.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "driver/mparallel.hpp"
#include "sparse/msmat_internal.hpp"
#include "sparse/msolver.hpp"

namespace MSOLVER {

namespace {

// In the order of the rows, whatever the thread count: the BLAS dot product
// splits long vectors over its threads, and its partial sums would make the
// iterates (and the step where the iteration stops) depend on that count.
double dot(int n, const double* x, const double* y) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += x[i] * y[i];
  return s;
}

// Runs op once for each index 0 .. n-1, threaded only if parallel exceeds 1 and STARTOPENMP grants
// a region. The iterations may run in any order, so op(i) must touch nothing that another index
// writes.
template <class Op>
void elementwise(int parallel, int n, Op op) {
  if (parallel > 1) {
    const bool region = MPARALLEL::STARTOPENMP(2);
#pragma omp parallel for schedule(static) if (region)
    for (int i = 0; i < n; ++i) op(i);
  } else {
    for (int i = 0; i < n; ++i) op(i);
  }
}

}  // namespace

// Vector kernel of the iteration, selected by Operation; a code outside 0 .. 4 changes nothing.
// Only operation 4 reads t and writes w, so the other calls can leave both out.
void VECTORADDITION(int Operation, int Parallel, int n, std::span<double> y, std::span<const double> s,
                    double a, std::span<double> w, std::span<const double> t) {
  double* yp = y.data();
  const double* sp = s.data();
  switch (Operation) {
    case 0: elementwise(Parallel, n, [=](int i) { yp[i] = sp[i]; }); break;
    // With A x already in y and b in s, this leaves the residual b - A x in y.
    case 1: elementwise(Parallel, n, [=](int i) { yp[i] = sp[i] - yp[i]; }); break;
    case 2: elementwise(Parallel, n, [=](int i) { yp[i] += a * sp[i]; }); break;
    case 3: elementwise(Parallel, n, [=](int i) { yp[i] = a * yp[i] + sp[i]; }); break;
    case 4: {
      double* wp = w.data();
      const double* tp = t.data();
      elementwise(Parallel, n, [=](int i) {
        yp[i] += a * sp[i];
        wp[i] -= a * tp[i];
      });
      break;
    }
    default: break;
  }
}

void SINGLERHS(MSMAT::TSPARSEMATCONTAINER& A, std::span<const double> b, std::span<double> x,
               TSOLVERSETTINGS& S) {
  // The record's own A-Phi work serves its solves; the outcome goes back into it.
  TSOLVESTATE W;
  // Swapping lends the buffers without copying them; the second swap hands them back, grown if
  // need be, for the next solve.
  std::swap(W.APhiWork, S.APhiWork);
  SINGLERHS(A, b, x, std::as_const(S), W);
  std::swap(W.APhiWork, S.APhiWork);
  // Converged is only ever raised here: after a failed solve S keeps the flag it came in with,
  // while W.Converged holds the outcome of this solve.
  if (W.Converged) S.Converged = true;
  S.Iterations = W.Iterations;
  S.AbsResidual = W.AbsResidual;
  S.RelResidual = W.RelResidual;
}

// Preconditioned conjugate gradients for A x = b. On entry x is the start vector; on return it is
// the solution if W.Converged is set, otherwise the start vector again. S is only read, and
// everything that changes lives in W.
void SINGLERHS(MSMAT::TSPARSEMATCONTAINER& A, std::span<const double> b, std::span<double> x,
               const TSOLVERSETTINGS& S, TSOLVESTATE& W) {
  const int n = A.nRows;
  const auto grow = [](auto& v, int m) {
    // Buffers only grow, so after a larger system they are longer than n; hence the spans below
    // are cut to n explicitly.
    if (v.size() < std::size_t(m)) MSMAT::detail::resize_array(v, m);
  };
  for (auto* v : {&W.R, &W.Z, &W.P, &W.Q, &W.Previous, &W.Start}) grow(*v, n);
  const std::span<double> r(W.R.data(), std::size_t(n)), z(W.Z.data(), std::size_t(n)),
      p(W.P.data(), std::size_t(n)), q(W.Q.data(), std::size_t(n));
  double* const previous = W.Previous.data();
  std::copy_n(x.begin(), n, previous);
  std::copy_n(x.begin(), n, W.Start.begin());
  W.Converged = false;

  MSMAT::SMATAMULTV_VECTOR(A, x, r);
  VECTORADDITION(1, 1, n, r, b);

  double rnorm = std::sqrt(dot(n, r.data(), r.data()));
  double xnorm = std::sqrt(dot(n, x.data(), x.data()));
  // For a zero start vector this is infinite, or NaN if the residual is zero too; neither passes
  // the relative test, so AbsTol decides.
  double rel = rnorm / xnorm;
  // A start vector that already solves the system needs no step (a step from a
  // zero residual would divide 0 by 0).
  const auto converged = [&] { return rel <= S.RelTol || rnorm <= S.AbsTol; };
  int k = 0;
  if (converged()) {
    W.Converged = true;
  } else if (S.MaxIter >= 1) {
    // The preconditioners' matrices of a prepared record are finalised: the
    // accessors below only read them.
    auto& aphi = const_cast<MSMAT::TSPARSEMATCONTAINER&>(S.APhiMatrix);
    const bool is_bsor = S.SolverType == SolverType::BlockGaussSeidel;
    if (is_bsor) {
      grow(W.DiagIdx, n);
      grow(W.InvDiag, n);
      grow(W.BlockRange, n);
      MSMAT::SMATGETDIAGIDX_TYPE(A, std::span<int>(W.DiagIdx.data(), std::size_t(n)));
      MSMAT::SMATGETINVDIAG_REAL(A, std::span<double>(W.InvDiag.data(), std::size_t(n)));
      MSMAT::SMATGETBLOCKROWIDX(A, S.Blocks,
                                std::span<std::array<int, 2>>(W.BlockRange.data(), std::size_t(n)));
    }
    // A-Phi: the diagonal of the A-Phi matrix, whose order sizes the arrays.
    const bool is_aphi = S.SolverType == SolverType::APhi;
    const int na = is_aphi ? aphi.nRows : n;
    if (is_aphi) {
      grow(W.DiagIdx, na);
      grow(W.InvDiag, na);
      MSMAT::SMATGETDIAGIDX_TYPE(aphi, std::span<int>(W.DiagIdx.data(), std::size_t(na)));
      MSMAT::SMATGETINVDIAG_REAL(aphi, std::span<double>(W.InvDiag.data(), std::size_t(na)));
    }
    // Both spans stay empty for solver types that use no diagonal.
    const std::span<const int> diag(W.DiagIdx.data(), std::size_t(is_aphi || is_bsor ? na : 0));
    const std::span<const double> inv(W.InvDiag.data(), diag.size());
    const auto precondition = [&] {
      if (is_aphi)
        APPLY_PRECONDITION_BSOR_APHISYSTEM_REAL_WITH_OVERLAP(
            aphi.ColIdx, aphi.RowIdx, aphi.Values, diag, inv, r, z, S.Blocks,
            const_cast<MSMAT::TSPARSEMATCONTAINER&>(S.APhiRestriction),
            const_cast<MSMAT::TSPARSEMATCONTAINER&>(S.APhiProlongation), W.APhiWork);
      else if (is_bsor)
        APPLY_BPRECONDITION_BSOR(A.ColIdx, A.Values,
                                 std::span<const std::array<int, 2>>(W.BlockRange.data(), std::size_t(n)),
                                 diag, inv, r, z, S.Blocks);
      else if (S.SolverType == SolverType::BlockLUT)
        APPLY_BPRECONDITION_BLUT(S.Blocks, r, z, S.BLUTValues, S.BLUTColIdx, S.BLUTDiagPtr);
    };
    precondition();
    VECTORADDITION(0, 1, n, p, z);
    for (k = 1; k <= S.MaxIter; ++k) {
      MSMAT::SMATAMULTV_VECTOR(A, p, q);
      // Taken before r and z are overwritten, since beta below needs the old product as its
      // denominator.
      const double rz = dot(n, r.data(), z.data());
      const double alpha = rz / dot(n, q.data(), p.data());
      // One pass updates both vectors: x += alpha p and r -= alpha q. The residual is thus carried
      // along by recurrence, not recomputed as b - A x.
      VECTORADDITION(4, 1, n, x, p, alpha, r, q);
      precondition();
      const double beta = dot(n, r.data(), z.data()) / rz;
      VECTORADDITION(3, 1, n, p, z, beta);
      rnorm = std::sqrt(dot(n, r.data(), r.data()));
      xnorm = std::sqrt(dot(n, x.data(), x.data()));
      rel = rnorm / xnorm;
      if (converged()) {
        W.Converged = true;
        break;
      }
      // Stagnation test: stop once no entry has moved by more than StepLimit times the norm of x
      // since the previous step. With StepLimit 1e-6 and norm 10, a change above 1e-5 keeps the
      // loop going. This exit leaves Converged false. NaN iterates also end here, as their
      // comparisons are false.
      if (S.StepLimit > 0.0) {
        bool moved = false;
        for (int i = 0; i < n && !moved; ++i) moved = std::abs(x[i] - previous[i]) / xnorm > S.StepLimit;
        if (!moved) break;
        std::copy_n(x.begin(), n, previous);
      }
    }
    // A loop that runs out leaves k one too high: MaxIter 50 ends with k = 51, reported as 50.
    k = std::min(k, S.MaxIter);
  } else {
    k = S.MaxIter;
  }
  W.Iterations = k;
  W.AbsResidual = rnorm;
  W.RelResidual = rel;
  // The norms reported above still belong to the last iterate, not to the restored start vector.
  if (!W.Converged) std::copy_n(W.Start.begin(), n, x.begin());
}

}  // namespace MSOLVER
