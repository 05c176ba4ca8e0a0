// Dual-threshold incomplete LU (ILUT) and the solves with its factors.
// Saad, "ILUT: a dual threshold incomplete LU factorization", Numer. Linear
// Algebra Appl. 1 (1994) 387-402; the SPARSKIT form with 0-based indices.
#include "numerics/ilut.hpp"

#include <cmath>
#include <utility>

namespace {
constexpr int kAbsent = -1;  // jw[n+c]: column c is not in the row being eliminated
}

void QSPLIT(double* a, int* ind, int n, int ncut) {
  if (ncut < 1 || ncut > n) return;
  const int target = ncut - 1;
  int first = 0;
  int last = n - 1;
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

void ILUT(int n, const double* a, const int* ja, const int* ia, int lfil,
          double droptol, double* alu, int* jlu, int* ju, int& iwk, double* w,
          int* jw, int& ierr) {
  if (lfil < 0) {
    ierr = -4;
    return;
  }
  int p = n + 1;  // next free position of alu/jlu
  if (n >= 0) jlu[0] = p;
  for (int c = 0; c < n; ++c) jw[n + c] = kAbsent;
  int* pos = jw + n;  // pos[c]: position of column c in w, or kAbsent

  for (int i = 0; i < n; ++i) {
    const int j1 = ia[i];
    const int j2 = ia[i + 1];
    double s = 0.0;
    for (int k = j1; k < j2; ++k) s += std::fabs(a[k]);
    if (s == 0.0) {  // also an empty row
      ierr = -5;
      return;
    }
    const double t = s / double(j2 - j1);  // row scale: mean |a| of the row

    // Unpack: L part into w[0..], diagonal into w[i], U part into w[i+1..].
    int lenl = 0;
    int lenu = 1;  // the diagonal counts
    jw[i] = i;
    w[i] = 0.0;
    pos[i] = i;
    bool diag_seen = false;
    for (int k = j1; k < j2; ++k) {
      const int c = ja[k];
      if (c == i) {
        if (diag_seen) {
          ierr = -6;
          return;
        }
        diag_seen = true;
        w[i] = a[k];
        continue;
      }
      if (pos[c] != kAbsent) {
        ierr = -6;
        return;
      }
      if (c < i) {
        w[lenl] = a[k];
        jw[lenl] = c;
        pos[c] = lenl;
        ++lenl;
      } else {
        const int q = i + lenu;
        w[q] = a[k];
        jw[q] = c;
        pos[c] = q;
        ++lenu;
      }
    }

    // Eliminate the L part in ascending column order.
    int m = 0;  // kept multipliers
    for (int q = 0; q < lenl; ++q) {
      int kmin = q;
      int r = jw[q];
      for (int k = q + 1; k < lenl; ++k) {
        if (jw[k] < r) {
          r = jw[k];
          kmin = k;
        }
      }
      if (kmin != q) {
        std::swap(w[q], w[kmin]);
        jw[kmin] = jw[q];
        jw[q] = r;
        pos[r] = q;
        pos[jw[kmin]] = kmin;
      }
      pos[r] = kAbsent;
      const double f = w[q] * alu[r];
      if (std::fabs(f) <= droptol) continue;
      for (int k = ju[r]; k < jlu[r + 1]; ++k) {
        const int c = jlu[k];
        const double d = f * alu[k];
        const int at = pos[c];
        if (at != kAbsent) {
          w[at] -= d;
        } else if (c >= i) {
          if (lenu >= n - i) {
            ierr = -1;
            return;
          }
          const int nq = i + lenu;
          jw[nq] = c;
          pos[c] = nq;
          w[nq] = -d;
          ++lenu;
        } else {
          if (lenl >= i) {
            ierr = -1;
            return;
          }
          jw[lenl] = c;
          pos[c] = lenl;
          w[lenl] = -d;
          ++lenl;
        }
      }
      w[m] = f;  // m <= q: no unprocessed entry is overwritten
      jw[m] = r;
      ++m;
    }
    for (int k = 0; k < lenu; ++k) pos[jw[i + k]] = kAbsent;

    // Store the lfil largest multipliers.
    int len = m < lfil ? m : lfil;
    QSPLIT(w, jw, m, len);
    for (int k = 0; k < len; ++k) {
      if (p >= iwk) {
        ierr = -2;
        return;
      }
      alu[p] = w[k];
      jlu[p] = jw[k];
      ++p;
    }
    ju[i] = p;

    // U part: drop relative to the row scale, keep the lfil-1 largest.
    int nk = 0;
    for (int k = 1; k < lenu; ++k) {
      if (std::fabs(w[i + k]) > droptol * t) {
        ++nk;
        w[i + nk] = w[i + k];
        jw[i + nk] = jw[i + k];
      }
    }
    len = (nk + 1) < lfil ? (nk + 1) : lfil;
    QSPLIT(w + i + 1, jw + i + 1, nk, len);
    if (len + p >= iwk) {
      ierr = -3;
      return;
    }
    for (int k = i + 1; k < i + len; ++k) {
      alu[p] = w[k];
      jlu[p] = jw[k];
      ++p;
    }

    if (w[i] == 0.0) w[i] = (double(1e-4f) + droptol) * t;
    alu[i] = 1.0 / w[i];
    jlu[i + 1] = p;
  }
  ierr = 0;
  iwk = p;
}

void LUSOL(int n, const double* y, double* x, const double* alu, const int* jlu,
           const int* ju) {
  for (int i = 0; i < n; ++i) {
    double s = y[i];
    for (int k = jlu[i]; k < ju[i]; ++k) s -= alu[k] * x[jlu[k]];
    x[i] = s;
  }
  for (int i = n - 1; i >= 0; --i) {
    double s = x[i];
    for (int k = ju[i]; k < jlu[i + 1]; ++k) s -= alu[k] * x[jlu[k]];
    x[i] = s * alu[i];
  }
}

void LUTSOL(int n, const double* y, double* x, const double* alu, const int* jlu,
            const int* ju) {
  if (x != y) {
    for (int i = 0; i < n; ++i) x[i] = y[i];
  }
  for (int i = 0; i < n; ++i) {
    x[i] *= alu[i];
    const double xi = x[i];
    for (int k = ju[i]; k < jlu[i + 1]; ++k) x[jlu[k]] -= alu[k] * xi;
  }
  for (int i = n - 1; i >= 0; --i) {
    const double xi = x[i];
    for (int k = jlu[i]; k < ju[i]; ++k) x[jlu[k]] -= alu[k] * xi;
  }
}
