// The quasi-Newton inversion (SolverType 100 to 104).
#include "inversion/mbfgsinv.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/mconio.hpp"
#include "driver/merror.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/mtcon.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/run_flags.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "driver/voxel_hooks.hpp"
#include "forward/tem/fast_approx_tem.hpp"
#include "inversion/eminv_transforms.hpp"
#include "inversion/memstd.hpp"
#include "inversion/mlbfgs.hpp"
#include "inversion/mmakeg.hpp"
#include "inversion/msaveoutput.hpp"
#include "inversion/mwrite2screen.hpp"
#include "inversion/output/result_file.hpp"
#include "inversion/output/theo_data.hpp"
#include "job/finite_response.hpp"
#include "job/mcalcfields.hpp"
#include "model/eminv_indexing.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "sheets/initfrequencysheetresponse.hpp"
#include "sparse/msmat.hpp"
#include "tem3d/mcalcfields3dtem.hpp"

namespace MBFGSINV {

namespace {

namespace O = OrgConValues;
using std::size_t;

TBFGSINV g_state;

void log_line(const std::string& text) { units::write_line(MERROR::LogUnit, text); }

size_t sz(int n) { return n > 0 ? static_cast<size_t>(n) : 0; }
int rows(const TBFGSINV& s) { return s.DataCount + s.DepthRowCount; }

// ObservedData: column 2 of DataTable; ForwardData: the inversion's forward vector.
std::span<double> observed(const TBFGSINV& s) { return {&MEMINV::DataTable(1, 2), sz(rows(s))}; }
std::span<double> forward_data(const TBFGSINV& s) { return {MEMINV::FwrData.data(), sz(rows(s))}; }

void model_space(std::span<double> m, int mode) {
  int one = 1;
  LOGEXP(m, O::LogModel, mode, one);
}

// The data rows of v by LogData (negative data by `logneg`), the depth rows by LogDepth.
void data_space(const TBFGSINV& s, std::span<double> v, int mode, int& logneg) {
  LOGEXP(v.first(sz(s.DataCount)), O::LogData, mode, logneg);
  if (s.DepthRowCount > 0) {
    int one = 1;
    LOGEXP(v.subspan(sz(s.DataCount), sz(s.DepthRowCount)), O::LogDepth, mode, one);
  }
}
void forward_space(const TBFGSINV& s, int mode) { data_space(s, forward_data(s), mode, O::LogNeg); }
void observed_space(const TBFGSINV& s, int mode) {
  int one = 1;
  data_space(s, observed(s), mode, one);
}

// The model side of the norm compares with the a-priori model, which holds
// elevation-referenced altitudes when AltRef is 1: a copy of the linear model
// x shifted the same way, in inversion space.
std::vector<double> model_side(std::span<const double> x_linear) {
  std::vector<double> xs(x_linear.begin(), x_linear.end());
  if (O::AltRef == 1) ALTCONSTRAINTS(xs, 1);
  model_space(xs, 0);
  return xs;
}

// A-priori deviation of parameter i (0-based) as the model file gives it; in
// voxel mode none is known here (-1).
double prior_std(int i) {
  if (MVOXELVARIABLES::VoxelMode) return -1.0;
  const auto& sp = MMODEL::Mod->StdPar;
  return static_cast<size_t>(i) < sp.size() ? sp[static_cast<size_t>(i)] : -1.0;
}

std::string result_name(const char* ext) { return NEWEXT1(trimmed(MMODEL::Mod->ModelFile), ext); }

// Zero analysis values for the result file (this mode computes no analysis).
// The analysis values of a result file without an analysis: 1000, the marker
// of a value not computed (0 would read as no uncertainty).
void store_zero_analysis() {
  const int n = NANALYSISVALUES(g_state.ParCount);
  const std::vector<double> not_computed(sz(n), 1000.0);
  MSAVEOUTPUT::SAVEVARIANCESC(not_computed, n);
  MSAVEOUTPUT::SAVEVARIANCESUC(not_computed, n);
}

void progress_block(int iteration, double J, double step, int nf, int ng) {
  const std::string rule = ffmt::list_item("------------------------------------------");
  log_line(rule);
  log_line(ffmt::list_item("BFGS inversion iteration no.: ") + ffmt::list_item(iteration));
  log_line(ffmt::list_item("Objective function J(m):      ") + ffmt::list_item(J));
  log_line(ffmt::list_item("Steplength used:              ") + ffmt::list_item(step));
  log_line(ffmt::list_item("Total no. of function calls:  ") + ffmt::list_item(nf));
  log_line(ffmt::list_item("Total no. of gradient calls:  ") + ffmt::list_item(ng));
  log_line(rule);
}

}  // namespace

TBFGSINV& State() { return g_state; }

void reset_for_tests() { g_state = TBFGSINV{}; }

std::vector<double> prepare_objective() {
  TBFGSINV& s = g_state;
  const MDATA::TDAT& dat = MDATA::Dat;
  MMODEL::TMOD& mod = *MMODEL::Mod;
  s.DType1 = dat.NDSAlloc >= 1 && !dat.DataSet.empty() ? dat.DataSet[0].DType : 0;
  s.Is2D1 = !mod.ID.empty() && mod.NModels > 0 && mod.ID[0].Is2D;

  // 1-5. Counts, storage, G, the norm record, the start model.
  s.DataCount = dat.NDataT;
  std::vector<double> m;
  if (MVOXELVARIABLES::VoxelMode) {
    std::vector<int> partypes;
    voxel_hook(VoxelHooks.MVOXELMODELSPACE, "MVOXELMODELSPACE")(m, partypes);
    s.ParCount = static_cast<int>(m.size());
    s.DepthNonZeroCount = s.DepthRowCount = 0;
  } else {
    s.ParCount = mod.NParT;
    s.DepthNonZeroCount = MMODEL::CALCSNDEPTH(mod);
    s.DepthRowCount = s.DepthNonZeroCount + MEMSTD::prior_depth_rows(mod);
    m.assign(mod.ParPrior.begin(), mod.ParPrior.begin() + s.ParCount);
  }
  const int n = rows(s);
  s.DataVariance.assign(sz(n), 0.0);
  s.PriorVariance.assign(sz(s.ParCount), 0.0);
  s.PriorModel = m;
  MSMAT::SMATCREATE(MMAKEG::G, n, s.ParCount, "G");
  if (s.DType1 == MDATA::kDTypeDCIP) s.BFGSNorm = std::make_unique<MNORM::TNORMDCIP>();
  else s.BFGSNorm = std::make_unique<MNORM::TNORM>();
  if (MEMINV::FwrData.size() < sz(n)) MEMINV::FwrData.resize(sz(n), 0.0);

  // 6, 7. Threads, the fast approximate tables.
  log_line("-> Number of threads set to " + ffmt::I(O::NCPUs, 3));
  if ((O::NApproxDeriv > 0 || O::NApproxFor > 0) && dat.HasTEM == 1) {
    log_line("-> Initialization for Fast Approx. Modeling");
    FASTAPPROXTEM::FASTAPPROXINIT();
  }

  // 8-14. Pseudo-data, variances, the stored a-priori model, the spaces.
  MEMSTD::ADDDEPTHCON2DATA(O::LogDepth, O::DepthRef);
  MEMSTD::MAKEDATACOV(s.DataVariance, n, O::LogData, O::LogDepth);
  MEMSTD::MAKEPARCOV(s.PriorVariance, m, s.ParCount, O::LogModel, 0);
  MSAVEOUTPUT::SAVEMCON(s.PriorModel, s.ParCount);
  if (O::AltRef == 1) ALTCONSTRAINTS(s.PriorModel, 1);
  model_space(s.PriorModel, 0);
  observed_space(s, 0);

  // 15-17. The fast forward from the start, the start model in inversion space.
  s.FastForward = O::NApproxFor > 0;
  // The start moves into its bounds here, as every evaluation would move it.
  clamp_start_model(m);
  units::write(MERROR::LogUnit, "-> Forward response");
  model_space(m, 0);
  return m;
}

double BFGSFORWARDINTERFACE(std::span<double> x, std::optional<int> iteration) {
  TBFGSINV& s = g_state;
  const int k = iteration.value_or(0);
  const int n = rows(s);
  model_space(x, 1);
  CHECKPARBOUNDS(x);
  INITFREQUENCYSHEETRESPONSE::keep_trial_sheets_in_basement(x);
  MCALCFIELDS::new_sheet_model(x, s.DType1);
  if (k < O::NApproxFor && !s.FullDerivatives) s.FastForward = true;
  int aux = 0;
  MCALCFIELDS::FORWARDRESP(forward_data(s).first(sz(s.DataCount)), x, s.DataCount, s.ParCount, aux,
                           s.FastForward);
  MEMSTD::ADDDEPTHCON2RESP(forward_data(s), x, O::LogDepth, O::DepthRef);
  MEMSTD::MAKEDATACOV(s.DataVariance, n, O::LogData, O::LogDepth);
  MEMSTD::MAKEPARCOV(s.PriorVariance, x, s.ParCount, O::LogModel, k);
  MEMSTD::MAKEB(x, s.ParCount, O::LogModel);
  const std::vector<double> xs = model_side(x);
  model_space(x, 0);
  MEMSTD::NORMMODEL(xs, s.PriorModel, s.PriorVariance, *s.BFGSNorm, O::LogModel, s.ParCount, false,
                    O::IRLSType);
  forward_space(s, 0);
  MEMSTD::NORMDATA(observed(s), forward_data(s), s.DataVariance, *s.BFGSNorm, s.DataCount, s.DepthRowCount);
  MNORM::CALCTOTALNORM(*s.BFGSNorm);
  return s.BFGSNorm->Total;
}

void BFGSGRADIENTINTERFACE(double /*factor*/, std::span<double> x, std::span<double> g, int iteration) {
  TBFGSINV& s = g_state;
  const int k = iteration;
  const int n = rows(s);
  const size_t np = sz(s.ParCount);
  // 1 selects the adjoint-state (3D transient) gradient, 0 the Jacobian, as the
  // setting's help text says.
  std::int32_t adjoint_state = 0;
  MTCON::SETVALUES(adjoint_state, MPARVELOINC::AllConAt(MPARVELOINC::Pos::BFGSUseAdjointState));
  model_space(x, 1);
  // The objective clamped this model; the Jacobian is taken at the same one.
  CHECKPARBOUNDS(x);
  INITFREQUENCYSHEETRESPONSE::keep_trial_sheets_in_basement(x);
  const std::vector<double> x_linear(x.begin(), x.end());

  int limit = O::NApproxDeriv;
  if (s.DType1 == MDATA::kDTypeDCIP && !s.Is2D1) {
    O::NApproxDeriv = 0;
    limit = 0;
  }
  s.FastForward = k < O::NApproxFor && !s.FullDerivatives;
  s.ApproxDerivatives = k < limit && !s.FullDerivatives;
  s.FilterDensityFlag = O::FDenseCSLow != O::FDenseCSHigh || (s.ApproxDerivatives && MDATA::Dat.HasTEM == 1);

  // Data term d = G^T (2 Cd^-1 (f - d_obs)).
  std::vector<double> d(np, 0.0);
  if (adjoint_state == 1) {
    MCALCFIELDS3DTEM::CALC3DTEMDJDM(d, x, s.ApproxDerivatives, s.ParCount, n, s.FilterDensityFlag);
  } else {
    forward_space(s, 1);
    std::vector<double> dense(1, 0.0);
    bool recompute = s.FilterDensityFlag;
    bool adjoint = s.Is2D1 &&
                   (s.DType1 == 3 || s.DType1 == 7 || s.DType1 == MDATA::kDTypeDCIP || s.DType1 == 13);
    MMAKEG::MAKEG({dense, 1, 1}, forward_data(s), forward_data(s), x, x_linear, O::LogModel, O::LogData,
                  O::LogDepth, O::DepthRef, false, n, s.ParCount, recompute, false, s.ApproxDerivatives, k,
                  adjoint);
    int one = 1;
    data_space(s, forward_data(s), 0, one);
    std::vector<double> r(sz(n));
    const auto fwd = forward_data(s);
    const auto obs = observed(s);
    for (size_t i = 0; i < sz(n); ++i) r[i] = (fwd[i] - obs[i]) * (2.0 / s.DataVariance[i]);
    MSMAT::SMATTRANSPOSE(MMAKEG::G);
    MSMAT::SMATAMULTV_VECTOR(MMAKEG::G, r, d);
    MSMAT::SMATTRANSPOSE(MMAKEG::G);
  }
  model_space(x, 0);

  // Model terms on the model side of the norm (altitudes shifted with AltRef
  // 1); with LogModel 0 a shifted altitude m + e carries the chain factor
  // d ln(m + e) / d ln m = m / (m + e).
  const std::vector<double> xs = model_side(x_linear);
  std::vector<double> chain(np, 1.0);
  if (O::AltRef == 1 && O::LogModel == 0) {
    std::vector<double> shifted(x_linear);
    ALTCONSTRAINTS(shifted, 1);
    for (size_t i = 0; i < np; ++i) chain[i] = x_linear[i] / shifted[i];
  }
  std::vector<double> c(np, 0.0);
  MSMAT::SMATAMULTV_VECTOR(MEMSTD::B, xs, c);
  const MNORM::TNORM& nm = *s.BFGSNorm;
  const double S = double(nm.NData) + nm.NApriori + nm.NVertical + nm.NHorizontal + nm.NDepth;
  const double scale = 2.0 * nm.Total * S;
  for (size_t i = 0; i < np; ++i) {
    // The a-priori term of every parameter the model norm counts.
    const double sp = prior_std(static_cast<int>(i));
    double p = 0.0;
    if (MVOXELVARIABLES::VoxelMode ? s.PriorVariance[i] > double(0.001f) : (sp > 0.0 && sp < 98.0))
      p = (2.0 / s.PriorVariance[i]) * (xs[i] - s.PriorModel[i]);
    g[i] = (2.0 * c[i] * chain[i] + p * chain[i] + d[i]) / scale;
    // A parameter held fixed does not move.
    if (sp >= 0.0 && sp <= double(0.001f)) g[i] = 0.0;
  }
}

void BFGSWRITEMODELINTERFACE(std::span<double> x, int iteration, double J, double step, int function_calls,
                             int gradient_calls, std::optional<double> seconds) {
  TBFGSINV& s = g_state;
  progress_block(iteration, J, step, function_calls, gradient_calls);
  const int failed = MLBFGS::State().FailedSearches;
  for (; s.LoggedFailures < failed; ++s.LoggedFailures)
    log_line("-> WARNING: line search of BFGS iteration " + ffmt::I(iteration, 5) + " made no step");
  forward_space(s, 1);
  model_space(x, 1);
  // The model of an iteration is a result: it and its response must be finite.
  MCALCFIELDS::check_finite_response(forward_data(s).first(sz(s.DataCount)), iteration);
  MCALCFIELDS::check_finite_model(x, iteration);
  MSAVEOUTPUT::SAVEITERATION(*s.BFGSNorm, x, forward_data(s), s.ParCount, s.DataCount, iteration);
  if (O::OutputGen != 0)
    MWRITE2SCREEN::WRITESHORTLOGINFO(*s.BFGSNorm, iteration, seconds.value_or(0.0), s.FastForward,
                                     s.ApproxDerivatives);
  if (O::EmoWriteIte == 1) {
    const int doi = O::DOI;
    O::DOI = 0;
    store_zero_analysis();
    observed_space(s, 1);  // the result file shows the observed data in linear values
    MOUTPUTEMO::WRITEEMO(result_name(".ems"));
    observed_space(s, 0);
    O::DOI = doi;
  }
  model_space(x, 0);
  forward_space(s, 0);
}

void BFGSINV() {
  TBFGSINV& s = g_state;
  // The sampler starts from the damped inversion's model analysis, which the
  // quasi-Newton inversion does not compute: refused before any work.
  if (O::MCMCType != 0)
    MERROR::FATALEXIT(
        "MCMCType " + std::to_string(O::MCMCType) + " cannot follow SolverType " +
            std::to_string(O::SolverType) +
            ": the sampler needs the model analysis of a SolverType below 100 (set MCMCType = 0)",
        1);
  // Line-search type 0 never moves the model: say so, and what its stop means.
  if (O::SolverType == 100) {
    const std::string note =
        "-> WARNING: SolverType 100 takes no line search: the model does not move, so the run stops "
        "after its first iteration with the start model (\"Model change reached tolerance\" then means "
        "that no step was taken)";
    log_line(note);
    if (MERROR::LogUnit != units::kConsole) units::write_line(units::kConsole, note);
  }
  std::vector<double> m = prepare_objective();

  // 18. Settings and the minimiser.
  std::int32_t corr = 20;
  MTCON::SETVALUES(corr, MPARVELOINC::AllConAt(MPARVELOINC::Pos::BFGSCorrTerms));
  double tol_model = 1e-4, tol_objective = 1e-4, init_step = 1.0, delta = 0.01, sigma = 0.9;
  MCONIO::RETURNCONVALUE("BFGSTolModel", tol_model);
  MCONIO::RETURNCONVALUE("BFGSTolObjective", tol_objective);
  MCONIO::RETURNCONVALUE("BFGSInitStepLength", init_step);
  MCONIO::RETURNCONVALUE("BFGSLinesearchDelta", delta);
  MCONIO::RETURNCONVALUE("BFGSLinesearchSigma", sigma);
  std::vector<double> tau{3.0, 0.1, 0.5};
  MCONIO::RETURNCONVALUE_ARRAY("BFGSLinesearchtau", tau);
  // A first step of 0 or less would start every later Wolfe search with no step.
  if (!(init_step > 0.0) && init_step != -2.0)
    MERROR::FATALEXIT("BFGSInitStepLength must be greater than 0, or -2", 1);

  MLBFGS::SETMINIMIZATION(BFGSFORWARDINTERFACE, BFGSGRADIENTINTERFACE, s.ParCount, corr, tol_model,
                          tol_objective, std::max(NIte, 0), O::SolverType - 100, -1.0, 1);
  MLBFGS::SETMODELOUTPUTPTR(BFGSWRITEMODELINTERFACE);
  MLBFGS::SETLS3INITSTEPLENGTH(init_step);
  MLBFGS::SETBFGSWOLFELINESEARCHPAR(delta, sigma, {tau[0], tau[1], tau[2]});
  int status = 0, iteration = 0;
  MLBFGS::MINIMIZATION(m, status, &iteration);

  // 19. One restart with full derivatives after an approximate phase converged.
  if ((status == MLBFGS::kStatusObjectiveTol || status == MLBFGS::kStatusModelTol) && s.ApproxDerivatives) {
    log_line("Changes to full derivatives");
    s.FullDerivatives = true;
    status = 1;
    ++iteration;
    MLBFGS::SETBFGSFIRSTSTEPLENGTH(1.0);
    MLBFGS::MINIMIZATION(m, status, &iteration);
  }

  // 20. Why it stopped.
  if (status == MLBFGS::kStatusObjectiveTol)
    log_line("BFGS inversion terminated: Objective function change reached tolerance");
  else if (status == MLBFGS::kStatusModelTol)
    log_line("BFGS inversion terminated: Model change reached tolerance");
  else if (status == MLBFGS::kStatusIterLimit)
    log_line("BFGS inversion terminated: Maximum number of iteration were reached.");

  // 21-23. Linear values and the files.
  observed_space(s, 1);
  forward_space(s, 1);
  model_space(m, 1);
  if (NIte >= -99 && NIte <= 0) MOUTPUTTHEODATA::WRITETHEODATA();
  if (NIte >= 0) {
    store_zero_analysis();
    MOUTPUTEMO::WRITEEMO(result_name(".emo"));
  }
}

}  // namespace MBFGSINV
