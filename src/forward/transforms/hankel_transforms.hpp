// Hankel transforms by digital filter with lagged convolution:
//     F(r) = int_0^inf K(lambda) lambda^s J_n(lambda r) dlambda,  n = 0 or 1,
// for all radii of the grid r_n = 10^(n/10) m, n = -40..60, at once.
//
// The wavenumber grid lambda_j = 10^(-j/10) 1/m, j = -140..260, shares the step
// 10^0.1 with the radius grid: at radius index n, filter element i (0..300)
// multiplies the kernel at j = n + 200 - i. Every kernel value is computed once
// per wavenumber index and kept in a per-thread cache, so that all radii of one
// call, and later calls with ReuseFlag = 1 on the same kernel, share it.
//
// Results and caches live in a result set that the caller passes (its thread's
// transform record, transform_state.hpp); the entry points without one use the
// calling thread's. The routines never print and never allocate. Error codes (HankelErrorFlag):
//   0 no problem; 1 the low end of the radius range lies below 1e-4 m and the
//   grid was raised to n = -40; 2 the high end lies above 1e6 m and the grid was
//   lowered to n = 60 (2 wins over 1); 3 Tol below 1e-14, raised; 4 / 5 the low /
//   high wavenumber extension ran out of coefficients before the tolerance was
//   met (complex transforms only; the later event wins); -1 mode not 0 or 1;
//   -2 RMin > RMax (nothing computed, result set untouched).
// Both ends of the radius range are clamped into the grid, so a range lying
// wholly beyond one end gives the single grid radius at that end with that end's
// code, never an empty or negative table.
#pragma once

#include <array>
#include <cmath>
#include <complex>

#include "forward/transforms/filter_tables.hpp"
#include "forward/transforms/function_ref.hpp"

namespace hankel {

inline constexpr int kRadiusFirst = -40;  // radius index of 1e-4 m
inline constexpr int kRadiusLast = 60;    // radius index of 1e6 m
inline constexpr int kMaxRadii = 101;
inline constexpr int kLambdaFirst = -140;                        // wavenumber index of 1e14 1/m
inline constexpr int kLambdaLast = 260;                          // wavenumber index of 1e-26 1/m
inline constexpr int kNLambda = kLambdaLast - kLambdaFirst + 1;  // 401
inline constexpr double kGridRatio = 1.2589254117941673;         // 10^0.1
// Wavenumber index of a kernel value off the grid (the quadrature road): the
// kernels form it afresh and keep nothing.
inline constexpr int kScratchIndex = kLambdaLast + 1;
// The wavenumber of each grid index j, 10^(-j/10) 1/m, at j - kLambdaFirst: the
// transforms read them from this table, so that the terms of a sum do not wait
// on one another's division.
const std::array<double, kNLambda>& grid_wavenumbers();
inline double grid_wavenumber(int j) {
  return j >= kLambdaFirst && j <= kLambdaLast
             ? grid_wavenumbers()[static_cast<std::size_t>(j - kLambdaFirst)]
             : 0.0;
}
// Off-grid wavenumbers that the quadrature asks for at once, on the scratch
// indices kScratchIndex + k, k = 0..kScratchLanes-1 (ScratchLanes()).
inline constexpr int kScratchLanes = 8;

// The off-grid wavenumbers of the quadrature's current batch: while it calls
// the kernel for them, count > 0 and lambda[k] is the wavenumber of scratch
// index kScratchIndex + k. A kernel called for lane 0 may form the terms of
// every lane at once (the layer recursion runs eight wavenumbers in the time of
// one) and keep them for its calls on the other lanes of the same batch. count
// is 0 outside a batch; batch numbers the batches.
struct TSCRATCHLANES {
  int count = 0;
  unsigned long batch = 0;
  std::array<double, kScratchLanes> lambda{};
};
// This thread's batch.
TSCRATCHLANES& ScratchLanes();

}  // namespace hankel

// Result set and kernel cache of the complex transforms (CCONVJ01, CCONVJ01_MRS and
// the cosine/sine transform CCONVCS1 share it). One per thread; overwritten by
// every call, so callers copy the results before the next transform. The field
// routines scale the table in place into their field component(s): HankelValue the
// first, HankelValue2 the second of a horizontal pair (the transforms never write
// HankelValue2).
struct THANKELRESULTS {
  int HankelNR = 0;                                                    // radii of the last transform
  std::array<double, hankel::kMaxRadii> HankelRadius{};                // m, increasing from element 0
  std::array<std::complex<double>, hankel::kMaxRadii> HankelValue{};   // transform at the radii
  std::array<std::complex<double>, hankel::kMaxRadii> HankelValue2{};  // second field component
  // Distance (m) at which the caller reads the table by interpolating r^3 times
  // it in log r between the grid radii (0: none). Where the quadrature alone
  // serves every radius of a call, it then forms the transform F at ReadAt only
  // and tabulates F(ReadAt) (ReadAt/r)^3, which that read returns as F(ReadAt):
  // the read between radii 26 % apart cannot follow a field varying on the skin
  // depth (1e-4 at r/delta = 2.4, 3e-2 at 19 on a half-space), and one radius
  // costs an eighth of the stencil's eight.
  double ReadAt = 0.0;
  // Power p of the read: r^p times the table is interpolated (3 unless the
  // caller's table is smoother so; the tabulations above use (ReadAt/r)^p).
  static constexpr int kDefaultReadPower = 3;
  int ReadPower = kDefaultReadPower;
  // The factor (ReadAt / r_i)^ReadPower by which a value at ReadAt is
  // tabulated at grid radius i, for that read to return it.
  double read_tabulation(int i) const;
  // Distance (m) whose filter wavenumbers the kernel cache holds (0: the grid's).
  double CacheAt = 0.0;
  // Indexed by wavenumber index j - kLambdaFirst: -1 not computed, 1 stored.
  std::array<int, hankel::kNLambda> HankelCacheFlag;
  std::array<std::complex<double>, hankel::kNLambda> HankelCacheValue{};  // kernel values
  // lambda^LambdaPower times the kernel value, formed once a call (stamped with
  // the call's number): the radii's sums share most of their terms.
  std::array<std::complex<double>, hankel::kNLambda> WeightedValue{};
  std::array<unsigned, hankel::kNLambda> WeightedStamp{};
  unsigned WeightedCall = 0;
  THANKELRESULTS() { HankelCacheFlag.fill(-1); }
};

// Result set and cache of the real transform RCONVJ01. One per thread.
struct TRHANKELRESULTS {
  int RHankelNR = 0;
  std::array<double, hankel::kMaxRadii> RHankelRadius{};  // m
  std::array<double, hankel::kMaxRadii> RHankelValue{};
  std::array<int, hankel::kNLambda> RHankelCacheFlag;  // -1 not computed, 1 stored
  std::array<double, hankel::kNLambda> RHankelCacheValue{};
  TRHANKELRESULTS() { RHankelCacheFlag.fill(-1); }
};

// This thread's result sets (members of its transform record).
THANKELRESULTS& HankelResults();
TRHANKELRESULTS& RHankelResults();

// Kernel procedures: value at wavenumber lambda (1/m) with its wavenumber index j
// (kernels index their own caches by it). Called only by the transform.
using CKernelRef = FunctionRef<std::complex<double>(double lambda, int j)>;
using RKernelRef = FunctionRef<double(double lambda, int j)>;

namespace hankel {

// Filter pair of a complex transform. The fast pair (J0BLK10PI4 / J1BLK10PI4)
// reaches about 5e-5 relative, the accurate pair (J0BLK10PI2 / J1BLK10PI2) about
// 1e-7 (5e-7 on exp(-lambda d) kernels with d/r down to 0.01).
enum class Table { Fast, Accurate };

// Choice of the pair for a kernel whose slowest-decaying term falls like
// exp(-lambda d) at large wavenumbers (d: the kernel's shortest vertical path, m)
// over radii up to rmax (m), at induction number rmax/delta (delta: the skin
// depth of the most conductive layer the kernel sees). On
// int lambda exp(-lambda d) J0(lambda r) dlambda (tolerance 1e-6) the fast pair
// errs by 1e-3 at d/r = 0.1, 7e-5 at 1, 5e-5 at 2 and 4e-5 at 3 and beyond; the
// accurate one by 1e-8..3e-7 from d/r = 1e-5 to 10, with the same number of
// kernel values. Above rmax/delta = 5 the kernel varies on the scale of the skin
// depth, far inside 1/r, where the fast pair's band edge lies. So the fast pair
// is kept only where it reaches its 5e-5: d >= 3 rmax and rmax/delta < 5. A
// kernel that keeps a term which does not decay (a direct wave over d = 0 with
// a power of lambda) needs the fast pair's stronger window whatever d/r: the
// accurate pair's long tail does not damp it; its callers pass Table::Fast.
Table choose_table(double d, double rmax, double inductionNumber);

// Where the radius is transformed by quadrature between the zeros of the
// Bessel function (zero_quadrature.hpp) instead of the filter: from the
// induction number r/delta = kFilterInduction on, where the kernel varies on
// the scale of the skin depth so far inside 1/r that even the accurate pair errs
// by more than 1e-5 of the field (on a surface dipole over a half-space 1.5e-5
// at r/delta = 5, 4e-4 at 7 and 0.17 at 20), and up to k0 r = kRadiationReach
// (k0 the air's wavenumber), beyond which the filter keeps the radii of the
// kernels whose quadrature past the air's wave is not checked. A kernel whose
// quadrature is (airBranch of choose_road: the vertical magnetic dipole with
// source and receiver in the air, within 1e-10 of the primary up to 10 MHz at
// 50 m, k0 r = 10) takes it at every k0 r: the filter, blind to the air's
// branch point, erred there by 0.37 of the primary at k0 r = 1.
inline constexpr double kFilterInduction = 2.0;
inline constexpr double kRadiationReach = 0.5;
// Where the caller reads one distance between the grid radii
// (THANKELRESULTS::ReadAt) the quadrature serves it from r/delta = kReadInduction
// on: the read between radii errs there by up to 1.7e-4 (at r/delta = 2.2 to
// 2.8), by 5e-6 below r/delta = 0.8, and one radius is cheap.
inline constexpr double kReadInduction = 0.5;
// A frequency sounding's read (Road::readByError) takes the quadrature from
// kReadInduction only where the read between the filter's radii errs by more
// than kReadTolerance of the value (estimated from the interpolations through
// all radii and all but the outermost two): over a layered earth the field
// seldom varies on the skin depth of its most conductive layer.
inline constexpr double kReadTolerance = 2e-6;
// A sample of a spectrum that a sine/cosine transform takes to the time domain
// keeps the filter up to k0 r = kSpectrumBranchReach and takes the quadrature
// beyond, for the table and the read alike, where the kernel carries the air's
// 1/u0 and its quadrature is checked there (airBranch). The filter does not
// resolve that branch point: a dipole 1 mm over three layers at 50 m erred by
// 2e-5 of the whole-space field at k0 r = 0.025, 5e-4 at 0.1 and 0.37 at 1, the
// same with its 10 ohm-m layer made 100 or 1000 ohm-m (the error is the air's,
// not the skin depth's). With a receiver in the earth k0 enters only through
// u0 + Y and the filter holds: a dipole 1 mm deep at 100 m over 30 layers within
// 7e-5 of the quadrature's transients from 10 us on, where the quadrature by the
// skin depth would make the sounding 4 to 24 times slower. Other kernels keep
// the filter in time spectra.
inline constexpr double kSpectrumBranchReach = 0.01;
// The quadrature's head, summed without extrapolation: lambda up to
// kHeadSkinDepths / delta, past the kernel's change of form near |k|.
inline constexpr double kHeadSkinDepths = 4.0;

// Road of a complex transform: the filter pair, the radii from which the
// quadrature serves a table and a read (m; infinite: none) and up to which
// (infinite: no end), the skin depth delta
// that sets the quadrature's head (m; infinite: none) and the kernel's branch
// point k0 (the air's wavenumber, 1/m; 0 none), where the quadrature breaks its
// interval.
struct Road {
  Table table = Table::Accurate;
  double skinDepth = HUGE_VAL;
  double branch = 0.0;
  double from = HUGE_VAL;
  double readFrom = HUGE_VAL;
  double to = HUGE_VAL;
  bool readByError = false;  // a read below from takes the quadrature only where it errs
  // A read (THANKELRESULTS::ReadAt) formed by the filter at the read distance
  // itself and tabulated as the quadrature's read is, where the read between
  // the radii would not follow the field, blended with the quadrature there by
  // the radii's weight (quadrature_weight; read_weight unused).
  bool filterAtRead = false;
  Road(Table t) : table(t) {}  // NOLINT: a bare pair is the filter-only road
  Road(Table t, double delta, double k0, double fromRadius, double readFromRadius, double toRadius)
      : table(t), skinDepth(delta), branch(k0), from(fromRadius), readFrom(readFromRadius), to(toRadius) {}
  // Share of the quadrature in the value at radius r (the filter's is 1 minus
  // it): 0 below from, rising smoothly to 1 at twice it, falling back to 0 from
  // to to twice it. A road that switched outright would leave a step of the
  // filter's error in a spectrum, which the sine and cosine transforms turn
  // into an error ringing over the times.
  double quadrature_weight(double r) const;
  // The same for a read at one distance r: rising from readFrom.
  double read_weight(double r) const;
};
// The one rule: choose_table's pair over radii up to rmax, and the quadrature
// from kFilterInduction skinDepth (a read from kReadInduction skinDepth) to
// k0 r = kRadiationReach, without that end for airBranch, blended into the
// filter over a factor 2. A sample of a spectrum that a sine/cosine transform
// takes to the time domain (timeSpectrum) takes it from k0 r =
// kSpectrumBranchReach on for airBranch, else keeps the filter. Pure.
Road choose_road(double d, double rmax, double skinDepth, double branch, bool timeSpectrum, bool airBranch);

}  // namespace hankel

// Complex transform with filters J0BLK10PI4 / J1BLK10PI4 (Mode 0 / 1), adaptive
// truncation: the centre block of 41 terms (lambda from 1/r down 4 decades) is
// always summed, then the low- and high-wavenumber extensions until a term is
// below Tol relative to the sum (modulus of the complex ratio).
//   RMin, RMax: radius range, m; the grid covers it (RMax on a grid radius ends it)
//   ReuseFlag: 1 keeps the cached kernel values, any other value forgets them
//   Tol: relative tolerance, raised to 1e-14 in the caller's variable
//   LambdaPower: power s of lambda in every term
// Results in HankelResults(): HankelValue[k] = F(HankelRadius[k]).
void CCONVJ01(int Mode, double RMin, double RMax, CKernelRef Kernel, int ReuseFlag, double& Tol,
              int LambdaPower, int& ErrorFlag);
void CCONVJ01(THANKELRESULTS& R, int Mode, double RMin, double RMax, CKernelRef Kernel, int ReuseFlag,
              double& Tol, int LambdaPower, int& ErrorFlag);

// As CCONVJ01 with the road given (the Fast pair alone is CCONVJ01 above). The
// radii with a quadrature weight take the quadrature, blended with the filter
// where the weight is below 1; a radius (or read) where the quadrature did not
// converge (zero_quadrature's converged false) takes the filter alone.
void CCONVJ01(THANKELRESULTS& R, const hankel::Road& Road, int Mode, double RMin, double RMax,
              CKernelRef Kernel, int ReuseFlag, double& Tol, int LambdaPower, int& ErrorFlag);

// As CCONVJ01, but for RMin <= 1 m the grid starts one radius lower (the first
// grid radius never lies above RMin). Shares the result set and cache of CCONVJ01.
void CCONVJ01_MRS(int Mode, double RMin, double RMax, CKernelRef Kernel, int ReuseFlag, double& Tol,
                  int LambdaPower, int& ErrorFlag);
void CCONVJ01_MRS(THANKELRESULTS& R, int Mode, double RMin, double RMax, CKernelRef Kernel, int ReuseFlag,
                  double& Tol, int LambdaPower, int& ErrorFlag);

// The result set of a transform that vanishes at every radius: CCONVJ01's
// radius grid over [RMin, RMax] (HankelNR, HankelRadius) with HankelValue and
// HankelValue2 0, so that a read prepared on the result finds the grid of its
// own call and no value of an earlier one. RMin > RMax leaves R as it is.
void CZEROJ01(THANKELRESULTS& R, double RMin, double RMax);

// Real transform with J0BLK10PI2 / J1BLK10PI2 and a fixed truncation window (the
// low extension reaches wavenumber index 63 at the last radius, the high one
// index -24 at the first); Tol is only floored. Results in RHankelResults().
void RCONVJ01(int Mode, double RMin, double RMax, RKernelRef Kernel, int ReuseFlag, double& Tol,
              int LambdaPower, int& ErrorFlag);
void RCONVJ01(TRHANKELRESULTS& R, int Mode, double RMin, double RMax, RKernelRef Kernel, int ReuseFlag,
              double& Tol, int LambdaPower, int& ErrorFlag);

namespace hankel {

// First and last grid index of a range (shared by the distance transforms):
// first = trunc(float(10 log10(xmin))), last = trunc(float(10 log10(xmax) + 1)),
// lowered by one when xmax lies on a grid point (within 1e-6). A zero, negative
// or NaN argument gives -1000000, an infinite one 1000000 (beyond every grid).
int first_grid_index(double xmin);
int last_grid_index(double xmax);

// trunc(v) held inside +-1e6: a NaN or v <= -1e6 gives -1000000, v > 1e6 gives
// 1000000, so that the grid index of a zero, negative or infinite distance lies
// beyond every grid instead of overflowing the conversion.
int grid_index(float v);

}  // namespace hankel
