// Posterior covariance (full banded inverse and bit analysis) and the model
// resolution matrix, against closed forms and LAPACK references.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "driver/clocks.hpp"
#include "driver/orgconvalues.hpp"
#include "inversion/mfastanalysis.hpp"
#include "inversion/minvers_analysis.hpp"
#include "inversion/posterior_fixture.hpp"

namespace {

using MINVERS::INVERT4COVSPARSE;

struct Covariance : Posterior {
  void TearDown() override {
    MINVERS::BitAnalysis = false;
    MINVERS::BitRings = 0;
    MSMAT::SMATDESTROY(MINVERS::spNormal);
    Posterior::TearDown();
  }
  // spMCov as a dense array after finalising.
  std::vector<double> cov() { return dense(spMCov); }
  void run(bool bits, int rings, int LogModel = 0) {
    MINVERS::BitAnalysis = bits;
    MINVERS::BitRings = rings;
    std::vector<double> dummy(1);
    INVERT4COVSPARSE(Cd, Cm, dummy, MMAKEG::G.nRows, mod_.NParT, MERROR::LogUnit, LogModel);
  }
  // Resolution from the dense Jacobian and B of the fixture over `blocks`.
  std::vector<double> resolution(const std::vector<int>& blocks) {
    const int n = mod_.NParT;
    std::vector<double> G = dense(MMAKEG::G), B = dense(MEMSTD::B), R(std::size_t(n) * n, -7.0);
    MINVERS::INVERT4MODRESSPARSE(G.data(), Cd.data(), Cm.data(), B.data(), R.data(), MMAKEG::G.nRows, n,
                                 MERROR::LogUnit, blocks.data(), int(blocks.size() / 2));
    return R;
  }
  // A G of the given dense rows (row-major list).
  void set_G(int rows, int cols, const std::vector<double>& by_rows) {
    MSMAT::SMATCREATE(MMAKEG::G, rows, cols, "G");
    int st = 0;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c)
        if (by_rows[std::size_t(r * cols + c)] != 0.0)
          MSMAT::SMATADD_REAL(MMAKEG::G, by_rows[std::size_t(r * cols + c)], r, c, st);
    MSMAT::SMATFINALIZE(MMAKEG::G);
  }
};

TEST_F(Covariance, OneParameterClosedForm) {
  models({{1, 1, 2}}, 0);
  set_G(2, 1, {1.0, 1.0});
  Cd = {0.01, 0.01};  // sigma_d = 0.1
  Cm = {1.0};
  set_B({0.0});
  const double analysis_before = RunTimes.Analysis;
  run(false, 0);
  EXPECT_NEAR(cov()[0], 1.0 / 201.0, 1e-15);
  EXPECT_GT(RunTimes.Analysis, analysis_before);
  EXPECT_NEAR(resolution({1, 2})[0], 200.0 / 201.0, 1e-14);
  const std::string log = log_text();
  EXPECT_EQ(log.substr(0, 21), " - computation time: ");
  EXPECT_EQ(log.substr(29), " s\n");
}

TEST_F(Covariance, LateralPairClosedFormAllWays) {
  models({{1, 1, 1}, {1, 1, 1}}, 2);
  set_G(2, 2, {1.0, 0.0, 0.0, 1.0});
  Cd = {1.0, 1.0};
  Cm = {-1.0, -1.0};
  constraint(1, 1, 0.3);
  set_B(reference_B({}));
  couple();
  const double w = 14.527492;  // 1 / ln(1.3)^2
  const double C11 = (1 + w) / (1 + 2 * w), C12 = w / (1 + 2 * w);
  EXPECT_NEAR(C11, 0.5166362, 1e-7);

  run(false, 0);
  const std::vector<double> full = cov();
  EXPECT_NEAR(full[0], C11, 1e-7);
  EXPECT_NEAR(full[1], C12, 1e-7);
  EXPECT_NEAR(full[3], C11, 1e-7);
  const std::vector<double> R = resolution({1, 2});
  for (int e = 0; e < 4; ++e) EXPECT_NEAR(R[std::size_t(e)], full[std::size_t(e)], 1e-14) << e;

  run(true, 1);
  EXPECT_NEAR(cov()[0], C11, 1e-7);
  EXPECT_NEAR(cov()[3], C11, 1e-7);
  EXPECT_FALSE(cov_stored(1, 2));  // only each model's own block
  EXPECT_FALSE(cov_stored(2, 1));

  mod_.ParPrior[0] = 2.0;  // linear space: w = 1 / (v x_1)^2
  run(true, 1, 1);
  const double wl = 1.0 / (0.6 * 0.6);
  EXPECT_NEAR(cov()[0], (1 + wl) / (1 + 2 * wl), 1e-12);
}

// Three layered models: vertical and lateral constraints, depth priors and
// lateral depth rows, G block-diagonal by model.
struct ThreeModels : Covariance {
  void SetUp() override {
    Covariance::SetUp();
    models({{1, 3, 4}, {1, 3, 4}, {1, 3, 4}}, 3);
    for (int m = 0; m < 3; ++m) {
      const int S = 5 * m + 1;
      constraint(S, 0, 0.2);      // rho 1 - rho 2
      constraint(S + 1, 0, 0.4);  // rho 2 - rho 3
      constraint(S + 3, 0, 0.5);  // the two thicknesses
    }
    constraint(1, 1, 0.3);   // model 1 -> 2
    constraint(4, 1, 0.25);  // thickness 1 of model 1 -> 2
    constraint(7, 1, 0.35);  // model 2 -> 3
    constraint(3, 2, 0.6);   // model 1 -> 3
    depth_prior(1);
    depth_prior(4);
    depth_prior(5);
    depth_con(1, 2, 0.3);  // boundary 1 of model 1 -> model 3
    depth_con(2, 1, 0.2);  // boundary 2 of model 1 -> model 2
    depth_con(3, 1, 0.1);  // boundary 1 of model 2 -> model 3
    build({2, 9, 15});
    set_B(reference_B({}));
    couple();
  }
};

TEST_F(ThreeModels, FullWayIsTheInverseInsideTheBand) {
  ASSERT_EQ(MMAKEG::G.nRows, 12 + 3 + 3);
  run(false, 0);
  const std::vector<double> ref = reference_inverse(reference_N({}), {});
  const std::vector<double> got = cov();
  for (int i = 1; i <= 15; ++i)
    for (int j = 1; j <= 15; ++j) {
      const std::size_t e = std::size_t(i - 1) + std::size_t(j - 1) * 15;
      if (std::abs(i - j) <= 5)
        EXPECT_NEAR(got[e], ref[e], 1e-10 * std::abs(ref[(i - 1) * 16])) << i << "," << j;
      else EXPECT_FALSE(cov_stored(i, j)) << i << "," << j;
    }
  // spNormal keeps the undamped normal matrix.
  const std::vector<double> N = reference_N({}), normal = dense(MINVERS::spNormal);
  for (std::size_t e = 0; e < N.size(); ++e) EXPECT_NEAR(normal[e], N[e], 1e-10 * (1 + std::abs(N[e])));
}

TEST_F(ThreeModels, ResolutionIsTheInverseTimesTheDataPartOverTheRowBlocks) {
  // Data rows and depth-prior rows; the lateral depth rows (16..18) left out.
  const std::vector<std::array<int, 2>> blocks = {{1, 12}, {13, 15}, {17, 16}};
  const std::vector<double> R = resolution({1, 12, 13, 15, 17, 16});
  std::vector<double> N = reference_N({}, blocks), K = N;
  const std::vector<double> B = reference_B({});
  for (int i = 0; i < 15; ++i)
    for (int j = 0; j < 15; ++j) {
      const std::size_t e = std::size_t(i) + std::size_t(j) * 15;
      K[e] -= B[e] + (i == j && Cm[std::size_t(i)] > 0 ? 1.0 / Cm[std::size_t(i)] : 0.0);
    }
  const std::vector<double> C = reference_inverse(N, {});
  for (int i = 0; i < 15; ++i)
    for (int j = 0; j < 15; ++j) {
      double s = 0;
      for (int k = 0; k < 15; ++k)
        s += C[std::size_t(i) + std::size_t(k) * 15] * K[std::size_t(k) + std::size_t(j) * 15];
      EXPECT_NEAR(R[std::size_t(i) + std::size_t(j) * 15], s, 1e-10) << i << "," << j;
    }
}

TEST_F(ThreeModels, BitsHoldingEveryModelGiveTheDiagonalBlocksOfTheInverse) {
  run(true, 2);  // model 1 reaches 3 directly: every bit holds all three models
  const std::vector<double> ref = reference_inverse(reference_N({}), {});
  for (int i = 1; i <= 15; ++i)
    for (int j = 1; j <= 15; ++j) {
      const std::size_t e = std::size_t(i - 1) + std::size_t(j - 1) * 15;
      if ((i - 1) / 5 == (j - 1) / 5) {
        ASSERT_TRUE(cov_stored(i, j));
        EXPECT_NEAR(cov()[e], ref[e], 1e-9 * std::abs(ref[(i - 1) * 16])) << i << "," << j;
      } else {
        EXPECT_FALSE(cov_stored(i, j)) << i << "," << j;
      }
    }
}

TEST_F(ThreeModels, ABitPassesOverTheDepthRowOfAPartnerOutsideIt) {
  // Bit of model 1 with model 2 only: the depth row 1 -> 3 lies outside, the
  // row 1 -> 2 after it must still be found; the laterals to 3 drop out.
  MSMAT::TSPARSEMATCONTAINER bits;
  MSMAT::SMATCREATE(bits, 3, 3, "spAnaBits");
  int st = 0;
  MSMAT::SMATADD_REAL(bits, 1.0, 0, 0, st);
  MSMAT::SMATADD_REAL(bits, 2.0, 0, 1, st);
  MSMAT::SMATFINALIZE(bits);
  std::vector<double> block;
  int first = 0, last = 0;
  MFASTANALYSIS::MAKEGFORBITS(Cm, Cd, 1, bits, block, first, last, 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 5);
  const std::vector<double> ref = reference_inverse(reference_N({1, 2}), {1, 2});
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      EXPECT_NEAR(block[std::size_t(i + 5 * j)], ref[std::size_t(i + 15 * j)], 1e-10) << i << "," << j;
}

TEST_F(ThreeModels, CovarianceIsTheSameAtOneAndAllThreads) {
  for (bool bits : {false, true}) {
    test_support::set_threads(1);
    run(bits, 1);
    const std::vector<double> one = cov();
    test_support::set_threads(kOpenMPOneThreadUnderTSan ? 1 : 6);
    run(bits, 1);
    const std::vector<double> all = cov();
    ASSERT_EQ(one.size(), all.size());
    EXPECT_EQ(std::memcmp(one.data(), all.data(), one.size() * sizeof(double)), 0) << bits;
  }
}

}  // namespace
namespace {

TEST_F(Covariance, AColumnThatFailsKeepsItsMarkerAndTheRestStays) {
  models({{1, 1, 0}, {1, 1, 1}}, 0);  // parameter 1: no data, no prior, no constraint
  build({1, 2});
  set_B(std::vector<double>(4, 0.0));
  std::vector<double> dense_cov(4, 5.0);
  INVERT4COVSPARSE(Cd, Cm, dense_cov, MMAKEG::G.nRows, 2, MERROR::LogUnit, 0);
  const std::vector<double> c = cov();
  EXPECT_EQ(c[0], 1e100);
  const double g = dense(MMAKEG::G)[1];  // G(1, 2): the one data row
  EXPECT_NEAR(c[3], Cd[0] / (g * g), 1e-12);
  EXPECT_EQ(dense_cov, std::vector<double>(4, 5.0));  // written only when nothing could be stored
  EXPECT_EQ(log_text().find("singular"), std::string::npos);
}

TEST_F(Covariance, AnInverseThatStoresNothingIsUndeterminedAndSaysSo) {
  models({{1, 1, 1}}, 0);
  MSMAT::SMATCREATE(MMAKEG::G, 1, 0, "G");
  MSMAT::SMATFINALIZE(MMAKEG::G);
  Cd = {1.0};
  Cm = {};
  MSMAT::SMATCREATE(MEMSTD::B, 0, 0, "B");
  std::vector<double> dense_cov(4, 5.0);
  MINVERS::BitAnalysis = true;  // one model: the full way, for good
  INVERT4COVSPARSE(Cd, Cm, dense_cov, 1, 0, MERROR::LogUnit, 0);
  EXPECT_FALSE(MINVERS::BitAnalysis);
  EXPECT_EQ(dense_cov, std::vector<double>(4, 1e100));
  const std::string log = log_text();
  const std::string head =
      " - can not calculate covariance matrix because of singular matrix.\n"
      "    All elements in covarinace matrix set to 1.d100 - computation time: ";
  EXPECT_EQ(log.substr(0, head.size()), head);
}

TEST_F(Covariance, TheBandCoversTheLargestModel) {
  models({{1, 1, 2}, {1, 3, 6}}, 0);  // 1 and 5 parameters
  build();
  set_B(reference_B({}));
  run(false, 0);
  const std::vector<double> ref = reference_inverse(reference_N({}), {});
  const std::vector<double> got = cov();
  for (int i = 2; i <= 6; ++i)
    for (int j = 2; j <= 6; ++j) {
      ASSERT_TRUE(cov_stored(i, j)) << i << "," << j;
      EXPECT_NEAR(got[std::size_t(i - 1 + 6 * (j - 1))], ref[std::size_t(i - 1 + 6 * (j - 1))], 1e-10);
    }
}

TEST(ResolutionRanges, SpanOfEachColumnWithinABlock) {
  // Column-major 5 x 4: an end entry of exactly 1e-100 counts as zero, the same
  // value between larger ones lies inside the span anyway.
  const std::vector<double> G = {0,      1e-100, 2, 1e-100, 3,       // column 1
                                 0,      0,      0, 0,      0,       // column 2
                                 1e-100, 0,      4, 0,      1e-100,  // column 3
                                 5,      0,      0, 0,      0};      // column 4
  std::vector<int> r(8, -1);
  MINVERS::FINDSPARSECOL(G.data(), 5, 4, 1, 5, r.data());
  EXPECT_EQ(r, (std::vector<int>{3, 5, 0, 0, 3, 3, 1, 1}));
  MINVERS::FINDSPARSECOL(G.data(), 5, 4, 2, 4, r.data());
  EXPECT_EQ(r, (std::vector<int>{3, 3, 0, 0, 3, 3, 0, 0}));
  MINVERS::FINDSPARSECOL(G.data(), 5, 4, 4, 3, r.data());  // an empty block
  EXPECT_EQ(r, std::vector<int>(8, 0));
}

TEST_F(Covariance, ResolutionWithoutDataOrWithASingularMatrix) {
  models({{1, 1, 1}, {1, 1, 1}}, 0);
  set_G(2, 2, {2.0, 0.0, 0.0, 3.0});
  Cd = {1.0, 1.0};
  Cm = {0.5, 0.25};
  set_B({0.0, 0.0, 0.0, 0.0});
  EXPECT_EQ(resolution({}), std::vector<double>(4, 0.0));      // no blocks: K = 0
  EXPECT_EQ(resolution({2, 1}), std::vector<double>(4, 0.0));  // only an empty one
  const std::vector<double> R = resolution({1, 2});            // K / (K + 1/Cm)
  EXPECT_NEAR(R[0], 4.0 / 6.0, 1e-14);
  EXPECT_NEAR(R[3], 9.0 / 13.0, 1e-14);
  Cm = {-1.0, -1.0};  // no priors, no constraints: the identity
  const std::vector<double> I = resolution({1, 2});
  for (int e = 0; e < 4; ++e) EXPECT_NEAR(I[std::size_t(e)], e % 3 == 0 ? 1.0 : 0.0, 1e-15);
  EXPECT_EQ(log_text(), "");

  Cm = {-1.0, 0.25};  // parameter 1 without data rows (block 2 only) and prior
  EXPECT_EQ(resolution({2, 2}), std::vector<double>(4, 1e100));  // not R K: no column sums
  EXPECT_EQ(log_text(),
            " Can not calculate covariance matrix because of singular matrix.\n"
            " All elements in covarinace matrix set to 1.d100\n");
}

// Which constraints a bit takes: one model set of two two-layer models of
// type 6 (ParType 3 altitude, 4 angle, two resistivities, a thickness) per case.
TEST_F(Covariance, RulesOfTheBitConstraints) {
  struct Case {
    const char* name;
    int nsmodel;
    int type9flag;
    std::vector<Constraint> stored;
    std::vector<Constraint> counted;
  };
  const std::vector<Case> cases = {
      {"value 0", 2, 0, {{3, 1, 0.0}}, {}},
      {"value 98", 2, 0, {{3, 1, 98.0}}, {}},
      {"value 97.9", 2, 0, {{3, 1, 97.9}}, {{3, 1, 97.9}}},
      {"ParType 4", 2, 0, {{2, 1, 0.3}}, {}},
      {"ParType 3", 2, 0, {{1, 1, 0.3}}, {{1, 1, 0.3}}},
      {"ParType 3, flag 2", 2, 2, {{1, 1, 0.3}, {3, 1, 0.2}}, {{3, 1, 0.2}}},
      {"NSModel 0", 0, 0, {{3, 0, 0.3}, {3, 1, 0.2}}, {{3, 1, 0.2}}},
      {"NSModel 1", 1, 0, {{3, 0, 0.3}, {3, 1, 0.2}}, {{3, 0, 0.3}, {3, 1, 0.2}}},
      {"NSModel 2", 2, 0, {{3, 0, 0.3}, {3, 1, 0.2}, {5, 1, 0.4}}, {{3, 0, 0.3}, {3, 1, 0.2}, {5, 1, 0.4}}},
  };
  for (const Case& c : cases) {
    MDATA::Dat = MDATA::TDAT{};
    cons.clear();
    models({{6, 2, 3}, {6, 2, 3}}, 2);
    for (const Constraint& k : c.stored) con(k.p, k.col, k.v);
    depth_con(1, 1, 0.2);  // a lateral depth row only from NSModel 2 on
    mod_.NSModel = c.nsmodel;
    MDATA::Type9Flag = c.type9flag;
    build();
    EXPECT_EQ(MMAKEG::G.nRows, 6 + (c.nsmodel >= 2 ? 1 : 0)) << c.name;
    cons = c.counted;
    MSMAT::TSPARSEMATCONTAINER bits;
    MSMAT::SMATCREATE(bits, 2, 2, "spAnaBits");
    int st = 0;
    MSMAT::SMATADD_REAL(bits, 1.0, 0, 0, st);
    MSMAT::SMATADD_REAL(bits, 1.0, 0, 1, st);
    std::vector<double> block;
    int first = 0, last = 0;
    MFASTANALYSIS::MAKEGFORBITS(Cm, Cd, 1, bits, block, first, last, 0);
    const std::vector<double> ref = reference_inverse(reference_N({}), {});
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j)
        EXPECT_NEAR(block[std::size_t(i + 5 * j)], ref[std::size_t(i + 10 * j)], 1e-10)
            << c.name << " " << i << "," << j;
  }
}

TEST_F(Covariance, ASingularBitIsOneLineAndABlockOf1000) {
  models({{1, 2, 0}, {1, 2, 3}}, 2);  // model 1: no data
  build({1, 2, 3});
  couple();
  run(true, 1);
  const std::vector<double> c = cov();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(c[std::size_t(i + 6 * j)], 1000.0);
  const std::vector<double> ref = reference_inverse(reference_N({2}), {2});
  for (int i = 3; i < 6; ++i)
    for (int j = 3; j < 6; ++j) EXPECT_NEAR(c[std::size_t(i + 6 * j)], ref[std::size_t(i + 6 * j)], 1e-12);
  const std::string log = log_text();
  EXPECT_EQ(log.substr(0, 41), "Singular matrix in bit analysis, model#1\n");
  EXPECT_EQ(log.find("Singular", 1), std::string::npos);
}

}  // namespace
