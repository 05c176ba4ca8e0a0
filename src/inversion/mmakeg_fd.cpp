// Finite-difference Jacobian: the model loop over threads and the serial
// columns of the thin-sheet parameters.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "driver/clocks.hpp"
#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/run_flags.hpp"
#include "driver/units.hpp"
#include "forward/kernels/resp2_laplace.hpp"
#include "forward/tem/calctem.hpp"
#include "forward/transforms/mhankfilt.hpp"
#include "inversion/mmakeg.hpp"
#include "job/mcalcfields_passes.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"
#include "model/mreadmodels.hpp"
#include "offload/moffload.hpp"
#include "sheets/varbasicfunsheetmodeling.hpp"

namespace MMAKEG {

bool BatchedColumns = true;

namespace {

constexpr double kDefaultStep = 0.02;
constexpr double kSheetStep = 0.002;
constexpr double kFixedBound = 0.00101;
constexpr double kMissing = -1e100;
constexpr double kFloor = 1e-60;

bool missing(double d) { return !(d > kMissing); }

bool supported_spaces(int LogData, int LogModel) {
  return (LogData == 0 && LogModel == 0) || (LogData == 1 && LogModel == 0) ||
         (LogData == 1 && LogModel == 1);
}

[[noreturn]] void wrong_spaces() {
  units::write_line(MERROR::LogUnit, "Wrong setting of LogD or LogM");
  MERROR::FATALEXIT("Error in subroutine MakeG", 1);
}

// Entry of one datum from the (floored) difference over the step h at the
// parameter value p, with the reference datum d0.
double derivative(double diff, double h, double p, double d0, int LogData, int LogModel) {
  if (std::fabs(diff) < kFloor) diff = kFloor;
  const double q = diff / h;
  if (LogData == 0) return q * p / d0;
  return LogModel == 0 ? q * p : q;
}

// A-priori deviation of global parameter k (1-based); beyond the table: none.
double prior_std(int k) {
  const std::vector<double>& s = MMODEL::Mod->StdPar;
  return static_cast<std::size_t>(k - 1) < s.size() ? s[static_cast<std::size_t>(k - 1)] : -1.0;
}

// Step factor of parameter i (1-based within the model) and whether it is left
// out of this iteration's Jacobian (iteration rules, then fixed by its prior).
struct TSTEP {
  double Factor = kDefaultStep;
  bool Skip = false;
};

// The step h of a parameter of value p and the values its forwards take, in
// their order: p + h/2 then p - h/2 two-sided, p + h one-sided. A parameter 0
// takes the factor as an absolute step.
struct TPERTURBATION {
  double h;
  double values[2];
  int count;
};

TPERTURBATION perturbation(double p, const TSTEP& s, bool two_sided) {
  const double h = p != 0.0 ? p * s.Factor : s.Factor;
  if (two_sided) return {h, {p + 0.5 * h, p - 0.5 * h}, 2};
  return {h, {p + h, 0.0}, 1};
}

TSTEP step_rule(const MTMODID::TMODIDEXTENDED& id, int i, int k, int Ite) {
  TSTEP s;
  const int t = id.ModType;
  const bool legacy = MTMODID::MTMODIDOLDTYPE(t);
  if (t == 6 && i == 2) s.Factor = 0.002;
  else if (t == 8 && (i == 2 || i == 4 || i == 5)) s.Factor = 0.002;
  else if (t == 10 && (i == 7 || i == 8)) s.Factor = 0.002;
  else if (t == 52 && i == 2) s.Factor = 0.0002;
  else if (!legacy && i <= id.NExtra) s.Factor = id.ExtraPar[static_cast<std::size_t>(i - 1)].Perturbation;
  using namespace OrgConValues;
  if (legacy) {
    if ((t == 5 || t == 6 || t == 51 || t == 52) && i == 1 && Ite <= NIteAlt) s.Skip = true;
    if ((t == 6 || t == 51 || t == 52) && i == 2 && Ite <= NIteAng) s.Skip = true;
  } else if (MTMODID::MTMODIDSKIPALTEXTRAPAR(id, i)) {
    s.Skip = Ite <= NIteAlt;
  } else if (MTMODID::MTMODIDSKIPANGEXTRAPAR(id, i)) {
    s.Skip = Ite <= NIteAng;
  } else if (MTMODID::MTMODIDSKIPTAUPAR(id, i)) {
    s.Skip = Ite <= NIteTau;
  } else if (MTMODID::MTMODIDSKIPCPAR(id, i)) {
    s.Skip = Ite <= NIteC;
  }
  const double sd = prior_std(k);
  if (sd > 0.0 && sd < kFixedBound) s.Skip = true;
  return s;
}

// First datum (0-based row) of model m; 0 when it has no data.
int first_row(const MTMODID::TMODIDEXTENDED& id) {
  if (MOFFLOAD::model_data_count(id) <= 0) return 0;
  return MDATA::Dat.DataSet[static_cast<std::size_t>(id.FirstSet - 1)].IDataFirst - 1;
}

// Some parameter of a model with data will be perturbed.
bool any_perturbed(int Ite) {
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  for (int m = 1; m <= mod.NModels; ++m) {
    const MTMODID::TMODIDEXTENDED& id = mod.ID[static_cast<std::size_t>(m - 1)];
    if (MOFFLOAD::model_data_count(id) <= 0) continue;
    for (int i = 1; i <= id.NPar; ++i)
      if (!step_rule(id, i, id.ParOffset + i - 1, Ite).Skip) return true;
  }
  return SheetModelling && NSheetPar > 0 && MDATA::Dat.NDataT > 0;
}

// Every data set of the model is a transient one.
bool tem_only(const MTMODID::TMODIDEXTENDED& id) {
  if (id.FirstSet > id.LastSet) return false;
  for (int s = id.FirstSet; s <= id.LastSet; ++s)
    if (MDATA::Dat.DataSet[static_cast<std::size_t>(s - 1)].DType != MDATA::kDTypeTEM) return false;
  return true;
}

// Thread-private state of the inner region, sized by the largest model of the
// range.
struct TPRIVATE {
  std::vector<double> copy, dplus, dminus, d0;
  std::vector<double> val;
  std::vector<int> row, col;
  std::vector<TSTEP> steps;
  std::vector<std::vector<double>> pars;  // the perturbed parameter vectors of a batched model
  std::vector<int> index;
  TPRIVATE(int max_npar, int max_ndata) {
    const std::size_t np = static_cast<std::size_t>(std::max(max_npar, 0));
    const std::size_t nd = static_cast<std::size_t>(std::max(max_ndata, 0));
    copy.resize(np);
    steps.resize(np);
    dplus.resize(nd);
    dminus.resize(nd);
    d0.resize(nd);
    val.resize(nd * np);
    row.resize(nd * np);
    col.resize(nd * np);
  }
};

// The columns of model m into the private buffers; returns the number of
// triplets and adds the forward responses to nresp.
int model_columns(int m, TPRIVATE& w, std::span<const double> DFwd, std::span<double> Model, int LogModel,
                  int LogData, bool TwoSided, bool Recompute, bool HighAccuracy, int Ite, TCALCFIELDSFN Calc,
                  long& nresp) {
  MTMODID::TMODIDEXTENDED& id = MMODEL::Mod->ID[static_cast<std::size_t>(m - 1)];
  const int npar = id.NPar, f = id.ParOffset;
  int ndata = MOFFLOAD::model_data_count(id);
  const int r0 = first_row(id);
  const std::size_t nd = static_cast<std::size_t>(std::max(ndata, 0));
  const std::span<double> copy(w.copy.data(), static_cast<std::size_t>(npar));
  std::copy_n(Model.begin() + (f - 1), npar, copy.begin());
  const std::span<double> d0(w.d0.data(), nd), dp(w.dplus.data(), nd), dm(w.dminus.data(), nd);
  int last_free = 0;
  for (int i = 1; i <= npar; ++i) {
    w.steps[static_cast<std::size_t>(i - 1)] = step_rule(id, i, f + i - 1, Ite);
    if (!w.steps[static_cast<std::size_t>(i - 1)].Skip) last_free = i;
  }
  if (!Recompute) std::copy_n(DFwd.begin() + r0, nd, d0.begin());
  // A model of transient data only: its base forward forms the fields of the
  // perturbed models with its own (calctem.hpp); the perturbed forwards take
  // them. A base taken from DFwd is formed again for that (into dp), which
  // costs less than the fields it shares.
  const bool batch = BatchedColumns && tem_only(id) && last_free > 0;
  struct TCLEAR {
    bool on;
    ~TCLEAR() {
      if (on) MCALCFIELDSTEM::CLEARVARIANTS();
    }
  } clear{batch};
  if (batch) {
    w.pars.clear();
    w.index.clear();
    for (int i = 1; i <= npar; ++i) {
      const TSTEP& s = w.steps[static_cast<std::size_t>(i - 1)];
      if (s.Skip) continue;
      const TPERTURBATION q = perturbation(copy[static_cast<std::size_t>(i - 1)], s, TwoSided);
      for (int e = 0; e < q.count; ++e) {
        w.pars.emplace_back(copy.begin(), copy.end());
        w.pars.back()[static_cast<std::size_t>(i - 1)] = q.values[e];
        w.index.push_back(i);
      }
    }
    MCALCFIELDSTEM::SETVARIANTS(m, w.pars, w.index);
    MCALCFIELDSTEM::VARIANTFORWARD(-1);
    int init = 1, nn = ndata;
    Calc(Recompute ? d0 : dp, copy, nn, npar, m, id.FirstSet, id.LastSet, -1, init, false, HighAccuracy,
         false);
    if (!Recompute) ++nresp;
  }
  if (Recompute && !batch) {
    int init = 1, nn = ndata;
    Calc(d0, copy, nn, npar, m, id.FirstSet, id.LastSet, -1, init, false, HighAccuracy, false);
  }
  int n = 0, variant = 0;
  auto response = [&](std::span<double> out, int k, bool last) {
    if (batch) MCALCFIELDSTEM::VARIANTFORWARD(variant++);
    int init = 0, nn = ndata;
    Calc(out, copy, nn, npar, m, id.FirstSet, id.LastSet, k, init, false, HighAccuracy, last);
    ++nresp;
  };
  for (int i = 1; i <= npar; ++i) {
    const TSTEP& s = w.steps[static_cast<std::size_t>(i - 1)];
    if (s.Skip) continue;
    const int k = f + i - 1;
    double& g = Model[static_cast<std::size_t>(k - 1)];
    double& c = copy[static_cast<std::size_t>(i - 1)];
    const double p = g;
    // The same values the batched plan above formed, in the same order.
    const TPERTURBATION q = perturbation(p, s, TwoSided);
    const double h = q.h;
    const bool last = i == last_free;
    g = c = q.values[0];
    response(dp, k, last);
    if (TwoSided) {
      g = c = q.values[1];
      response(dm, k, last);
    }
    g = c = p;
    for (std::size_t j = 0; j < nd; ++j) {
      if (missing(dp[j]) || missing(d0[j]) || (TwoSided && missing(dm[j]))) continue;
      if (LogData == 0 && d0[j] == 0.0) continue;
      const double diff = TwoSided ? dp[j] - dm[j] : dp[j] - d0[j];
      w.val[static_cast<std::size_t>(n)] = derivative(diff, h, p, d0[j], LogData, LogModel);
      w.row[static_cast<std::size_t>(n)] = r0 + static_cast<int>(j);
      w.col[static_cast<std::size_t>(n)] = k - 1;
      ++n;
    }
  }
  // The descriptor pointed at this thread's copy.
  id.Model = MTMODID::TMODELVIEW{};
  return n;
}

// A model of data type 9 (fixed-background sheets): its sheet responses are
// initiated by every forward of its own, on every thread, so it is computed on
// the calling thread after the threaded loop.
bool sheet_model(const MTMODID::TMODIDEXTENDED& id) {
  return id.FirstSet <= id.LastSet &&
         MDATA::Dat.DataSet[static_cast<std::size_t>(id.FirstSet - 1)].DType == MDATA::kDTypeSheetTEM;
}

// The forward of such a model: the unperturbed one into fresh forward chains,
// each perturbed one into fresh Jacobian chains (the initiation rebuilds the
// chains of the model's data sets and leaves the other models' alone).
TCALCFIELDSFN SheetModelCalc = nullptr;
void sheet_model_calc(std::span<double> Fwr, std::span<const double> Model, int& NDataFwr, int NPar, int MSet,
                      int FirstSet, int LastSet, int PerturbedPar, int& InitFlag, bool HighAccuracy,
                      bool Approximate, bool FreeTEMWork) {
  VARBASICFUNSHEETMODELING::SheetJacobianChains = PerturbedPar >= 0;
  MCALCFIELDS::SheetFreqRespReady = false;
  SheetModelCalc(Fwr, Model, NDataFwr, NPar, MSet, FirstSet, LastSet, PerturbedPar, InitFlag, HighAccuracy,
                 Approximate, FreeTEMWork);
}

}  // namespace

void MAKEJACOBIAN(TDENSEJACOBIAN Dense, std::span<const double> DFwd, std::span<double> Model, int LogModel,
                  int LogData, bool TwoSided, int NRows, int NPar, bool& Recompute, bool HighAccuracy,
                  int Ite, TCALCFIELDSFN Calc) {
  (void)NRows;
  std::fill(Dense.Values.begin(), Dense.Values.end(), 0.0);
  MSMAT::SMATCLEAR(G);
  const double t0 = omp_get_wtime();
  if (!supported_spaces(LogData, LogModel) && any_perturbed(Ite)) wrong_spaces();
  long nresp = 0;
  if (SheetModelling) {
    SHEETCOLUMNS(DFwd, Model, LogModel, LogData, TwoSided, NPar, Recompute, HighAccuracy);
    Recompute = true;
  }
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  const int ndev = OrgConValues::NXeonPhis;
  if (ndev > 0) {
    // Designed once for all device threads, before any of them runs a model.
    MHANKFILT::INITHANKELFILTERS();
    Recompute = true;
  }
  const bool recompute = Recompute;

  auto range_body = [&] {
    int first = 1, last = 0, max_ndata = -1, thread_no = 0;
    std::int64_t first_g = 1, last_g = 0;
    MOFFLOAD::COPYTODEVICEANDGETMODELRANGE(first, last, first_g, last_g, max_ndata, thread_no);
    const std::size_t len = static_cast<std::size_t>(std::max<std::int64_t>(last_g - first_g + 1, 0));
    std::vector<double> sval(len);
    std::vector<int> srow(len), scol(len);
    std::int64_t P = 0;
    int max_npar = 0;
    for (int m = first; m <= last; ++m)
      max_npar = std::max(max_npar, mod.ID[static_cast<std::size_t>(m - 1)].NPar);
    RESP2_LAPLACE::RESP2_LAPLACE_INIT(12);
    long range_resp = 0;
    {
      MPARALLEL::TTHREADMODEGUARD guard(1);
      const bool fork = guard.parallel() && !MDATA::Dat.HasMRS;
#pragma omp parallel if (fork) reduction(+ : range_resp)
      {
        TPRIVATE w(max_npar, max_ndata);
#pragma omp for schedule(guided, 1)
        for (int m = first; m <= last; ++m) {
          if (sheet_model(mod.ID[static_cast<std::size_t>(m - 1)])) continue;
          const int n = model_columns(m, w, DFwd, Model, LogModel, LogData, TwoSided, recompute, HighAccuracy,
                                      Ite, Calc, range_resp);
          COPYTOGLOBALARRAYS(sval, srow, scol, w.val, w.row, w.col, n, P);
        }
      }
    }
    // The sheet models, serially. Afterwards the forward chains (of the
    // unperturbed models, or those already there) are the ones read again.
    bool sheets = false;
    for (int m = first; m <= last; ++m)
      sheets = sheets || sheet_model(mod.ID[static_cast<std::size_t>(m - 1)]);
    if (sheets) {
      const bool ready = MCALCFIELDS::SheetFreqRespReady;
      TPRIVATE w(max_npar, max_ndata);
      SheetModelCalc = Calc;
      for (int m = first; m <= last; ++m) {
        if (!sheet_model(mod.ID[static_cast<std::size_t>(m - 1)])) continue;
        const int n = model_columns(m, w, DFwd, Model, LogModel, LogData, TwoSided, recompute, HighAccuracy,
                                    Ite, sheet_model_calc, range_resp);
        COPYTOGLOBALARRAYS(sval, srow, scol, w.val, w.row, w.col, n, P);
      }
      VARBASICFUNSHEETMODELING::SheetJacobianChains = false;
      MCALCFIELDS::free_sheet_responses(true);
      MCALCFIELDS::SheetFreqRespReady = recompute || ready;
    }
    int st = 0;
    MSMAT::SMATADDVALUES(G, sval, srow, scol, P, st);
    return range_resp;
  };
  if (ndev >= 2) {
#pragma omp parallel num_threads(std::max(1, std::min(ndev, mod.NModels))) reduction(+ : nresp)
    nresp += range_body();
  } else {
    nresp += range_body();
  }
  if (SheetModelling) ADDSHEETCOLUMNS(NPar);
  const double dt = omp_get_wtime() - t0;
  RunTimes.ForwardDeriv += dt;
  MCALCFIELDS::detail::write_timing_line(dt, static_cast<int>(nresp));
  if (ndev > 0) MOFFLOAD::WRITETRANSFERLINES(MERROR::LogUnit);  // after the timing line, not inside it
}

// ---- thin-sheet columns ------------------------------------------------------

namespace {

// The responses of a perturbed variable-background sheet model into the
// Jacobian chains, over the data sets of all models.
void sheet_jacobian_chains(std::span<const double> Model) {
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  VARBASICFUNSHEETMODELING::SheetJacobianChains = true;
  MCALCFIELDS::free_sheet_responses(true);
  if (mod.NModels < 1) return;
  MCALCFIELDS::detail::initiate_sheet_responses(
      1, mod.ID.front().FirstSet, mod.ID[static_cast<std::size_t>(mod.NModels - 1)].LastSet, Model);
  MCALCFIELDS::SheetFreqRespReady = true;
}

}  // namespace

void SHEETCOLUMNS(std::span<const double> DFwd, std::span<double> Model, int LogModel, int LogData,
                  bool TwoSided, int NPar, bool Recompute, bool HighAccuracy, TFORWARDRESPFN Forward,
                  TSHEETCHAINSFN Chains) {
  if (Chains == nullptr) Chains = sheet_jacobian_chains;
  const int ndat = MDATA::Dat.NDataT;
  const std::size_t nd = static_cast<std::size_t>(std::max(ndat, 0));
  const std::size_t ns = static_cast<std::size_t>(std::max(NSheetPar, 0));
  SheetG.assign(nd * ns, 0.0);
  if (ns > 0 && !supported_spaces(LogData, LogModel) && nd > 0) wrong_spaces();
  std::vector<double> par(Model.begin(), Model.begin() + NPar);
  const std::size_t base = static_cast<std::size_t>(NPar) - ns;
  SheetParCurrent.assign(Model.begin() + static_cast<std::ptrdiff_t>(base), Model.begin() + NPar);
  std::vector<double> d0(nd), dp(nd), dm(nd);
  int aux = 1;
  if (Recompute) {
    // The unperturbed model's own chains, computed afresh.
    VARBASICFUNSHEETMODELING::SheetJacobianChains = false;
    MCALCFIELDS::free_sheet_responses(false);
    Forward(d0, par, ndat, NPar, aux, HighAccuracy);
  } else {
    std::copy_n(DFwd.begin(), nd, d0.begin());
  }
  // The sheet parameters reach the forward through SheetParCurrent and the
  // parameter copy alike.
  auto set = [&](std::size_t s, double v) {
    SheetParCurrent[s] = v;
    par[base + s] = v;
    Chains(par);
  };
  for (std::size_t s = 0; s < ns; ++s) {
    const double p = SheetParCurrent[s];
    const double h = p != 0.0 ? kSheetStep * p : kSheetStep;
    if (TwoSided) {
      set(s, p + 0.5 * h);
      Forward(dp, par, ndat, NPar, aux, HighAccuracy);
      set(s, p - 0.5 * h);
      Forward(dm, par, ndat, NPar, aux, HighAccuracy);
    } else {
      set(s, p + h);
      Forward(dp, par, ndat, NPar, aux, HighAccuracy);
    }
    SheetParCurrent[s] = par[base + s] = p;
    for (std::size_t j = 0; j < nd; ++j) {
      if (missing(dp[j]) || missing(d0[j]) || (TwoSided && missing(dm[j]))) continue;
      if (LogData == 0 && d0[j] == 0.0) continue;
      const double diff = TwoSided ? dp[j] - dm[j] : dp[j] - d0[j];
      SheetG[j + nd * s] = derivative(diff, h, p, d0[j], LogData, LogModel);
    }
  }
  MCALCFIELDS::SheetPrePass = false;
}

void ADDSHEETCOLUMNS(int NPar) {
  const int ndat = MDATA::Dat.NDataT;
  const std::size_t nd = static_cast<std::size_t>(std::max(ndat, 0));
  int st = 0;
  for (int s = 0; s < NSheetPar; ++s)
    for (int j = 0; j < ndat; ++j)
      MSMAT::SMATADD_REAL(G, SheetG[static_cast<std::size_t>(j) + nd * static_cast<std::size_t>(s)], j,
                          NPar - NSheetPar + s, st);
}

}  // namespace MMAKEG
