// Tabulated function with its piecewise-polynomial interpolation table.
//
// Points 0..N−1 (0-based) hold the abscissae X (times in s, or their natural
// logarithms) in ascending order and the ordinates Y. Piece i (0 ≤ i ≤ N−2)
// covers [X[i], X[i+1]]; with d = x − X[i] its value is
//   linear table (2 columns): Coef(i,0) + Coef(i,1)·d
//   cubic table (4 columns):  Coef(i,0) + Coef(i,1)·d + Coef(i,2)·d² + Coef(i,3)·d³
// Readers tell the two kinds apart by the column count only. X, Y and Coef may
// hold more entries than N (capacities kept for reuse); entries beyond N are
// not part of the function.
#pragma once

#include <cstddef>
#include <vector>

namespace MFUNCTYPE {

// Row-major table of rows × cols doubles: the coefficients of one piece are
// contiguous.
struct TCOEFTABLE {
  std::vector<double> Data;
  int Rows = 0;
  int Cols = 0;

  // Re-shapes to rows × cols; the contents are not kept.
  void assign(int rows, int cols) {
    Rows = rows;
    Cols = cols;
    Data.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), 0.0);
  }
  double* row(int i) { return Data.data() + static_cast<std::size_t>(i) * Cols; }
  const double* row(int i) const { return Data.data() + static_cast<std::size_t>(i) * Cols; }
  double& operator()(int i, int c) { return row(i)[c]; }
  double operator()(int i, int c) const { return row(i)[c]; }
};

struct TFUNC {
  std::vector<double> X;  // abscissae, ascending (s or ln s)
  std::vector<double> Y;  // ordinates at X
  TCOEFTABLE Coef;        // row i: the polynomial of the piece starting at X[i]
  int N = 0;              // number of points in use
};

}  // namespace MFUNCTYPE
