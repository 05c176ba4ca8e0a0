// Per-iteration result stores: what the result and matrix files need after the
// inversion has moved on. Module data written only through the SAVE operations
// (main thread, outside parallel regions; a save must not overlap a read).
//
//   Norms   norm record of each saved iteration 0..last (independent copies, of
//           the dynamic type of the records saved; empty = unallocated)
//   MPar    rows 1..parameter count, columns 0..last: parameter vectors
//   FData   rows 1..data count, columns 0..last: forward data
//   MCon    a-priori parameter vector; AnaC, AnaUC coupled and uncoupled
//           analysis vectors (empty optional = unallocated)
//   MCovC, MCovUC, MRes (n x n), GLast (rows x columns): dense copies of the
//           posterior covariances, the resolution matrix and the Jacobian,
//           columns 1..Cols; their allocation reports failure by a status
//           instead of ending the run.
// Matrices are column-major (first index fastest). Norms, MPar and FData always
// end at the same index, the latest save's.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "inversion/mnorm.hpp"

namespace MSAVEOUTPUT {

// A dense store: Rows x Cols values, columns numbered from FirstCol.
struct TDENSESTORE {
  bool Allocated = false;
  int Rows = 0;
  int Cols = 0;
  int FirstCol = 1;
  std::vector<double> Values;  // column-major, Rows * Cols
  double operator()(int row, int col) const {
    return Values[static_cast<std::size_t>(col - FirstCol) * Rows + (row - 1)];
  }
  // Index of the last column (FirstCol - 1 when there is none).
  int last() const { return Allocated ? FirstCol + Cols - 1 : FirstCol - 1; }
};

extern std::vector<std::unique_ptr<MNORM::TNORM>> Norms;
extern TDENSESTORE MPar;   // FirstCol 0
extern TDENSESTORE FData;  // FirstCol 0
extern std::optional<std::vector<double>> MCon, AnaC, AnaUC;
extern TDENSESTORE MCovC, MCovUC, MRes, GLast;

// Tests only: when true, the next dense matrix allocation fails (then it is reset).
extern bool FailNextMatrixAllocation;

// In voxel mode first copies the parameter vector into the voxel model meshes;
// then SAVENORM, SAVEMODPAR and SAVEFDATA with index k. NPar, NData: counts.
void SAVEITERATION(MNORM::TNORM& Norm, std::span<const double> Par, std::span<const double> FwdData, int NPar,
                   int NData, int k);
// Recomputes the totals of R (visible to the caller) and stores a copy as entry
// k, keeping entries 0..k-1 and dropping later ones (k = 0 empties the history).
// Fatal for k below 0 or above last + 1.
void SAVENORM(MNORM::TNORM& R, int k);
// Column k = v(1..n), keeping columns 0..k-1 and dropping later ones (k = 0
// empties the store). Fatal when n differs from the row count, or for k below 0
// or above last + 1.
void SAVEMODPAR(std::span<const double> v, int n, int k);
void SAVEFDATA(std::span<const double> v, int n, int k);
// The store becomes a copy of v(1..n) (allocated and empty for n <= 0).
void SAVEMCON(std::span<const double> v, int n);
void SAVEVARIANCESC(std::span<const double> v, int n);
void SAVEVARIANCESUC(std::span<const double> v, int n);
// The store becomes a copy of the column-major matrix M; status 0 on success,
// else not 0 and the store unallocated (its previous content freed).
void SAVEMCOVC(std::span<const double> M, int n, int& status);
void SAVEMCOVUC(std::span<const double> M, int n, int& status);
void SAVEMRES(std::span<const double> M, int n, int& status);
void SAVEG(std::span<const double> M, int rows, int cols, int& status);

}  // namespace MSAVEOUTPUT
