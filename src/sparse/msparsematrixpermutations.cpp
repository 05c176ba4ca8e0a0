// Reverse Cuthill-McKee ordering and half permutations of sparse matrices.
#include "sparse/msparsematrixpermutations.hpp"

#include <algorithm>
#include <string>

#include "driver/merror.hpp"
#include "numerics/mquicksort.hpp"
#include "sparse/msmat_internal.hpp"

namespace MSPARSEMATRIXPERMUTATIONS {

using MSMAT::TSPARSEMATCONTAINER;

namespace {

// B = (P A)^T with perm (null: the identity); RowNnz, when not empty, holds the
// row lengths of B.
void half_permutation(TSPARSEMATCONTAINER& A, TSPARSEMATCONTAINER& B, const int* perm,
                      std::span<const int> RowNnz, std::string_view name) {
  // B is created anew while the arrays of A are still being read, so the two must be different
  // objects.
  assert(&A != &B);
  MSMAT::detail::require_real(A, "HalfPerm");
  MSMAT::SMATFINALIZE(A);
  const int rows = A.nRows, cols = A.nCols;
  const int nnz = int(A.nnz);
  const int* ia = A.RowIdx.data();
  const int* ja = A.ColIdx.data();
  const double* a = A.Values.data();
  if (!RowNnz.empty()) {
    // Summed in 64 bits, so large row lengths cannot wrap round to a value that happens to equal
    // nnz.
    std::int64_t sum = 0;
    for (int c : RowNnz) sum += c;
    if (int(RowNnz.size()) != cols || sum != nnz)
      MERROR::FATALEXIT("RowNnz does not match the matrix in HalfPerm");
  }
  MSMAT::SMATCREATE(B, cols, rows, name, true, false, nnz);
  B.ZeroBased = false;
  int* ib = B.RowIdx.data();  // cols + 1 zeros
  if (RowNnz.empty()) {
    for (int k = 0; k < nnz; ++k) ++ib[ja[k] + 1];
  } else {
    std::copy(RowNnz.begin(), RowNnz.end(), ib + 1);
  }
  // ib[j+1]: next free position of row j of B.
  int start = 0;
  // Turns lengths into start positions, shifted by one entry. Lengths 2, 0, 3 give ib[1..3] = 0,
  // 2, 2; the fill below moves each start to the end of its row, 2, 2, 5, and with ib[0] = 0 that
  // is the finished row index.
  for (int j = 0; j < cols; ++j) {
    const int c = ib[j + 1];
    ib[j + 1] = start;
    start += c;
  }
  int* jb = B.ColIdx.data();
  double* b = B.Values.data();
  // i rises through the loop, so the column indices within each row of B come out in ascending
  // order. The sorted flag set at the end rests on this.
  for (int i = 0; i < rows; ++i) {
    const int r = perm ? perm[i] : i;
    for (int k = ia[r]; k < ia[r + 1]; ++k) {
      const int p = ib[ja[k] + 1]++;
      // The sum test cannot see lengths exchanged between rows; this one keeps the write inside
      // the arrays.
      if (p >= nnz) MERROR::FATALEXIT("RowNnz does not match the matrix in HalfPerm");
      jb[p] = i;
      b[p] = a[k];
    }
  }
  ib[0] = 0;
  B.nnz = nnz;
  MSMAT::detail::store_flag(B.IsSorted, true);
}

// With exactly n entries, all in range and none repeated, every row must occur once.
void require_permutation(std::span<const int> Perm, int n) {
  if (int(Perm.size()) != n) MERROR::FATALEXIT("Perm has the wrong length in HalfPerm");
  std::vector<char> seen(std::size_t(n), 0);
  for (int r : Perm) {
    if (r < 0 || r >= n || seen[r]) MERROR::FATALEXIT("Perm is not a permutation in HalfPerm");
    seen[r] = 1;
  }
}

}  // namespace

// A breadth-first walk in which Perm is both the queue and the result: head reads the nodes in the
// order tail appended them. On return Perm[i] is the old index of the row that moves to place i.
void RCMORDERING(TSPARSEMATCONTAINER& A, std::vector<int>& Perm, std::optional<int> StartIndex) {
  MSMAT::detail::require_real(A, "RCMOrdering");
  if (!MSMAT::detail::load_flag(A.IsSorted)) MSMAT::SMATFINALIZE(A);
  const int n = A.nRows;
  if (StartIndex && (*StartIndex < 0 || *StartIndex >= n))
    MERROR::FATALEXIT("StartIndex out of range in RCMOrdering");
  if (A.nCols != n) MERROR::FATALEXIT("RCMOrdering needs a square matrix");
  Perm.assign(std::size_t(std::max(n, 0)), 0);
  if (n == 0) return;
  const int* ia = A.RowIdx.data();
  const int* ja = A.ColIdx.data();
  std::vector<char> visited(std::size_t(n), 0);
  std::vector<int> nodes, degrees;  // neighbour work, grown to the longest row
  int tail = 0;                     // Perm[0 .. tail-1]: the queue so far
  int next_unvisited = 0;           // lowest node that may still be unvisited
  auto enqueue = [&](int node) {
    visited[node] = 1;
    Perm[tail++] = node;
  };
  enqueue(StartIndex.value_or(0));
  for (int head = 0; tail < n; ++head) {
    // tail < n guarantees that an unvisited node exists, so the search below ends. It never moves
    // back, which keeps its total cost linear in n.
    if (head == tail) {
      // The component is exhausted: go on from the lowest unvisited node.
      while (visited[next_unvisited]) ++next_unvisited;
      enqueue(next_unvisited);
    }
    const int m = Perm[head];
    nodes.clear();
    degrees.clear();
    for (int k = ia[m]; k < ia[m + 1]; ++k) {
      const int j = ja[k];
      if (visited[j]) continue;  // m itself, earlier nodes, and a repeated column
      // Marked when collected, not when queued, so that a repeated column enters the list once.
      visited[j] = 1;
      nodes.push_back(j);
      degrees.push_back(ia[j + 1] - ia[j]);
    }
    // The nodes are reordered along with their degrees, which are the stored row lengths.
    MQUICKSORT::INTQSORTC_INT(degrees.data(), nodes.data(), std::int64_t(nodes.size()));
    for (int j : nodes) Perm[tail++] = j;
  }
  // Reversing keeps the bandwidth of the Cuthill-McKee order and usually lowers the fill of a
  // factorisation.
  std::reverse(Perm.begin(), Perm.end());
}

void RCMSORT(TSPARSEMATCONTAINER& A, std::vector<int>& Perm) {
  RCMORDERING(A, Perm, 0);
  SYMPERM(A, Perm);
}

void HALFPERM(TSPARSEMATCONTAINER& A, TSPARSEMATCONTAINER& B, std::span<const int> Perm,
              std::span<const int> RowNnz) {
  require_permutation(Perm, A.nRows);
  half_permutation(A, B, Perm.data(), RowNnz, "(PA)^T");
}

void HALFPERMONLYTRANSPOSE(TSPARSEMATCONTAINER& A, TSPARSEMATCONTAINER& B) {
  half_permutation(A, B, nullptr, {}, "(A)^T");
}

// Two half permutations make a symmetric one: t = (PA)^T, and (Pt)^T = P A P^T, so entry (i, j) of
// the result is the old entry (Perm[i], Perm[j]). A must be square, since Perm is checked against
// its rows and then against those of t.
void SYMPERM(TSPARSEMATCONTAINER& A, std::span<const int> Perm) {
  TSPARSEMATCONTAINER t;
  HALFPERM(A, t, Perm);
  std::vector<int> row_nnz(Perm.size());
  // Row i of the result is old row Perm[i], so its length is known in advance and spares a
  // counting pass. It has to be read before the second HALFPERM overwrites A.
  for (std::size_t i = 0; i < Perm.size(); ++i) row_nnz[i] = A.RowIdx[Perm[i] + 1] - A.RowIdx[Perm[i]];
  HALFPERM(t, A, Perm, row_nnz);
}

}  // namespace MSPARSEMATRIXPERMUTATIONS
