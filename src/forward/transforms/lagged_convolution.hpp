// Building blocks shared by the lagged-convolution transforms (the Hankel
// transforms and the cosine/sine transforms over distance): the opening checks,
// the clamped output grid and the per-wavenumber kernel cache. Internal to the
// forward sources.
#pragma once

#include <array>
#include <cstddef>

namespace hankel::detail {

// lambda^s for the small integer powers of the callers.
inline double ipow(double x, int s) {
  double p = 1.0;
  for (int k = 0; k < s; ++k) p *= x;
  for (int k = 0; k > s; --k) p /= x;
  return p;
}

// Opening of a transform call: Tol is floored at 1e-14 (also for a refused call);
// then a mode other than 0 or 1 gives -1 and min > max gives -2 (refused). For an
// accepted call the result is 3 when Tol was raised, else 0.
inline int open_call(int mode, double xmin, double xmax, double& tol) {
  int noted = 0;
  if (tol < 1e-14) {
    tol = 1e-14;
    noted = 3;
  }
  if (mode != 0 && mode != 1) return -1;
  if (xmin > xmax) return -2;
  return noted;
}

// Output-grid index range of a call, both ends clamped into kmin..kmax so that the
// grid is never empty; a clipped end is reported by its code (1 low, 2 high; 2 wins).
struct Grid {
  int first, last;
  int clip;  // 0, 1 or 2
};

inline Grid clamp_grid(int g, int f, int kmin, int kmax) {
  int clip = 0;
  if (g < kmin) {
    g = kmin;
    clip = 1;
  }
  if (f < kmin) {
    f = kmin;
    clip = 1;
  }
  if (g > kmax) {
    g = kmax;
    clip = 2;
  }
  if (f > kmax) {
    f = kmax;
    clip = 2;
  }
  return {g, f, clip};
}

// Error code of an accepted call: the clip code wins over the code of open_call.
inline int start_code(const Grid& grid, int noted) { return grid.clip != 0 ? grid.clip : noted; }

// Kernel value in slot s of a cache (flag -1: not computed, 1: stored); fill(value)
// computes it on first use.
template <class V, std::size_t N, class Fill>
inline const V& cached(std::array<int, N>& flag, std::array<V, N>& value, int s, Fill&& fill) {
  if (flag[s] == -1) {
    fill(value[s]);
    flag[s] = 1;
  }
  return value[s];
}

}  // namespace hankel::detail
