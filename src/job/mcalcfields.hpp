// Forward response of the model set: the loop over models (FORWARDRESP) and the
// dispatch of one model's data sets to the method of their data type
// (CALCFIELDS).
//
// Vectors are 0-based here: datum j (1-based) of data set s sits at
// Fwr[IDataFirst(s) + j − 2]; parameter k of model m at Model[ParOffset(m) + k − 2].
#pragma once

#include <span>

namespace MCALCFIELDS {

// While true every data set is computed as data type 9 (TEM with thin sheets);
// true only during the sheet pre-pass of FORWARDRESP. The Jacobian clears it too.
extern bool SheetPrePass;

// True while the thin-sheet response chains of the current model are filled:
// set by the dispatcher after an initiation, cleared by the Jacobian and the
// inversion driver when the model changes.
extern bool SheetFreqRespReady;

// The model changed: the sheet response chains (the Jacobian's with Jacobian
// true, else the forward's) and their coupling chain freed, the array
// deallocated, and the responses no longer ready.
void free_sheet_responses(bool Jacobian);

// A new model of an inversion: the sheet parameters follow Model and the
// forward's sheet responses are computed afresh by the next forward response
// (not those of the last model or Jacobian column). DType1 is the first data
// set's type code; nothing is done without sheets.
void new_sheet_model(std::span<const double> Model, int DType1);

// The forward method of a data set. NotImplemented ends the run with "Data type
// not implemented. Please report this problem".
enum class TMETHOD {
  NotImplemented,
  CALCTEM,        // 1 TEM
  CALCFEM,        // 2 FEM
  CALCDCP,        // 3 DC, source types 20..23
  CALCDCPSUB,     // 3 DC, source type 24 (electrodes at depth)
  CALCDCPCYL,     // 3 DC, source type 25 (borehole)
  CALCDCIP2D,     // 3 DC and 10 DC/IP of a two-dimensional model
  CALCMTD,        // 4 MT
  CALCSWD,        // 6 surface-wave dispersion
  CALCHEM,        // 7 HEM
  CALCTEMSHEETS,  // 9 TEM with thin sheets
  CALCDCIP,       // 10 DC/IP, one-dimensional
  CALCMRS,        // 12 MRS
  CALCSIP2D,      // 13 SIP of a two-dimensional model
  CALCSIP1D,      // 13 SIP, one-dimensional
};

// The method of a data set of data type DType and source type SType whose model
// is two-dimensional (Is2D) or not. A DC set of a source type that no DC method
// models is NotImplemented, like the data types 5, 8, 11 and unknown codes.
TMETHOD choose_method(int DType, int SType, bool Is2D);

// The routine name of a method ("CALCTEM", ...).
const char* method_name(TMETHOD m);

// True for the methods that compute the whole two-dimensional section at once.
constexpr bool is_section_method(TMETHOD m) { return m == TMETHOD::CALCDCIP2D || m == TMETHOD::CALCSIP2D; }

// Forward values of the data sets FirstSet..LastSet of model MSet, packed in
// data-set order from Fwr[0] (a two-dimensional section: every datum of the
// section at its global position, NDataFwr then set to Dat.NDataT). Attaches
// Model to the model's descriptor first (a two-dimensional section: every model
// to its slice of Model, which is then the vector of all models); the descriptor
// keeps pointing at Model after the return. PerturbedPar: 1-based position of a
// parameter perturbed for a derivative, −1 none (MRS only). InitFlag: 1 in a
// model's first evaluation, 0 in the perturbed ones; each method gets a copy of
// its own except the one-dimensional SIP method. HighAccuracy or Approximate
// choose the high cosine/sine filter density for TEM sets; Approximate allows
// the fast approximate forward; FreeTEMWork releases the TEM work arrays.
// A set with no data whose model is one-dimensional is skipped.
// Fatal: an upload that is refused ("Error in UpLoading the model in the
// Mod%ID(MSet)%Model, MSet = " I5 " MType = " I3 ". Fatal error in subroutine
// Calcfields"), a data type or DC source type without a method ("Data type not
// implemented. Please report this problem. Fatal error in subroutine
// Calcfields"), a method that this build does not hold (naming it and the set).
void CALCFIELDS(std::span<double> Fwr, std::span<const double> Model, int& NDataFwr, int NPar, int MSet,
                int FirstSet, int LastSet, int PerturbedPar, int& InitFlag, bool HighAccuracy,
                bool Approximate, bool FreeTEMWork);

// The forward response of every datum of the model set Mod for the parameter
// vector Model (NPar values) into Fwr (NDataT values); positions that belong to
// no model's data sets are not touched. Voxel mode hands the call to the voxel
// engine; data set 1 of HEM type with a two-dimensional model 1 and Approximate
// false to the two-dimensional HEM forward; data set 1 of DC, DC/IP or SIP type
// with a two-dimensional model 1 is one CALCFIELDS call for the whole section.
// Otherwise one model per thread at a time, spread over NXeonPhis device
// threads (2 or more) and the models of each over a nested region (thread mode
// 1; one thread with MRS data). Adds the wall-clock time of the main pass to
// RunTimes.ForwardDeriv and, unless MCMCType is set or the section is DC or DC/IP,
// writes " - computation time: " F8.2 " s; rate: " F8.2 " responses/s" to the log.
// Aux is only handed to the voxel engine. Call outside parallel regions.
void FORWARDRESP(std::span<double> Fwr, std::span<const double> Model, int NDataT, int NPar, int& Aux,
                 bool Approximate);

// The forward response of one model's data sets, with CALCFIELDS' arguments;
// tests and benchmarks pass a toy forward in its place.
using TCALCFIELDSFN = void (*)(std::span<double> Fwr, std::span<const double> Model, int& NDataFwr, int NPar,
                               int MSet, int FirstSet, int LastSet, int PerturbedPar, int& InitFlag,
                               bool HighAccuracy, bool Approximate, bool FreeTEMWork);

// FORWARDRESP with Calc computing each model in place of CALCFIELDS (the
// one-dimensional path: models spread over threads, timing line as above).
void FORWARDRESP(std::span<double> Fwr, std::span<const double> Model, int NDataT, int NPar, int& Aux,
                 bool Approximate, TCALCFIELDSFN Calc);

}  // namespace MCALCFIELDS
