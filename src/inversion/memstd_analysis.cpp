// Analysis values of the final model from its posterior covariance (spMCov).
#include "inversion/memstd_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "driver/merror.hpp"
#include "driver/run_flags.hpp"
#include "inversion/posterior_covariance.hpp"
#include "model/eminv_indexing.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"
#include "numerics/special_functions.hpp"

namespace MEMSTD {

namespace {

// spMCov at 1-based (a, b); 0 when not stored.
double cov(int a, int b) {
  int pos = -1;
  return MSMAT::SMATGETVALUE_REAL(spMCov, a - 1, b - 1, pos);
}

// Sum of spMCov(t, j + i - 1) w_i over the thicknesses j .. t - 1 before
// thickness t (1-based positions), from one pass over the stored row of t.
double cross_sum(int t, int j, const std::vector<double>& w) {
  MSMAT::SMATFINALIZE(spMCov);
  const int r = t - 1;
  double s = 0.0;
  for (int pos = spMCov.RowIdx[r]; pos < spMCov.RowIdx[r + 1]; ++pos) {
    const int c = spMCov.ColIdx[pos];  // 0-based column
    if (c >= j - 1 && c < t - 1) s += spMCov.Values[pos] * w[c - (j - 1)];
  }
  return s;
}

// exp(sqrt(v)) - 1, with 1000 standing for a negative variance.
double factor_minus_one(double v) { return v < 0.0 ? 1000.0 : SREXP(std::sqrt(v)) - 1.0; }

}  // namespace

void CALMODELANA(std::span<double> A, std::span<const double> Par, int LogLin, int NA) {
  if (LogLin != 0 && LogLin != 1) MERROR::FATALEXIT("LogLin must be 0 or 1. Error in subroutine CalModelAna");
  const bool voxel = MVOXELVARIABLES::VoxelMode;
  if (NA != (voxel ? spMCov.nRows : NANALYSISPAR(0)) || A.size() != static_cast<std::size_t>(NA) ||
      (voxel && Par.size() < A.size()))
    MERROR::FATALEXIT("Fatal Error: Array dimensions wrong in subroutine CalModelAna.");
  const bool log = LogLin == 0;
  std::fill(A.begin(), A.end(), -1.0);
  auto m = [&](int i) { return Par[i - 1]; };
  auto a = [&](int q) -> double& { return A[q - 1]; };
  auto parameter = [&](int i) {
    double v = cov(i, i);
    if (v < 0.0) v = 1000.0;
    return log ? SREXP(std::sqrt(v)) - 1.0 : std::sqrt(v) / m(i);
  };
  auto finish = [&] {
    for (double& x : A) {
      if (DISNAN(x)) x = -1.0;
      if (x > 10.0) x = -1.0;
    }
  };
  if (voxel) {
    // Voxel parameters are nodes of model meshes: one figure each.
    for (int i = 1; i <= NA; ++i) a(i) = parameter(i);
    finish();
    return;
  }

  const MMODEL::TMOD& mod = *MMODEL::Mod;
  std::vector<double> w;  // thickness weights of one model
  int p = 1, q = 1;
  for (int g = 1; g <= mod.NModels; ++g) {
    const MTMODID::TMODIDEXTENDED& id = mod.ID[g - 1];
    const int NP = id.NPar, NL = id.NLay, type = id.ModType;
    for (int i = p; i < p + NP; ++i, ++q) a(q) = parameter(i);
    if (NL > 1) {
      // Depths: the variance of the sum of the first k thicknesses takes the
      // covariances of all pairs of them.
      const int j = GETINDEX(p, NL, type, MTMODID::kParThick, 0, g);
      w.resize(static_cast<std::size_t>(NL - 1));
      double V = 0.0, d = 0.0;
      for (int k = 1; k < NL; ++k) {
        const int tk = j + k - 1;
        w[k - 1] = log ? m(tk) : 1.0;
        V += cov(tk, tk) * w[k - 1] * w[k - 1] + 2.0 * w[k - 1] * cross_sum(tk, j, w);
        d += m(tk);
        a(q + k - 1) = std::sqrt(std::fabs(V)) / d;
      }
      a(q) = a(q - (NL - 1));  // boundary 1: the figure of the first thickness
      q += NL - 1;
      if (log) {
        const int first_kind = id.LayPar.empty() ? MTMODID::kParRes : id.LayPar[0].ParType;
        int j1 = GETINDEX(p, NL, type, first_kind, 0, g);
        int j2 = GETINDEX(p, NL, type, MTMODID::kParThick, 0, g);
        for (int k = 1; k < NL; ++k, ++j1, ++j2) {
          const double va = cov(j1, j1), vb = cov(j2, j2), c = cov(j1, j2);
          a(q + k - 1) = factor_minus_one(va + vb + 2.0 * c);
          a(q + NL - 1 + k - 1) = factor_minus_one(va + vb - 2.0 * c);
        }
      }
      q += 2 * (NL - 1);
    }
    p += NP;
  }
  finish();
}

}  // namespace MEMSTD
