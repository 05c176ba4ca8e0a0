// Incomplete LU factorisation with dual threshold (ILUT) and the triangular
// solves with its factors, used as the preconditioner of the iterative solvers.
//
// Index convention: everything is 0-based inside the program.
//
// Input matrix: n x n in compressed rows a, ja, ia with ia[0] = 0, row i at
// positions ia[i] .. ia[i+1]-1, 0-based columns in ja. Column order inside a row
// is free; the columns of a row must be distinct (a repeated column is reported,
// ierr = -6); a missing diagonal counts as 0.
//
// Factors in modified sparse rows (alu, jlu, ju), for L unit lower and U upper:
//   alu[i], i < n  : 1/u(i,i), the inverse pivot of row i      (-)
//   alu[n], jlu[n] : jlu[n] is the first free position; alu[n] carries nothing
//   jlu[i], i <= n : first position of row i's off-diagonal entries; jlu[0] = n+1
//   from n+1 on    : the off-diagonal values in alu and their columns in jlu,
//                    row after row; row i holds first its L part (positions
//                    jlu[i] .. ju[i]-1, multipliers l(i,j), j < i) and then its
//                    U part (ju[i] .. jlu[i+1]-1, values u(i,j), j > i, not scaled
//                    by the pivot).
// Within the L and the U part entries stand in the order QSPLIT leaves them (the
// largest magnitudes first), not in column order. Row i keeps at most lfil L
// entries and at most lfil-1 U entries.
// The factorisation itself is ilut_core::factorise (numerics/ilut_core.hpp),
// which the block ILUT preconditioner of the sparse solvers shares.
#pragma once

// Dual-threshold incomplete LU of the n x n matrix (a, ja, ia).
//   lfil    : fill per row (>= 0): at most lfil L and lfil-1 U entries kept
//   droptol : absolute drop test of the multipliers; U entries are dropped when
//             |u| <= droptol * (mean absolute value of the input row)
//   alu, jlu: capacity iwk (in); ju: n entries (out)
//   iwk     : in: capacity of alu and jlu; out on success: jlu[n], the number of
//             positions used (n+1 for factors without off-diagonal entries).
//             Unchanged on failure.
//   w       : work, n doubles; jw: work, 2n ints (contents on entry ignored)
//   ierr    : 0 success;
//            -1 the L or U part of a row outgrew its room (inconsistent input)
//            -2 the L part of a row does not fit into iwk
//            -3 the U part of a row does not fit (conservative: asks for one
//               position more than it writes, so even a diagonal matrix
//               needs iwk >= n+3)
//            -4 lfil < 0 (nothing written)
//            -5 a row whose absolute values sum to 0, or an empty row
//            -6 a row holds the same column twice
// On failure the rows before the failing row are complete, the failing row is
// partly written. A zero pivot is replaced by (1e-4f + droptol) * row scale, so
// the factors never hold an infinite inverse pivot from an exact zero. No
// allocation; no message.
void ILUT(int n, const double* a, const int* ja, const int* ia, int lfil, double droptol, double* alu,
          int* jlu, int* ju, int& iwk, double* w, int* jw, int& ierr);

// Partial quicksort by magnitude: permutes a[0..n-1] together with ind[0..n-1]
// so that the ncut entries of largest magnitude come first:
// |a[j]| >= |a[ncut-1]| for j < ncut-1 and |a[j]| <= |a[ncut-1]| for j > ncut-1.
// ncut < 1 or ncut > n: nothing changes.
void QSPLIT(double* a, int* ind, int n, int ncut);

// x = (LU)^-1 y with the factors of ILUT. x and y may be the same array.
void LUSOL(int n, const double* y, double* x, const double* alu, const int* jlu, const int* ju);

// x = ((LU)^T)^-1 y with the factors of ILUT. x and y may be the same array.
void LUTSOL(int n, const double* y, double* x, const double* alu, const int* jlu, const int* ju);
