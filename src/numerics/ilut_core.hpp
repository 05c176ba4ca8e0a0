// The dual-threshold incomplete LU kernel behind ILUT (whole matrix) and the
// block ILUT preconditioner of the sparse solvers (one diagonal block at a time,
// read in place from the whole matrix). One algorithm, two ways to see the rows:
//
//   rows(i)    : {first, end} positions (end exclusive) in a/ja of the stored
//                entries of local row i, i = 0 .. n-1; end <= first is an empty row
//   col_offset : subtracted from every stored column, so that the entries of the
//                local rows have local columns 0 .. n-1 (0 for a whole matrix; the
//                block's first row for a diagonal block). The caller guarantees
//                that every column in a row's range maps into 0 .. n-1.
//
// Everything else (factor layout, fill and drop rules, codes) is that of ILUT,
// documented in numerics/ilut.hpp. Hot kernel: no allocation, no message, no
// checks beyond the codes.
#pragma once

#include <cmath>
#include <utility>

#include "numerics/ilut.hpp"

namespace ilut_core {

inline constexpr int kAbsent = -1;  // jw[n+c]: column c is not in the row being eliminated

// Factorises the n local rows into (alu, jlu, ju), whose positions must stay
// below `capacity`. Returns the next free position (jlu[n] on success, n+1 when
// n < 1: then nothing is written). Codes in ierr as ILUT: 0, -1 .. -6.
template <class RowRange>
int factorise(int n, const double* a, const int* ja, const RowRange& rows, int col_offset, int lfil,
              double droptol, double* alu, int* jlu, int* ju, int capacity, double* w, int* jw, int& ierr) {
  if (lfil < 0) {
    ierr = -4;
    return n + 1;
  }
  int p = n + 1;  // next free position of alu/jlu
  if (n < 1) {
    ierr = 0;
    return p;
  }
  jlu[0] = p;
  int* pos = jw + n;  // pos[c]: slot of local column c in w, or kAbsent
  for (int c = 0; c < n; ++c) pos[c] = kAbsent;

  for (int i = 0; i < n; ++i) {
    const auto [j1, j2] = rows(i);
    double s = 0.0;
    for (int k = j1; k < j2; ++k) s += std::fabs(a[k]);
    if (!(j2 > j1) || s == 0.0) {  // an empty row or one of zeros
      ierr = -5;
      return p;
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
      const int c = ja[k] - col_offset;
      if (c == i) {
        if (diag_seen) {
          ierr = -6;
          return p;
        }
        diag_seen = true;
        w[i] = a[k];
        continue;
      }
      if (pos[c] != kAbsent) {
        ierr = -6;
        return p;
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
      if (std::fabs(f) <= droptol) continue;  // absolute test, not scaled by the row
      for (int k = ju[r]; k < jlu[r + 1]; ++k) {
        const int c = jlu[k];
        const double d = f * alu[k];
        const int at = pos[c];
        if (at != kAbsent) {
          w[at] -= d;
        } else if (c >= i) {
          if (lenu >= n - i) {
            ierr = -1;
            return p;
          }
          const int nq = i + lenu;
          jw[nq] = c;
          pos[c] = nq;
          w[nq] = -d;
          ++lenu;
        } else {
          if (lenl >= i) {
            ierr = -1;
            return p;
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
      if (p >= capacity) {
        ierr = -2;
        return p;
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
    if (len + p >= capacity) {
      ierr = -3;
      return p;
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
  return p;
}

}  // namespace ilut_core
