// MSOLVER: the linear solvers of the sparse systems A x = b (damped inversion
// steps, model analysis, 3D transient time steps): the solver settings record,
// the preparation (scaling, choice of the solver, row split, factors), the
// preconditioned conjugate gradients, the dense Cholesky solve and the
// preconditioners (block Gauss-Seidel, ILU(0), block ILUT, ILUT). The direct
// sparse solver is in sparse/direct_solver.hpp.
//
// Index convention (as in sparse/msmat.hpp, everything 0-based):
//   rows 0 .. nRows-1; positions into Values/ColIdx 0 .. nnz-1, -1 "not stored";
//   Blocks[b] = {first row, last row} (inclusive) of row block b, as
//   MSMAT::SMATGETBLOCKROWIDX takes them; BlockRowIdx[i] = {first, last}
//   position (inclusive) of row i's entries inside its own block, last < first
//   for none.
// Solver-type codes, iteration counts and error codes keep the program's own
// numbers (they reach the log and the messages).
//
// Incomplete LU factors are in the modified sparse row form of numerics/ilut.hpp
// (inverse pivots first, then per row its L entries and its U entries behind the
// pointer array). A block factor uses the block's local numbering: local row and
// column = global row - Blocks[b][0].
//
// Life cycle of a record: declared (default state: numbers zero, logicals false,
// arrays empty, matrices empty) -> prepared by the solver preparation -> solved any
// number of times -> FREESOLVERSETTINGS (also done by the destructor). A record is
// used by one thread at a time, except by the solves with a TSOLVESTATE of each
// thread's own, which only read it.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sparse/direct_solver.hpp"
#include "sparse/msmat.hpp"

namespace MSOLVER {

// Defaults of the preparation, single-precision constants as the solvers use them.
inline constexpr double kRelTolDefault = double(1e-12f);     // RelTol (-)
inline constexpr double kAbsTolDefault = double(1e-9f);      // AbsTol (unit of b)
inline constexpr double kLUTDropTolDefault = double(1e-6f);  // LUTDropTol (-)

// Solver-type codes (field SolverType; also the values of the settings
// SolverType and Solver3DType). A requested type below 1 is the automatic choice.
namespace SolverType {
inline constexpr int Automatic = 0;          // below 1: chosen by the preparation
inline constexpr int Dense = 1;              // dense Cholesky
inline constexpr int NotImplemented2 = 2;    // the solve stops the program
inline constexpr int NotImplemented3 = 3;    // the solve stops the program
inline constexpr int Pardiso = 10;           // direct sparse solver, no normalisation
inline constexpr int BlockGaussSeidel = 11;  // CG with block Gauss-Seidel, dense fallback
inline constexpr int ILU0 = 12;              // ILU(0) factors, nothing solved
inline constexpr int ILUT = 13;              // ILUT factors, nothing solved
inline constexpr int BlockLUT = 14;          // CG with block ILUT, dense fallback
inline constexpr int APhi = 15;              // CG with the A-Phi preconditioner
inline constexpr int Paralution = 16;        // not linked: fatal
inline constexpr int PardisoSplit = 20;      // direct solve on a split record
inline constexpr int CG21 = 21;              // CG without preconditioner, dense fallback
inline constexpr int CG24 = 24;              // CG without preconditioner, dense fallback
}  // namespace SolverType

// Work arrays of the A-Phi preconditioner's application, kept per record so that
// records on different threads never share them. They only grow (column stride =
// Rhs.size()) and are released with the record.
struct TAPHIWORK {
  std::vector<double> Rhs;       // R r, the restricted residual
  std::vector<double> BlockSol;  // block solutions: column 0 even blocks, column 1 odd ones
  std::vector<double> Sol;       // averaged block solution
};

// The prepared state of one sparse linear solve (fields in the program's order).
// Array fields are empty while absent. The three factor tables of the block ILUT
// hold one column per block: column b of BLUTValues/BLUTColIdx starts at b*C and
// column b of BLUTDiagPtr at b*dmax, with C = size / nBlocks and dmax likewise.
struct TSOLVERSETTINGS {
  bool Prepared = false;                   // prepared for a matrix; solves refuse a record that is not
  bool IsComplex = false;                  // the matrix carries complex values
  bool Normalise = false;                  // the matrix was scaled to unit diagonal; b and x are scaled too
  int nRHS = 0;                            // right-hand sides per solve (-)
  int LUTFill = 0;                         // fill per row of the ILUT and block ILUT factors (-)
  int MaxIter = 0;                         // iteration limit of the conjugate gradients (-)
  int SolverType = 0;                      // solver-type code (SolverType::*)
  int Verbose = 0;                         // level of the solver report (-)
  int BlockGranularity = 0;                // block sizes rounded up to a multiple of it; -1 none (rows)
  int nBlocks = 0;                         // row blocks in Blocks (-)
  int LUTFactor = 0;                       // multiplier of the LUTFill formula (-)
  double LUTDropTol = 0.0;                 // drop tolerance of ILUT and block ILUT (-)
  double StepLimit = 0.0;                  // step limit of the conjugate gradients, 0 off (-)
  double AbsTol = 0.0;                     // absolute residual tolerance (unit of b)
  double RelTol = 0.0;                     // relative residual tolerance (-)
  double DiagDom = 0.0;                    // diagonal-dominance measure of the normalised matrix (-)
  bool Converged = false;                  // the last solve converged (direct: succeeded)
  int Iterations = 0;                      // iterations of the last solve; 9999 dense fallback; < 0 failed
  double AbsResidual = 0.0;                // absolute residual norm of the last CG solve (unit of b)
  double RelResidual = 0.0;                // relative residual of the last CG solve (-)
  double FactorTime = 0.0;                 // wall-clock time of the preparation's build step (s)
  double SolveTime = 0.0;                  // wall-clock time of the last solve (s)
  double AvgIterations = 0.0;              // statistics over several right-hand sides (-)
  int MinIterations = 0;                   // (-)
  int MaxIterationsUsed = 0;               // (-)
  double MinAbsResidual = 0.0;             // (unit of b)
  double MaxAbsResidual = 0.0;             // (unit of b)
  double MinRelResidual = 0.0;             // (-)
  double MaxRelResidual = 0.0;             // (-)
  std::vector<double> InvSqrtDiag;         // 1/sqrt(a_ii), nRows (1/unit of a)^(1/2)
  std::vector<double> SqrtDiag;            // sqrt(a_ii), nRows (unit of a)^(1/2)
  std::vector<std::array<int, 2>> Blocks;  // {first, last} row of each block, nBlocks
  MSMAT::smat_vector<int> LUTColIdx;       // ILUT pointers and columns
  MSMAT::smat_vector<int> LUTDiagPtr;      // ILUT U-part pointers, nRows+1
  MSMAT::smat_vector<double> PrecValues;   // ILUT or real ILU(0) factor values (-)
  MSMAT::smat_vector<std::complex<double>> PrecCValues;  // complex ILU(0) factor, nnz (-)
  MSMAT::smat_vector<int> BLUTColIdx;                    // block ILUT pointers and columns, C x nBlocks
  MSMAT::smat_vector<int> BLUTDiagPtr;                   // block ILUT U-part pointers, dmax x nBlocks
  MSMAT::smat_vector<double> BLUTValues;                 // block ILUT factor values, C x nBlocks (-)
  MSMAT::TSPARSEMATCONTAINER APhiRestriction;            // scaled A-Phi restriction
  MSMAT::TSPARSEMATCONTAINER APhiProlongation;           // scaled A-Phi prolongation (its transpose)
  MSMAT::TSPARSEMATCONTAINER APhiMatrix;                 // scaled A-Phi matrix
  int BlockOverlap = 0;                                  // rows added on each side of an A-Phi block (rows)
  int EntriesForSplit = 0;                               // row-length threshold of the A-Phi split (entries)
  std::vector<void*> PardisoHandle;  // direct solver's internal handle, 64 entries when present
  std::vector<int> PardisoPerm;      // user permutation of the direct solver (none: empty)
  int PardisoMaxFct = 0;             // direct solver: factors kept in memory (-)
  int PardisoMNum = 0;               // direct solver: factor used (-)
  int PardisoMType = 0;              // direct solver: 2 symmetric positive definite, 11 unsymmetric
  int PardisoPhase = 0;              // direct solver: phase of the next call (12, 22, 33, -1)
  int PardisoMsgLvl = 0;             // direct solver: message level (0, 1)
  std::vector<int> PardisoIparm;     // direct solver: 64 control parameters when present
  bool ReuseFactorization = false;   // next direct preparation only refactorises (set by the caller)
  TAPHIWORK APhiWork;                // work arrays of the A-Phi application

  TSOLVERSETTINGS() = default;
  // The record owns the direct solver's memory through its handle: no copies.
  TSOLVERSETTINGS(const TSOLVERSETTINGS&) = delete;
  TSOLVERSETTINGS& operator=(const TSOLVERSETTINGS&) = delete;
  // A moved-from record holds no handle. Assigning onto a record would drop its
  // factor without the release, so records are not assigned.
  TSOLVERSETTINGS(TSOLVERSETTINGS&&) noexcept = default;
  TSOLVERSETTINGS& operator=(TSOLVERSETTINGS&&) = delete;
  ~TSOLVERSETTINGS();  // FREESOLVERSETTINGS
};

// ---- record (msolver.cpp) -----------------------------------------------------

// Stores the tolerances (call after the preparation, which resets them).
void SETSOLVERTOLERANCES(TSOLVERSETTINGS& S, double RelTol, double AbsTol);

// Stores the overlap and the split threshold of the A-Phi preconditioner.
void SETSOLVERAPHISETTINGS(TSOLVERSETTINGS& S, int BlockOverlap, int EntriesForSplit);

// Releases everything the record owns: the factor, block and scaling arrays, the
// direct solver's handle (its factor first, phase -1) and the three A-Phi
// matrices. Scalars are left as they are. Harmless on a record never prepared and
// when repeated.
void FREESOLVERSETTINGS(TSOLVERSETTINGS& S);

// ---- preparation (msolver_prepare.cpp) ------------------------------------------

// Run-wide: the row split of the preparation is made by the voxel engine's split
// (VoxelHooks.MVOXELBLOCKSPLITTER). Set by the damped step solver to VoxelMode each
// time it runs; false at the start of the run.
extern bool UseVoxelBlockSplit;

// Thresholds of the automatic choice on the diagonal dominance, single-precision
// constants as the preparation passes them.
inline constexpr double kDiagDomUpperThreshold = double(0.100001f);
inline constexpr double kDiagDomLowerThreshold = double(0.1f);

// Prepares S for the finalised, sorted real matrix A (positive diagonal) and the
// requested solver type (below 1: automatic choice): stores the limits (-1 or
// absent: nRHS 1, Verbose 1, MaxIter 500, BlockGranularity -1, LUTFactor 1,
// StepLimit 0), scales A in place to unit diagonal (not for type 10), measures it,
// chooses the type, splits the rows into one block per thread of thread mode 2
// (not for types 10 and 15; the count is left in force), and builds the type's
// factors: ILU(0) (12), ILUT (13), block ILUT (14) or the direct factorisation
// (10; a symmetric A is cut in place to its upper triangle). Fatal: a missing or
// non-positive diagonal, type 16 ("Paralution not linked into program"), a failed
// direct factorisation ("Pardiso factorization did not work"), the builders' own.
void SETSOLVERSETTINGS(TSOLVERSETTINGS& S, MSMAT::TSPARSEMATCONTAINER& A, int SolverType, int nRHS = -1,
                       int Verbose = -1, int MaxIter = -1, int BlockGranularity = -1, int LUTFactor = -1,
                       int StepLimit = -1);

// Automatic solver type into S.SolverType: one right-hand side with
// UseDenseAlgebra 1; else block ILUT (14) above LowerThreshold, block Gauss-Seidel
// (11) otherwise (NaN included). A is not read. Every choice is a built type
// (solver_type_built); a complex matrix, for which no solve is built, ends the run.
void SELECTSOLVER(const MSMAT::TSPARSEMATCONTAINER& A, TSOLVERSETTINGS& S, double DiagDom,
                  double UpperThreshold, double LowerThreshold);

// True for the types a real system is solved with: dense Cholesky (1), the
// direct sparse solver (10), conjugate gradients with block Gauss-Seidel (11) or
// block ILUT (14). The other codes solve nothing or stop at the solve; A-Phi
// (15) needs the preconditioner that only the 3D transient solver builds.
bool solver_type_built(int type);

// The settings check of the inversion's SolverType at the start of a run:
// below 1 (automatic), a built type, or 100 and above (the quasi-Newton
// inversion) pass; any other value ends the run naming the setting, the value
// and the built types, and ConFile.
void check_solver_setting(int SolverType);

// Fills Blocks with nThreads row blocks of c = max(1, nRows / nThreads) rows
// (c rounded up to a multiple of Granularity when that is >= 1), the last block
// ending at the last row; blocks past the rows are empty (last < first).
void equal_row_blocks(int nRows, int nThreads, int Granularity, std::vector<std::array<int, 2>>& Blocks);

// Rebuilds Blocks by equal_row_blocks, or with UseVoxelBlockSplit by the voxel
// engine's split. A table
// whose non-empty blocks do not cover rows 0 .. nRows-1 in order, once each, ends
// the run ("Row blocks of the solver do not cover rows 1 to <nRows>").
void BLOCKSPLITTER(int nRows, int nThreads, int Granularity, std::vector<std::array<int, 2>>& Blocks);

// B := D B D with d = InvSqrtDiag (Inverse true: the preparation's scaling) or
// SqrtDiag (false: undoes it). Nothing when S.Normalise is false.
void SOLVERNORMALIZEMATRIX(const TSOLVERSETTINGS& S, MSMAT::TSPARSEMATCONTAINER& B, bool Inverse = true);

// ---- preconditioned conjugate gradients (msolver_pcg.cpp) ----------------------

// Solves the prepared (normalised) system A x = b by conjugate gradients with the
// preconditioner of S.SolverType: 11 block Gauss-Seidel (set up here from A and
// S.Blocks; a zero or missing diagonal is fatal), 14 block ILUT (S's factors),
// 15 A-Phi (S's A-Phi matrices and Blocks; the diagonal of the A-Phi matrix is
// set up here). Other types apply no preconditioner. x: start vector in, solution out; x is
// restored to the start vector when the run does not converge. The residual is
// tested before the first step: a start vector that meets the tolerances
// converges in 0 iterations. Convergence: ||r|| / ||x|| <= RelTol or ||r|| <=
// AbsTol; with StepLimit > 0 the run also ends (unconverged) at the first
// iteration where no component moved by more than StepLimit ||x||. Writes
// Converged (only ever to true), Iterations, AbsResidual, RelResidual.
void SINGLERHS(MSMAT::TSPARSEMATCONTAINER& A, std::span<const double> b, std::span<double> x,
               TSOLVERSETTINGS& S);

// The work and the outcome of one thread's solves with a prepared record that
// several threads solve with at once (the record is only read). One per
// thread; its arrays grow on the first solve of a size and are kept, so later
// solves allocate nothing.
struct TSOLVESTATE {
  bool Converged = false;                      // the last solve converged
  int Iterations = 0;                          // iterations of the last solve; < 0 failed (as the record's)
  double AbsResidual = 0.0;                    // absolute residual norm of the last solve (unit of b)
  double RelResidual = 0.0;                    // relative residual of the last solve (-)
  double SolveTime = 0.0;                      // wall-clock time of the last solve (s)
  std::vector<double> R, Z, P, Q;              // CG residual, preconditioned residual, direction, A p
  std::vector<double> Previous, Start;         // the iterate of the step limit and the start vector
  std::vector<int> DiagIdx;                    // diagonal positions of the preconditioner's matrix
  std::vector<double> InvDiag;                 // its reciprocal diagonal
  std::vector<std::array<int, 2>> BlockRange;  // block Gauss-Seidel: in-block ranges of A's rows
  TAPHIWORK APhiWork;                          // A-Phi application
  // The direct solver (type 10): the workspace of solves with the record's factor.
  std::unique_ptr<MDIRECTSOLVER::TSOLVEWORK> Direct;
};

// SINGLERHS with the work and the outcome in W instead of S (S is only read):
// the same iterates and result. Converged is set to false first.
void SINGLERHS(MSMAT::TSPARSEMATCONTAINER& A, std::span<const double> b, std::span<double> x,
               const TSOLVERSETTINGS& S, TSOLVESTATE& W);

// Vector updates over i < n: 0 y = s; 1 y = s - y; 2 y += a s; 3 y = a y + s;
// 4 y += a s and w -= a t; other codes nothing. Parallel > 1: one static region
// of thread mode 2 (the count is left in force); else the calling thread.
void VECTORADDITION(int Operation, int Parallel, int n, std::span<double> y, std::span<const double> s,
                    double a = 0.0, std::span<double> w = {}, std::span<const double> t = {});

// ---- one solve per right-hand side and the report (msolver_wrapper.cpp) -------

// Systems of at most this many rows get the dense solve when an iterative solve
// fails (the dense matrix of 35000 rows takes 9.8 GB).
inline constexpr int kDenseFallbackMaxRows = 35000;

// Solves A x = b with the record prepared for A: scales b and x into the
// normalised system, dispatches on S.SolverType (1 dense Cholesky; 10 the direct
// factor, nRHS stacked vectors; 11, 14, 15 conjugate gradients with the dense
// fallback up to kDenseFallbackMaxRows rows; 12, 13 and unknown codes solve
// nothing), scales back (b restored up to rounding), stores SolveTime, writes the
// report and negates Iterations of a failed solve. The caller's thread count is
// restored on return. Fatal: a record not prepared; types 2, 3, 20, 21, 24
// ("Solvertype <n> not implemented") and 16 ("Paralution not linked into program").
void SINGLERHS_WRAPPER(MSMAT::TSPARSEMATCONTAINER& A, std::span<double> b, std::span<double> x,
                       TSOLVERSETTINGS& S);

// Whether SINGLERHS_WRAPPER with a TSOLVESTATE takes the type: the conjugate
// gradients (11, 14, 15), whose solves only read the record.
constexpr bool solves_side_by_side(int type) {
  return type == SolverType::BlockGaussSeidel || type == SolverType::BlockLUT || type == SolverType::APhi;
}

// The same for the direct solver, whose solves read only the record's factor
// where it is of a symmetric positive definite matrix (PardisoMType 2).
inline bool factor_solves_side_by_side(const TSOLVERSETTINGS& S) {
  return S.SolverType == SolverType::Pardiso && S.PardisoMType == 2 && !S.PardisoHandle.empty();
}

// SINGLERHS_WRAPPER for threads that solve with one record at once: the work,
// the outcome and the report's figures in W, S and A only read (the dense
// fallback's outcome kept on a record of the thread's own). The report lines of
// one solve are written together. Fatal: a record not prepared, a type not
// solves_side_by_side.
void SINGLERHS_WRAPPER(MSMAT::TSPARSEMATCONTAINER& A, std::span<double> b, std::span<double> x,
                       const TSOLVERSETTINGS& S, TSOLVESTATE& W);

// Writes the report of the last solve to the log (unit 14) when it is open, else
// to standard output; how much depends on Verbose and Converged.
void PRINTSOLVEROUTPUT(const MSMAT::TSPARSEMATCONTAINER& A, const TSOLVERSETTINGS& S);

// ---- A-Phi preconditioner (msolver_aphi.cpp) ----------------------------------

// Builds the A-Phi preconditioner z = Pr S(E) R r of the record prepared for the
// system K (m rows): E the n x n A-Phi matrix (finalised, sorted, nonzero
// diagonal), R n x m, Pr m x n. With Normalise, R and Pr are fitted to the
// normalised K and E is scaled to unit diagonal (E, R and Pr in place). Copies
// them into the record and rebuilds Blocks: one block per thread of thread mode 2,
// inner boundaries moved to two consecutive light rows (at most EntriesForSplit
// entries) within a quarter block, then widened by BlockOverlap on each side.
// Fatal: shapes that do not fit ("Inconsistent shapes of E, R and Pr in
// Compute_Precondition_APhiSystem"), a zero diagonal of E.
void COMPUTE_PRECONDITION_APHISYSTEM(MSMAT::TSPARSEMATCONTAINER& E, TSOLVERSETTINGS& S,
                                     MSMAT::TSPARSEMATCONTAINER& R, MSMAT::TSPARSEMATCONTAINER& Pr);

// z = Pr y with y the average over the overlapping blocks of one symmetric
// Gauss-Seidel sweep of each block of E on R r (a row in blocks of both parities
// gets the mean of the two nonzero values). ColIdx, RowIdx, Values of E; DiagIdx
// and InvDiag of E; Work grows to E's order. Blocks of one parity that share rows
// are swept one after the other in block order; otherwise the blocks run in
// parallel under thread mode 2 (the count is left in force). The result does not
// depend on the thread count.
void APPLY_PRECONDITION_BSOR_APHISYSTEM_REAL_WITH_OVERLAP(
    std::span<const int> ColIdx, std::span<const int> RowIdx, std::span<const double> Values,
    std::span<const int> DiagIdx, std::span<const double> InvDiag, std::span<const double> r,
    std::span<double> z, std::span<const std::array<int, 2>> Blocks, MSMAT::TSPARSEMATCONTAINER& Restriction,
    MSMAT::TSPARSEMATCONTAINER& Prolongation, TAPHIWORK& Work);

// ---- dense Cholesky solve (msolver.cpp) -----------------------------------------

// Solves A x = b by LAPACK Cholesky (DPOTRF/DPOTRS, upper triangle: the stored
// lower triangle is never read) on the dense expansion of the real matrix A
// (finalised on the way). b: nRows entries, read; x: nRows entries, written (b
// itself when the factorisation fails). Outcome in S:
//   solved                 : Converged true, Iterations 1 (9999 kept when entered with it)
//   factorisation failed   : Converged unchanged, Iterations -1 (-9998 from 9999)
//   triangular solve failed: Converged false,   Iterations -1 (-9998 from 9999)
// The dense array takes 8 nRows nCols bytes; a failed allocation ends the run
// with the memory message.
void SINGLERHS_DENSE(MSMAT::TSPARSEMATCONTAINER& A, std::span<const double> b, std::span<double> x,
                     TSOLVERSETTINGS& S);

// ---- preconditioners (msolver_precondition.cpp) ---------------------------------
// The parallel ones run their blocks on the thread count of thread mode 2, one
// contiguous range of blocks per thread, and leave that count in force. Blocks
// must not overlap. Results do not depend on the thread count.

// Block symmetric Gauss-Seidel: z_b = (D_b+U_b)^-1 D_b (D_b+L_b)^-1 r_b for every
// block b of the in-block parts of A (couplings between blocks ignored). ColIdx,
// Values: the finalised, sorted matrix; BlockRowIdx from SMATGETBLOCKROWIDX with
// Blocks; DiagIdx from SMATGETDIAGIDX_TYPE (every block row has its diagonal);
// InvDiag from SMATGETINVDIAG_REAL. Rows outside every block keep z. Hot kernel:
// no checks, no allocation.
void APPLY_BPRECONDITION_BSOR(std::span<const int> ColIdx, std::span<const double> Values,
                              std::span<const std::array<int, 2>> BlockRowIdx, std::span<const int> DiagIdx,
                              std::span<const double> InvDiag, std::span<const double> r, std::span<double> z,
                              std::span<const std::array<int, 2>> Blocks);

// ILU(0) of A (finalised and sorted on the way) into PrecValues / PrecCValues,
// entry by entry beside A's positions: L multipliers left of the diagonal, the
// inverse pivot on it, U entries right of it. A row without a diagonal entry or
// with an exactly zero pivot ends the factorisation there, silently: the rows
// before it hold their factors, the rows after it A's values.
void COMPUTE_PRECONDITION_LU0_REAL(MSMAT::TSPARSEMATCONTAINER& A, TSOLVERSETTINGS& S);
void COMPUTE_PRECONDITION_LU0_COMPLEX(MSMAT::TSPARSEMATCONTAINER& A, TSOLVERSETTINGS& S);

// Dual-threshold incomplete LU of one diagonal block, read in place from the whole
// matrix: rows RowRange[0 .. n-1] (the block's BlockRowIdx rows), columns shifted
// by ColOffset (the block's first row) into 0 .. n-1. Fill p = Fill, drop
// tolerance t = DropTol, factor positions below Capacity, WorkRow n+1 doubles,
// WorkIdx 2n ints. ErrorCode: 0, or ILUT's codes -1 .. -6 (-5: a row with no
// entry, or only zeros, in its block). n < 1: code 0, nothing written.
void BLUT_FACTORIZATION_REAL(int n, const double* Values, const int* ColIdx,
                             const std::array<int, 2>* RowRange, int Fill, double DropTol, double* FacValues,
                             int* FacColIdx, int* FacDiagPtr, int Capacity, double* WorkRow, int* WorkIdx,
                             int ColOffset, int& ErrorCode);

// Block ILUT factors of the real matrix A for S.Blocks, S.LUTFill and
// S.LUTDropTol into BLUTValues, BLUTColIdx, BLUTDiagPtr (column length
// C = dmax (2 LUTFill + 1), dmax the largest block). A failing block ends the run
// with "Failed BLUT factorization, following errorcode was returned:<code>" (the
// lowest-numbered failing block's code); storage that cannot be had or indexed in
// 32 bits with the memory message.
void COMPUTE_PRECONDITION_BLUT_REAL(MSMAT::TSPARSEMATCONTAINER& A, TSOLVERSETTINGS& S);

// z_b = (L_b U_b)^-T r_b for every block b (the solve with the transposed block
// factor, as the conjugate gradients apply it); rows outside every block keep z.
void APPLY_BPRECONDITION_BLUT(std::span<const std::array<int, 2>> Blocks, std::span<const double> r,
                              std::span<double> z, std::span<const double> BLUTValues,
                              std::span<const int> BLUTColIdx, std::span<const int> BLUTDiagPtr);

// ILUT of the whole real matrix A (S.LUTFill, S.LUTDropTol) into PrecValues,
// LUTColIdx, LUTDiagPtr, with room for 2 nRows LUTFill + 2 positions. Failures end
// the run as the block ILUT's do.
void COMPUTE_PRECONDITION_LUT_REAL(MSMAT::TSPARSEMATCONTAINER& A, TSOLVERSETTINGS& S);

}  // namespace MSOLVER
