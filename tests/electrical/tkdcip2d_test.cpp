// The slot interpolation of the 2D IP time kernels: weights, the forward and
// derivative kernels inside and outside the computed range, and the range
// settlement of the next forward call.
#include "electrical/tkdcip2d.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/run_flags.hpp"
#include "electrical/calcdcip2d.hpp"
#include "electrical/dc_sets.hpp"
#include "electrical/log_capture.hpp"
#include "electrical/mip2d.hpp"
#include "electrical/mip2djacobian.hpp"
#include "electrical/mipstd.hpp"
#include "electrical/section_fixture.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"
#include "support/fatal_message.hpp"

namespace {

namespace J2 = MIP2DJACOBIAN;
using cplx = std::complex<double>;

// Slots 10^lower .. 10^upper at ppd per decade and DC; kernel index k at
// 10^(-k/10) Hz, so KernelLastIndex = -10 lower and KernelDCIndex = -10 upper - 1.
struct Table {
  int D, L, M, ppd;
};
Table table(int lower, int upper, int ppd) {
  J2::TKERNELFREQUENCYTABLE& t = J2::KernelFrequencyTable;
  t = {};
  t.KernelPPD = ppd;
  t.KernelLowerDecade = lower;
  t.KernelUpperDecade = upper;
  t.KernelFilterDensity = 10;
  t.KernelFreqBase = std::pow(10.0, 0.1);
  t.KernelFreqScale = 1.0;
  t.KernelRefIndex = 0;
  t.KernelDCIndex = -10 * upper - 1;
  t.KernelLastIndex = -10 * lower;
  t.NKernelSlots = (upper - lower) * ppd + 2;
  return {t.KernelDCIndex, t.KernelLastIndex, t.NKernelSlots, ppd};
}

// A response quadratic in u, the decades above the lowest slot.
cplx quadratic(double u) { return {1.0 + 0.3 * u - 0.05 * u * u, 0.2 - 0.1 * u + 0.02 * u * u}; }

std::array<double, 4> weights(int k) {
  const J2::TKERNELFREQUENCYTABLE& t = J2::KernelFrequencyTable;
  const double* w = J2::IP2DKernels.KernelWeights.data() + 4 * (k - t.KernelDCIndex - 1);
  return {w[0], w[1], w[2], w[3]};
}

class KernelSplines : public ::testing::Test {
 protected:
  void SetUp() override {
    J2::KernelBelowRange = false;
    J2::KernelAboveRange = false;
    J2::AutoExtendMode = 1;
  }
  void TearDown() override {
    J2::IP2DKernels = {};
    J2::KernelFrequencyTable = {};
    J2::IP2DJacobianContext() = {};
    J2::KernelBelowRange = false;
    J2::KernelAboveRange = false;
  }
  // One quadrupole whose slot j holds quadratic((j - 1)/ppd), DC slot 7.
  static void store(const Table& T) {
    J2::TIP2DKERNELS& K = J2::IP2DKernels;
    const std::vector<std::array<int, 2>> win{{1, 0}};
    K.allocate(1, 1, T.M, win);
    for (int j = 1; j < T.M; ++j) K.resp(1, j) = quadratic(static_cast<double>(j - 1) / T.ppd);
    K.resp(1, T.M) = cplx(7.0, 0.0);
  }
};

TEST_F(KernelSplines, WeightsAtTheEndsHalfwayAndDegenerateTables) {
  const Table T = table(-1, 2, 2);
  J2::SPLINEKERNELCOEFFICIENTS();
  ASSERT_EQ(J2::IP2DKernels.KernelWeights.size(), 4u * (T.L - T.D));
  EXPECT_EQ(weights(T.L), (std::array<double, 4>{0, 0, 0, 1}));
  EXPECT_EQ(weights(T.D + 1), (std::array<double, 4>{1, 0, 0, 0}));
  EXPECT_EQ(J2::kernel_slot_window(T.L), 3);            // weight 1 on slot 1
  EXPECT_EQ(J2::kernel_slot_window(T.D + 1), T.M - 2);  // weight 1 on slot M - 1

  // One slot per decade: 15 indices above the lowest lies halfway between slots 2 and 3.
  const Table H = table(-1, 2, 1);
  J2::SPLINEKERNELCOEFFICIENTS();
  const std::array<double, 4> half = weights(H.L - 15);
  const double expected[] = {-1.0 / 16, 9.0 / 16, 9.0 / 16, -1.0 / 16};
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(half[i], expected[i]) << i;

  J2::TKERNELFREQUENCYTABLE& t = J2::KernelFrequencyTable;
  t.KernelDCIndex = 3;
  t.KernelLastIndex = 4;
  J2::SPLINEKERNELCOEFFICIENTS();
  EXPECT_EQ(J2::IP2DKernels.KernelWeights, (std::vector<double>{0, 0, 0, 1}));
  t.KernelLastIndex = 3;
  J2::SPLINEKERNELCOEFFICIENTS();
  EXPECT_TRUE(J2::IP2DKernels.KernelWeights.empty());
}

// The cubic of central-difference slopes reproduces a quadratic, also where
// the window is clamped at the ends: every index of the range, two densities.
TEST_F(KernelSplines, QuadraticResponsesAreReproducedAtEveryIndex) {
  for (int ppd : {1, 2, 5}) {
    const Table T = table(-2, 3, ppd);
    J2::SPLINEKERNELCOEFFICIENTS();
    store(T);
    for (int k = T.D + 1; k <= T.L; ++k) {
      cplx v;
      J2::TKDCIP2D(v, 0.0, k, 1);
      // Rounding of four products of order one.
      EXPECT_LT(std::abs(v - quadratic((T.L - k) / 10.0)), 1e-13) << ppd << " " << k;
    }
  }
  EXPECT_FALSE(J2::KernelBelowRange || J2::KernelAboveRange);
}

TEST_F(KernelSplines, ExtrapolationOutsideTheRangeRaisesTheFlagAndWarnsOnce) {
  const Table T = table(-1, 2, 2);
  J2::SPLINEKERNELCOEFFICIENTS();
  store(T);
  J2::TIP2DKERNELS& K = J2::IP2DKernels;
  electrical_test::LogCapture log;
  cplx v;
  J2::TKDCIP2D(v, 0.0, T.L + 3, 1);
  const cplx r1 = K.resp(1, 1), r2 = K.resp(1, 2);
  EXPECT_EQ(v, r1 + (3 * 2.0 / 10.0) * (r1 - r2));  // one slot per five indices
  EXPECT_TRUE(J2::KernelBelowRange);
  EXPECT_FALSE(J2::KernelAboveRange);
  J2::TKDCIP2D(v, 0.0, T.L + 5, 1);
  // Above the range: the same step from the two highest slots.
  J2::TKDCIP2D(v, 0.0, T.D - 1, 1);
  const cplx rn = K.resp(1, T.M - 1), rm = K.resp(1, T.M - 2);
  EXPECT_EQ(v, rn + (2 * 2.0 / 10.0) * (rn - rm));
  EXPECT_TRUE(J2::KernelAboveRange);
  std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(
      lines[0],
      "WARNING! The kernel with frequency   5.0119E-02 has not been computed in kernel TKDCIP2D. Max freq "
      "=  1.0000E+02 Min freq =  1.0000E-01 Range increased at the next iteration.");
  EXPECT_NE(lines[1].find("frequency   1.5849E+02 "), std::string::npos) << lines[1];

  // A forward-only run has no next iteration to widen the range in.
  J2::KernelBelowRange = false;
  NIte = -1;
  J2::TKDCIP2D(v, 0.0, T.L + 1, 1);
  NIte = 0;
  lines = log.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].substr(lines[2].find("Min freq =")),
            "Min freq =  1.0000E-01 The nearest computed frequency is used.");

  // AutoExtend 3 and more: the flag without a warning.
  J2::KernelBelowRange = false;
  J2::AutoExtendMode = 3;
  J2::TKDCIP2D(v, 0.0, T.L + 1, 1);
  EXPECT_TRUE(J2::KernelBelowRange);
  EXPECT_EQ(log.lines().size(), 3u);
}

TEST_F(KernelSplines, DerivativeKernelOfALayer) {
  const Table T = table(-1, 2, 2);
  J2::SPLINEKERNELCOEFFICIENTS();
  J2::TIP2DJACOBIANCONTEXT& c = J2::IP2DJacobianContext();
  const int ncells = 4;
  c.CellSens.assign(static_cast<std::size_t>(T.M * ncells), cplx(0.0));
  // Cell e's sensitivity: e times the quadratic (its DC slot far off).
  for (int e = 1; e <= ncells; ++e) {
    for (int j = 1; j < T.M; ++j)
      c.CellSens[static_cast<std::size_t>((e - 1) * T.M + j - 1)] = double(e) * quadratic((j - 1) / 2.0);
    c.CellSens[static_cast<std::size_t>((e - 1) * T.M + T.M - 1)] = 1e3;
  }
  c.SplineCoef = J2::IP2DKernels.KernelWeights;
  c.NLay = 2;
  c.NPPL = 2;
  c.lo = T.D;
  c.SigmaDeriv.assign(static_cast<std::size_t>((T.L - T.D + 1) * 4), cplx(0.0));
  for (int k = T.D; k <= T.L; ++k) c.sigma_deriv(k, 2, 1) = cplx(0.01 * k, -2.0);
  c.CurLayer = 2;
  c.CurPar = 1;
  c.FirstCell = 2;
  c.LastCell = 3;
  bool first = true;
  electrical_test::LogCapture log;
  cplx v;
  for (int k = T.D + 1; k <= T.L; ++k) {
    J2::TKJDCIP2D(v, 0.0, k, 1, first);
    const cplx expected = c.sigma_deriv(k, 2, 1) * 5.0 * quadratic((T.L - k) / 10.0);
    EXPECT_LT(std::abs(v - expected), 1e-12) << k;
  }
  EXPECT_FALSE(J2::KernelBelowRange || J2::KernelAboveRange);
  // Below the range: the lowest slot unchanged and the factor of index L.
  J2::TKJDCIP2D(v, 0.0, T.L + 4, 1, first);
  EXPECT_EQ(v, c.sigma_deriv(T.L, 2, 1) * (c.CellSens[static_cast<std::size_t>(T.M)] +
                                           c.CellSens[static_cast<std::size_t>(2 * T.M)]));
  EXPECT_TRUE(J2::KernelBelowRange);
  J2::TKJDCIP2D(v, 0.0, T.D, 1, first);
  EXPECT_EQ(v, c.sigma_deriv(T.D + 1, 2, 1) * (c.CellSens[static_cast<std::size_t>(2 * T.M - 2)] +
                                               c.CellSens[static_cast<std::size_t>(3 * T.M - 2)]));
  EXPECT_TRUE(J2::KernelAboveRange);
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" has not been computed in kernel TKJdcip2D. Max freq ="), std::string::npos);

  // An empty cell range: 0 and no flag.
  J2::KernelBelowRange = false;
  c.FirstCell = 3;
  c.LastCell = 2;
  J2::TKJDCIP2D(v, 0.0, T.L + 4, 1, first);
  EXPECT_EQ(v, cplx(0.0));
  EXPECT_FALSE(J2::KernelBelowRange);
}

// The boundary-depth kernel with the forward's own weights, on a store whose
// boundary terms are quadratic in the decades of the slot: the kernel's slot
// window must match the weights' for the four-slot interpolation to give the
// term at the requested index; the value is -B.
TEST_F(KernelSplines, BoundaryDepthKernelOfQuadraticBoundaryTerms) {
  const Table T = table(-1, 2, 2);
  J2::SPLINEKERNELCOEFFICIENTS();
  section_test::Section s;
  s.models(121, 3, {0.0}, {0.0}, {{2.0, 3.5}}, [](int, int l, int p) {
    const double v[3][4] = {{100, 50, 0.01, 0.5}, {30, 300, 0.1, 0.3}, {10, 10, 1, 0.5}};
    return v[l - 1][p - 1];
  });
  J2::TIP2DKERNELS& K = J2::IP2DKernels;
  const std::array<int, 2> window{1, 6};
  K.allocate(1, 6, T.M, std::span<const std::array<int, 2>>(&window, 1));
  K.allocate_boundaries(6, 2);
  const auto term = [&](int b, int j) {
    return (j == T.M ? cplx(7.0, -1.0) : quadratic((j - 1) / 2.0)) * (1.0 + 0.5 * b);
  };
  for (int b = 1; b <= 2; ++b)
    for (int j = 1; j <= T.M; ++j) K.bound(1, b)[j - 1] = term(b, j);
  J2::TIP2DJACOBIANCONTEXT& c = J2::IP2DJacobianContext();
  c.SplineCoef = K.KernelWeights;
  c.CurModel = 1;
  c.CurQuad = 1;
  for (int layer : {1, 2}) {
    c.CurLayer = layer;
    c.CurGlobalLayer = layer;
    cplx v;
    bool first = true;
    for (int k = T.D + 1; k <= T.L; k += 3) {
      J2::TKJDDCIP2D(v, std::pow(10.0, -k / 10.0), k, 1, first);
      const cplx expected = -quadratic((T.L - k) / 10.0) * (1.0 + 0.5 * layer);
      EXPECT_LT(std::abs(v - expected), 1e-12 * std::abs(expected)) << layer << " " << k;  // rounding
    }
  }
  EXPECT_FALSE(J2::KernelBelowRange || J2::KernelAboveRange);
}

// The next forward call reacts to the flags by AutoExtend, the low side first.
TEST(KernelRange, SettlementByAutoExtend) {
  MPARVELOINC::INITCON();
  MCONIO::INITORGCONVALUES();
  struct Case {
    int mode;
    bool low, high;
    int lower, upper;
    std::vector<std::string> log;
  } cases[] = {
      {-1, true, true, -3, 2, {}},
      {1, true, true, -4, 3, {"    Lower decade decreased to   -4", "    Upper decade increased to    3"}},
      {1, false, true, -3, 3, {"    Upper decade increased to    3"}},
      {2, true, true, -3, 2, {}},
      {3, true, false, -4, 2, {"    Lower decade decreased to   -4"}},
      {4, true, true, -3, 2, {}},
  };
  for (const Case& c : cases) {
    electrical_test::LogCapture log;
    OrgConValues::AutoExtend = c.mode;
    OrgConValues::LowerDecade = -3;
    OrgConValues::UpperDecade = 2;
    J2::KernelBelowRange = c.low;
    J2::KernelAboveRange = c.high;
    settle_kernel_range();
    EXPECT_EQ(OrgConValues::LowerDecade, c.lower) << c.mode;
    EXPECT_EQ(OrgConValues::UpperDecade, c.upper) << c.mode;
    EXPECT_FALSE(J2::KernelBelowRange || J2::KernelAboveRange) << c.mode;
    EXPECT_EQ(J2::AutoExtendMode, c.mode);
    EXPECT_EQ(log.lines(), c.log) << c.mode;
  }
  // AutoExtend 0: the run ends naming the setting and the decades the kernels need.
  OrgConValues::AutoExtend = 0;
  OrgConValues::LowerDecade = -3;
  OrgConValues::UpperDecade = 2;
  J2::KernelBelowRange = true;
  J2::KernelAboveRange = true;
  EXPECT_EQ(
      test_support::fatal_message([] { settle_kernel_range(); }),
      "Frequency range exceeded in the TDIP time transform: the kernels need LowerDecade -4 or lower and "
      "UpperDecade 3 or higher, and AutoExtend = 0 keeps the configured range (set AutoExtend = 1, or widen "
      "LowerDecade and UpperDecade). Fatal error in subroutine CalcDCIP2D");
  J2::KernelAboveRange = true;
  EXPECT_EQ(
      test_support::fatal_message([] { settle_kernel_range(); }),
      "Frequency range exceeded in the TDIP time transform: the kernels need UpperDecade 3 or higher, and "
      "AutoExtend = 0 "
      "keeps the configured range (set AutoExtend = 1, or widen LowerDecade and UpperDecade). Fatal error "
      "in subroutine CalcDCIP2D");
  J2::KernelAboveRange = false;
  settle_kernel_range();  // nothing raised: nothing happens
  MCONIO::INITORGCONVALUES();
}

TEST(KernelRange, ConstantPhaseCheckAndIpFactors) {
  MPARVELOINC::INITCON();
  MCONIO::INITORGCONVALUES();
  dc_sets::reset();
  dc_sets::add(22, 0, {dc_sets::TROW{}});
  dc_sets::add(22, 0, {dc_sets::TROW{}});
  MMODEL::TMOD mod;
  mod.ID.resize(1);
  MMODEL::TMOD* saved = MMODEL::Mod;
  MMODEL::Mod = &mod;
  struct Case {
    int type, filters;
    int cpa;
    bool warned;
  } cases[] = {
      {126, 0, 1, false}, {126, 1, 0, true}, {229, 0, 1, false}, {124, 0, 0, false}, {121, 1, 0, false}};
  for (const Case& c : cases) {
    electrical_test::LogCapture log;
    mod.ID[0].ModType = c.type;
    MDATA::Dat.FilterSet[1].NFilters = c.filters;
    OrgConValues::ApproxCPAtrans = 1;
    cpa_check();
    EXPECT_EQ(OrgConValues::ApproxCPAtrans, c.cpa) << c.type;
    const std::vector<std::string> want =
        c.warned ? std::vector<std::string>{"WARNING: ApproxCPAtrans set to zero because of filter presence in "
                                            "the .dcp files"}
                 : std::vector<std::string>{};
    EXPECT_EQ(log.lines(), want) << c.type;
  }
  MMODEL::Mod = saved;
  MDATA::Dat = MDATA::TDAT{};

  set_ip_factors(100.0);
  EXPECT_EQ(MIPSTD::IPFactor, (std::array<double, 4>{1, 1e6, 1, 1e6}));
  EXPECT_TRUE(MIPSTD::IPOff);
  set_ip_factors(99.99);
  EXPECT_EQ(MIPSTD::IPFactor, (std::array<double, 4>{1, 99.99, 1, 99.99}));
  EXPECT_FALSE(MIPSTD::IPOff);
  set_ip_factors(1.0);
  MCONIO::INITORGCONVALUES();
}

}  // namespace
