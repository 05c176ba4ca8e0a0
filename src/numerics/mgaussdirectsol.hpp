// Skyline (profile) LDL^T factorisation of a symmetric matrix, A = U^T D U
// with U unit upper triangular, in Crout order by columns, and the solve with
// the factor (forward reduction, diagonal scaling, back substitution).
//
// Storage: the skyline of sparse_formats.hpp in pointer variant 2, read by
// columns of the upper triangle, all 0-based:
//   diagonals[j], j < n : position of the diagonal entry of column j in values
//                         (diagonals[-1] stands for -1; an entry n may follow
//                         and is not read)
//   column j            : positions diagonals[j-1]+1 .. diagonals[j], height
//                         h(j) = diagonals[j] - diagonals[j-1] >= 1, first row
//                         r(j) = j - h(j) + 1; entry (i, j) at diagonals[j] - j + i
// On return from SKYFAC the diagonal positions hold D and the others the
// strictly upper part of U; fill stays inside the profile.
//
// Pivots: a pivot that is not positive is skipped in both routines (the
// factorisation leaves the column entries above it unscaled, the solve leaves
// that unknown unscaled), so for a matrix that is not positive definite the
// result is not a solution; callers pass positive definite matrices. No status
// is returned.
#pragma once

namespace MGAUSSDIRECTSOL {

// Factorises in place. length (total length of values) is accepted and not
// read. n < 2 changes nothing. No allocation.
void SKYFAC(int n, int length, const int* diagonals, double* values);

// Solves A x = b with the factor of SKYFAC; b and x hold n entries and must not
// overlap. Reads the factor only and keeps no state, so many threads may solve
// at once with one shared factor.
void SKYSOL(int n, int length, const int* diagonals, const double* values, const double* b, double* x);

}  // namespace MGAUSSDIRECTSOL
