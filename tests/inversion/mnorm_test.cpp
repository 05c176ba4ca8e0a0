// Totals of the misfit norm records.
#include "inversion/mnorm.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct IpSettings : ::testing::Test {
  void TearDown() override {
    MNORM::IPOff = false;
    MNORM::IPFactor = {1.0, 1.0};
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
  MNORM::IPFactor = {1.0, 2.0};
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

  MNORM::IPOff = true;  // the DC part alone, copied into the plain components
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

}  // namespace
