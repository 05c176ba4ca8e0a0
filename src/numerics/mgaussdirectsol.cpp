// Skyline U^T D U factorisation (Crout order, by columns) and its solve.
// Column j of the upper triangle occupies values[diagonals[j-1]+1 .. diagonals[j]],
// rows r(j) .. j, so entry (i, j) is values[diagonals[j] - j + i].
#include "numerics/mgaussdirectsol.hpp"

#include <algorithm>
#include <cassert>

namespace MGAUSSDIRECTSOL {

namespace {

inline int column_start(const int* diagonals, int j) { return j > 0 ? diagonals[j - 1] + 1 : 0; }

}  // namespace

void SKYFAC(int n, int /*length*/, const int* diagonals, double* values) {
  if (n < 2) return;
  for (int j = 1; j < n; ++j) {
    const int dj = diagonals[j];
    const int h = dj - column_start(diagonals, j) + 1;
    assert(h >= 1 && h <= j + 1);
    const int r = j - h + 1;
    double* colj = values + (dj - j);  // colj[i] = entry (i, j)
    // g(i, j) = a(i, j) - sum_k u(k, i) g(k, j): the entries of column j times D.
    if (h > 2) {
      for (int i = r + 1; i < j; ++i) {
        const int di = diagonals[i];
        const int ri = i - (di - column_start(diagonals, i));
        const int k0 = std::max(ri, r);
        const double* coli = values + (di - i);
        double s = 0.0;
        for (int k = k0; k < i; ++k) s += coli[k] * colj[k];
        colj[i] -= s;
      }
    }
    // u(i, j) = g(i, j) / d(i) and d(j) = a(j, j) - sum g(i, j)^2 / d(i);
    // a zero pivot is skipped (the factor then solves no system).
    if (h >= 2) {
      double acc = 0.0;
      for (int i = r; i < j; ++i) {
        const double d = values[diagonals[i]];
        if (d != 0.0) {
          const double t = colj[i];
          const double u = t / d;
          colj[i] = u;
          acc += t * u;
        }
      }
      colj[j] -= acc;
    }
  }
}

void SKYSOL(int n, int /*length*/, const int* diagonals, const double* values, const double* b, double* x) {
  if (n < 1) return;
  // Forward reduction with U^T (unit lower).
  x[0] = b[0];
  for (int j = 1; j < n; ++j) {
    const int dj = diagonals[j];
    const int r = j - (dj - column_start(diagonals, j));
    const double* colj = values + (dj - j);
    double s = 0.0;
    for (int i = r; i < j; ++i) s += colj[i] * x[i];
    x[j] = b[j] - s;
  }
  // Diagonal scaling by every non-zero pivot, as the factorisation divides.
  for (int j = 0; j < n; ++j) {
    const double d = values[diagonals[j]];
    if (d != 0.0) x[j] /= d;
  }
  // Back substitution with U, skipping columns whose unknown is zero.
  for (int j = n - 1; j >= 1; --j) {
    const double xj = x[j];
    if (xj == 0.0) continue;
    const int dj = diagonals[j];
    const int r = j - (dj - column_start(diagonals, j));
    const double* colj = values + (dj - j);
    for (int i = r; i < j; ++i) x[i] -= colj[i] * xj;
  }
}

}  // namespace MGAUSSDIRECTSOL
