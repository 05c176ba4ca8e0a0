// Internal helpers shared by the MSOLVER sources (and their tests).
#pragma once

#include <string>

#include "sparse/msolver.hpp"

namespace MSOLVER::detail {

// Iteration count that marks the dense fallback of an unconverged iterative solve.
inline constexpr int kDenseFallbackMarker = 9999;

// Records the outcome of the dense Cholesky solve in S (Iterations as entered):
// potrf_info != 0 (not positive definite): Iterations -1 (-9998 from the marker),
// Converged untouched; potrs_info != 0 after a good factorisation: the same count
// and Converged false; both 0: Converged true, Iterations 1 (the marker is kept).
void record_dense_outcome(TSOLVERSETTINGS& S, int potrf_info, int potrs_info);

// The message of a failed incomplete factorisation with its code.
std::string factorization_message(int code);

// Ends the run with the factorisation message.
[[noreturn]] void fatal_factorization(int code);

}  // namespace MSOLVER::detail
