// MSOLVER preparation: scaling to unit diagonal, the automatic choice of the
// solver, the row split into one block per thread and the factors each type needs.
#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "driver/out_of_memory.hpp"
#include "driver/readconfile.hpp"
#include "driver/run_flags.hpp"
#include "driver/string_helpers.hpp"
#include "driver/voxel_hooks.hpp"
#include "sparse/direct_solver.hpp"
#include "sparse/msmat_internal.hpp"
#include "sparse/msolver.hpp"
#include "sparse/msolver_internal.hpp"

namespace MSOLVER {

bool UseVoxelBlockSplit = false;

namespace {

constexpr int kDefaultMaxIter = 500;
constexpr int kHandleEntries = 64;
constexpr int kIparmEntries = 64;

int value_or(int v, int dflt) { return v == -1 ? dflt : v; }

// Releases the factor a handle holds (phase -1) and zeroes the handle.
void reset_handle(TSOLVERSETTINGS& S) {
  detail::release_direct_factor(S);
  std::fill(S.PardisoHandle.begin(), S.PardisoHandle.end(), nullptr);
}

// Analysis and factorisation of A by the direct solver (type 10).
void prepare_direct(TSOLVERSETTINGS& S, MSMAT::TSPARSEMATCONTAINER& A) {
  if (S.PardisoHandle.empty()) {
    S.PardisoHandle.assign(kHandleEntries, nullptr);
    S.PardisoPerm.clear();
  }
  if (S.ReuseFactorization) {
    // The solver analyses afresh when it holds no analysis or the pattern changed.
    S.PardisoPhase = 22;
  } else {
    reset_handle(S);  // zeroing alone would lose the factor it holds
    S.PardisoPhase = 12;
  }
  S.PardisoIparm.assign(kIparmEntries, 0);
  S.PardisoMsgLvl = S.Verbose >= 1 ? 1 : 0;
  if (MSMAT::SMATISASYMMETRIC(A)) {
    S.PardisoMType = 2;
    MSMAT::SMATGETUPPERTRIANGULAR(A);
  } else {
    S.PardisoMType = 11;
  }
  S.PardisoMaxFct = 1;
  S.PardisoMNum = 1;
  double placeholder = 0.0;
  int error = 0;
  const auto call = [&] {
    MDIRECTSOLVER::PARDISO(S.PardisoHandle.data(), S.PardisoMaxFct, S.PardisoMNum, S.PardisoMType,
                           S.PardisoPhase, A.nRows, A.Values.data(), A.RowIdx.data(), A.ColIdx.data(),
                           S.PardisoPerm.data(), S.nRHS, S.PardisoIparm.data(), S.PardisoMsgLvl, &placeholder,
                           &placeholder, error);
  };
  call();
  if (error == -4) {
    // One complete retry, on a released handle.
    reset_handle(S);
    S.PardisoPhase = 12;
    call();
  }
  if (error == MDIRECTSOLVER::kStatusNoMemory)
    out_of_memory::exit("factorising the system of " + std::to_string(A.nRows) + " unknowns (" +
                        std::to_string(A.Values.size()) + " stored non-zeros) with the direct solver");
  if (error != 0) MERROR::FATALEXIT("Pardiso factorization did not work", 1);
}

}  // namespace

namespace detail {

int lut_fill(std::int64_t nnz, int nRows, double DiagDom, int LUTFactor, bool IsComplex, int MaxColDif) {
  const double r = nRows > 0 ? double(nnz) / nRows : 0.0;
  const double floor_value = std::min(std::ceil(double(1.45f) * r + 5.0), double(INT_MAX));
  const double product = r * std::sqrt(DiagDom) * LUTFactor;
  // An unbounded or NaN product has no integer; the floor then decides.
  std::int64_t f = std::isfinite(product) ? std::llround(std::clamp(product, double(INT_MIN), double(nRows)))
                                          : std::int64_t(floor_value);
  if (!IsComplex) f = std::min({f, 2 * std::int64_t(MaxColDif), std::int64_t(nRows)});
  return int(std::max(f, std::int64_t(floor_value)));
}

void check_blocks_cover(int nRows, std::span<const std::array<int, 2>> Blocks) {
  int next = 0;
  for (const auto& b : Blocks) {
    if (b[1] < b[0]) continue;  // empty block
    if (b[0] != next) next = -1;
    if (next < 0) break;
    next = b[1] + 1;
  }
  if (next != std::max(nRows, 0))
    MERROR::FATALEXIT("Row blocks of the solver do not cover rows 1 to " + std::to_string(nRows), 1);
}

}  // namespace detail

void SELECTSOLVER(const MSMAT::TSPARSEMATCONTAINER& /*A*/, TSOLVERSETTINGS& S, double DiagDom,
                  double UpperThreshold, double LowerThreshold) {
  if (S.IsComplex) {
    // ILU(0) factors a complex matrix, but no solve takes them.
    MERROR::FATALEXIT("No solver is implemented for complex matrices (automatic solver choice)", 1);
  } else if (S.nRHS < 2 && UseDenseAlgebra) {
    S.SolverType = SolverType::Dense;
  } else if (DiagDom > UpperThreshold || DiagDom > LowerThreshold) {
    // Between the thresholds the ILU(0) type would be chosen, which solves
    // nothing for a real matrix: block ILUT serves that band too.
    S.SolverType = SolverType::BlockLUT;
  } else {
    S.SolverType = SolverType::BlockGaussSeidel;
  }
}

bool solver_type_built(int type) {
  switch (type) {
    case SolverType::Dense:
    case SolverType::Pardiso:
    case SolverType::BlockGaussSeidel:
    case SolverType::BlockLUT: return true;
    default: return false;
  }
}

void check_solver_setting(int Type) {
  if (Type < 1 || Type >= 100 || solver_type_built(Type)) return;
  MERROR::FATALEXIT("SolverType = " + std::to_string(Type) +
                        " selects a solver type that is not implemented. Implemented are: -1 (automatic), "
                        "1 (dense), 10 (direct sparse), 11 (block Gauss-Seidel), 14 (block LUT), and 100 "
                        "to 104 (quasi-Newton inversion). Configuration file: " +
                        trimmed(ConFile),
                    1);
}

void equal_row_blocks(int nRows, int nThreads, int Granularity, std::vector<std::array<int, 2>>& Blocks) {
  std::int64_t c = std::max(1, nRows / std::max(nThreads, 1));
  if (Granularity >= 1) c += (Granularity - c % Granularity) % Granularity;
  Blocks.assign(std::size_t(std::max(nThreads, 0)), {0, -1});
  for (int k = 0; k < nThreads; ++k) {
    Blocks[k][0] = int(std::min<std::int64_t>(k * c, INT_MAX));
    Blocks[k][1] = int(std::min<std::int64_t>(nRows, (k + 1) * c) - 1);
  }
  if (nThreads > 0) Blocks[nThreads - 1][1] = nRows - 1;
}

void BLOCKSPLITTER(int nRows, int nThreads, int Granularity, std::vector<std::array<int, 2>>& Blocks) {
  std::vector<std::array<int, 2>>().swap(Blocks);
  if (UseVoxelBlockSplit) {
    voxel_hook(VoxelHooks.MVOXELBLOCKSPLITTER, "MVOXELBLOCKSPLITTER")(nRows, nThreads, Granularity, Blocks);
  } else {
    equal_row_blocks(nRows, nThreads, Granularity, Blocks);
  }
  detail::check_blocks_cover(nRows, Blocks);
}

void SOLVERNORMALIZEMATRIX(const TSOLVERSETTINGS& S, MSMAT::TSPARSEMATCONTAINER& B, bool Inverse) {
  if (!S.Normalise) return;
  MSMAT::SMATDAD(B, Inverse ? S.InvSqrtDiag : S.SqrtDiag);
}

void SETSOLVERSETTINGS(TSOLVERSETTINGS& S, MSMAT::TSPARSEMATCONTAINER& A, int Requested, int nRHS,
                       int Verbose, int MaxIter, int BlockGranularity, int LUTFactor, int StepLimit) {
  const int U = Requested;
  MSMAT::detail::finalize_sorted(A);
  const int n = A.nRows;

  S.Normalise = U != SolverType::Pardiso;
  S.LUTFactor = value_or(LUTFactor, 1);
  if (S.Normalise) {
    MSMAT::detail::resize_array(S.SqrtDiag, n);
    MSMAT::detail::resize_array(S.InvSqrtDiag, n);
    MSMAT::SMATGETDIAG_REAL(A, S.SqrtDiag, true);
    for (int i = 0; i < n; ++i) {
      S.SqrtDiag[i] = std::sqrt(S.SqrtDiag[i]);
      S.InvSqrtDiag[i] = 1.0 / S.SqrtDiag[i];
    }
    MSMAT::SMATDAD(A, S.InvSqrtDiag);
  }

  S.Prepared = false;
  S.Converged = false;
  S.IsComplex = A.IsComplex;
  S.BlockGranularity = value_or(BlockGranularity, -1);
  S.RelTol = kRelTolDefault;
  S.AbsTol = kAbsTolDefault;
  S.LUTDropTol = kLUTDropTolDefault;
  S.StepLimit = double(value_or(StepLimit, 0));
  S.Verbose = value_or(Verbose, 1);
  S.nRHS = value_or(nRHS, 1);
  S.MaxIter = value_or(MaxIter, kDefaultMaxIter);

  if (U != SolverType::Pardiso) MSMAT::SMATGETDIAGONALDOMINANT(A, S.DiagDom);
  S.SolverType = U;
  if (U < 1) SELECTSOLVER(A, S, S.DiagDom, kDiagDomUpperThreshold, kDiagDomLowerThreshold);

  if (U != SolverType::Pardiso && U != SolverType::Paralution)
    S.LUTFill = detail::lut_fill(A.nnz, n, S.DiagDom, S.LUTFactor, S.IsComplex,
                                 S.IsComplex ? 0 : MSMAT::SMATFINDMAXCOLDIF(A));

  detail::release_preconditioners(S);
  // One row block per processor the run may use, not per thread: the block
  // preconditioners, and with them the iterates and the step where the
  // iteration stops, are then the same at any thread count (the blocks are
  // worked on by however many threads there are).
  const int nBlocks = MPARALLEL::run_processors();
  if (U != SolverType::Pardiso && U != SolverType::APhi) {
    BLOCKSPLITTER(n, nBlocks, S.BlockGranularity, S.Blocks);
    S.nBlocks = int(S.Blocks.size());
  }

  const double t0 = omp_get_wtime();
  switch (S.SolverType) {
    case SolverType::Pardiso: prepare_direct(S, A); break;
    case SolverType::ILU0:
      if (S.IsComplex) COMPUTE_PRECONDITION_LU0_COMPLEX(A, S);
      else COMPUTE_PRECONDITION_LU0_REAL(A, S);
      break;
    case SolverType::ILUT: COMPUTE_PRECONDITION_LUT_REAL(A, S); break;
    case SolverType::BlockLUT: COMPUTE_PRECONDITION_BLUT_REAL(A, S); break;
    case SolverType::Paralution: MERROR::FATALEXIT("Paralution not linked into program", 1);
    default: break;  // 1, 11, 15 and the rest: nothing before the solve
  }
  S.Prepared = true;
  S.FactorTime = omp_get_wtime() - t0;
}

}  // namespace MSOLVER
