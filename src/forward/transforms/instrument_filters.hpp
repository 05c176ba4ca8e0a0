// Receiver instrument filters (low-pass and high-pass before the front gate).
//
// Transfer functions, time factor e^(+i omega t), f in Hz:
//   Butterworth low-pass of order n (1..4):  H = 1 / B_n(i f / fc)
//   Butterworth high-pass of order n (1..4): H = 1 / B_n(fc / (i f))
//   second-order RLC low-pass, damping zeta: H = wc^2 / (wc^2 - w^2 + i 2 zeta wc w)
//   Syscal low-pass (a sum of Gaussians; the whole list is one filter):
//       H = -sum_q a_q exp(-(f / F_q)^2 / 2),  sum_q a_q = -1
// with the Butterworth polynomials B_1 = s + 1, B_2 = s^2 + sqrt(2) s + 1,
// B_3 = (s + 1)(s^2 + s + 1), B_4 = (s^2 + 1.84776 s + 1)(s^2 + 0.76537 s + 1).
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "model/mdata.hpp"  // TINSTRUMENTFILTERSET: one filter set of a data set

// Low-pass filter type codes (FilterType).
inline constexpr int kFilterButterworth = 0;  // parameter: order
inline constexpr int kFilterRLC = 1;          // parameter: damping, not above 1
inline constexpr int kFilterSyscal = 2;       // parameter: amplitude (negative)

inline constexpr int kMaxInstrumentFilters = 5;  // filters per list

// The filters loaded for a run of data; one per thread (transform_state.hpp).
struct TINSTRUMENTFILTERS {
  int NLowPass = -1;                                         // number of low-pass filters; -1 or 0 = none
  int NHighPass = -1;                                        // number of high-pass filters; -1 or 0 = none
  std::array<double, kMaxInstrumentFilters> LowPassFreq{};   // cut-off frequency fc (Hz)
  std::array<double, kMaxInstrumentFilters> LowPassParam{};  // order / damping / amplitude (-)
  std::array<int, kMaxInstrumentFilters> LowPassType{};      // FilterType code
  std::array<double, kMaxInstrumentFilters> HighPassFreq{};  // cut-off frequency (Hz)
  std::array<int, kMaxInstrumentFilters> HighPassOrder{};    // Butterworth order (-)
};

// Loads the filter set of the run of consecutive data starting at datum pos
// (1-based) into this thread's InstrumentFilters, and returns the last datum of
// the run in last: the data whose filter-set number, rounded to the nearest
// integer, equals that of datum pos. filterNumber[k - 1] is the filter-set number
// of datum k (k = 1..nData); sets[n - 1] is filter set n of the data set (dataSet
// is its number, for messages). With noFilters true, or no filter set, the whole
// data set is one run without filters (pos = 1, last = nData). Filter-set number
// 0 means "no instrument filter": its run gets none (H = 1 at every frequency),
// so a data set may mix filtered and unfiltered data.
// Fatal: a filter-set number outside 0..sets.size(); a Butterworth order (low- or
// high-pass) outside 1..4; more than five filters in a list; a cut-off frequency
// that is not positive.
void FILTINIT(int& pos, int& last, std::span<const double> filterNumber, int nData,
              std::span<const TINSTRUMENTFILTERSET> sets, int dataSet, bool noFilters);
void FILTINIT(TINSTRUMENTFILTERS& F, int& pos, int& last, std::span<const double> filterNumber, int nData,
              std::span<const TINSTRUMENTFILTERSET> sets, int dataSet, bool noFilters);

// Transfer function H of this thread's loaded filters at frequency f (Hz, > 0).
// Always returns false (the transforms store that as "value computed").
// Fatal: Syscal amplitudes whose sum differs from -1 by more than exp(-10).
bool FILTFUNC(double f, std::complex<double>& H);
bool FILTFUNC(const TINSTRUMENTFILTERS& F, double f, std::complex<double>& H);
