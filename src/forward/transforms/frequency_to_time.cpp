// Frequency-to-time transform of a frequency-domain kernel by cosine/sine
// digital filters with lagged convolution.
#include "forward/transforms/frequency_to_time.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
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

// Low-frequency terms that the tables transform poorly. A spectrum P = K F of a
// layered earth over a conductor starts as Im P ~ g f + h f^(3/2). The linear
// term is analytic (a derivative of the delta pulse at t = 0): its transform
// vanishes for t > 0, but the sums leave g times the table's moment (the sine
// table's sum c_j x_j is -5.7e-5 at density 14: g 7.3e-6/t^2 in the impulse, a
// share of a loop's late decay that grows as t^(1/2)). The f^(3/2) term carries
// that late decay (t^(-5/2)), and the density-14 tables give it 8.3e-4 too large
// (sine) and 4.7e-5 too small (cosine, f^(1/2) in the step). A reference spectrum
// with both terms and a known transform is taken out of the sums and its
// transform added back:
// - the central loop's secondary field over a half-space, S(f; tau) for unit
//   radius and mu0 sigma = tau (Ward & Hohmann), scaled by A, where the three
//   lowest samples show the f^(1/2) growth of Im P/f and h/g < 0 (then tau and
//   A match g and h);
// - otherwise g K_c, K_c = i f/(1 + i f/fc) with fc where the samples stop being
//   linear (K_c = i f for fc = infinity), where the two lowest samples agree on g
//   to kLinearAgreement; else nothing is taken out (e.g. behind a high-pass).
// Only the step in cosine mode and the impulse in sine mode see these terms; the
// other factors make them real or divide them by omega twice.
constexpr double kLinearAgreement = 0.02;
constexpr double kLinearEnd = 0.5;     // fc: the first sample off i g f by this share
constexpr double kHalfSpaceEnd = 0.2;  // h f^(1/2) / g at the lowest samples, at most
constexpr double kResolved = 1e-5;     // relative change of Im P/f that rounding cannot make
constexpr double kSqrtPi = 1.7724538509055160;
constexpr double kSin3Pi4 = 0.70710678118654752;

// S(f; tau) = [3 - (3 + 3z + z^2) e^-z]/z^2 - 1/2, z = sqrt(i 2 pi f tau): the
// series sum_{n>=4} -(-1)^n (n-1)(n-3) z^(n-2)/n! for |z| < 1 (no cancellation).
cd halfspace_loop(double f, double tau) {
  const double w = kTwoPi * f * tau;               // |z|^2
  if (w > 1600.0) return cd(0.0, -3.0 / w) - 0.5;  // e^-z below 5e-18
  const cd z = std::sqrt(cd(0.0, w));
  if (w >= 1.0) return (3.0 - (3.0 + 3.0 * z + z * z) * std::exp(-z)) / (z * z) - 0.5;
  // -(-1)^n (n-1)(n-3)/n!, formed once.
  static const std::array<double, 30> coef = [] {
    std::array<double, 30> c{};
    double fact = 24.0;
    for (int n = 4; n < 30; ++n) {
      c[static_cast<std::size_t>(n)] = (n % 2 == 0 ? -1.0 : 1.0) * (n - 1.0) * (n - 3.0) / fact;
      fact *= n + 1.0;
    }
    return c;
  }();
  cd sum = 0.0, zp = z * z;  // z^(n-2)
  for (int n = 4; n < 30; ++n) {
    const cd t = coef[static_cast<std::size_t>(n)] * zp;
    sum += t;
    if (std::norm(t) < 1e-34 * std::norm(sum)) break;
    zp *= z;
  }
  return sum;
}

// Its transforms, x = sqrt(tau/(4t)): the step in cosine mode is -h1 with
//   h1 = (1/2)[3 e^(-x^2)/(sqrt(pi) x) + (1 - 3/(2x^2)) erf x]
//      = (1/sqrt(pi)) sum_{n>=2} (-1)^n 4(n-1) x^(2n-1)/((n-1)! (4n^2-1)),
// the impulse in sine mode -dh1/dt = (1/tau)[3 erf x - (2/sqrt(pi)) x (3 + 2x^2) e^(-x^2)]
//      = (8/(sqrt(pi) tau)) sum_{n>=2} (-1)^n x^(2n+1)/((n-2)! (2n+1)).
// The series serve below x = 1, where the closed forms cancel.
double halfspace_loop_step(double t, double tau) {
  const double x = std::sqrt(tau / (4.0 * t));
  if (x >= 1.0) return -0.5 * (3.0 * std::exp(-x * x) / (kSqrtPi * x) + (1.0 - 1.5 / (x * x)) * std::erf(x));
  double sum = 0.0, xp = x * x * x, fact = 1.0;  // x^(2n-1), (n-1)!
  for (int n = 2; n < 40; ++n) {
    const double t2 = (n % 2 == 0 ? 4.0 : -4.0) * (n - 1.0) * xp / (fact * (4.0 * n * n - 1.0));
    sum += t2;
    if (std::abs(t2) < 1e-17 * std::abs(sum)) break;
    xp *= x * x;
    fact *= n;
  }
  return -sum / kSqrtPi;
}
double halfspace_loop_impulse(double t, double tau) {
  const double x = std::sqrt(tau / (4.0 * t));
  if (x >= 1.0)
    return (3.0 * std::erf(x) - (2.0 / kSqrtPi) * x * (3.0 + 2.0 * x * x) * std::exp(-x * x)) / tau;
  double sum = 0.0, xp = std::pow(x, 5), fact = 1.0;  // x^(2n+1), (n-2)!
  for (int n = 2; n < 40; ++n) {
    const double t2 = (n % 2 == 0 ? 1.0 : -1.0) * xp / (fact * (2.0 * n + 1.0));
    sum += t2;
    if (std::abs(t2) < 1e-17 * std::abs(sum)) break;
    xp *= x * x;
    fact *= n - 1.0;
  }
  return 8.0 * sum / (kSqrtPi * tau);
}

// Most loops a reference spectrum sums (one per relaxation time).
constexpr int kMaxLoops = 24;

struct LowFrequencyTerm {
  enum Kind { None, Linear, HalfSpace, Loops } kind = None;
  double g = 0.0;                                       // Im(P)/f as f -> 0
  double fc = std::numeric_limits<double>::infinity();  // Linear: end of the linear range, Hz
  double A = 0.0, tau = 0.0;                            // HalfSpace: A S(f; tau)
  int n = 0;                                            // Loops: sum_m a[m] S(f; tau[m])
  std::array<double, kMaxLoops> a{}, taus{};
  double tBand = 0.0;  // Loops: 1/(2 pi f) where Im P/f has fallen to kShareFrom of g, s
  // Share of the reference's correction in the value at t (s): the fit holds
  // Im P/f to a share of g, which is a large share of P where P has fallen, so
  // times whose sums draw on those frequencies (t below tBand) keep the tables'
  // value (the loops' correction cost them 1e-4 of a loop's early dBz/dt); the
  // share rises smoothly over the decade above.
  double share(double t) const {
    if (kind != Loops) return 1.0;
    const double u = std::log10(t / tBand);
    if (!(u > 0.0)) return 0.0;
    if (u >= 1.0) return 1.0;
    return u * u * u * (10.0 + u * (-15.0 + 6.0 * u));
  }
  // TXWAVE of the reference spectrum at f.
  double wave(double f, bool stepCosine) const {
    double im = 0.0;
    if (kind == Loops) {
      for (int m = 0; m < n; ++m) im += a[m] * halfspace_loop(f, taus[m]).imag();
    } else if (kind == HalfSpace) {
      im = A * halfspace_loop(f, tau).imag();
    } else {
      const double d = std::isinf(fc) ? 1.0 : 1.0 + (f / fc) * (f / fc);
      im = g * f / d;
    }
    return stepCosine ? -im / (kTwoPi * f) : im;
  }
  // Its transform at t (s) as TRANSCS returns it.
  double exact(double t, bool stepCosine) const {
    if (kind == Loops) {
      double v = 0.0;
      for (int m = 0; m < n; ++m)
        v += a[m] * (stepCosine ? halfspace_loop_step(t, taus[m]) : halfspace_loop_impulse(t, taus[m]));
      return v;
    }
    if (kind == HalfSpace)
      return A * (stepCosine ? halfspace_loop_step(t, tau) : halfspace_loop_impulse(t, tau));
    if (std::isinf(fc)) return 0.0;
    const double e = std::exp(-kTwoPi * fc * t);
    return g * (stepCosine ? fc * e : -kTwoPi * fc * fc * e);
  }
};

// The low-frequency term of P = K F from the samples of both caches.
LowFrequencyTerm low_frequency_term(const TCOSSINSTATE& S, double invDensity) {
  LowFrequencyTerm lt;
  auto known = [&](int i) {
    return i >= kCSIndexFirst && i <= kCSIndexLast && S.CSKernelCacheFlag[cix(i)] == 0 &&
           S.CSFilterCacheFlag[cix(i)] == 0;
  };
  auto freq = [&](int i) { return std::pow(10.0, -i * invDensity); };
  auto slope = [&](int i) {
    return (S.CSKernelCacheValue[cix(i)] * S.CSFilterCacheValue[cix(i)]).imag() / freq(i);
  };
  int low = kCSIndexLast;
  while (low >= kCSIndexFirst && !known(low)) --low;
  if (!known(low) || !known(low - 1)) return lt;
  const double s1 = slope(low);
  if (!(s1 != 0.0) || !std::isfinite(s1)) return lt;
  // s = g + h f^(1/2) through the lowest sample and one m samples up, m the
  // first spacing whose difference stands out of the kernel's rounding
  // (kResolved), where the differences of three samples m apart grow as
  // f^(1/2) does (not as f or f^2, nor at random).
  int m = 1;
  while (known(low - 2 * m - 2) && std::abs(slope(low - m) / s1 - 1.0) < kResolved) ++m;
  const double s2 = slope(low - m);
  const double q1 = std::sqrt(freq(low)), q2 = std::sqrt(freq(low - m));
  const double h = (s2 - s1) / (q2 - q1), g = s1 - h * q1;
  double power = 0.0;
  if (known(low - 2 * m) && s2 != s1) {
    const double rho = (slope(low - 2 * m) - s2) / (s2 - s1);
    if (rho > 0.0) power = std::log(rho) / std::log(q2 * q2 / (q1 * q1));
  }
  if (h * g < 0.0 && std::abs(h * q2 / g) < kHalfSpaceEnd && power > 0.3 && power < 0.7) {
    const double root = -15.0 * h / (8.0 * kSin3Pi4 * g);  // sqrt(2 pi tau)
    lt.kind = LowFrequencyTerm::HalfSpace;
    lt.g = g;
    lt.tau = root * root / kTwoPi;
    lt.A = -8.0 * g / (kTwoPi * lt.tau);
    return lt;
  }
  if (!(std::abs(slope(low - 1) / s1 - 1.0) < kLinearAgreement)) return lt;
  lt.kind = LowFrequencyTerm::Linear;
  lt.g = s1;
  for (int i = low - 1; known(i); --i)
    if (!(std::abs(slope(i) / s1 - 1.0) < kLinearEnd)) {
      lt.fc = freq(i);
      break;
    }
  return lt;
}

// Reference spectra of many relaxation times. A layered earth's Im P/f falls
// from g over the decades where its layers come into play, which one half-space
// matched at the lowest frequencies follows only at the latest times: the
// density-14 tables then left 6.7e-3 of the impulse of three layers at 10 ms.
// A sum of half-space loops, their relaxation frequencies 1/(2 pi tau) two per
// decade from kLoopsBelow under the frequency where Im P/f departs from g by
// kDeparts to kLoopsAbove over the band's end (where Im P/f has fallen to
// kBandEnd of g), fitted to Im P/f by damped least squares, follows the whole
// fall, and the tables transform only the small rest (5.8e-6 at 10 ms). The
// fit serves where it holds every sample of the band to kLoopsFit of g; a
// spectrum that does not fall within the samples keeps the single terms.
// Where two loops per decade miss kLoopsFit, three are tried: two missed it by
// 3.1e-4 to 3.3e-4 for a central loop of 56 m radius over three layers (the
// area of a 100 m square), whose impulse then kept the single terms and erred
// by 7e-3 at 8 ms (density 14); three hold it (1.4e-5). Two stay first: their
// correction costs less, and the soundings they held keep their values.
constexpr double kLoopsPerDecade = 2.0;
constexpr double kLoopsPerDecadeRetry = 3.0;
constexpr double kDeparts = 1e-3;
constexpr double kLoopsBelow = 30.0;
constexpr double kLoopsAbove = 3.0;
constexpr double kBandEnd = 0.05;
constexpr double kShareFrom = 0.5;  // Im P/f over g where the correction's share starts to rise
constexpr double kLoopsFit = 3e-4;
constexpr double kLoopsDamping = 1e-4;  // Tikhonov weight on the amplitudes (each loop 1 at f -> 0)
constexpr int kMaxFitRows = 120;
constexpr int kFitLd = kMaxFitRows + kMaxLoops;

// min |B x - b|^2 + damping^2 |x|^2 by Householder reflections. B holds rows
// data rows of cols columns, column-major with leading dimension kFitLd; the
// damping rows go below them. B and b are overwritten. False when singular.
bool damped_least_squares(std::array<double, kFitLd * kMaxLoops>& B, std::array<double, kFitLd>& b, int rows,
                          int cols, double damping, std::array<double, kMaxLoops>& x) {
  const int m = rows + cols;
  for (int c = 0; c < cols; ++c) {
    for (int r = 0; r < cols; ++r) B[c * kFitLd + rows + r] = r == c ? damping : 0.0;
    b[rows + c] = 0.0;
  }
  auto reflect = [&](const double* v, double vv, int c, double* w) {
    double d = 0.0;
    for (int r = c; r < m; ++r) d += v[r] * w[r];
    d *= 2.0 / vv;
    for (int r = c; r < m; ++r) w[r] -= d * v[r];
  };
  for (int c = 0; c < cols; ++c) {
    double* v = B.data() + c * kFitLd;
    double norm = 0.0;
    for (int r = c; r < m; ++r) norm += v[r] * v[r];
    norm = std::sqrt(norm);
    if (!(norm > 0.0)) return false;
    const double alpha = v[c] > 0.0 ? -norm : norm;
    v[c] -= alpha;
    double vv = 0.0;
    for (int r = c; r < m; ++r) vv += v[r] * v[r];
    for (int k = c + 1; k < cols; ++k) reflect(v, vv, c, B.data() + k * kFitLd);
    reflect(v, vv, c, b.data());
    v[c] = alpha;  // R's diagonal
  }
  for (int c = cols - 1; c >= 0; --c) {
    double t = b[c];
    for (int k = c + 1; k < cols; ++k) t -= B[k * kFitLd + c] * x[k];
    x[c] = t / B[c * kFitLd + c];
  }
  return true;
}

// The loops reference of the known samples from lowIndex (the lowest
// frequency) up to highIndex, for Im P/f -> g, perDecade relaxation frequencies a
// decade; kind None where it does not hold.
LowFrequencyTerm loops_term(const TCOSSINSTATE& S, double invDensity, int lowIndex, int highIndex, double g,
                            double perDecade) {
  LowFrequencyTerm lt;
  auto known = [&](int i) {
    return i >= kCSIndexFirst && i <= kCSIndexLast && S.CSKernelCacheFlag[cix(i)] == 0 &&
           S.CSFilterCacheFlag[cix(i)] == 0;
  };
  auto freq = [&](int i) { return std::pow(10.0, -i * invDensity); };
  auto slope = [&](int i) {  // Im P/(f g)
    return (S.CSKernelCacheValue[cix(i)] * S.CSFilterCacheValue[cix(i)]).imag() / (freq(i) * g);
  };
  int high = lowIndex;
  bool fell = false;
  for (int i = lowIndex; i >= highIndex && known(i); --i) {
    high = i;
    if (!std::isfinite(slope(i))) return lt;
    if (!(slope(i) > kBandEnd)) {
      fell = true;
      break;
    }
  }
  if (!fell) return lt;
  int departs = lowIndex;
  while (departs > high && !(std::abs(slope(departs) - 1.0) > kDeparts)) --departs;
  const double fLow = std::max(freq(lowIndex), freq(departs) / kLoopsBelow), fHigh = freq(high);
  const double decades = std::log10(kLoopsAbove * fHigh / fLow);
  const int cols = std::min(kMaxLoops, static_cast<int>(std::ceil(decades * perDecade)) + 1);
  const double ratio = std::pow(10.0, decades / (cols - 1));
  std::array<double, kMaxLoops> taus, norms;
  for (int c = 0; c < cols; ++c) {
    taus[c] = 1.0 / (kTwoPi * fLow * std::pow(ratio, c));
    norms[c] = -kTwoPi * taus[c] / 8.0;  // Im S(f; tau)/f as f -> 0
  }
  // Rows: the lowest sample, then the band from a decade under fLow, thinned
  // to kMaxFitRows.
  const int first = std::min(lowIndex, static_cast<int>(std::ceil(-std::log10(fLow / 10.0) / invDensity)));
  const int step = std::max(1, (first - high) / (kMaxFitRows - 2) + 1);
  std::array<double, kFitLd * kMaxLoops> B, B0;
  std::array<double, kFitLd> b, b0;
  int rows = 0;
  auto add_row = [&](int i) {
    const double f = freq(i);
    for (int c = 0; c < cols; ++c) B[c * kFitLd + rows] = halfspace_loop(f, taus[c]).imag() / (f * norms[c]);
    b[rows++] = slope(i);
  };
  if (first < lowIndex) add_row(lowIndex);
  for (int i = first; i >= high && rows < kMaxFitRows; i -= step)
    if (known(i)) add_row(i);
  if (rows < 2 * cols) return lt;
  B0 = B;
  b0 = b;
  std::array<double, kMaxLoops> x{};
  if (!damped_least_squares(B, b, rows, cols, kLoopsDamping, x)) return lt;
  for (int r = 0; r < rows; ++r) {
    double v = 0.0;
    for (int c = 0; c < cols; ++c) v += B0[c * kFitLd + r] * x[c];
    if (!(std::abs(v - b0[r]) < kLoopsFit)) return lt;
  }
  lt.kind = LowFrequencyTerm::Loops;
  lt.g = g;
  lt.n = cols;
  int half = lowIndex;
  while (half > high && slope(half) > kShareFrom) --half;
  lt.tBand = 1.0 / (kTwoPi * freq(half));
  for (int c = 0; c < cols; ++c) {
    lt.taus[c] = taus[c];
    lt.a[c] = g * x[c] / norms[c];
  }
  return lt;
}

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
      struct Spectrum {  // the Hankel roads see a sample of a spectrum (also when the kernel throws)
        bool& on;
        explicit Spectrum(bool& b) : on(b) { on = true; }
        ~Spectrum() { on = false; }
      } spectrum(T.TimeSpectrum);
      kernel(S.CSKernelCacheValue[e], f, i, mode, firstEval);
      S.CSKernelCacheFlag[e] = 0;
    }
    return PRODKFILTERCS(T.TxWaveCode, S.CSKernelCacheValue[e], S.CSFilterCacheValue[e], coef(j), sum, f,
                         mode, true);
  };
  // The j range each output time summed (lowest, highest), for the linear term.
  std::array<int, kMaxTransientTimes> jLow, jHigh;
  auto store = [&](int k, double y, double sum, int jl, int jh) {
    S.TransientTimes[static_cast<std::size_t>(k - S.CSFirstIndex)] = y;
    S.TransientValues[static_cast<std::size_t>(k - S.CSFirstIndex)] = kSqrt2Pi * sum / y;
    jLow[static_cast<std::size_t>(k - S.CSFirstIndex)] = jl;
    jHigh[static_cast<std::size_t>(k - S.CSFirstIndex)] = jh;
  };

  // Full searches at the first and the last output point.
  for (int k : {S.CSFirstIndex, S.CSLastIndex}) {
    const double y = k == S.CSFirstIndex ? S.CSFirstTime : std::pow(10.0, k * S.CSInvDensity);
    double sum = 0.0;
    bool met = false;
    double f = 1.0 / y;
    StopTest low;
    int jl = 0;
    for (; jl >= L; --jl, f /= r)
      if (low(term(k, jl, f, sum), eps)) {
        met = true;
        break;
      }
    if (!met && !low.below) errFlag = 4;
    met = false;
    f = 1.0 / y;
    StopTest high;
    int jh = 1;
    for (; jh <= U; ++jh) {
      f *= r;
      if (high(term(k, jh, f, sum), eps)) {
        met = true;
        break;
      }
    }
    if (!met && !high.below) errFlag = 5;
    store(k, y, sum, std::max(jl, L), std::min(jh, U));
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
    int jl = 0;
    for (; jl >= L; --jl, f /= r) {
      if (!armed && S.CSKernelCacheFlag[cix(k - jl + 1)] == -1) armed = true;
      rel = term(k, jl, f, sum);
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
    int jh = 1;
    for (; jh <= U; ++jh) {
      f *= r;
      if (!armed && S.CSKernelCacheFlag[cix(k - jh - 1)] == -1) armed = true;
      rel = term(k, jh, f, sum);
      if (high(rel, eps) && armed) {
        met = true;
        break;
      }
    }
    if (!met && armed && rel > eps)
      MERROR::FATALERROR("RelChange .gt. EPS for x->inf. Please report this problem", 1);
    store(k, y, sum, std::max(jl, L), std::min(jh, U));
  }

  // The low-frequency term's share of each sum is replaced by its transform
  // (TRANSCS scales the sums by -2). Its share runs over the terms the sum of P
  // used and on where its own terms have not yet fallen off (it may decay more
  // slowly than P). Its TXWAVE depends on the frequency index only.
  const bool stepCosine = T.TxWaveCode == kTxWaveStep && mode == 0;
  if (!stepCosine && !(T.TxWaveCode == kTxWaveImpulse && mode == 1)) return;
  LowFrequencyTerm lt = low_frequency_term(S, S.CSInvDensity);
  if (lt.kind != LowFrequencyTerm::None) {
    // The loops are fitted to the frequencies between the full searches of the
    // last and the first time: the middle times' sums end by the kernel samples
    // kept from earlier calls, which must not change the reference.
    const int n = S.TransientN - 1;
    const int low = S.CSFirstIndex + n - jLow[n], high = S.CSFirstIndex - jHigh[0];
    LowFrequencyTerm loops = loops_term(S, S.CSInvDensity, low, high, lt.g, kLoopsPerDecade);
    if (loops.kind != LowFrequencyTerm::Loops)
      loops = loops_term(S, S.CSInvDensity, low, high, lt.g, kLoopsPerDecadeRetry);
    if (loops.kind == LowFrequencyTerm::Loops) lt = loops;
  }
  if (lt.kind == LowFrequencyTerm::None) return;
  std::array<double, kCSNIndex> refWave;
  std::array<bool, kCSNIndex> refKnown{};
  auto ref = [&](int k, int j, double f) {
    const int e = cix(k - j);
    if (!refKnown[e]) {
      refWave[e] = lt.wave(f, stepCosine);
      refKnown[e] = true;
    }
    return coef(j) * refWave[e];
  };
  for (int n = 0; n < S.TransientN; ++n) {
    const int k = S.CSFirstIndex + n;
    const double y = S.TransientTimes[n];
    const double share = lt.share(y / kTwoPi);
    if (share == 0.0) continue;
    // The single terms' sums run at least over P's terms; the loops' sums
    // by their own fall only (P's middle sums end by the kernel samples kept
    // from earlier calls, which must not move the loops' correction).
    const bool own = lt.kind == LowFrequencyTerm::Loops;
    double sumc = 0.0, f = 1.0 / y;
    int j = 0;
    for (; !own && j >= jLow[n]; --j, f /= r) sumc += ref(k, j, f);
    for (StopTest tail; j >= L; --j, f /= r) {
      const double t = ref(k, j, f);
      sumc += t;
      if (tail(std::abs(t / sumc), eps)) break;
    }
    f = 1.0 / y;
    for (j = 1; !own && j <= jHigh[n]; ++j) {
      f *= r;
      sumc += ref(k, j, f);
    }
    for (StopTest tail; j <= U; ++j) {
      f *= r;
      const double t = ref(k, j, f);
      sumc += t;
      if (tail(std::abs(t / sumc), eps)) break;
    }
    S.TransientValues[n] += share * (-0.5 * lt.exact(y / kTwoPi, stepCosine) - kSqrt2Pi * sumc / y);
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
