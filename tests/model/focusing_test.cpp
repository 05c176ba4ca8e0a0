// Focusing (re-weighting): type binding, the two weight routines and the
// re-weighting statement.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "driver/orgconvalues.hpp"
#include "driver/string_helpers.hpp"
#include "model/mmodel.hpp"
#include "model/mproceduretargets.hpp"
#include "model/mtmodid.hpp"
#include "test_support.hpp"

using namespace MTMODID;
namespace PT = MPROCEDURETARGETS;

namespace {

class Focusing : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    OrgConValues::IRLSType = 0;
  }
  static TMODIDEXTENDED focused(int type) {
    TMODIDEXTENDED id;
    id.FocusPrior = id.FocusVert = id.FocusHoriz = id.FocusVertOrHoriz = true;
    id.FocusPriorValue = 0.5;
    id.FocusVertValue = 0.25;
    id.FocusHorizValue = 2.0;
    id.NPriorCon = 10;
    id.NVertCon = 6;
    id.NHorizCon = 4;
    EXPECT_TRUE(MTMODIDFOCUSINIT(id, type));
    return id;
  }
};

}  // namespace

TEST_F(Focusing, TypeBinding) {
  TMODIDEXTENDED id;
  for (int code : {2, 4, 99, -1, 105}) EXPECT_FALSE(MTMODIDFOCUSINIT(id, code)) << code;
  ASSERT_TRUE(MTMODIDFOCUSINIT(id, 101));
  EXPECT_EQ(id.FocusType, 101);
  EXPECT_EQ(id.FocWeightFunc, &PT::MINIMUMSUPPORT);
  EXPECT_EQ(id.FocPenaltyFunc, &PT::RMINIMUMSUPPORT);
  EXPECT_EQ(trimmed(id.FocusName), "Minimum Support");
  EXPECT_TRUE(id.FocusRescale);
  ASSERT_TRUE(MTMODIDFOCUSINIT(id, 3));
  EXPECT_EQ(trimmed(id.FocusName), "L1");
  EXPECT_FALSE(id.FocusRescale);
  OrgConValues::IRLSType = 1;
  ASSERT_TRUE(MTMODIDFOCUSINIT(id, 2));
  EXPECT_EQ(trimmed(id.FocusName), "Generalized minimum support");
  EXPECT_EQ(id.FocWeightFunc, &PT::L1);  // left as it was
  ASSERT_TRUE(MTMODIDFOCUSINIT(id, 204));
  EXPECT_EQ(id.FocPenaltyFunc, &PT::RCAUCHY);
}

TEST_F(Focusing, SwitchedOffKindsGiveOne) {
  TMODIDEXTENDED id = focused(1);
  id.FocusPrior = id.FocusVert = id.FocusHoriz = false;
  for (int kind : {1, 2, 3}) {
    EXPECT_EQ(MTMODIDFOCW(id, 3, 1, kind, 0.1, 1), 1.0);
    EXPECT_EQ(MTMODIDFOCWNEW(id, 3, 1, 1, kind, 0.1, 1), 1.0);
  }
}

TEST_F(Focusing, WeightsOfFOCW) {
  const TMODIDEXTENDED l2 = focused(0);
  EXPECT_EQ(MTMODIDFOCW(l2, 3, 1, 2, 0.1, 1), 1.0);
  const TMODIDEXTENDED ms = focused(1);
  EXPECT_DOUBLE_EQ(MTMODIDFOCW(ms, 4, 4, 1, 0.1, 1), 10 / 0.5);
  // Log differences: d = ln 4 − ln 2, s = d².
  const double d = std::log(4.0) - std::log(2.0);
  EXPECT_DOUBLE_EQ(MTMODIDFOCW(ms, 4, 2, 2, 0.1, 0), 1 / (d * d / 0.1 + 1) * 6 / 0.25);
  const TMODIDEXTENDED l1 = focused(3);
  EXPECT_DOUBLE_EQ(MTMODIDFOCW(l1, 3, 1, 3, 0.5, 1), 1 / std::sqrt(4 / 0.5 + 1e-6));
  // Model-update form: s/D² times the weight function.
  const TMODIDEXTENDED up = focused(101);
  const double D = 3 - 1 + 1e-6, s = (D - 2.5 + 1.0) * (D - 2.5 + 1.0);
  EXPECT_DOUBLE_EQ(MTMODIDFOCW(up, 3, 1, 1, 0.1, 1, 2.5, 1.0), s / (D * D) / (s / 0.1 + 1) * 10 / 0.5);
  // Without reference values the plain form applies.
  EXPECT_DOUBLE_EQ(MTMODIDFOCW(up, 4, 4, 1, 0.1, 1), 10 / 0.5);
  // 199 and above: the bare ratio.
  TMODIDEXTENDED bare = focused(101);
  bare.FocusType = 201;
  EXPECT_DOUBLE_EQ(MTMODIDFOCW(bare, 3, 1, 1, 0.1, 1, 2.5, 1.0), s / (D * D));
}

TEST_F(Focusing, WeightsOfFOCWNEW) {
  const TMODIDEXTENDED l2 = focused(0);
  EXPECT_NEAR(MTMODIDFOCWNEW(l2, 3, 1, 1, 2, 0.1, 1), 1.0005, 1e-9);
  EXPECT_DOUBLE_EQ(MTMODIDFOCWNEW(l2, 3, 1, 0, 2, 0.1, 1), 1.0);
  const TMODIDEXTENDED l1 = focused(3);
  const double u = 2 / std::sqrt(0.1) + 1e-6;
  EXPECT_NEAR(MTMODIDFOCWNEW(l1, 3, 1, 1, 3, 0.1, 1), 0.5 / u, 1e-12);
  EXPECT_DOUBLE_EQ(MTMODIDFOCWNEW(l1, 3, 1, 0, 3, 0.1, 1), 1 / u);
  // Rescaled by the focusing value only; never below 1e-6.
  const TMODIDEXTENDED ms = focused(1);
  EXPECT_DOUBLE_EQ(MTMODIDFOCWNEW(ms, 3, 1, 0, 2, 0.1, 1), u * u / (u * u + 1) / (u * u) / 0.25);
  EXPECT_EQ(MTMODIDFOCWNEW(ms, 1e6, 1, 0, 3, 1e-6, 1), 1e-6);
  TMODIDEXTENDED bare = focused(101);
  bare.FocusType = 200;
  EXPECT_EQ(MTMODIDFOCWNEW(bare, 3, 1, 1, 1, 0.1, 1, 2.0, 1.0), 1.0);
}

// Generalized minimum support (IRLSType 1): the penalty P(u) = A² + (1 − A)·B
// with t = u², A = t^e2/(1 + t^e2), B = t^e1/(1 + t^e1), over the differences of
// a small model vector. The penalty weight is P(u)/u², the weight of the normal
// equations P'(u)/(2u) (a forward difference quotient of step 0.001 u, whose
// error for P ~ u^n is about 5e-4 (n − 1), up to 4e-3 where A turns on), both
// divided by the kind's focusing value.
TEST_F(Focusing, GeneralizedMinimumSupportAgainstItsClosedForm) {
  OrgConValues::IRLSType = 1;
  OrgConValues::GeneralizedMS1stExp = 1.35;
  OrgConValues::GeneralizedMS2ndExp = 2.0;
  const TMODIDEXTENDED gms = focused(2);
  const double e1 = 1.35, e2 = 2.0, v = 0.04;
  auto P = [&](double u) {
    const double t = u * u, a = std::pow(t, e2) / (1 + std::pow(t, e2)),
                 b = std::pow(t, e1) / (1 + std::pow(t, e1));
    return a * a + (1 - a) * b;
  };
  auto dP = [&](double u) {  // dP/du
    const double t = u * u, a = std::pow(t, e2) / (1 + std::pow(t, e2)),
                 b = std::pow(t, e1) / (1 + std::pow(t, e1));
    const double da = e2 * std::pow(t, e2 - 1) / std::pow(1 + std::pow(t, e2), 2) * 2 * u;
    const double db = e1 * std::pow(t, e1 - 1) / std::pow(1 + std::pow(t, e1), 2) * 2 * u;
    return 2 * a * da - da * b + (1 - a) * db;
  };
  const double model[] = {100.0, 90.0, 30.0, 29.0};  // log differences from 0.03 to 1.1
  for (int i = 0; i + 1 < 4; ++i) {
    SCOPED_TRACE(i);
    const double u = (std::log(model[i]) - std::log(model[i + 1])) / std::sqrt(v) + 1e-6;
    EXPECT_NEAR(MTMODIDFOCWNEW(gms, model[i], model[i + 1], 0, 2, v, 0),
                std::max(P(u) / (u * u) / 0.25, 1e-6), 1e-12);
    EXPECT_NEAR(MTMODIDFOCWNEW(gms, model[i], model[i + 1], 1, 3, v, 0),
                std::max(dP(u) / (2 * u) / 2.0, 1e-6), 5e-3 * dP(u) / (2 * u) / 2.0 + 1e-12);
  }
  // Linear differences, large and vanishing: the penalty saturates at 1, the
  // weight keeps its floor.
  EXPECT_NEAR(MTMODIDFOCWNEW(gms, 30.0, 0.0, 0, 1, v, 1), P(150.0 + 1e-6) / std::pow(150.0 + 1e-6, 2) / 0.5,
              1e-15);
  EXPECT_EQ(MTMODIDFOCWNEW(gms, 5.0, 5.0, 0, 1, v, 1), std::max(P(1e-6) / 1e-12 / 0.5, 1e-6));
}

TEST_F(Focusing, BadConstraintKind) {
  const TMODIDEXTENDED ms = focused(1);
  const std::string msg =
      "Constaint type must be 1 (prior), 2 (vert) or 3 (horiz). Passed Constraint type = 5 Fatal "
      "error in calling mTModIDFocW";
  EXPECT_EQ(fatal_message([&] { MTMODIDFOCW(ms, 3, 1, 5, 0.1, 1); }), msg);
  EXPECT_EQ(fatal_message([&] { MTMODIDFOCWNEW(ms, 3, 1, 1, 5, 0.1, 1); }), msg);
  // Without rescaling the kind passes.
  EXPECT_EQ(MTMODIDFOCW(focused(0), 3, 1, 5, 0.1, 1), 1.0);
}

// Two models with different focusing types keep their own functions.
TEST_F(Focusing, PerModelFunctions) {
  const TMODIDEXTENDED ms = focused(1);
  const TMODIDEXTENDED l1 = focused(3);
  EXPECT_DOUBLE_EQ(MTMODIDFOCW(ms, 3, 1, 2, 1.0, 1), 1 / 5.0 * 6 / 0.25);
  EXPECT_DOUBLE_EQ(MTMODIDFOCW(l1, 3, 1, 2, 1.0, 1), 1 / std::sqrt(4 + 1e-6));
}

TEST_F(Focusing, Statements) {
  TMODIDEXTENDED id;
  ASSERT_TRUE(MTMODIDFOCUSINIT(id, 1));
  struct S {
    bool prior, either, vert, horiz;
    const char* text;
  };
  const S cases[] = {
      {true, true, true, false,
       "-> Re-Weighted Inversion (Minimum Support weight on Prior and Vert Constraints)"},
      {true, true, false, true,
       "-> Re-Weighted Inversion (Minimum Support weight on Prior and Horiz Constraints)"},
      {true, false, false, false, "-> Re-Weighted Inversion (Minimum Support weight on Prior Constraints)"},
      {false, true, true, true,
       "-> Re-Weighted Inversion (Minimum Support weight on Vert/Horiz Constraints)"},
      {false, false, false, false,
       "-> Re-Weighted Inversion (Minimum Support weight on Vert/Horiz Constraints)"},
  };
  for (const S& c : cases) {
    id.FocusPrior = c.prior;
    id.FocusVertOrHoriz = c.either;
    id.FocusVert = c.vert;
    id.FocusHoriz = c.horiz;
    const std::string s = MTMODIDWEIGHTSTATEMENT(id);
    EXPECT_EQ(s.size(), 100u);
    EXPECT_EQ(trimmed(s), c.text);
  }
  MMODEL::TMOD mod;
  MMODEL::ALLOCATETMOD(mod, 1, 1, 0);
  MMODEL::ALLOCATETMOD(mod, 1, 1, 0);
  ASSERT_TRUE(MTMODIDFOCUSINIT(mod.ID[0], 3));
  ASSERT_TRUE(MTMODIDFOCUSINIT(mod.ID[1], 1));
  mod.ID[0].FocusPrior = true;
  EXPECT_EQ(trimmed(MMODEL::MTMODWEIGHTSTATEMENT(mod)),
            "-> Re-Weighted Inversion (L1 weight on Prior Constraints)");
}
