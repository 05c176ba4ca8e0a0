// Forward response of the model set: the loop over models (FORWARDRESP) and
// the dispatch of one model's data sets by data type (CALCFIELDS).
#include "job/mcalcfields.hpp"

#include <omp.h>

#include <cmath>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/out_of_memory.hpp"
#include "driver/run_flags.hpp"
#include "driver/units.hpp"
#include "driver/voxel_hooks.hpp"
#include "electrical/calcdcip2d.hpp"
#include "electrical/calcsip2d.hpp"
#include "electrical/dc_forward.hpp"
#include "electrical/dcip_forward.hpp"
#include "forward/fem/fem_response.hpp"
#include "forward/fem/hem_response.hpp"
#include "forward/fem/mt_response.hpp"
#include "forward/fem/source_state.hpp"
#include "forward/kernels/resp2_laplace.hpp"
#include "forward/tem/calctem.hpp"
#include "forward/transforms/mhankfilt.hpp"
#include "job/2d_hem/mcalcfields2dhem.hpp"
#include "job/mcalcfields_passes.hpp"
#include "model/mdata.hpp"
#include "mrs/calcfieldsmrs.hpp"
#include "sheets/calctemsheets.hpp"
#include "sheets/initfrequencysheetresponse.hpp"
#include "sheets/initfrequencysheetsampling.hpp"
#include "sheets/varbasicfunsheetmodeling.hpp"
#include "swd/calcfieldsswd.hpp"

namespace MCALCFIELDS {

// Plain globals shared by all threads: prepare_sheet_responses reads SheetFreqRespReady inside
// parallel regions, so a change of either flag belongs outside them.
bool SheetPrePass = false;
bool SheetFreqRespReady = false;

namespace {

constexpr const char* kInSubroutine = ". Fatal error in subroutine Calcfields";

// A method whose area this build does not hold yet.
[[noreturn]] void method_unavailable(const char* name, int iSet) {
  MERROR::FATALEXIT(std::string("Forward routine ") + name + " is not available in this run; data set " +
                    ffmt::I(iSet, 5) + " cannot be computed.");
}

// The direct call of one data set's method.
void call_method(const detail::TMETHODCALL& c) {
  // The argument lists differ on purpose: CALCTEMSHEETS gets a literal 0 where the others get
  // NPar, CALCMRS alone gets the perturbed parameter, and the two section methods get no set
  // number because one call covers the whole section. The NotImplemented case has no return of its
  // own and relies on its call ending the run; otherwise control would run on into CALCTEM.
  switch (c.Method) {
    case TMETHOD::NotImplemented: detail::data_type_not_implemented();
    case TMETHOD::CALCTEM:
      MCALCFIELDSTEM::CALCTEM(c.Fwr, c.Model, c.NData, c.NPar, c.iSet, c.Approximate, c.FreeTEMWork);
      return;
    case TMETHOD::CALCFEM: CALCFEM(c.Fwr, c.Model, c.NData, c.NPar, c.iSet, c.InitFlag); return;
    case TMETHOD::CALCHEM: CALCHEM(c.Fwr, c.Model, c.NData, c.NPar, c.iSet, c.Work); return;
    case TMETHOD::CALCMTD: CALCMTD(c.Fwr, c.Model, c.NData, c.NPar, c.iSet, c.InitFlag); return;
    case TMETHOD::CALCMRS:
      CALCMRS(c.Fwr, c.Model, c.NData, c.NPar, c.iSet, c.InitFlag, c.PerturbedPar);
      return;
    case TMETHOD::CALCDCP: CALCDCP(c.Fwr, c.Model, c.NData, c.NPar, c.iSet, c.InitFlag); return;
    case TMETHOD::CALCDCPSUB: CALCDCPSUB(c.Fwr, c.Model, c.NData, c.NPar, c.iSet, c.InitFlag); return;
    case TMETHOD::CALCDCPCYL: CALCDCPCYL(c.Fwr, c.Model, c.NData, c.NPar, c.iSet, c.InitFlag); return;
    case TMETHOD::CALCDCIP:
      CALCDCIP(c.Fwr, c.Model, c.NData, c.NPar, c.iSet, c.InitFlag, c.FirstSet, c.LastSet);
      return;
    case TMETHOD::CALCSIP1D:
      CALCSIP1D(c.Fwr, c.Model, c.NData, c.NPar, c.iSet, c.InitFlag, c.FirstSet, c.LastSet);
      return;
    case TMETHOD::CALCSWD: MCALCFIELDSSWD::CALCSWD(c.Fwr, c.Model, c.NData, c.NPar, c.iSet); return;
    case TMETHOD::CALCDCIP2D: CALCDCIP2D(c.Fwr, c.Model, c.NData, c.NPar, c.Approximate); return;
    case TMETHOD::CALCSIP2D: CALCSIP2D(c.Fwr, c.Model, c.NData, c.NPar, c.Approximate); return;
    case TMETHOD::CALCTEMSHEETS:
      CALCFIELDSTEMSHEETS::CALCTEMSHEETS(c.Fwr, c.Model, c.NData, 0, c.iSet, c.Work);
      return;
    // A method added to TMETHOD without a case here ends the run with its name and the set number
    // instead of leaving Fwr unfilled.
    default: method_unavailable(method_name(c.Method), c.iSet);
  }
}

}  // namespace

// Swapping with an empty vector gives the memory back, which clear() would not do. The ready flag
// falls for either choice of chains, so the next forward response has to initiate again even when
// only the Jacobian's chains were freed.
void free_sheet_responses(bool Jacobian) {
  namespace V = VARBASICFUNSHEETMODELING;
  std::vector<V::TFIELDCHAIN>& chains = Jacobian ? V::FieldChainsJac : V::FieldChainsFwd;
  V::CLEANELEMENTSMATRICES(Jacobian ? V::CouplingChainJac : V::CouplingChainFwd);
  for (V::TFIELDCHAIN& c : chains) V::CLEANFIELDCHAIN(c);
  std::vector<V::TFIELDCHAIN>().swap(chains);
  SheetFreqRespReady = false;
}

// The parameters are updated first because the next initiation works from them. Resetting
// SheetJacobianChains directs that initiation to the forward chains, the same ones that are freed
// here; the Jacobian's chains are left as they are.
void new_sheet_model(std::span<const double> Model, int DType1) {
  if (SheetModelling) INITFREQUENCYSHEETRESPONSE::UPDATESHEETPARAM(Model);
  if (DType1 == MDATA::kDTypeSheetTEM || SheetModelling) {
    VARBASICFUNSHEETMODELING::SheetJacobianChains = false;
    free_sheet_responses(false);
  }
}

// Is2D is tested before the source type, so a two-dimensional DC set goes to CALCDCIP2D whatever
// its SType. In one dimension SType 22 gives CALCDCP, 24 CALCDCPSUB, and 26 NotImplemented. For
// TEM, FEM, MT, SWD, HEM, sheet and MRS sets Is2D has no influence.
TMETHOD choose_method(int DType, int SType, bool Is2D) {
  switch (DType) {
    case MDATA::kDTypeTEM: return TMETHOD::CALCTEM;
    case MDATA::kDTypeFEM: return TMETHOD::CALCFEM;
    case MDATA::kDTypeDC:
      if (Is2D) return TMETHOD::CALCDCIP2D;
      if (SType >= 20 && SType <= 23) return TMETHOD::CALCDCP;
      if (SType == 24) return TMETHOD::CALCDCPSUB;
      if (SType == 25) return TMETHOD::CALCDCPCYL;
      return TMETHOD::NotImplemented;
    case MDATA::kDTypeMT: return TMETHOD::CALCMTD;
    case MDATA::kDTypeSWD: return TMETHOD::CALCSWD;
    case MDATA::kDTypeHEM: return TMETHOD::CALCHEM;
    case MDATA::kDTypeSheetTEM: return TMETHOD::CALCTEMSHEETS;
    case MDATA::kDTypeDCIP: return Is2D ? TMETHOD::CALCDCIP2D : TMETHOD::CALCDCIP;
    case MDATA::kDTypeMRS: return TMETHOD::CALCMRS;
    case MDATA::kDTypeSIP: return Is2D ? TMETHOD::CALCSIP2D : TMETHOD::CALCSIP1D;
    default: return TMETHOD::NotImplemented;
  }
}

const char* method_name(TMETHOD m) {
  switch (m) {
    case TMETHOD::NotImplemented: return "none";
    case TMETHOD::CALCTEM: return "CALCTEM";
    case TMETHOD::CALCFEM: return "CALCFEM";
    case TMETHOD::CALCDCP: return "CALCDCP";
    case TMETHOD::CALCDCPSUB: return "CALCDCPSUB";
    case TMETHOD::CALCDCPCYL: return "CALCDCPCYL";
    case TMETHOD::CALCDCIP2D: return "CALCDCIP2D";
    case TMETHOD::CALCMTD: return "CALCMTD";
    case TMETHOD::CALCSWD: return "CALCSWD";
    case TMETHOD::CALCHEM: return "CALCHEM";
    case TMETHOD::CALCTEMSHEETS: return "CALCTEMSHEETS";
    case TMETHOD::CALCDCIP: return "CALCDCIP";
    case TMETHOD::CALCMRS: return "CALCMRS";
    case TMETHOD::CALCSIP2D: return "CALCSIP2D";
    case TMETHOD::CALCSIP1D: return "CALCSIP1D";
  }
  // Reached only by a value that is no enumerator. Without a default in the switch, a compiler can
  // warn when a new method has no name.
  return "none";
}

namespace detail {

// Points model descriptors at the caller's parameters, in one of two layouts: Model holds either
// the parameters of all models, sliced by ParOffset, or those of model MSet alone. Model types of
// the old kind need no upload and return at once.
void upload_models(std::span<const double> Model, int MSet) {
  MMODEL::TMOD& mod = *MMODEL::Mod;
  if (MTMODID::MTMODIDOLDTYPE(mod.ID[static_cast<std::size_t>(MSet - 1)].ModType)) return;
  // The slice of parameters p..p+n−1 (1-based) of Model; none when Model is shorter.
  auto upload = [&](int m, int p, int n) {
    MTMODID::TMODIDEXTENDED& id = mod.ID[static_cast<std::size_t>(m - 1)];
    // The sign tests come first because a negative sum cast to size_t would become huge. With p =
    // 4 and n = 3 the slice ends at 3 + 3 = 6, so a Model of 6 values is accepted and one of 5
    // ends the run. The short-circuit below keeps a pointer outside Model from being formed.
    const bool inside = p >= 1 && n >= 0 && static_cast<std::size_t>(p - 1 + n) <= Model.size();
    if (!inside || !MTMODID::MTMODIDUPLOAD(id, Model.data() + (p - 1), n)) {
      MERROR::FATALEXIT("Error in UpLoading the model in the Mod%ID(MSet)%Model, MSet = " + ffmt::I(m, 5) +
                        " MType = " + ffmt::I(id.ModType, 3) + kInSubroutine);
    }
  };
  if (first_set_is({MDATA::kDTypeDC, MDATA::kDTypeDCIP, MDATA::kDTypeSIP})) {
    for (int m = 1; m <= mod.NModels; ++m) {
      const MTMODID::TMODIDEXTENDED& id = mod.ID[static_cast<std::size_t>(m - 1)];
      upload(m, id.ParOffset, id.NPar);
    }
  } else {
    // Model starts at this model's own first parameter here, hence position 1 and not ParOffset,
    // which counts within the vector of all models.
    upload(MSet, 1, mod.ID[static_cast<std::size_t>(MSet - 1)].NPar);
  }
}

void prepare_sheet_responses(int MSet, int FirstSet, int LastSet, std::span<const double> Model) {
  // The range test must stay first: an empty range may have no valid FirstSet to index with.
  const bool first_is_sheet = FirstSet <= LastSet &&
                              MDATA::Dat.DataSet[static_cast<std::size_t>(FirstSet - 1)].DType ==
                                  MDATA::kDTypeSheetTEM;
  // Leaving here when the responses are ready is what lets threads of a parallel region pass; only
  // a call that would really have to initiate reaches the fatal check below.
  if (!(first_is_sheet || SheetModelling) || SheetFreqRespReady) return;
  // An initiation rebuilds the shared source records and chains: never while
  // other threads read them.
  if (omp_in_parallel())
    MERROR::FATALEXIT("Sheet responses of data set " + ffmt::I(FirstSet, 5) +
                      " are not ready. Please report this problem");
  const double t0 = omp_get_wtime();
  initiate_sheet_responses(MSet, FirstSet, LastSet, Model);
  units::write_line(units::kConsole,
                    ffmt::list_item("calcfield InitiateFreq timer:") + ffmt::list_item(omp_get_wtime() - t0));
  // Set only after the initiation has returned, so the flag never announces half-filled chains.
  SheetFreqRespReady = true;
}

// Fills the chains but leaves SheetFreqRespReady to the caller, since one caller initiates several
// models before it may raise the flag. The Jacobian switch is read once, so field chains and
// coupling chain belong to the same side.
void initiate_sheet_responses(int MSet, int FirstSet, int LastSet, std::span<const double> Model) {
  namespace V = VARBASICFUNSHEETMODELING;
  const bool jac = V::SheetJacobianChains;
  const std::vector<double> copy(Model.begin(), Model.end());
  INITFREQUENCYSHEETRESPONSE::INITIATEFREQURESPSHEET(
      MSet, FirstSet, LastSet, static_cast<int>(copy.size()), copy, OrgConValues::FDenseCSHigh,
      jac ? V::FieldChainsJac : V::FieldChainsFwd, jac ? V::CouplingChainJac : V::CouplingChainFwd);
}

// Does the initiation while still on one thread, because prepare_sheet_responses refuses to do it
// inside a parallel region. With SheetModelling one call spans the sets of all models and takes
// the whole Model; otherwise each model whose first set is a sheet set gets a call with its own
// slice.
void sheet_responses_before_regions(std::span<const double> Model) {
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  if (SheetFreqRespReady || mod.NModels < 1) return;
  if (SheetModelling) {
    // The flag stays false on this way out, so the Jacobian's chains are not reported as ready by
    // a forward call.
    if (VARBASICFUNSHEETMODELING::SheetJacobianChains) return;
    initiate_sheet_responses(1, mod.ID.front().FirstSet,
                             mod.ID[static_cast<std::size_t>(mod.NModels - 1)].LastSet, Model);
  } else {
    for (int m = 1; m <= mod.NModels; ++m) {
      const MTMODID::TMODIDEXTENDED& id = mod.ID[static_cast<std::size_t>(m - 1)];
      // The empty-range test guards the index in the second condition.
      if (id.FirstSet > id.LastSet ||
          MDATA::Dat.DataSet[static_cast<std::size_t>(id.FirstSet - 1)].DType != MDATA::kDTypeSheetTEM)
        continue;
      // Checked before subspan, whose behaviour is undefined beyond the end: ParOffset 6 with NPar
      // 5 needs 5 + 5 = 10 values.
      if (static_cast<std::size_t>(id.ParOffset - 1 + id.NPar) > Model.size()) model_outside_vectors(m);
      initiate_sheet_responses(
          m, id.FirstSet, id.LastSet,
          Model.subspan(static_cast<std::size_t>(id.ParOffset - 1), static_cast<std::size_t>(id.NPar)));
    }
  }
  SheetFreqRespReady = true;
}

void data_type_not_implemented() {
  MERROR::FATALEXIT(std::string("Data type not implemented. Please report this problem") + kInSubroutine);
}

void forward_vector_too_short(std::size_t size, int iSet) {
  MERROR::FATALEXIT("Forward vector of " + std::to_string(size) + " values is too short for data set " +
                    ffmt::I(iSet, 5) + ". Please report this problem" + kInSubroutine);
}

void method_failed(TMETHOD method, int iSet, const char* what) {
  MERROR::FATALEXIT(std::string("Forward routine ") + method_name(method) + " failed on data set " +
                    ffmt::I(iSet, 5) + " (" + what + ")" + kInSubroutine);
}

void method_out_of_memory(TMETHOD method, int iSet) {
  out_of_memory::exit("computing the forward response of data set " + std::to_string(iSet) + " (" +
                      method_name(method) + ")");
}

void model_outside_vectors(int m) {
  MERROR::FATALEXIT("The parameters or data of model " + ffmt::I(m, 5) +
                    " lie outside the model or forward vector. Please report this problem");
}

bool set_model_is_2d(int i) {
  const int m = MDATA::Dat.SetModel(1, i);
  return MMODEL::Mod->ID[static_cast<std::size_t>(m - 1)].Is2D;
}

// The source type is stored as a floating-point number; rounding keeps a stored 23.9999 at 24,
// where truncation would give 23 and so another DC method.
int set_source_type(int i) { return static_cast<int>(std::lround(MDATA::Dat.SetPar(1, i))); }

// Decides whether the sets of this range share cached TEM responses, and returns the decision. A
// first loop looks for a set that calls for the cache, a second withdraws it if the sets differ
// too much. Except for model type 6, the first set cannot switch it on, so a range of one set
// normally runs without it.
bool begin_tem_response_cache(int FirstSet, int LastSet) {
  const MDATA::TDAT& dat = MDATA::Dat;
  auto qualifies = [](int s) { return s == 1 || s == 2 || s == 3 || s == 7 || s == 31 || s == 72; };
  bool on = false;
  for (int i = FirstSet; i <= LastSet; ++i) {
    const int dtype = dat.DataSet[static_cast<std::size_t>(i - 1)].DType, s = set_source_type(i);
    if (dtype == MDATA::kDTypeSheetTEM && qualifies(s) && i != FirstSet) on = true;
    if (dtype == MDATA::kDTypeTEM && !on && qualifies(s)) {
      const int mtype = dat.SetModel(2, i);
      if (mtype == 6 && std::lround(dat.SetPar(20, i)) == 8) on = true;
      if (mtype == 8 && i != FirstSet) on = true;
    }
  }
  // A sheet set in first place waives this comparison. Otherwise rows 10 to 15 of every set must
  // match the first set: 5.00 against 5.02 switches the cache off. The limit is the
  // single-precision 0.01, about 0.0099999998 as a double.
  if (on && FirstSet <= LastSet &&
      dat.DataSet[static_cast<std::size_t>(FirstSet - 1)].DType != MDATA::kDTypeSheetTEM)
    for (int i = FirstSet; i <= LastSet && on; ++i)
      for (int r = 10; r <= 15; ++r)
        if (std::abs(dat.SetPar(r, i) - dat.SetPar(r, FirstSet)) > static_cast<double>(0.01f)) on = false;
  TTEMRESPCACHE& cache = SourceState().TEMRespCache;
  // Emptied before it becomes active, so responses of an earlier model cannot be taken for those
  // of this one.
  if (on) cache.clear();
  cache.Active = on;
  return on;
}

void end_tem_response_cache() {
  TTEMRESPCACHE& cache = SourceState().TEMRespCache;
  cache.clear();
  cache.Active = false;
}

void initialise_transforms() {
  RESP2_LAPLACE::RESP2_LAPLACE_INIT(12);
  MHANKFILT::INITHANKELFILTERS();
}

// Looks at every set of every model, unlike prepare_sheet_responses, which tests only the first
// set of its range. A model with FirstSet above LastSet adds nothing.
bool any_sheet_set() {
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  for (const MTMODID::TMODIDEXTENDED& id : mod.ID) {
    for (int i = id.FirstSet; i <= id.LastSet; ++i)
      if (MDATA::Dat.DataSet[static_cast<std::size_t>(i - 1)].DType == MDATA::kDTypeSheetTEM) return true;
  }
  return false;
}

// The rate counts models, not data: 50 models in 0.25 s give 200.00 responses/s.
void write_timing_line(double dt, int nmod) {
  units::write_line(MERROR::LogUnit, " - computation time: " + ffmt::F(dt, 8, 2) + " s; rate: " +
                                         ffmt::F(static_cast<double>(nmod) / dt, 8, 2) + " responses/s");
}

}  // namespace detail

// The sequence of steps lives in detail::calcfields; call_method is handed in as the step that
// runs the chosen method.
void CALCFIELDS(std::span<double> Fwr, std::span<const double> Model, int& NDataFwr, int NPar, int MSet,
                int FirstSet, int LastSet, int PerturbedPar, int& InitFlag, bool HighAccuracy,
                bool Approximate, bool FreeTEMWork) {
  detail::calcfields(Fwr, Model, NDataFwr, NPar, MSet, FirstSet, LastSet, PerturbedPar, InitFlag,
                     HighAccuracy, Approximate, FreeTEMWork, call_method);
}

void FORWARDRESP(std::span<double> Fwr, std::span<const double> Model, int NDataT, int NPar, int& Aux,
                 bool Approximate) {
  // Done before any branch, so the voxel engine and the two-dimensional HEM forward find the
  // transforms set up as well.
  detail::initialise_transforms();
  if (MVOXELVARIABLES::VoxelMode) {
    voxel_hook(VoxelHooks.MVOXELFORWARDRESP, "MVOXELFORWARDRESP")(Fwr, Model, NDataT, NPar, Aux, Approximate);
    return;
  }
  // An approximate HEM response skips this branch and takes the general path below.
  if (!Approximate && detail::first_set_is({MDATA::kDTypeHEM})) {
    MCALCFIELDS2DHEM::MAKE2DHEMFWR(Fwr, Model, NDataT, NPar);
    return;
  }
  FORWARDRESP(Fwr, Model, NDataT, NPar, Aux, Approximate, CALCFIELDS);
}

// Does not set up the transforms: a caller that passes a Calc needing them must have called
// initialise_transforms. The lambda captures the span, not the values, so Model must stay alive
// during the call; it ignores its two arguments.
void FORWARDRESP(std::span<double> Fwr, std::span<const double> Model, int, int NPar, int&, bool Approximate,
                 TCALCFIELDSFN Calc) {
  detail::one_dimensional_path(Fwr, Model, NPar, Approximate, Calc,
                               [Model](int, int) { detail::sheet_responses_before_regions(Model); });
}

}  // namespace MCALCFIELDS
