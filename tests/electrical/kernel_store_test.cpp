// The kernel store of the two-dimensional forward: quadrupole windows, the
// kernel-index grid and its frequency range.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "driver/orgconvalues.hpp"
#include "electrical/dc_sets.hpp"
#include "electrical/mip2djacobian.hpp"
#include "electrical/mip2dquadrapolefrequencyarrays.hpp"
#include "electrical/mipconvcs.hpp"
#include "electrical/section_fixture.hpp"
#include "forward/transforms/cosine_sine.hpp"
#include "model/mdata.hpp"

namespace {

namespace J2 = MIP2DJACOBIAN;
namespace QA = MIP2DQUADRAPOLEFREQUENCYARRAYS;
using section_test::add_set;

class KernelStore : public ::testing::Test {
 protected:
  void SetUp() override { dc_sets::reset(); }
  void TearDown() override {
    J2::IP2DKernels = {};
    J2::KernelFrequencyTable = {};
    MEMINV::MEMINVRELEASE();
    MDATA::Dat = MDATA::TDAT{};
  }
};

// Windows of the DC/IP quadrupoles of five models with two cells each.
TEST_F(KernelStore, WindowsOfTheDcIpQuadrupoles) {
  add_set(1, {{1, 2, 3, 4}, {1, 2, 3, 4}}, 2);  // quadrupoles 1, 2 of model 1
  add_set(3, {{1, 2, 3, 4}}, 0, MDATA::kDTypeDC);
  add_set(5, {{1, 2, 3, 4}}, 1);
  struct Case {
    int N;
    std::vector<std::array<int, 2>> windows;  // per quadrupole, {1, 0} empty
  } cases[] = {
      {2, {{1, 6}, {1, 6}, {1, 10}, {5, 10}}},  // clipped at the first and the last model
      {0, {{1, 2}, {1, 2}, {5, 6}, {9, 10}}},   // the own model
      {-1, {{1, 0}, {1, 0}, {1, 0}, {1, 0}}},   // every window empty
  };
  J2::TIP2DKERNELS& K = J2::IP2DKernels;
  for (const Case& c : cases) {
    QA::MIP2DQUADFREQALLOCATION(3, 4, 10, K, 5, 2, c.N);
    std::size_t stored = 0;
    for (int q = 1; q <= 4; ++q) {
      const auto [lo, hi] = c.windows[static_cast<std::size_t>(q - 1)];
      for (int e = 1; e <= 10; ++e)
        EXPECT_EQ(K.marked(q, e), e >= lo && e <= hi) << c.N << " " << q << " " << e;
      if (hi >= lo) stored += static_cast<std::size_t>(hi - lo + 1);
    }
    EXPECT_EQ(K.Sens.size(), stored * 3);
    EXPECT_EQ(K.Resp.size(), 12u);
    EXPECT_EQ(K.SlotDone, std::vector<int>(3, 0));
  }
  // Cells of one quadrupole keep their slots side by side; a second allocation
  // starts from zero.
  QA::MIP2DQUADFREQALLOCATION(3, 4, 10, K, 5, 2, 1);
  K.cell(3, 4)[2] = 7.0;
  K.resp(3, 2) = 5.0;
  K.SlotDone[1] = -1;
  EXPECT_EQ(K.cell(3, 5), K.cell(3, 4) + 3);
  QA::MIP2DQUADFREQALLOCATION(3, 4, 10, K, 5, 2, 1);
  for (const auto& v : K.Sens) EXPECT_EQ(v, J2::cplx(0.0));
  for (const auto& v : K.Resp) EXPECT_EQ(v, J2::cplx(0.0));
  EXPECT_EQ(K.SlotDone, std::vector<int>(3, 0));
  // A quadrupole beyond the mesh's count keeps no window.
  QA::MIP2DQUADFREQALLOCATION(1, 3, 10, K, 5, 2, 0);
  EXPECT_EQ(K.Sens.size(), 6u);
}

// Spectral IP rows of one quadrupole open its window once; a number that does
// not rise within a set opens none.
TEST_F(KernelStore, WindowsOfTheSpectralQuadrupoles) {
  add_set(1, std::vector<std::array<int, 4>>(4, {1, 2, 3, 4}), 0, MDATA::kDTypeSIP, {1, 1, 1, 2});
  add_set(3, std::vector<std::array<int, 4>>(3, {1, 2, 3, 4}), 0, MDATA::kDTypeSIP, {3, 3, 2});
  J2::TIP2DKERNELS& K = J2::IP2DKernels;
  QA::MSIP2DQUADFREQALLOCATION(2, 3, 6, K, 3, 2, 0);
  const int lo[] = {1, 1, 5}, hi[] = {2, 2, 6};
  for (int q = 1; q <= 3; ++q)
    for (int e = 1; e <= 6; ++e) EXPECT_EQ(K.marked(q, e), e >= lo[q - 1] && e <= hi[q - 1]) << q << " " << e;
  EXPECT_EQ(K.Sens.size(), 6u * 2);
}

// Index and frequency are inverse; 0 Hz is the DC index; halfway in log rounds
// the nint term away from zero.
TEST_F(KernelStore, KernelIndexAndFrequency) {
  J2::TKERNELFREQUENCYTABLE& t = J2::KernelFrequencyTable;
  t.KernelFreqBase = std::pow(10.0, 0.1);
  t.KernelFreqScale = std::pow(10.0, -1.7);
  t.KernelRefIndex = -17;
  t.KernelDCIndex = -21;
  t.KernelLastIndex = 30;
  for (int i = t.KernelDCIndex; i <= t.KernelLastIndex; ++i)
    EXPECT_EQ(QA::MIPKERNELINDEX(QA::MIPKERNELFREQUENCYINT(i)), i) << i;
  EXPECT_EQ(QA::MIPKERNELFREQUENCYINT(-21), 0.0);
  EXPECT_EQ(QA::MIPKERNELINDEX(0.0), -21);
  // f(i) = 10^(-i/10) on this grid.
  EXPECT_NEAR(QA::MIPKERNELFREQUENCYINT(30) / 1e-3, 1.0, 1e-12);
  EXPECT_NEAR(QA::MIPKERNELFREQUENCYINT(-20) / 1e2, 1.0, 1e-12);
  // ln(f)/ln(4) = +-1/2 at f = 2 and 1/2 (the logarithms exact to rounding of ln 2).
  t.KernelFreqBase = 4.0;
  t.KernelFreqScale = 1.0;
  t.KernelRefIndex = 0;
  EXPECT_EQ(QA::MIPKERNELINDEX(2.0), -1);
  EXPECT_EQ(QA::MIPKERNELINDEX(0.5), 1);
}

// The common time range, the filter and the index range of the table.
TEST_F(KernelStore, FrequencyRangeOfTheTransform) {
  add_set(1, {{1, 2, 3, 4}}, 1);
  add_set(2, {{1, 2, 3, 4}}, 1);
  MDATA::TDAT& dat = MDATA::Dat;
  dat.SetPar(6, 1) = 1e-3;
  dat.SetPar(7, 1) = 0.5;
  dat.SetPar(6, 2) = 2e-3;
  dat.SetPar(7, 2) = 1.0;
  MDATA::TIPWAVE early, none;
  early.WaveType = 2;
  early.WindowStart = 1e-4;  // below every row 6
  early.EndTime = 0.8;
  none.WindowStart = 1e-6;  // wave type 0 widens nothing
  none.EndTime = 50.0;
  dat.IPWaveSet[0].Waves = {none};
  dat.IPWaveSet[1].Waves = {early};
  J2::TKERNELFREQUENCYTABLE& t = J2::KernelFrequencyTable;
  struct Case {
    int version, dense;
    double lower, upper;
    int density, dc, last;
  } cases[] = {
      {15, 14, -3, 2, 10, -21, 30},  // version 15 takes filter 10
      {16, 10, -3, 2, 10, -21, 30},
      {16, 10, 1, 1, 10, -11, -10},  // one kernel frequency
      {16, 14, 1, 1, 14, -15, -14},
  };
  for (const Case& c : cases) {
    OrgConValues::Version = c.version;
    OrgConValues::FDenseCSLow = c.dense;
    t.KernelLowerDecade = c.lower;
    t.KernelUpperDecade = c.upper;
    int status = -7;
    MIPCONVCS::MIPCONVCSINIT(status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(t.KernelFilterDensity, c.density);
    EXPECT_EQ(CSFilterDensity(), c.density);
    EXPECT_EQ(t.KernelDCIndex, c.dc);
    EXPECT_EQ(t.KernelLastIndex, c.last);
    for (int s = 1; s <= 2; ++s) {
      EXPECT_EQ(dat.SetPar(6, s), 1e-4);
      EXPECT_EQ(dat.SetPar(7, s), 1.0);
    }
    // Index i stands for 10^(-i/P) Hz on the unclipped grid.
    EXPECT_NEAR(QA::MIPKERNELFREQUENCYINT(c.last) / std::pow(10.0, c.lower), 1.0, 1e-12);
  }
  // Ranges beyond the filter's grid are clipped: status 1 low, 2 high.
  OrgConValues::Version = 16;
  OrgConValues::FDenseCSLow = 10;
  dat.IPWaveSet[1].Waves = {};
  for (auto [tmin, tmax, st] : {std::array<double, 3>{1e-40, 1.0, 1}, {1e-3, 1e40, 2}}) {
    for (int s = 1; s <= 2; ++s) {
      dat.SetPar(6, s) = tmin;
      dat.SetPar(7, s) = tmax;
    }
    int status = 0;
    MIPCONVCS::MIPCONVCSINIT(status);
    EXPECT_EQ(status, static_cast<int>(st));
  }
  OrgConValues::Version = 0;
}

}  // namespace
