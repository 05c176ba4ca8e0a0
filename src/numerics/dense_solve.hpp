// Dense-array solve and inverse: MATG_1 and its Crout LU decomposition.
//
// Arrays are column-major with the leading dimension equal to the row count:
// element (i, j) of the NR x NR matrix A is A[i + j*NR] (0-based i, j).
// Pivot records hold 0-based row numbers.
#pragma once

// Inverts A (Mode 1: X receives A^-1; NS must equal NR) or solves A X = B for the
// NS right-hand sides held in X (Mode -1: X, NR x NS, holds B on entry and the
// solutions on return). MEMSPARSESOLVER::UseLU selects the path:
//   true : LUDCMP overwrites A with its LU factors, then one forward and one
//          backward substitution per column of X;
//   false: MEMSPARSESOLVER::ITEPREPARE and one ITESOLVE per column (A changes only
//          where its diagonal is exactly zero), each column accepted only when
//          ||A x - b|| <= 1e-10 ||b|| for the caller's A. At the first failure the
//          LU path runs from the caller's A and X instead (the zero diagonals
//          restored, X as on entry), so both paths give a solution or fail alike.
// IErr: 0 success, -1 failure (singular matrix); X then keeps what it held
// before the failing step (the identity in mode 1).
// Mode 1 with NR != NS ends the run with "** ERROR: Mode and NR,NS not consistant
// in MatG_1.", a mode other than 1 and -1 with "** Error: Wrong mode setting in
// MatG_1." (MERROR::FATALERROR, level 1). Runs on the calling thread; the LU path
// touches only its arguments, the iterative path uses shared module data.
void MATG_1(double* A, double* X, int NS, int NR, int Mode, int& IErr);

// In-place Crout LU decomposition with partial pivoting and implicit row scaling
// (each row weighted by 1/its largest |entry| when the pivot is chosen; of equal
// candidates the later row wins). On return A holds L (unit lower, below the
// diagonal) and U (on and above) of the row-permuted matrix; Pivot[j] is the row
// exchanged with row j at step j. Pivot and RowScale hold NR entries each.
// IErr: 0, or -1 when the matrix is singular: a row is entirely zero (A is then
// unchanged), or a pivot is exactly zero or NaN (A is then partly decomposed, the
// zero pivot replaced by 1e-20).
void LUDCMP(double* A, int NR, int* Pivot, double* RowScale, int& IErr);
