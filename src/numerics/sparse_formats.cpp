// Conversions between the sparse layouts, in-place transposes and the
// compressed-row products. All indices 0-based (see the header).
#include "numerics/sparse_formats.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <limits>

namespace {

// In-place conversion of triplets (rows in ia) to CSR by following the cycles
// of the permutation that sorts the entries by row; rows marked -1 are placed.
template <class T>
void coicsr_impl(int n, int nnz, int job, T* a, int* ja, int* ia, int* work) {
  const bool values = (job == 1);
  for (int i = 0; i <= n; ++i) work[i] = 0;
  for (int k = 0; k < nnz; ++k) ++work[ia[k] + 1];
  // work[i]: next free position of row i.
  for (int i = 1; i <= n; ++i) work[i] += work[i - 1];

  int init = 0;
  int placed = 0;
  while (placed < nnz) {
    while (ia[init] < 0) ++init;
    T t{};
    if (values) t = a[init];
    int r = ia[init], c = ja[init];
    ia[init] = -1;
    for (;;) {
      const int p = work[r];
      T tnext{};
      if (values) {
        tnext = a[p];
        a[p] = t;
      }
      const int rnext = ia[p], cnext = ja[p];
      ja[p] = c;
      work[r] = p + 1;
      ++placed;
      if (rnext < 0) break;  // cycle closed at its start
      ia[p] = -1;
      t = tnext;
      r = rnext;
      c = cnext;
    }
  }
  // work[i] is now the end of row i = start of row i+1.
  for (int i = n; i >= 1; --i) ia[i] = work[i - 1];
  ia[0] = 0;
}

template <class T>
void transp_impl(int nrow, int& ncol, T* a, int* ja, int* ia, int* work, int& ierr) {
  const int nnz = ia[nrow] - ia[0];
  int m = 0;
  for (int k = 0; k < nnz; ++k) m = std::max(m, ja[k] + 1);
  if (m > ncol) {
    ierr = m;
    return;
  }
  ierr = 0;
  ncol = m;
  for (int i = 0; i < nrow; ++i)
    for (int k = ia[i]; k < ia[i + 1]; ++k) work[k] = i;
  // ia[j]: next free position of row j of the transpose.
  for (int j = 0; j <= ncol; ++j) ia[j] = 0;
  for (int k = 0; k < nnz; ++k) ++ia[ja[k] + 1];
  for (int j = 1; j <= ncol; ++j) ia[j] += ia[j - 1];

  // Entry k moves to row ja[k] with column work[k]; work = -1 marks placed
  // positions.
  int init = 0;
  int placed = 0;
  while (placed < nnz) {
    while (work[init] < 0) ++init;
    T t = a[init];
    int j = ja[init], i = work[init];
    work[init] = -1;
    for (;;) {
      const int p = ia[j];
      const T tnext = a[p];
      const int jnext = ja[p], inext = work[p];
      a[p] = t;
      ja[p] = i;
      ia[j] = p + 1;
      ++placed;
      if (inext < 0) break;
      work[p] = -1;
      t = tnext;
      j = jnext;
      i = inext;
    }
  }
  for (int j = ncol; j >= 1; --j) ia[j] = ia[j - 1];
  ia[0] = 0;
}

}  // namespace

void CSRDNS(int nrow, int ncol, const double* a, const int* ja, const int* ia, double* dense, int ldd,
            int& ierr) {
  ierr = 0;
  for (int j = 0; j < ncol; ++j) {
    double* col = dense + static_cast<std::ptrdiff_t>(j) * ldd;
    for (int i = 0; i < nrow; ++i) col[i] = 0.0;
  }
  for (int i = 0; i < nrow; ++i) {
    for (int k = ia[i]; k < ia[i + 1]; ++k) {
      const int j = ja[k];
      if (j < 0 || j >= ncol) {
        ierr = i + 1;
        return;
      }
      dense[i + static_cast<std::ptrdiff_t>(j) * ldd] = a[k];
    }
  }
}

void DNSCSR(int nrow, int ncol, int nzmax, const double* dense, int ldd, double* a, int* ja, int* ia,
            int& ierr) {
  int next = 0;
  ia[0] = 0;
  for (int i = 0; i < nrow; ++i) {
    for (int j = 0; j < ncol; ++j) {
      const double v = dense[i + static_cast<std::ptrdiff_t>(j) * ldd];
      if (v == 0.0) continue;
      if (next >= nzmax) {
        ierr = i + 1;
        return;
      }
      ja[next] = j;
      a[next] = v;
      ++next;
    }
    ia[i + 1] = next;
  }
  ierr = 0;
}

void COOCSR(int nrow, int nnz, const double* values, const int* rows, const int* columns, double* a, int* ja,
            int* ia) {
  for (int i = 0; i <= nrow; ++i) ia[i] = 0;
  for (int k = 0; k < nnz; ++k) ++ia[rows[k]];
  int s = 0;
  for (int i = 0; i <= nrow; ++i) {
    const int t = ia[i];
    ia[i] = s;
    s += t;
  }
  for (int k = 0; k < nnz; ++k) {
    const int p = ia[rows[k]]++;
    a[p] = values[k];
    ja[p] = columns[k];
  }
  for (int i = nrow; i >= 1; --i) ia[i] = ia[i - 1];
  ia[0] = 0;
}

void COICSR(int n, int nnz, int job, double* a, int* ja, int* ia, int* work) {
  coicsr_impl(n, nnz, job, a, ja, ia, work);
}

void COICSR_COMPLEX(int n, int nnz, int job, std::complex<double>* a, int* ja, int* ia, int* work) {
  coicsr_impl(n, nnz, job, a, ja, ia, work);
}

void CSRCSC2(int nrow, int ncol, int job, int ipos, const double* a, const int* ja, const int* ia, double* ta,
             int* tja, int* tia) {
  for (int j = 0; j <= ncol; ++j) tia[j] = 0;
  for (int k = ia[0]; k < ia[nrow]; ++k) ++tia[ja[k] + 1];
  tia[0] = ipos;
  for (int j = 0; j < ncol; ++j) tia[j + 1] += tia[j];
  for (int i = 0; i < nrow; ++i) {
    for (int k = ia[i]; k < ia[i + 1]; ++k) {
      const int j = ja[k];
      const int p = tia[j]++;
      if (job == 1) ta[p] = a[k];
      tja[p] = i;
    }
  }
  for (int j = ncol; j >= 1; --j) tia[j] = tia[j - 1];
  tia[0] = ipos;
}

void TRANSP(int nrow, int& ncol, double* a, int* ja, int* ia, int* work, int& ierr) {
  transp_impl(nrow, ncol, a, ja, ia, work, ierr);
}

void TRANSP_COMPLEX(int nrow, int& ncol, std::complex<double>* a, int* ja, int* ia, int* work, int& ierr) {
  transp_impl(nrow, ncol, a, ja, ia, work, ierr);
}

void CSRSSK(int n, int imod, const double* a, const int* ja, const int* ia, double* skyvalues,
            int* skypointers, std::int64_t nzmax, std::int64_t& ierr) {
  // Row widths: from the leftmost entry at or left of the diagonal through the
  // diagonal, at least the diagonal itself. The total is formed in 64 bits.
  ierr = 0;
  std::int64_t total = 0;
  std::int64_t widen = 0;
  skypointers[0] = 0;
  for (int i = 0; i < n; ++i) {
    int w = 1;
    for (int k = ia[i]; k < ia[i + 1]; ++k)
      if (ja[k] <= i) w = std::max(w, i - ja[k] + 1);
    total += w;
    skypointers[i + 1] = static_cast<int>(std::min<std::int64_t>(total, std::numeric_limits<int>::max()));
    if (i > 0 && w == 1) ++widen;
  }
  total += widen;
  if (total > nzmax || total > std::numeric_limits<int>::max()) {
    ierr = total;
    return;
  }
  // Widened pointers in one pass: every row after the first gets width >= 2.
  int shift = 0;
  for (int i = 1; i < n; ++i) {
    if (skypointers[i + 1] - (skypointers[i] - shift) == 1) ++shift;
    skypointers[i + 1] += shift;
  }
  for (std::int64_t p = 0; p < total; ++p) skyvalues[p] = 0.0;
  // Row i ends at skypointers[i+1] - 1 (its diagonal); column j <= i of row i
  // sits at skypointers[i+1] - 1 - (i - j). The later duplicate wins.
  for (int i = 0; i < n; ++i) {
    const int diag = skypointers[i + 1] - 1;
    for (int k = ia[i]; k < ia[i + 1]; ++k) {
      const int j = ja[k];
      if (j <= i) skyvalues[diag - (i - j)] = a[k];
    }
  }
  if (imod == 1) {
    for (int i = 0; i <= n; ++i) ++skypointers[i];
  } else if (imod == 2) {
    for (int i = 0; i < n; ++i) skypointers[i] = skypointers[i + 1] - 1;
  }
}

void AMUX(int n, const double* x, double* y, const double* a, const int* ja, const int* ia) {
  if (n <= 0) return;
#pragma omp parallel for schedule(static)
  for (int i = 0; i < n; ++i) {
    double t = 0.0;
    const int end = ia[i + 1];
    for (int k = ia[i]; k < end; ++k) t += a[k] * x[ja[k]];
    y[i] = t;
  }
}

void ATMUX(int n, const double* x, double* y, const double* a, const int* ja, const int* ia) {
  if (n <= 0) return;
  for (int i = 0; i < n; ++i) y[i] = 0.0;
  for (int i = 0; i < n; ++i) {
    const double xi = x[i];
    const int end = ia[i + 1];
    for (int k = ia[i]; k < end; ++k) y[ja[k]] += xi * a[k];
  }
}
