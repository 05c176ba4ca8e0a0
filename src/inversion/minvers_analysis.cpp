// Posterior analysis of the final model in module MINVERS.
#include "inversion/minvers_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "driver/clocks.hpp"
#include "driver/fortran_format.hpp"
#include "driver/mparallel.hpp"
#include "driver/units.hpp"
#include "inversion/memstd.hpp"
#include "inversion/mfastanalysis.hpp"
#include "inversion/mmakeg.hpp"
#include "inversion/posterior_covariance.hpp"
#include "model/mmodel.hpp"
#include "model/mreadmodels.hpp"
#include "numerics/blas_lapack.hpp"
#include "numerics/dense_solve.hpp"
#include "numerics/memsparsesolver.hpp"
#include "numerics/normal_equations.hpp"

namespace MINVERS {

namespace {

constexpr double kUndetermined = 1e100;  // stands for a covariance that could not be computed

// Half-width of the stored band: the largest parameter count of any model, so
// that every model's own block lies inside it.
int band_half_width(const MMODEL::TMOD& mod) {
  int p = 0;
  for (int m = 0; m < mod.NModels; ++m) p = std::max(p, mod.ID[static_cast<std::size_t>(m)].NPar);
  return p;
}

// spMCov = the band of (G^T Cd^-1 G + Cm^-1 + B)^-1; spNormal keeps the matrix.
void full_covariance(std::span<const double> Cd, std::span<const double> Cm, std::span<double> CovDense,
                     int NPar, int LogUnit) {
  MSMAT::TSPARSEMATCONTAINER& G = MMAKEG::G;
  MSMAT::SMATFINALIZE(G);
  MSMAT::TSPARSEMATCONTAINER W, Cm1, S;
  MSMAT::SMATA_TMULTD_1(G, Cd.first(static_cast<std::size_t>(G.nRows)), W);
  MSMAT::SMATAMULTB(W, G, spNormal);
  MSMAT::SMATCREATE(Cm1, NPar, NPar, "Cm_1", false, false, std::max(NPar, 1));
  int status = 0;
  for (int i = 0; i < NPar; ++i) MSMAT::SMATADD_REAL(Cm1, Cm[i] > 0.0 ? 1.0 / Cm[i] : 0.0, i, i, status);
  MSMAT::SMATASUMB(spNormal, Cm1, S);
  MSMAT::SMATDESTROY(spNormal);
  MSMAT::SMATDESTROY(Cm1);
  MSMAT::SMATASUMB(S, MEMSTD::B, spNormal);
  MSMAT::SMATDESTROY(S);

  int failed = 0;
  MSMAT::SMATINVERT(spNormal, spMCov, failed, band_half_width(*MMODEL::Mod), true);
  // A failed column arrives as 1e100 values and is kept; only an inverse that
  // stored nothing at all (no factorisable form) is replaced, with an
  // undetermined diagonal so that no value reads as certainty.
  if (failed != 0 && spMCov.nnz == 0) {
    for (int i = 0; i < spMCov.nRows; ++i) MSMAT::SMATADD_REAL(spMCov, kUndetermined, i, i, status);
    MSMAT::SMATRESETVALSGT(spMCov, 0.0, kUndetermined);
    std::fill(CovDense.begin(), CovDense.end(), kUndetermined);
    units::write_line(LogUnit, " - can not calculate covariance matrix because of singular matrix.");
    units::write(LogUnit, "    All elements in covarinace matrix set to 1.d100");
  }
  MSMAT::SMATDESTROY(W);
}

// Prepares a container that threads will only read: finalised and sorted.
void ready_for_readers(MSMAT::TSPARSEMATCONTAINER& M) {
  // Independent models (constraint width 0) have no constraint matrices.
  if (!M.HasArrays) return;
  MSMAT::SMATFINALIZE(M);
  MSMAT::SMATSORTCOLINDICES(M);
}

// spMCov = the diagonal block of every model from its bit.
void bit_covariance(std::span<const double> Cd, std::span<const double> Cm, int NPar, int LogModel) {
  MSMAT::SMATCREATE(spMCov, NPar, NPar, "spMCov");
  const int M = MMODEL::Mod->NModels;

  MSMAT::TSPARSEMATCONTAINER spAnaBits;
  MSMAT::SMATCREATE(spAnaBits, M, M, "spAnaBits");
  int status = 0;
  std::vector<int> ring1, ring2;
  for (int i = 0; i < M; ++i) {
    MSMAT::SMATADD_REAL(spAnaBits, 1.0, i, i, status);
    if (BitRings <= 0) continue;
    MSMAT::SMATGETROWNNZCOLUMNS(spCons, i, ring1, false);  // every stored entry
    for (int j : ring1) {
      MSMAT::SMATADD_REAL(spAnaBits, 1.0, i, j, status);
      MSMAT::SMATADD_REAL(spAnaBits, 1.0, j, i, status);
    }
    if (BitRings <= 1) continue;
    for (int j : ring1) {
      MSMAT::SMATGETROWNNZCOLUMNS(spCons, j, ring2, false);
      for (int k : ring2) {
        MSMAT::SMATADD_REAL(spAnaBits, 1.0, i, k, status);
        MSMAT::SMATADD_REAL(spAnaBits, 1.0, k, i, status);
      }
    }
  }
  MSMAT::SMATFINALIZE(spAnaBits);
  MSMAT::SMATFILTER(spAnaBits);

  // Every container the bits read is brought into its searchable form here, so
  // the threads below only read shared data.
  ready_for_readers(spAnaBits);
  ready_for_readers(MMAKEG::G);
  ready_for_readers(MMODEL::Mod->SModelSP);
  ready_for_readers(MMODEL::Mod->SDepthSP);

  MPARALLEL::TTHREADMODEGUARD threads(1);
#pragma omp parallel if (threads.parallel())
  {
    MPARALLEL::TTHREADMODEGUARD inner(1);  // regions inside a bit run on one thread
    std::vector<double> block;
    int first = 0, last = 0;
#pragma omp for schedule(dynamic, 1)
    for (int i = 1; i <= M; ++i) {
      MFASTANALYSIS::MAKEGFORBITS(Cm, Cd, i, spAnaBits, block, first, last, LogModel);
      const int n = last - first + 1;
#pragma omp critical
      {
        int st = 0;
        for (int r = first; r <= last; ++r)
          for (int c = first; c <= last; ++c)
            MSMAT::SMATADD_REAL(
                spMCov, block[static_cast<std::size_t>(r - first) + static_cast<std::size_t>(c - first) * n],
                r - 1, c - 1, st);
      }
    }
  }
  MSMAT::SMATDESTROY(spAnaBits);
}

}  // namespace

void INVERT4COVSPARSE(std::span<const double> Cd, std::span<const double> Cm, std::span<double> CovDense,
                      int NDataTot, int NPar, int LogUnit, int LogModel) {
  (void)NDataTot;
  const double t0 = RUNCLOCK();
  if (MMODEL::Mod->NModels == 1) BitAnalysis = false;
  if (BitAnalysis) bit_covariance(Cd, Cm, NPar, LogModel);
  else full_covariance(Cd, Cm, CovDense, NPar, LogUnit);
  const double dt = RUNCLOCK() - t0;
  units::write_line(LogUnit, " - computation time: " + ffmt::F(dt, 8, 2) + " s");
  RunTimes.Analysis += dt;
}

void FINDSPARSECOL(const double* G, int NRows, int NPar, int First, int Last, int* Range) {
  std::fill(Range, Range + 2 * static_cast<std::ptrdiff_t>(NPar), 0);
  if (Last < First) return;
  for (int j = 0; j < NPar; ++j) {
    const double* col = G + static_cast<std::ptrdiff_t>(j) * NRows;
    int i = First;
    while (i <= Last && !(std::abs(col[i - 1]) > 1e-100)) ++i;
    if (i > Last) continue;
    Range[2 * j] = i;
    int k = Last;
    while (!(std::abs(col[k - 1]) > 1e-100)) --k;
    Range[2 * j + 1] = k;
  }
}

void INVERT4MODRESSPARSE(const double* G, const double* Cd, const double* Cm, const double* B, double* R,
                         int NRows, int NPar, int LogUnit, const int* RowBlocks, int NBlocks) {
  const std::size_t n = static_cast<std::size_t>(NPar);
  const std::size_t nn = n * n;
  std::vector<int> ranges(2 * n * static_cast<std::size_t>(std::max(NBlocks, 0)));
  for (int k = 0; k < NBlocks; ++k)
    FINDSPARSECOL(G, NRows, NPar, RowBlocks[2 * k], RowBlocks[2 * k + 1], ranges.data() + 2 * n * k);

  std::vector<double> GtC(n * static_cast<std::size_t>(NRows));
  MATGTC_1SPARSE(G, Cd, GtC.data(), NRows, NPar, ranges.data(), NBlocks);
  std::vector<double> N(nn);
  MATGGSPARSE(GtC.data(), G, N.data(), NPar, NRows, ranges.data(), NBlocks);
  GtC = {};
  std::vector<double> K(N);
  for (std::size_t i = 0; i < n; ++i)
    if (Cm[i] > 0.0) N[i + i * n] += 1.0 / Cm[i];
  for (std::size_t e = 0; e < nn; ++e) N[e] += B[e];

  // The direct LU path: it reports an all-zero row and a zero pivot alike.
  const bool saved_lu = MEMSPARSESOLVER::UseLU;
  MEMSPARSESOLVER::UseLU = true;
  int ierr = 0;
  MATG_1(N.data(), R, NPar, NPar, 1, ierr);
  MEMSPARSESOLVER::UseLU = saved_lu;
  N = {};
  if (ierr != 0) {
    // A singular normal matrix leaves R undetermined: multiplying the fill by K
    // would turn it into plausible column sums and zeros.
    std::fill(R, R + nn, kUndetermined);
    units::write_line(LogUnit, " Can not calculate covariance matrix because of singular matrix.");
    units::write_line(LogUnit, " All elements in covarinace matrix set to 1.d100");
    return;
  }
  if (n == 0) return;
  std::vector<double> P(nn);
  const double one = 1.0, zero = 0.0;
  dgemm_("N", "N", &NPar, &NPar, &NPar, &one, R, &NPar, K.data(), &NPar, &zero, P.data(), &NPar, 1, 1);
  std::copy(P.begin(), P.end(), R);
}

}  // namespace MINVERS
