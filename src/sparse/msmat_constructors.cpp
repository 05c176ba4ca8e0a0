// MSMAT structured matrices: identity, diagonal, shifted diagonals, empty,
// Kronecker product and block concatenation, each written once as finalised,
// sorted compressed rows.
#include <algorithm>
#include <climits>
#include <string>

#include "driver/merror.hpp"
#include "sparse/msmat.hpp"
#include "sparse/msmat_internal.hpp"

namespace MSMAT {

namespace {

// Releases C and creates it as an empty compressed-row real matrix of rows x
// cols with `capacity` entries (below 1: the default); sizes beyond the 32-bit
// range end the run naming the constructor.
void begin(TSPARSEMATCONTAINER& C, std::int64_t rows, std::int64_t cols, std::int64_t capacity,
           std::string_view name, std::string_view constructor) {
  // Sizes arrive in 64 bits so that they can be tested before the casts below: two factors of
  // 50000 rows would give 2500000000, above the int limit of 2147483647. C is still untouched at
  // this point.
  if (rows > INT_MAX || cols > INT_MAX || capacity > INT_MAX)
    MERROR::FATALEXIT(std::string(name) + " of " + std::to_string(rows) + " x " + std::to_string(cols) +
                      " with " + std::to_string(capacity) + " entries exceeds the 32-bit index range in " +
                      std::string(constructor));
  SMATDESTROY(C);
  C.ZeroBased = false;
  SMATCREATE(C, int(rows), int(cols), name, true, false, int(std::max<std::int64_t>(capacity, 0)));
}

// Closes the rows: nnz = pos, finalised and sorted.
void finish(TSPARSEMATCONTAINER& C, int pos) {
  // The callers write the start of each row; this last offset closes the final one, and for a
  // matrix without rows it is the only offset.
  C.RowIdx[C.nRows] = pos;
  C.nnz = pos;
  // The flags are set without a test, so callers must have written every row with ascending
  // columns.
  detail::store_flag(C.IsSorted, true);
  detail::store_flag(C.IsFinalized, true);
}

}  // namespace

// A negative n counts as 0. The name is set last because the diagonal constructor writes its own.
void SMATCREATEIDENTITY(TSPARSEMATCONTAINER& C, int n) {
  const std::vector<double> ones(std::size_t(std::max(n, 0)), 1.0);
  SMATCREATEDIAGONALMATRIX(C, ones);
  C.Name = "Identity matrix";
}

// Row i holds one entry at position i, so three values give the offsets 0, 1, 2, 3. Zeros in d are
// stored like other values.
void SMATCREATEDIAGONALMATRIX(TSPARSEMATCONTAINER& C, std::span<const double> d) {
  const std::int64_t m = std::int64_t(d.size());
  begin(C, m, m, m, "Diagonal matrix", "SMatCreateDiagonalMatrix");
  for (int i = 0; i < int(m); ++i) {
    C.RowIdx[i] = i;
    C.ColIdx[i] = i;
    C.Values[i] = d[i];
  }
  finish(C, int(m));
}

// Puts the constant v[k] on the diagonal where column minus row is s[k]. Shifts -1, 0, 1 on a 3 x
// 3 matrix give rows of 2, 3 and 2 entries, hence offsets 0, 2, 5, 7. Ascending shifts are
// required because they make the columns ascend.
void SMATCREATESHIFTEDDIAGONAL(TSPARSEMATCONTAINER& C, std::span<const double> v, std::span<const int> s,
                               int nRows, int nCols) {
  assert(s.size() >= v.size() && std::is_sorted(s.begin(), s.begin() + v.size()));
  const int K = int(v.size());
  // The capacity is an upper bound; shifts that fall outside the matrix leave part of it unused.
  begin(C, nRows, nCols, std::int64_t(nRows) * K, "Diagonal matrix", "SMatCreateShiftedDiagonal");
  int pos = 0;
  for (int i = 0; i < nRows; ++i) {
    C.RowIdx[i] = pos;
    for (int k = 0; k < K; ++k) {
      // Added in 64 bits, so a large shift cannot overflow before the range test.
      const std::int64_t j = std::int64_t(i) + s[k];
      if (j < 0 || j >= nCols) continue;
      C.ColIdx[pos] = int(j);
      C.Values[pos] = v[k];
      ++pos;
    }
  }
  finish(C, pos);
}

void SMATCREATEEMPTY(TSPARSEMATCONTAINER& C, int nRows, int nCols) {
  // Capacity 1 provides the slot written below, although nnz ends as 0. Only the closing row
  // offset is written here, so the others must already be zero from SMATCREATE.
  begin(C, nRows, nCols, 1, "Empty matrix", "SMatCreateEmpty");
  C.ColIdx[0] = 0;
  C.Values[0] = 0.0;
  finish(C, 0);
}

// Row j of B is repeated, scaled, for every entry in row i of A. A 2 at (0,1) and a 3 at (1,0) of
// a 2 x 2 B give 6 at row 1, column 2. Sorted inputs are needed because each entry of A opens a
// later band of cb columns, which keeps the result ascending.
void SMATKRONECKERPRODREAL(TSPARSEMATCONTAINER& A, TSPARSEMATCONTAINER& B, TSPARSEMATCONTAINER& C) {
  assert(&C != &A && &C != &B);
  if (!detail::load_flag(A.IsSorted) || !detail::load_flag(B.IsSorted))
    MERROR::FATALEXIT("Input tsparsemat in smatkroneckerprodReal has to be sorted");
  if (A.IsComplex || B.IsComplex)
    MERROR::FATALEXIT("Input tsparsemat in smatkroneckerprodReal has to be real");
  const int rb = B.nRows, cb = B.nCols;
  begin(C, std::int64_t(A.nRows) * rb, std::int64_t(A.nCols) * cb, A.nnz * B.nnz, "Kronecker product",
        "smatkroneckerprodReal");
  int pos = 0;
  int r = 0;
  for (int i = 0; i < A.nRows; ++i)
    for (int j = 0; j < rb; ++j, ++r) {
      C.RowIdx[r] = pos;
      for (int ka = A.RowIdx[i]; ka < A.RowIdx[i + 1]; ++ka) {
        // This fits an int because begin has already checked the full width.
        const int offset = A.ColIdx[ka] * cb;
        const double a = A.Values[ka];
        for (int kb = B.RowIdx[j]; kb < B.RowIdx[j + 1]; ++kb) {
          C.ColIdx[pos] = offset + B.ColIdx[kb];
          C.Values[pos] = a * B.Values[kb];
          ++pos;
        }
      }
    }
  finish(C, pos);
}

// Joins a grid of blocks after checking that heights agree along each grid row and widths along
// each grid column. Blocks not yet finalised are finalised in place, so the inputs can change.
void SMATCONCATENATEMATRICES(const std::vector<std::vector<TSPARSEMATCONTAINER*>>& Grid,
                             TSPARSEMATCONTAINER& C) {
  const int P = int(Grid.size());
  const int Q = P > 0 ? int(Grid[0].size()) : 0;
  for (const auto& row : Grid) {
    if (int(row.size()) != Q) MERROR::FATALEXIT("Inconsistent rows in sMatConcatenateMatrices");
    for (const TSPARSEMATCONTAINER* b : row) assert(b != &C);
  }
  for (int q = 0; q < Q; ++q)
    for (int p = 1; p < P; ++p)
      if (Grid[p][q]->nCols != Grid[0][q]->nCols)
        MERROR::FATALEXIT("Inconsistent columns in sMatConcatenateMatrices at (" + std::to_string(p + 1) +
                          "," + std::to_string(q + 1) + ")");
  for (int p = 0; p < P; ++p)
    for (int q = 1; q < Q; ++q)
      if (Grid[p][q]->nRows != Grid[p][0]->nRows)
        MERROR::FATALEXIT("Inconsistent rows in sMatConcatenateMatrices");
  std::int64_t height = 0, width = 0, total = 0;
  for (int p = 0; p < P; ++p) height += Grid[p][0]->nRows;
  for (int q = 0; q < Q; ++q) width += Grid[0][q]->nCols;
  for (int p = 0; p < P; ++p)
    for (int q = 0; q < Q; ++q) {
      TSPARSEMATCONTAINER& b = *Grid[p][q];
      detail::require_real(b, "sMatConcatenateMatrices");
      // Every block that is not finalised, also a compressed one whose rows were
      // written by a product and not yet sorted.
      SMATFINALIZE(b);
      if (!detail::load_flag(b.IsSorted))
        MERROR::FATALEXIT(
            "Input matrices for sMatConcatenateMatrices either have to be sorted or "
            "get sorted during smatfinalize!");
      // Counted after finalising, so the total describes the compressed entries that are copied
      // below.
      total += b.nnz;
    }
  begin(C, height, width, total, "ConcMatrix", "sMatConcatenateMatrices");
  int pos = 0;
  int r = 0;
  for (int p = 0; p < P; ++p)
    for (int t = 0; t < Grid[p][0]->nRows; ++t, ++r) {
      C.RowIdx[r] = pos;
      // Blocks are read from left to right, each shifted by the widths before it, so the joined
      // row stays ascending: after a block of 3 columns, column 1 of the next becomes 4.
      int offset = 0;
      for (int q = 0; q < Q; ++q) {
        const TSPARSEMATCONTAINER& b = *Grid[p][q];
        for (int k = b.RowIdx[t]; k < b.RowIdx[t + 1]; ++k) {
          C.ColIdx[pos] = b.ColIdx[k] + offset;
          C.Values[pos] = b.Values[k];
          ++pos;
        }
        // The shift grows even when the block has nothing in this row.
        offset += b.nCols;
      }
    }
  finish(C, pos);
}

}  // namespace MSMAT
