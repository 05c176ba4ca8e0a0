// Values and sensitivities of a two-dimensional DC/IP quadrupole in the units
// of the inversion: closed values per wave type, and the chain rule against
// central differences of the value conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "electrical/dc_sets.hpp"
#include "electrical/mipfrequency2time.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"

namespace {

namespace M = MIPFREQUENCY2TIME;

class Convert2D : public ::testing::Test {
 protected:
  // One set of inversion transform `transform`, datum 1 with K = 25 m.
  void SetUp() override { set(1); }
  void TearDown() override {
    MDATA::Dat = MDATA::TDAT{};
    MEMINV::MEMINVRELEASE();
  }
  static void set(int transform) {
    dc_sets::reset(4);
    dc_sets::add(22, transform, {dc_sets::TROW{}});
    MEMINV::DataTable(1, 8) = kK;
  }
  static constexpr double kK = 25.0;
};

TEST_F(Convert2D, ChargeabilityByWaveType) {
  const struct {
    int wave, m;
    double v0, vi, charg;
  } cases[] = {
      {41, 1, 2.0, 0.5, 375.0}, {4, 1, 2.0, 0.5, 375.0},
      {0, 0, 2.0, 0.01, 5.0},   {1, 0, 2.0, 0.01, 5.0},
      {12, 0, 2.0, 0.01, 5.0},  {2, 1, 2.0, 0.5, 750.0},
      {2, 2, 2.0, 0.5, 500.0},  {22, 3, 2.0, 0.5, 1000.0 * 0.6 * 0.75},
  };
  for (const auto& c : cases) {
    double dc = c.v0;
    std::vector<double> g = {c.vi, c.vi};
    M::MIPCONVERTCHARG2D(dc, g, 2, 1, 1, c.wave, c.m);
    EXPECT_DOUBLE_EQ(dc, kK * c.v0) << c.wave;
    EXPECT_DOUBLE_EQ(g[0], c.charg) << c.wave << " " << c.m;
    EXPECT_DOUBLE_EQ(g[1], c.charg) << c.wave << " " << c.m;
  }
  double dc = 2.0, value = 3.0, sens = 4.0;
  std::vector<double> none;
  M::MIPCONVERTCHARG2D(dc, none, 0, 1, 1, 41, 1);  // no gates: the DC value still converts
  M::MIPCONVERTRHO2D(value, 1, 1);
  M::MIPCONVERTDCJACOB2D(sens, 1, 1);
  EXPECT_EQ(dc, 50.0);
  EXPECT_EQ(value, 75.0);
  EXPECT_EQ(sens, 100.0);
}

TEST_F(Convert2D, TransformZeroChangesNothing) {
  set(0);
  double dc = 2.0, value = 3.0, sens = 4.0, dsens = 0.3;
  std::vector<double> g = {0.5}, gs = {0.1};
  const std::vector<double> c = {375.0};
  M::MIPCONVERTCHARG2D(dc, g, 1, 1, 1, 41, 1);
  M::MIPCONVERTRHO2D(value, 1, 1);
  M::MIPCONVERTDCJACOB2D(sens, 1, 1);
  M::MIPCONVERTJACOB2D(50.0, dsens, c, 1, gs, 1, 1, 41, 1);
  EXPECT_EQ(dc, 2.0);
  EXPECT_EQ(g[0], 0.5);
  EXPECT_EQ(value, 3.0);
  EXPECT_EQ(sens, 4.0);
  EXPECT_EQ(dsens, 0.3);
  EXPECT_EQ(gs[0], 0.1);
}

// V0(p) and Vi(p) of a parameter p: the converted sensitivities equal central
// differences of the converted values (h = 1e-5: truncation ~1e-10 relative).
TEST_F(Convert2D, ChainRuleEqualsCentralDifferences) {
  auto v0 = [](double p) { return 2.0 + 0.3 * p + 0.05 * p * p; };
  auto vi = [](int i, double p) { return (0.4 - 0.1 * i) * (1.0 + 0.2 * p) + 0.01 * p * p; };
  const double p = 0.7, h = 1e-5;
  const int n = 3;
  const struct { int wave, m; } cases[] = {{0, 0}, {1, 0}, {2, 1}, {2, 3}, {4, 1}, {41, 1}, {42, 1}, {21, 2}};
  for (const auto& c : cases) {
    auto forward = [&](double q, std::vector<double>& g) {
      double dc = v0(q);
      g.resize(n);
      for (int i = 0; i < n; ++i) g[static_cast<std::size_t>(i)] = vi(i, q);
      M::MIPCONVERTCHARG2D(dc, g, n, 1, 1, c.wave, c.m);
      return dc;
    };
    std::vector<double> charg, up, down;
    const double rho = forward(p, charg), rho_up = forward(p + h, up), rho_down = forward(p - h, down);
    double dsens = 0.3 + 0.1 * p;  // dV0/dp
    std::vector<double> gs(n);
    for (int i = 0; i < n; ++i) gs[static_cast<std::size_t>(i)] = (0.4 - 0.1 * i) * 0.2 + 0.02 * p;
    M::MIPCONVERTJACOB2D(rho, dsens, charg, n, gs, 1, 1, c.wave, c.m);
    EXPECT_NEAR(dsens, (rho_up - rho_down) / (2 * h), 1e-7 * kK) << c.wave;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
      const double fd = (up[i] - down[i]) / (2 * h);
      EXPECT_NEAR(gs[i], fd, 1e-7 * std::max(1.0, std::fabs(fd))) << c.wave << " m " << c.m << " gate " << i;
    }
  }
}

}  // namespace
