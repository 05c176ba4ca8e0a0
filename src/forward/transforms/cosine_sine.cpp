// Cosine/sine digital filters: the filter slots of the frequency-to-time
// transform, their output grids, and the cosine/sine transforms over distance.
#include "forward/transforms/cosine_sine.hpp"

#include <cmath>
#include <cstdlib>

#include "forward/transforms/hankel_transforms.hpp"
#include "forward/transforms/lagged_convolution.hpp"
#include "forward/transforms/transform_state.hpp"

namespace {

using cd = std::complex<double>;
using namespace hankel::detail;

// Puts each slot at element id - 1, with the id doubling as the density. Elements not set here
// keep SlotId 0 and Density 0, so a slot number should come from FINDFILTERCS before its density
// is divided by.
std::array<TCSFILTERSLOT, kNCSFilterSlots> make_slots() {
  std::array<TCSFILTERSLOT, kNCSFilterSlots> s{};
  // The arguments run L, U, but the initializer follows the member order of TCSFILTERSLOT, where U
  // comes first. CONVCS reads coefficient j at element j - L, so exchanged bounds would index
  // outside the tables.
  auto set = [&](int id, int L, int U, int kmin, int kmax, std::span<const double> si,
                 std::span<const double> co) { s[id - 1] = {id, U, L, id, kmin, kmax, si, co}; };
  set(5, -200, 100, -49, 14, SIBLK05PI4, COBLK05PI4);
  set(6, -120, 60, -42, 12, SIBLK06PI4, COBLK06PI4);
  set(7, -200, 100, -49, 14, SIBLK07PI4, COBLK07PI4);
  set(10, -200, 100, -70, 60, SIBLK10PI4, COBLK10PI4);
  set(14, -280, 140, -98, 84, SIBLK14PI4, COBLK14PI4);
  set(20, -400, 200, -140, 40, SIBLK20PI4, COBLK20PI4);
  set(30, -300, 150, -210, 60, SIBLK30PI4, COBLK30PI4);
  return s;
}

int nint(double x) { return static_cast<int>(std::lround(x)); }

// Distance grid of the distance transforms, clamped into kmin..kmax.
Grid distance_grid(double xmin, double xmax, int kmin, int kmax) {
  return clamp_grid(hankel::first_grid_index(xmin), hankel::last_grid_index(xmax), kmin, kmax);
}

// Common lagged convolution of CCONVCS1 and RCONVCS. V is the value type; get(lambda, i)
// returns the (cached) kernel value; store(n, x, value) writes the result.
template <class V, class Get, class Store>
void distance_transform(const std::array<double, 301>& c, const Grid& grid, int J0, int power, double eps,
                        double scale, Get get, Store store, int& errFlag) {
  constexpr double r = hankel::kGridRatio;
  double x = std::pow(10.0, grid.first / 10.0);
  for (int k = grid.first; k <= grid.last; ++k, x *= r) {
    V sum = 0.0;
    double lambda = 1.0 / x;
    // Here lambda = 10^(j/10)/x, which depends on k - j alone: k = 3, j = -2 and k = 4, j = -1
    // share index 5, so neighbouring distances reuse kernel values. These J0 + 1 terms are summed
    // untested, and lambda is left ready for j = -J0 - 1.
    for (int j = 0; j >= -J0; --j, lambda /= r)
      sum += get(lambda, k - j) * (c[j + 200] * ipow(lambda, power));
    // The stopping test divides by the sum, so an exactly zero sum skips both extensions and is
    // stored as 0.
    if (std::abs(sum) != 0.0) {
      bool met = false;
      for (int j = -J0 - 1; j >= -200; --j, lambda /= r) {
        const V t = get(lambda, k - j) * (c[j + 200] * ipow(lambda, power));
        sum += t;
        if (std::abs(t) / std::abs(sum) < eps) {
          met = true;
          break;
        }
      }
      // Overwrites an earlier clipping or eps code; a later 5 in turn replaces this 4.
      if (!met) errFlag = 4;
      met = false;
      lambda = 1.0 / x;
      for (int j = 1; j <= 100; ++j) {
        lambda *= r;
        const V t = get(lambda, k - j) * (c[j + 200] * ipow(lambda, power));
        sum += t;
        if (std::abs(t) / std::abs(sum) < eps) {
          met = true;
          break;
        }
      }
      if (!met) errFlag = 5;
    }
    store(k - grid.first, x, scale * sum / x);
  }
}

}  // namespace

const std::array<TCSFILTERSLOT, kNCSFilterSlots> CSFilterSlots = make_slots();

int& CSFilterDensity() { return TransformState().CSFilterDensity; }

int FINDFILTERCS(int id) {
  // Slots count from 1, and the test for 0 keeps id 0 from matching an undefined slot.
  for (int s = 1; s <= kNCSFilterSlots; ++s)
    if (CSFilterSlots[s - 1].SlotId != 0 && CSFilterSlots[s - 1].SlotId == id) return s;
  return -1;
}

void CALCFILTERBOUNDSCS(int slot, int& first, int& last, double ymin, double ymax, double& y0, double& ratio,
                        double& invDensity, int& flag) {
  const TCSFILTERSLOT& S = CSFilterSlots[slot - 1];
  const int P = S.Density;
  invDensity = 1.0 / P;
  ratio = std::pow(10.0, invDensity);
  // Rounds to the nearest grid index, then steps down if that point lies above ymin. With P = 10,
  // ymin = 1.9 gives 2.79, rounded to 3; 10^0.3 = 1.995 is too high, so h becomes 2.
  int h = nint(P * std::log10(ymin));
  double y = std::pow(10.0, h * invDensity);
  if (ymin < y) {
    h -= 1;
    y /= ratio;
  }
  if (h < S.MinTimeIndex) {
    first = S.MinTimeIndex;
    flag = 1;
    y0 = std::pow(10.0, first * invDensity);
  } else if (h > S.MaxTimeIndex) {
    first = S.MaxTimeIndex;
    flag = 2;
    y0 = std::pow(10.0, first * invDensity);
  } else {
    first = h;
    y0 = y;
  }
  // The added 1 puts the end half a step to one and a half steps above ymax: with P = 10, ymax = 2
  // gives 4.01 and m = 4.
  int m = nint(1.0 + P * std::log10(ymax));
  if (ymax > std::pow(10.0, m * invDensity)) m += 1;
  if (m > S.MaxTimeIndex) {
    last = S.MaxTimeIndex;
    // Replaces a 1 set for the low end, so a range clipped at both ends reports 2.
    flag = 2;
  } else if (m < S.MinTimeIndex) {
    last = S.MinTimeIndex;
    if (flag != 2) flag = 1;
  } else {
    last = m;
  }
}

TRCSRESULTS& RCSResults() { return TransformState().RCS; }

void CCONVCS1(int mode, double xmin, double xmax, CSCKernelRef kernel, int reuse, int power, double& eps,
              int& errFlag) {
  CCONVCS1(HankelResults(), mode, xmin, xmax, kernel, reuse, power, eps, errFlag);
}

void CCONVCS1(THANKELRESULTS& R, int mode, double xmin, double xmax, CSCKernelRef kernel, int reuse,
              int power, double& eps, int& errFlag) {
  const int remark = open_call(mode, xmin, xmax, eps);
  // A negative code returns before the table or the cache is touched, so earlier results stay.
  if (remark < 0) {
    errFlag = remark;
    return;
  }
  const Grid grid = distance_grid(xmin, xmax, hankel::kRadiusFirst, hankel::kRadiusLast);
  errFlag = start_code(grid, remark);
  R.HankelNR = grid.last - grid.first + 1;
  // Entries are keyed by wavenumber index alone, so reuse = 1 needs the same kernel. The factor
  // lambda^power is applied outside the cache, so power and mode may change between calls.
  if (reuse != 1) R.HankelCacheFlag.fill(-1);
  auto get = [&](double lambda, int i) -> cd {
    return cached(R.HankelCacheFlag, R.HankelCacheValue, i - hankel::kLambdaFirst,
                  [&](cd& v) { kernel(v, lambda, i); });
  };
  auto store = [&](int n, double x, cd v) {
    R.HankelRadius[n] = x;
    R.HankelValue[n] = v;
  };
  distance_transform<cd>(mode == 0 ? COBLK10PI2 : SIBLK10PI2, grid, 40, power, eps, 1.2533141373155, get,
                         store, errFlag);
}

void RCONVCS(int mode, double xmin, double xmax, CSRKernelRef kernel, int reuse, int power, double& eps,
             int& errFlag) {
  RCONVCS(RCSResults(), mode, xmin, xmax, kernel, reuse, power, eps, errFlag);
}

void RCONVCS(TRCSRESULTS& R, int mode, double xmin, double xmax, CSRKernelRef kernel, int reuse, int power,
             double& eps, int& errFlag) {
  const int remark = open_call(mode, xmin, xmax, eps);
  if (remark < 0) {
    errFlag = remark;
    return;
  }
  const Grid grid = distance_grid(xmin, xmax, -70, 100);
  errFlag = start_code(grid, remark);
  R.RCSNX = grid.last - grid.first + 1;
  // This kernel also receives mode, which is not part of the cache key: with reuse = 1, a kernel
  // that depends on mode needs the same mode as before.
  if (reuse != 1) R.RCSCacheFlag.fill(-1);
  auto get = [&](double lambda, int i) -> double {
    // With k = -70..100 and j = -200..100, i runs from -170 to 300, so the offset maps it onto
    // elements 0..470.
    return cached(R.RCSCacheFlag, R.RCSCacheValue, i + 170, [&](double& v) { v = kernel(lambda, mode, i); });
  };
  auto store = [&](int n, double x, double v) {
    R.RCSX[n] = x;
    R.RCSValue[n] = v;
  };
  // The scale is twice that of CCONVCS1 because this transform returns twice the integral.
  distance_transform<double>(mode == 0 ? COBLK10PI2 : SIBLK10PI2, grid, 20, power, eps, 2.506628274631, get,
                             store, errFlag);
}
