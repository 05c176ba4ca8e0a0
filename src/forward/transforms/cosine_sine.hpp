// Cosine/sine digital filters: the filter slots of the frequency-to-time
// transform, their output grids, and the cosine/sine transforms over distance.
//
// A filter of density P (points per decade) with coefficients c(j), j = L..U,
// approximates (filter_tables.hpp)
//     sqrt(2/pi) int_0^inf G(x) cos(x y) dx ~ (1/y) sum_j c(j) G(10^(j/P) / y)
// (sine: sin); the output grid of a slot is y_k = 10^(k/P) for
// k = MinTimeIndex..MaxTimeIndex.
#pragma once

#include <array>
#include <complex>
#include <span>

#include "forward/transforms/filter_tables.hpp"
#include "forward/transforms/function_ref.hpp"

struct THANKELRESULTS;

// One filter slot (one density).
struct TCSFILTERSLOT {
  int SlotId = 0;                  // density it provides (0: none)
  int LastCoef = 0;                // U
  int FirstCoef = 0;               // L
  int Density = 0;                 // P (1/decade)
  int MinTimeIndex = 0;            // first output-grid index k
  int MaxTimeIndex = 0;            // last output-grid index k
  std::span<const double> Sine;    // c(j) at element j - FirstCoef
  std::span<const double> Cosine;  // c(j) at element j - FirstCoef
};

inline constexpr int kNCSFilterSlots = 30;
inline constexpr int kMaxTransientTimes = 271;  // largest output grid (slot 30)

// Slots 1..30 at elements 0..29; slots 5, 6, 7, 10, 14, 20 and 30 are defined.
extern const std::array<TCSFILTERSLOT, kNCSFilterSlots> CSFilterSlots;

// Density of cosine/sine transforms for the current data set (1/decade): this
// thread's TTRANSFORMSTATE::CSFilterDensity, written by the forward-response
// dispatcher.
int& CSFilterDensity();

// Slot (1..30) that provides density id, or -1 (only 5, 6, 7, 10, 14, 20, 30 exist).
int FINDFILTERCS(int id);

// Output-grid range covering [ymin, ymax] (0 < ymin <= ymax) for a defined slot:
// first = the largest grid index whose argument is not above ymin, last = the
// index one to two steps above ymax; y0 = 10^(first/P), ratio = 10^(1/P),
// invDensity = 1/P. Both ends are clamped into MinTimeIndex..MaxTimeIndex, and
// flag (set by the caller) is written only on clipping: 1 the low side was
// clipped, 2 the high side (2 wins). A range wholly beyond one end of the slot
// gives the one grid point at that end.
void CALCFILTERBOUNDSCS(int slot, int& first, int& last, double ymin, double ymax, double& y0, double& ratio,
                        double& invDensity, int& flag);

// Result table and kernel cache of RCONVCS (one per thread). Distance index
// k = -70..100; wavenumber index i = -170..300 (lambda = 10^(-i/10) 1/m).
struct TRCSRESULTS {
  int RCSNX = 0;
  std::array<double, 171> RCSX{};      // m
  std::array<double, 171> RCSValue{};  // transform at RCSX
  std::array<int, 471> RCSCacheFlag;   // element i + 170: -1 not computed, 1 computed
  std::array<double, 471> RCSCacheValue{};
  TRCSRESULTS() { RCSCacheFlag.fill(-1); }
};
TRCSRESULTS& RCSResults();  // this thread's

// Kernel procedures of the distance transforms: complex value at wavenumber
// lambda (1/m) with wavenumber index i; real kernel(lambda, mode, i).
using CSCKernelRef = FunctionRef<void(std::complex<double>& value, double lambda, int i)>;
using CSRKernelRef = FunctionRef<double(double lambda, int mode, int i)>;

// F(x) = int_0^inf K(lambda) lambda^power cos(lambda x) dlambda (mode 0; mode 1 sin)
// on x_k = 10^(k/10) m, k = -40..60, with COBLK10PI2 / SIBLK10PI2: a fixed window
// of 41 terms, then extensions until |term/sum| < eps. Results in HankelResults()
// (HankelNR, HankelRadius, HankelValue); kernel cache shared with the Hankel
// transforms (reuse = 1 keeps it). Codes (CosSinErrorFlag): 0; 1/2 low/high end
// clipped (the range is clamped into the grid at both ends); 3 eps raised to 1e-14;
// 4/5 low/high extension exhausted; -1 bad mode; -2 xmin > xmax.
void CCONVCS1(int mode, double xmin, double xmax, CSCKernelRef kernel, int reuse, int power, double& eps,
              int& errFlag);
void CCONVCS1(THANKELRESULTS& R, int mode, double xmin, double xmax, CSCKernelRef kernel, int reuse,
              int power, double& eps, int& errFlag);

// F(x) = 2 int_0^inf K(lambda) lambda^power cos(lambda x) dlambda (mode 1 sin) on
// x_k = 10^(k/10) m, k = -70..100, fixed window of 21 terms; real kernel, own
// cache and results (RCSResults()). Codes as CCONVCS1.
void RCONVCS(int mode, double xmin, double xmax, CSRKernelRef kernel, int reuse, int power, double& eps,
             int& errFlag);
void RCONVCS(TRCSRESULTS& R, int mode, double xmin, double xmax, CSRKernelRef kernel, int reuse, int power,
             double& eps, int& errFlag);
