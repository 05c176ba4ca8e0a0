// Iterative solve of dense systems: the path of MATG_1 taken when UseLU is false.
//
// ITEPREPARE turns the dense NR x NR matrix A into a row-scaled compressed-row
// copy (row i divided by A(i,i), so the diagonal holds 1) and computes its ILUT
// factors; ITESOLVE then solves one right-hand side with BiCGSTAB, preconditioned
// from the left by those factors, checks the residual itself and writes the
// solution over the right-hand side.
//
// Module data (shared by all threads, written only by ITEPREPARE): the scaled
// matrix a, ja, ia (0-based compressed rows, ascending columns, every diagonal
// present), its coordinate triplets CooVal, CooRow, CooCol (0-based, row-major),
// NNZLast / NRLast (entry count and order of the last preparation, 0 before the
// first) and the factors alu, jlu, ju. Per thread (thread_local): the solver
// parameters ipar, fpar, the work array wk (8 NR) and the warm start guess (NR).
//
// Calling order: one ITEPREPARE, then any number of ITESOLVE with the same A and
// NR, all on the thread that ran ITEPREPARE. At most one preparation and its
// solves may be in progress at a time (the prepared matrix is shared).
//
// Fill count: ILUT keeps lfil = min(NR, ceil(nnz/NR) + 10) entries per row in L
// (and lfil-1 in U): about the row length of the matrix plus room for fill, so a
// dense matrix gets its complete factorisation (to the drop tolerance 1e-5) and a
// sparse one factors about as large as itself. The factor arrays hold
// 2 lfil NR + 3 entries, more than ILUT can use: NR+1 header positions, at most
// 2 lfil - 1 entries per row, and the two spare positions its U test asks for.
#pragma once

#include <cstdint>
#include <vector>

namespace MEMSPARSESOLVER {

// true (initial): MATG_1 uses the LU decomposition; false: this iterative path.
extern bool UseLU;

extern std::vector<double> a;       // row-scaled matrix values (-)
extern std::vector<int> ja;         // 0-based columns
extern std::vector<int> ia;         // NR+1 row pointers, ia[0] = 0
extern std::vector<double> CooVal;  // the same entries as triplets (-)
extern std::vector<int> CooRow;     // 0-based rows, ascending
extern std::vector<int> CooCol;     // 0-based columns, ascending within a row
extern int NNZLast;                 // entry count of the last preparation (0: none)
extern int NRLast;                  // order of the last preparation (0: none)
extern std::vector<int> ZeroDiag;   // 0-based rows whose diagonal was exactly 0 in the caller's A
extern std::vector<double> alu;     // ILUT factors (see ilut.hpp)
extern std::vector<int> jlu;
extern std::vector<int> ju;
extern int lfil;        // fill count of the last factorisation (-)
extern double droptol;  // drop tolerance of ILUT, 1e-5 (-)

// Prepares the row-scaled copy and the ILUT factors of the column-major NR x NR
// array A (leading dimension NR). Exactly zero diagonal entries of A are replaced
// by 1e-25f; nothing else in A changes. nnz = NR + the off-diagonal entries that
// are not zero (NaN counts). The triplets of the last preparation are reused
// only when NR and the pattern are the same. The scan of A runs on the low
// thread count; the caller's count is in force again on return.
// IErr: 0, or -1 when the factorisation failed (console line "<ierr> preconditioner
// error") or the entry count does not fit 32-bit positions (the same line with
// kSizeOverflow).
void ITEPREPARE(double* A, int NR, int& IErr);

// Status codes of the console lines beside the solver's and ILUT's own.
inline constexpr int kSizeOverflow = -7;            // "<code> preconditioner error": nnz or the
                                                    // factor size does not fit 32-bit positions
inline constexpr int kNonFiniteResult = -9;         // "solver error code <code>": NaN or Inf in x
inline constexpr int kResidualTooLarge = -20;       // "solver error code <code>": the solver
                                                    // converged, the caller's system is not solved
inline constexpr double kAcceptedResidual = 1e-10;  // ||A x - b|| / ||b|| accepted

// ||B - A X|| / ||B|| (2-norms) of the caller's matrix: A as ITEPREPARE left it,
// its replaced zero diagonals (ZeroDiag) counted as 0. The residual is formed in
// twice the working precision and the ratio returned is an upper bound that
// includes what rounding can leave in it, so a small ratio holds whatever X's
// size (a residual summed plainly loses B to the rounding of large products
// that cancel). 0 when the residual is exactly zero, +inf when it is not finite
// or B is zero and the residual not.
double RESIDUALRATIO(const double* A, int NR, const double* B, const double* X);

// Solves A x = B for one right-hand side B (NR values, overwritten by x), A being
// the array of the last ITEPREPARE (its diagonal scales B). The solve starts from
// the previous solution of this thread (zero after a preparation). The result is
// accepted only when it is finite and solves the caller's system:
// RESIDUALRATIO <= 1e-10, whatever the solver reported. IErr: 0, or -1 with the
// console line "solver error code <code>" (the solver's status when it failed,
// else kNonFiniteResult or kResidualTooLarge); B then holds the last iterate.
void ITESOLVE(const double* A, int NR, double* B, int& IErr);

}  // namespace MEMSPARSESOLVER
