#include "electrical/global_ids.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

#include "model/mdata.hpp"
#include "model/mglobalids.hpp"

namespace {

using MDATA::Dat;
using namespace MGLOBALIDS;

MDATA::TINSTRUMENTFILTERSET filter(double cutoff, double order = 1.0) {
  MDATA::TINSTRUMENTFILTERSET f;
  f.LowPassParam = {order};
  f.LowPassFreq = {cutoff};
  f.LowPassType = {0};
  f.HighPassOrder = {1.0};
  f.HighPassFreq = {10.0};
  return f;
}

MDATA::TIPWAVE wave(double amplitude, double window_start = 0.1) {
  MDATA::TIPWAVE w;
  w.WaveType = 2;
  w.NSubWaves = 2;
  w.WindowStart = window_start;
  w.WindowEnd = 1.9;
  w.SubWaves = {{2.0, 2.0, 0.0, 1.0}, {2.0, 2.0, 4.0, amplitude}};
  return w;
}

class GlobalIdsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dat = MDATA::TDAT{};
    RESETGLOBALIDS();
  }
  void TearDown() override {
    Dat = MDATA::TDAT{};
    RESETGLOBALIDS();
  }
  // Registers a set with these filters and waves (no waves: one type-0 wave).
  int add(std::vector<MDATA::TINSTRUMENTFILTERSET> filters, std::vector<MDATA::TIPWAVE> waves = {}) {
    ALLOCATETDAT(Dat);
    const int n = Dat.NDSAlloc;
    Dat.FilterSet[n - 1].NFilters = static_cast<int>(filters.size());
    Dat.FilterSet[n - 1].Filters = std::move(filters);
    if (waves.empty()) waves.emplace_back();
    Dat.IPWaveSet[n - 1].NWaves = static_cast<int>(waves.size());
    Dat.IPWaveSet[n - 1].Waves = std::move(waves);
    return n;
  }
};

TEST_F(GlobalIdsTest, EqualFiltersAndWavesShareNumbersAcrossSets) {
  // A set without filters comes first: it refers to filter 1 and enters nothing.
  const int s0 = add({});
  COMPUTEGLOBALWAVEFILTERIDS(s0);
  EXPECT_TRUE(GlobalIDsComputed);
  EXPECT_EQ(GlobalFilterID[s0 - 1], std::vector<int>{1});
  EXPECT_EQ(NGlobalFilters, 0);
  EXPECT_TRUE(GlobalFilterList.empty());
  EXPECT_EQ(NGlobalWaves, 1);

  // Equal filters 1 and 2 of the first set with filters: both listed, both number 1.
  const int s1 = add({filter(3e5), filter(3e5), filter(1e5)}, {wave(-1.0), wave(1.0)});
  COMPUTEGLOBALWAVEFILTERIDS(s1);
  EXPECT_EQ(NGlobalFilters, 3);
  EXPECT_EQ(GlobalFilterList, (std::vector<TLocalRef>{{s1, 1}, {s1, 2}, {s1, 3}}));
  EXPECT_EQ(GlobalFilterID[s1 - 1], (std::vector<int>{1, 1, 3}));
  // The type-0 wave of the first set is not equal to either wave here.
  EXPECT_EQ(GlobalWaveID[s1 - 1], (std::vector<int>{2, 3}));
  EXPECT_EQ(NGlobalWaves, 3);

  // Later sets: equal definitions reuse the first entry; one different
  // cut-off, order or amplitude is a new entry.
  const int s2 = add({filter(1e5), filter(3e5), filter(3e5, 2.0), filter(2e5)},
                     {wave(1.0), wave(-1.0, 0.2), MDATA::TIPWAVE{}});
  COMPUTEGLOBALWAVEFILTERIDS(s2);
  EXPECT_EQ(GlobalFilterID[s2 - 1], (std::vector<int>{3, 1, 4, 5}));
  EXPECT_EQ(NGlobalFilters, 5);
  EXPECT_EQ(GlobalFilterList.back(), (TLocalRef{s2, 4}));
  EXPECT_EQ(GlobalWaveID[s2 - 1], (std::vector<int>{3, 4, 1}));
  EXPECT_TRUE(EQUALFILT(s1, 1, s1, 2));
  EXPECT_FALSE(EQUALFILT(s1, 1, s2, 3));
  EXPECT_FALSE(EQUALWAVE(s1, 1, s2, 2));  // windows differ
}

TEST_F(GlobalIdsTest, NaNMatchesNothingAndShapesDifferFirst) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int s1 = add({filter(nan)}, {wave(nan)});
  COMPUTEGLOBALWAVEFILTERIDS(s1);
  // Entered by the first set and again when compared with itself.
  EXPECT_EQ(NGlobalFilters, 2);
  EXPECT_EQ(GlobalFilterID[s1 - 1], std::vector<int>{2});
  EXPECT_EQ(NGlobalWaves, 2);
  EXPECT_FALSE(EQUALWAVE(s1, 1, s1, 1));

  MDATA::TIPWAVE three = wave(1.0);
  three.NSubWaves = 3;
  three.SubWaves.push_back({1.0, 1.0, 8.0, 1.0});
  MDATA::TINSTRUMENTFILTERSET two_stages = filter(3e5);
  two_stages.LowPassParam.push_back(1.0);
  two_stages.LowPassFreq.push_back(1e4);
  const int s2 = add({filter(3e5), two_stages}, {wave(1.0), three});
  COMPUTEGLOBALWAVEFILTERIDS(s2);
  EXPECT_FALSE(EQUALWAVE(s2, 1, s2, 2));
  EXPECT_FALSE(EQUALFILT(s2, 1, s2, 2));
  EXPECT_EQ(GlobalFilterID[s2 - 1], (std::vector<int>{3, 4}));
}

TEST_F(GlobalIdsTest, SlotsGrowWithSetsRegisteredLater) {
  const int s1 = add({filter(3e5)});
  COMPUTEGLOBALWAVEFILTERIDS(s1);
  for (int k = 0; k < 600; ++k) add({});  // past the first container capacity
  const int late = add({filter(3e5)});
  COMPUTEGLOBALWAVEFILTERIDS(late);
  ASSERT_GE(GlobalFilterID.size(), static_cast<std::size_t>(late));
  EXPECT_EQ(GlobalFilterID[late - 1], std::vector<int>{1});
  EXPECT_TRUE(GlobalFilterID[late - 2].empty());
}

}  // namespace
