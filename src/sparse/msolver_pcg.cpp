// MSOLVER preconditioned conjugate gradients and their vector kernel.
#include <algorithm>
#include <cmath>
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

// Block Gauss-Seidel set-up of one solve: diagonal positions, reciprocal diagonal
// and the in-block ranges of every row.
struct BsorSetup {
  std::vector<int> diag;
  std::vector<double> inv;
  std::vector<std::array<int, 2>> range;
};

}  // namespace

void VECTORADDITION(int Operation, int Parallel, int n, std::span<double> y, std::span<const double> s,
                    double a, std::span<double> w, std::span<const double> t) {
  double* yp = y.data();
  const double* sp = s.data();
  switch (Operation) {
    case 0: elementwise(Parallel, n, [=](int i) { yp[i] = sp[i]; }); break;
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
  const int n = A.nRows;
  std::vector<double> r, z, p, q, previous, start;
  for (auto* v : {&r, &z, &p, &q}) MSMAT::detail::resize_array(*v, n);
  previous.assign(x.begin(), x.begin() + n);
  start = previous;

  MSMAT::SMATAMULTV_VECTOR(A, x, r);
  VECTORADDITION(1, 1, n, r, b);

  double rnorm = std::sqrt(dot(n, r.data(), r.data()));
  double xnorm = std::sqrt(dot(n, x.data(), x.data()));
  double rel = rnorm / xnorm;
  // A start vector that already solves the system needs no step (a step from a
  // zero residual would divide 0 by 0).
  const auto converged = [&] { return rel <= S.RelTol || rnorm <= S.AbsTol; };
  int k = 0;
  if (converged()) {
    S.Converged = true;
  } else if (S.MaxIter >= 1) {
    BsorSetup bsor;
    const bool is_bsor = S.SolverType == SolverType::BlockGaussSeidel;
    if (is_bsor) {
      MSMAT::detail::resize_array(bsor.diag, n);
      MSMAT::detail::resize_array(bsor.inv, n);
      MSMAT::detail::resize_array(bsor.range, n);
      MSMAT::SMATGETDIAGIDX_TYPE(A, bsor.diag);
      MSMAT::SMATGETINVDIAG_REAL(A, bsor.inv);
      MSMAT::SMATGETBLOCKROWIDX(A, S.Blocks, bsor.range);
    }
    // A-Phi: the diagonal of the A-Phi matrix, whose order sizes the arrays.
    const bool is_aphi = S.SolverType == SolverType::APhi;
    if (is_aphi) {
      const int na = S.APhiMatrix.nRows;
      MSMAT::detail::resize_array(bsor.diag, na);
      MSMAT::detail::resize_array(bsor.inv, na);
      MSMAT::SMATGETDIAGIDX_TYPE(S.APhiMatrix, bsor.diag);
      MSMAT::SMATGETINVDIAG_REAL(S.APhiMatrix, bsor.inv);
    }
    const auto precondition = [&] {
      if (is_aphi)
        APPLY_PRECONDITION_BSOR_APHISYSTEM_REAL_WITH_OVERLAP(
            S.APhiMatrix.ColIdx, S.APhiMatrix.RowIdx, S.APhiMatrix.Values, bsor.diag, bsor.inv, r, z,
            S.Blocks, S.APhiRestriction, S.APhiProlongation, S.APhiWork);
      else if (is_bsor)
        APPLY_BPRECONDITION_BSOR(A.ColIdx, A.Values, bsor.range, bsor.diag, bsor.inv, r, z, S.Blocks);
      else if (S.SolverType == SolverType::BlockLUT)
        APPLY_BPRECONDITION_BLUT(S.Blocks, r, z, S.BLUTValues, S.BLUTColIdx, S.BLUTDiagPtr);
    };
    precondition();
    VECTORADDITION(0, 1, n, p, z);
    for (k = 1; k <= S.MaxIter; ++k) {
      MSMAT::SMATAMULTV_VECTOR(A, p, q);
      const double rz = dot(n, r.data(), z.data());
      const double alpha = rz / dot(n, q.data(), p.data());
      VECTORADDITION(4, 1, n, x, p, alpha, r, q);
      precondition();
      const double beta = dot(n, r.data(), z.data()) / rz;
      VECTORADDITION(3, 1, n, p, z, beta);
      rnorm = std::sqrt(dot(n, r.data(), r.data()));
      xnorm = std::sqrt(dot(n, x.data(), x.data()));
      rel = rnorm / xnorm;
      if (converged()) {
        S.Converged = true;
        break;
      }
      if (S.StepLimit > 0.0) {
        bool moved = false;
        for (int i = 0; i < n && !moved; ++i) moved = std::abs(x[i] - previous[i]) / xnorm > S.StepLimit;
        if (!moved) break;
        std::copy_n(x.begin(), n, previous.begin());
      }
    }
    k = std::min(k, S.MaxIter);
  } else {
    k = S.MaxIter;
  }
  S.Iterations = k;
  S.AbsResidual = rnorm;
  S.RelResidual = rel;
  if (!S.Converged) std::copy_n(start.begin(), n, x.begin());
}

}  // namespace MSOLVER
