// Dense normal-equation kernels of the inversion: G^T C^-1, the normal matrix
// G^T C^-1 G, the product G v, the weighted misfit and the correlation matrix.
//
// Dense arrays are column-major with the leading dimension equal to the row
// count: element (i, j) of an r x c array X is X[i + j*r] (0-based i, j).
//
// Stretch table NzRange, shape (2, k, nblocks), flat: for item j (0-based) and
// block b (0-based), NzRange[2*(j + k*b)] is the first and NzRange[2*(j + k*b)+1]
// the last index of the stretch of item j that may hold non-zeros. These two
// values are 1-BASED positions along the other dimension, and a first index of 0
// marks an empty stretch (the table is built by scanning for |entries| > 1e-100
// within each caller-defined block of data rows). A kernel treats everything
// outside the stretches as zero and reads nothing there.
#pragma once

#include <cstdint>

// out (n x m) = G^T C^-1 for the Jacobian G (m x n) and the data variances C (m):
// out(u, j) = G(j, u) / C(j) for the rows j of each stretch of column u
// (NzRange: 2 x n x nblocks, item u = column u of G, stretch over the rows of G);
// all other entries 0. A zero variance inside a stretch gives Inf/NaN (no test).
void MATGTC_1SPARSE(const double* G, const double* C, double* out, int m, int n, const int* NzRange,
                    int nblocks);

// P (n x n) = A B for A (n x m) and B (m x n), item j being row j of A and at once
// column j of B (NzRange: 2 x n x nblocks, stretch over the inner dimension m).
// n <= 15000: per block b in turn, P(l, i) += sum of A(l, k) B(k, i) over the
//   overlap of the stretches of l and i in block b (nothing when they do not
//   overlap). Parallel on the low thread count (MPARALLEL mode 2); the caller's
//   count is in force again on return. Every P(l, i) is summed by one thread in
//   a fixed order, so the result is the same for any thread count.
//   A NaN or an infinity reaches only the entries whose overlap holds it.
// n > 15000: NzRange is ignored and the full product A B is formed through
//   compressed rows of A and B (64-bit positions), with the progress lines
//   "counting nonzero elements", "converting matrices", "multiplying matrices"
//   and "converting result" on the console. Also parallel over the rows of P.
void MATGGSPARSE(const double* A, const double* B, double* P, int n, int m, const int* NzRange, int nblocks);

// Size from which MATGGSPARSE takes the compressed-row path (n above it).
inline constexpr int kMatGGDenseLimit = 15000;

// The compressed-row path of MATGGSPARSE for any n (progress lines included):
// P (n x n) = A (n x m) B (m x n), entries that are not zero (NaN included) taking
// part. Row l of P is summed by one thread, in the order of row l of A.
void matgg_compressed_rows(const double* A, const double* B, double* P, int n, int m);

// y (nrow) = G v for G (nrow x ncol), item i = row i of G, stretch over its
// columns (NzRange: 2 x nrow x nblocks). Rows with only empty stretches give 0.
// ncol is not read.
void MATGVSPARSE(const double* G, const double* v, double* y, int nrow, int ncol, const int* NzRange,
                 int nblocks);

// Weighted misfit of a and b (n values each) with variances var:
// s = sum over |var(i)| > 1e-100 of (a(i)-b(i))^p / var(i) (signed difference,
// general power), norm = (s/n)^(1/p) (all n entries count), maxdev = the largest
// |a(i)-b(i)|, at least -1. For p = 2 the inverse-variance weighted RMS.
// n < 1: maxdev = -1 and norm = (0/n)^(1/p) (NaN for n = 0).
void VEKNORMWEIGHT(const double* a, const double* b, const double* var, double& norm, double& maxdev,
                   double p, int n);

// Covariance to correlation in place: C(i, j) / sqrt(|C(i,i)| |C(j,j)|), the
// diagonal becoming the sign of C(i,i). No test for a zero diagonal.
void MATGNORMAL(double* C, int n);
