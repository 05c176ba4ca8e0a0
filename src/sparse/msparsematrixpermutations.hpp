// MSPARSEMATRIXPERMUTATIONS: reverse Cuthill-McKee ordering of a matrix graph
// and the half permutations that apply it.
//
// Permutations are 0-based: Perm[i] = r means old row (and, symmetric, column) r
// becomes row i; (P A) row i = A row Perm[i]. The graph of a square matrix: node
// i is row and column i, its neighbours the columns stored in row i (the pattern
// as stored, not symmetrised), its degree the row's entry count.
//
// Serial; a matrix must not be used by another thread meanwhile. Real matrices
// only. Results are ordinary compressed-row matrices with ascending columns.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "sparse/msmat.hpp"

namespace MSPARSEMATRIXPERMUTATIONS {

// Reverse Cuthill-McKee order of the square matrix A (finalised when not marked
// sorted) from StartIndex (0 when absent; outside the rows ends the run with
// "StartIndex out of range in RCMOrdering"). Breadth-first search, unvisited
// neighbours of each node by ascending degree; a disconnected graph continues
// from its lowest unvisited node; the order is reversed at the end. Perm gets
// nRows entries.
void RCMORDERING(MSMAT::TSPARSEMATCONTAINER& A, std::vector<int>& Perm,
                 std::optional<int> StartIndex = std::nullopt);

// The ordering from node 0, then A := P A P^T.
void RCMSORT(MSMAT::TSPARSEMATCONTAINER& A, std::vector<int>& Perm);

// B = (P A)^T, named "(PA)^T", marked sorted. Perm must be a permutation of the
// nRows rows ("Perm has the wrong length in HalfPerm", "Perm is not a
// permutation in HalfPerm"). RowNnz, when given, holds the entry count of every
// row of B (the column counts of A) and spares the counting pass.
void HALFPERM(MSMAT::TSPARSEMATCONTAINER& A, MSMAT::TSPARSEMATCONTAINER& B, std::span<const int> Perm,
              std::span<const int> RowNnz = {});

// B = A^T by the same scheme, named "(A)^T".
void HALFPERMONLYTRANSPOSE(MSMAT::TSPARSEMATCONTAINER& A, MSMAT::TSPARSEMATCONTAINER& B);

// A := P A P^T by two half permutations (A named "(PA)^T" afterwards).
void SYMPERM(MSMAT::TSPARSEMATCONTAINER& A, std::span<const int> Perm);

}  // namespace MSPARSEMATRIXPERMUTATIONS
