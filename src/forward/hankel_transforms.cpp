/*
 * Computes Hankel transforms as digital-filter sums on a logarithmic grid of ten radii per decade,
 * taking the table for J0 or J1 by Mode. Radius n is 10^(n/10) and wavenumber j is 10^(-j/10), so
 * neighbouring radii share kernel values, which are cached by j. The complex transform extends its
 * sum until the terms fall below a tolerance, while the real one uses a window fixed by the radius
 * grid. Results, radii and cache stay in a per-thread record that the next transform of the same
 * kind overwrites.
 */
#include "forward/hankel_transforms.hpp"

#include <cmath>
#include <cstdlib>

namespace {

using cd = std::complex<double>;
using namespace hankel;

// lambda^s for the small integer powers of the callers.
inline double ipow(double x, int s) {
  double p = 1.0;
  for (int k = 0; k < s; ++k) p *= x;
  for (int k = 0; k > s; --k) p /= x;
  return p;
}

// Wavenumbers above 1 have negative j; the offset turns j into an array element.
inline int slot(int j) { return j - kLambdaFirst; }

// Radius grid of a call: both ends clamped into kRadiusFirst..kRadiusLast, so the
// grid is never empty; a clipped end is reported by its code (1 low, 2 high; 2 wins).
struct Grid {
  int first, last;
  int clip;  // 0, 1 or 2
};

// Truncation goes toward zero, so below 1 m the first index lies at or above rmin: 0.5 gives
// -3.01, hence -3 (0.501 m). lowerBelowOne takes one more step down, to -4 (0.398 m).
Grid radius_grid(double rmin, double rmax, bool lowerBelowOne) {
  int g = first_grid_index(rmin);
  if (lowerBelowOne && rmin <= 1.0) g -= 1;
  int f = last_grid_index(rmax);
  int clip = 0;
  if (g < kRadiusFirst) { g = kRadiusFirst; clip = 1; }
  if (f < kRadiusFirst) { f = kRadiusFirst; clip = 1; }
  if (g > kRadiusLast) { g = kRadiusLast; clip = 2; }
  if (f > kRadiusLast) { f = kRadiusLast; clip = 2; }
  return {g, f, clip};
}

// The complex transform shared by CCONVJ01 and CCONVJ01_MRS.
void cconv(bool mrs, int Mode, double RMin, double RMax, CKernelRef Kernel, int ReuseFlag,
           double& Tol, int LambdaPower, int& ErrorFlag) {
  // The raised tolerance is also written back to the caller; code 3 reports it only when no range
  // end was clipped.
  int noted = 0;
  if (Tol < 1e-14) {
    Tol = 1e-14;
    noted = 3;
  }
  // Both argument errors return before the result record is touched, so it still holds the
  // previous transform.
  if (Mode != 0 && Mode != 1) { ErrorFlag = -1; return; }
  if (RMin > RMax) { ErrorFlag = -2; return; }
  const Grid grid = radius_grid(RMin, RMax, mrs);
  ErrorFlag = grid.clip != 0 ? grid.clip : noted;

  THANKELRESULTS& R = HankelResults();
  R.HankelNR = grid.last - grid.first + 1;
  // With ReuseFlag 1 the kernel must be unchanged since the previous call. Mode and LambdaPower
  // may differ, because the cache holds the bare kernel without the power of lambda.
  if (ReuseFlag != 1) R.HankelCacheFlag.fill(-1);
  const std::array<double, 301>& c = Mode == 0 ? J0BLK10PI4 : J1BLK10PI4;

  // Evaluates the kernel at most once per j: j = 11 is k = 1 at radius 10 and k = 0 at radius 11.
  auto kernel = [&](double lambda, int j) -> cd {
    const int s = slot(j);
    if (R.HankelCacheFlag[s] == -1) {
      R.HankelCacheValue[s] = Kernel(lambda, j);
      R.HankelCacheFlag[s] = 1;
    }
    return R.HankelCacheValue[s];
  };

  double r = std::pow(10.0, grid.first / 10.0);
  for (int n = grid.first; n <= grid.last; ++n, r *= kGridRatio) {
    cd S = 0.0;
    double lambda = 1.0 / r;
    // The core window of 41 terms is summed without a tolerance test; at r = 10 it runs from
    // lambda 0.1 down to 1e-5.
    for (int k = 0; k <= 40; ++k, lambda /= kGridRatio)
      S += c[200 - k] * ipow(lambda, LambdaPower) * kernel(lambda, n + k);
    // An exactly zero core sum skips both extensions and gives a zero result, which also keeps t /
    // S from dividing by zero here.
    if (std::abs(S) != 0.0) {
      // Low-wavenumber extension (lambda continues downward).
      bool met = false;
      for (int k = 41; k <= 200; ++k, lambda /= kGridRatio) {
        const cd t = c[200 - k] * ipow(lambda, LambdaPower) * kernel(lambda, n + k);
        S += t;
        if (std::abs(t / S) < Tol) { met = true; break; }
      }
      // Codes 4 and 5 replace an earlier code, and the last one set over the radii stands; the sum
      // is stored regardless.
      if (!met) ErrorFlag = 4;
      // High-wavenumber extension (from 1/r upward).
      met = false;
      lambda = 1.0 / r;
      for (int k = -1; k >= -100; --k) {
        lambda *= kGridRatio;
        const cd t = c[200 - k] * ipow(lambda, LambdaPower) * kernel(lambda, n + k);
        S += t;
        if (std::abs(t / S) < Tol) { met = true; break; }
      }
      if (!met) ErrorFlag = 5;
    }
    R.HankelRadius[n - grid.first] = r;
    R.HankelValue[n - grid.first] = S / r;
  }
}

}  // namespace

THANKELRESULTS& HankelResults() {
  thread_local THANKELRESULTS results;
  return results;
}

TRHANKELRESULTS& RHankelResults() {
  thread_local TRHANKELRESULTS results;
  return results;
}

namespace hankel {

int first_grid_index(double xmin) {
  // Rounding to float before truncation keeps a radius on the grid at its own index when log10
  // falls a hair short, as 29.999999999999996 becomes 30.
  return static_cast<int>(static_cast<float>(10.0 * std::log10(xmin)));
}

int last_grid_index(double xmax) {
  int f = static_cast<int>(static_cast<float>(10.0 * std::log10(xmax) + 1.0));
  // An xmax already on the grid needs no further radius: 100 gives 21, p is 100, and the index
  // drops to 20. For 50 the index stays 17 (50.1 m).
  const float p = std::pow(10.0f, static_cast<float>(f - 1) / 10.0f);
  if (std::abs(1.0 - xmax / static_cast<double>(p)) < 1e-6) f -= 1;
  return f;
}

}  // namespace hankel

void CCONVJ01(int Mode, double RMin, double RMax, CKernelRef Kernel, int ReuseFlag, double& Tol,
              int LambdaPower, int& ErrorFlag) {
  cconv(false, Mode, RMin, RMax, Kernel, ReuseFlag, Tol, LambdaPower, ErrorFlag);
}

void CCONVJ01_MRS(int Mode, double RMin, double RMax, CKernelRef Kernel, int ReuseFlag,
                  double& Tol, int LambdaPower, int& ErrorFlag) {
  cconv(true, Mode, RMin, RMax, Kernel, ReuseFlag, Tol, LambdaPower, ErrorFlag);
}

void RCONVJ01(int Mode, double RMin, double RMax, RKernelRef Kernel, int ReuseFlag, double& Tol,
              int LambdaPower, int& ErrorFlag) {
  int noted = 0;
  if (Tol < 1e-14) {
    // Tol is only floored and reported here; the length of the sums does not depend on it.
    Tol = 1e-14;
    noted = 3;
  }
  if (Mode != 0 && Mode != 1) { ErrorFlag = -1; return; }
  if (RMin > RMax) { ErrorFlag = -2; return; }
  const Grid grid = radius_grid(RMin, RMax, false);
  ErrorFlag = grid.clip != 0 ? grid.clip : noted;

  TRHANKELRESULTS& R = RHankelResults();
  R.RHankelNR = grid.last - grid.first + 1;
  if (ReuseFlag != 1) R.RHankelCacheFlag.fill(-1);
  const std::array<double, 301>& c = Mode == 0 ? J0BLK10PI2 : J1BLK10PI2;

  auto kernel = [&](double lambda, int j) -> double {
    const int s = slot(j);
    if (R.RHankelCacheFlag[s] == -1) {
      R.RHankelCacheValue[s] = Kernel(lambda, j);
      R.RHankelCacheFlag[s] = 1;
    }
    return R.RHankelCacheValue[s];
  };

  // Fixed window: the low extension reaches wavenumber index 63 at the last
  // radius, the high one index -24 at the first (at least one term each).
  const int lowEnd = 63 - grid.last;
  // For a grid of 0..10, lowEnd is 53 and highEnd 24, so each radius with a nonzero core sum adds
  // k = 41..53 and k = -1..-24.
  const int highEnd = grid.first + 24;
  double r = std::pow(10.0, grid.first / 10.0);
  for (int n = grid.first; n <= grid.last; ++n, r *= kGridRatio) {
    double S = 0.0;
    double lambda = 1.0 / r;
    for (int k = 0; k <= 40; ++k, lambda /= kGridRatio)
      S += c[200 - k] * ipow(lambda, LambdaPower) * kernel(lambda, n + k);
    if (S != 0.0) {
      for (int k = 41;; ++k, lambda /= kGridRatio) {
        S += c[200 - k] * ipow(lambda, LambdaPower) * kernel(lambda, n + k);
        // Testing after the addition guarantees the one term: with a last index of 30, lowEnd is
        // 33 and only k = 41 is added.
        if (k >= lowEnd) break;
      }
      lambda = 1.0 / r;
      for (int k = -1;; --k) {
        lambda *= kGridRatio;
        S += c[200 - k] * ipow(lambda, LambdaPower) * kernel(lambda, n + k);
        if (-k >= highEnd) break;
      }
    }
    R.RHankelRadius[n - grid.first] = r;
    R.RHankelValue[n - grid.first] = S / r;
  }
}
