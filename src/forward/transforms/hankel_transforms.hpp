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
  // Indexed by wavenumber index j - kLambdaFirst: -1 not computed, 1 stored.
  std::array<int, hankel::kNLambda> HankelCacheFlag;
  std::array<std::complex<double>, hankel::kNLambda> HankelCacheValue{};  // kernel values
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

// As CCONVJ01 with the filter pair given (the Fast pair is CCONVJ01 above).
void CCONVJ01(THANKELRESULTS& R, hankel::Table Table, int Mode, double RMin, double RMax, CKernelRef Kernel,
              int ReuseFlag, double& Tol, int LambdaPower, int& ErrorFlag);

// As CCONVJ01, but for RMin <= 1 m the grid starts one radius lower (the first
// grid radius never lies above RMin). Shares the result set and cache of CCONVJ01.
void CCONVJ01_MRS(int Mode, double RMin, double RMax, CKernelRef Kernel, int ReuseFlag, double& Tol,
                  int LambdaPower, int& ErrorFlag);
void CCONVJ01_MRS(THANKELRESULTS& R, int Mode, double RMin, double RMax, CKernelRef Kernel, int ReuseFlag,
                  double& Tol, int LambdaPower, int& ErrorFlag);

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
