// Source fields at one frequency: the distance grid read, the members against
// closed forms of a half-space, the frequency scaling, the messages, threads.
#include "forward/fem/source_fields.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <vector>

#include "forward/kernels/kernel_state.hpp"
#include "forward/transforms/hankel_transforms.hpp"
#include "numerics/physical_constants.hpp"
#include "support/fatal_message.hpp"

namespace {

using cd = std::complex<double>;
constexpr double kSigma = 0.01;  // half-space conductivity, S/m
constexpr cd kI(0.0, 1.0);

cd k_of(double f, double sigma = kSigma) {  // k^2 = -i omega mu0 sigma, Im k < 0
  return std::sqrt(cd(0.0, -phys::kTwoPi * f * phys::kMu0 * sigma));
}

// Hz / Hz0 of a vertical magnetic dipole on the surface of the half-space at
// offset r (transmitter and receiver on the surface, direct field included).
cd vmd_ratio(double r, double f) {
  const cd k = k_of(f), kr = k * r;
  return -2.0 / (kr * kr) * (9.0 - (9.0 + 9.0 * kI * kr - 4.0 * kr * kr - kI * kr * kr * kr) *
                                       std::exp(-kI * kr));
}

// Fresh records: a half-space, both change flags set, frequency scaling off.
struct Records {
  TKERNELSTATE& S = KernelState();
  TSOURCESTATE& F = SourceState();
  explicit Records(double sigma = kSigma, int rx = kernel::kHz) {
    S.NLay = 1;
    S.Sigma[1] = sigma;
    S.Epsi[1] = 1.0;
    S.MyR[1] = 1.0;
    S.TxX = S.TxY = S.TxZ = S.RxX = S.RxY = S.RxZ = 0.0;
    S.RxType = rx;
    S.PrimaryFieldFactor = 1.0;
    S.TxWires.clear();
    touch();
    F.SType = 0;
    F.FreqScaleOn = 0;
    F.FreqScale = 1.0;
    F.KernelModel = 0;
    F.TEMRespCache.Active = false;
  }
  void touch() { S.NewModel = S.NewTx = S.NewRx = 1; }
};

double rel(cd a, cd b) { return std::abs(a - b) / std::abs(b); }

TEST(SourceFieldRead, GridRadiusGivesItsValueAndTheDipoleFieldMeetsItsBound) {
  // The closed-form surface dipole Hz tabulated on the radius grid and read
  // between its radii: within 1e-3 up to r/delta = 3 (delta the skin depth).
  for (double r : {55.0, 555.0}) {
    double worst = 0.0;
    for (double f = 1.0; f <= 1e5; f *= 1.25) {
      const double delta = std::sqrt(2.0 / (phys::kTwoPi * f * phys::kMu0 * kSigma));
      if (r / delta > 3.0) break;
      double lo, hi;
      source_fields::offset_range(r, lo, hi);
      THANKELRESULTS R;
      const int n0 = hankel::first_grid_index(lo), n1 = hankel::last_grid_index(hi);
      R.HankelNR = n1 - n0 + 1;
      auto hz = [&](double x) { return -vmd_ratio(x, f) / (4.0 * phys::kPi * x * x * x); };
      for (int n = n0; n <= n1; ++n) {
        const double x = std::pow(10.0, n / 10.0);
        R.HankelRadius[n - n0] = x;
        R.HankelValue[n - n0] = hz(x);
      }
      source_fields::TGRIDREAD G;
      source_fields::prepare_read(R, r, G);
      EXPECT_EQ(G.N, source_fields::kStencil);
      cd F1, F2 = 7.0;
      TKFSPLINEFIELDS(R, G, kernel::kHz, F1, F2);
      EXPECT_EQ(F2, cd(7.0));  // one component only
      worst = std::max(worst, rel(F1, hz(r)));
      // A grid radius reads its own value.
      const double x = R.HankelRadius[4];
      source_fields::prepare_read(R, x, G);
      TKFSPLINEFIELDS(R, G, kernel::kHz, F1, F2);
      EXPECT_LT(rel(F1, R.HankelValue[4]), 1e-13);
    }
    EXPECT_LT(worst, 1e-3) << "r = " << r;
  }
}

TEST(SourceFieldRead, DistancesOutsideTheLimitsAndTheGridEndTheRun) {
  const std::string limits =
      "The distance between the receiver and the transmitter is outside convolution limits in "
      "subroutine TKFCalcDistances.";
  double lo, hi;
  for (double d : {0.0, 1.5e-4, 1e6 / 1.2589, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(test_support::fatal_message([&] { source_fields::offset_range(d, lo, hi); }), limits)
        << d;
  EXPECT_EQ(test_support::fatal_message([&] { source_fields::offset_range(1.6e-4, lo, hi); }), "");
  EXPECT_EQ(test_support::fatal_message([&] { source_fields::offset_range(7.9e5, lo, hi); }), "");

  THANKELRESULTS R;
  R.HankelNR = 3;
  R.HankelRadius = {1.0, 1.2589254117941673, 1.5848931924611136};
  source_fields::TGRIDREAD G;
  const std::string range = "Dist outside range in subroutine TKCalcSplines.  Please report this problem";
  EXPECT_EQ(test_support::fatal_message([&] { source_fields::prepare_read(R, 0.9, G); }), range);
  EXPECT_EQ(test_support::fatal_message([&] { source_fields::prepare_read(R, 1.7, G); }), range);
  // Three radii: only the filled entries are read, whatever the table holds beyond.
  R.HankelValue = {1.0, 2.0, 3.0, 1e300};
  source_fields::prepare_read(R, 1.2589254117941673, G);
  EXPECT_EQ(G.N, 3);
  cd F1, F2;
  TKFSPLINEFIELDS(R, G, kernel::kHz, F1, F2);
  EXPECT_NEAR(F1.real(), 2.0, 1e-12);
}

TEST(SourceFields, MembersAgainstHalfSpaceClosedForms) {
  const double f = 1e3;
  {  // central loop, a = 50 m
    Records rc;
    rc.S.LoopRadius = 50.0;
    bool geom = true;
    cd F1, F2;
    TKFCLOOP(rc.S, rc.F, f, F1, F2, geom);
    EXPECT_FALSE(geom);
    const cd k = k_of(f), ka = k * 50.0;
    const cd hz = -1.0 / (k * k * 125000.0) *
                  (3.0 - (3.0 + 3.0 * kI * ka - ka * ka) * std::exp(-kI * ka));
    EXPECT_LT(rel(hz, cd(0.0099323915, -0.00041183545)), 1e-8);
    // The stored J1 filter resolves the free-space part at the loop centre to
    // about 1e-3 (the same on every grid radius of the table).
    EXPECT_LT(rel(F1, hz), 1.5e-3);
    EXPECT_NEAR(F1.imag(), hz.imag(), 1e-4 * std::abs(hz.imag()));  // real primary left out
  }
  {  // vertical dipole at 10 m with the direct field
    Records rc;
    rc.S.RxX = 10.0;
    bool geom = true;
    cd F1, F2;
    TKFVMD(rc.S, rc.F, f, F1, F2, geom, true);
    const cd ratio = vmd_ratio(10.0, f);
    EXPECT_LT(rel(ratio, cd(1.000124650, 1.841772e-3)), 1e-8);
    EXPECT_LT(rel(F1, -ratio / (4.0 * phys::kPi * 1000.0)), 1e-4);
  }
}

}  // namespace
