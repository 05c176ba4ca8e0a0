// MSOLVER: the A-Phi preconditioner of the 3D transient systems. The residual of
// the edge system K is restricted into the larger A-Phi space (vector potential on
// the edges, scalar potential on the nodes), swept there by symmetric Gauss-Seidel
// on overlapping row blocks, averaged where blocks overlap and prolonged back:
// z = Pr S(E) R r.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "driver/units.hpp"
#include "sparse/msmat_internal.hpp"
#include "sparse/msolver.hpp"

namespace MSOLVER {

namespace {

void check_shapes(const MSMAT::TSPARSEMATCONTAINER& E, const TSOLVERSETTINGS& S,
                  const MSMAT::TSPARSEMATCONTAINER& R, const MSMAT::TSPARSEMATCONTAINER& Pr) {
  const int n = E.nRows;
  const int m = Pr.nRows;
  const bool fits = E.nCols == n && R.nRows == n && Pr.nCols == n && R.nCols == m && !E.IsComplex &&
                    !R.IsComplex && !Pr.IsComplex && (!S.Normalise || S.SqrtDiag.size() == std::size_t(m));
  if (!fits) MERROR::FATALEXIT("Inconsistent shapes of E, R and Pr in Compute_Precondition_APhiSystem", 1);
}

// One symmetric Gauss-Seidel sweep of E's diagonal block on rows s .. e into X.
// X(j) is kept as D-scaled forward value until the backward pass divides it.
inline void sweep_block(int s, int e, const int* col, const int* rowp, const double* val, const int* diag,
                        const double* inv, const double* rhs, double* X) {
  for (int j = s; j <= e; ++j) {
    double a = rhs[j];
    for (int p = rowp[j]; p < diag[j]; ++p) {
      const int q = col[p];
      if (q >= s) a -= val[p] * inv[q] * X[q];
    }
    X[j] = a;
  }
  for (int j = e; j >= s; --j) {
    double a = X[j];
    for (int p = rowp[j + 1] - 1; p > diag[j]; --p) {
      const int q = col[p];
      if (q <= e) a -= val[p] * X[q];
    }
    X[j] = a * inv[j];
  }
}

// Two blocks of one parity write the same column: they may run concurrently only
// while they share no row.
bool same_parity_blocks_share_rows(std::span<const std::array<int, 2>> Blocks) {
  const std::size_t nb = Blocks.size();
  for (std::size_t a = 0; a < nb; ++a) {
    if (Blocks[a][1] < Blocks[a][0]) continue;
    for (std::size_t c = a + 2; c < nb; c += 2) {
      if (Blocks[c][1] < Blocks[c][0]) continue;
      if (Blocks[a][0] <= Blocks[c][1] && Blocks[c][0] <= Blocks[a][1]) return true;
    }
  }
  return false;
}

}  // namespace

void COMPUTE_PRECONDITION_APHISYSTEM(MSMAT::TSPARSEMATCONTAINER& E, TSOLVERSETTINGS& S,
                                     MSMAT::TSPARSEMATCONTAINER& R, MSMAT::TSPARSEMATCONTAINER& Pr) {
  check_shapes(E, S, R, Pr);
  MSMAT::SMATFINALIZE(E);
  MSMAT::SMATFINALIZE(R);
  MSMAT::SMATFINALIZE(Pr);
  const int n = E.nRows;
  if (S.Normalise) {
    // Fit R and Pr to the normalised K, then scale E to unit diagonal; the
    // d-scaling leaves Pr E^-1 R unchanged.
    MSMAT::SMATDMULTA(Pr, S.SqrtDiag);
    MSMAT::SMATAMULTD(R, S.SqrtDiag);
    std::vector<double> d;
    MSMAT::detail::resize_array(d, n);
    MSMAT::SMATGETINVDIAG_REAL(E, d);
    for (double& v : d) v = std::sqrt(v);
    MSMAT::SMATDAD(E, d);
    MSMAT::SMATAMULTD(Pr, d);
    MSMAT::SMATDMULTA(R, d);
  }
  MSMAT::SMATDESTROY(S.APhiMatrix);
  MSMAT::SMATDESTROY(S.APhiRestriction);
  MSMAT::SMATDESTROY(S.APhiProlongation);
  MSMAT::SMATCREATECOPY(E, S.APhiMatrix);
  MSMAT::SMATCREATECOPY(R, S.APhiRestriction);
  MSMAT::SMATCREATECOPY(Pr, S.APhiProlongation);

  MPARALLEL::STARTOPENMP(2);
  const int nb = omp_get_max_threads();
  const int l = std::max(1, n / nb);
  std::vector<int> first(static_cast<std::size_t>(nb)), last(static_cast<std::size_t>(nb));
  for (int i = 0; i < nb; ++i) {
    first[i] = i * l;
    last[i] = std::min((i + 1) * l, n) - 1;
  }
  last[nb - 1] = n - 1;

  // Move each inner boundary to two consecutive light rows within a quarter block
  // of its place. The flag of the previous row carries over between boundaries.
  const auto light = [&](int row) { return E.RowIdx[row + 1] - E.RowIdx[row] <= S.EntriesForSplit; };
  std::vector<char> split(std::size_t(std::max(0, nb - 1)), 0);
  bool previous_light = false;
  const int h = l / 4;
  for (int i = 0; i + 1 < nb; ++i) {
    const int c = i * l + l - 1;  // core last row of block i
    for (int row = std::max(c - h, 0); row <= std::min(c + h, n - 1); ++row) {
      const bool is_light = light(row);
      if (previous_light && is_light) {
        last[i] = row - 1;
        first[i + 1] = row;
        split[i] = 1;
        break;
      }
      previous_light = is_light;
    }
  }
  if (nb > 1 && S.Verbose > 1) {
    std::string line = ffmt::list_item("SearchSucces");
    for (const char f : split) line += ffmt::list_item(f != 0);
    units::write_line(units::kConsole, line);
  }

  const int v = S.BlockOverlap;
  S.Blocks.assign(std::size_t(nb), {0, 0});
  for (int i = 0; i < nb; ++i) S.Blocks[i] = {std::max(first[i] - v, 0), std::min(last[i] + v, n - 1)};
}

void APPLY_PRECONDITION_BSOR_APHISYSTEM_REAL_WITH_OVERLAP(
    std::span<const int> ColIdx, std::span<const int> RowIdx, std::span<const double> Values,
    std::span<const int> DiagIdx, std::span<const double> InvDiag, std::span<const double> r,
    std::span<double> z, std::span<const std::array<int, 2>> Blocks, MSMAT::TSPARSEMATCONTAINER& Restriction,
    MSMAT::TSPARSEMATCONTAINER& Prolongation, TAPHIWORK& Work) {
  const int n = Restriction.nRows;
  if (Work.Rhs.size() < std::size_t(n)) {
    MSMAT::detail::resize_array(Work.Rhs, n);
    MSMAT::detail::resize_array(Work.Sol, n);
    MSMAT::detail::resize_array(Work.BlockSol, 2 * std::int64_t(n));
  }
  const std::size_t stride = Work.Rhs.size();
  double* rhs = Work.Rhs.data();
  double* sol = Work.Sol.data();
  double* even = Work.BlockSol.data();
  double* odd = even + stride;
  MSMAT::SMATAMULTV_VECTOR(Restriction, r, std::span<double>(rhs, std::size_t(n)));

  const int nb = int(Blocks.size());
  const int* col = ColIdx.data();
  const int* rowp = RowIdx.data();
  const double* val = Values.data();
  const int* diag = DiagIdx.data();
  const double* inv = InvDiag.data();
  const std::array<int, 2>* blk = Blocks.data();
  const auto sweep = [=](int b) {
    if (blk[b][1] >= blk[b][0])
      sweep_block(blk[b][0], blk[b][1], col, rowp, val, diag, inv, rhs, b % 2 == 0 ? odd : even);
  };
  // (0-based block b is the 1-based block b+1: even b is an odd-numbered block.)
  const bool serial_sweeps = same_parity_blocks_share_rows(Blocks);
  const bool region = MPARALLEL::STARTOPENMP(2);
#pragma omp parallel if (region)
  {
#pragma omp for schedule(static)
    for (int i = 0; i < n; ++i) {
      even[i] = 0.0;
      odd[i] = 0.0;
    }
    if (serial_sweeps) {
#pragma omp single
      for (int b = 0; b < nb; ++b) sweep(b);
    } else {
#pragma omp for schedule(static)
      for (int b = 0; b < nb; ++b) sweep(b);
    }
    // A row swept by blocks of both parities gets their mean; a NaN counts as a
    // value.
#pragma omp for schedule(static)
    for (int i = 0; i < n; ++i) {
      const double a = even[i], c = odd[i];
      sol[i] = (a != 0.0 && c != 0.0) ? (a + c) * 0.5 : a + c;
    }
  }
  MSMAT::SMATAMULTV_VECTOR(Prolongation, std::span<const double>(sol, std::size_t(n)), z);
}

}  // namespace MSOLVER
