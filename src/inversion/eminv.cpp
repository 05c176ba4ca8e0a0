// The inversion driver: set-up and first forward, the iterations with their
// step loop, the approximate stages and the final analysis and result files.
// The decisions are the pure rules of eminv_rules.hpp; this file applies them
// and makes the calls in their order.
#include "inversion/eminv.hpp"

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/mtcon.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/run_flags.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "driver/voxel_hooks.hpp"
#include "electrical/mipstd.hpp"
#include "forward/tem/fast_approx_tem.hpp"
#include "inversion/calcmodelanalysis.hpp"
#include "inversion/doi/pendepth.hpp"
#include "inversion/eminv_rules.hpp"
#include "inversion/eminv_transforms.hpp"
#include "inversion/memstd.hpp"
#include "inversion/minvers.hpp"
#include "inversion/mmakeg.hpp"
#include "inversion/mmcmc.hpp"
#include "inversion/mnorm.hpp"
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
#include "model/mreadmodels.hpp"
#include "sheets/initfrequencysheetresponse.hpp"

namespace MVOXELVARIABLES {
bool VoxelReweightedPriors = false;
bool VoxelReweightedConstraints = false;
}  // namespace MVOXELVARIABLES

namespace {

namespace O = OrgConValues;
using MNORM::TNORM;

void log_line(std::string_view text) { units::write_line(MERROR::LogUnit, text); }

// A rejected model: the sheet parameters before its update (none when no
// update kept any).
void restore_sheet_parameters() {
  const std::optional<std::vector<double>>& before = INITFREQUENCYSHEETRESPONSE::SheetParPrevious;
  if (!before) {
    SheetParCurrent.clear();
    return;
  }
  std::copy_n(before->begin(), std::min(before->size(), SheetParCurrent.size()), SheetParCurrent.begin());
}
void log_part(std::string_view text) { units::write(MERROR::LogUnit, text); }
void log_message(eminv::TMESSAGE m) {
  if (m.Advancing) log_line(m.Text);
  else log_part(m.Text);
}

// The whole state of one run of the driver.
struct TRUN {
  MCALCFIELDS::TCALCFIELDSFN Calc = nullptr;  // null: the product forward (CALCFIELDS)

  // Problem sizes.
  int NData = 0, NPar = 0, NDepthRows = 0, NRows = 0;
  // Row ranges of the analysis: data, prior depth rows, lateral depth rows
  // (first, last; 1-based).
  std::array<int, 6> RowBlocks{};

  // Model side (NPar): current (linear between steps), a-priori (log values
  // from the start of the loop when LogModel is 0), trial, solver work, Cm.
  std::vector<double> Model, Apriori, Trial, Work, Cm;
  // Data side (NRows): Cd and the forward data of the trial model.
  std::vector<double> Cd, TrialFwd;
  // The 1 x 1 dense placeholder of the Jacobian.
  std::vector<double> DenseJ = std::vector<double>(1, 0.0);

  std::vector<int> ParTypeIndex;  // damping class of each parameter
  int NParTypes = 1;
  int NoDampConstrOnly = 0;

  std::unique_ptr<TNORM> CurNorm, TrialNorm;

  // Run classification by data set 1 and model 1.
  int DType1 = 0;
  bool Is2D1 = false;
  bool Hem2D = false;
  int ModType1 = 0;
  int NParModel1 = 0;  // the solver's block granularity

  // Adaptive state of the loop.
  int Ite = 0;
  int InvMode = 0;
  bool StopIte = false;
  int NAccepted = 0;
  bool DoubleSide = false;
  double LastRelNormChange = 1.0;
  bool FullJacobian = true;
  eminv::TAPPROX Approx;
  bool ApproxEnded = false;
  bool LowDensJac = false;
  eminv::TSTAGES Stages;
  int DampTrials = 0;
  int FirstCall = 1;
  bool ForceReject = false;   // the current model was refreshed in place of a risen trial
  bool StartClamped = false;  // the start model was moved into its bounds before its forward
  int NIterations = 0;        // the iteration bound of the loop
  bool BoundsSaid = false;    // a trial held at its bounds was said on the console
};

// ---- vectors and spaces ------------------------------------------------------

// Observed data and pseudo-data: column 2 of DataTable, rows 1 .. NRows.
std::span<double> observed(const TRUN& r) {
  if (r.NRows < 1) return {};  // no data: no element to point at
  return {&MEMINV::DataTable(1, 2), static_cast<std::size_t>(r.NRows)};
}
// Forward data of the current model, rows 1 .. NRows.
std::span<double> fwd_data(const TRUN& r) {
  return {MEMINV::FwrData.data(), static_cast<std::size_t>(r.NRows)};
}

std::span<double> data_rows(std::span<double> v, const TRUN& r) {
  return v.first(static_cast<std::size_t>(r.NData));
}
std::span<double> depth_rows(std::span<double> v, const TRUN& r) {
  return v.subspan(static_cast<std::size_t>(r.NData), static_cast<std::size_t>(r.NDepthRows));
}

void model_space(std::span<double> m, int mode) {
  int one = 1;
  LOGEXP(m, O::LogModel, mode, one);
}

// The a-priori model as the loop uses it: alternative references applied, in
// the model space (log values when LogModel is 0).
void apriori_to_inversion_space(TRUN& r) {
  if (O::AltRef == 1) ALTCONSTRAINTS(r.Apriori, 1);
  model_space(r.Apriori, 0);
}

// Observed data rows with LogData (negatives fatal), depth rows with LogDepth.
void observed_space(const TRUN& r, int mode) {
  int one = 1;
  std::span<double> obs = observed(r);
  LOGEXP(data_rows(obs, r), O::LogData, mode, one);
  if (r.NDepthRows > 0) {
    one = 1;
    LOGEXP(depth_rows(obs, r), O::LogDepth, mode, one);
  }
}

// Depth rows of a forward vector with LogDepth.
void depth_space(const TRUN& r, std::span<double> v, int mode) {
  if (r.NDepthRows < 1) return;
  int one = 1;
  LOGEXP(depth_rows(v, r), O::LogDepth, mode, one);
}

// Forward data rows with LogData and LogNeg, depth rows with LogDepth.
void forward_space(const TRUN& r, std::span<double> v, int mode) {
  LOGEXP(data_rows(v, r), O::LogData, mode, O::LogNeg);
  depth_space(r, v, mode);
}

// The data side of `norm` from forward data `v`, taken to the inversion's data
// space for it and back. Negative data that switch the run to linear data space
// (LogNeg 2) convert the observed data there, and re-evaluate the current norm
// when `renorm` is 1.
void data_norm(TRUN& r, std::span<double> v, TNORM& norm, int renorm) {
  // The logarithmic data space takes magnitudes: the signs are put back after
  // the round trip, so that the stored forward (the result file's) keeps them.
  std::vector<char> negative(static_cast<std::size_t>(r.NData));
  for (std::size_t i = 0; i < negative.size(); ++i) negative[i] = v[i] < 0.0;
  LOGEXP(data_rows(v, r), O::LogData, 0, O::LogNeg);
  if (O::LogNeg == -1)
    MEMSTD::SWITCHTOLINSPACE(observed(r), fwd_data(r), r.Cd, *r.CurNorm, r.NData, r.NDepthRows, O::LogData,
                             O::LogDepth, O::LogNeg, 1, renorm, MDATA::Dat);
  depth_space(r, v, 0);
  MEMSTD::NORMDATA(observed(r), v, r.Cd, norm, r.NData, r.NDepthRows, &MDATA::Dat);
  forward_space(r, v, 1);
  for (std::size_t i = 0; i < negative.size(); ++i)
    if (negative[i] && v[i] > 0.0) v[i] = -v[i];
}

void forward(TRUN& r, std::span<double> out, std::span<const double> model, bool approximate) {
  int first = r.FirstCall;
  if (r.Calc != nullptr) MCALCFIELDS::FORWARDRESP(out, model, r.NData, r.NPar, first, approximate, r.Calc);
  else MCALCFIELDS::FORWARDRESP(out, model, r.NData, r.NPar, first, approximate);
}

// True where the response of the current model is an approximate one that no
// full forward of the same iteration replaces later (the stage's end at
// iteration NApproxFor, or at the loop's last iteration).
bool approximate_stored(const TRUN& r) {
  if (!r.Approx.Fwd || r.ApproxEnded || r.Hem2D) return false;
  return r.Ite == 0 || (r.Ite != O::NApproxFor && r.Ite != r.NIterations);
}

// The current model, `response` and `norm` saved as iteration `ite`. An
// approximate response is saved as the model's full one, with the data side of
// its norm: the stored columns and norms (result and iteration files) belong to
// the model, while the loop goes on comparing the approximate norms.
void save_current(TRUN& r, TNORM& norm, std::span<const double> response, int ite) {
  if (!approximate_stored(r)) {
    MSAVEOUTPUT::SAVEITERATION(norm, r.Model, response, r.NPar, r.NData, ite);
    return;
  }
  log_message(eminv::full_forward_message(r.DType1, r.Is2D1));
  std::vector<double> full(response.begin(), response.end());  // the depth rows kept
  forward(r, data_rows(full, r), r.Model, false);
  MCALCFIELDS::check_finite_response(data_rows(full, r), ite);
  std::unique_ptr<TNORM> saved;
  if (const auto* d = dynamic_cast<const MNORM::TNORMDCIP*>(&norm)) {
    auto c = std::make_unique<MNORM::TNORMDCIP>();
    MNORM::MCOPYTNORMDCIP(*c, *d);
    saved = std::move(c);
  } else {
    saved = std::make_unique<TNORM>();
    MNORM::MCOPYNORM(*saved, norm);
  }
  data_norm(r, full, *saved, 0);
  MNORM::CALCTOTALNORM(*saved);
  MSAVEOUTPUT::SAVEITERATION(*saved, r.Model, full, r.NPar, r.NData, ite);
}

// The norms of iteration `ite` as stored (the iteration file's line).
TNORM& stored_norm(int ite) { return *MSAVEOUTPUT::Norms[static_cast<std::size_t>(ite)]; }

// ---- result and matrix files, and the routines of subsystems this build does
// not hold yet -------------------------------------------------------------------

void writeemo(const std::string& name) { MOUTPUTEMO::WRITEEMO(name); }

void writeemm() { MOUTPUTEMO::WRITEEMM(); }

// Model and forward data in the inversion's spaces (step 5.4); the trial model
// comes back in the model space.
void invert5sparse(TRUN& r) {
  MINVERS::INVERT5SPARSE(r.Cd, r.Cm, observed(r), fwd_data(r), r.Model, r.Trial, r.Apriori, r.Work,
                         O::DampInit, O::DampFactor, O::MaxStep, r.DampTrials, O::FirstTwoWayDamp,
                         O::NMaxDamp, r.NoDampConstrOnly, r.ParTypeIndex, r.NParTypes, O::SolverType, r.Ite,
                         r.NParModel1, r.InvMode, r.NRows, r.NPar, MERROR::LogUnit,
                         MMODEL::Mod->FocusOnUpdate);
}

void calcmodelanalysis(TRUN& r) {
  CALCMODELANALYSIS(fwd_data(r), r.Model, r.NData, r.NDepthRows, r.NPar, r.RowBlocks, 3, r.Ite);
}

// ---- set-up (first forward, forward-only modes, iteration 0) -----------------

void set_sizes(TRUN& r) {
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  r.NData = MDATA::Dat.NDataT;
  const bool voxel = MVOXELVARIABLES::VoxelMode;
  std::vector<int> partypes;
  int nprior = 0;  // prior depth rows
  if (voxel) {
    voxel_hook(VoxelHooks.MVOXELMODELSPACE, "MVOXELMODELSPACE")(r.Apriori, partypes);
    r.NPar = static_cast<int>(r.Apriori.size());
    r.NDepthRows = 0;
  } else {
    r.NPar = mod.NParT;
    r.Apriori.assign(mod.ParPrior.begin(), mod.ParPrior.begin() + r.NPar);
    partypes.assign(mod.ParTypeT.begin(),
                    mod.ParTypeT.begin() + std::min<std::size_t>(mod.ParTypeT.size(), r.NPar));
    nprior = MEMSTD::prior_depth_rows(mod);
    r.NDepthRows = nprior + MMODEL::CALCSNDEPTH(*MMODEL::Mod);
  }
  r.NRows = r.NData + r.NDepthRows;
  r.RowBlocks = {1, r.NData, r.NData + 1, r.NData + nprior, r.NData + nprior + 1, r.NRows};

  // Damping classes.
  MTCON::SETVALUES(r.NoDampConstrOnly, MPARVELOINC::AllConAt(MPARVELOINC::Pos::NoDampConstrOnly));
  int partype_damping = 0;
  MTCON::SETVALUES(partype_damping, MPARVELOINC::AllConAt(MPARVELOINC::Pos::PartypeDamping));
  r.ParTypeIndex.assign(static_cast<std::size_t>(r.NPar), 1);
  r.NParTypes = 1;
  if (partype_damping == 1) {
    for (std::size_t k = 0; k < partypes.size(); ++k) r.ParTypeIndex[k] = partypes[k];
    r.NParTypes = r.ParTypeIndex.empty() ? 1
                                         : *std::max_element(r.ParTypeIndex.begin(), r.ParTypeIndex.end());
  }
}

void allocate(TRUN& r) {
  const std::size_t npar = static_cast<std::size_t>(r.NPar), nrows = static_cast<std::size_t>(r.NRows);
  r.Model = r.Apriori;
  r.Trial.assign(npar, 0.0);
  r.Work.assign(npar, 0.0);
  r.Cm.assign(npar, 0.0);
  r.Cd.assign(nrows, 0.0);
  r.TrialFwd.assign(nrows, 0.0);
  MMODEL::Mod->ParScale.assign(npar, 0.0);
  MSMAT::SMATCREATE(MMAKEG::G, r.NRows, r.NPar, "G");
  if (r.DType1 == MDATA::kDTypeDCIP) {
    r.CurNorm = std::make_unique<MNORM::TNORMDCIP>();
    r.TrialNorm = std::make_unique<MNORM::TNORMDCIP>();
  } else {
    r.CurNorm = std::make_unique<TNORM>();
    r.TrialNorm = std::make_unique<TNORM>();
  }
}

void classify(TRUN& r) {
  const MDATA::TDAT& dat = MDATA::Dat;
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  r.DType1 = dat.DataSet.empty() || dat.NDSAlloc < 1 ? 0 : dat.DataSet[0].DType;
  if (!mod.ID.empty() && mod.NModels > 0) {
    r.Is2D1 = mod.ID[0].Is2D;
    r.ModType1 = mod.ID[0].ModType;
    r.NParModel1 = mod.ID[0].NPar;
  }
  r.Hem2D = eminv::hem_2d_run(r.DType1, r.Is2D1);
}

// Cd, Cm, the stored a-priori model, "B" and the clamped starting model.
void covariances(TRUN& r, bool iterations_follow) {
  MEMSTD::ADDDEPTHCON2DATA(O::LogDepth, O::DepthRef);
  MEMSTD::ADDDEPTHCON2RESP(fwd_data(r), r.Model, O::LogDepth, O::DepthRef);
  MEMSTD::MAKEDATACOV(r.Cd, r.NRows, O::LogData, O::LogDepth);
  MEMSTD::MAKEPARCOV(r.Cm, r.Apriori, r.NPar, O::LogModel, 0);
  MSAVEOUTPUT::SAVEMCON(r.Apriori, r.NPar);
  // The loop rebuilds B at every iteration under LogModel 1 or re-weighting; a
  // run without iterations gets it here in every case, for the analysis.
  if ((!MMODEL::Mod->FocusVertOrHoriz && O::LogModel == 0) || !iterations_follow)
    MEMSTD::MAKEB(r.Model, r.NPar, O::LogModel);
  CHECKPARBOUNDS(r.Model);
}

void iteration0_norms(TRUN& r) {
  model_space(r.Apriori, 0);
  if (r.StartClamped) {
    // The clamped start model measured against the a-priori one.
    std::vector<double> start(r.Model.begin(), r.Model.end());
    model_space(start, 0);
    MEMSTD::NORMMODEL(start, r.Apriori, r.Cm, *r.CurNorm, O::LogModel, r.NPar, MMODEL::Mod->FocusOnUpdate,
                      O::IRLSType);
  } else {
    MEMSTD::NORMMODEL(r.Apriori, r.Apriori, r.Cm, *r.CurNorm, O::LogModel, r.NPar, MMODEL::Mod->FocusOnUpdate,
                      O::IRLSType);
  }
  model_space(r.Apriori, 1);

  observed_space(r, 0);
  data_norm(r, fwd_data(r), *r.CurNorm, 0);
  save_current(r, *r.CurNorm, fwd_data(r), 0);
}

// ---- one iteration -----------------------------------------------------------------

void approximate_stage_flags(TRUN& r) {
  r.Approx = eminv::approx_flags(r.Ite, O::NApproxFor, O::NApproxDeriv, r.ApproxEnded);
  r.LowDensJac = eminv::low_density_jacobian(r.Approx, r.DType1, O::FDenseCSLow, O::FDenseCSHigh,
                                             MDATA::Dat.HasTEM);
  if (r.Hem2D) {
    r.Approx = eminv::hem_stage_flags(r.Stages);
    r.LowDensJac = eminv::hem_low_density(r.Approx, MDATA::Dat.HasTEM, O::FDenseCSLow, O::FDenseCSHigh,
                                          r.LowDensJac);
  }
}

void makeg(TRUN& r, std::span<const double> ref_fwd, std::span<const double> ref_model, bool broyden,
           bool adjoint) {
  MMAKEG::TDENSEJACOBIAN dense{r.DenseJ, 1, 1};
  bool recompute = r.LowDensJac;
  MMAKEG::makeg_with(dense, fwd_data(r), ref_fwd, r.Model, ref_model, O::LogModel, O::LogData, O::LogDepth,
                     O::DepthRef, r.DoubleSide, r.NRows, r.NPar, recompute, broyden, r.Approx.Deriv, r.Ite,
                     adjoint, r.Calc ? r.Calc : MCALCFIELDS::CALCFIELDS);
}

void jacobian(TRUN& r) {
  eminv::TJACOBIANINPUT in;
  in.Is2D1 = r.Is2D1;
  in.DType1 = r.DType1;
  in.Broyden = O::Broyden;
  in.Ite = r.Ite;
  in.NApproxDeriv = O::NApproxDeriv;
  in.NApproxFor = O::NApproxFor;
  in.NFullDeriv = O::NFullDeriv;
  in.HasTEM = MDATA::Dat.HasTEM;
  in.HasAltPar = MDATA::Dat.HasAltPar;
  in.HasAngPar = MDATA::Dat.HasAngPar;
  in.NIteAlt = O::NIteAlt;
  in.NIteAng = O::NIteAng;
  in.RelNormChangeB = O::RelNormChangeB;
  in.LastRelChange = r.LastRelNormChange;
  in.DoubleSide = r.DoubleSide;
  in.FullJacobian = r.FullJacobian;
  in.TrialTotal = r.TrialNorm->Total;
  in.CurTotal = r.CurNorm->Total;
  switch (eminv::choose_jacobian(in)) {
    case eminv::TJACOBIANMETHOD::Adjoint: {
      const double t0 = omp_get_wtime();
      // The heading is a line of its own: the kernels' range warnings may follow it.
      if (r.ModType1 != 2 && r.DType1 != MDATA::kDTypeSIP) log_line("-> Time Transform of Adjoint Jacobian");
      makeg(r, fwd_data(r), r.Model, false, true);
      r.FullJacobian = true;
      if (r.ModType1 != 2)
        log_line("-> Adjoint Jacobian - computation time: " + ffmt::F(omp_get_wtime() - t0, 8, 2) + " s");
      return;
    }
    case eminv::TJACOBIANMETHOD::BroydenFirstIte:
      MERROR::FATALEXIT("You cannot use Broyden update in the first iteration. Check settings in Con-file.",
                        1);
    case eminv::TJACOBIANMETHOD::Broyden: {
      log_line("-> Broyden derivatives");
      const int k = r.Ite - 2;
      std::vector<double> ref_model(static_cast<std::size_t>(r.NPar));
      std::vector<double> ref_fwd(static_cast<std::size_t>(r.NRows), 0.0);
      for (int p = 1; p <= r.NPar; ++p) ref_model[static_cast<std::size_t>(p - 1)] = MSAVEOUTPUT::MPar(p, k);
      for (int i = 1; i <= r.NData; ++i) ref_fwd[static_cast<std::size_t>(i - 1)] = MSAVEOUTPUT::FData(i, k);
      std::copy_n(fwd_data(r).begin() + r.NData, r.NDepthRows, ref_fwd.begin() + r.NData);
      makeg(r, ref_fwd, ref_model, true, false);
      r.FullJacobian = false;
      return;
    }
    case eminv::TJACOBIANMETHOD::Differences:
      // With fast approximate derivatives each heading is a line of its own;
      // the last one carries the computation time.
      if (MDATA::Dat.HasTEM == 1 && r.Approx.Deriv) {
        log_line(r.DoubleSide ? "-> Double side derivatives" : "-> Single side derivatives");
        log_part("-> FA Derivatives");
      } else {
        log_part(r.DoubleSide ? "-> Double side derivatives" : "-> Single side derivatives");
      }
      makeg(r, fwd_data(r), r.Model, false, false);
      r.FullJacobian = true;
      return;
  }
}

// The trial model into its bounds (a log line for every value moved); the
// first trial that had to be moved is said once on the console, by kind and
// bound, so that a bound that holds the result is not seen in the log only.
void held_at_bounds(TRUN& r) {
  TBOUNDMOVES moves;
  CHECKPARBOUNDS(r.Trial, r.BoundsSaid || MVOXELVARIABLES::VoxelMode ? nullptr : &moves);
  const std::string line = moves.held_summary(r.Ite);
  if (line.empty()) return;
  r.BoundsSaid = true;
  units::write_line(units::kConsole, line);
  if (MERROR::LogUnit != units::kConsole) log_line(line);
}

// Step 5: the damped step and the model side of the trial norm.
void propose_step(TRUN& r) {
  log_line("-> Inversion");
  if (O::AltRef == 1) ALTCONSTRAINTS(r.Model, 1);
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  if (mod.FocusPrior || MVOXELVARIABLES::VoxelReweightedPriors || (mod.TauHeld && r.Ite > O::NIteTau) ||
      (mod.CHeld && r.Ite > O::NIteC))
    MEMSTD::MAKEPARCOV(r.Cm, r.Model, r.NPar, O::LogModel, r.Ite);
  model_space(r.Model, 0);
  forward_space(r, fwd_data(r), 0);
  invert5sparse(r);
  model_space(r.Trial, 1);
  held_at_bounds(r);
  INITFREQUENCYSHEETRESPONSE::keep_trial_sheets_in_basement(r.Trial);
  model_space(r.Model, 1);
  forward_space(r, fwd_data(r), 1);

  MCALCFIELDS::new_sheet_model(r.Trial, r.DType1);

  if (mod.FocusPrior || MVOXELVARIABLES::VoxelReweightedPriors)
    MEMSTD::MAKEPARCOV(r.Cm, r.Trial, r.NPar, O::LogModel, r.Ite);
  model_space(r.Trial, 0);
  MEMSTD::NORMMODEL(r.Trial, r.Apriori, r.Cm, *r.TrialNorm, O::LogModel, r.NPar, mod.FocusOnUpdate,
                    O::IRLSType);
  model_space(r.Trial, 1);
  if (O::AltRef == 1) {
    ALTCONSTRAINTS(r.Model, 0);
    ALTCONSTRAINTS(r.Trial, 0);
  }
}

// Step 6: the trial forward response and the data side of its norm. A trial
// model that is not finite is not computed, and a response that is not finite
// gets no norm: the text naming the value comes back (empty when all is finite).
std::string trial_forward(TRUN& r) {
  const std::ptrdiff_t bad_par = MCALCFIELDS::first_nonfinite(r.Trial);
  if (bad_par >= 0)
    return "parameter " + std::to_string(bad_par + 1) + " of the trial model is " +
           MCALCFIELDS::nonfinite_name(r.Trial[static_cast<std::size_t>(bad_par)]);
  log_message(eminv::forward_message(false, r.Approx.Fwd, MDATA::Dat.HasTEM, r.DType1, r.Is2D1));
  forward(r, r.TrialFwd, r.Trial, r.Approx.Fwd);
  const std::span<const double> data = data_rows(r.TrialFwd, r);
  const std::ptrdiff_t bad = MCALCFIELDS::first_nonfinite(data);
  if (bad >= 0)
    return "response " + MCALCFIELDS::nonfinite_place(data[static_cast<std::size_t>(bad)], bad, r.Ite);
  MEMSTD::ADDDEPTHCON2RESP(r.TrialFwd, r.Trial, O::LogDepth, O::DepthRef);
  data_norm(r, r.TrialFwd, *r.TrialNorm, 1);
  return {};
}

// Steps 9.3 to 9.6: the trial becomes the current model.
void take_trial(TRUN& r) {
  MWRITE2SCREEN::WRITE2SCREEN(*r.TrialNorm);
  std::copy(r.TrialFwd.begin(), r.TrialFwd.end(), fwd_data(r).begin());
  r.Model = r.Trial;
  save_current(r, *r.TrialNorm, fwd_data(r), r.Ite);
  r.InvMode = 0;
  MNORM::MCOPYNORM(*r.CurNorm, *r.TrialNorm);
}

void log_factor(const char* label, double v) { log_line(std::string(label) + ffmt::F(v, 10, 2)); }

// Steps 5 to 9 until a trial is accepted or the run stops.
void step_loop(TRUN& r) {
  for (;;) {
    propose_step(r);
    const std::string not_finite = trial_forward(r);
    double subset = 0.0;
    if (not_finite.empty()) {
      r.LastRelNormChange = MNORM::CALCRELNORM(*r.TrialNorm, *r.CurNorm);
      subset = MNORM::CALCSUBSETNORM(*r.TrialNorm, *r.CurNorm, MDATA::Dat.NDS, O::SubsetNormChangeSize);
      log_line(ffmt::X(3) + ffmt::A("Relative norm change:", 21) + ffmt::X(7) + ffmt::A("Total", 5) +
               ffmt::X(3) + ffmt::A("Subset (data-only)", 18));
      log_line(ffmt::X(28) + ffmt::F(r.LastRelNormChange, 8, 4) + ffmt::X(1) + ffmt::F(subset, 8, 4));
    } else {
      // A trial that could not be computed is a step whose norm rose without
      // bound: retried with a smaller step, or rejected at the stop.
      log_line("   Trial model rejected, not finite: " + not_finite);
      constexpr double inf = std::numeric_limits<double>::infinity();
      r.TrialNorm->Total = inf;
      r.TrialNorm->Data = inf;
      r.LastRelNormChange = -inf;
      subset = inf;
    }

    eminv::TSTEPINPUT in;
    in.TrialTotal = r.TrialNorm->Total;
    in.CurTotal = r.CurNorm->Total;
    in.RelChange = r.LastRelNormChange;
    in.SubsetChange = subset;
    in.RelNormChangeD = O::RelNormChangeD;
    in.RelSubsetNormChange = O::RelSubsetNormChange;
    in.EndMinStep = O::EndMinStep;
    in.NAccepted = r.NAccepted;
    in.MaxStep = O::MaxStep;
    in.MinStep = O::MinStep;
    in.StepDown = O::StepDown;
    const eminv::TSTEPDECISION d = eminv::decide_step(in);
    if (d.Action == eminv::TSTEPACTION::Stop) {
      r.StopIte = true;
      return;
    }
    if (d.Action == eminv::TSTEPACTION::Retry) {
      O::MaxStep = d.MaxStep;
      if (not_finite.empty())
        log_line(d.Rose ? "   Norm increased, damping continued"
                        : "   Norm not decreased enough, damping continued");
      log_factor("   MaxStep factor reduced to", std::exp(O::MaxStep));
      r.NAccepted = 0;
      r.InvMode = 1;
      continue;
    }
    const eminv::TACCEPTUPDATE u = eminv::accept_update(r.NAccepted, O::NStepUp, O::MaxStep, O::StepUp,
                                                        O::DampInit, O::DampInitUp, O::MaxDampInit,
                                                        r.LastRelNormChange, O::RelNormChange);
    r.NAccepted = u.NAccepted;
    r.DoubleSide = u.DoubleSide;
    if (u.StepUp) {
      O::MaxStep = u.MaxStep;
      log_factor("   MaxStep factor increased to", std::exp(O::MaxStep));
      O::DampInit = u.DampInit;
      log_factor(u.DampCapped ? "   DampInit                   " : "   DampInit increased to      ",
                 O::DampInit);
    }
    take_trial(r);
    return;
  }
}

// The full forward response of `model` into TrialFwd and the data side of
// `norm` from it (rule 6 steps 1, 2 and 4; the 2D DC/IP refresh of step 3 when
// `refresh_dcip`). `norm` keeps its model side.
void full_forward(TRUN& r, std::span<double> model, TNORM& norm, bool refresh_dcip) {
  r.InvMode = 0;
  log_message(eminv::full_forward_message(r.DType1, r.Is2D1));
  forward(r, r.TrialFwd, model, false);
  MCALCFIELDS::check_finite_response(data_rows(r.TrialFwd, r), r.Ite);
  if (refresh_dcip) {
    MEMSTD::MAKEDATACOV(r.Cd, r.NRows, O::LogData, O::LogDepth);
    MEMSTD::MAKEPARCOV(r.Cm, model, r.NPar, O::LogModel, r.Ite);
    model_space(model, 0);
    MEMSTD::NORMMODEL(model, r.Apriori, r.Cm, norm, O::LogModel, r.NPar, MMODEL::Mod->FocusOnUpdate,
                      O::IRLSType);
    model_space(model, 1);
    MEMSTD::MAKEB(model, r.NPar, O::LogModel);
    O::MaxStep = MIPSTD::SavedMaxStep;
    O::DampInit = MIPSTD::SavedDampInit;
  }
  data_norm(r, r.TrialFwd, norm, 1);
  MNORM::CALCTOTALNORM(norm);
}

bool dcip_2d(const TRUN& r) { return r.DType1 == MDATA::kDTypeDCIP && r.Is2D1; }

// The full response of the current model replaces its approximate one in
// FwrData; `norm` gets the data side of it (full_forward).
void current_full_response(TRUN& r, TNORM& norm) {
  full_forward(r, r.Model, norm, dcip_2d(r));
  std::copy(r.TrialFwd.begin(), r.TrialFwd.end(), fwd_data(r).begin());
}

// `shown` on the screen, and the current model, response and norm saved as
// iteration `ite`.
void show_and_save(TRUN& r, TNORM& shown, int ite) {
  MWRITE2SCREEN::WRITE2SCREEN(shown);
  save_current(r, *r.CurNorm, fwd_data(r), ite);
}

// Rule 6: the approximate forward stage ends after the accepted step of
// iteration NApproxFor; the current model's full response replaces the
// approximate one, with its norm.
void end_approximate_forward(TRUN& r) {
  current_full_response(r, *r.TrialNorm);
  MNORM::MCOPYNORM(*r.CurNorm, *r.TrialNorm);
  show_and_save(r, *r.TrialNorm, r.Ite);
}

// Rule 8: a stop ends the approximations; an approximate forward stage ends
// with the full response of the trial (which is then accepted), or of the
// current model when the trial's norm rose (the current model is kept).
void end_approximations_at_stop(TRUN& r) {
  r.ApproxEnded = true;
  r.InvMode = 0;
  r.StopIte = O::EndFull == 0;
  if (!r.Approx.Fwd || r.Hem2D) return;
  if (r.TrialNorm->Total > r.CurNorm->Total) {
    current_full_response(r, *r.CurNorm);
    r.ForceReject = true;
    return;
  }
  full_forward(r, r.Trial, *r.TrialNorm, dcip_2d(r));
  MNORM::MCOPYNORM(*r.CurNorm, *r.TrialNorm);
  MWRITE2SCREEN::WRITE2SCREEN(*r.TrialNorm);
}

// Step 10 after a step loop that ended with StopIte set.
void stop_handling(TRUN& r) {
  eminv::TSTOPSTATE s{r.StopIte, r.InvMode, O::NIteAlt, O::NIteAng};
  eminv::stop_overrides(s, r.FullJacobian, r.TrialNorm->Data, MDATA::Dat.HasAltPar, MDATA::Dat.HasAngPar,
                        r.Ite);
  r.StopIte = s.StopIte;
  r.InvMode = s.InvMode;
  O::NIteAlt = s.NIteAlt;
  O::NIteAng = s.NIteAng;
  if (r.StopIte && r.Hem2D) {
    log_line(ffmt::list_item("CurrentStage") + ffmt::list_item(r.Stages.Current));
    eminv::hem_stop_rule(r.Stages, r.StopIte, r.InvMode);
  }
  if (r.StopIte && eminv::stop_ends_approximations(r.Approx)) end_approximations_at_stop(r);

  if (!r.ForceReject && r.CurNorm->Total >= r.TrialNorm->Total) {
    take_trial(r);
    return;
  }
  r.ForceReject = false;
  log_line("   Model not updated, norm increased (Rejected total norm : " +
           ffmt::F(std::min(999.9999, r.TrialNorm->Total), 10, 4) + ")");
  if (SheetModelling) restore_sheet_parameters();
  show_and_save(r, *r.CurNorm, r.Ite);
}

void per_iteration_result_file(TRUN& r);
void end_open_approximations(TRUN& r);

void iterate(TRUN& r, int iterations) {
  for (r.Ite = 1; r.Ite <= iterations; ++r.Ite) {
    const double start = omp_get_wtime();  // wall-clock start of the iteration (s)
    log_line("");
    log_line("-> Iteration #" + ffmt::I(r.Ite, 3));
    const MMODEL::TMOD& mod = *MMODEL::Mod;
    if (O::LogModel == 1 || mod.FocusVertOrHoriz || MVOXELVARIABLES::VoxelReweightedConstraints)
      MEMSTD::MAKEB(r.Model, r.NPar, O::LogModel);
    approximate_stage_flags(r);
    jacobian(r);
    step_loop(r);
    if (r.Approx.Fwd && r.Ite == O::NApproxFor && !r.StopIte) end_approximate_forward(r);
    if (r.StopIte) stop_handling(r);
    else if (r.Ite == iterations && r.Ite != O::NApproxFor) end_open_approximations(r);

    const double elapsed = omp_get_wtime() - start;
    log_line("-> Iteration time: " + ffmt::F(elapsed, 8, 2) + " s");
    // The iteration log carries the kept model's norms: after a rejected trial
    // that is the model of the previous iteration, not the trial.
    if (O::OutputGen != 0) MWRITE2SCREEN::WRITESHORTLOGINFO(stored_norm(r.Ite), r.Ite, elapsed);
    if (r.StopIte) return;
    if (O::EmoWriteIte == 1) per_iteration_result_file(r);
    if (r.Hem2D) eminv::hem_stage_update(r.Stages, r.Ite, O::NApproxFor, O::NApproxDeriv);
  }
}

// An approximate forward stage still on when the iteration bound ended the run:
// the current model's full response and norm replace the approximate ones.
void end_open_approximations(TRUN& r) {
  if (!r.Approx.Fwd || r.ApproxEnded || r.Hem2D) return;
  r.ApproxEnded = true;
  current_full_response(r, *r.CurNorm);
  show_and_save(r, *r.CurNorm, r.Ite);
}

// ---- result files --------------------------------------------------------------

std::string result_name(const char* ext) { return NEWEXT1(trimmed(MMODEL::Mod->ModelFile), ext); }

void per_iteration_result_file(TRUN& r) {
  const int doi = O::DOI;
  O::DOI = 0;
  const int n = NANALYSISVALUES(r.NPar);
  if (n == 0) MERROR::FATALEXIT("Modeltype not implemented. Eminv - NAnalysisPar", 1);
  // No analysis runs for the per-iteration file: its values carry the marker
  // of a value not computed, 1000, as the final file's do.
  const std::vector<double> not_computed(static_cast<std::size_t>(n), 1000.0);
  MSAVEOUTPUT::SAVEVARIANCESC(not_computed, n);
  MSAVEOUTPUT::SAVEVARIANCESUC(not_computed, n);
  const std::string name = result_name(".ems");
  observed_space(r, 1);
  writeemo(name);
  observed_space(r, 0);
  O::DOI = doi;
}

void final_analysis(TRUN& r, int nite) {
  observed_space(r, 1);
  if (nite != 0) MSMAT::SMATDESTROY(MINVERS::spNormal);
  log_line("");
  log_line("-> Analysis");
  if (nite == 0) O::ReUseG = 0;
  calcmodelanalysis(r);
  // The result file pairs the inverted model with its own analysis: it is
  // written before a sampler, whose refreshes analyse the chain's states.
  writeemo(result_name(".emo"));
  if (O::MCMCType > 0) {
    // The depth of investigation of the result file builds its own matrix in
    // the Jacobian's container; the sampler's analyses compute G anew.
    MSMAT::SMATDESTROY(MMAKEG::G);
    MSMAT::SMATCREATE(MMAKEG::G, r.NRows, r.NPar, "G");
    O::ReUseG = 0;
    O::CalcAnalysis = 1;
    O::CoupledAnalysisType = 0;
    O::OutputCov = 0;
    // The sampler works in the inversion's model space: a run without
    // iterations converts the a-priori model as the loop would have.
    if (nite == 0) apriori_to_inversion_space(r);
    std::vector<double> chain(r.Model.begin(), r.Model.end());
    MMCMC::DOMCMC(chain, r.Apriori, r.Cm, r.NPar, r.Cd, r.NData, r.NDepthRows, r.RowBlocks, r.Ite,
                  fwd_data(r), {r.Calc});
  }
  if (O::OutputCov > 0) writeemm();
}

void run(TRUN& r) {
  // Sampler settings that would fail only after the inversion.
  if (O::MCMCType < 0 || O::MCMCType > 6) MERROR::FATALEXIT("MCMCType must lie between 0 and 6.", 1);
  if (O::MCMCType > 0 && O::MCMCNoUpdateProps < 1)
    MERROR::FATALEXIT("MCMCNoUpdateProps must be at least 1.", 1);
  if (O::MCMCType > 0 && O::CalcAnalysis < 1)
    MERROR::FATALEXIT("Model analysis must be calculated for thisMCMC type.", 1);
  classify(r);
  if (const std::string doi = eminv::adjust_run_settings(r.DType1, r.Is2D1, NIte); !doi.empty()) {
    units::write_line(units::kConsole, doi);
    if (MERROR::LogUnit != units::kConsole) log_line(doi);
  }
  const eminv::TNITEPLAN plan = eminv::nite_plan(NIte);
  set_sizes(r);
  allocate(r);

  // The count the full regions run with (the set-up resolves 0 and -99 of
  // NCPUs), the configured one before the set-up ran.
  // The offload threads (NXeonPhis) run beside them and count in the total.
  const int threads = MPARALLEL::NCPU > 0 ? MPARALLEL::NCPU : O::NCPUs;
  const int total = eminv::run_thread_total(threads, O::NXeonPhis, MMODEL::Mod->NModels,
                                            MPARALLEL::UseNested == 1);
  units::write_line(MERROR::LogUnit, "-> Number of threads set to " + ffmt::I(total, 3) +
                                         (total != threads ? " (offload threads included)" : ""));
  if ((O::NApproxDeriv > 0 || O::NApproxFor > 0) && MDATA::Dat.HasTEM == 1) {
    log_line("-> Initialization for Fast Approx. Modeling");
    FASTAPPROXTEM::FASTAPPROXINIT();
  }
  r.FirstCall = 1;
  if (O::NApproxFor > 0) r.Approx.Fwd = true;
  if (r.Hem2D) r.Approx = eminv::hem_stage_start(r.Stages, O::NApproxFor, O::NApproxDeriv);
  // The start model moves into its bounds before its first forward, so that the
  // iteration-0 row of the result files shows one model: its parameters, its
  // forward response and its norms (voxel runs clamp after the forward).
  if (!plan.ForwardOnly) r.StartClamped = clamp_start_model(r.Model);
  log_message(eminv::forward_message(true, r.Approx.Fwd, MDATA::Dat.HasTEM, r.DType1, r.Is2D1));
  // Rows 1 .. NData only: the depth rows exist once the pseudo-data are added.
  const std::span<double> first(MEMINV::FwrData.data(), static_cast<std::size_t>(r.NData));
  forward(r, first, r.Model, r.Approx.Fwd);
  MCALCFIELDS::check_finite_response(first, plan.ForwardOnly ? -1 : 0);
  r.FirstCall = 0;

  if (plan.ForwardFiles) MOUTPUTTHEODATA::WRITETHEODATA();
  if (plan.ForwardOnly) return;
  // The DOI of the final result file refuses its settings only then: check
  // them before the inversion runs.
  if (O::DOI == 1 && !MVOXELVARIABLES::VoxelMode) check_doi_settings();

  covariances(r, plan.Iterations > 0);
  iteration0_norms(r);
  if (plan.Iterations > 0) {
    apriori_to_inversion_space(r);
    if (O::OutputGen != 0) MWRITE2SCREEN::WRITESHORTLOGINFO(stored_norm(0), 0, 0.0);
    // The loop's count of approximate-derivative iterations (the set-up above
    // takes the configured one).
    O::NApproxDeriv = eminv::approx_deriv_count(O::NApproxDeriv, r.DType1, r.Is2D1);
    r.NIterations = plan.Iterations;
    iterate(r, plan.Iterations);
  } else {
    NIte = 0;
  }
  final_analysis(r, NIte);
}

}  // namespace

void EMINV() { EMINV(nullptr); }

void EMINV(MCALCFIELDS::TCALCFIELDSFN Calc) {
  TRUN r;
  r.Calc = Calc;
  run(r);
}
