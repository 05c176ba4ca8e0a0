// The loops of the forward response, written once over the routine that
// computes one model (FORWARDRESP passes CALCFIELDS) and the routine that calls
// one data set's method (CALCFIELDS passes its direct calls), so that the
// thread split, the packing and the store-or-add rules are one piece of code.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <new>
#include <span>
#include <vector>

#include "driver/clocks.hpp"
#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/run_flags.hpp"
#include "forward/transforms/cosine_sine.hpp"
#include "job/mcalcfields.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"
#include "offload/moffload.hpp"

namespace MCALCFIELDS::detail {

// One data set's call, with the arguments the methods take.
struct TMETHODCALL {
  TMETHOD Method;
  std::span<double> Fwr;          // the set's values (a section: the whole vector)
  std::span<const double> Model;  // parameters of the model (a section: of all models)
  int NData;                      // the set's data count (a section: NDataFwr)
  int NPar;
  int iSet;
  int FirstSet, LastSet;  // range of the CALCFIELDS call
  int PerturbedPar;
  int& InitFlag;  // the set's private copy (SIP 1D: the caller's)
  int& Work;      // work integer of CALCHEM and CALCTEMSHEETS
  bool Approximate;
  bool FreeTEMWork;
};

// Attaches the model(s) of the call to their descriptors (fatal when refused).
void upload_models(std::span<const double> Model, int MSet);
// Fills the thin-sheet frequency responses of FirstSet..LastSet from the model's
// parameters Model when the range needs them and they are not ready: outside a
// parallel region only (inside one it ends the run).
void prepare_sheet_responses(int MSet, int FirstSet, int LastSet, std::span<const double> Model);
// The initiation of the sheet responses of FirstSet..LastSet from Model (into
// the Jacobian chains while they are in use).
void initiate_sheet_responses(int MSet, int FirstSet, int LastSet, std::span<const double> Model);
// Before FORWARDRESP's regions, while the sheet responses are not ready: the
// variable background once over all data sets with the global vector Model,
// else once per model whose first data set is of data type 9; then ready.
void sheet_responses_before_regions(std::span<const double> Model);
[[noreturn]] void data_type_not_implemented();
[[noreturn]] void forward_vector_too_short(std::size_t size, int iSet);
// A method let the exception `what` out while computing data set iSet.
[[noreturn]] void method_failed(TMETHOD method, int iSet, const char* what);
// "Not enough memory while computing the forward response of data set <i>
// (<method>). Model file: <name>".
[[noreturn]] void method_out_of_memory(TMETHOD method, int iSet);
// Model m's parameters or data lie beyond the model or forward vector.
[[noreturn]] void model_outside_vectors(int m);
// The tables of the transforms that every forward call initialises first.
void initialise_transforms();
// Some data set of the run is of data type 9.
bool any_sheet_set();
// " - computation time: " dt " s; rate: " nmod/dt " responses/s" to the log.
void write_timing_line(double dt, int nmod);
// Is2D of the model of data set i.
bool set_model_is_2d(int i);
// Source type of data set i (SetPar row 1, rounded).
int set_source_type(int i);
// Switches the thread's shared TEM response cache on (cleared) when the transient
// sets FirstSet..LastSet share one source and receiver (see mcalcfields.hpp), else
// off; returns whether it is on.
bool begin_tem_response_cache(int FirstSet, int LastSet);
// Switches it off.
void end_tem_response_cache();

// `call` on one set. An exception out of a method (a size it cannot allocate)
// would end the process inside the parallel forward without log or ".err":
// it ends the run here, naming the method and the set. The test exit's own
// exception passes.
template <class CallFn>
void guarded_call(CallFn& call, const TMETHODCALL& c) {
  try {
    call(c);
  } catch (const MERROR::FatalError&) { throw; } catch (const std::bad_alloc&) {
    method_out_of_memory(c.Method, c.iSet);
  } catch (const std::exception& e) { method_failed(c.Method, c.iSet, e.what()); }
}

// The dispatch of CALCFIELDS over the sets FirstSet..LastSet; `call` is invoked
// with a TMETHODCALL per set that is not skipped.
template <class CallFn>
void dispatch_sets(std::span<double> Fwr, std::span<const double> Model, int& NDataFwr, int NPar,
                   int FirstSet, int LastSet, int PerturbedPar, int& InitFlag, bool HighAccuracy,
                   bool Approximate, bool FreeTEMWork, CallFn&& call) {
  const MDATA::TDAT& dat = MDATA::Dat;
  std::size_t off = 0;
  int work = 0;
  for (int i = FirstSet; i <= LastSet; ++i) {
    const int ndata = dat.DataSet[static_cast<std::size_t>(i - 1)].NData;
    const bool is2d = set_model_is_2d(i);
    if (ndata == 0 && !is2d) continue;
    const int dtype = SheetPrePass ? MDATA::kDTypeSheetTEM
                                   : dat.DataSet[static_cast<std::size_t>(i - 1)].DType;
    const TMETHOD method = choose_method(dtype, set_source_type(i), is2d);
    int init_copy = InitFlag;
    switch (method) {
      case TMETHOD::NotImplemented: data_type_not_implemented();
      case TMETHOD::CALCTEM:
        CSFilterDensity() = (Approximate || HighAccuracy) ? OrgConValues::FDenseCSHigh
                                                          : OrgConValues::FDenseCSLow;
        break;
      case TMETHOD::CALCTEMSHEETS: CSFilterDensity() = OrgConValues::FDenseCSHigh; break;
      case TMETHOD::CALCDCIP: CSFilterDensity() = OrgConValues::FDenseCSLow; break;
      default: break;
    }
    if (is_section_method(method)) {
      NDataFwr = dat.NDataT;
      if (Fwr.size() < static_cast<std::size_t>(std::max(NDataFwr, 0)))
        forward_vector_too_short(Fwr.size(), i);
      guarded_call(call, TMETHODCALL{method, Fwr, Model, NDataFwr, NPar, i, FirstSet, LastSet, PerturbedPar,
                                     init_copy, work, Approximate, FreeTEMWork});
    } else {
      if (off + static_cast<std::size_t>(ndata) > Fwr.size()) forward_vector_too_short(Fwr.size(), i);
      int& init = method == TMETHOD::CALCSIP1D ? InitFlag : init_copy;
      guarded_call(
          call, TMETHODCALL{method, Fwr.subspan(off, static_cast<std::size_t>(ndata)), Model, ndata, NPar, i,
                            FirstSet, LastSet, PerturbedPar, init, work, Approximate, FreeTEMWork});
    }
    off += static_cast<std::size_t>(std::max(dat.DataSet[static_cast<std::size_t>(i - 1)].NData, 0));
  }
}

// CALCFIELDS over `call` (see mcalcfields.hpp).
template <class CallFn>
void calcfields(std::span<double> Fwr, std::span<const double> Model, int& NDataFwr, int NPar, int MSet,
                int FirstSet, int LastSet, int PerturbedPar, int& InitFlag, bool HighAccuracy,
                bool Approximate, bool FreeTEMWork, CallFn&& call) {
  upload_models(Model, MSet);
  const bool cache = begin_tem_response_cache(FirstSet, LastSet);
  prepare_sheet_responses(MSet, FirstSet, LastSet, Model);
  dispatch_sets(Fwr, Model, NDataFwr, NPar, FirstSet, LastSet, PerturbedPar, InitFlag, HighAccuracy,
                Approximate, FreeTEMWork, call);
  if (cache) end_tem_response_cache();
}

// Data set 1 of type `dtype...` with a two-dimensional model 1.
inline bool first_set_is(std::initializer_list<int> dtypes) {
  const MDATA::TDAT& dat = MDATA::Dat;
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  if (dat.DataSet.empty() || mod.ID.empty() || !mod.ID[0].Is2D) return false;
  return std::find(dtypes.begin(), dtypes.end(), dat.DataSet[0].DType) != dtypes.end();
}

// One model, on the calling thread: its parameters copied into mwork, its data
// computed into fwork by `calc` (CALCFIELDS' arguments) and stored (or added)
// at the global position of its first set. The descriptor is detached from the
// work vector afterwards.
template <class CalcFn>
void model_step(int m, std::span<double> Fwr, std::span<const double> Model, bool adding, bool Approximate,
                std::vector<double>& fwork, std::vector<double>& mwork, CalcFn& calc) {
  MTMODID::TMODIDEXTENDED& id = MMODEL::Mod->ID[static_cast<std::size_t>(m - 1)];
  int ndata = MOFFLOAD::model_data_count(id);
  const int npar = id.NPar;
  const std::size_t f = ndata > 0
                            ? static_cast<std::size_t>(
                                  MDATA::Dat.DataSet[static_cast<std::size_t>(id.FirstSet - 1)].IDataFirst -
                                  1)
                            : 0;
  if (static_cast<std::size_t>(id.ParOffset - 1 + npar) > Model.size() ||
      f + static_cast<std::size_t>(ndata) > Fwr.size())
    model_outside_vectors(m);
  if (fwork.size() < static_cast<std::size_t>(ndata)) fwork.assign(static_cast<std::size_t>(ndata), 0.0);
  if (mwork.size() < static_cast<std::size_t>(npar)) mwork.assign(static_cast<std::size_t>(npar), 0.0);
  std::copy_n(Model.begin() + (id.ParOffset - 1), npar, mwork.begin());
  const std::span<double> out(fwork.data(), static_cast<std::size_t>(ndata));
  int init = 1;
  calc(out, std::span<const double>(mwork.data(), static_cast<std::size_t>(npar)), ndata, npar, m,
       id.FirstSet, id.LastSet, -1, init, true, Approximate, true);
  id.Model = MTMODID::TMODELVIEW{};
  if (out.empty()) return;
  double* dst = Fwr.data() + f;
  if (adding) {
    for (std::size_t k = 0; k < out.size(); ++k) dst[k] += out[k];
  } else {
    std::copy(out.begin(), out.end(), dst);
  }
}

// The models first..last, one per thread at a time (guided, chunk 1) when
// `fork`, else in order on the calling thread; fwd_capacity the forward work
// vector's first size.
template <class CalcFn>
void model_pass(int first, int last, bool fork, int fwd_capacity, std::span<double> Fwr,
                std::span<const double> Model, bool adding, bool Approximate, CalcFn& calc) {
#pragma omp parallel if (fork)
  {
    std::vector<double> fwork(static_cast<std::size_t>(std::max(fwd_capacity, 0)));
    std::vector<double> mwork(50);
#pragma omp for schedule(guided, 1)
    for (int m = first; m <= last; ++m) model_step(m, Fwr, Model, adding, Approximate, fwork, mwork, calc);
  }
}

// The one-dimensional path of FORWARDRESP (the whole-set call, the sheet
// pre-pass, the device split and the main pass, timing and log line) over
// `calc`, and `sheets` that makes the thin-sheet responses ready.
// `sheets` runs on the calling thread before any region whenever the run models
// thin sheets or some set is of data type 9, with the set range of all models.
template <class CalcFn, class SheetFn>
void one_dimensional_path(std::span<double> Fwr, std::span<const double> Model, int NPar, bool Approximate,
                          CalcFn&& calc, SheetFn&& sheets) {
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  const int nmod = mod.NModels;
  SheetPrePass = false;
  double dt = 0.0;
  if (first_set_is({MDATA::kDTypeDC, MDATA::kDTypeDCIP, MDATA::kDTypeSIP})) {
    const double t0 = omp_get_wtime();
    int ndata = MDATA::Dat.NDataT;
    int init = 1;
    calc(Fwr, Model, ndata, NPar, 1, 1, 1, -1, init, true, Approximate, true);
    dt = omp_get_wtime() - t0;
  } else {
    // The timing includes the sheet initiation, most of a sheet forward.
    const double t0 = omp_get_wtime();
    if (nmod > 0 && (SheetModelling || any_sheet_set()))
      sheets(mod.ID.front().FirstSet, mod.ID[static_cast<std::size_t>(nmod - 1)].LastSet);
    if (SheetModelling) {
      SheetPrePass = true;
      const bool fork = MPARALLEL::STARTOPENMP(1);
      model_pass(1, nmod, fork, 50, Fwr, Model, false, Approximate, calc);
      SheetPrePass = false;
    }
    const int ndev = OrgConValues::NXeonPhis;
    const bool adding = SheetModelling;
    auto device_thread = [&] {
      int first = 1, last = 0, max_ndata = -1, thread_no = 0;
      std::int64_t first_g = 1, last_g = 0;
      MOFFLOAD::COPYTODEVICEANDGETMODELRANGE(first, last, first_g, last_g, max_ndata, thread_no);
      if (ndev > 0) initialise_transforms();
      const bool fork = MPARALLEL::STARTOPENMP(1) && !MDATA::Dat.HasMRS;
      model_pass(first, last, fork, max_ndata, Fwr, Model, adding, Approximate, calc);
    };
    if (ndev >= 2) {
      MPARALLEL::STARTOPENMP(5);
#pragma omp parallel num_threads(std::max(1, std::min(ndev, nmod)))
      device_thread();
    } else {
      MPARALLEL::STARTOPENMP(1);
      device_thread();
    }
    dt = omp_get_wtime() - t0;
  }
  RunTimes.ForwardDeriv += dt;
  if (OrgConValues::MCMCType == 0 && !first_set_is({MDATA::kDTypeDC, MDATA::kDTypeDCIP}))
    write_timing_line(dt, nmod);
}

}  // namespace MCALCFIELDS::detail
