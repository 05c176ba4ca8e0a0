// Quasi-static transient responses of loops in the air by inverse Laplace
// transform (Gaver-Stehfest), with each Laplace-domain field an order-1 Hankel
// transform of the real layered-earth TE kernel:
//     f(t) ~ (ln2/t) sum_{k=1..N} V_k F(s_k),   s_k = k ln2 / t,
//     F(r, s) = int_0^inf lambda^2 K(lambda; s) J1(lambda r) dlambda,
//     K = exp(lambda (TxZ + RxZ)) [R0(lambda, s) - R0(lambda, 0)] / lambda,
// R0 the TE reflection coefficient of the earth at the surface for the real
// wavenumbers u_j = sqrt(lambda^2 + mu0 s MyR_j sigma_j) and the admittances
// u_j / MyR_j (the air's lambda; only Re Sigma enters, permittivity does not).
// R0(lambda, 0) is the magnetostatic image of a permeable earth (0 when every
// MyR is 1); without it the responses are those of the induced currents alone,
// as the frequency-to-time transform of the frequency-domain fields gives them.
// F is divided by s (TxWaveCode 0, step), by s^2 (code 2) or left alone (codes
// other than 1) before the inversion. The impulse (code 1) is the time derivative
// of the step sum, -(a/t) sum_k V_k dF/ds(s_k), a = ln2/t, with dK/ds carried
// through the kernel's recursion: F itself tends to a constant as s grows, which
// the weights (sum V_k = 0) cannot invert. With 12 terms a central loop on a
// half-space (20 m, 0.01 S/m) is within 5e-4 of the closed form from 10 us to
// 10 ms for the step (4.2e-4 measured) and within 1e-3 from 1 us to 1 s for the
// impulse (6.9e-4 measured, at 10 us).
//
// Transmitter and receiver lie in the air (z <= 0, positive down). The weights
// are shared module data filled before the parallel regions; everything else is
// in the thread's forward-layer record (its Laplace member). Results of
// J1INVLAPTRANS go to the record's RHankel result set (shared with RCONVJ01); the
// loop responses fill the transient table of its CosSin state.
#pragma once

#include <array>

#include "forward/transforms/mhankfilt.hpp"

struct TKERNELSTATE;

namespace RESP2_LAPLACE {

inline constexpr int kMaxTerms = 18;      // largest Gaver-Stehfest term count
inline constexpr int kCacheFirst = -191;  // wavenumber index range of the caches
inline constexpr int kCacheLast = 128;
inline constexpr int kCacheN = kCacheLast - kCacheFirst + 1;
inline constexpr int kBlock = 128;  // largest kernel block
inline constexpr int kMaxLaplaceTerms = 24;
inline constexpr int kRadiusFirst = -100;  // radius grid index range
inline constexpr int kRadiusLast = 100;
inline constexpr int kMaxRadii = 101;
inline constexpr int kMaxAdaptiveTimes = 1000;

// Shared module data (written only by RESP2_LAPLACE_INIT, before parallel work;
// a repeat of the set-up with the same N on any thread writes nothing).
extern int J_Lapset;          // term count N of the last init (-)
extern int LaplaceHalfTerms;  // N/2 of the last init (-)
// LaplaceWeights[M][i-1] = V_i of the column M = N/2 (M = 1..9; row 0 unused).
extern std::array<std::array<double, kMaxTerms>, kMaxTerms / 2 + 1> LaplaceWeights;
extern std::array<bool, kMaxTerms / 2 + 1> LaplaceWeightsReady;

// Per-thread data of the transform and the loop responses.
struct TLAPLACESTATE {
  double LaplaceTime = 0.0;                                 // t, s
  const MHANKFILT::THANKELFILTER* LaplaceFilter = nullptr;  // J1 filter in use
  int LaplaceWindowLow = -63;                               // first wavenumber index of the next call
  int LaplaceWindowHigh = -8;                               // last wavenumber index of the next call
  // Work arrays of one call, indexed x - kCacheFirst.
  std::array<double, kCacheN> LambdaCache{};    // lambda_x, 1/m
  std::array<double, kCacheN> LambdaSqCache{};  // lambda_x^2, 1/m^2
  std::array<bool, kCacheN> LambdaKnown{};      // lambda_x computed in this call
  std::array<std::array<double, kCacheN>, kMaxLaplaceTerms> LaplaceKernelCache{};  // K(x; s_k)
  std::array<std::array<bool, kCacheN>, kMaxLaplaceTerms> KernelKnown{};
  std::array<double, kCacheN> LaplaceTerms{};  // last filter-sum term of index x
  std::array<double, kBlock> BlockLambda{}, BlockLambdaSq{};
  std::array<std::array<double, kBlock>, kMaxLaplaceTerms> BlockKernel{};
  std::array<double, kMaxRadii> LaplaceRadius{};  // radius grid of the call, m
  // Adaptive time grid of TKLINELOOP_LAPLACE, 1-based.
  std::array<double, kMaxAdaptiveTimes + 1> AdaptiveTimes{};   // s
  std::array<double, kMaxAdaptiveTimes + 1> AdaptiveValues{};  // field at AdaptiveTimes
  std::array<bool, kMaxAdaptiveTimes + 1> AdaptiveKnown{};     // value computed
};

// This thread's state (the Laplace member of its forward-layer record).
TLAPLACESTATE& LaplaceState();

// Fills the Gaver-Stehfest weights of N terms (N even, 2..18):
//   V_i = (-1)^(M+i) sum_{k=floor((i+1)/2)}^{min(i,M)} k^M (2k)! / ((M-k)! k! (k-1)! (i-k)! (2k-i)!),
// M = N/2, in exact 64-bit integers per term. Sets J_Lapset and LaplaceHalfTerms;
// a column already filled is not recomputed. Fatal (level 1): "J_Lapset should be
// <= 18 in Resp2_Laplace_Init", "J_Lapset should be even in Resp2_Laplace_Init",
// and, for N <= 0, "J_Lapset should be at least 2 in Resp2_Laplace_Init".
// Serialised by a lock; call it before the parallel regions.
void RESP2_LAPLACE_INIT(int N);

// Time-domain J1 transform at LaplaceTime for the radii 10^(j/P), j = ja..jb
// covering [rmin, rmax] (P the filter's density; ja = trunc(float(P log10 rmin)),
// jb = trunc(float(P log10 rmax + 1)), lowered by one when rmax lies on a grid
// point). Results: RHankelResults().RHankelNR radii in RHankelRadius (m) and
// RHankelValue = (a/r) sum_k V_k M_k sum_x c_(x+d) lambda_x^2 K(lambda_x; s_k).
// ierr: 0; -2 rmin > rmax (nothing done); 1 the grid was raised to its lower end
// (filter index or radius index -100; with more than 101 radii left the grid then
// ends at rmax and starts 100 radii below); 2 lowered to its upper end (filter,
// radius index 100, or 101 radii). Fatal (level 1): TxZ or RxZ > 0, and a filter sum that
// cannot reach the demanded accuracy within the coefficient range (with the model
// print-out on standard output), and a call before RESP2_LAPLACE_INIT, without
// LaplaceFilter or with LaplaceTime <= 0. A kernel that is zero everywhere gives zero.
// A zero, negative or infinite distance lies beyond the radius grid (clip codes).
void J1INVLAPTRANS(double rmin, double rmax, int& ierr);
void J1INVLAPTRANS(TKERNELSTATE& S, double rmin, double rmax, int& ierr);

// Real layered-earth kernel K(lambda; s) of the state's earth for n (<= 128)
// wavenumbers lambda[0..n-1] with squares lambdaSq[], written to out[i*stride].
void KERNEL_BLOCKVERSION(const double* lambda, const double* lambdaSq, double* out, int stride, double s,
                         int n);
void KERNEL_BLOCKVERSION(const TKERNELSTATE& S, const double* lambda, const double* lambdaSq, double* out,
                         int stride, double s, int n);

// Circular loop of radius LoopRadius, receiver at its centre: vertical field on
// the time grid t_k = tmin 10^(k/ppd), k = 0..floor(log10(tmax/tmin) ppd) + 2, in
// the transient table (TransientN = 0 when the grid is empty). tol is not used.
// ierr: the first non-zero transform code of the series (0 none). static gets
// PrimaryFieldFactor/(2a) when PrimaryFieldFactor != 0. Fatal: a grid of more than
// 271 times, and a loop radius that the radius grid cannot bracket ("Dist outside
// range in subroutine RCalcSplines. Please report this problem").
void TKLOOP_LAPLACE(double tmin, double tmax, int ppd, double tol, int& ierr, double& staticField);
void TKLOOP_LAPLACE(TKERNELSTATE& S, double tmin, double tmax, int ppd, double tol, int& ierr,
                    double& staticField);

// Polygon loop of TxWires: vertical field on the fixed grid (ppd != 0) or on the
// adaptive 12-per-decade grid refined where the response is not linear within 5 %
// (ppd = 0). Fatal: "Error in subroutine TKLineLoop_Laplace, #" code " Please
// report this problem" for a failed evaluation, and more than 271 result times or
// 1000 adaptive grid points.
void TKLINELOOP_LAPLACE(double tmin, double tmax, int ppd, double tol, int& ierr, double& staticField);
void TKLINELOOP_LAPLACE(TKERNELSTATE& S, double tmin, double tmax, int ppd, double tol, int& ierr,
                        double& staticField);

// Vertical field of the polygon loop at LaplaceTime (staticFlag even) or its
// static field (staticFlag odd). mode 0: first call (computes rmin, rmax from the
// wire); 1: new transform, then mode 2; 2: reuse the previous transform unless a
// change flag is 1. result 0 for RxType != 3. ierr: 1 distance range out of
// 1e-4 .. 1e6 m (message to the output unit of the data-set container), else the
// transform's code. The receiver and transmitter positions are restored on every
// return.
void LINELOOP_LAPLACE(double& rmin, double& rmax, int& mode, double& result, double tol, int& ierr,
                      int staticFlag = 0);
void LINELOOP_LAPLACE(TKERNELSTATE& S, double& rmin, double& rmax, int& mode, double& result, double tol,
                      int& ierr, int staticFlag = 0);

// Static vertical field of the polygon loop at the receiver times
// PrimaryFieldFactor. Fatal: "GetStaticField_Laplace only calculates the z-directed
// static field" for RxType != 3.
void GETSTATICFIELD_LAPLACE(double& staticField);
void GETSTATICFIELD_LAPLACE(TKERNELSTATE& S, double& staticField);

}  // namespace RESP2_LAPLACE
