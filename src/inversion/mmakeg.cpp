// The Jacobian dispatcher, the locked hand-over of the thread triplets, the
// depth-constraint rows and the Broyden update.
#include "inversion/mmakeg.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/marrays.hpp"
#include "driver/merror.hpp"
#include "driver/run_flags.hpp"
#include "driver/units.hpp"
#include "driver/voxel_hooks.hpp"
#include "inversion/eminv_transforms.hpp"
#include "inversion/memstd.hpp"
#include "model/eminv_indexing.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"
#include "numerics/normal_equations.hpp"

namespace MMAKEG {

// The procedures here share this one process-wide sparse Jacobian. Its 0-based rows come in a
// fixed order: NDataT data rows, then the prior depth rows, then the rows tying depths of
// neighbouring models; its columns are the inversion parameters. It has to outlive a call, since
// the Broyden update starts from the data rows that the previous call left in it.
MSMAT::TSPARSEMATCONTAINER G;
std::vector<double> SheetG;

void MAKEG(TDENSEJACOBIAN Dense, std::span<const double> DFwdNew, std::span<const double> DFwdOld,
           std::span<double> MNew, std::span<const double> MOld, int LogModel, int LogData, int LogDepth,
           int DepthRef, bool TwoSided, int NRows, int NPar, bool& Recompute, bool Broyden, bool HighAccuracy,
           int Ite, bool& Adjoint) {
  makeg_with(Dense, DFwdNew, DFwdOld, MNew, MOld, LogModel, LogData, LogDepth, DepthRef, TwoSided, NRows,
             NPar, Recompute, Broyden, HighAccuracy, Ite, Adjoint, MCALCFIELDS::CALCFIELDS);
}

// Picks one source for the data rows, and the order of the tests sets the precedence: voxel mode,
// then adjoint, then Broyden, then a full Jacobian through Calc. Adjoint is a reference, so
// switching it off here is seen by the caller too.
void makeg_with(TDENSEJACOBIAN Dense, std::span<const double> DFwdNew, std::span<const double> DFwdOld,
                std::span<double> MNew, std::span<const double> MOld, int LogModel, int LogData, int LogDepth,
                int DepthRef, bool TwoSided, int NRows, int NPar, bool& Recompute, bool Broyden,
                bool HighAccuracy, int Ite, bool& Adjoint, TCALCFIELDSFN Calc) {
  // Voxel mode hands the whole job to the hook and returns before MMODEL::Mod is dereferenced;
  // none of the steps below is run for it.
  if (MVOXELVARIABLES::VoxelMode) {
    voxel_hook(VoxelHooks.MVOXELMAKEG, "MVOXELMAKEG")(
        Dense.Values, Dense.NRows, Dense.NCols, DFwdNew, DFwdOld, MNew, MOld, LogModel, LogData, LogDepth,
        DepthRef, TwoSided, NRows, NPar, Recompute, Broyden, HighAccuracy, Ite, Adjoint);
    return;
  }
  const MDATA::TDAT& dat = MDATA::Dat;
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  // Two-dimensional HEM sections take finite differences under high accuracy.
  if (!dat.DataSet.empty() && dat.DataSet[0].DType == MDATA::kDTypeHEM && !mod.ID.empty() && mod.ID[0].Is2D &&
      HighAccuracy)
    Adjoint = false;
  if (Adjoint) {
    MAKEADJJACOB(Dense, DFwdNew, MNew, LogModel, LogData, NRows, NPar, Ite);
    ADDSDEPTH2G(MNew, LogModel, LogDepth, DepthRef);
    MSMAT::SMATFINALIZE(G);
    MSMAT::SMATFILTER(G);
    return;
  }
  if (Broyden) {
    MAKEBROYDEN(Dense, DFwdNew, DFwdOld, MNew, MOld, LogModel, LogData, NPar);
  } else {
    MAKEJACOBIAN(Dense, DFwdNew, MNew, LogModel, LogData, TwoSided, NRows, NPar, Recompute, HighAccuracy, Ite,
                 Calc);
  }
  // The depth rows go in after the data rows and before the matrix is finalised. In the Broyden
  // case an earlier call would be lost, because MAKEBROYDEN clears G before refilling it.
  ADDSDEPTH2G(MNew, LogModel, LogDepth, DepthRef);
  MSMAT::SMATFINALIZE(G);
  MSMAT::SMATCHECKFORDOUBLES(G);
}

// Appends the first n triplets of one thread to the shared arrays at offset P and moves P on by
// the number copied. P is read and advanced under the same lock, so blocks of different threads
// cannot overlap; their order depends on which thread arrives first.
void COPYTOGLOBALARRAYS(std::vector<double>& GVal, std::vector<int>& GRow, std::vector<int>& GCol,
                        std::span<const double> PVal, std::span<const int> PRow, std::span<const int> PCol,
                        int n, std::int64_t& P) {
#pragma omp critical(mmakeg_copytoglobalarrays)
  {
    const std::int64_t len = static_cast<std::int64_t>(GVal.size());
    if (len < n + P) {
      units::write_line(units::kConsole, ffmt::list_item("Len1 exceeded") + ffmt::list_item(0) +
                                             ffmt::list_item(static_cast<int>(len)));
      // Growth at least doubles the arrays, to keep resizes rare: with length 100 and P = 90, n =
      // 20 needs 110 and gives 200, while n = 150 needs 240 and gets just that. A resize may move
      // the storage, so it must stay inside the lock.
      const std::size_t grown = static_cast<std::size_t>(std::max<std::int64_t>(n + P, 2 * len));
      GVal.resize(grown);
      GRow.resize(grown);
      GCol.resize(grown);
    }
    const std::int64_t plen = static_cast<std::int64_t>(std::min({PVal.size(), PRow.size(), PCol.size()}));
    std::int64_t count = n;
    if (plen < n) {
      units::write_line(units::kConsole, ffmt::list_item("Len2 exceeded") + ffmt::list_item(0) +
                                             ffmt::list_item(static_cast<int>(plen)));
      // When the thread's arrays hold fewer than n entries, only those present are copied, and P
      // grows by that smaller count.
      count = plen;
    }
    if (count > 0) {
      std::copy_n(PVal.begin(), count, GVal.begin() + P);
      std::copy_n(PRow.begin(), count, GRow.begin() + P);
      std::copy_n(PCol.begin(), count, GCol.begin() + P);
      P += count;
    }
  }
}

// ---- depth-constraint rows -------------------------------------------------

void ADDSDEPTH2G(std::span<const double> Model, int LogModel, int LogDepth, int DepthRef) {
  MMODEL::TMOD& mod = *MMODEL::Mod;
  const int ndata = MDATA::Dat.NDataT;
  const int nprior = MEMSTD::prior_depth_rows(mod);
  if (nprior < 1 && mod.NSModel < 2) return;

  std::vector<double> depth(static_cast<std::size_t>(std::max(mod.NDepthT, 0)), 0.0);
  MEMSTD::CALCDEPTHS(Model, depth, mod.NDepthT);
  for (int m = 1; m <= mod.NModels; ++m) {
    const MTMODID::TMODIDEXTENDED& id = mod.ID[static_cast<std::size_t>(m - 1)];
    // The shift comes before any derivative is formed, since the derivative of ln D divides by the
    // depth measured from the chosen reference. A one-layer model has no boundary and the loop is
    // empty.
    if (DepthRef == 1)
      for (int p = id.DepthOffset; p <= id.DepthOffset + id.NLay - 2; ++p)
        depth[static_cast<std::size_t>(p - 1)] += mod.XYZ[static_cast<std::size_t>(m - 1)].ZBelowTop;
  }
  auto first_thickness = [&](int m) {
    const MTMODID::TMODIDEXTENDED& id = mod.ID[static_cast<std::size_t>(m - 1)];
    return GETINDEX(id.ParOffset, id.NLay, id.ModType, MTMODID::kParThick, 0, m);
  };
  // Derivative of ln D (LogDepth 0) or D (1) by the inversion parameter of the
  // thickness at global position c (1-based) of a boundary of depth d.
  auto entry = [&](int c, double d) {
    // With t = 4 and d = 10, a log parameter gives 0.4 for ln D and 4 for D; a linear parameter
    // gives 0.1 and 1.
    const double t = Model[static_cast<std::size_t>(c - 1)];
    const double by_ln_t = LogDepth == 0 ? t / d : t;
    return LogModel == 0 ? by_ln_t : by_ln_t / t;
  };
  int st = 0;

  // Calls body(id, m, t, p, i) for boundary i (position p) of every model m
  // of two or more layers, models in order, boundaries from the top; t is the
  // model's first-thickness position.
  auto for_each_boundary = [&](auto&& body) {
    for (int m = 1; m <= mod.NModels; ++m) {
      MTMODID::TMODIDEXTENDED& id = mod.ID[static_cast<std::size_t>(m - 1)];
      if (id.NLay < 2) continue;
      const int t = first_thickness(m);
      for (int p = id.DepthOffset; p <= id.DepthOffset + id.NLay - 2; ++p)
        body(id, m, t, p, p - id.DepthOffset + 1);
    }
  };

  int row = ndata;  // 0-based row of G
  int marked = 0;   // last model whose first row is recorded
  if (nprior >= 1) {
    for_each_boundary([&](MTMODID::TMODIDEXTENDED& id, int m, int t, int p, int i) {
      // A boundary without a positive standard deviation takes no row, so the prior rows are
      // packed without gaps.
      if (!(mod.StdDepth[static_cast<std::size_t>(p - 1)] > 0.0)) return;
      const double d = depth[static_cast<std::size_t>(p - 1)];
      for (int j = 1; j <= i; ++j) MSMAT::SMATADD_REAL(G, entry(t + j - 1, d), row, t + j - 2, st);
      // The recorded row number is 1-based, while row itself is 0-based. Only the first row of
      // each model is recorded.
      if (marked != m) id.FirstDepthRow = row + 1;
      marked = m;
      ++row;
    });
  }
  if (mod.NSModel < 2) return;
  // The second block starts at a computed row, not where the first loop stopped. The count from
  // prior_depth_rows must therefore equal the number of boundaries that passed the StdDepth test,
  // or the blocks would overlap or leave a gap.
  row = ndata + nprior;
  marked = 0;
  std::vector<MMODEL::TLATDEPTHCON> cons;
  for_each_boundary([&](MTMODID::TMODIDEXTENDED& id, int m, int t, int p, int i) {
    MMODEL::LATDEPTHCONS(mod, m, p, cons);
    for (const MMODEL::TLATDEPTHCON& con : cons) {
      // Finds the same boundary K models further on, which relies on those models having equal
      // layer counts. With 4 layers each model holds 3 boundaries, so p = 2 and K = 1 give q = 5.
      const int q = p + con.K * (id.NLay - 1);
      const int tq = first_thickness(m + con.K);
      const double dp = depth[static_cast<std::size_t>(p - 1)];
      const double dq = depth[static_cast<std::size_t>(q - 1)];
      for (int j = 1; j <= i; ++j) {
        // The row is the derivative of the difference between the two depths: plus signs on this
        // model's thicknesses, minus signs on the other's.
        MSMAT::SMATADD_REAL(G, entry(t + j - 1, dp), row, t + j - 2, st);
        MSMAT::SMATADD_REAL(G, -entry(tq + j - 1, dq), row, tq + j - 2, st);
      }
      if (marked != m) id.FirstLatDepthRow = row + 1;
      marked = m;
      ++row;
    }
  });
}

// ---- Broyden update ----------------------------------------------------------

void MAKEBROYDEN(TDENSEJACOBIAN Dense, std::span<const double> DFwdNew, std::span<const double> DFwdOld,
                 std::span<const double> MNew, std::span<const double> MOld, int LogModel, int LogData,
                 int NPar) {
  const int ndata = MDATA::Dat.NDataT;
  const std::size_t nd = static_cast<std::size_t>(std::max(ndata, 0));
  const std::size_t np = static_cast<std::size_t>(std::max(NPar, 0));
  // The update works in the inversion's spaces on copies: the log transform
  // changes negative and zero values.
  std::vector<double> mnew(MNew.begin(), MNew.begin() + static_cast<std::ptrdiff_t>(np));
  std::vector<double> mold(MOld.begin(), MOld.begin() + static_cast<std::ptrdiff_t>(np));
  std::vector<double> dnew(DFwdNew.begin(), DFwdNew.begin() + static_cast<std::ptrdiff_t>(nd));
  std::vector<double> dold(DFwdOld.begin(), DFwdOld.begin() + static_cast<std::ptrdiff_t>(nd));
  int logm = LogModel, logd = LogData, logneg = 0;
  LOGEXP(mnew, logm, 0, logneg);
  // LOGEXP gets the flag as a variable, so it is reloaded before the second vector; old and new
  // must be transformed alike for their difference to mean anything.
  logm = LogModel;
  LOGEXP(mold, logm, 0, logneg);
  LOGEXP(dnew, logd, 0, logneg);
  logd = LogData;
  LOGEXP(dold, logd, 0, logneg);

  std::vector<double> dm(np), dd(nd);
  double s = 0.0;
  for (std::size_t k = 0; k < np; ++k) {
    dm[k] = mnew[k] - mold[k];
    s += dm[k] * dm[k];
  }
  for (std::size_t i = 0; i < nd; ++i) dd[i] = dnew[i] - dold[i];

  // The data rows of the previous Jacobian, expanded, and refilled into G as
  // triplets: 8 + 16 bytes per entry of the dense array.
  MARRAYS::check_physical_memory(24.0 * double(nd) * double(np),
                                 "the dense Jacobian of the Broyden update (" + std::to_string(ndata) +
                                     " data x " + std::to_string(NPar) + " parameters)",
                                 "Broyden");
  MSMAT::SMATFINALIZE(G);
  std::vector<double> J;
  try {
    J.assign(nd * np, 0.0);
  } catch (const std::bad_alloc&) {
    MERROR::FATALEXIT(
        "Error allocating memory. Please increase the free physical memory or decrease the number "
        "of data. Error in subroutine MakeBroyden",
        1);
  }
  // Rows from ndata on are depth rows and stay out of the update; makeg_with adds them afresh
  // afterwards.
  const int rows = std::min(ndata, G.nRows);
  std::vector<double> kept_val;
  std::vector<int> kept_row, kept_col;
  for (int i = 0; i < rows; ++i) {
    for (int k = G.RowIdx[static_cast<std::size_t>(i)]; k < G.RowIdx[static_cast<std::size_t>(i) + 1]; ++k) {
      const int c = G.ColIdx[static_cast<std::size_t>(k)];
      if (c < 0 || c >= NPar) continue;
      // J is stored by columns, nd values each. Adding instead of assigning sums entries that
      // share a position.
      J[static_cast<std::size_t>(i) + nd * static_cast<std::size_t>(c)] +=
          G.Values[static_cast<std::size_t>(k)];
      if (s == 0.0) {
        kept_val.push_back(G.Values[static_cast<std::size_t>(k)]);
        kept_row.push_back(i);
        kept_col.push_back(c);
      }
    }
  }
  MSMAT::SMATCLEAR(G);
  int st = 0;
  // An exact zero step carries no information and would divide by zero below.
  if (s == 0.0) {
    // No step: the data rows stay as they were.
    MSMAT::SMATADDVALUES(G, kept_val, kept_row, kept_col, static_cast<std::int64_t>(kept_val.size()), st);
    return;
  }
  std::vector<int> ranges(2 * nd);
  // The ranges must be taken before the update, which can fill positions outside them.
  FINDSPARSEROW(J.data(), ndata, NPar, ranges.data());
  std::vector<double> v(nd);
  MATGVSPARSE(J.data(), dm.data(), v.data(), ndata, NPar, ranges.data(), 1);
  const double inv_s = 1.0 / s;
  for (std::size_t i = 0; i < nd; ++i) v[i] = (dd[i] - v[i]) * inv_s;  // u
  for (std::size_t j = 0; j < np; ++j) {
    const double dmj = dm[j];
    double* col = J.data() + nd * j;
    for (std::size_t i = 0; i < nd; ++i) col[i] += v[i] * dmj;
  }
  for (std::size_t i = 0; i < nd; ++i)
    for (std::size_t j = 0; j < np; ++j) {
      const double x = J[i + nd * j];
      if (std::fabs(x) > 1e-100) MSMAT::SMATADD_REAL(G, x, static_cast<int>(i), static_cast<int>(j), st);
    }
  // The copy is made only if Dense can hold it. Its columns are Dense.NRows apart, which may
  // exceed ndata; rows beyond the data are left alone.
  if (Dense.NRows >= ndata && Dense.NCols >= NPar &&
      Dense.Values.size() >= static_cast<std::size_t>(Dense.NRows) * np)
    for (std::size_t j = 0; j < np; ++j)
      std::copy_n(
          J.data() + nd * j, nd,
          Dense.Values.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(Dense.NRows) * j));
}

}  // namespace MMAKEG

// For each row of the column-major n x m array, stores the 1-based first and last columns whose
// magnitude exceeds 1e-100; Ranges needs 2n entries. A row 0, 5, 0, 7, 0 gives 2 and 4, with the
// inner zero inside the range, and an empty row gives 0 and 0.
void FINDSPARSEROW(const double* A, int n, int m, int* Ranges) {
  const std::size_t ld = static_cast<std::size_t>(std::max(n, 0));
  for (int i = 0; i < n; ++i) {
    int first = 0, last = 0;
    for (int j = 0; j < m; ++j)
      if (std::fabs(A[static_cast<std::size_t>(i) + ld * static_cast<std::size_t>(j)]) > 1e-100) {
        first = j + 1;
        break;
      }
    if (first != 0)
      for (int j = m - 1; j >= 0; --j)
        if (std::fabs(A[static_cast<std::size_t>(i) + ld * static_cast<std::size_t>(j)]) > 1e-100) {
          last = j + 1;
          break;
        }
    Ranges[2 * i] = first;
    Ranges[2 * i + 1] = last;
  }
}
