// Fortran BLAS and LAPACK routines called by the numerics (OpenBLAS / reference
// LAPACK). Every argument is passed by address, matrices are column-major, and
// the character arguments carry their hidden length as a trailing size_t, as
// gfortran passes it. Add a routine here when a kernel needs it.
#pragma once

#include <complex>
#include <cstddef>

extern "C" {

// BLAS level 1
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);

// BLAS level 3: C = alpha op(A) op(B) + beta C
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc, std::size_t transa_len, std::size_t transb_len);

// BLAS level 3: C = alpha A A^T + beta C (or A^T A), one triangle of C
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* beta, double* c, const int* ldc,
            std::size_t uplo_len, std::size_t trans_len);

// LAPACK: LU factorisation with partial pivoting, and its solve
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda,
             const int* ipiv, double* b, const int* ldb, int* info, std::size_t trans_len);
// LAPACK: inverse of a general matrix from its LU factors (dgetrf_); lwork >= n
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork,
             int* info);
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb,
            int* info);

// LAPACK: Cholesky factorisation A = U^T U (or L L^T) of a symmetric positive
// definite matrix, and its solve
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t uplo_len);
void dpotri_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t uplo_len);
void dpotrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda, double* b,
             const int* ldb, int* info, std::size_t uplo_len);
// LAPACK: inverse of a triangular matrix in place
void dtrtri_(const char* uplo, const char* diag, const int* n, double* a, const int* lda, int* info,
             std::size_t uplo_len, std::size_t diag_len);

// LAPACK: solve of a general tridiagonal system (sub-diagonal dl, diagonal d,
// super-diagonal du, all overwritten) for nrhs right-hand sides in b
void dgtsv_(const int* n, const int* nrhs, double* dl, double* d, double* du, double* b, const int* ldb,
            int* info);

// LAPACK: balancing of a general matrix (job 'S': scaling by powers of 2 only)
void dgebal_(const char* job, const int* n, double* a, const int* lda, int* ilo, int* ihi, double* scale,
             int* info, std::size_t job_len);
// LAPACK: eigenvalues (job 'E', compz 'N') of an upper Hessenberg matrix
void dhseqr_(const char* job, const char* compz, const int* n, const int* ilo, const int* ihi, double* h,
             const int* ldh, double* wr, double* wi, double* z, const int* ldz, double* work,
             const int* lwork, int* info, std::size_t job_len, std::size_t compz_len);
// LAPACK: LU factorisation P A = L U of a general complex matrix, and its solve
// for nrhs right-hand sides (std::complex<double> has the layout of complex*16)
void zgetrf_(const int* m, const int* n, std::complex<double>* a, const int* lda, int* ipiv, int* info);
void zgetrs_(const char* trans, const int* n, const int* nrhs, const std::complex<double>* a, const int* lda,
             const int* ipiv, std::complex<double>* b, const int* ldb, int* info, std::size_t trans_len);

}  // extern "C"
