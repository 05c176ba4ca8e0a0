// Depth of investigation (DOI): how deep the data of each sounding still
// constrain its model, written as the last block of the final result file.
//
// Both variants work on finely layered copies of the models (the DOI model
// set), compute the Jacobian of all data with respect to the copies' layer
// parameters, and read it transposed (row c = derivatives of every datum with
// respect to parameter c):
//   - resistivity models (one parameter per layer): every model re-gridded onto
//     the DOI grid of N = DOINLayers layers; per layer the data-weighted
//     absolute sensitivity, cumulated from the bottom up; depths where the
//     cumulated curve falls to DOIAbsHigh/DOIAbsLow and the normalised curve to
//     DOIRelHigh/DOIRelLow (PENETRATIONDEPTH);
//   - multi-parameter models: every model's boundaries merged with the DOI
//     boundaries into K >= N layers; per parameter kind the relative estimate
//     as above and the cumulated approximate analysis (CAA): the standard-
//     deviation factor exp(sqrt(diag((C + 0.01 I)^-1))) of the half-space below
//     each layer top, C the weighted normal matrix of that half-space with every
//     kind lumped into one parameter; depths where it rises to DOICAAHigh and
//     DOICAALow (PENETRATIONDEPTH_MULTIPARAMETERMODELS).
//
// Depths are in metres, positive downward from the top of the model. Every
// layer, model, parameter and datum number in arguments and arrays of this
// header is 1-based (position k of a std::span is element k - 1); rows and
// columns of sparse matrices are 0-based as in msmat.hpp. Fatal messages end
// with the routine's tag (" Error in subroutine PenDepthNewThick", ...).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "inversion/mmakeg.hpp"
#include "model/colmajor.hpp"
#include "sparse/msmat.hpp"

// The settings the final DOI needs, checked when the run starts, with the
// messages of the routines that would otherwise refuse them only at the end:
// DOINLayers >= 3 and, unless a two-dimensional section's mesh gives the grid,
// positive DOIDepth1 and DOIDepthN.
void check_doi_settings();

// ---- DOI layer grid and resistivity model ------------------------------------

// The DOI grid of N layers: Thk (N - 1 values) grows geometrically from
// 2 DOIDepth1 by one factor h >= 1, found by the linear search h = 1, 1 + s,
// 1 + 2s, ... (s the single-precision 1e-5) for the first h whose half-space
// point Depth(N) = Thk(1) + ... + Thk(N - 1) + Thk(N - 1)/2 reaches DOIDepthN.
// Depth (N values): the centres of layers 1 .. N - 1 (Depth(1) = DOIDepth1),
// then the half-space point. Fatal: N < 3, DOIDepthN <= 0, DOIDepth1 <= 0.
void PENDEPTHNEWTHK(std::span<double> Thk, std::span<double> Depth, int N);

// The search of PENDEPTHNEWTHK with explicit depths: the growth factor, and in
// Trials the number of trial factors tried (the one found included).
double doi_growth_factor(int N, double Depth1, double DepthN, long* Trials = nullptr);

// Resistivities Res (N values, ohm m) of the DOI grid layers (Thk, N - 1 values)
// for the source model Source = the M layer resistivities, then its M - 1
// thicknesses: each grid layer gets the thickness-weighted average of the source
// layers it overlaps, keeping the conductance (DCEM 2, electromagnetic data) or
// the transverse resistance (DCEM 1, direct current). The grid half-space
// reaches down to 1e9 m. A depth on a source boundary belongs to the layer above.
// Fatal: "Value of DCEM not recognized.", "Value of LayerDiff not recognized."
// (a grid layer whose bottom lies above its top).
void PENDEPTHNEWRES(std::span<const double> Source, int M, std::span<const double> Thk, std::span<double> Res,
                    int N, int DCEM);

// Depth where the non-increasing curve v (one value per depth point z) falls
// to the threshold T: linear interpolation in depth between the first point k
// with v(k) <= T and the point above it when v(N) < T < v(1); z(N) when
// T <= v(N); z(1) otherwise.
double doi_falling_crossing(std::span<const double> v, std::span<const double> z, double T);

// Depth where the standard-deviation factors u (top to bottom) rise to T:
// interpolation between the first layer j with u(j) >= T and the one above when
// u(1) < T < u(K); else z(K) when T >= u(K); else z(1) when T <= u(1); 0 when
// no case applies (a threshold that is not finite).
double doi_rising_crossing(std::span<const double> u, std::span<const double> z, double T);

// The log line "-> Calculating DOI with " N " points from " DOIDepth1 " m to "
// DOIDepthN " m" (I2, F5.2, F6.2, each widened until its value fits).
std::string doi_log_line(int N);

// ---- DOI of resistivity models --------------------------------------------------

// Curves and depths of one resistivity model on the DOI grid.
struct TDOICURVES {
  std::vector<double> Sens;            // sum over data of |dln d/dln rho| / (sigma + 1) per grid layer (-)
  std::vector<double> Cum;             // Sens cumulated from the half-space upward (-)
  std::vector<double> Norm;            // Cum / max(Cum); all 0 when every sensitivity is 0 (-)
  double AbsHigh = 0.0, AbsLow = 0.0;  // depths of Cum at DOIAbsHigh, DOIAbsLow (m)
  double RelHigh = 0.0, RelLow = 0.0;  // depths of Norm at DOIRelHigh, DOIRelLow; 0 with Norm 0 (m)
  bool NoData = false;                 // the model has no data: its depths are not defined
};

// The curves of the model whose N grid resistivities are the rows FirstRow ..
// FirstRow + N - 1 (0-based) of the transposed, finalised Jacobian GT (columns =
// data, 0-based); RelStd[i] the relative standard deviation of datum i + 1.
TDOICURVES doi_resistivity_curves(const MSMAT::TSPARSEMATCONTAINER& GT, int FirstRow, int N,
                                  std::span<const double> Depth, std::span<const double> RelStd);

// The number of model c's four DOI values at the grid's last depth (a
// threshold that the curve does not cross above it: the DOI is a lower bound).
int doi_at_last_depth(int N, std::span<const double> Depth, const TDOICURVES& c);
// The mark after a DOI pair line with a value at the grid's last depth, a
// comment that list-directed readers of the two values pass over ("" else).
std::string doi_bound_mark(int N, std::span<const double> Depth, double High, double Low);
// The mark after the DOI pair lines of a model without data (no depth is
// defined on its zero curves; the values stand as computed).
inline constexpr char kDoiNoDataMark[] = "  ! no data: not computed";
// The log line of the models whose DOI is a lower bound: their count and the
// range of their grids' last depths, First to Last (m; one depth when equal).
std::string doi_bound_log_line(int Bounded, double First, double Last);

// The result-file block of the resistivity DOI: the header (before model 1),
// then per model its number, its N rows (Depth, Sens, Cum, Norm as ES13.3) and
// its four depths (F9.3), each pair marked as a lower bound or, for a model
// without data, as not computed.
std::vector<std::string> doi_resistivity_block(int N, std::span<const double> Depth,
                                               std::span<const TDOICURVES> Models);

// The DOI of a model set of resistivity models (one parameter per layer): Par
// the parameter vector of all models (Mod's layout), NPar its length (not
// read), Unit the open result file. Writes the log line and the block; Mod is
// changed to the re-gridded set for the call and restored; G is left as the
// Jacobian "GD" of the re-gridded set (ND rows, untransposed). Calc is the
// per-model forward of the Jacobian.
void PENETRATIONDEPTH(std::span<const double> Par, int NPar, int Unit,
                      MMAKEG::TCALCFIELDSFN Calc = MCALCFIELDS::CALCFIELDS);

// ---- DOI model of multi-parameter models ----------------------------------------

// Parameters per layer (thickness excluded) of model m of Mod: 1 for the codes
// 1, 2, 4, 5, 6, 8, 10, 51, 52; 3 for code 3; 2 for 7 and 9; else NParSec.
int MODELNPAR(int m);

// The DOI boundaries Depths (N values: bottoms of the DOI layers 1 .. N - 1, then
// one thickness more), from the DOI grid or, in two-dimensional mode (data set 1
// DC, DC/IP or SIP and model 1 two-dimensional), from node column 1 of
// LowResMesh; K the largest merged layer count of the models (>= N), P the
// largest number of parameters per layer. Par as PENETRATIONDEPTH; NPar not read.
// Fatal in two-dimensional mode: N < 3, a mesh with fewer than N + 1 node rows.
void COMPUTENEWDOINLAYERSMAXNPAR(std::span<double> Depths, int N, std::span<const double> Par, int NPar,
                                 int& K, int& P);

// The DOI boundaries z(1 .. N - 1) that the source boundaries D(1 .. M - 1)
// absorb (each source boundary, shallowest first, absorbs from the first free
// DOI boundary within the relative distance |D - z|/z < 0.1 (single precision)
// the nearest free one; ties go to the shallower): Absorbed[l - 1] for z(l).
// Returns their number.
int doi_absorb(std::span<const double> D, std::span<const double> z, std::vector<bool>& Absorbed);

// The DOI model of a model of M >= 1 layers (thicknesses Thk, M - 1 values): its
// boundaries merged with the free DOI boundaries of Depths, the deepest finite
// layer split evenly up to K layers; NewThk (K - 1 values) and the layer
// centres Centres (K values; the half-space's one thickness of layer K - 1
// below the centre of layer K - 1). M = 1 gives the DOI boundaries alone.
void PENDEPTHMERGETHK(std::span<const double> Thk, int M, std::span<const double> Depths, int N,
                      std::span<double> NewThk, std::span<double> Centres, int K);

// Layer parameters NewPar (K x np, parameter p of layer i at (p - 1) K + i) of
// the DOI model with thicknesses NewThk (K - 1) of the source model Source (np M
// layer parameters stored parameter by parameter, then M - 1 thicknesses): each
// DOI layer takes the parameters of the source layer holding its bottom (a
// bottom on a source boundary belongs to the layer above); layer K the source
// half-space. Len (the length of Source) is not read.
void PENDEPTHNEWPAR(std::span<const double> Source, int Len, int M, std::span<const double> NewThk, int K,
                    std::span<double> NewPar, int np);

// ---- Cumulated approximate analysis ----------------------------------------------

// Inputs of the analysis of a DOI model set of NM models with K layers each.
struct TDOICAAINPUT {
  int K = 0;                                  // layers per DOI model (-)
  int P = 0;                                  // largest number of parameters per layer (-)
  int NM = 0;                                 // number of models (-)
  int ND = 0;                                 // number of data (-)
  std::vector<int> NP;                        // parameters per layer of each model (NM values) (-)
  std::vector<int> LayerStart;                // first layer parameter of each DOI model (1-based) (-)
  model_arrays::ColMajor<double, 2> Centres;  // K x NM layer-centre depths (m)
  std::vector<double> Observed;               // d_i, ND observed data (linear)
  std::vector<double> RelStd;                 // s_i, ND relative standard deviations (-)
  std::vector<double> Forward;                // f_i, ND forward data (linear)
  int LogData = 0;                            // 0: inversion in log data space
  int NIte = 0;                               // iteration count of the run
  bool EdgeCopy = false;                      // two-dimensional DC or DC/IP section: copy the edge CAA depths
  std::vector<bool> NoData;                   // per model: it has no data (NM values; empty: all have)
};

// One failed LAPACK call of the analysis.
struct TDOIFAILURE {
  int Model = 0;       // model number (1-based)
  int Layer = 0;       // layer number (1-based)
  bool Getri = false;  // false DGETRF, true DGETRI
};

// Results of the analysis (shapes in 1-based ColMajor arrays).
struct TDOICAA {
  model_arrays::ColMajor<double, 3> SensLayer;  // K x P x NM  sum |g| / w_i (-)
  model_arrays::ColMajor<double, 3> SensCum;    // K x P x NM  SensLayer cumulated upward (-)
  model_arrays::ColMajor<double, 3> SensRel;    // K x P x NM  SensCum / its largest value (-)
  model_arrays::ColMajor<double, 3> StdFactor;  // K x P x NM  CAA standard-deviation factor (-)
  model_arrays::ColMajor<double, 4> CumGTG;     // P x P x K x NM cumulated weighted normal matrix (-)
  model_arrays::ColMajor<double, 2> CAADepthHigh, CAADepthLow;  // P x NM (m)
  model_arrays::ColMajor<double, 2> RelDepthHigh, RelDepthLow;  // P x NM (m)
  std::vector<TDOIFAILURE> Failures;                            // in model order, then occurrence
};

// The weights of datum i for the layer sensitivities (w_i) and the normal
// matrix (sigma_i): w = ln(1 + s) (LogData 0) or |s d|; sigma = ln(1 + max(s, r))
// or max(s, r) d with the relative misfit r = |(f - d)/d| when NIte > 0 or
// NIte = -999, else ln(1 + s) or s f. Used is false for a datum whose weights
// are not finite and non-zero (a zero deviation or datum): it enters no sum.
struct TDOIWEIGHT {
  double InvW = 0.0;       // 1 / w_i
  double InvSigma2 = 0.0;  // 1 / sigma_i^2
  bool Used = false;
};
TDOIWEIGHT doi_datum_weight(double d, double s, double f, int LogData, int NIte);

// The analysis of every model of the transposed, finalised Jacobian GT
// (rows = parameters, columns = data), in one static parallel loop over the
// models opened with thread mode 1 (serial when no region may be opened), then
// the depth estimates and the edge copy in the calling thread. Failed LAPACK
// calls print the matrix to standard output and are listed in Failures.
TDOICAA doi_caa(const MSMAT::TSPARSEMATCONTAINER& GT, const TDOICAAINPUT& In);

// The log line of a failed LAPACK call: "-> WARNING: failed DGETRF in DOI of
// model" I8 ", layer" I5 (DGETRI likewise).
std::string doi_failure_line(const TDOIFAILURE& F);

// The result-file block of the multi-parameter DOI: the header (K, the
// settings), then per model the table of its K layers and its depth lines,
// each line marked where a pair holds the DOI model's last depth (a lower
// bound, with the kinds named where the line has several) or, for a model
// without data, as not computed. Names[m - 1] holds the six-character labels
// of model m's parameter kinds.
std::vector<std::string> doi_multiparameter_block(const TDOICAAINPUT& In, const TDOICAA& R,
                                                  const std::vector<std::vector<std::string>>& Names);

// The DOI of a model set of multi-parameter models; arguments as
// PENETRATIONDEPTH. Mod is changed to the DOI model set for the call and
// restored; G is left transposed, "GD" (difference path) or "G" (adjoint path,
// data set 1 DC, HEM, DC/IP or SIP with a two-dimensional model 1, which also
// sets LowResNCM and HighResNCM to DOINCM and leaves FwdData the response of the
// DOI model set). Forward and Adjoint are the full forward response and the
// adjoint Jacobian of that path.
using TADJJACOBFN = void (*)(MMAKEG::TDENSEJACOBIAN Dense, std::span<const double> DFwd,
                             std::span<const double> Model, int LogModel, int LogData, int NRows, int NPar,
                             int Ite);
void PENETRATIONDEPTH_MULTIPARAMETERMODELS(std::span<const double> Par, int NPar, int Unit,
                                           MMAKEG::TCALCFIELDSFN Calc = MCALCFIELDS::CALCFIELDS,
                                           MMAKEG::TFORWARDRESPFN Forward = MCALCFIELDS::FORWARDRESP,
                                           TADJJACOBFN Adjoint = MMAKEG::MAKEADJJACOB);

// ---- Choice of the variant ------------------------------------------------------

// True when the model set of Mod needs the multi-parameter variant: some
// model's type code is neither a legacy code (1, 3, 4, 5, 6, 7, 10, 51, 52) nor
// 8, or has more than one parameter per layer (MODELNPAR), or data set 1 is HEM
// with a two-dimensional model 1. False without models.
bool doi_multiparameter_set();

// The DOI block of the final result file with the product forward responses:
// the multi-parameter variant when MultiParameter is true, else the resistivity
// variant; without the flag, the variant doi_multiparameter_set selects. With a
// DC borehole log (source type 25) among the data sets: one log line, no block.
void DEPTHOFINVESTIGATION(bool MultiParameter, std::span<const double> Par, int NPar, int Unit);
void DEPTHOFINVESTIGATION(std::span<const double> Par, int NPar, int Unit);
