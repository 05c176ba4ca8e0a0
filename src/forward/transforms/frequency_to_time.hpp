// Frequency-to-time transform of a frequency-domain kernel by cosine/sine
// digital filters with lagged convolution.
//
// TRANSCS evaluates, on the output grid of the cosine/sine filter slot that
// covers [tmin, tmax] (t_k = 10^(k/P) / (2 pi)),
//     v(t) = -4 int_0^inf G(f) cos(2 pi f t) df   (mode 0; mode 1: sin),
// with G(f) = TXWAVE(K(f) F(f)), K the caller's kernel, F the transfer function of
// this thread's instrument filters and TXWAVE the waveform factor of TxWaveCode.
// Time factor e^(+i omega t), omega = 2 pi f. For a kernel K the codes give:
//   0 step, cosine mode: v = (2/pi) int Im(K)/omega cos(omega t) domega, i.e. the
//     step-on response minus its final value (-e^(-t/tau) for K = 1/(1 + i omega tau));
//     sine mode: the step-on response itself (1 - e^(-t/tau));
//   1 impulse (sine mode): v = -(2/pi) int Im(K) sin(omega t) domega, the impulse
//     response (e^(-t/tau)/tau for the low-pass);
//   2 time integral (sine mode): v = -(2/pi) int Im(K)/omega^2 sin(omega t) domega,
//     the integral from 0 to t of the step-OFF response (tau (1 - e^(-t/tau)) for
//     the low-pass). Its sign is thus opposite to that of the time integral of the
//     code-0 cosine output; d/dt of it is minus the code-0 cosine output.
// All kernel samples of one call share the frequency grid f_i = 10^(-i/P) Hz and
// are cached per thread; each sample is computed at most once per cache lifetime.
// For the step in cosine mode and the impulse in sine mode, the start of the
// spectrum P = K F at low frequency, Im P ~ g f + h f^(3/2), is read from the
// lowest samples and taken out of the sums as a reference spectrum with a known
// transform, which is added back: the linear term transforms to 0 for t > 0 but
// the tables leave g times their moment (-5.7e-5 at density 14), and the
// density-14 tables give the late decay's f^(3/2) term 8.3e-4 too large (sine).
// The reference is a central loop over a half-space matched to g and h where the
// samples show the f^(1/2) growth of Im P/f, else g i f/(1 + i f/fc) with fc
// where the samples stop being linear, else nothing. Where Im P/f falls within
// the samples, a sum of half-space loops (relaxation times two per decade over
// the fall) fitted to all of the fall takes their place when it holds every
// sample to 3e-4 of g; its correction serves the times from 1/(2 pi f) at the
// half-way point of the fall on, rising over a decade. One reference serves
// every time of a call. It needs no extra kernel sample. A 10 m loop on
// 0.01 S/m at density 14, tolerance 1e-6: dBz/dt within 2e-5 of the closed form
// from 0.5 ms to 10 ms (1.7e-2 at 10 ms without it); a dipole over three layers
// at 50 m within 1e-5 of the density-30 transform from 1 ms to 10 ms (6.7e-3
// with one half-space).
#pragma once

#include <array>
#include <complex>

#include "forward/transforms/cosine_sine.hpp"
#include "forward/transforms/function_ref.hpp"

struct TTRANSFORMSTATE;

// Waveform factor codes of the frequency-to-time transform (TxWaveCode).
inline constexpr int kTxWaveStep = 0;
inline constexpr int kTxWaveImpulse = 1;
inline constexpr int kTxWaveIntegral = 2;

// Frequency kernel: value (out), f (Hz), frequency index i, TransformMode, and
// firstEval (true only for the evaluation at the first term of the first output
// time: the kernel then redoes its geometry set-up and clears the flag).
using TimeKernelRef =
    FunctionRef<void(std::complex<double>& value, double f, int i, int mode, bool& firstEval)>;

inline constexpr int kCSIndexFirst = -410;  // frequency index range of the caches
inline constexpr int kCSIndexLast = 460;
inline constexpr int kCSNIndex = kCSIndexLast - kCSIndexFirst + 1;

// Output grid of one filter slot as CALCFILTERBOUNDSCS computed it.
struct TCSBOUNDS {
  bool Known = false;       // computed on this thread
  int FirstIndex = 0;       // first output-grid index k
  int LastIndex = -1;       // last output-grid index k
  double FirstTime = 0.0;   // scaled time y0 = 2 pi t of FirstIndex
  double Ratio = 0.0;       // 10^(1/P)
  double InvDensity = 0.0;  // 1/P
};

// Per-thread state of the transform; survives between calls. The kernel cache
// holds samples of the density CSKernelSlot only (frequency index i means
// f = 10^(-i/P) Hz); the output grid of a call without bounds computation is the
// one last computed for the same slot (CSSlotBounds).
struct TCOSSINSTATE {
  std::array<std::complex<double>, kCSNIndex> CSKernelCacheValue{};  // K at index i (element i + 410)
  std::array<int, kCSNIndex> CSKernelCacheFlag;                      // -1 not computed, 0 computed
  std::array<std::complex<double>, kCSNIndex> CSFilterCacheValue{};  // F at index i
  std::array<int, kCSNIndex> CSFilterCacheFlag;                      // -1 not computed, 0 computed
  int CSFirstIndex = 0, CSLastIndex = -1;                 // output-grid range of the last bounds computation
  double CSFirstTime = 0.0;                               // scaled time y0 = 2 pi t of CSFirstIndex
  double CSRatio = 0.0;                                   // 10^(1/P)
  double CSInvDensity = 0.0;                              // 1/P
  std::array<TCSBOUNDS, kNCSFilterSlots> CSSlotBounds{};  // last output grid per slot 1..30
  int CSKernelSlot = 0;                                   // slot of the cached kernel samples (0: none)
  int TransientN = 0;                                     // number of result times
  std::array<double, kMaxTransientTimes> TransientTimes{};   // s, increasing
  std::array<double, kMaxTransientTimes> TransientValues{};  // v(t) at TransientTimes
  TCOSSINSTATE() {
    CSKernelCacheFlag.fill(-1);
    CSFilterCacheFlag.fill(-1);
  }
};

// This thread's transform state (results in TransientN, TransientTimes,
// TransientValues): the CosSin member of its transform record.
TCOSSINSTATE& CosSinState();

// The transform (see above). tmin, tmax in s (0 < tmin <= tmax); eps relative
// tolerance of the truncation (raised to 1e-13 in the caller's variable): each
// end of a filter sum stops where the tail it leaves out, estimated from the
// terms' fall, is below 1 % of eps of the sum; mode
// 0 cosine / 1 sine; filterId the density; calcBounds recomputes the output grid;
// reuseKernel keeps the cached kernel values of the previous call (the filter
// values are always recomputed; kernel values of another density are never
// reused). Without calcBounds the output grid is the one this thread last computed
// for the same density. errFlag (CosSinErrorFlag): 0; 1/2 low/high end
// clipped to the slot's range; 3 eps raised; 4/5 the filter ran out on the
// low/high frequency side at the first or last time before any term fell below
// eps; -1 bad mode, -2 tmin > tmax, -3 no such density: for these nothing is
// computed and the result table is left as it was.
// Fatal: the tolerance cannot be met at a middle time; calcBounds false for a
// density whose output grid this thread never computed. The form with a record
// uses its CosSin state, InstrumentFilters and TxWaveCode; the other the thread's.
void TRANSCS(double tmin, double tmax, TimeKernelRef kernel, double& eps, int mode, int filterId,
             bool calcBounds, bool reuseKernel, int& errFlag);
void TRANSCS(TTRANSFORMSTATE& T, double tmin, double tmax, TimeKernelRef kernel, double& eps, int mode,
             int filterId, bool calcBounds, bool reuseKernel, int& errFlag);

// The transform on scaled times y = 2 pi t; results stored as y and
// sqrt(2 pi) (1/y) sum_j c(j) G(10^(j/P)/y). Used by TRANSCS only.
void CONVCS(int mode, int filterId, bool reuseKernel, bool calcBounds, double ymin, double ymax,
            TimeKernelRef kernel, double& eps, int& errFlag);
void CONVCS(TTRANSFORMSTATE& T, int mode, int filterId, bool reuseKernel, bool calcBounds, double ymin,
            double ymax, TimeKernelRef kernel, double& eps, int& errFlag);

// One filter term: term = TXWAVE(mode, f, kernelValue filterValue) c; sum += term.
// Returns |term/sum| when wantRelChange (0 when both are below 1e-99, 1e100 when
// only the sum is), else 0.
double PRODKFILTERCS(std::complex<double> kernelValue, std::complex<double> filterValue, double c,
                     double& sum, double f, int mode, bool wantRelChange);
double PRODKFILTERCS(int txWaveCode, std::complex<double> kernelValue, std::complex<double> filterValue,
                     double c, double& sum, double f, int mode, bool wantRelChange);

// Waveform factor of this thread's TxWaveCode for P at f (Hz), omega = 2 pi f:
//   code 0: cosine -Im(P)/omega, sine -Re(P)/omega; code 1: cosine -Re(P), sine Im(P);
//   code 2: cosine -Re(P)/omega^2, sine Im(P)/omega^2; other codes 0.
double TXWAVE(int mode, double f, std::complex<double> P);
double TXWAVE(int txWaveCode, int mode, double f, std::complex<double> P);
