// Plain setting variables and their transforms.
#include <cmath>

#include "driver/orgconvalues.hpp"
#include "settings_fixture.hpp"

namespace {

namespace O = OrgConValues;
using PlainVariables = SettingsTest;

// SetUp has already run INITCON, so INITORGCONVALUES copies the registry's defaults. The four step
// factors are stored as natural logarithms, so a factor of 3 becomes log(3).
TEST_F(PlainVariables, DefaultsAndTransforms) {
  MCONIO::INITORGCONVALUES();
  EXPECT_DOUBLE_EQ(O::MaxStep, std::log(3.0));
  EXPECT_DOUBLE_EQ(O::MinStep, std::log(1.1));
  EXPECT_DOUBLE_EQ(O::StepUp, std::log(1.5));
  EXPECT_DOUBLE_EQ(O::StepDown, std::log(2.0));
  EXPECT_EQ(O::nbSigRefFAI, 8);
  const std::vector<double> sig = {10, 1, 0.1, 0.01, 0.001, 0.0005, 0.0002, 0.0001};
  ASSERT_EQ(O::SigRefFAI.size(), sig.size());
  for (std::size_t k = 0; k < sig.size(); ++k) EXPECT_DOUBLE_EQ(O::SigRefFAI[k], sig[k]);
  // Even with nothing set, both lists hold one element of zeros rather than being empty.
  EXPECT_EQ(O::ExcludedNorm, std::vector<std::int32_t>{0});
  ASSERT_EQ(O::ChangedNorm.size(), 1u);
  EXPECT_EQ(O::ChangedNorm[0], (std::array<std::int32_t, 2>{0, 0}));
  // A sample of plain copies across the groups.
  EXPECT_EQ(O::Version, 21);
  EXPECT_EQ(O::NCPUs, 1);
  EXPECT_EQ(O::NCPUOuter, -99);
  EXPECT_EQ(O::MinApriori, 1e60);
  EXPECT_EQ(O::SWDSearchStep, 2e-5);
  EXPECT_EQ(O::VoxelDummyValue, 9999.9);
  EXPECT_EQ(O::GeneralizedMS1stExp, 1.35);
  EXPECT_EQ(O::HighResIPFactor, 1.0);
  EXPECT_EQ(O::ApproxCPAtrans, 1);
  EXPECT_EQ(O::LowerDecade, -8);
}

// read_text changes the registry only; the plain variables follow at INITORGCONVALUES. A factor of
// 1 becomes log(1) = 0, and SigRefFAI holds reciprocals: 0.5 and 4 become 2.0 and 0.25, which are
// exact in binary and so can be compared with EXPECT_EQ.
TEST_F(PlainVariables, FromAFile) {
  read_text(
      "StepDown = 1\nMaxStep=2\nNCPUs = 16\nExcludedNorm = 4 5 6\nChangedNorm = 1 2 3 4\n"
      "SigRefFAI = 0.5 4 % two\nnbSigRefFAI = 2\n");
  MCONIO::INITORGCONVALUES();
  EXPECT_EQ(O::StepDown, 0.0);
  EXPECT_DOUBLE_EQ(O::MaxStep, std::log(2.0));
  EXPECT_EQ(O::NCPUs, 16);
  EXPECT_EQ(O::ExcludedNorm, (std::vector<std::int32_t>{4, 5, 6}));
  EXPECT_EQ(O::ChangedNorm, (std::vector<std::array<std::int32_t, 2>>{{1, 3}, {2, 4}}));
  EXPECT_EQ(O::SigRefFAI, (std::vector<double>{2.0, 0.25}));

  // Later changes of the registry do not reach the plain variables.
  MCONIO::SETCONVALUE("NCPUs", std::int32_t{3});
  EXPECT_EQ(O::NCPUs, 16);
}

// The values are stored column by column. With n values there are n / 2 rows, rounded down, and
// row k pairs value k with value k + n / 2. "1 2 3" gives one row {1, 2} and drops the 3; "7"
// gives no row.
TEST_F(PlainVariables, ChangedNormRows) {
  struct Case {
    const char* values;
    std::vector<std::array<std::int32_t, 2>> rows;
  } cases[] = {{"1 2 3", {{1, 2}}}, {"7", {}}, {"1 2 3 4 5 6", {{1, 4}, {2, 5}, {3, 6}}}};
  for (const auto& c : cases) {
    // SetUp runs once per test, not per case, so the registry is reset here to keep the previous
    // case's values out.
    MPARVELOINC::INITCON();
    read_text(std::string("ChangedNorm = ") + c.values);
    MCONIO::INITORGCONVALUES();
    EXPECT_EQ(O::ChangedNorm, c.rows) << c.values;
  }
}

// nbSigRefFAI and SigRefFAI are set independently: the plain array never holds
// more elements than values given, and every element has one.
TEST_F(PlainVariables, SigRefFAICountAndValues) {
  struct Case {
    const char* text;
    int count;
    std::vector<double> sig;
  } cases[] = {
      {"nbSigRefFAI = 3", 3, {10, 1, 0.1}},
      {"nbSigRefFAI = 10", 8, {10, 1, 0.1, 0.01, 0.001, 0.0005, 0.0002, 0.0001}},
      {"SigRefFAI = 2 4", 2, {0.5, 0.25}},
      {"nbSigRefFAI = 0", 0, {}},
      {"nbSigRefFAI = -2", -2, {}},
  };
  for (const auto& c : cases) {
    MPARVELOINC::INITCON();
    read_text(c.text);
    // After this call the plain count and registry entry 106 agree: a count of 10 with eight
    // values reads 8 in both, while -2 stays -2 beside an empty array.
    MCONIO::INITORGCONVALUES();
    EXPECT_EQ(O::nbSigRefFAI, c.count) << c.text;
    // The size must match before the loop below indexes both arrays, hence ASSERT.
    ASSERT_EQ(O::SigRefFAI.size(), c.sig.size()) << c.text;
    for (std::size_t k = 0; k < c.sig.size(); ++k) EXPECT_DOUBLE_EQ(O::SigRefFAI[k], c.sig[k]) << c.text;
    // The echo shows the count in use.
    EXPECT_EQ(int_at(106), c.count) << c.text;
  }
}

}  // namespace
