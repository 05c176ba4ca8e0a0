// The adjoint Jacobian of two-dimensional DC, DC/IP and spectral IP sections:
// G assembled from the per-cell sensitivities that the finite-element forward
// stored for every quadrupole, through the conductivity derivatives of the
// layers and the IP time transform, one model block per thread.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "driver/clocks.hpp"
#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/units.hpp"
#include "electrical/mip2d.hpp"
#include "electrical/mip2djacobian.hpp"
#include "electrical/mip2dquadrapolefrequencyarrays.hpp"
#include "electrical/mipfrequency2time.hpp"
#include "electrical/mipstd.hpp"
#include "electrical/tkdcip2d.hpp"
#include "inversion/mmakeg.hpp"
#include "job/2d_hem/mcalcfields2dhem.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"

namespace MMAKEG {

namespace {

namespace J2 = MIP2DJACOBIAN;
using J2::cplx;

[[noreturn]] void loop_fatal(const std::string& what) {
  MERROR::FATALEXIT(what + " Error in subroutine Make2DIPJacob_LoopOverMSets", 1);
}

// Gate range of DC datum d: DataTable columns 9 and 10 to the nearest integer.
struct TGATES {
  int g1 = 0;     // as stored: bounds the DC data of a set
  int first = 0;  // lowered by 1 when g1 lies past the last datum
  int last = -1;
  int count = 0;
};
TGATES gates_of(int d, int ndata) {
  TGATES g;
  g.g1 = static_cast<int>(std::lround(MEMINV::DataTable(d, 9)));
  g.first = g.g1;
  g.last = static_cast<int>(std::lround(MEMINV::DataTable(d, 10)));
  if (g.first > ndata) {
    --g.first;
    --g.last;
  }
  g.count = std::max(g.last - g.first + 1, 0);
  return g;
}

// Run-wide values of one block loop, read by every thread.
struct TLOOP {
  std::span<const double> dfwd, m;
  int LogModel = 0, LogData = 0, Ite = 0;
  int NModels = 0, NLay = 0, NPPL = 0, NParM = 0, N = 0, NDataT = 0;
  int lo = 0, hi = -1, NFreq = 0;
  double ratio = 1.0;          // time widening 10^(4/n)
  std::vector<int> dc_before;  // DC data of the sets before set j, at j - 1
  std::vector<int> dc_count;   // DC data of set j, at j - 1
  int density = 0;             // points per decade of the kernel table's filter
};

// Work of one thread, kept over its blocks.
struct TWORK {
  std::vector<double> W, accW;  // gate work vector, thickness running sums
  std::vector<double> val;      // local triplets
  std::vector<int> row, col;
};

// One model block: the entries of all data of the models i - N .. i + N with
// respect to the parameters of model i, handed over to the global triplets.
void model_block(const TLOOP& lp, int i, TWORK& w, J2::TIP2DJACOBIANCONTEXT& ctx, std::vector<double>& gval,
                 std::vector<int>& grow, std::vector<int>& gcol, std::int64_t& fill) {
  const MDATA::TDAT& dat = MDATA::Dat;
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  const MTMODID::TMODIDEXTENDED& id = mod.ID[static_cast<std::size_t>(i - 1)];
  const J2::TIP2DKERNELS& kern = J2::IP2DKernels;
  ctx.CurModel = i;
  int fd = 0, ld = 0, fp = 0, lpar = 0, maxn = 0;
  J2::GETDATAANDMODELRANGE(fd, ld, fp, lpar, maxn, i, lp.N);
  if (maxn <= 0) return;
  const int j0 = std::max(1, i - lp.N), j1 = std::min(lp.NModels, i + lp.N);
  const std::size_t cap = static_cast<std::size_t>(maxn) * static_cast<std::size_t>(j1 - j0 + 1) *
                          static_cast<std::size_t>(lp.NParM);
  if (w.val.size() < cap) {
    w.val.resize(cap);
    w.row.resize(cap);
    w.col.resize(cap);
  }
  int nl = 0;
  auto store = [&](int r, int column, double v) {
    // Space of the inversion: ln d and ln m where the settings say so.
    if (lp.LogData == 0) v /= lp.dfwd[static_cast<std::size_t>(r - 1)];
    if (lp.LogModel == 0) v *= lp.m[static_cast<std::size_t>(column - 1)];
    if (static_cast<std::size_t>(nl) == w.val.size()) {  // a MaxN below a set's data count
      w.val.resize(2 * w.val.size() + 3);
      w.row.resize(w.val.size());
      w.col.resize(w.val.size());
    }
    w.val[static_cast<std::size_t>(nl)] = v;
    w.row[static_cast<std::size_t>(nl)] = r - 1;
    w.col[static_cast<std::size_t>(nl)] = column - 1;
    ++nl;
  };

  if (kern.KernelWeights.empty()) {
    ctx.SplineCoef.clear();
  } else {
    ctx.SplineCoef.assign(kern.KernelWeights.begin(), kern.KernelWeights.end());
  }
  for (int k = lp.lo; k <= lp.hi; ++k) {
    const double f = MIP2DQUADRAPOLEFREQUENCYARRAYS::MIPKERNELFREQUENCYINT(k);
    for (int L = 1; L <= lp.NLay; ++L)
      for (int p = 1; p <= lp.NPPL; ++p) ctx.sigma_deriv(k, L, p) = MTMODID::MTMODIDPDERIV(id, L, p, f);
  }

  for (int j = j0; j <= j1; ++j) {
    ctx.CurDataModel = j;
    if (j > dat.NDSAlloc) continue;
    const MDATA::TDATASET& set = dat.DataSet[static_cast<std::size_t>(j - 1)];
    if (set.NData <= 0) continue;
    const bool dc_set = set.DType == MDATA::kDTypeDC;
    const bool gates_on = !dc_set && !MIPSTD::IPOff;
    std::fill(ctx.CellSens.begin(), ctx.CellSens.end(), cplx(0.0, 0.0));
    const int first = set.IDataFirst;
    const int ncellm = lp.NModels > 0 ? kern.NCells / lp.NModels : 0;
    const int cell_lo = (std::max(1, j - lp.N) - 1) * ncellm + 1;
    const int cell_hi = std::min(lp.NModels, j + lp.N) * ncellm;
    const int ndc = lp.dc_count[static_cast<std::size_t>(j - 1)];
    for (int d = first; d < first + ndc; ++d) {
      const int q = lp.dc_before[static_cast<std::size_t>(j - 1)] + (d - first) + 1;
      ctx.CurQuad = q;
      std::fill(w.W.begin(), w.W.end(), 0.0);
      // The mask marks cells of the models within N of set j only.
      for (int e = cell_lo; e <= cell_hi; ++e)
        if (kern.marked(q, e))
          std::copy_n(kern.cell(q, e), lp.NFreq,
                      ctx.CellSens.begin() + static_cast<std::ptrdiff_t>(e - 1) * lp.NFreq);
      const TGATES g = gates_of(d, lp.NDataT);
      const std::span<double> W(w.W.data(), static_cast<std::size_t>(g.count));
      // The transform takes the datum's instrument filter from column 12 itself.
      int wave = 0, wave_type = 0, sub_waves = 0;
      double tmin = 0.0, tmax = 0.0;
      if (!dc_set) {
        wave = static_cast<int>(std::lround(MEMINV::DataTable(d, 13)));
        const std::vector<MDATA::TIPWAVE>& waves = dat.IPWaveSet[static_cast<std::size_t>(j - 1)].Waves;
        if (wave >= 1 && wave <= static_cast<int>(waves.size())) {
          wave_type = waves[static_cast<std::size_t>(wave - 1)].WaveType;
          sub_waves = waves[static_cast<std::size_t>(wave - 1)].NSubWaves;
        }
        tmin = dat.SetPar(6, j) / lp.ratio;
        tmax = dat.SetPar(7, j) * lp.ratio;
      }
      const bool store_gates = gates_on && g.first <= g.last;
      // Running sums of the boundary sensitivities of the deeper layers, held
      // thicknesses included: d/dt_L = b_L + ... + b_(NLay-1).
      double acc = 0.0;
      std::fill(w.accW.begin(), w.accW.begin() + g.count, 0.0);
      for (int L = lp.NLay; L >= 1; --L) {
        ctx.CurLayer = L;
        ctx.CurGlobalLayer = (i - 1) * lp.NLay + L;
        ctx.FirstCell = MIP2D::Cr2Mod.LowIndex[static_cast<std::size_t>(ctx.CurGlobalLayer - 1)];
        ctx.LastCell = MIP2D::Cr2Mod.UpIndex[static_cast<std::size_t>(ctx.CurGlobalLayer - 1)];
        for (int p = 1; p <= lp.NPPL + 1; ++p) {
          const bool thickness = p == lp.NPPL + 1;
          if (thickness && L == lp.NLay) continue;
          ctx.CurPar = p;
          const int c = L + (p - 1) * lp.NLay;
          const int column = (i - 1) * lp.NParM + c;
          const double s = mod.StdPar[static_cast<std::size_t>(column - 1)];
          const bool left_out = (s > 0.0 && s < 0.00101) ||
                                (MTMODID::MTMODIDSKIPTAUPAR(id, c) && lp.Ite <= OrgConValues::NIteTau) ||
                                (MTMODID::MTMODIDSKIPCPAR(id, c) && lp.Ite <= OrgConValues::NIteC);
          if (left_out && !thickness) continue;
          double v = 0.0;
          if (thickness) {
            cplx value;
            bool first_eval = true;
            J2::TKJDDCIP2D(value, 0.0, J2::kKernelDCCall, 1, first_eval);
            v = value.real();
          } else {
            double sum = 0.0;
            for (int e = ctx.FirstCell; e <= ctx.LastCell; ++e)
              sum += ctx.CellSens[static_cast<std::size_t>(e - 1) * static_cast<std::size_t>(lp.NFreq) +
                                  static_cast<std::size_t>(lp.NFreq - 1)]
                         .real();
            v = sum * ctx.sigma_deriv(lp.lo, L, p).real();
          }
          if (gates_on)
            MIPFREQUENCY2TIME::freq2time(v, W, tmin, tmax, wave, j, d,
                                         thickness ? J2::TKJDDCIP2D : J2::TKJDCIP2D, lp.density);
          if (!gates_on) {
            MIPFREQUENCY2TIME::MIPCONVERTDCJACOB2D(v, d, j);
          } else {
            const std::size_t from = static_cast<std::size_t>(std::max(g.first, 1) - 1);
            MIPFREQUENCY2TIME::MIPCONVERTJACOB2D(lp.dfwd[static_cast<std::size_t>(d - 1)], v,
                                                 lp.dfwd.subspan(from), g.count, W, d, j, wave_type,
                                                 sub_waves);
          }
          if (thickness) {
            acc += v;
            v = acc;
            for (int t = 0; t < g.count; ++t) {
              w.accW[static_cast<std::size_t>(t)] += W[static_cast<std::size_t>(t)];
              W[static_cast<std::size_t>(t)] = w.accW[static_cast<std::size_t>(t)];
            }
            if (left_out) continue;
          }
          store(d, column, v);
          if (store_gates)
            for (int t = 0; t < g.count; ++t) store(g.first + t, column, W[static_cast<std::size_t>(t)]);
        }
      }
    }
  }
  COPYTOGLOBALARRAYS(gval, grow, gcol, w.val, w.row, w.col, nl, fill);
}

}  // namespace

void MAKE2DIPJACOB_LOOPOVERMSETS(TDENSEJACOBIAN, std::span<const double> DFwd, std::span<const double> Model,
                                 int LogModel, int LogData, int NRows, int NPar, int Ite) {
  (void)NRows;
  (void)NPar;
  const MDATA::TDAT& dat = MDATA::Dat;
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  TLOOP lp;
  lp.dfwd = DFwd;
  lp.m = Model;
  lp.LogModel = LogModel;
  lp.LogData = LogData;
  lp.Ite = Ite;
  lp.NModels = mod.NModels;
  lp.NDataT = dat.NDataT;
  lp.N = J2::mIPNCloseModels;
  const J2::TSECTIONLAYOUT layout = J2::section_layout("Make2DIPJacob_LoopOverMSets");
  lp.NLay = layout.NLay;
  lp.NPPL = layout.NPPL;
  lp.NParM = layout.NParM;

  // Per data set its DC data (up to the first gate of its first datum) and
  // the DC data before it; the largest gate count of one datum.
  const int nsets = std::min(dat.NDSAlloc, std::max(mod.NModels, 0));
  lp.dc_before.assign(static_cast<std::size_t>(std::max(nsets, 0)), 0);
  lp.dc_count.assign(static_cast<std::size_t>(std::max(nsets, 0)), 0);
  int running = 0, max_gates = 0;
  bool ip_data = false;
  for (int j = 1; j <= nsets; ++j) {
    const MDATA::TDATASET& set = dat.DataSet[static_cast<std::size_t>(j - 1)];
    lp.dc_before[static_cast<std::size_t>(j - 1)] = running;
    if (set.NData <= 0) continue;
    const int ndc = std::clamp(gates_of(set.IDataFirst, dat.NDataT).g1 - set.IDataFirst, 0, set.NData);
    lp.dc_count[static_cast<std::size_t>(j - 1)] = ndc;
    running += ndc;
    for (int d = set.IDataFirst; d < set.IDataFirst + ndc; ++d)
      max_gates = std::max(max_gates, gates_of(d, dat.NDataT).count);
    if (set.DType != MDATA::kDTypeDC) ip_data = true;
  }
  const bool gates_on = ip_data && !MIPSTD::IPOff;

  // Four filter steps at each end of every set's time range, of the filter
  // whose grid the kernel indices of the table refer to.
  J2::IPJacobianMode = true;
  const J2::TKERNELFREQUENCYTABLE& table = J2::KernelFrequencyTable;
  if (gates_on) {
    if (table.KernelFilterDensity <= 0)
      loop_fatal("The points per decade of the kernel table's cosine/sine filter (" +
                 std::to_string(table.KernelFilterDensity) + ") must be positive.");
    lp.ratio = std::pow(10.0, 4.0 / table.KernelFilterDensity);
  }
  lp.lo = table.KernelDCIndex;
  lp.hi = table.KernelLastIndex;
  lp.NFreq = table.NKernelSlots;
  lp.density = table.KernelFilterDensity;
  std::int64_t capacity = 0;
  J2::GETSPGNOELEMENTS(capacity);
  if (static_cast<std::size_t>(lp.NLay) * static_cast<std::size_t>(lp.NModels) >
          MIP2D::Cr2Mod.LowIndex.size() ||
      MIP2D::Cr2Mod.UpIndex.size() != MIP2D::Cr2Mod.LowIndex.size())
    loop_fatal("The model-to-mesh map holds fewer layers than the section.");

  const std::size_t len = static_cast<std::size_t>(std::max<std::int64_t>(capacity, 0));
  std::vector<double> gval(len);
  std::vector<int> grow(len), gcol(len);
  std::int64_t fill = 0;
  const std::size_t ncells = static_cast<std::size_t>(std::max(J2::IP2DKernels.NCells, 0));
  const std::size_t nfreq = static_cast<std::size_t>(std::max(lp.NFreq, 0));
  const std::size_t nderiv = static_cast<std::size_t>(std::max(lp.hi - lp.lo + 1, 0)) *
                             static_cast<std::size_t>(lp.NLay) * static_cast<std::size_t>(lp.NPPL);
  {
    MPARALLEL::TTHREADMODEGUARD guard(1);
#pragma omp parallel if (guard.parallel()) default(shared)
    {
      J2::TIP2DJACOBIANCONTEXT& ctx = J2::IP2DJacobianContext();
      ctx.CellSens.assign(nfreq * ncells, cplx(0.0, 0.0));
      ctx.SigmaDeriv.assign(nderiv, cplx(0.0, 0.0));
      ctx.NLay = lp.NLay;
      ctx.NPPL = lp.NPPL;
      ctx.lo = lp.lo;
      TWORK w;
      w.W.assign(static_cast<std::size_t>(max_gates), 0.0);
      w.accW.assign(static_cast<std::size_t>(max_gates), 0.0);
#pragma omp for schedule(dynamic, 1)
      for (int i = 1; i <= lp.NModels; ++i) model_block(lp, i, w, ctx, gval, grow, gcol, fill);
      ctx.CellSens = {};
      ctx.SplineCoef = {};
      ctx.SigmaDeriv = {};
    }
  }
  int st = 0;
  MSMAT::SMATADDVALUES(G, gval, grow, gcol, fill, st);
  G.SortOnFinalize = true;
}

void MAKEADJJACOB(TDENSEJACOBIAN Dense, std::span<const double> DFwd, std::span<const double> Model,
                  int LogModel, int LogData, int NRows, int NPar, int Ite) {
  MSMAT::SMATDESTROY(G);
  MSMAT::SMATCREATE(G, NRows, NPar, "G");
  const MDATA::TDAT& dat = MDATA::Dat;
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  const int dtype = dat.NDSAlloc > 0 ? dat.DataSet[0].DType : 0;
  const bool is2d = !mod.ID.empty() && mod.ID[0].Is2D;
  if (is2d && (dtype == MDATA::kDTypeDC || dtype == MDATA::kDTypeDCIP)) {
    const double t0 = RUNCLOCK();
    MAKE2DIPJACOB_LOOPOVERMSETS(Dense, DFwd, Model, LogModel, LogData, NRows, NPar, Ite);
    RunTimes.ForwardDeriv += RUNCLOCK() - t0;
  } else if (is2d && dtype == MDATA::kDTypeSIP) {
    const double t0 = RUNCLOCK();
    J2::INIT2DSIPJACOB(G);
    J2::MAKE2DSIPJACOB(G, Dense.Values, DFwd, Model, LogModel, LogData, NRows, NPar);
    // The spectral IP routines leave G finalised; the dispatcher appends the
    // depth rows to a G in coordinate form.
    MSMAT::SMATFINALIZE(G);
    std::vector<double> val(G.Values.begin(), G.Values.begin() + G.nnz);
    std::vector<int> col(G.ColIdx.begin(), G.ColIdx.begin() + G.nnz);
    std::vector<int> row(static_cast<std::size_t>(G.nnz));
    for (int r = 0; r < G.nRows; ++r)
      std::fill(row.begin() + G.RowIdx[static_cast<std::size_t>(r)],
                row.begin() + G.RowIdx[static_cast<std::size_t>(r) + 1], r);
    MSMAT::SMATDESTROY(G);
    MSMAT::SMATCREATE(G, NRows, NPar, "G", false, false,
                      static_cast<int>(std::max<std::int64_t>(val.size(), 1)));
    int st = 0;
    MSMAT::SMATADDVALUES(G, val, row, col, static_cast<std::int64_t>(val.size()), st);
    RunTimes.ForwardDeriv += RUNCLOCK() - t0;
  } else if (is2d && dtype == MDATA::kDTypeHEM) {
    MCALCFIELDS2DHEM::MAKE2DHEMJACOBIAN(DFwd, Model, LogModel, LogData, NRows, NPar, Ite);
  } else {
    units::write_line(MERROR::LogUnit, "Wrong model/data type for adjoint method");
    MERROR::FATALEXIT("Error in subroutine MakeG", 1);
  }
}

}  // namespace MMAKEG
