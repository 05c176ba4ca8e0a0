// Internal helpers shared by the MSOLVER sources (and their tests).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "sparse/msolver.hpp"

namespace MSOLVER::detail {

// Iteration count that marks the dense fallback of an unconverged iterative solve.
inline constexpr int kDenseFallbackMarker = 9999;

// Tests only: the dense solve reports a failed triangular solve after a good
// factorisation (LAPACK's DPOTRS cannot fail on consistent arguments).
extern std::atomic<bool> ForceTriangularSolveFailure;

// Records the outcome of the dense Cholesky solve in S (Iterations as entered):
// potrf_info != 0 (not positive definite): Iterations -1 (-9998 from the marker),
// Converged untouched; potrs_info != 0 after a good factorisation: the same count
// and Converged false; both 0: Converged true, Iterations 1 (the marker is kept).
void record_dense_outcome(TSOLVERSETTINGS& S, int potrf_info, int potrs_info);

// The message of a failed incomplete factorisation with its code.
std::string factorization_message(int code);

// Ends the run with the factorisation message.
[[noreturn]] void fatal_factorization(int code);

// Fill per row of the incomplete factors: max(f, ceiling(1.45f r + 5)) with
// r = nnz / nRows and f = nint(r sqrt(DiagDom) LUTFactor), f first capped at nRows
// (a product that is not finite leaves the floor alone) and for a real matrix at
// 2 MaxColDif and nRows.
int lut_fill(std::int64_t nnz, int nRows, double DiagDom, int LUTFactor, bool IsComplex, int MaxColDif);

// Releases the incomplete-factor arrays and Blocks (not the scaling arrays).
void release_preconditioners(TSOLVERSETTINGS& S);

// Releases the direct solver's factor held by the handle (phase -1); the handle
// array itself stays.
void release_direct_factor(TSOLVERSETTINGS& S);

// Ends the run unless the non-empty blocks cover rows 0 .. nRows-1 in order, once each.
void check_blocks_cover(int nRows, std::span<const std::array<int, 2>> Blocks);

}  // namespace MSOLVER::detail
