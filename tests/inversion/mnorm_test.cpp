// Totals, stop measures and copies of the misfit norm records.
#include "inversion/mnorm.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "electrical/mipstd.hpp"

namespace {

struct IpSettings : ::testing::Test {
  void TearDown() override {
    MIPSTD::IPOff = false;
    MIPSTD::IPFactor = {1.0, 1.0, 1.0, 1.0};
    MIPSTD::IPMaxRelChange = false;
  }
};

TEST_F(IpSettings, PlainTotalIsCountWeightedRms) {
  MNORM::TNORM n;
  n.Data = 1.0;
  n.NData = 100;
  EXPECT_EQ(MNORM::CALCTOTALNORM(n), 100);
  EXPECT_DOUBLE_EQ(n.Total, 1.0);

  n.Data = 2.0;
  n.NData = 3;
  n.Apriori = 1.0;
  n.NApriori = 1;
  n.Depth = 4.0;
  n.NDepth = 4;
  MNORM::CALCTOTALNORM(n);
  EXPECT_DOUBLE_EQ(n.Total, std::sqrt((3 * 4.0 + 1 + 4 * 16.0) / 8));

  MNORM::TNORM zero;  // a sum not above 1e-100 is the total itself
  zero.Data = 1e-60;
  zero.NData = 5;
  MNORM::CALCTOTALNORM(zero);
  EXPECT_EQ(zero.Total, 5 * 1e-120);
}

TEST_F(IpSettings, DcIpTotals) {
  MNORM::TNORMDCIP n;
  n.Data = 9;  // rebuilt from the DC and IP parts in the combined total
  n.NData = 4;
  n.DataDC = 2.0;
  n.NDataDC = 2;
  n.DataIP = 4.0;
  n.NDataIP = 2;
  n.Vertical = 1.0;
  n.NVertical = 4;
  n.VerticalDC = 3.0;
  n.NVerticalDC = 2;
  n.Depth = 1.0;
  n.NDepth = 1;
  MIPSTD::IPFactor = {1.0, 2.0, 1.0, 1.0};
  MNORM::CALCTOTALNORM(n);
  EXPECT_DOUBLE_EQ(n.TotalDC, std::sqrt((2 * 4.0 + 2 * 9.0 + 1.0) / 5));
  EXPECT_DOUBLE_EQ(n.TotalIP, 4.0);
  EXPECT_DOUBLE_EQ(n.Total, std::sqrt((1.0 + 2 * 4.0 + 2 * 16.0 / 4 + 4 * 1.0) / 9));
  EXPECT_EQ(n.Data, 9);

  MNORM::TNORMDCIP noip;  // no IP counts: TotalIP 0
  noip.DataIP = 5;
  noip.DataDC = 1;
  noip.NDataDC = 1;
  noip.NData = 1;
  MNORM::CALCTOTALNORM(noip);
  EXPECT_EQ(noip.TotalIP, 0.0);

  MIPSTD::IPOff = true;  // the DC part alone, copied into the plain components
  n.AprioriDC = 0.5;
  n.HorizontalDC = 0.25;
  MNORM::CALCTOTALNORM(n);
  EXPECT_EQ(n.Total, n.TotalDC);
  EXPECT_EQ(n.Data, n.DataDC);
  EXPECT_EQ(n.Apriori, 0.5);
  EXPECT_EQ(n.Vertical, 3.0);
  EXPECT_EQ(n.Horizontal, 0.25);
  EXPECT_EQ(n.NData, 4);  // counts stay
}

MNORM::TNORM plain_total(double data) {
  MNORM::TNORM n;
  n.Data = data;
  n.NData = 1;
  return n;
}

MNORM::TNORMDCIP dcip_total(double dc, double ip = 0.0, int nip = 0) {
  MNORM::TNORMDCIP n;
  n.DataDC = dc;
  n.NDataDC = 1;
  n.DataIP = ip;
  n.NDataIP = nip;
  n.NData = 1 + nip;
  return n;
}

TEST_F(IpSettings, RelativeChangeOfBothRecordKinds) {
  auto n11 = plain_total(1.1), n10 = plain_total(1.0), n09 = plain_total(0.9);
  EXPECT_NEAR(MNORM::CALCRELNORM(n11, n10), 0.1, 1e-15);  // a rise counts as a change
  EXPECT_NEAR(MNORM::CALCRELNORM(n09, n10), 0.1, 1e-15);
  EXPECT_NEAR(n11.Total, 1.1, 1e-15);  // totals recomputed in both records

  auto d11 = dcip_total(1.1), d10 = dcip_total(1.0), d09 = dcip_total(0.9);
  EXPECT_EQ(MNORM::CALCRELNORM(d11, d10), 100.0);  // DC/IP: a rise is no convergence
  EXPECT_NEAR(MNORM::CALCRELNORM(d09, d10), 0.1, 1e-15);

  // With IPMaxRelChange the largest of the total, DC and IP changes.
  auto dn = dcip_total(0.9, 0.5, 1), dold = dcip_total(1.0, 1.0, 1);
  EXPECT_NEAR(MNORM::CALCRELNORM(dn, dold), 1.0 - std::sqrt((0.81 + 0.25) / 2), 1e-15);
  MIPSTD::IPMaxRelChange = true;
  EXPECT_NEAR(MNORM::CALCRELNORM(dn, dold), 0.5, 1e-15);
  EXPECT_NEAR(MNORM::CALCRELNORM(d09, d10), 0.1, 1e-15);  // IP part 0/0 is passed over
}

TEST_F(IpSettings, RelativeChangeOfUndefinedTotalsIsNoConvergence) {
  auto nan = plain_total(std::nan("")), one = plain_total(1.0);
  EXPECT_EQ(MNORM::CALCRELNORM(nan, one), 100.0);
  EXPECT_EQ(MNORM::CALCRELNORM(one, nan), 100.0);
  MNORM::TNORM z1, z2;  // two totals of exactly 0: no change
  EXPECT_EQ(MNORM::CALCRELNORM(z1, z2), 0.0);
  MNORM::TNORMDCIP d1, d2;  // DC/IP keeps its 100 for 0/0
  EXPECT_EQ(MNORM::CALCRELNORM(d1, d2), 100.0);
  auto dnan = dcip_total(std::nan("")), d10 = dcip_total(1.0);
  EXPECT_EQ(MNORM::CALCRELNORM(dnan, d10), 100.0);
}

TEST(SubsetNorm, RmsOfTheLargestChanges) {
  MNORM::TNORM nw, old;
  old.DataSetNorm = {1.0, 1.0, 1.0, 1.0, 1.0};
  nw.DataSetNorm = {1.0, 0.8, 1.5, 0.7, 1.1};  // changes 0, 0.2, -0.5, 0.3, -0.1
  EXPECT_NEAR(MNORM::CALCSUBSETNORM(nw, old, 5, 0.6), std::sqrt(0.035), 1e-15);  // L = 2
  EXPECT_NEAR(MNORM::CALCSUBSETNORM(nw, old, 5, 0.0), 0.3, 1e-15);               // L = N
  EXPECT_NEAR(MNORM::CALCSUBSETNORM(nw, old, 5, -3.0), 0.3, 1e-15);
  // nint((1 - F) N) below 1: L is clamped to 1, all sets enter.
  const double all = std::sqrt((0.04 + 0.25 + 0.09 + 0.01) / 5);
  EXPECT_NEAR(MNORM::CALCSUBSETNORM(nw, old, 5, 0.95), all, 1e-15);
  EXPECT_NEAR(MNORM::CALCSUBSETNORM(nw, old, 5, 7.0), all, 1e-15);
  EXPECT_EQ(MNORM::CALCSUBSETNORM(nw, old, 0, 0.2), 0.0);
  EXPECT_EQ(MNORM::CALCSUBSETNORM(nw, MNORM::TNORM{}, 5, 0.2), 0.0);  // no per-set norms

  old.DataSetNorm[3] = 0.0;  // no old norm: change 0, still counted in N
  EXPECT_NEAR(MNORM::CALCSUBSETNORM(nw, old, 5, 0.0), 0.2, 1e-15);
  EXPECT_NEAR(MNORM::CALCSUBSETNORM(nw, old, 5, 1.0), std::sqrt((0.04 + 0.25 + 0.01) / 5), 1e-15);
}

TEST(NormCopies, WhatEachCopyTakes) {
  MNORM::TNORMDCIP src;
  src.Total = 1;
  src.Data = 2;
  src.Depth = 3;
  src.MaxDeviation = 4;
  src.DataSetNorm = {5, 6};
  src.NData = 7;
  src.NDepth = 8;
  src.DataIP = 9;
  src.NHorizontalIP = 10;

  MNORM::TNORMDCIP a;
  a.DataSetNorm = {1, 2, 3};
  MNORM::MCOPYNORM(a, src);
  EXPECT_EQ(a.DataSetNorm, src.DataSetNorm);
  EXPECT_EQ(a.MaxDeviation, 4);
  EXPECT_EQ(a.DataIP, 9);
  EXPECT_EQ(a.NHorizontalIP, 10);
  MNORM::MCOPYNORM(a, MNORM::TNORMDCIP{});  // an empty source empties the target
  EXPECT_TRUE(a.DataSetNorm.empty());

  MNORM::TNORMDCIP b;
  b.MaxDeviation = 99;
  b.AprioriDC = 99;
  MNORM::MCOPYTNORMDCIP(b, src);
  EXPECT_EQ(b.MaxDeviation, 0);  // reset and not copied
  EXPECT_EQ(b.AprioriDC, 0);
  EXPECT_EQ(b.Total, 1);
  EXPECT_EQ(b.Depth, 3);
  EXPECT_EQ(b.NDepth, 8);
  EXPECT_EQ(b.DataIP, 9);
  EXPECT_EQ(b.DataSetNorm, src.DataSetNorm);

  MNORM::TNORM c;
  c.MaxDeviation = 99;
  MNORM::MCOPYTNORM(c, src);
  EXPECT_EQ(c.MaxDeviation, 0);
  EXPECT_EQ(c.Data, 2);
  EXPECT_EQ(c.NData, 7);
}

}  // namespace
