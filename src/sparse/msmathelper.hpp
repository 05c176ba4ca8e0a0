// MSMATHELPER: the compressed-row kernels behind the sparse sum and product of
// MSMAT (SMATASUMB, SMATAMULTB).
//
// All arrays are 0-based compressed rows (see msmat.hpp): row i of a matrix holds
// the positions ia[i] .. ia[i+1]-1 of its value and column arrays, ia[0] = 0.
//
// Two families:
//   * the row merges SMATHELPERASUMB / SMATHELPERAMULTB: one pass, result arrays
//     grown geometrically (2n+3 for n entries held), entries of a row in the
//     order they are first reached; serial. They check the column indices they
//     use as array indices and end the run on a bad one.
//   * the two-pass routines SUMTWOPASS / PRODUCTTWOPASS: request 1 counts the
//     entries of every result row and writes the row pointers, the caller sizes
//     the result arrays once, request 2 writes columns and values. Every result
//     row comes out with strictly ascending columns (entries that share a
//     position, also within one operand, are added into one). Parallel over rows
//     with the thread count in force; per-thread work arrays of one entry per
//     result column, allocated once per call. They trust their input: callers
//     check shapes and columns first.
#pragma once

#include <cstdint>
#include <span>

#include "sparse/msmat.hpp"

namespace MSMATHELPER {

// Row merge of the sum C = A + B. The row count is ARowIdx.size() - 1; NCol is
// the column count (the length of the marker array). C's arrays start at their
// given length (the capacity) and are grown, never cut; CRowIdx holds at least
// rows + 1 entries. Within a row of C: A's entries in A's order, then the columns
// only B has, in B's order; a B entry is added to the latest A entry of its
// column. NNZ: the number of entries of C. A column outside 0 .. NCol-1, or a
// row-pointer array of B shorter than A's, ends the run.
void SMATHELPERASUMB(std::span<const double> AValues, std::span<const int> AColIdx,
                     std::span<const int> ARowIdx, int NCol, std::span<const double> BValues,
                     std::span<const int> BColIdx, std::span<const int> BRowIdx,
                     MSMAT::smat_vector<double>& CValues, MSMAT::smat_vector<int>& CColIdx,
                     std::span<int> CRowIdx, int& NNZ);

// Row merge of the product C = A B (Gustavson): for every entry (i, r, s) of A
// the row r of B, scaled by s, is accumulated into row i of C; columns in the
// order first reached. Arguments as in SMATHELPERASUMB, NCol the column count of
// C. A column of A outside the rows of B, or a column of B outside 0 .. NCol-1,
// ends the run with "Memory corruption error in SMatHelperAMultB" (a negative
// column of B first writes the diagnostic lines "Hmmm", "Hmmm2", the result's
// column array and "Hmmm3" to standard output, with 1-based positions).
void SMATHELPERAMULTB(std::span<const double> AValues, std::span<const int> AColIdx,
                      std::span<const int> ARowIdx, int NCol, std::span<const double> BValues,
                      std::span<const int> BColIdx, std::span<const int> BRowIdx,
                      MSMAT::smat_vector<double>& CValues, MSMAT::smat_vector<int>& CColIdx,
                      std::span<int> CRowIdx, int& NNZ);

// A matrix in compressed rows as the two-pass routines read it.
struct TCSRVIEW {
  int nRows = 0;              // rows (-)
  int nCols = 0;              // columns (-)
  const double* a = nullptr;  // values, ia[nRows] entries
  const int* ja = nullptr;    // columns, 0 .. nCols-1
  const int* ia = nullptr;    // nRows + 1 row pointers
  bool sorted = false;        // columns ascending within every row
};
TCSRVIEW csr_view(const MSMAT::TSPARSEMATCONTAINER& M);

// Two-pass sum C = A + B of two matrices of one shape.
//   request 1: ic[0 .. m] (m = A.nRows) receive the row pointers; returns the
//              entry count. Above 2^31-1 the pointers are not valid (the caller
//              ends the run).
//   request 2: with ic from request 1, c and jc receive the entries; returns the
//              entry count.
// With both operands sorted the rows are merged in one linear pass; otherwise
// through a marker array and a per-row column sort.
std::int64_t SUMTWOPASS(int request, const TCSRVIEW& A, const TCSRVIEW& B, double* c, int* jc, int* ic);

// Two-pass product C = A B (A.nCols = B.nRows); requests as in SUMTWOPASS, C has
// A.nRows rows and B.nCols columns.
std::int64_t PRODUCTTWOPASS(int request, const TCSRVIEW& A, const TCSRVIEW& B, double* c, int* jc, int* ic);

// One solve with the skyline factor of MGAUSSDIRECTSOL::SKYFAC (diagonal
// pointers, variant 2): x holds the right-hand side on entry and the solution on
// return; the order n is SkyPointers.size(); z is work of n entries.
void SMATHELPERDIRECTSOLVE(std::span<const double> SkyValues, std::span<const int> SkyPointers,
                           std::span<double> x, std::span<double> z);

}  // namespace MSMATHELPER
