// The Jacobian of the inversion: the global sparse matrix G of the derivatives
// of every datum (and depth-constraint pseudo-datum) with respect to every
// inversion parameter, filled by finite differences over the models, by the
// Broyden rank-one update, by the adjoint assembly of two-dimensional sections
// or by the voxel engine, followed by the depth-constraint rows.
//
// G ("G", real): rows 0 .. NData + NDepthRows - 1 in the order of the extended
// data vector (memstd.hpp), columns 0 .. NPar - 1 in the global parameter order,
// the thin-sheet parameters last. Entries are d(ln d)/d(ln m) (LogData 0,
// LogModel 0), d(d)/d(ln m) (1, 0) or d(d)/d(m) (1, 1). After MAKEG it is
// finalised (compressed rows); MAKEJACOBIAN alone leaves it in coordinate form.
// Indices inside this module are 0-based; "row r" in messages and descriptor
// fields (FirstDepthRow) is 1-based.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "job/mcalcfields.hpp"
#include "sparse/msmat.hpp"

namespace MMAKEG {

// The Jacobian of the run. The driver owning the iterations creates it with
// NData + NDepthRows rows and NPar columns before the first MAKEG.
extern MSMAT::TSPARSEMATCONTAINER G;

// The finite-difference columns of a model of transient data only are formed
// with its base forward (MCALCFIELDSTEM::SETVARIANTS): the same values to the
// bit as separate forwards, in less time. On unless a test turns it off.
extern bool BatchedColumns;

// Derivatives of all data (rows 0 .. NData - 1) with respect to the sheet
// parameters (columns 0 .. NSheetPar - 1), column-major; refilled by every
// finite-difference Jacobian of a run that models thin sheets.
extern std::vector<double> SheetG;

// A dense Jacobian argument: Values holds NRows x NCols elements, column-major.
// The drivers pass a 1 x 1 array.
struct TDENSEJACOBIAN {
  std::span<double> Values;
  int NRows = 0;
  int NCols = 0;
};

// The forward response of one model's data sets (MCALCFIELDS::CALCFIELDS'
// arguments); tests pass a toy forward in its place.
using TCALCFIELDSFN = MCALCFIELDS::TCALCFIELDSFN;

// The full forward response of all data sets (MCALCFIELDS::FORWARDRESP's
// arguments), for the sheet columns.
using TFORWARDRESPFN = void (*)(std::span<double> Fwr, std::span<const double> Model, int NDataT, int NPar,
                                int& Aux, bool Approximate);

// Rebuilds the sheet response chains of Jacobian runs for the current sheet
// parameters (SheetParCurrent) of the parameter vector Model.
using TSHEETCHAINSFN = void (*)(std::span<const double> Model);

// The Jacobian at the model MNew into G.
//   Dense      passed on (voxel, adjoint); zeroed by finite differences; receives
//              the updated data rows in the Broyden path when it holds NData x NPar
//   DFwdNew    forward data of MNew (NRows values); DFwdOld of MOld (Broyden)
//   MNew       parameters (linear values), perturbed and restored in place
//   Recompute  compute every model's reference response again (may be set true)
//   Adjoint    in and out: cleared for HEM data of a two-dimensional model under
//              HighAccuracy
// Order: voxel mode hands everything to the voxel engine; the adjoint path
// (MAKEADJJACOB); else Broyden or finite differences, then the depth rows,
// finalising and the duplicate check ("Double entry found!").
void MAKEG(TDENSEJACOBIAN Dense, std::span<const double> DFwdNew, std::span<const double> DFwdOld,
           std::span<double> MNew, std::span<const double> MOld, int LogModel, int LogData, int LogDepth,
           int DepthRef, bool TwoSided, int NRows, int NPar, bool& Recompute, bool Broyden, bool HighAccuracy,
           int Ite, bool& Adjoint);
// MAKEG with Calc in place of CALCFIELDS for the finite differences.
void makeg_with(TDENSEJACOBIAN Dense, std::span<const double> DFwdNew, std::span<const double> DFwdOld,
                std::span<double> MNew, std::span<const double> MOld, int LogModel, int LogData, int LogDepth,
                int DepthRef, bool TwoSided, int NRows, int NPar, bool& Recompute, bool Broyden,
                bool HighAccuracy, int Ite, bool& Adjoint, TCALCFIELDSFN Calc);

// Hands n private triplets of one thread over to the shared staging arrays at
// positions P .. P + n - 1 and advances P, under a lock of its own. Shared
// arrays too short: " Len1 exceeded" 0 L on standard output, then they grow
// (to at least twice their length); private arrays shorter than n: " Len2
// exceeded" 0 length, and only their entries are handed over.
void COPYTOGLOBALARRAYS(std::vector<double>& GVal, std::vector<int>& GRow, std::vector<int>& GCol,
                        std::span<const double> PVal, std::span<const int> PRow, std::span<const int> PCol,
                        int n, std::int64_t& P);

// Finite-difference Jacobian: every free parameter of every model perturbed in
// turn (relative step 0.02 unless a rule says otherwise; absolute step f for a
// parameter 0), one forward response of the parameter's own model each
// (two with TwoSided), models spread over threads; the sheet parameters in a
// serial pass first. G is cleared first and left in coordinate form.
// Fatal: "Wrong setting of LogD or LogM" to the log, then "Error in subroutine
// MakeG", when a parameter will be perturbed under LogData 0 with LogModel 1
// (or any pair other than 0/0, 1/0, 1/1); checked before any region.
void MAKEJACOBIAN(TDENSEJACOBIAN Dense, std::span<const double> DFwd, std::span<double> Model, int LogModel,
                  int LogData, bool TwoSided, int NRows, int NPar, bool& Recompute, bool HighAccuracy,
                  int Ite, TCALCFIELDSFN Calc = MCALCFIELDS::CALCFIELDS);

// The sheet columns of the Jacobian into SheetG (the serial pass before the
// model loop), with the step 0.002 p of each sheet parameter p; Forward and
// Chains default to the product routines.
void SHEETCOLUMNS(std::span<const double> DFwd, std::span<double> Model, int LogModel, int LogData,
                  bool TwoSided, int NPar, bool Recompute, bool HighAccuracy,
                  TFORWARDRESPFN Forward = MCALCFIELDS::FORWARDRESP, TSHEETCHAINSFN Chains = nullptr);
// Adds every element of SheetG to G as the last NSheetPar columns.
void ADDSHEETCOLUMNS(int NPar);

// Appends the depth-constraint rows of Model (linear values) to G in coordinate
// form and records FirstDepthRow / FirstLatDepthRow of the models that have
// such rows.
void ADDSDEPTH2G(std::span<const double> Model, int LogModel, int LogDepth, int DepthRef);

// Broyden's rank-one update of the data rows of G (finalised by the previous
// Jacobian) along the step MOld -> MNew: J += ((dd - J dm) / |dm|^2) dm^T in the
// spaces of LogModel and LogData; G is then cleared and refilled with the
// entries above 1e-100 in magnitude (coordinate form, for the depth rows). A
// step without parameter change leaves G's data rows as they are. The caller's
// vectors are not changed. Fatal when the work array cannot be allocated.
void MAKEBROYDEN(TDENSEJACOBIAN Dense, std::span<const double> DFwdNew, std::span<const double> DFwdOld,
                 std::span<const double> MNew, std::span<const double> MOld, int LogModel, int LogData,
                 int NPar);

// The adjoint Jacobian of a two-dimensional electrical section (the 2D forward
// of the same model set computed last; electrical/mip2djacobian.hpp): G
// re-created with NRows rows and NPar columns and left in coordinate form (the
// dispatcher appends the depth rows, finalises and merges). The first data
// set's DType decides: DC (3) and DC/IP (10) through the block loop below,
// spectral IP (13) through the spectral IP routines; with a two-dimensional
// model 1 only. HEM (7) ends the run in MAKE2DHEMJACOBIAN; anything else writes
// "Wrong model/data type for adjoint method" to the log and ends the run with
// "Error in subroutine MakeG". Time goes to RunTimes.ForwardDeriv.
void MAKEADJJACOB(TDENSEJACOBIAN Dense, std::span<const double> DFwd, std::span<const double> Model,
                  int LogModel, int LogData, int NRows, int NPar, int Ite);

// The DC and DC/IP entries of a section of models of one layout (no extra
// parameters; columns (i - 1) NParM + c with NParM = NLay (NPPL + 1) - 1), one
// model block per thread (dynamic, thread mode 1, the count restored after):
// for model i the data of the models i - N .. i + N, the DC datum from the
// sums of the layer's cell sensitivities times the conductivity derivative, a
// thickness from TKJDDCIP2D accumulated over the deeper boundaries, IP gates
// through the IP time transform (on the kernel table's filter grid, the DC
// derivative replaced where the wave's DC datum is the primary voltage) while
// IPOff is false; converted to the data units, then
// to ln d and ln m by LogData and LogModel. Parameters with a prior deviation
// in (0, 0.00101), and time constants (frequency exponents) up to iteration
// NIteTau (NIteC), get no entries. Appends to G in coordinate form; sets
// IPJacobianMode. Fatal: a model of another layout or with extra parameters,
// the kernel table's filter density not positive when gates are computed.
void MAKE2DIPJACOB_LOOPOVERMSETS(TDENSEJACOBIAN Dense, std::span<const double> DFwd,
                                 std::span<const double> Model, int LogModel, int LogData, int NRows,
                                 int NPar, int Ite);

}  // namespace MMAKEG

// For every row i of the dense n x m array A (column-major) the first and the
// last column (1-based) whose magnitude is above 1e-100, at Ranges[2i] and
// Ranges[2i + 1]; both 0 for a row without such an entry.
void FINDSPARSEROW(const double* A, int n, int m, int* Ranges);
