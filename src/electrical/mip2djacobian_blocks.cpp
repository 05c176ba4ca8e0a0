// The block ranges, the entry count and the boundary-depth kernel of the 2D
// DC/IP Jacobian.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>

#include "driver/mparallel.hpp"
#include "electrical/calcdcip2d.hpp"
#include "electrical/mip2d.hpp"
#include "electrical/mip2djacobian.hpp"
#include "electrical/tkdcip2d.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmesh2d.hpp"
#include "model/mmodel.hpp"
#include "numerics/mclassicnumerics.hpp"

namespace MIP2DJACOBIAN {

namespace {

// Halves round away from zero; the data table keeps row numbers as doubles, and this turns them
// back into integers.
int nint(double v) { return static_cast<int>(std::lround(v)); }

// A deviation of exactly 0 does not count as held, but 0.001 does: the bound sits just above it,
// so rounding in a stored 0.001 does no harm. INIT2DSIPJACOB applies the same bounds in its own
// test.
bool held(double std) { return std > 0.0 && std < 0.00101; }

}  // namespace

// Turns model D into its parameter block and the data block it can influence. With NPar = 5, model
// 3 owns parameters 11..15. Data sets are indexed by model number here, and one first/last pair
// covers the whole window because sets lo..hi are taken as lying one after the other.
void GETDATAANDMODELRANGE(int& FirstDatum, int& LastDatum, int& FirstPar, int& LastPar, int& MaxN, int D,
                          int N) {
  const MDATA::TDAT& dat = MDATA::Dat;
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  const int npar = mod.ID[0].NPar;
  FirstPar = npar * (D - 1) + 1;
  LastPar = npar * D;
  const int lo = std::max(1, D - N), hi = std::min(D + N, mod.NModels);
  MaxN = 0;
  // The range 1..0 is what a caller gets for an empty window, so a loop over it does nothing. D =
  // 5 with N = -1 gives lo = 6 and hi = 4 and returns here.
  FirstDatum = 1;
  LastDatum = 0;
  if (hi < lo) return;
  FirstDatum = dat.DataSet[static_cast<std::size_t>(lo - 1)].IDataFirst;
  LastDatum = dat.DataSet[static_cast<std::size_t>(hi - 1)].IDataLast;
  // MaxN is the size of the largest single set in the window, not the sum over the sets.
  for (int j = lo; j <= hi; ++j) MaxN = std::max(MaxN, dat.DataSet[static_cast<std::size_t>(j - 1)].NData);
}

// Adds up, quadrupole by quadrupole, the data rows times the parameters that are not held in the
// models within N of the quadrupole's own model.
void GETSPGNOELEMENTS(std::int64_t& Count) {
  const MDATA::TDAT& dat = MDATA::Dat;
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  // One model's columns: NLay = 3 and NParSec = 1 give 3 * 2 - 1 = 5, the bottom layer having no
  // thickness.
  const int nlay = mod.ID[0].NLay, nparm = nlay * (mod.ID[0].NParSec + 1) - 1, N = mIPNCloseModels;
  const std::vector<TQUADROW> rows = quadrupole_rows(MMESH2D::Mesh->NQuad);
  const int nq = static_cast<int>(rows.size());
  std::int64_t count = 0;
  {
    MPARALLEL::TTHREADMODEGUARD guard(1);
#pragma omp parallel for if (guard.parallel()) schedule(dynamic, 1) reduction(+ : count) default(shared)
    for (int q = 1; q <= nq; ++q) {
      const TQUADROW& r = rows[static_cast<std::size_t>(q - 1)];
      const auto& T = MEMINV::DataTable;
      // One DC row plus the gate rows between columns 9 and 10: 12 and 20 give 1 + 9 = 10 rows. A
      // last row below the first leaves just the DC row.
      const std::int64_t nrows = 1 + std::max(0, nint(T(r.datum, 10)) - nint(T(r.datum, 9)) + 1);
      const int W = dat.SetModel(1, r.set);
      for (int D = std::max(1, W - N); D <= std::min(mod.NModels, W + N); ++D) {
        const int nps = mod.ID[static_cast<std::size_t>(D - 1)].NParSec;
        for (int m = nlay; m >= 1; --m)
          for (int s = 0; s <= nps; ++s) {
            // s == nps stands for the thickness column, which the bottom layer lacks.
            if (s == nps && m == nlay) continue;
            // With nlay = 3 and nparm = 5, D = 2, s = 1, m = 2 gives 5 + 3 + 2 = 10, the last
            // column of model 2.
            const int p = nparm * (D - 1) + s * nlay + m;
            if (!held(mod.StdPar[static_cast<std::size_t>(p - 1)])) count += nrows;
          }
      }
    }
  }
  Count = count;
}

// Kernel of the derivative with respect to the depth of the boundary under CurLayer. Cell
// sensitivities are summed down four rows around the boundary, a spline of that sum against
// elevation gives the slope at the boundary, and the conductivity contrast scales it. The thread's
// context must already hold the current model, layer and sensitivities.
void TKJDDCIP2D(std::complex<double>& Value, double f, int k, int, bool&) {
  const TKERNELFREQUENCYTABLE& t = KernelFrequencyTable;
  const TIP2DJACOBIANCONTEXT& c = IP2DJacobianContext();
  const int D = t.KernelDCIndex, L = t.KernelLastIndex, M = t.NKernelSlots;
  const std::size_t nf = static_cast<std::size_t>(M);
  // The clamp lets the four-point stencil j + 1..j - 2 run past either end of the slots by
  // repeating the end slot.
  const auto sens = [&](int e, int j) {
    return c
        .CellSens[static_cast<std::size_t>(e - 1) * nf + static_cast<std::size_t>(std::clamp(j, 1, M) - 1)];
  };
  // Slot M serves the DC call. While w stays null the chosen slot is read directly, without
  // interpolation.
  int slot = M, j = 0;
  const double* w = nullptr;
  bool due = false;
  if (k != kKernelDCCall) {
    if (k > L) {
      slot = 1;
      due = raise_range_flag(KernelBelowRange);
    } else if (k <= D) {
      slot = M - 1;
      due = raise_range_flag(KernelAboveRange);
    } else {
      j = kernel_slot_window(k);
      // Four weights per kernel index, the first group belonging to index D + 1.
      w = c.SplineCoef.data() + static_cast<std::size_t>(k - D - 1) * 4;
    }
  }
  const int nc = MIP2D::Cr2Mod.NCells;
  const int top = MIP2D::Cr2Mod.UpIndex[static_cast<std::size_t>(c.CurGlobalLayer - 1)];
  // u = 1 when the boundary cell is the first of its model, since the row before it belongs to the
  // neighbouring model. With nc = 20, top = 41 uses rows 41..44 and top = 45 uses rows 44..47.
  const int u = (top - 1) % nc == 0 ? 1 : 0;
  std::array<double, 4> x{}, yr{}, yi{};
  std::complex<double> y(0.0, 0.0);
  for (int i = 0; i < 4; ++i) {
    const int r = top - 1 + u + i;
    x[static_cast<std::size_t>(i)] = MIP2D::Cr2Mod.elevation[static_cast<std::size_t>(r - 1)];
    // y is deliberately not reset between rows. Starting the sum at the first of the four rows
    // only shifts it by a constant, which leaves the slope unchanged.
    y += w ? w[0] * sens(r, j + 1) + w[1] * sens(r, j) + w[2] * sens(r, j - 1) + w[3] * sens(r, j - 2)
           : sens(r, slot);
    yr[static_cast<std::size_t>(i)] = y.real();
    yi[static_cast<std::size_t>(i)] = y.imag();
  }
  std::array<double, 4> b1{}, c1{}, d1{}, b2{}, c2{}, d2{};
  using MCLASSICNUMERICS::const_vec_view;
  using MCLASSICNUMERICS::vec_view;
  MCLASSICNUMERICS::NATURALSPLINEDOUBLE(const_vec_view(x.data(), 4), const_vec_view(yr.data(), 4),
                                        vec_view(b1.data(), 4), vec_view(c1.data(), 4),
                                        vec_view(d1.data(), 4), 4);
  MCLASSICNUMERICS::NATURALSPLINEDOUBLE(const_vec_view(x.data(), 4), const_vec_view(yi.data(), 4),
                                        vec_view(b2.data(), 4), vec_view(c2.data(), 4),
                                        vec_view(d2.data(), 4), 4);
  // Row top is knot 0 when u = 1 and knot 1 when u = 0, so the slope is taken at the boundary in
  // both cases.
  const std::size_t knot = static_cast<std::size_t>(1 - u);
  const std::complex<double> b(b1[knot], b2[knot]);
  const MTMODID::TMODIDEXTENDED& id = MMODEL::Mod->ID[static_cast<std::size_t>(c.CurModel - 1)];
  // The stored sensitivities are -dR/dsigma: dR/dz = b (sigma(layer) - sigma(below)).
  Value = -b * MTMODID::MTMODIDDELTASIGMA(id, c.CurLayer, k == kKernelDCCall ? 0.0 : f);
  // Reported last, so an index outside the range still gets a value from the end slot.
  if (due) range_warning("TKJDdcip2D", k);
}

}  // namespace MIP2DJACOBIAN
