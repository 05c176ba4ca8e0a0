// The regularised least-squares objective of the inversion: the data and
// a-priori variance vectors, the depth-constraint pseudo-data, the data and
// model norms, the switch to linear data space and the constraint matrix B.
//
// Extended data vector (rows 1-based, element i-1 of a vector):
//   1 .. NData                 the data of all data sets, in data-set order;
//   then the prior depth rows  one per boundary position p with StdDepth(p) > 0,
//                              in increasing p;
//   then the lateral depth     for each model, each of its boundaries from the
//   rows (NSModel >= 2)        top, each lateral constraint that takes part
//                              (MMODEL::LATDEPTHCONS), in increasing offset K.
// The same rows in DataTable, in every response vector and in Cd.
//
// Spaces: a LogLin flag (LogModel, LogData, LogDepth) of 0 means natural
// logarithms, 1 linear values. Standard deviations are relative factors s: in
// log space the variance is ln(1 + s)^2, in linear space (s v)^2 with v the value
// the deviation refers to. A-priori entries of -1 mark parameters without prior.
//
// Every routine runs on the main thread outside parallel regions. In voxel mode
// the covariances, norms and B are the voxel engine's (driver/voxel_hooks.hpp).
#pragma once

#include <array>
#include <span>
#include <vector>

#include "inversion/mnorm.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"
#include "sparse/msmat.hpp"

namespace MEMSTD {

// ---- depth constraints (memstd_depth.cpp) ----------------------------------
// Boundary depth D(p): the sum of the first thicknesses of its model down to the
// boundary (m); with DepthRef 1 plus the model's ZBelowTop, so that depths are
// measured from the highest model surface.
//   kind     LogDepth  observed (DataTable col 2)    deviation (col 3)   response
//   prior    0 or 1    DepthPrior(p) (+ ZBelowTop)   StdDepth(p)         D(p)
//   lateral  0         1.0                           c                   D(p) / D(q)
//   lateral  1         0.0                           c DepthPrior(p)     D(p) - D(q)
// q = p + K (NLay - 1) is the same boundary of the model K places later. The
// callers turn rows of LogDepth 0 into logarithms afterwards.

// Writes columns 2 and 3 of the pseudo-data rows NData + 1 .. of DataTable
// (growing the work arrays when they are too short). Fatal when a lateral row of
// LogDepth 1 gets no positive deviation (its boundary has no usable prior
// depth), or when a listed lateral entry is not found by the value lookup.
void ADDDEPTHCON2DATA(int LogDepth, int DepthRef);

// Writes the pseudo-responses of Model (linear parameter values, global order)
// into Resp(NData + 1 ..); Resp holds at least NData + NDepthRows entries.
// Nothing is written when there is no prior depth and NSModel < 2.
void ADDDEPTHCON2RESP(std::span<double> Resp, std::span<const double> Model, int LogDepth, int DepthRef);

// Depths(p) (element p-1, m) of every boundary position of Model, without the
// DepthRef shift. Nothing happens when NBound < 1.
void CALCDEPTHS(std::span<const double> Model, std::span<double> Depths, int NBound);

// Number of prior depth rows: boundary positions whose prior deviation is above 0.
int prior_depth_rows(const MMODEL::TMOD& mod);

// ---- covariances (memstd_cov.cpp) ------------------------------------------

// Data variances Cd(1..N) of the extended data vector from the deviations of
// DataTable column 3:
//   data rows       ln(1 + s)^2 (LogData 0); (d s)^2 with d the observed value,
//                   or with the computed one (FwrData) when NIte < 1 (LogData 1);
//   prior depth     ln(1 + s)^2 (LogDepth 0); (s z0)^2, z0 the prior depth;
//   lateral depth   ln(1 + s)^2 (LogDepth 0); s^2 otherwise (s is absolute).
// A 2D DC/IP run then scales the data rows by its data factors (MIPRESCALECD).
// Fatal when LogData, or LogDepth while prior depth rows exist, is not 0 or 1.
void MAKEDATACOV(std::span<double> Cd, int N, int LogData, int LogDepth);

// A-priori variances Cm(1..NPar), model after model, then the sheet parameters
// when sheets are modelled: ln(1 + s)^2 (LogModel 0) or (s m0)^2 (LogModel 1)
// with s the prior deviation and m0 the model-file value, -1 for s <= 0.
// Parameters of the time-constant (frequency-exponent) group are held with
// s = 0.001 up to iteration NIteTau (NIteC), which sets Mod->TauHeld (CHeld).
// A model with prior focusing divides its variances by the focusing weight of
// Model (linear values) against m0. A 2D DC/IP run fixes the IP priors first
// (MIPFIXIPPARAMETERS) and scales by the model factors last (MIPRESCALECM).
void MAKEPARCOV(std::span<double> Cm, std::span<const double> Model, int NPar, int LogModel, int Iteration);

// ---- norms (memstd_norms.cpp) ----------------------------------------------

// Data side of Norm: Data, MaxDeviation and NData over rows 1..NData; per data
// set of Dat its weighted RMS (0 for a set without rows), or without Dat one
// entry equal to Data; Depth and NDepth over the NDepth depth rows (Depth kept
// when NDepth is 0). Weighted RMS: sqrt(sum (d - f)^2 / Cd / n) over the rows
// with |Cd| > 1e-100, divided by all n rows. A TNORMDCIP also gets its DC and IP
// parts (MIPNORMDATA). DataSetNorm is sized on the first call only.
void NORMDATA(std::span<const double> DataObs, std::span<const double> FwdData, std::span<const double> Cd,
              MNORM::TNORM& Norm, int NData, int NDepth, const MDATA::TDAT* Dat = nullptr);

// Model side of Norm: Apriori (prior deviations 0 < s < 98), Vertical and
// Horizontal (the constraints of SModelSP, laterals to partners that exist),
// each the RMS of its terms, 0 without terms, with their counts; every model's
// NPriorCon, and NVertCon / NHorizCon while the model file re-weights vertical /
// lateral constraints. Model and Reference in the inversion's model space;
// RefDiff measures constraint differences against those of Reference.
void NORMMODEL(std::span<const double> Model, std::span<const double> Reference, std::span<const double> Cm,
               MNORM::TNORM& Norm, int LogModel, int NPar, bool RefDiff, int IRLSType);

// Switch of the run to linear data space after negative computed data (LogNeg
// 2): LogNeg becomes 1; with Convert 1 the NData observed values go back to
// linear values; Cd is rebuilt; with Renorm 1 the log shows the norm table
// before and after the data side is recomputed. Fatal unless LogData is 1.
void SWITCHTOLINSPACE(std::span<double> DataObs, std::span<const double> FwdData, std::span<double> Cd,
                      MNORM::TNORM& Norm, int NData, int NDepth, int LogData, int LogDepth, int& LogNeg,
                      int Convert, int Renorm, const MDATA::TDAT& Dat);

// ---- constraint matrix (memstd_makeb.cpp) ----------------------------------

// The constraint normal matrix of the last MAKEB: NPar x NPar, symmetric,
// finalised with sorted rows and no repeated position, named "Bv+Bh".
extern MSMAT::TSPARSEMATCONTAINER B;

// Builds B from the constraints of SModelSP so that
//   x^T B x = sum over constraints of w (x_i - x_j)^2,
// with w = 1 / ln(1 + c)^2 (LogModel 0) or 1 / (c Model(i))^2 (LogModel 1) for a
// constraint value c, times the focusing weight where the model re-weights that
// kind. Vertical constraints (0 < c < 98, column 0) tie consecutive values of a
// layer kind or of the thicknesses; lateral ones (c > 0, column K) tie a
// parameter to the same parameter of the model K places later. With DepthRef 1
// a layer parameter of a model of 11 or more layers is tied to the neighbour's
// layers at the same elevations (CALC_WEIGHTS_SUB_HORIZONTAL_LC). Model holds
// the current parameters (linear values, global order).
void MAKEB(std::span<const double> Model, int NPar, int LogModel);

// Layer-overlap lists of one elevation-referenced constraint (layers 1-based:
// R[k-1] belongs to layer k, Q[0 .. N-1] are layer numbers).
inline constexpr int kMaxOverlapLayers = 200;
using TOVERLAPWEIGHTS = std::array<double, kMaxOverlapLayers>;
using TOVERLAPLAYERS = std::array<int, kMaxOverlapLayers>;

// Which layers of model m + d lie at the elevations of the layer of model m
// whose first-kind parameter has the global index L1, and with which weight: the
// share of the layer's elevation interval [B, T] each covers, in units of
// T - B (a layer spanning the interval gets its thickness over T - B). Model m
// starts at F, has NParM parameters, E leading extra parameters and NLay
// layers; model m + d starts at F + d NParM with the same layout. The bottom
// layer's interval continues the last two thicknesses (virtual thickness
// t(NLay-1)^2 / t(NLay-2)). Elevations from XYZ(.).Z, thicknesses from ParPrior.
// Q lists the overlapping layers (N of them) in increasing order; R is 0 for the
// others. No checks (NLay >= 11, at most 200 layers).
void CALC_WEIGHTS_SUB_HORIZONTAL_LC(int L1, int m, int d, int NParM, int F, const MMODEL::TMOD& Mod, int E,
                                    int NLay, TOVERLAPWEIGHTS& R, int& N, TOVERLAPLAYERS& Q);

// One coordinate contribution to B (0-based row and column).
struct TBTRIPLET {
  int Row = 0;
  int Col = 0;
  double Value = 0.0;
};
// The contributions MAKEB sums, as triplets: the vertical ones, then the lateral
// ones (a mirrored update is given as the same value at both positions). The
// reference form of the benchmark.
void MAKEB_TRIPLETS(std::span<const double> Model, int NPar, int LogModel, std::vector<TBTRIPLET>& Out);

}  // namespace MEMSTD
