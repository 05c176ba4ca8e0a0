// Receiver instrument filters (low-pass and high-pass before the front gate).
#include "forward/transforms/instrument_filters.hpp"

#include <cmath>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/string_helpers.hpp"
#include "forward/transforms/transform_state.hpp"
#include "numerics/physical_constants.hpp"

namespace {

using cd = std::complex<double>;
using phys::kTwoPi;

// Butterworth polynomial of order n (1..4, checked when the filters are loaded).
cd butterworth(int n, cd s) {
  switch (n) {
    case 1: return s + 1.0;
    // At the cut-off s = i, so order 2 gives -1 + 1.414i + 1 = 1.414i, and dividing by it leaves
    // |H| = 0.707. At s = 0 the polynomials of orders 1 to 4 equal 1, which gives unit gain deep
    // in the pass band.
    case 2: return s * s + 1.4142135623730951 * s + 1.0;
    case 3: return (s + 1.0) * (s * s + s + 1.0);
    case 4: return (s * s + 1.84776 * s + 1.0) * (s * s + 0.76537 * s + 1.0);
    default: return 0.0;
  }
}

// Halves round away from zero: 1.5 becomes 2 and -0.4 becomes 0.
int nint(double x) { return static_cast<int>(std::lround(x)); }

[[noreturn]] void fail(const std::string& msg) { MERROR::FATALEXIT(msg); }

// "low-pass filter 2 in filter set 1 of data set 3"
std::string which(const char* kind, int m, int set, int dataSet) {
  return std::string(kind) + " filter " + std::to_string(m) + " in filter set " + std::to_string(set) +
         " of data set " + std::to_string(dataSet);
}

// A formatted number without its leading and trailing blanks.
std::string trim(std::string s) {
  TRIM(s);
  return trimmed(s);
}

}  // namespace

void FILTINIT(int& pos, int& last, std::span<const double> filterNumber, int nData,
              std::span<const TINSTRUMENTFILTERSET> sets, int dataSet, bool noFilters) {
  FILTINIT(TransformState().InstrumentFilters, pos, last, filterNumber, nData, sets, dataSet, noFilters);
}

void FILTINIT(TINSTRUMENTFILTERS& F, int& pos, int& last, std::span<const double> filterNumber, int nData,
              std::span<const TINSTRUMENTFILTERSET> sets, int dataSet, bool noFilters) {
  // The counts of -1 keep both loops of FILTFUNC from running, so H stays 1. The incoming pos is
  // overwritten here, because the run always covers the data set from datum 1.
  if (noFilters || sets.empty()) {
    F.NLowPass = -1;
    F.NHighPass = -1;
    pos = 1;
    last = nData;
    return;
  }
  // pos must lie in 1..nData on entry, since it is used as an index before any check.
  const int k = nint(filterNumber[pos - 1]);
  // last is 1-based while the span is 0-based, so filterNumber[last] is the datum after last. With
  // numbers 2, 2, 1 and pos = 1, last moves to 2 and stops there because datum 3 rounds to 1.
  last = pos;
  while (last < nData && nint(filterNumber[last]) == k) ++last;
  // Must come before the lookup below, where k = 0 would index sets[-1].
  if (k == 0) {  // set number 0: these data were recorded without instrument filters
    F.NLowPass = -1;
    F.NHighPass = -1;
    return;
  }
  if (k < 0 || k > static_cast<int>(sets.size()))
    fail("Error: filter-set number " + std::to_string(k) + " of datum " + std::to_string(pos) +
         " of data set " + std::to_string(dataSet) + " is not in 0.." + std::to_string(sets.size()));
  const TINSTRUMENTFILTERSET& s = sets[k - 1];
  const int nl = static_cast<int>(s.LowPassFreq.size());
  const int nh = static_cast<int>(s.HighPassFreq.size());
  // The arrays in F have a fixed size, so the lengths are checked before the copy loops write to
  // them.
  if (nl > kMaxInstrumentFilters || nh > kMaxInstrumentFilters)
    fail("Error: more than 5 filters in a list of filter set " + std::to_string(k) + " of data set " +
         std::to_string(dataSet));
  F.NLowPass = nl;
  for (int m = 0; m < nl; ++m) {
    F.LowPassFreq[m] = s.LowPassFreq[m];
    F.LowPassParam[m] = s.LowPassParam[m];
    F.LowPassType[m] = s.LowPassType[m];
    // Written as a negated comparison so that a NaN cut-off is refused too. FILTFUNC divides by
    // this frequency for Butterworth and Syscal entries.
    if (!(F.LowPassFreq[m] > 0.0))
      fail("Error: cut-off frequency " + trim(ffmt::G(F.LowPassFreq[m], 14, 6)) + " Hz of " +
           which("low-pass", m + 1, k, dataSet) + " must be positive");
    if (F.LowPassType[m] == kFilterButterworth) {
      // The parameter is stored as a double and truncated, so 2.9 counts as order 2. FILTFUNC
      // applies the same cast, so the order checked here is the order used there.
      const int n = static_cast<int>(F.LowPassParam[m]);
      if (n < 1 || n > 4)
        fail("Error: Butterworth order " + std::to_string(n) + " of " + which("low-pass", m + 1, k, dataSet) +
             " is not in 1..4");
    }
  }
  F.NHighPass = nh;
  for (int m = 0; m < nh; ++m) {
    F.HighPassFreq[m] = s.HighPassFreq[m];
    F.HighPassOrder[m] = static_cast<int>(s.HighPassOrder[m]);
    if (!(F.HighPassFreq[m] > 0.0))
      fail("Error: cut-off frequency " + trim(ffmt::G(F.HighPassFreq[m], 14, 6)) + " Hz of " +
           which("high-pass", m + 1, k, dataSet) + " must be positive");
    // Keeps butterworth() out of its default case, whose zero would become a divisor in FILTFUNC.
    if (F.HighPassOrder[m] < 1 || F.HighPassOrder[m] > 4)
      fail("Error: Butterworth order " + std::to_string(F.HighPassOrder[m]) + " of " +
           which("high-pass", m + 1, k, dataSet) + " is not in 1..4");
  }
}

bool FILTFUNC(double f, std::complex<double>& H) {
  return FILTFUNC(TransformState().InstrumentFilters, f, H);
}

bool FILTFUNC(const TINSTRUMENTFILTERS& F, double f, std::complex<double>& H) {
  const double w = kTwoPi * f;
  H = 1.0;
  for (int m = 0; m < F.NLowPass; ++m) {
    const double fc = F.LowPassFreq[m], p = F.LowPassParam[m];
    if (F.LowPassType[m] == kFilterButterworth) {
      H /= butterworth(static_cast<int>(p), cd(0.0, f / fc));
    } else if (F.LowPassType[m] == kFilterRLC) {
      const double wc = kTwoPi * fc;
      // At w = wc the real part vanishes and H = 1/(2ip), so a damping of 0.5 gives |H| = 1 with a
      // phase of -90 degrees.
      H *= wc * wc / cd(wc * wc - w * w, 2.0 * p * wc * w);
    } else if (F.LowPassType[m] == kFilterSyscal) {
      // The whole list is one sum of Gaussians.
      double A = 1.0;
      // A starts at 1 and the amplitudes are negative, so -0.6 and -0.4 bring it to 0. That sum
      // also makes S tend to 1 at low frequency.
      for (int q = 0; q < F.NLowPass; ++q) A += F.LowPassParam[q];
      if (std::abs(A) > 4.5399929762484854e-05)
        MERROR::FATALERROR(
            "Error in the Syscal filter. The summ of filter amplitudes must be =1.d0. Error in "
            "subroutine LowPassSyscal",
            1);
      double S = 0.0;
      for (int q = 0; q < F.NLowPass; ++q) {
        const double x = f / F.LowPassFreq[q];
        S -= F.LowPassParam[q] * std::exp(-0.5 * x * x);
      }
      H *= S;
      // The inner loops have already used the complete list; carrying on would multiply the same
      // sum in again for later entries.
      break;
    }
  }
  // The argument is fc/(i f) = -i fc/f, which tends to 0 at high frequency, where H tends to 1. f
  // must not be zero.
  for (int m = 0; m < F.NHighPass; ++m) H /= butterworth(F.HighPassOrder[m], cd(0.0, -F.HighPassFreq[m] / f));
  return false;
}
