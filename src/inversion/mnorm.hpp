// Misfit norm records of one model state and their totals.
//
// TNORM holds the RMS components of the misfit; TNORMDCIP (DC/IP runs) extends
// it with the DC and IP parts. Functions that take a TNORM& decide by the dynamic
// type (dynamic_cast to TNORMDCIP) whether the DC/IP part exists. All norms are
// dimensionless (weighted RMS, (-)); counts are numbers of data, parameters or
// constraints.
#pragma once

#include <vector>

namespace MNORM {

struct TNORM {
  virtual ~TNORM() = default;

  double Total = 0.0;               // (-) total misfit, set by CALCTOTALNORM
  double Data = 0.0;                // (-) weighted RMS data misfit
  double Apriori = 0.0;             // (-) RMS misfit of the parameters with a prior
  double Vertical = 0.0;            // (-) RMS misfit of the vertical constraints
  double Horizontal = 0.0;          // (-) RMS misfit of the lateral constraints
  double Depth = 0.0;               // (-) weighted RMS misfit of the depth pseudo-data
  double MaxDeviation = 0.0;        // (data units) largest |observed - computed|
  std::vector<double> DataSetNorm;  // (-) one data misfit per data set (index 0: set 1); empty at creation
  int NData = 0;                    // number of data in Data
  int NApriori = 0;                 // number of parameters in Apriori
  int NVertical = 0;                // number of vertical constraints in Vertical
  int NHorizontal = 0;              // number of lateral constraints in Horizontal
  int NDepth = 0;                   // number of depth pseudo-data in Depth
};

struct TNORMDCIP : TNORM {
  double TotalDC = 0.0;       // (-) total of the DC part
  double DataDC = 0.0;        // (-) RMS misfit of the DC data
  double AprioriDC = 0.0;     // (-) a-priori misfit of the DC parameters
  double VerticalDC = 0.0;    // (-) vertical-constraint misfit, DC parameters
  double HorizontalDC = 0.0;  // (-) lateral-constraint misfit, DC parameters
  double TotalIP = 0.0;       // (-) total of the IP part
  double DataIP = 0.0;        // (-) RMS misfit of the IP data
  double AprioriIP = 0.0;     // (-) a-priori misfit of the IP parameters
  double VerticalIP = 0.0;    // (-) vertical-constraint misfit, IP parameters
  double HorizontalIP = 0.0;  // (-) lateral-constraint misfit, IP parameters
  int NDataDC = 0, NAprioriDC = 0, NVerticalDC = 0, NHorizontalDC = 0;
  int NDataIP = 0, NAprioriIP = 0, NVerticalIP = 0, NHorizontalIP = 0;
};

// Recomputes Total as the count-weighted RMS of the five components,
//   Total = sqrt(sum n_i c_i^2 / sum n_i),
// or Total = the weighted sum itself when it is not above 1e-100 in magnitude.
// For a TNORMDCIP also TotalDC (four DC components plus the depth term), TotalIP
// (four IP components), each 0 when its sum is not above 1e-100 or its count is
// 0, and then Total: under IPOff the DC total, with Data, Apriori, Vertical and
// Horizontal overwritten by their DC values; otherwise the RMS over all counts
// with the DC and IP data terms divided by the squared DC and IP data factors.
// IPOff and the factors are the DC/IP module data (electrical/mipstd.hpp).
// Returns the count sum NData + NApriori + NVertical + NHorizontal + NDepth.
int CALCTOTALNORM(TNORM& norm);

// Relative change of the total, the main stop measure: recomputes the totals of
// New and then Old (both change), r = 1 - New.Total / Old.Total.
// Two TNORMDCIP records: 100 when r is not above 0 (a rise, or an undefined
// quotient); otherwise r, or with IPMaxRelChange the largest of r and the same
// change of the DC and of the IP totals (a part whose change is undefined is
// left out). Otherwise |r|, with 0 for two totals of exactly 0 and 100 for an
// undefined quotient (a NaN total), so that a broken norm never reads as
// convergence.
double CALCRELNORM(TNORM& New, TNORM& Old);

// Subset change over the data sets, the second stop measure: with the changes
// d_i = 1 - New.DataSetNorm_i / Old.DataSetNorm_i of data sets i = 1..N (0 when
// the old norm is not above 0, or the set has no entry), sorted ascending, the
// RMS of d_L..d_N with L = min(N, nint((1 - Fraction) N)) clamped to at least 1.
// 0 when N < 1 or either record has no per-data-set norms.
double CALCSUBSETNORM(const TNORM& New, const TNORM& Old, int N, double Fraction);

// Copies the per-data-set norms, Total, the five components, MaxDeviation and
// the five counts; when both records are TNORMDCIP also their DC/IP fields.
void MCOPYNORM(TNORM& Target, const TNORM& Source);
// Resets Target to the creation state, then copies the per-data-set norms,
// Total, the five components and the five counts (not MaxDeviation).
void MCOPYTNORM(TNORM& Target, const TNORM& Source);
// MCOPYTNORM, then the ten DC/IP values and the eight DC/IP counts.
void MCOPYTNORMDCIP(TNORMDCIP& Target, const TNORMDCIP& Source);

}  // namespace MNORM
