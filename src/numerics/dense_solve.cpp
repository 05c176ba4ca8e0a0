// Dense LU (Crout, implicit partial pivoting; Press et al., Numerical Recipes,
// sec. 2.3) and the column-by-column inverse and solve built on it.
//
// The decomposition and the substitutions are written column-oriented (unit
// stride in the column-major arrays). Every element receives its updates in the
// same order as in the textbook row-oriented form (ascending elimination step),
// so the factors are the same; the work is blocked over several columns so that
// each factor column is read once per block instead of once per column.
#include "numerics/dense_solve.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "driver/merror.hpp"
#include "numerics/memsparsesolver.hpp"

namespace {

constexpr int kPanel = 32;  // columns updated together

// Forward and backward substitution of the columns X[:, c0 .. c1-1] with the
// factors in A. The row exchanges are applied first (as the textbook does them
// on the fly, since a pivot row is never below its own step), then L and U by
// columns; entries before a column's first non-zero contribute nothing.
void substitute(const double* A, int NR, const int* Pivot, double* X, int c0, int c1) {
  const std::size_t nr = std::size_t(NR);
  int first[kPanel];
  for (int c = c0; c < c1; ++c) {
    double* b = X + std::size_t(c) * nr;
    int f = NR;
    for (int i = 0; i < NR; ++i) {
      const int p = Pivot[i];
      const double s = b[p];
      b[p] = b[i];
      b[i] = s;
      if (f == NR && !(s == 0.0)) f = i;  // NaN counts as non-zero
    }
    first[c - c0] = f;
  }
  for (int j = 0; j < NR; ++j) {
    const double* l = A + std::size_t(j) * nr;
    for (int c = c0; c < c1; ++c) {
      if (j < first[c - c0]) continue;
      double* b = X + std::size_t(c) * nr;
      const double x = b[j];
#pragma omp simd
      for (int i = j + 1; i < NR; ++i) b[i] -= l[i] * x;
    }
  }
  for (int j = NR - 1; j >= 0; --j) {
    const double* u = A + std::size_t(j) * nr;
    for (int c = c0; c < c1; ++c) {
      double* b = X + std::size_t(c) * nr;
      const double x = b[j] / u[j];
      b[j] = x;
#pragma omp simd
      for (int i = 0; i < j; ++i) b[i] -= u[i] * x;
    }
  }
}

}  // namespace

void LUDCMP(double* A, int NR, int* Pivot, double* RowScale, int& IErr) {
  IErr = 0;
  const std::size_t nr = std::size_t(NR > 0 ? NR : 0);
  auto col = [&](int j) { return A + std::size_t(j) * nr; };

  for (int i = 0; i < NR; ++i) RowScale[i] = 0.0;
  for (int j = 0; j < NR; ++j) {
    const double* cj = col(j);
    for (int i = 0; i < NR; ++i) RowScale[i] = std::fmax(RowScale[i], std::fabs(cj[i]));
  }
  for (int i = 0; i < NR; ++i) {
    if (RowScale[i] == 0.0) {
      IErr = -1;
      return;
    }
    RowScale[i] = 1.0 / RowScale[i];
  }

  for (int j0 = 0; j0 < NR; j0 += kPanel) {
    const int j1 = std::min(NR, j0 + kPanel);
    // Updates of the panel by the finished columns k < j0, in ascending k.
    for (int k = 0; k < j0; ++k) {
      const double* ck = col(k);
      for (int j = j0; j < j1; ++j) {
        double* cj = col(j);
        const double x = cj[k];
#pragma omp simd
        for (int i = k + 1; i < NR; ++i) cj[i] -= ck[i] * x;
      }
    }
    for (int j = j0; j < j1; ++j) {
      double* cj = col(j);
      for (int k = j0; k < j; ++k) {
        const double* ck = col(k);
        const double x = cj[k];
#pragma omp simd
        for (int i = k + 1; i < NR; ++i) cj[i] -= ck[i] * x;
      }
      // Pivot: largest weighted candidate, the later row on ties. Starting at
      // row j keeps the choice defined when every candidate is NaN.
      double big = 0.0;
      int imax = j;
      for (int i = j; i < NR; ++i) {
        const double dum = RowScale[i] * std::fabs(cj[i]);
        if (dum >= big) {
          big = dum;
          imax = i;
        }
      }
      if (imax != j) {
        for (int k = 0; k < NR; ++k) std::swap(col(k)[imax], col(k)[j]);
        RowScale[imax] = RowScale[j];
      }
      Pivot[j] = imax;
      if (cj[j] == 0.0 || std::isnan(cj[j])) {
        if (cj[j] == 0.0) cj[j] = 1e-20;
        IErr = -1;
        return;
      }
      if (j < NR - 1) {
        const double r = 1.0 / cj[j];
        for (int i = j + 1; i < NR; ++i) cj[i] *= r;
      }
    }
  }
}

void MATG_1(double* A, double* X, int NS, int NR, int Mode, int& IErr) {
  if (Mode == 1 && NR != NS) {
    MERROR::FATALERROR("** ERROR: Mode and NR,NS not consistant in MatG_1.", 1);
    return;
  }
  if (Mode != 1 && Mode != -1) {
    MERROR::FATALERROR("** Error: Wrong mode setting in MatG_1.", 1);
    return;
  }
  const std::size_t nr = std::size_t(NR > 0 ? NR : 0);
  if (Mode == 1) {
    std::fill(X, X + nr * std::size_t(NS > 0 ? NS : 0), 0.0);
    for (int i = 0; i < NR; ++i) X[std::size_t(i) * nr + i] = 1.0;
  }
  IErr = 0;
  if (!MEMSPARSESOLVER::UseLU) {
    // The iterative road; a system it does not solve takes the LU road from
    // the caller's matrix and right-hand sides.
    const std::vector<double> rhs(X, X + nr * std::size_t(NS > 0 ? NS : 0));
    MEMSPARSESOLVER::ITEPREPARE(A, NR, IErr);
    for (int k = 0; k < NS && IErr == 0; ++k) {
      MEMSPARSESOLVER::ITESOLVE(A, NR, X + std::size_t(k) * nr, IErr);
    }
    if (IErr == 0) return;
    for (int i : MEMSPARSESOLVER::ZeroDiag) A[std::size_t(i) * nr + std::size_t(i)] = 0.0;
    std::copy(rhs.begin(), rhs.end(), X);
    IErr = 0;
  }
  std::vector<int> pivot(nr);
  std::vector<double> row_scale(nr);
  LUDCMP(A, NR, pivot.data(), row_scale.data(), IErr);
  if (IErr != 0) return;
  for (int c0 = 0; c0 < NS; c0 += kPanel) {
    substitute(A, NR, pivot.data(), X, c0, std::min(NS, c0 + kPanel));
  }
}
