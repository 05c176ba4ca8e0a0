// MSOLVER: the solver settings record and the dense Cholesky solve.
#include "sparse/msolver.hpp"

#include <algorithm>
#include <atomic>

#include "driver/merror.hpp"
#include "numerics/blas_lapack.hpp"
#include "sparse/direct_solver.hpp"
#include "sparse/msmat_internal.hpp"
#include "sparse/msolver_internal.hpp"

namespace MSOLVER {

namespace detail {

// While true, SINGLERHS_DENSE reports a failed triangular solve after a factorisation that
// succeeded. Atomic, so one thread can set it while another is solving.
std::atomic<bool> ForceTriangularSolveFailure{false};

// Iterations is input as well as output: the marker 9999 on entry says this dense solve is the
// fallback of an iterative one. A failure then gives -(9999 - 1) = -9998, against -1 for a dense
// solve chosen directly.
void record_dense_outcome(TSOLVERSETTINGS& S, int potrf_info, int potrs_info) {
  const bool fallback = S.Iterations == kDenseFallbackMarker;
  if (potrf_info != 0 || potrs_info != 0) {
    S.Iterations = fallback ? -(kDenseFallbackMarker - 1) : -1;
    // A failed triangular solve leaves no solution either, so it must not read as
    // converged (the factorisation failure leaves Converged as the caller set it).
    if (potrf_info == 0) S.Converged = false;
    return;
  }
  // A successful fallback keeps the marker, so the count still shows which way the solution was
  // reached.
  if (!fallback) S.Iterations = 1;
  S.Converged = true;
}

std::string factorization_message(int code) {
  return "Failed BLUT factorization, following errorcode was returned:" + std::to_string(code);
}

void fatal_factorization(int code) { MERROR::FATALEXIT(factorization_message(code), 1); }

}  // namespace detail

TSOLVERSETTINGS::~TSOLVERSETTINGS() { FREESOLVERSETTINGS(*this); }

void SETSOLVERTOLERANCES(TSOLVERSETTINGS& S, double RelTol, double AbsTol) {
  S.RelTol = RelTol;
  S.AbsTol = AbsTol;
}

void SETSOLVERAPHISETTINGS(TSOLVERSETTINGS& S, int BlockOverlap, int EntriesForSplit) {
  S.BlockOverlap = BlockOverlap;
  S.EntriesForSplit = EntriesForSplit;
}

namespace {
template <class V>
void release(V& v) {
  // Swapping with an empty temporary gives the memory back at once; clear() would keep the
  // capacity.
  V().swap(v);
}
}  // namespace

namespace detail {

void release_preconditioners(TSOLVERSETTINGS& S) {
  release(S.PrecValues);
  release(S.LUTColIdx);
  release(S.LUTDiagPtr);
  release(S.BLUTValues);
  release(S.BLUTColIdx);
  release(S.BLUTDiagPtr);
  release(S.Blocks);
  release(S.PrecCValues);
}

void release_direct_factor(TSOLVERSETTINGS& S) {
  // The emptiness test must come first, as slot 0 is read next. A null slot 0 counts as no factor
  // held.
  if (S.PardisoHandle.empty() || S.PardisoHandle[0] == nullptr) return;
  // The error code of the release is of no use to anyone.
  S.PardisoPhase = -1;
  const int one = 1;
  double placeholder = 0.0;
  int placeholder_index = 0;
  int error = 0;
  MDIRECTSOLVER::PARDISO(S.PardisoHandle.data(), S.PardisoMaxFct, S.PardisoMNum, S.PardisoMType,
                         S.PardisoPhase, one, &placeholder, &placeholder_index, &placeholder_index,
                         S.PardisoPerm.data(), S.nRHS, S.PardisoIparm.data(), S.PardisoMsgLvl, &placeholder,
                         &placeholder, error);
}

}  // namespace detail

void FREESOLVERSETTINGS(TSOLVERSETTINGS& S) {
  detail::release_preconditioners(S);
  release(S.SqrtDiag);
  release(S.InvSqrtDiag);
  // Must precede the release of the handle and the permutation, since the call passes both arrays
  // to the direct solver.
  detail::release_direct_factor(S);
  release(S.PardisoHandle);
  release(S.PardisoPerm);
  MSMAT::SMATDESTROY(S.APhiRestriction);
  MSMAT::SMATDESTROY(S.APhiProlongation);
  MSMAT::SMATDESTROY(S.APhiMatrix);
  release(S.APhiWork.Rhs);
  release(S.APhiWork.BlockSol);
  release(S.APhiWork.Sol);
}

void SINGLERHS_DENSE(MSMAT::TSPARSEMATCONTAINER& A, std::span<const double> b, std::span<double> x,
                     TSOLVERSETTINGS& S) {
  const int n = A.nRows;
  // Up to 35000 rows reach this as the fallback: 9.8 GB that may not be there.
  MSMAT::smat_vector<double> dense;
  // The product is formed in 64 bits: 50000 rows squared are 2.5e9 entries, beyond a 32-bit int.
  MSMAT::detail::resize_array(dense, std::int64_t(A.nRows) * A.nCols);
  std::vector<double> rhs;
  MSMAT::detail::resize_array(rhs, n);
  // dpotrs overwrites its right-hand side with the solution, so it works on a copy and b stays
  // intact.
  std::copy_n(b.begin(), n, rhs.begin());
  MSMAT::SMATTODENSE(A, dense);

  // LAPACK demands a leading dimension of at least 1, even for n = 0.
  const int ld = std::max(1, n);
  const int one = 1;
  int potrf_info = 0;
  int potrs_info = 0;
  dpotrf_("U", &n, dense.data(), &ld, &potrf_info, 1);
  // Without a complete factor the solve is skipped, so rhs still equals b when it is copied to x.
  if (potrf_info == 0) dpotrs_("U", &n, &one, dense.data(), &ld, rhs.data(), &ld, &potrs_info, 1);
  // Only the reported code changes: the real solve has already run, and x still receives its
  // result.
  if (potrf_info == 0 && detail::ForceTriangularSolveFailure.load()) potrs_info = -1;
  detail::record_dense_outcome(S, potrf_info, potrs_info);
  std::copy_n(rhs.begin(), n, x.begin());
}

}  // namespace MSOLVER
