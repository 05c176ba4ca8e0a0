// The direct sparse solver behind the solver settings record: one entry with the
// phase interface the solvers call (analyse and factorise, refactorise, solve,
// release), standing on SuiteSparse: supernodal CHOLMOD for symmetric positive
// definite matrices, an L D L^T on CHOLMOD's ordering (UMFPACK where it needs
// pivots) for complex symmetric ones, UMFPACK for unsymmetric ones.
//
// Matrix input: compressed rows, 0-based like the container: ia[0 .. n] row
// pointers (ia[0] = 0), ja[ia[i] .. ia[i+1]-1] the columns of row i, a the values.
//   mtype 2  (real symmetric positive definite): the upper triangle, diagonal
//            included (entries below the diagonal are ignored). Read as the
//            compressed columns of the lower triangle, which is the same matrix.
//   mtype 6  (complex symmetric, A = A^T without conjugation): the upper
//            triangle, diagonal included, columns ascending in every row (entries
//            below the diagonal are ignored). a, b and x hold interleaved
//            (re, im) pairs: a 2 * nnz values, each right-hand side and solution
//            2 * n values. The pattern is expanded to both triangles and ordered
//            by CHOLMOD's minimum degree at the analysis; the values are copied
//            into the expansion at every factorisation. The factorisation is an
//            up-looking L D L^T without pivots (no complex symmetric L D L^T in
//            the libraries: CHOLMOD's complex factor is Hermitian). Where a pivot
//            falls below 1e-10 of the size of its row of A, UMFPACK factorises
//            instead (symmetric strategy, pivots off the diagonal as needed; its
//            analysis made at that first need). Either factor is held in rows of
//            L and columns of U, and the right-hand sides are solved side by side
//            (each factor entry read once for up to 40 of them, no iterative
//            refinement), so the solves do not read a.
//   mtype 11 (real unsymmetric): all entries, columns ascending in every row. The
//            rows are read as the columns of A^T and the transposed system is
//            solved, which is A x = b.
// The factorisations run on 64-bit copies of ia and ja (the 64-bit entry points of
// CHOLMOD and UMFPACK), so factors past 2^31 entries work. The values are read in
// place at every phase that needs them; the caller keeps them unchanged between
// the factorisation and the solves.
//
// Handle: 64 pointer-sized entries owned by the caller, all zero before the first
// call. Entry 0 points to the layer's state for this handle (its own CHOLMOD
// workspace, so two handles may be worked on by two threads at once); the other
// entries stay zero. A handle is used by one thread at a time.
//
// Phases:
//   12  fill-reducing analysis and numerical factorisation (a factor held by the
//       handle is released first);
//   22  numerical factorisation with the kept analysis; with no analysis held, or
//       when n, the mtype or the pattern (ia, ja) differ from the analysed ones, a
//       fresh analysis is made (phase 12);
//   33  solve of nrhs right-hand sides stacked in b (n entries each) into x;
//   -1  release of everything the handle holds (entry 0 back to zero); n and the
//       arrays are not read.
// Codes in error: 0 success; -1 inconsistent input (unknown phase or mtype,
// maxfct or mnum not 1, n < 1, nrhs < 1 at phase 33, malformed ia/ja, phase 33
// with nothing factorised); -2 not enough memory; -4 zero pivot (the matrix is not
// positive definite for mtype 2, singular for mtypes 6 and 11; the failed factor
// cannot solve). perm, iparm (all zero: the layer's defaults) and msglvl are accepted and
// not read: the layer writes nothing.
#pragma once

namespace MDIRECTSOLVER {

// The status of a failed allocation (error -2).
inline constexpr int kStatusNoMemory = -2;

void PARDISO(void** pt, const int& maxfct, const int& mnum, const int& mtype, const int& phase, const int& n,
             const double* a, const int* ia, const int* ja, const int* perm, const int& nrhs, int* iparm,
             const int& msglvl, double* b, double* x, int& error);

// Number of handle states alive in the process (tests of the release paths).
long live_states();

// Bytes of the factor a handle holds (values and indices; mtype 2 only), 0 when
// it holds none or another kind.
double factor_bytes(void* const* pt);

// Gives the handle `to`, which holds nothing, a copy of the analysis and factor
// of `from` (mtype 2 only): a phase 22 on `to` with a matrix of the same pattern
// then refactorises without analysing again, with the same ordering and so the
// same arithmetic as a fresh phase 12. Returns false, `to` unchanged, when
// `from` holds no such factor; error -2 as the status when memory runs out.
bool copy_analysis(void* const* from, void** to, int& error);

// The work of solves with a factor another handle holds (mtype 2 only): its own
// CHOLMOD workspace, so threads with one work each may solve with one factor at
// once (the factor is only read). Empty until the first solve; freed with it.
class TSOLVEWORK {
 public:
  TSOLVEWORK();
  ~TSOLVEWORK();
  TSOLVEWORK(const TSOLVEWORK&) = delete;
  TSOLVEWORK& operator=(const TSOLVEWORK&) = delete;
  struct Impl;
  Impl* impl;
};

// Phase 33 of the handle pt (only read) with the work of `work`: the same
// arithmetic and error codes; -1 where pt's factor is not of mtype 2.
void solve_with(void* const* pt, TSOLVEWORK& work, int n, int nrhs, const double* b, double* x, int& error);

}  // namespace MDIRECTSOLVER
