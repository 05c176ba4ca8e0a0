// Integration grids of the MRS kernel: the sinh law, the interface and layer
// refinements of the depth planes, and the single- and separate-loop builders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "driver/orgconvalues.hpp"
#include "mrs/mmrsprocedures.hpp"
#include "mrs/mrs_settings.hpp"
#include "support/fatal_message.hpp"

namespace {

using namespace MMRSPROCEDURES;
using test_support::fatal_message;
using Vec = std::vector<double>;

bool strictly_ascending(const Vec& v) {
  return std::adjacent_find(v.begin(), v.end(), std::greater_equal<>()) == v.end();
}

void expect_antisymmetric(const Vec& x) {
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_EQ(x[x.size() - 1 - i], -x[i]) << i;
}

std::size_t index_of_first_above(const Vec& v, double x) {
  return static_cast<std::size_t>(std::upper_bound(v.begin(), v.end(), x) - v.begin());
}

TEST(SinhSample, LawThroughFirstStepEndsAtTotalLength) {
  Vec mid(3, 7.0);  // an earlier vector of another length
  double a = 0.0, b = 0.0;
  SINHSAMPLE(0.05, 25.0, 20, mid, a, b);
  ASSERT_EQ(mid.size(), 20u);
  EXPECT_NEAR(std::exp(b), 1.327006, 5e-7);
  EXPECT_NEAR(b, 0.282925, 5e-7);
  EXPECT_NEAR(a, 0.174389, 5e-7);
  EXPECT_NEAR(a * std::sinh(b), 0.05, 1e-15);
  EXPECT_NEAR(mid[0], 0.025, 1e-15);
  EXPECT_NEAR(a * std::sinh(20 * b), 25.0, 25.0 * 2e-9);  // ten fixed-point steps
  EXPECT_TRUE(strictly_ascending(mid));
  double below = 0.0, width = 0.0;
  for (int k = 1; k <= 20; ++k) {
    const double node = a * std::sinh(k * b);
    EXPECT_GT(node - below, width) << "cell " << k;
    width = node - below;
    below = node;
  }

  SINHSAMPLE(1.0, 100.0, 2, mid, a, b);
  ASSERT_EQ(mid.size(), 2u);
  EXPECT_NEAR(mid[0], 0.5, 1e-12);
  EXPECT_NEAR(mid[1], 50.5, 0.01);
}

TEST(SinhSample, RefusesLengthsWithoutGrowingCells) {
  Vec mid;
  double a = 0.0, b = 0.0;
  EXPECT_EQ(fatal_message([&] { SINHSAMPLE(1.0, 20.0, 20, mid, a, b); }),
            "Sinh sampling needs TotalLength/FirstStep > NSamp:   2.0000E+01  1.0000E+00    20");
  EXPECT_EQ(fatal_message([&] { SINHSAMPLE(0.05, std::nan(""), 20, mid, a, b); }).substr(0, 48),
            "Sinh sampling needs TotalLength/FirstStep > NSam");
  EXPECT_EQ(fatal_message([&] { SINHSAMPLE(0.05, 25.0, 1, mid, a, b); }),
            "Sinh sampling needs NSamp of at least 2:      1");
}

TEST(FlipLR, ReversesWithoutArithmetic) {
  Vec out(5, 0.0);
  FLIPLR(Vec{1.0, -2.0, 3.0}, 3, out);
  EXPECT_EQ(out, (Vec{3.0, -2.0, 1.0}));
  Vec back;
  FLIPLR(out, 3, back);
  EXPECT_EQ(back, (Vec{1.0, -2.0, 3.0}));
  FLIPLR(Vec{4.0, 9.0}, 1, out);
  EXPECT_EQ(out, (Vec{4.0}));
}

TEST(MakeMin, FillsOneLayerToTheMinimum) {
  struct Case {
    Vec bound, old_z;
    int layer, n_in, n_min;
    Vec want;
  };
  const double third = 10.0 / 3.0;
  const Case cases[] = {
      {{0, 10, 20}, {5, 12, 18, 25}, 2, 2, 4, {5, 12, 10 + third, 10 + 2 * third, 18, 25}},
      // A layer without samples: the new ones go before the first sample below it.
      {{0, 10, 20}, {5, 25}, 2, 0, 3, {5, 12.5, 15, 17.5, 25}},
      // A new sample equal to an old one: both, the new one first.
      // A sample on the bottom counts in the layer, one on the top does not.
      {{0, 10, 20}, {10, 20, 25}, 2, 1, 2, {10, 15, 20, 25}},
  };
  for (const Case& c : cases) {
    Vec z;
    MAKEMIN(c.layer, c.n_in, c.bound, c.n_min, c.old_z, z);
    ASSERT_EQ(z.size(), c.want.size());
    for (std::size_t i = 0; i < z.size(); ++i) EXPECT_NEAR(z[i], c.want[i], 1e-12) << i;
  }
  // A new sample equal to an old one: both, the new one first.
  Vec z;
  MAKEMIN(2, 2, Vec{0, 9, 21}, 3, Vec{5, 13, 15, 25}, z);
  EXPECT_EQ(z, (Vec{5, 13, 15, 15, 25}));
}

TEST(AddTwoPoints, PlacesTwoPlanesAtEveryInterface) {
  struct Case {
    Vec bound, z, want;
  };
  const Case cases[] = {
      {{1, 5}, {1, 2, 4, 8}, {1, 2, 4, 4.99, 5.01, 8}},
      {{1, 5, 6}, {1, 2, 8}, {1, 2, 4.99, 5.01, 5.99, 6.01, 8}},
      // A sample on the interface lies in the interval below; one equal to an
      // added point follows it.
      {{1, 5}, {1, 4.99, 5, 8}, {1, 4.99, 4.99, 5, 5.01, 8}},
      {{1}, {1, 2}, {1, 1.01, 2}},
      // Interfaces 0.015 apart: the added planes that would not ascend are left out.
      {{1, 5, 5.015}, {1, 2, 8}, {1, 2, 4.99, 5.01, 5.025, 8}},
  };
  for (const Case& c : cases) {
    const Vec z = c.z;
    int nz = static_cast<int>(z.size());
    Vec out;
    ADDTWOPOINTS(c.bound, z, nz, out);
    EXPECT_EQ(z, c.z);
    EXPECT_EQ(nz, static_cast<int>(c.want.size()));
    ASSERT_EQ(out.size(), c.want.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.want[i], 1e-12) << i;
  }
  const auto message = [](const Vec& bound, const Vec& z) {
    return fatal_message([&] {
      int nz = static_cast<int>(z.size());
      Vec out;
      ADDTWOPOINTS(bound, z, nz, out);
    });
  };
  EXPECT_EQ(message({1, 1}, {1, 2, 8}), "BottomIndx=0 in subroutine AddTwoPoints!");
  EXPECT_EQ(message({1, 9}, {1, 2, 8}), "BottomIndx=0 in subroutine AddTwoPoints!");
  EXPECT_EQ(message({10}, {1, 2, 8}), "TopIndx=0 in subroutine AddTwoPoints!");
}

class GridTest : public ::testing::Test {
 protected:
  mrs_test::GridSettings settings_;
  Vec x_, y_, z_;
  // Depth planes of a 100 m loop over the interfaces `depths`.
  Vec planes(const Vec& depths) {
    MAKEXYZVECSHALLOW(100.0, 1, depths, x_, z_);
    return z_;
  }
};

TEST_F(GridTest, DepthPlanesAreLogSpacedPastTheLimit) {
  const Vec z = planes({});
  ASSERT_EQ(z.size(), 42u);
  const Vec head{1, 1.585, 2.512, 3.981, 6.310, 10, 11.22};
  const Vec tail{446.7, 501.2, 562.3, 631.0};
  for (std::size_t i = 0; i < head.size(); ++i) EXPECT_NEAR(z[i], head[i], 5e-4 * head[i]) << i;
  for (std::size_t i = 0; i < tail.size(); ++i) EXPECT_NEAR(z[38 + i], tail[i], 5e-4 * tail[i]) << i;

  OrgConValues::NDecShallow = 0;
  const Vec coarse = planes({});
  EXPECT_NEAR(coarse[1], std::pow(10.0, 0.05), 1e-12);
  EXPECT_EQ(coarse.size(), 57u);  // 54 steps of 1/20 reach 10^2.7 > 500 m, two more follow
}

TEST_F(GridTest, InterfacesGetTwoPlanesAndThinLayersTheMinimum) {
  const Vec half_space = planes({});
  const Vec two = planes({30.0});
  ASSERT_EQ(two.size(), half_space.size() + 2);
  const std::size_t k = index_of_first_above(half_space, 30.0);
  EXPECT_NEAR(two[k], 29.99, 1e-12);
  EXPECT_NEAR(two[k + 1], 30.01, 1e-12);
  EXPECT_TRUE(std::equal(half_space.begin(), half_space.begin() + static_cast<long>(k), two.begin()));
  EXPECT_TRUE(std::equal(half_space.begin() + static_cast<long>(k), half_space.end(),
                         two.begin() + static_cast<long>(k) + 2));

  // The layer from 30 to 31 m holds 29.99 < z <= 31: 30.01 and 30.99. With
  // NMinLay 5 it holds exactly 5; the planes below keep their depths.
  OrgConValues::NMinLay = 5;
  const Vec three = planes({30.0, 31.0});
  OrgConValues::NMinLay = 0;
  const Vec plain = planes({30.0, 31.0});
  const auto in_layer = [](const Vec& v, double top, double bottom) {
    return std::count_if(v.begin(), v.end(), [&](double x) { return top < x && x <= bottom; });
  };
  EXPECT_EQ(in_layer(plain, 30.0, 31.0), 2);
  EXPECT_EQ(in_layer(three, 30.0, 31.0), 5);
  EXPECT_EQ(three.size(), plain.size() + 3);
  const auto below = [](const Vec& v) {
    return Vec(v.begin() + static_cast<long>(index_of_first_above(v, 31.0)), v.end());
  };
  EXPECT_EQ(below(three), below(plain));
  EXPECT_TRUE(std::is_sorted(three.begin(), three.end()));
}

TEST_F(GridTest, InterfacesOutsideTheGridGetNoPlanes) {
  // In an inversion a first layer can thin to MinDepth or an interface sink below
  // the last plane; the grid then holds the half-space planes there.
  const Vec half_space = planes({});
  EXPECT_EQ(planes({0.5}), half_space);
  EXPECT_EQ(planes({1.0}), half_space);
  EXPECT_EQ(planes({700.0}), half_space);
  EXPECT_EQ(planes({1.0, 30.0, 700.0}), planes({30.0}));
  // Interfaces 0.015 m apart still give ascending planes.
  const Vec close = planes({30.0, 30.015});
  EXPECT_TRUE(strictly_ascending(close));
}

TEST_F(GridTest, RefusesSettingsWhosePlaneCountNeverEnds) {
  const std::string text = "NDecDeep must be at least 1 and MaxRelDepth times the loop side finite";
  OrgConValues::NDecDeep = 0;
  EXPECT_EQ(fatal_message([&] { planes({}); }), text);
  OrgConValues::NDecDeep = 20;
  OrgConValues::MaxRelDepth = INFINITY;
  EXPECT_EQ(fatal_message([&] { planes({}); }), text);
  OrgConValues::MaxRelDepth = std::nan("");
  EXPECT_EQ(fatal_message([&] { planes({}); }), text);
  OrgConValues::MaxRelDepth = 5.0;
  OrgConValues::MinDepth = 0.0;
  EXPECT_EQ(fatal_message([&] { planes({}); }), "MinDepth must be positive and finite:   0.0000E+00");
}

TEST_F(GridTest, SingleLoopSamplesCrowdAtTheWires) {
  struct Case {
    int shape, n;
    double sinh_b;
    int t;
    std::size_t nx;
    double outer, wire;
  };
  const Case cases[] = {
      {1, 20, 0.269224, 28, 96, 480.881, 50.0},
      {2, 20, 0.269224, 28, 136, 530.881, 100.0},
      {1, 10, 0.628523, 14, 48, 667.770, 50.0},
  };
  for (const Case& c : cases) {
    OrgConValues::NSampInShallow = c.n;
    MAKEXYZVECSHALLOW(100.0, c.shape, Vec{}, x_, z_);
    Vec mid;
    double a = 0.0, b = 0.0;
    SINHSAMPLE(0.125, 50.0, c.n, mid, a, b);  // DxMin 100/800
    EXPECT_NEAR(b, c.sinh_b, 5e-7);
    ASSERT_EQ(x_.size(), c.nx);
    EXPECT_NEAR(x_.back(), c.outer, 5e-4);
    EXPECT_NEAR(x_[static_cast<std::size_t>(c.t - 1)], -c.wire - 0.125, 1e-12);
    EXPECT_NEAR(x_[static_cast<std::size_t>(c.t)], -c.wire + 0.0625, 1e-12);
    EXPECT_TRUE(strictly_ascending(x_));
    expect_antisymmetric(x_);
    if (c.shape == 2) {
      EXPECT_NEAR(x_[c.nx / 2], 0.0625, 1e-12);  // next to the middle wire
    }
    OrgConValues::NSampInDeep = c.n;
    Vec deep;
    MAKEXYZVECDEEP(100.0, c.shape, deep);
    EXPECT_EQ(deep, x_);
  }
  // The first step is side/800 with a floor of 0.05 m.
  for (const auto& [side, step] : {std::pair{20.0, 0.05}, std::pair{400.0, 0.5}}) {
    MAKEXYZVECDEEP(side, 1, x_);
    const std::size_t t = index_of_first_above(x_, -side / 2.0);
    EXPECT_NEAR(x_[t], -side / 2.0 + step / 2.0, 1e-12) << side;
    EXPECT_NEAR(x_[t - 1], -side / 2.0 - step, 1e-12) << side;
    expect_antisymmetric(x_);
  }
}

// A rectangular loop's wire table centred at (cx, cy), sides sx, sy, corners
// counter-clockwise from the lower left: wire 1 runs along x, wire 2 along y.
Vec rectangle(double cx, double cy, double sx, double sy) {
  const double x0 = cx - sx / 2, x1 = cx + sx / 2, y0 = cy - sy / 2, y1 = cy + sy / 2;
  return {x0, y0, x1, y0, x1, y0, x1, y1, x1, y1, x0, y1, x0, y1, x0, y0};
}

TEST_F(GridTest, SeparateLoopsGridEveryGapBetweenWires) {
  const Vec tx = rectangle(0, 0, 100, 100);
  MAKEXYZVECSHALLOW2LOOPS(100, 100, 0, 50, 0, 0, tx, rectangle(50, 0, 100, 100), Vec{}, x_, y_, z_);
  ASSERT_EQ(x_.size(), 176u);
  EXPECT_NEAR(x_.front(), -480.881, 5e-4);
  EXPECT_NEAR(x_.back(), 530.881, 5e-4);
  const std::size_t w = index_of_first_above(x_, -50.0);
  EXPECT_NEAR(x_[w - 2], -50.2591, 5e-5);
  EXPECT_NEAR(x_[w - 1], -50.125, 1e-12);
  EXPECT_NEAR(x_[w], -49.96875, 1e-12);
  EXPECT_EQ(y_.size(), 96u);
  EXPECT_TRUE(strictly_ascending(x_));
  EXPECT_EQ(z_, planes({}));  // LMax 100 m, as the single loop

  OrgConValues::NSampInDeep = 10;
  MAKEXYZVECDEEP2LOOPS(100, 60, 0, 120, 0, 30, tx, rectangle(120, 30, 60, 60), x_, y_);
  ASSERT_EQ(x_.size(), 88u);
  EXPECT_NEAR(x_.front(), -667.7704, 5e-5);
  EXPECT_NEAR(x_.back(), 520.6623, 5e-5);
  const std::size_t l = index_of_first_above(x_, -50.0);
  const Vec left{-50.30103, -50.125, -49.9375};
  const Vec right{49.9375, 50.025, 50.08521};
  const std::size_t r = index_of_first_above(x_, 49.9);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(x_[l - 2 + i], left[i], 5e-6) << i;
    EXPECT_NEAR(x_[r + i], right[i], 5e-6) << i;
  }
  ASSERT_EQ(y_.size(), 88u);
  EXPECT_NEAR(y_.back(), 430.6623, 5e-5);
  EXPECT_TRUE(strictly_ascending(x_));
  EXPECT_TRUE(strictly_ascending(y_));
}

TEST_F(GridTest, IdenticalSeparateLoopsReproduceTheSingleLoop) {
  Vec single;
  MAKEXYZVECDEEP(100.0, 1, single);
  MAKEXYZVECDEEP2LOOPS(100, 100, 7, 7, -3, -3, rectangle(7, -3, 100, 100), rectangle(7, -3, 100, 100), x_,
                       y_);
  ASSERT_EQ(x_.size(), single.size());
  ASSERT_EQ(y_.size(), single.size());
  for (std::size_t i = 0; i < single.size(); ++i) {
    EXPECT_NEAR(x_[i], single[i] + 7, 1e-12) << i;
    EXPECT_NEAR(y_[i], single[i] - 3, 1e-12) << i;
  }
}

TEST_F(GridTest, GapsAreDecidedAfreshFromEachCallsGeometry) {
  const int n = OrgConValues::NSampInDeep;
  const Vec tx = rectangle(0, 0, 100, 100);
  // Touching loops: no sample at the shared wire, one gap fewer.
  MAKEXYZVECDEEP2LOOPS(100, 100, 0, 100, 0, 0, tx, rectangle(100, 0, 100, 100), x_, y_);
  Vec apart;
  MAKEXYZVECDEEP2LOOPS(100, 100, 0, 100, 0, 0, tx, rectangle(101, 0, 100, 100), apart, y_);
  const std::size_t tails = x_.size() - 4 * static_cast<std::size_t>(n);
  EXPECT_EQ(std::count(x_.begin(), x_.end(), 50.0), 0);
  MAKEXYZVECDEEP2LOOPS(100, 100, 0, 101, 0, 0, tx, rectangle(101, 0, 100, 100), apart, y_);
  EXPECT_EQ(apart.size(), tails + 6 * static_cast<std::size_t>(n));

  // A 3 m gap: equal spacing from 0.05 m in steps of 1.4/(N - 1).
  MAKEXYZVECDEEP2LOOPS(100, 100, 0, 103, 0, 0, tx, rectangle(103, 0, 100, 100), x_, y_);
  const std::size_t g = index_of_first_above(x_, 50.0);
  for (int j = 0; j < n; ++j)
    EXPECT_NEAR(x_[g + static_cast<std::size_t>(j)], 50.05 + j * 1.4 / (n - 1), 1e-12) << j;
  EXPECT_TRUE(strictly_ascending(x_));

  // A gap of 0.2 m or less holds no samples, so the axis still ascends.
  MAKEXYZVECDEEP2LOOPS(100, 100, 0, 100.15, 0, 0, tx, rectangle(100.15, 0, 100, 100), x_, y_);
  EXPECT_EQ(x_.size(), tails + 4 * static_cast<std::size_t>(n));
  EXPECT_TRUE(strictly_ascending(x_));
}

TEST_F(GridTest, TheYSideComesFromWireOneWhenWireTwoRunsAlongX) {
  // Corners clockwise from the lower left: wire 1 along y (side 40), wire 2 along x.
  const Vec rx{-50, -20, -50, 20, -50, 20, 50, 20, 50, 20, 50, -20, 50, -20, -50, -20};
  Vec other_y;
  MAKEXYZVECDEEP2LOOPS(100, 100, 0, 0, 0, 0, rectangle(0, 0, 100, 100), rx, x_, y_);
  MAKEXYZVECDEEP2LOOPS(100, 100, 0, 0, 0, 0, rectangle(0, 0, 100, 100), rectangle(0, 0, 100, 40), x_,
                       other_y);
  EXPECT_EQ(y_, other_y);
  EXPECT_EQ(std::count_if(y_.begin(), y_.end(), [](double v) { return -20 < v && v < 20; }),
            2 * OrgConValues::NSampInDeep);
}

}  // namespace
