// Instrument filters: runs of filter sets, transfer functions and the fatal exits.
#include "forward/transforms/instrument_filters.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "driver/merror.hpp"
#include "forward/transforms/transform_state.hpp"
#include "support/fatal_message.hpp"

namespace {

using cd = std::complex<double>;

// No instrument filters and the step waveform on this thread.
void reset_filters_and_wave() {
  TransformState().InstrumentFilters = TINSTRUMENTFILTERS{};
  TransformState().TxWaveCode = kTxWaveStep;
}

struct InstrumentFilters : ::testing::Test {
  void SetUp() override { reset_filters_and_wave(); }
  void TearDown() override {
    reset_filters_and_wave();
    MERROR::set_test_handler(nullptr);
  }
  // Loads one filter set and returns H(f).
  static cd H(const TINSTRUMENTFILTERSET& set, double f) {
    const std::vector<double> num = {1.0};
    int pos = 1, last = 0;
    FILTINIT(pos, last, num, 1, std::span(&set, 1), 1, false);
    cd h;
    EXPECT_FALSE(FILTFUNC(f, h));
    return h;
  }
  static std::string fatal(const TINSTRUMENTFILTERSET& set, double f = 1.0) {
    const std::string msg = test_support::fatal_message([&] { H(set, f); });
    return msg.empty() ? "no fatal error" : msg;
  }
};

TEST_F(InstrumentFilters, RunsOfFilterSets) {
  const std::vector<TINSTRUMENTFILTERSET> sets = {{{1e5}, {1.0}, {0}, {}, {}},
                                                  {{2e5}, {0.5}, {1}, {10.0}, {2.0}}};
  const std::vector<double> num = {1, 1.4, 2, 2, 2, 1};  // 1.4 counts as set 1
  const int expectLast[] = {2, 5, 6};
  int pos = 1, last = 0, run = 0;
  while (pos <= 6) {
    FILTINIT(pos, last, num, 6, sets, 1, false);
    EXPECT_EQ(last, expectLast[run++]);
    const TINSTRUMENTFILTERS& F = TransformState().InstrumentFilters;
    if (pos == 3) {
      EXPECT_EQ(F.NLowPass, 1);
      EXPECT_EQ(F.LowPassType[0], kFilterRLC);
      EXPECT_EQ(F.NHighPass, 1);
      EXPECT_EQ(F.HighPassOrder[0], 2);
    } else {
      EXPECT_EQ(F.NHighPass, 0);
      EXPECT_EQ(F.LowPassFreq[0], 1e5);
    }
    pos = last + 1;
  }
  EXPECT_EQ(run, 3);
  // No filters: one run, H = 1.
  for (bool noFilters : {true, false}) {
    pos = 4;
    FILTINIT(
        pos, last, num, 6,
        noFilters ? std::span<const TINSTRUMENTFILTERSET>(sets) : std::span<const TINSTRUMENTFILTERSET>(), 1,
        noFilters);
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(last, 6);
    EXPECT_EQ(TransformState().InstrumentFilters.NLowPass, -1);
    cd h;
    FILTFUNC(123.0, h);
    EXPECT_EQ(h, cd(1.0));
  }
}

TEST_F(InstrumentFilters, SetZeroMeansNoFilter) {
  // Filtered and unfiltered data in one data set: the runs of set 0 load no
  // filter (H = 1), the runs of set 1 their own.
  const std::vector<TINSTRUMENTFILTERSET> sets = {{{1e3}, {1.0}, {0}, {}, {}}};
  const std::vector<double> num = {0, 0, 1, 0.2};
  const int expectLast[] = {2, 3, 4};
  const cd expectH[] = {1.0, 1.0 / cd(1.0, 1.0), 1.0};  // first-order Butterworth at fc
  int pos = 1, last = 0, run = 0;
  while (pos <= 4) {
    FILTINIT(pos, last, num, 4, sets, 1, false);
    EXPECT_EQ(last, expectLast[run]);
    cd h;
    FILTFUNC(1e3, h);
    EXPECT_NEAR(std::abs(h - expectH[run]), 0.0, 1e-15) << run;
    pos = last + 1;
    ++run;
  }
  EXPECT_EQ(run, 3);
}

TEST_F(InstrumentFilters, TransferFunctions) {
  const double fc = 1e4;
  // Butterworth low-pass and high-pass of every order: |H(fc)| = 1/sqrt(2) (order 4's
  // rounded coefficients to 1e-5), against the polynomial at another frequency.
  for (int n = 1; n <= 4; ++n) {
    const cd lp = H({{fc}, {double(n)}, {0}, {}, {}}, fc);
    EXPECT_NEAR(std::abs(lp), 1 / std::sqrt(2.0), 1e-5) << n;
    const cd hp = H({{}, {}, {}, {fc}, {double(n)}}, fc);
    EXPECT_NEAR(std::abs(hp), 1 / std::sqrt(2.0), 1e-5) << n;
    // Far beyond the cut-off the low-pass falls as (fc/f)^n, the high-pass tends to 1.
    EXPECT_NEAR(std::abs(H({{fc}, {double(n)}, {0}, {}, {}}, 1e3 * fc)), std::pow(1e-3, n),
                1e-4 * std::pow(1e-3, n));
    EXPECT_NEAR(std::abs(H({{}, {}, {}, {fc}, {double(n)}}, 1e6 * fc) - 1.0), 0.0, 1e-5);
  }
  EXPECT_LT(std::abs(H({{}, {}, {}, {fc}, {1.0}}, fc) - 1.0 / cd(1.0, -1.0)), 1e-15);
  const cd s(0.0, 0.3);  // f = 0.3 fc
  EXPECT_LT(std::abs(H({{fc}, {3.0}, {0}, {}, {}}, 0.3 * fc) - 1.0 / ((s + 1.0) * (s * s + s + 1.0))), 1e-15);
  // RLC: H(fc) = -i for zeta = 0.5, and the formula elsewhere.
  EXPECT_LT(std::abs(H({{fc}, {0.5}, {1}, {}, {}}, fc) - cd(0.0, -1.0)), 1e-14);
  const double wc = 2 * std::numbers::pi * fc, w = 2 * std::numbers::pi * 2.5 * fc;
  EXPECT_LT(std::abs(H({{fc}, {0.3}, {1}, {}, {}}, 2.5 * fc) - wc * wc / cd(wc * wc - w * w, 0.6 * wc * w)),
            1e-15);
  // Syscal: one Gaussian of amplitude -1; two that sum to -1; real.
  EXPECT_NEAR(H({{fc}, {-1.0}, {2}, {}, {}}, 0.7 * fc).real(), std::exp(-0.5 * 0.49), 1e-15);
  const cd two = H({{fc, 3 * fc}, {-0.25, -0.75}, {2, 2}, {}, {}}, fc);
  EXPECT_NEAR(two.real(), 0.25 * std::exp(-0.5) + 0.75 * std::exp(-0.5 / 9), 1e-15);
  EXPECT_EQ(two.imag(), 0.0);
  // Butterworth then Syscal: the Butterworth factor, then the sum over both entries
  // (the order counting as an amplitude; 1 + 1 - 2 = 0 passes the check).
  const cd mixed = H({{fc, fc}, {1.0, -2.0}, {0, 2}, {}, {}}, fc);
  EXPECT_LT(std::abs(mixed - 1.0 / cd(1.0, 1.0) * (-(1.0 - 2.0) * std::exp(-0.5))), 1e-15);
  // Low-pass and high-pass together multiply.
  const cd both = H({{fc}, {2.0}, {0}, {10.0}, {1.0}}, 100.0);
  EXPECT_LT(std::abs(both - H({{fc}, {2.0}, {0}, {}, {}}, 100.0) * H({{}, {}, {}, {10.0}, {1.0}}, 100.0)),
            1e-15);
}

TEST_F(InstrumentFilters, FatalErrors) {
  EXPECT_EQ(fatal({{1e4}, {-0.5}, {2}, {}, {}}),
            "Error in the Syscal filter. The summ of filter amplitudes must be =1.d0. Error in "
            "subroutine LowPassSyscal");
  EXPECT_EQ(fatal({{1e4, 1e4}, {-0.5, -0.4}, {2, 2}, {}, {}}),
            "Error in the Syscal filter. The summ of filter amplitudes must be =1.d0. Error in "
            "subroutine LowPassSyscal");
  EXPECT_EQ(fatal({{1e4, 1e4}, {1.0, -1.0}, {0, 2}, {}, {}}),  // 1 + 1 - 1 != 0
            "Error in the Syscal filter. The summ of filter amplitudes must be =1.d0. Error in "
            "subroutine LowPassSyscal");
  EXPECT_EQ(fatal({{1e4}, {5.0}, {0}, {}, {}}),
            "Error: Butterworth order 5 of low-pass filter 1 in filter set 1 of data set 1 is not in 1..4");
  EXPECT_EQ(fatal({{1e4, 2e4}, {2.0, 0.0}, {0, 0}, {}, {}}),
            "Error: Butterworth order 0 of low-pass filter 2 in filter set 1 of data set 1 is not in 1..4");
  EXPECT_EQ(fatal({{}, {}, {}, {10.0}, {0.0}}),
            "Error: Butterworth order 0 of high-pass filter 1 in filter set 1 of data set 1 is not in 1..4");
  EXPECT_EQ(fatal({{0.0}, {0.5}, {1}, {}, {}}),
            "Error: cut-off frequency 0.00000 Hz of low-pass filter 1 in filter set 1 of data set 1 must be "
            "positive");
  // A filter-set number that names no set.
  const std::vector<TINSTRUMENTFILTERSET> sets(2);
  for (double k : {3.0, -1.0}) {
    const std::vector<double> num = {1, k};
    MERROR::install_throwing_handler();
    int pos = 2, last = 0;
    try {
      FILTINIT(pos, last, num, 2, sets, 4, false);
      ADD_FAILURE() << "no fatal error";
    } catch (const MERROR::FatalError& e) {
      EXPECT_EQ(std::string(e.what()), "Error: filter-set number " + std::to_string(int(k)) +
                                           " of datum 2 of data set 4 is not in 0..2");
    }
  }
}

}  // namespace
