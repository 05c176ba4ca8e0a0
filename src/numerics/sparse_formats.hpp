// Sparse matrix layouts shared by every sparse kernel, the conversions between
// them, the in-place transposes and the matrix-vector products.
//
// Index convention: everything is 0-based inside the program. Indices, counts
// and positions are 32-bit int, values double (or std::complex<double> in the
// _COMPLEX twins). Error codes (ierr) keep their 1-based meaning (a row number,
// a column count), 0 being success.
//
// Compressed sparse rows (CSR) of an nrow x ncol matrix with nnz entries:
//   a[k], ja[k]  k = 0 .. nnz-1: value and 0-based column of entry k
//   ia[i]        i = 0 .. nrow : row i holds positions ia[i] .. ia[i+1]-1;
//                ia[0] = 0 (CSRCSC2 may start at ipos), ia[nrow] = nnz.
// Columns inside a row are ascending only where the producing routine says so.
// A (row, column) pair may occur more than once; conversions carry duplicates
// along, and writing into a dense or skyline array lets the later entry win.
//
// Coordinate triplets (COO): values, 0-based rows and columns, any order.
// Compressed sparse columns (CSC) of A: the CSR arrays of A^T.
// Modified sparse rows of the incomplete LU factors: see ilut.hpp.
//
// Symmetric skyline (profile) of an n x n symmetric matrix, made by CSRSSK:
// the lower triangle row by row; row i holds every column from its first
// column f(i) (the smallest column <= i among its entries) through the
// diagonal, zeros included, stored one row after the other in skyvalues. Read
// by columns it is the upper triangle (column i from row f(i) down to i), as
// MGAUSSDIRECTSOL reads it. Every row holds its diagonal (width >= 1, a row
// without entries at or left of the diagonal gets a zero diagonal), and every
// row after the first holds at least column i-1 too (width >= 2, an explicit
// zero inserted where needed). Pointer variants (imod), 0-based positions:
//   imod 0: skypointers[i] = position of the first entry of row i, i < n;
//           skypointers[n] = total length (skypointers[0] = 0)
//   imod 1: the imod-0 pointers plus 1 (1-based first positions), for
//           consumers outside the program
//   imod 2: skypointers[i] = position of the diagonal (last) entry of row i,
//           i < n; skypointers[n] = total length. The form of MGAUSSDIRECTSOL.
//
// Dense blocks are column-major: element (i, j) at dense[i + j * ldd], ldd >= nrow.
//
// No routine keeps state: concurrent calls on distinct arrays are independent.
// Indices are trusted apart from the column tests of CSRDNS and TRANSP; no
// routine prints or stops, failures come back in ierr.
#pragma once

#include <complex>
#include <cstdint>

// Dense nrow x ncol block of the CSR matrix. ierr = 0, or the 1-based number of
// the first row holding a column outside 0 .. ncol-1 (earlier rows complete,
// that row partly written).
void CSRDNS(int nrow, int ncol, const double* a, const int* ja, const int* ia, double* dense, int ldd,
            int& ierr);

// CSR of the dense block, columns ascending, entries that compare equal to 0
// skipped (also -0; NaN is stored). a and ja hold nzmax entries. ierr = 0, or
// the 1-based number of the first row that does not fit (ia valid before it).
void DNSCSR(int nrow, int ncol, int nzmax, const double* dense, int ldd, double* a, int* ja, int* ia,
            int& ierr);

// CSR (a, ja, ia[nrow+1]) of nnz triplets; entries of a row keep input order.
// The triplets are not changed.
void COOCSR(int nrow, int nnz, const double* values, const int* rows, const int* columns, double* a, int* ja,
            int* ia);

// In-place conversion of n x ? triplets to CSR. On entry a, ja and ia[0..nnz-1]
// hold the triplets (ia the 0-based rows); on return ia[0..n] are the row
// pointers and a, ja the entries by rows (order inside a row follows the
// permutation cycles, not sorted). ia holds max(nnz, n+1) entries, work n+1.
// job = 1 moves the values too; any other job converts the pattern only.
void COICSR(int n, int nnz, int job, double* a, int* ja, int* ia, int* work);
void COICSR_COMPLEX(int n, int nnz, int job, std::complex<double>* a, int* ja, int* ia, int* work);

// CSR of the transpose (ncol rows) in ta, tja, tia[ncol+1], i.e. the CSC of
// the input, with ascending columns in every output row; tia[0] = ipos
// (callers pass 0). job = 1 copies the values; otherwise the pattern only.
void CSRCSC2(int nrow, int ncol, int job, int ipos, const double* a, const int* ja, const int* ia, double* ta,
             int* tja, int* tia);

// In-place transpose of the CSR matrix. ia holds max(nrow, ncol)+1 entries,
// work nnz. Let m = 1 + the largest column index present (0 when empty): when
// m > ncol, ierr = m and nothing changes; else ierr = 0, ncol = m (trailing
// empty columns disappear) and a, ja, ia hold the m-row transpose, the order
// inside a row following the permutation cycles.
void TRANSP(int nrow, int& ncol, double* a, int* ja, int* ia, int* work, int& ierr);
void TRANSP_COMPLEX(int nrow, int& ncol, std::complex<double>* a, int* ja, int* ia, int* work, int& ierr);

// Symmetric skyline of the lower triangle of the n x n CSR matrix (entries
// right of the diagonal are ignored), pointers in variant imod (above;
// skypointers holds n+1 entries for every imod). ierr = 0, or the needed total
// length when it exceeds nzmax (or the 32-bit range): then skypointers hold
// the imod-0 pointers of the profile before the widening to width 2, and
// skyvalues is untouched. Call with nzmax = -1 to learn the length.
void CSRSSK(int n, int imod, const double* a, const int* ja, const int* ia, double* skyvalues,
            int* skypointers, std::int64_t nzmax, std::int64_t& ierr);

// y = A x for the n x n CSR matrix (columns in 0 .. n-1, any order, duplicates
// add). Opens one OpenMP parallel region with the thread count in force,
// rows split in equal static blocks; every y[i] is written once. y must not
// overlap x. n <= 0: nothing is written.
void AMUX(int n, const double* x, double* y, const double* a, const int* ja, const int* ia);

// y = A^T x for the n x n CSR matrix, serial, on the calling thread.
// n <= 0: nothing is written.
void ATMUX(int n, const double* x, double* y, const double* a, const int* ja, const int* ia);
