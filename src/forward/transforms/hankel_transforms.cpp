// Hankel transforms by digital filter with lagged convolution.
#include "forward/transforms/hankel_transforms.hpp"

#include <cmath>
#include <cstdlib>

#include "forward/transforms/lagged_convolution.hpp"
#include "forward/transforms/transform_state.hpp"
#include "forward/transforms/zero_quadrature.hpp"

namespace {

using cd = std::complex<double>;
using namespace hankel;
using namespace hankel::detail;

inline int slot(int j) { return j - kLambdaFirst; }

// Radius grid of a call, clamped into kRadiusFirst..kRadiusLast.
Grid radius_grid(double rmin, double rmax, bool lowerBelowOne) {
  int g = first_grid_index(rmin);
  if (lowerBelowOne && rmin <= 1.0) g -= 1;
  return clamp_grid(g, last_grid_index(rmax), kRadiusFirst, kRadiusLast);
}

// |t / S| < tol, as |t|^2 < tol^2 |S|^2 without a complex division or hypot
// where the squares stay in range.
inline bool relatively_small(cd t, cd S, double tol) {
  const double nt = t.real() * t.real() + t.imag() * t.imag();
  const double ns = S.real() * S.real() + S.imag() * S.imag();
  if (ns > 1e-290 && ns < 1e290 && nt < 1e290) return nt < tol * tol * ns;
  return std::abs(t / S) < tol;
}

// Estimated error, relative to the value, of a read of the table at distance at
// between its radii (r^p F interpolated in ln r, p = ReadPower): the
// interpolation through every radius against the one through all but the
// outermost two.
double read_error(const THANKELRESULTS& R, double at) {
  const int n = R.HankelNR;
  if (n < 4) return HUGE_VAL;
  const double x = std::log(at);
  auto interpolate = [&](int lo, int hi) {
    cd v = 0.0;
    for (int i = lo; i <= hi; ++i) {
      double l = 1.0;
      const double xi = std::log(R.HankelRadius[i]);
      for (int j = lo; j <= hi; ++j)
        if (j != i) l *= (x - std::log(R.HankelRadius[j])) / (xi - std::log(R.HankelRadius[j]));
      const double r = R.HankelRadius[i];
      v += l * ipow(r, R.ReadPower) * R.HankelValue[i];
    }
    return v;
  };
  const cd all = interpolate(0, n - 1), inner = interpolate(1, n - 2);
  return std::abs(all) > 0.0 ? std::abs(all - inner) / std::abs(all) : 0.0;
}

// The complex transform shared by CCONVJ01 and CCONVJ01_MRS.
void cconv(THANKELRESULTS& R, const Road& road, bool mrs, int Mode, double RMin, double RMax,
           CKernelRef Kernel, int ReuseFlag, double& Tol, int LambdaPower, int& ErrorFlag) {
  const int noted = open_call(Mode, RMin, RMax, Tol);
  if (noted < 0) {
    ErrorFlag = noted;
    return;
  }
  const Grid grid = radius_grid(RMin, RMax, mrs);
  ErrorFlag = start_code(grid, noted);

  R.HankelNR = grid.last - grid.first + 1;
  // With a read formed by the filter at its distance the cache holds the
  // kernel at that distance's wavenumbers: kept only for the same distance.
  const double at = R.ReadAt;
  const double cacheAt = at > 0.0 && road.filterAtRead ? at : 0.0;
  if (ReuseFlag != 1 || R.CacheAt != cacheAt) R.HankelCacheFlag.fill(-1);
  R.CacheAt = cacheAt;
  const std::array<double, 301>& c = road.table == Table::Fast ? (Mode == 0 ? J0BLK10PI4 : J1BLK10PI4)
                                                               : (Mode == 0 ? J0BLK10PI2 : J1BLK10PI2);

  auto kernel = [&](double lambda, int j) -> cd {
    return cached(R.HankelCacheFlag, R.HankelCacheValue, slot(j), [&](cd& v) { v = Kernel(lambda, j); });
  };

  // With a read distance the quadrature serves it alone, with its weight there,
  // tabulated for the read (THANKELRESULTS::ReadAt); else each radius its own.
  // A quadrature that did not converge leaves its radius (or the read) to the
  // filter.
  auto quadrature = [&](double radius, double& weight) {
    const QuadratureResult q = zero_quadrature(Mode, radius, Kernel, LambdaPower,
                                               kHeadSkinDepths / road.skinDepth, road.branch, 1e-8);
    if (q.converged) return q.value;
    weight = 0.0;
    return cd(0.0);
  };
  // A read that the radii's road leaves to the filter, where the road measures
  // the read (Road::readByError), takes the quadrature from readFrom only if
  // the read between the filter's radii is found to err.
  const bool measure = at > 0.0 && road.readByError && road.quadrature_weight(at) == 0.0 &&
                       road.read_weight(at) > 0.0;
  double wAt = at > 0.0 && !measure ? road.read_weight(at) : 0.0;
  const cd QAt = wAt > 0.0 ? quadrature(at, wAt) : cd(0.0);
  // lambda^LambdaPower K(lambda) of each wavenumber index, formed once a call:
  // the radii's sums share most of their terms.
  const std::array<double, kNLambda>& lambdaOf = grid_wavenumbers();
  if (++R.WeightedCall == 0) {
    R.WeightedStamp.fill(0);
    R.WeightedCall = 1;
  }
  const unsigned call = R.WeightedCall;
  auto weighted = [&](int j) __attribute__((always_inline))->cd {
    const auto s = static_cast<std::size_t>(slot(j));
    if (R.WeightedStamp[s] != call) {
      const double lambda = lambdaOf[s];
      R.WeightedValue[s] = ipow(lambda, LambdaPower) * kernel(lambda, j);
      R.WeightedStamp[s] = call;
    }
    return R.WeightedValue[s];
  };
  // The filter sum of one distance from its terms term(k, dir), dir the
  // direction the sum runs: the head k = 0..40 in two sums (so that the
  // additions do not wait on each other), then the low-wavenumber extension
  // (k up to 200) and the high-wavenumber one (k down to -100), each until a
  // term is relatively small.
  auto filter_sum = [&](auto&& term) __attribute__((always_inline)) {
    cd S = 0.0, S2 = 0.0;
    for (int k = 0; k < 40; k += 2) {
      S += term(k, 1);
      S2 += term(k + 1, 1);
    }
    S += term(40, 1);
    S += S2;
    if (S != 0.0) {
      bool met = false;
      for (int k = 41; k <= 200; ++k) {
        const cd t = term(k, 1);
        S += t;
        if (relatively_small(t, S, Tol)) {
          met = true;
          break;
        }
      }
      if (!met) ErrorFlag = 4;
      met = false;
      for (int k = -1; k >= -100; --k) {
        const cd t = term(k, -1);
        S += t;
        if (relatively_small(t, S, Tol)) {
          met = true;
          break;
        }
      }
      if (!met) ErrorFlag = 5;
    }
    return S;
  };
  if (cacheAt > 0.0) {
    // Term k at the wavenumber 10^(-k/10) / at, k = -100..200 (cache slot
    // k + 100), the kernel asked for them kScratchLanes at a time along the
    // sum's direction dir (TSCRATCHLANES).
    TSCRATCHLANES& lanes = ScratchLanes();
    auto value = [&](int k, int dir) {
      if (R.HankelCacheFlag[static_cast<std::size_t>(k + 100)] != 1) {
        int count = 0;
        for (int kk = k; count < kScratchLanes && kk >= -100 && kk <= 200 &&
                         R.HankelCacheFlag[static_cast<std::size_t>(kk + 100)] != 1;
             kk += dir)
          lanes.lambda[static_cast<std::size_t>(count++)] = std::pow(10.0, -kk / 10.0) / at;
        lanes.count = count;
        ++lanes.batch;
        for (int i = 0; i < count; ++i) {
          const auto s = static_cast<std::size_t>(k + dir * i + 100);
          R.HankelCacheValue[s] = Kernel(lanes.lambda[static_cast<std::size_t>(i)], kScratchIndex + i);
          R.HankelCacheFlag[s] = 1;
        }
        lanes.count = 0;
      }
      const double lambda = std::pow(10.0, -k / 10.0) / at;
      return c[200 - k] * (ipow(lambda, LambdaPower) * R.HankelCacheValue[static_cast<std::size_t>(k + 100)]);
    };
    // The quadrature takes the read distance's share where the road gives
    // it one (from its radii's onset, where the filter itself errs).
    double w = road.quadrature_weight(at);
    const cd Q = w > 0.0 ? quadrature(at, w) : cd(0.0);
    const cd F = w == 1.0  ? Q
                 : w > 0.0 ? (1.0 - w) * (filter_sum(value) / at) + w * Q
                           : filter_sum(value) / at;
    double r = std::pow(10.0, grid.first / 10.0);
    for (int n = grid.first; n <= grid.last; ++n, r *= kGridRatio) {
      const double s = at / r;
      R.HankelRadius[n - grid.first] = r;
      R.HankelValue[n - grid.first] = F * ipow(s, R.ReadPower);
    }
    return;
  }
  double r = std::pow(10.0, grid.first / 10.0);
  for (int n = grid.first; n <= grid.last; ++n, r *= kGridRatio) {
    double w = at > 0.0 ? wAt : road.quadrature_weight(r);
    const double s = at / r;
    const cd Q = at > 0.0 ? QAt * ipow(s, R.ReadPower) : w > 0.0 ? quadrature(r, w) : cd(0.0);
    R.HankelRadius[n - grid.first] = r;
    if (w == 1.0) {
      R.HankelValue[n - grid.first] = Q;
      continue;
    }
    // Term k of radius n: filter weight c[200 - k] at wavenumber index n + k.
    auto term = [&](int k, int) __attribute__((always_inline)) { return c[200 - k] * weighted(n + k); };
    const cd S = filter_sum(term);
    R.HankelValue[n - grid.first] = w > 0.0 ? (1.0 - w) * (S / r) + w * Q : S / r;
  }
  if (measure && read_error(R, at) > kReadTolerance) {
    double w = road.read_weight(at);
    const cd Q = quadrature(at, w);
    for (int i = 0; i < R.HankelNR && w > 0.0; ++i) {
      const double s = at / R.HankelRadius[i];
      R.HankelValue[i] = (1.0 - w) * R.HankelValue[i] + w * Q * ipow(s, R.ReadPower);
    }
  }
}

// 0 at t <= 0, 1 at t >= 1, with zero first and second derivatives at both ends.
double smooth_step(double t) {
  if (!(t > 0.0)) return 0.0;
  if (t >= 1.0) return 1.0;
  return t * t * t * (10.0 + t * (-15.0 + 6.0 * t));
}

}  // namespace

THANKELRESULTS& HankelResults() { return TransformState().Hankel; }

double THANKELRESULTS::read_tabulation(int i) const {
  return ipow(ReadAt / HankelRadius[static_cast<std::size_t>(i)], ReadPower);
}

TRHANKELRESULTS& RHankelResults() { return TransformState().RHankel; }

namespace hankel {

const std::array<double, kNLambda>& grid_wavenumbers() {
  static const std::array<double, kNLambda> table = [] {
    std::array<double, kNLambda> t{};
    for (int j = kLambdaFirst; j <= kLambdaLast; ++j)
      t[static_cast<std::size_t>(j - kLambdaFirst)] = std::pow(10.0, -j / 10.0);
    return t;
  }();
  return table;
}

// Every finite positive distance gives |v| < 4000, unchanged.
int grid_index(float v) {
  if (!(v > -1e6f)) return -1000000;
  if (v > 1e6f) return 1000000;
  return static_cast<int>(v);
}

Table choose_table(double d, double rmax, double inductionNumber) {
  return d >= 3.0 * rmax && inductionNumber < 5.0 ? Table::Fast : Table::Accurate;
}

double Road::quadrature_weight(double r) const {
  return smooth_step(std::log2(r / from)) * (1.0 - smooth_step(std::log2(r / to)));
}

double Road::read_weight(double r) const {
  return smooth_step(std::log2(r / readFrom)) * (1.0 - smooth_step(std::log2(r / to)));
}

Road choose_road(double d, double rmax, double skinDepth, double branch, bool timeSpectrum, bool airBranch) {
  const Table t = choose_table(d, rmax, rmax / skinDepth);
  if (!timeSpectrum) {
    const double to = airBranch || !(branch > 0.0) ? HUGE_VAL : kRadiationReach / branch;
    Road road(t, skinDepth, branch, kFilterInduction * skinDepth, kReadInduction * skinDepth, to);
    road.readByError = true;
    return road;
  }
  if (!airBranch || !(branch > 0.0)) return t;
  const double from = kSpectrumBranchReach / branch;
  return {t, skinDepth, branch, from, from, HUGE_VAL};
}

int first_grid_index(double xmin) { return grid_index(static_cast<float>(10.0 * std::log10(xmin))); }

int last_grid_index(double xmax) {
  int f = grid_index(static_cast<float>(10.0 * std::log10(xmax) + 1.0));
  const float p = std::pow(10.0f, static_cast<float>(f - 1) / 10.0f);
  if (std::abs(1.0 - xmax / static_cast<double>(p)) < 1e-6) f -= 1;
  return f;
}

}  // namespace hankel

void CCONVJ01(THANKELRESULTS& R, int Mode, double RMin, double RMax, CKernelRef Kernel, int ReuseFlag,
              double& Tol, int LambdaPower, int& ErrorFlag) {
  cconv(R, Table::Fast, false, Mode, RMin, RMax, Kernel, ReuseFlag, Tol, LambdaPower, ErrorFlag);
}

void CCONVJ01(THANKELRESULTS& R, const hankel::Road& Road, int Mode, double RMin, double RMax,
              CKernelRef Kernel, int ReuseFlag, double& Tol, int LambdaPower, int& ErrorFlag) {
  cconv(R, Road, false, Mode, RMin, RMax, Kernel, ReuseFlag, Tol, LambdaPower, ErrorFlag);
}

void CCONVJ01(int Mode, double RMin, double RMax, CKernelRef Kernel, int ReuseFlag, double& Tol,
              int LambdaPower, int& ErrorFlag) {
  CCONVJ01(HankelResults(), Mode, RMin, RMax, Kernel, ReuseFlag, Tol, LambdaPower, ErrorFlag);
}

void CCONVJ01_MRS(THANKELRESULTS& R, int Mode, double RMin, double RMax, CKernelRef Kernel, int ReuseFlag,
                  double& Tol, int LambdaPower, int& ErrorFlag) {
  cconv(R, Table::Fast, true, Mode, RMin, RMax, Kernel, ReuseFlag, Tol, LambdaPower, ErrorFlag);
}

void CCONVJ01_MRS(int Mode, double RMin, double RMax, CKernelRef Kernel, int ReuseFlag, double& Tol,
                  int LambdaPower, int& ErrorFlag) {
  CCONVJ01_MRS(HankelResults(), Mode, RMin, RMax, Kernel, ReuseFlag, Tol, LambdaPower, ErrorFlag);
}

void CZEROJ01(THANKELRESULTS& R, double RMin, double RMax) {
  if (RMin > RMax) return;
  const Grid grid = radius_grid(RMin, RMax, false);
  R.HankelNR = grid.last - grid.first + 1;
  double r = std::pow(10.0, grid.first / 10.0);
  for (int n = grid.first; n <= grid.last; ++n, r *= kGridRatio) R.HankelRadius[n - grid.first] = r;
  R.HankelValue.fill(0.0);
  R.HankelValue2.fill(0.0);
}

void RCONVJ01(int Mode, double RMin, double RMax, RKernelRef Kernel, int ReuseFlag, double& Tol,
              int LambdaPower, int& ErrorFlag) {
  RCONVJ01(RHankelResults(), Mode, RMin, RMax, Kernel, ReuseFlag, Tol, LambdaPower, ErrorFlag);
}

void RCONVJ01(TRHANKELRESULTS& R, int Mode, double RMin, double RMax, RKernelRef Kernel, int ReuseFlag,
              double& Tol, int LambdaPower, int& ErrorFlag) {
  const int noted = open_call(Mode, RMin, RMax, Tol);
  if (noted < 0) {
    ErrorFlag = noted;
    return;
  }
  const Grid grid = radius_grid(RMin, RMax, false);
  ErrorFlag = start_code(grid, noted);

  R.RHankelNR = grid.last - grid.first + 1;
  if (ReuseFlag != 1) R.RHankelCacheFlag.fill(-1);
  const std::array<double, 301>& c = Mode == 0 ? J0BLK10PI2 : J1BLK10PI2;

  auto kernel = [&](double lambda, int j) -> double {
    return cached(R.RHankelCacheFlag, R.RHankelCacheValue, slot(j),
                  [&](double& v) { v = Kernel(lambda, j); });
  };

  // Fixed window: the low extension reaches wavenumber index 63 at the last
  // radius, the high one index -24 at the first (at least one term each).
  const int lowEnd = 63 - grid.last;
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
