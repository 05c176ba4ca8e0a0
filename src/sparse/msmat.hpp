// MSMAT: the named sparse matrix container, the one sparse-matrix type of the
// program (Jacobian "G", constraint matrix "B", normal matrices, covariances, the
// model set's constraint tables, operators of the 3D transient solver, results of
// the sparse algebra).
//
// Index convention (everything inside the program is 0-based):
//   rows    0 .. nRows-1, columns 0 .. nCols-1, array positions 0 .. nnz-1;
//   compressed rows: RowIdx[0] = 0, RowIdx[nRows] = nnz, row i occupies the
//   positions RowIdx[i] .. RowIdx[i+1]-1 of Values/CValues and ColIdx;
//   position -1 stands for "not stored".
// Row pointers, columns and positions are 32-bit int, as in the kernels of
// numerics/sparse_formats.hpp; a container holds at most 2^31-1 entries (an
// append past that ends the run).
// Numbers that reach a message or a file (row numbers, counts) are written
// 1-based; the matrix table written by SMATWRITE is dense and carries no indices.
//
// Zero-based containers ("SModelSP"): the table's callers number their columns
// from 0, with column 0 a column of its own (the parameter's own value) and the
// constraint columns 1, 2, ... . With the 0-based numbering of the program the
// caller's column is the stored column, so no index is ever shifted (and no
// per-thread guard against shifting twice is needed); the flag
// keeps its two other effects: row listings (SMATGETROWNNZS/INDICES) leave the
// stored column 0 out, and batch appends are refused.
//
// Life cycle (a state machine; debug builds assert the legal calls):
//
//   empty ──SMATCREATE──▶ filling (coordinate form) ──SMATFINALIZE──▶ finalised
//     ▲                    │  ▲   SMATADD_REAL, SMATADDVALUES,        │   (IsCSR, IsFinalized,
//     │                    │  │   SMATRESCALE, SMATRESCALENOROWS      │    exact lengths, rows
//     │                    │  └──────────────SMATCLEAR────────────────┘    sorted if SortOnFinalize)
//   SMATDESTROY / destructor (from any state)
//
//   SMATCREATE(IsCSR=true) ─▶ compressed, not finalised (the creator writes the
//   arrays directly) ─SMATFINALIZE─▶ finalised; SMATCLEAR keeps the compressed
//   form with nnz = 0 and every row empty, and the owner writes new contents.
//
//   * Every reading operation finalises first (free once finalised) and sorts the
//     rows where it searches them.
//   * An append to a compressed container is refused with status 2 and clears
//     IsFinalized; the next finalisation only sets it again.
//   * Value replacements (SMATUPDATECSR, the resets) keep the container finalised.
//   * SMATCREATE may be applied in any state; it frees old arrays first.
//
// Concurrency:
//   * SMATADDVALUES may be called by many threads at once on one container: a
//     batch reserves its positions (and grows the arrays) under one lock shared by
//     all batch appends, then copies outside it; growth waits for copies in flight.
//     Entries of one batch stay together in batch order.
//   * SMATFINALIZE and SMATSORTCOLINDICES may be reached by many threads at once
//     (access operations inside parallel regions finalise first): IsFinalized and
//     IsSorted are read and written atomically, the work runs under one lock shared
//     by every finalisation of every container, and the flag is published last.
//   * Many threads may read one finalised container at once and may call
//     SMATUPDATECSR on distinct entries at once.
//   * Everything else (create, single append, clear, re-size, destroy, resets,
//     filter, copies) is called from serial code for a given container.
//
// Real and complex: the appends, the value reads and writes, the resets, the
// dense conversions, the copies and the filter work on real containers only; given
// a complex container they end the run with "<operation> only works for real
// matrices". Finalisation, sorting, row counts without the value filter, diagonal
// positions and block ranges serve both.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace MSMAT {

// ---- module data ----------------------------------------------------------
extern bool SMatVerbose;  // diagnostic lines of the operations on standard output (-); off
inline constexpr int SMatInitialSize = 1000000;  // capacity of a container created without one (entries)
extern bool SMatCheckEntries;                    // bounds and duplicate checks in SMATADD_REAL (-); off

// Status of the appending operations.
inline constexpr int kSMatDone = 0;          // stored
inline constexpr int kSMatRefusedCheck = 1;  // refused by the entry checks
inline constexpr int kSMatRefusedCSR = 2;    // refused: container is in compressed-row form

// ---- the container --------------------------------------------------------
// The arrays are std::vector with an allocator that leaves new elements
// uninitialised (no zeroing pass when a large array grows, and the pages of a
// fresh array are first touched by the threads that fill them; see
// SMATDISTRIBUTEFORNUMA). Pass them to the 32-bit kernels of
// numerics/sparse_formats.hpp with .data().
template <class T>
struct default_init_allocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = default_init_allocator<U>;
  };
  default_init_allocator() noexcept = default;
  template <class U>
  default_init_allocator(const default_init_allocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
template <class T>
using smat_vector = std::vector<T, default_init_allocator<T>>;

struct TSPARSEMATCONTAINER {
  std::string Name;            // matrix name, at most 256 characters, trailing blanks removed (-)
  std::int64_t nnz = 0;        // number of stored entries (-); below 2^31 (32-bit row pointers)
  int nRows = 0;               // number of rows (-)
  int nCols = 0;               // number of columns (-)
  bool Transposed = false;     // holds the transpose of the matrix its name denotes; messages add "_T"
  bool CreatedAsCSR = false;   // created directly in compressed-row form; clearing keeps that form
  bool IsCSR = false;          // index arrays hold compressed rows; false: coordinate form
  bool IsSorted = false;       // columns ascending within every row (compressed form); atomic access
  bool SortOnFinalize = true;  // finalisation sorts the columns of each row
  bool ZeroBased = false;      // "SModelSP": column 0 is the caller's own column (see above)
  bool IsComplex = false;      // values complex, in CValues; false: real, in Values
  bool IsFinalized = false;    // finalised since the last change; atomic access
  bool HasArrays = false;      // the arrays are allocated (SMATEXISTS)

  smat_vector<double> Values;                 // values of a real container (unit of the matrix)
  smat_vector<std::complex<double>> CValues;  // values of a complex container (unit of the matrix)
  // Coordinate form: the row of each entry (length >= capacity and >= nRows+1);
  // compressed form: nRows+1 row pointers.
  smat_vector<int> RowIdx;
  smat_vector<int> ColIdx;  // column of each entry (length = capacity)

  TSPARSEMATCONTAINER() = default;
  TSPARSEMATCONTAINER(const TSPARSEMATCONTAINER&) = default;
  TSPARSEMATCONTAINER(TSPARSEMATCONTAINER&&) noexcept = default;
  TSPARSEMATCONTAINER& operator=(const TSPARSEMATCONTAINER&) = default;
  TSPARSEMATCONTAINER& operator=(TSPARSEMATCONTAINER&&) noexcept = default;
  // End of life: does what SMATDESTROY does (log line included).
  ~TSPARSEMATCONTAINER();

  // Capacity in entries: the length of the value array.
  std::int64_t capacity() const {
    return IsComplex ? std::int64_t(CValues.size()) : std::int64_t(Values.size());
  }
};

// ---- life cycle (msmat.cpp) -----------------------------------------------

// Creates the container (destroying it first when it holds arrays). Capacity is
// InitialSize when >= 1, else SMatInitialSize. With IsCSR the creator fills
// RowIdx (nRows+1 pointers, all 0 after creation), ColIdx, the values and nnz
// itself. ZeroBased keeps its previous value; IsSorted is false.
void SMATCREATE(TSPARSEMATCONTAINER& M, int nRows, int nCols, std::string_view Name, bool IsCSR = false,
                bool IsComplex = false, int InitialSize = 0);

// Appends the triplet (iRow, iCol, value) to a real container in coordinate form
// (single-threaded use). Status 0 stored, 1 refused by the entry checks, 2 refused
// (compressed form). Overflow grows the arrays to 2*nnz+3 entries.
void SMATADD_REAL(TSPARSEMATCONTAINER& M, double value, int iRow, int iCol, int& Status);

// Appends the first nValues triplets (RowList[k], ColList[k], ValList[k]); a -1 in
// either index skips the triplet. Safe to call from many threads at once. Growth is
// geometric: to the larger of the needed length and 2*nnz+3, so many batches cost
// amortised linear time. Status 0 done, 2 refused (compressed form). A ZeroBased
// container ends the run.
void SMATADDVALUES(TSPARSEMATCONTAINER& M, std::span<const double> ValList, std::span<const int> RowList,
                   std::span<const int> ColList, std::int64_t nValues, int& Status);

// Converts coordinate form in place into compressed rows, sorts the rows when
// SortOnFinalize, and cuts the arrays to nnz (RowIdx to nRows+1). An empty
// coordinate-form container first gets the zero diagonal of its square part:
// entries (i, i) = 0 for i < min(nRows, nCols). Free when already finalised;
// safe from many threads at once. Duplicates are kept.
void SMATFINALIZE(TSPARSEMATCONTAINER& M);

// Sorts the columns (with their values) ascending within every compressed row, in
// a parallel region of thread mode 2. Free when IsSorted; safe from many threads.
// Does not finalise: callers finalise first.
void SMATSORTCOLINDICES(TSPARSEMATCONTAINER& M);

// Empties the container: nnz = 0, IsFinalized, IsSorted and Transposed false; a
// container created in coordinate form returns to it (capacity kept), one created
// compressed keeps its form and row pointers.
void SMATCLEAR(TSPARSEMATCONTAINER& M);

// Re-sizes the arrays to NewLength entries (at least nnz) keeping the contents.
void SMATRESCALE(TSPARSEMATCONTAINER& M, std::int64_t NewLength);

// Sets nRows of a coordinate-form container (fatal in compressed form).
void SMATRESCALENOROWS(TSPARSEMATCONTAINER& M, int NewRows);

// True while the container holds its arrays.
bool SMATEXISTS(const TSPARSEMATCONTAINER& M);

// Frees the arrays; sizes 0 and flags false (Name, SortOnFinalize, ZeroBased kept).
void SMATDESTROY(TSPARSEMATCONTAINER& M);

// Compares the matrix (finalised on the way) with the column-major dense array
// Dense (nRows x nCols, leading dimension ld >= nRows). Status 0 when both have the
// same extents and every element equals the matrix element (0 where nothing is
// stored; of two stored copies of one position the later counts, as in
// SMATTODENSE; NaN matches NaN); else 1.
void SMATCOMPARETODENSE(TSPARSEMATCONTAINER& M, const double* Dense, int DenseRows, int DenseCols, int ld,
                        int& Status);

// ---- element, row, column and diagonal access (msmat_access.cpp) ----------
// All finalise first; those that search a row sort it first.

// Bisection in row Row (finalised, sorted) for the stored column Col. Mode 0 exact
// match (-1 when absent), 1 first position whose column is >= Col, -1 last
// position whose column is <= Col. The bound modes are defined when the row holds
// an entry on the searched side; for an empty row they yield -1.
void SMATLOCATECSRIDX_TYPE(const TSPARSEMATCONTAINER& M, int Row, int Col, int& Pos, int Mode = 0);

// Stored value at (Row, Col), 0 with Pos = -1 when not stored.
double SMATGETVALUE_REAL(TSPARSEMATCONTAINER& M, int Row, int Col, int& Pos);

// Replaces the stored value at (Row, Col); Pos its position. Fatal when not stored.
void SMATUPDATECSR(TSPARSEMATCONTAINER& M, double Value, int Row, int Col, int& Pos);

// Number of entries of row Row (with PositiveOnly: those with value > 0); for a
// ZeroBased container column 0 is never counted.
void SMATGETROWNNZS(TSPARSEMATCONTAINER& M, int Row, int& RowNNZ, bool PositiveOnly);

// The columns of the entries SMATGETROWNNZS counts, in stored order (ascending
// after a sorting finalisation), written to Indices[0 ..]; Indices holds at least
// that count.
void SMATGETROWNNZINDICES(TSPARSEMATCONTAINER& M, int Row, std::span<int> Indices, bool PositiveOnly);

// Both of the above: Cols resized to the count and holding those columns.
// Returns the count.
int SMATGETROWNNZCOLUMNS(TSPARSEMATCONTAINER& M, int Row, std::vector<int>& Cols, bool PositiveOnly);

// Column Col as a dense vector: Vec is zeroed over its whole length, then with
// Full Vec[i] = value at (i, Col) for every row (First = nRows-1, Last = 0 then).
// Without Full the column's stored values are packed into Vec[0 ..] in row order,
// First/Last the smallest/largest position found (starting at nRows-1 and 0).
void SMATGETCOLVECTOR(TSPARSEMATCONTAINER& M, int Col, int& First, int& Last, std::span<double> Vec,
                      bool Full = false);

// Diagonal into Diag[0 .. nRows-1] (0 where not stored). With Check every
// diagonal value must be > 0 (fatal naming the highest failing row). Diag shorter
// than nRows is fatal. Parallel over rows (thread mode 2).
void SMATGETDIAG_REAL(TSPARSEMATCONTAINER& M, std::span<double> Diag, bool Check = false);

// Reciprocal diagonal; a zero or missing diagonal entry is fatal.
void SMATGETINVDIAG_REAL(TSPARSEMATCONTAINER& M, std::span<double> InvDiag);

// Position of each row's diagonal entry, -1 when absent.
void SMATGETDIAGIDX_TYPE(TSPARSEMATCONTAINER& M, std::span<int> DiagIdx);

// Block ranges: Blocks[b] = {first row, last row} (inclusive) of block b; for every
// row i of block b, BlockIdx[i] = {first, last} position (inclusive) of the entries
// of row i whose columns lie in the block's row range (last < first when it has
// none). Rows outside every block keep their BlockIdx.
void SMATGETBLOCKROWIDX(TSPARSEMATCONTAINER& M, std::span<const std::array<int, 2>> Blocks,
                        std::span<std::array<int, 2>> BlockIdx);

// ---- value resets by bounds (msmat_reset.cpp) ------------------------------
// Finalise, then replace stored values v meeting the strict condition by NewValue
// (all entries, or those of column 0 only). NaN never meets a condition.
void SMATRESETVALSLT(TSPARSEMATCONTAINER& M, double Bound, double NewValue);
void SMATRESETVALSGT(TSPARSEMATCONTAINER& M, double Bound, double NewValue);
void SMATRESETVALSINTERVAL(TSPARSEMATCONTAINER& M, double LowBound, double HighBound, double NewValue);
void SMATRESETVALSLTINFIRSTCOL(TSPARSEMATCONTAINER& M, double Bound, double NewValue);
void SMATRESETVALSGTINFIRSTCOL(TSPARSEMATCONTAINER& M, double Bound, double NewValue);
void SMATRESETVALSINTERVALINFIRSTCOL(TSPARSEMATCONTAINER& M, double LowBound, double HighBound,
                                     double NewValue);

// ---- dense conversions, copies, NUMA, matrix table (msmat_convert.cpp) -----
// Dense arrays are column-major: element (i, j) at Dense[i + j*ld].

// Expands the matrix (finalised on the way) into Dense (nRows x nCols, ld = nRows).
// Of two stored copies of one position the later one in storage order stays.
void SMATTODENSE(TSPARSEMATCONTAINER& M, std::span<double> Dense);

// Builds M from the dense array (DenseRows x DenseCols, leading dimension ld).
// FullPattern: every element is stored (compressed form, finalised); otherwise
// only elements != 0 (NaN included) through appends and a finalisation.
void SMATTOSPARSE(TSPARSEMATCONTAINER& M, const double* Dense, int DenseRows, int DenseCols, int ld,
                  bool FullPattern, std::string_view Name = {});

// Independent finalised copy with arrays of exactly nnz entries.
void SMATCREATECOPY(TSPARSEMATCONTAINER& Src, TSPARSEMATCONTAINER& Copy);

// New finalised matrix of NCopyRows rows holding the source's leading rows
// (rows beyond the source stay empty; no entries are invented).
void SMATCREATEPARTIALCOPY(TSPARSEMATCONTAINER& Src, TSPARSEMATCONTAINER& Copy, int NCopyRows);

// Re-allocates the compressed arrays of a finalised real matrix and copies them
// in a static parallel row loop, so each thread first-touches its rows' pages.
void SMATDISTRIBUTEFORNUMA(TSPARSEMATCONTAINER& M);

// Writes the matrix as a dense table to the open unit: the title (trailing blanks
// removed); nRows and nCols as 2I8; per row one line of (1X,ES15.8) per column.
void SMATWRITE(int Unit, TSPARSEMATCONTAINER& M, std::string_view Title);

// ---- duplicates (msmat_filter.cpp) ----------------------------------------
// Both need a finalised matrix (callers finalise first).

// Writes "Double entry found!" to standard output for each adjacent equal pair of
// columns within a row.
void SMATCHECKFORDOUBLES(const TSPARSEMATCONTAINER& M);

// Merges duplicates of each row into the first occurrence (values summed in
// storage order); nnz and the row pointers shrink, array lengths stay.
void SMATFILTER(TSPARSEMATCONTAINER& M);

// ---- sum, product and transposes (msmat_algebra.cpp) -----------------------
// Results are ordinary real matrices (ZeroBased false) in compressed rows. Names:
// the operands' trimmed names, with "_T" behind a transposed one, joined by "+"
// (sum) or "*" (product); a transposed copy appends "_T"; all cut to 256
// characters. The dense paths (run-wide UseDenseAlgebra) store every position,
// zeros included, under a blank name. A shape mismatch writes the mismatch
// lines to standard output and ends the run; so does a column index outside its
// matrix; complex operands end it with "<operation> only works for real matrices".

// Compressed-row path of the sum and the product: the two-pass routines (a
// counting pass sizes the result exactly, a filling pass writes ascending rows);
// false would select the one-pass row merges of MSMATHELPER.
inline constexpr bool SMatUseMKL = true;

// C = A + B (A, B finalised on the way, C any other container, re-created).
// Compressed-row paths: C named after the operands, not finalised and not marked
// sorted (its rows are ascending on the two-pass path); with SMatVerbose the time
// goes to standard output as "Matrix sum". Dense path: finalised, sorted,
// nnz = nRows*nCols.
void SMATASUMB(TSPARSEMATCONTAINER& A, TSPARSEMATCONTAINER& B, TSPARSEMATCONTAINER& C);

// C = A B in thread mode 2 (the caller's thread count is restored). C is
// destroyed first. Two-pass path: arrays of exactly nnz entries, ascending rows;
// marked sorted and finalised only with AssumeSorted. Dense path: BLAS dgemm,
// finalised, nnz = nRows*nCols.
void SMATAMULTB(TSPARSEMATCONTAINER& A, TSPARSEMATCONTAINER& B, TSPARSEMATCONTAINER& C,
                bool AssumeSorted = false);

// AT = A^T as a new real matrix named after A with "_T": compressed rows with
// ascending columns, not finalised, Transposed false. A (finalised on the way)
// is otherwise unchanged.
void SMATGETTRANSPOSE(TSPARSEMATCONTAINER& A, TSPARSEMATCONTAINER& AT);

// Transposes a real or complex matrix in place: row j afterwards holds the former
// column j (columns past the last stored one become empty rows), counts
// exchanged, Transposed negated, IsSorted and IsFinalized false (the next
// finalisation sorts the rows). Twice gives the matrix back. A column outside the
// matrix ends the run with "Matrix <name>: transposition error in SMatTranspose"
// and the container as it was. Serial code only: rewrites the arrays.
void SMATTRANSPOSE(TSPARSEMATCONTAINER& A);

// ---- vector and diagonal products (msmat_algebra.cpp) ------------------------
// Vectors are 0-based: d[k] belongs to row or column k.

// y[0 .. nRows-1] = A x for the stored arrays as they stand (Transposed is not
// applied), A finalised on the way; parallel over rows in thread mode 2 (the
// caller's count restored). x covers every stored column. A complex matrix ends
// the run ("SMatAmultV_vector only works for real matrices").
void SMATAMULTV_VECTOR(TSPARSEMATCONTAINER& A, std::span<const double> x, std::span<double> y);
// The same for strided vectors: x[k*incx], y[k*incy] (increments >= 1), through
// contiguous copies; only the strided elements of y are written.
void SMATAMULTV_VECTOR(TSPARSEMATCONTAINER& A, const double* x, int incx, double* y, int incy);

// In place on the stored values of a compressed-row real matrix (pattern, nnz and
// flags unchanged; duplicates scaled each): D A D (a(i,j) d[i] d[j], d of
// max(nRows, nCols)), A D (a(i,j) d[j]), D A (d[i] a(i,j)). A matrix in
// coordinate form ends the run ("SMatDAD only works for compressed-row
// matrices", likewise SMatAmultD, SMatDmultA).
void SMATDAD(TSPARSEMATCONTAINER& A, std::span<const double> d);
void SMATAMULTD(TSPARSEMATCONTAINER& A, std::span<const double> d);
void SMATDMULTA(TSPARSEMATCONTAINER& A, std::span<const double> d);
// r A over the whole value array (its capacity), in either form.
void SMATAMULTR(TSPARSEMATCONTAINER& A, double r);

// C = A^T D^-1 (d of nRows of A: c(j,i) = a(i,j)/d[i]) and C = A D^-1 (d of
// nCols of A: c(i,j) = a(i,j)/d[j]), A finalised on the way. Sparse path: the
// transposed copy and the product with the diagonal matrix of 1/d, named
// "G_T*Diagonal matrix" / "G*Diagonal matrix" ("_T" also for a G marked
// Transposed in A D^-1), not finalised. Dense path (UseDenseAlgebra): every
// position stored, blank name, finalised. A d of another length writes the
// product's mismatch line and ends the run on both paths.
void SMATA_TMULTD_1(TSPARSEMATCONTAINER& A, std::span<const double> d, TSPARSEMATCONTAINER& C);
void SMATAMULTD_1(TSPARSEMATCONTAINER& A, std::span<const double> d, TSPARSEMATCONTAINER& C);

// ---- sparse inverse (msmat_invert.cpp) ---------------------------------------
// Inverse (or its band |i-j| <= HalfWidth) of a symmetric positive definite
// matrix, named "<name>^-1", in coordinate form (not finalised). One skyline
// L D L^T factorisation of the lower triangle. A band narrower than the matrix
// (0 <= HalfWidth < n-1) of a factor with positive pivots, where it is cheaper,
// comes from the factor by the selected inversion (the recurrence from the last
// column up, about n x band x kept band operations), and each column passes
// when a bound on its residual (from A - L D L^T, the rounding of a solve and
// the diagonal of the inverse) stays well below the tolerance. Every other
// column (all of them otherwise) is solved for its unit vector and checked: it
// fails when some |(A x - e_j)_i| > 0.1 (single-precision tolerance), and its
// kept entries carry the marker (1e100 with Parallel, 1000 without). Entries
// exactly 0 are not stored. Status 0; -1 when A stores no (0,0) entry or is
// empty (no entries), or when a column fails.
// Parallel: the work on the run's full thread count (thread mode 1), the solved
// columns shared statically, work per thread, appended as batches; the result
// is the same at any thread count. Without: the calling thread alone.
void SMATINVERT(TSPARSEMATCONTAINER& A, TSPARSEMATCONTAINER& Result, int& Status, int HalfWidth,
                bool Parallel);

// ---- structured matrices (msmat_constructors.cpp) ----------------------------
// Each releases what C held and writes C directly as finalised, sorted
// compressed rows of an ordinary real matrix (ZeroBased false). A capacity below
// 1 becomes SMatInitialSize (the empty matrix: 1). Rows, columns or entries above
// 2^31-1 end the run with a message naming the constructor.

// "Identity matrix", n x n.
void SMATCREATEIDENTITY(TSPARSEMATCONTAINER& C, int n);
// "Diagonal matrix" diag(d), zeros stored.
void SMATCREATEDIAGONALMATRIX(TSPARSEMATCONTAINER& C, std::span<const double> d);
// "Diagonal matrix" of nRows x nCols with (i, i+s[k]) = v[k] wherever the column
// lies in the matrix; offsets s ascending (0 main, 1 first super-, -1 first
// subdiagonal). Capacity nRows * v.size().
void SMATCREATESHIFTEDDIAGONAL(TSPARSEMATCONTAINER& C, std::span<const double> v, std::span<const int> s,
                               int nRows, int nCols);
// "Empty matrix", nRows x nCols without entries.
void SMATCREATEEMPTY(TSPARSEMATCONTAINER& C, int nRows, int nCols);
// "Kronecker product" A (x) B: A(i,a) B(j,b) at (i*nRows(B)+j, a*nCols(B)+b).
// A and B sorted and real, else the run ends.
void SMATKRONECKERPRODREAL(TSPARSEMATCONTAINER& A, TSPARSEMATCONTAINER& B, TSPARSEMATCONTAINER& C);
// "ConcMatrix": the block matrix of Grid[p][q] (P block rows of Q blocks each).
// Blocks of a block column share nCols, of a block row nRows; every block that
// is not finalised is finalised, and must then be sorted.
void SMATCONCATENATEMATRICES(const std::vector<std::vector<TSPARSEMATCONTAINER*>>& Grid,
                             TSPARSEMATCONTAINER& C);

// ---- measures (msmat_measures.cpp) -------------------------------------------

// Diagonal dominance: sum over rows of (off-diagonal |row sum|) / |diagonal|,
// divided by (nRows-2)*0.5 (complex: the integer (nRows-2)/2, magnitudes rounded
// to single precision); a divisor not above 0 counts as 1. Real: rows in one
// static block per thread; from a zero or missing diagonal on, the block's
// partial sum is 50. Finalises and sorts A.
void SMATGETDIAGONALDOMINANT(TSPARSEMATCONTAINER& A, double& DiagDom);
// Widest span (last minus first stored column, plus one) of any non-empty row of
// a sorted matrix; 0 without rows.
int SMATFINDMAXCOLDIF(const TSPARSEMATCONTAINER& A);
// Numerical symmetry (each entry against its mirror, relative 1e-10; a missing
// mirror counts as 0). A not marked sorted ends the run.
bool SMATISASYMMETRIC(TSPARSEMATCONTAINER& A);
// Drops the strictly lower triangle of a compressed-row matrix in place.
void SMATGETUPPERTRIANGULAR(TSPARSEMATCONTAINER& A);
// MaxDElem[t-1] = the largest diagonal value (below 1e5, at least 0.001 once
// above 1e-4) of the rows whose ParTypes code is t (1 .. MaxDElem.size());
// MaxDElem starts at 1e-4. MissingDiagRow: -1, or the first row without a stored
// diagonal (the scan stops there).
void SMATGETMAXDIAGPERTYPE(TSPARSEMATCONTAINER& A, std::span<const int> ParTypes, std::span<double> MaxDElem,
                           int& MissingDiagRow);

}  // namespace MSMAT
