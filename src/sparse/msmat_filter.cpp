// MSMAT duplicate check and merge on finalised compressed rows.
#include <vector>

#include "driver/units.hpp"
#include "sparse/msmat.hpp"
#include "sparse/msmat_internal.hpp"

namespace MSMAT {

// Reports or merges repeated columns within the compressed rows. The check compares neighbours
// only, so it finds repeats that sorting has brought together, whereas the merge handles any order
// and sums repeats into the first occurrence.
void SMATCHECKFORDOUBLES(const TSPARSEMATCONTAINER& M) {
  assert(M.IsCSR && "SMATCHECKFORDOUBLES needs compressed rows: finalise first");
  if (!M.IsCSR) return;
  for (int i = 0; i < M.nRows; ++i)
    for (int j = M.RowIdx[i] + 1; j < M.RowIdx[i + 1]; ++j)
      if (M.ColIdx[j - 1] == M.ColIdx[j]) units::write_line(units::kConsole, " Double entry found!");
}

void SMATFILTER(TSPARSEMATCONTAINER& M) {
  assert(M.IsCSR && "SMATFILTER needs compressed rows: finalise first");
  detail::require_real(M, "SMatFilter");
  if (!M.IsCSR || M.nnz < 1) return;
  // marker[c]: 1 + the position where the current row already stores column c (0: not yet)
  std::vector<int> marker(std::size_t(std::max(M.nCols, 0)), 0);
  // Writing ia[i] destroys the old start of row i, so the old pointers are kept apart. The entries
  // themselves can be compacted in place because k never passes j.
  std::vector<int> old_ia(M.RowIdx.begin(), M.RowIdx.begin() + M.nRows + 1);
  int* ia = M.RowIdx.data();
  int* ja = M.ColIdx.data();
  double* a = M.Values.data();
  int k = 0;
  for (int i = 0; i < M.nRows; ++i) {
    ia[i] = k;
    for (int j = old_ia[i]; j < old_ia[i + 1]; ++j) {
      const int c = ja[j];
      assert(c >= 0 && c < M.nCols);
      if (marker[c] == 0) {
        marker[c] = k + 1;
        ja[k] = c;
        a[k] = a[j];
        ++k;
      } else {
        // Columns 3, 1, 3 with values 2, 5, 4 become columns 3, 1 with values 6, 5.
        a[marker[c] - 1] += a[j];
      }
    }
    // Clearing only the columns this row used keeps the cost proportional to the entries, not to
    // nCols per row.
    for (int j = ia[i]; j < k; ++j) marker[ja[j]] = 0;
  }
  ia[M.nRows] = k;
  if (k != M.nnz) detail::log_text(M, "was filtered!", true);
  M.nnz = k;
}

}  // namespace MSMAT
