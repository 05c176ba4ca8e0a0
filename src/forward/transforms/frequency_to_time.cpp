#include "forward/transforms/frequency_to_time.hpp"

#include <cmath>
#include <string>

#include "driver/merror.hpp"
#include "forward/transforms/instrument_filters.hpp"
#include "forward/transforms/transform_state.hpp"
#include "numerics/physical_constants.hpp"

namespace {

using cd = std::complex<double>;
using phys::kTwoPi;
constexpr double kSqrt2Pi = 2.506628274631;

inline int cix(int i) { return i - kCSIndexFirst; }

// A search ends where the tail left out is below eps of the running sum. Where
// the terms fall by q < 1 per step the tail after a term of relative size rel is
// about rel q/(1 - q), and the search ends once that is below kTailShare eps;
// elsewhere (terms not falling steadily, such as zero terms) it ends at a term
// below kTailShare eps. Stopping at the first term below eps left 1.25e-5 of
// the density-14 low-pass step at eps 1e-6 (q near 1 at the low-frequency end).
// A search that runs to the end of the table has met its tolerance when some
// term fell below eps (the table holds no more terms; at small eps the last ones
// stay near 1e-13 of the sum).
constexpr double kTailShare = 0.01;

struct StopTest {
  double last = -1.0;  // rel of the previous term (-1: none yet)
  bool below = false;  // some term below eps
  bool operator()(double rel, double eps) {
    const double prev = last;
    last = rel;
    if (!(rel < eps)) return false;
    below = true;
    if (rel < kTailShare * eps) return true;
    if (prev <= 0.0) return false;
    const double q = rel / prev;
    return q < 1.0 && rel * q < kTailShare * eps * (1.0 - q);
  }
};

}  // namespace

TCOSSINSTATE& CosSinState() { return TransformState().CosSin; }

double TXWAVE(int mode, double f, cd P) { return TXWAVE(TransformState().TxWaveCode, mode, f, P); }

double TXWAVE(int txWaveCode, int mode, double f, cd P) {
  const double w = kTwoPi * f;
  switch (txWaveCode) {
    case kTxWaveStep: return mode == 0 ? -P.imag() / w : -P.real() / w;
    case kTxWaveImpulse: return mode == 0 ? -P.real() : P.imag();
    case kTxWaveIntegral: return mode == 0 ? -P.real() / (w * w) : P.imag() / (w * w);
    default: return 0.0;
  }
}

double PRODKFILTERCS(cd kernelValue, cd filterValue, double c, double& sum, double f, int mode,
                     bool wantRelChange) {
  return PRODKFILTERCS(TransformState().TxWaveCode, kernelValue, filterValue, c, sum, f, mode, wantRelChange);
}

double PRODKFILTERCS(int txWaveCode, cd kernelValue, cd filterValue, double c, double& sum, double f,
                     int mode, bool wantRelChange) {
  const double term = TXWAVE(txWaveCode, mode, f, kernelValue * filterValue) * c;
  sum += term;
  if (!wantRelChange) return 0.0;
  if (std::abs(sum) < 1e-99) return std::abs(term) < 1e-99 ? 0.0 : 1e100;
  return std::abs(term / sum);
}

void CONVCS(int mode, int filterId, bool reuseKernel, bool calcBounds, double ymin, double ymax,
            TimeKernelRef kernel, double& eps, int& errFlag) {
  CONVCS(TransformState(), mode, filterId, reuseKernel, calcBounds, ymin, ymax, kernel, eps, errFlag);
}

void CONVCS(TTRANSFORMSTATE& T, int mode, int filterId, bool reuseKernel, bool calcBounds, double ymin,
            double ymax, TimeKernelRef kernel, double& eps, int& errFlag) {
  if (mode != 0 && mode != 1) {
    errFlag = -1;
    return;
  }
  int remark = 0;
  if (eps < 1e-13) {
    eps = 1e-13;
    remark = 3;
  }
  const int slot = FINDFILTERCS(filterId);
  if (slot < 0) {
    errFlag = -3;
    return;
  }
  if (ymin > ymax) {
    errFlag = -2;
    return;
  }
  errFlag = remark;
  TCOSSINSTATE& S = T.CosSin;
  TCSBOUNDS& B = S.CSSlotBounds[slot - 1];
  if (calcBounds) {
    CALCFILTERBOUNDSCS(slot, S.CSFirstIndex, S.CSLastIndex, ymin, ymax, S.CSFirstTime, S.CSRatio,
                       S.CSInvDensity, errFlag);
    B = {true, S.CSFirstIndex, S.CSLastIndex, S.CSFirstTime, S.CSRatio, S.CSInvDensity};
  } else if (!B.Known) {
    MERROR::FATALEXIT("TransCS called without bounds for the filter density " + std::to_string(filterId) +
                      ", whose output grid this thread has not computed. Please report this "
                      "problem");
  } else {
    S.CSFirstIndex = B.FirstIndex;
    S.CSLastIndex = B.LastIndex;
    S.CSFirstTime = B.FirstTime;
    S.CSRatio = B.Ratio;
    S.CSInvDensity = B.InvDensity;
  }
  if (!reuseKernel || S.CSKernelSlot != slot) S.CSKernelCacheFlag.fill(-1);
  S.CSKernelSlot = slot;
  S.CSFilterCacheFlag.fill(-1);
  S.TransientN = S.CSLastIndex - S.CSFirstIndex + 1;

  const TCSFILTERSLOT& F = CSFilterSlots[slot - 1];
  const std::span<const double> c = mode == 1 ? F.Sine : F.Cosine;
  const int L = F.FirstCoef, U = F.LastCoef;
  const double r = S.CSRatio;
  auto coef = [&](int j) { return c[static_cast<std::size_t>(j - L)]; };

  // Term j of output index k at frequency f; the kernel and filter values come
  // from the caches. firstEval is true only at j = 0 of the first output time.
  auto term = [&](int k, int j, double f, double& sum) {
    const int i = k - j;
    const int e = cix(i);
    if (S.CSFilterCacheFlag[e] == -1) {
      S.CSFilterCacheFlag[e] = FILTFUNC(T.InstrumentFilters, f, S.CSFilterCacheValue[e]) ? 1 : 0;
    }
    if (S.CSKernelCacheFlag[e] == -1) {
      bool firstEval = (k == S.CSFirstIndex && j == 0);
      kernel(S.CSKernelCacheValue[e], f, i, mode, firstEval);
      S.CSKernelCacheFlag[e] = 0;
    }
    return PRODKFILTERCS(T.TxWaveCode, S.CSKernelCacheValue[e], S.CSFilterCacheValue[e], coef(j), sum, f,
                         mode, true);
  };
  auto store = [&](int k, double y, double sum) {
    S.TransientTimes[static_cast<std::size_t>(k - S.CSFirstIndex)] = y;
    S.TransientValues[static_cast<std::size_t>(k - S.CSFirstIndex)] = kSqrt2Pi * sum / y;
  };

  // Full searches at the first and the last output point.
  for (int k : {S.CSFirstIndex, S.CSLastIndex}) {
    const double y = k == S.CSFirstIndex ? S.CSFirstTime : std::pow(10.0, k * S.CSInvDensity);
    double sum = 0.0;
    bool met = false;
    double f = 1.0 / y;
    StopTest low;
    for (int j = 0; j >= L; --j, f /= r)
      if (low(term(k, j, f, sum), eps)) {
        met = true;
        break;
      }
    if (!met && !low.below) errFlag = 4;
    met = false;
    f = 1.0 / y;
    StopTest high;
    for (int j = 1; j <= U; ++j) {
      f *= r;
      if (high(term(k, j, f, sum), eps)) {
        met = true;
        break;
      }
    }
    if (!met && !high.below) errFlag = 5;
    store(k, y, sum);
  }

  // Middle points: the test is armed at the edge of the cached region.
  double y = S.CSFirstTime;
  for (int k = S.CSFirstIndex + 1; k <= S.CSLastIndex - 1; ++k) {
    y *= r;
    double sum = 0.0;
    bool armed = false, met = false;
    double rel = 0.0;
    double f = 1.0 / y;
    StopTest low;
    for (int j = 0; j >= L; --j, f /= r) {
      if (!armed && S.CSKernelCacheFlag[cix(k - j + 1)] == -1) armed = true;
      rel = term(k, j, f, sum);
      if (low(rel, eps) && armed) {
        met = true;
        break;
      }
    }
    if (!met && armed && rel > eps)
      MERROR::FATALERROR("RelChange .gt. EPS for x->zero Please report this problem", 1);
    armed = met = false;
    f = 1.0 / y;
    StopTest high;
    for (int j = 1; j <= U; ++j) {
      f *= r;
      if (!armed && S.CSKernelCacheFlag[cix(k - j - 1)] == -1) armed = true;
      rel = term(k, j, f, sum);
      if (high(rel, eps) && armed) {
        met = true;
        break;
      }
    }
    if (!met && armed && rel > eps)
      MERROR::FATALERROR("RelChange .gt. EPS for x->inf. Please report this problem", 1);
    store(k, y, sum);
  }
}

void TRANSCS(double tmin, double tmax, TimeKernelRef kernel, double& eps, int mode, int filterId,
             bool calcBounds, bool reuseKernel, int& errFlag) {
  TRANSCS(TransformState(), tmin, tmax, kernel, eps, mode, filterId, calcBounds, reuseKernel, errFlag);
}

void TRANSCS(TTRANSFORMSTATE& T, double tmin, double tmax, TimeKernelRef kernel, double& eps, int mode,
             int filterId, bool calcBounds, bool reuseKernel, int& errFlag) {
  CONVCS(T, mode, filterId, reuseKernel, calcBounds, kTwoPi * tmin, kTwoPi * tmax, kernel, eps, errFlag);
  if (errFlag < 0) return;  // nothing computed: leave the previous table as it was
  TCOSSINSTATE& S = T.CosSin;
  for (int n = 0; n < S.TransientN; ++n) {
    S.TransientTimes[n] /= kTwoPi;
    S.TransientValues[n] *= -2.0;
  }
}
