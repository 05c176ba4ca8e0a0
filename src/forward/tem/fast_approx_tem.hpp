// Fast approximate transient forward: half-space response tables of the run's
// one TEM device (loop of source type 7, 72 or 73) over transmitter height,
// reference conductivity and time, the apparent conductivity of a layered model
// at the table times, and the response of a layered model read from the tables
// at times scaled by reference / apparent conductivity, without a time transform.
// Also the frequency scale of the transient transforms.
//
// The tables are built once per run on the calling thread before any forward
// region (FASTAPPROXINIT) and only read afterwards; the response (FASTAPPROXFWD)
// runs inside the forward region, one data set per thread, on thread-private work
// arrays. Heights are z, positive down (negative above the ground); times in s;
// conductivities in S/m.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace FASTAPPROXTEM {

// The device's tables. Response index (c, j, k, t): component c = RxLo..RxHi,
// reference j = 1..nbSigRefFAI, height k = 1..FAINTxZ, time t = 1..FAINTimes,
// the component fastest (resp_index()).
struct TFAITABLE {
  bool Built = false;                   // the tables hold a device
  int FAISType = 0;                     // source type of the device (7, 72, 73)
  double FAITxArea = 0.0;               // transmitter area of the device (m^2)
  std::array<double, 3> FAIRxOffset{};  // mean Rx - Tx offset (x, y, z) of the TEM sets (m)
  int FAINTxZ = 0;                      // number of table heights
  int FAINTimes = 0;                    // number of table times
  double FAIStaticField = 0.0;          // static field of a type-73 loop (A/m)
  int RxLo = 0, RxHi = 0;               // component bounds of the response tables
  int NSigRef = 0;                      // reference conductivities used (nbSigRefFAI)
  std::vector<double> FAITxZGrid;       // [k-1] transmitter z of height k (m); row 1 nearest the ground
  std::vector<double> FAITimes;         // [t-1] table times (s), increasing
  std::vector<double> FAIResp;          // half-space responses without the free-space field
  std::vector<double> FAIFreeResp;      // [(c - RxLo) + nc (t-1)] reference response of the device
  int NTransforms = 0;                  // transforms made while building (instrumented count)

  int ncomp() const { return RxHi - RxLo + 1; }
  std::size_t resp_index(int c, int j, int k, int t) const {
    const std::size_t nc = static_cast<std::size_t>(ncomp());
    return static_cast<std::size_t>(c - RxLo) +
           nc * (static_cast<std::size_t>(j - 1) +
                 static_cast<std::size_t>(NSigRef) *
                     (static_cast<std::size_t>(k - 1) + static_cast<std::size_t>(FAINTxZ) * (t - 1)));
  }
  std::size_t free_index(int c, int t) const {
    return static_cast<std::size_t>(c - RxLo) + static_cast<std::size_t>(ncomp()) * (t - 1);
  }
};

extern TFAITABLE FAITable;

// Frequency scale on the grid of a transform of p points per decade: x = the
// smallest real part of sigma[1..nLay] (sigma indexed by layer number) divided by
// reference; x >= 0.9 (single precision) is replaced by 0.1 (single precision);
// the result is 10^(nint(p log10 x)/p), nint halves away from zero. A smallest
// conductivity that is zero, negative or NaN gives 1 (no scaling; the scaled and
// unscaled fields are the same anyway).
double FINDFREQSCALE_TEM(int p, std::span<const std::complex<double>> sigma, double reference, int nLay);

// Two-point rule with a logarithmic abscissa (x1, x2, x > 0, x1 != x2): the line
// through (log x, log|y|) when y1 y2 > 0 (keeping the common sign), else the line
// through (log x, y). Outside [x1, x2] it extrapolates along the segment.
double LININTERPLOGLOG(double x1, double x2, double y1, double y2, double x);

// The same rule evaluated from the nearer end: from (x2, y2) for x >= x2, from
// (x1, y1) for x <= x1 (x1 < x2).
double LINEXTRAPLOGLOG(double x1, double x2, double y1, double y2, double x);

// Apparent conductivity sa[k] (S/m) at the increasing table times T[k], k < K,
// of the model of nLay (2..200) layers of conductivity sigma[i] (i < nLay, S/m)
// whose layer i ends at depth[i] (i < nLay - 1, m): the mean of the layer
// conductivities weighted by an error-function front that moves down with time
// (front argument 1.95 sqrt(Z mu0/4 / (cFAI t)) depth, Z = sqrt(smax/smin)),
// evaluated on a fine grid of times and read at the table times on the grid of
// times scaled by sa/Z. Weights and products in single precision. A table time
// outside the scaled grid is extrapolated along its end segment.
void FAIAPPCOND(int nLay, std::span<const float> sigma, std::span<const float> depth,
                std::span<const double> T, int K, std::span<double> sa);

// Reference (1-based) of the default-ordered list sigref[0..n-1] chosen for the
// largest apparent conductivity smax: the nearest in log distance (the lower index
// on a tie), moved one down when smax lies above it.
int reference_for(double smax, std::span<const double> sigref);

// Builds FAITable for the TEM data of the run, or switches the fast modelling off
// (NApproxDeriv = NApproxFor = 0, one line on standard output). Fatal: several
// loop areas differing by more than 10 % with NApproxFor > 0; nbTxZFAIcon or
// nbSigRefFAI below 1. Calling thread only, outside parallel regions.
void FASTAPPROXINIT();

// The tabulated response of data set iSet into this thread's transient table:
// the count and times are set by the caller, the values are filled here from the
// kernel state the sounding assembly set (layers, FreqScale, TxZ, RxZ, RxType,
// PrimaryFieldFactor). Fatal for a one-layer model.
void FASTAPPROXFWD(int iSet);

}  // namespace FASTAPPROXTEM
