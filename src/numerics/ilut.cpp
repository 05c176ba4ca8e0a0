// Dual-threshold incomplete LU (ILUT) and the solves with its factors.
// Saad, "ILUT: a dual threshold incomplete LU factorization", Numer. Linear
// Algebra Appl. 1 (1994) 387-402; the SPARSKIT form with 0-based indices.
#include "numerics/ilut.hpp"

#include <cmath>
#include <utility>

#include "numerics/ilut_core.hpp"

void QSPLIT(double* a, int* ind, int n, int ncut) {
  if (ncut < 1 || ncut > n) return;
  const int target = ncut - 1;
  int first = 0;
  int last = n - 1;
  // Each pass partitions first..last around the magnitude of its first entry, then continues only
  // in the side holding target. With a = {1, -3, 2} and ncut = 1, the passes give {2, -3, 1}, then
  // {-3, 2, 1}.
  for (;;) {
    int mid = first;
    const double key = std::fabs(a[mid]);
    for (int j = first + 1; j <= last; ++j) {
      if (std::fabs(a[j]) > key) {
        ++mid;
        std::swap(a[mid], a[j]);
        std::swap(ind[mid], ind[j]);
      }
    }
    // The key lands at its final rank: larger magnitudes lie before mid, and none after it is
    // larger.
    std::swap(a[mid], a[first]);
    std::swap(ind[mid], ind[first]);
    if (mid == target) return;
    if (mid > target) {
      last = mid - 1;
    } else {
      first = mid + 1;
    }
  }
}

void ILUT(int n, const double* a, const int* ja, const int* ia, int lfil, double droptol, double* alu,
          int* jlu, int* ju, int& iwk, double* w, int* jw, int& ierr) {
  const auto whole_rows = [ia](int i) { return std::pair<int, int>{ia[i], ia[i + 1]}; };
  const int used = ilut_core::factorise(n, a, ja, whole_rows, 0, lfil, droptol, alu, jlu, ju, iwk, w, jw,
                                        ierr);
  // Returning here leaves iwk at the caller's capacity.
  if (ierr != 0) return;
  if (n == 0) jlu[0] = used;  // an empty matrix still gets its first row pointer
  iwk = used;
}

void LUSOL(int n, const double* y, double* x, const double* alu, const int* jlu, const int* ju) {
  for (int i = 0; i < n; ++i) {
    // y[i] is read before x[i] is written, which is what lets x and y share storage.
    double s = y[i];
    for (int k = jlu[i]; k < ju[i]; ++k) s -= alu[k] * x[jlu[k]];
    x[i] = s;
  }
  for (int i = n - 1; i >= 0; --i) {
    double s = x[i];
    for (int k = ju[i]; k < jlu[i + 1]; ++k) s -= alu[k] * x[jlu[k]];
    // alu[i] is already the inverse pivot, hence a product.
    x[i] = s * alu[i];
  }
}

void LUTSOL(int n, const double* y, double* x, const double* alu, const int* jlu, const int* ju) {
  if (x != y) {
    for (int i = 0; i < n; ++i) x[i] = y[i];
  }
  // U is stored by rows, which are the columns of U^T, so each finished x[i] is subtracted from
  // the later unknowns.
  for (int i = 0; i < n; ++i) {
    x[i] *= alu[i];
    const double xi = x[i];
    for (int k = ju[i]; k < jlu[i + 1]; ++k) x[jlu[k]] -= alu[k] * xi;
  }
  // L^T has a unit diagonal, so x[i] is final on arrival and needs no scaling.
  for (int i = n - 1; i >= 0; --i) {
    const double xi = x[i];
    for (int k = jlu[i]; k < ju[i]; ++k) x[jlu[k]] -= alu[k] * xi;
  }
}
