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
        if (by_rows[std::size_t(r * cols + c)] != 0.0) MSMAT::SMATADD_REAL(MMAKEG::G, by_rows[std::size_t(r * cols + c)], r, c, st);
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
      else
        EXPECT_FALSE(cov_stored(i, j)) << i << "," << j;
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
      for (int k = 0; k < 15; ++k) s += C[std::size_t(i) + std::size_t(k) * 15] * K[std::size_t(k) + std::size_t(j) * 15];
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
    jacobian_threads(1, false);
    run(bits, 1);
    const std::vector<double> one = cov();
    jacobian_threads(kOpenMPOneThreadUnderTSan ? 1 : 6, false);
    run(bits, 1);
    const std::vector<double> all = cov();
    ASSERT_EQ(one.size(), all.size());
    EXPECT_EQ(std::memcmp(one.data(), all.data(), one.size() * sizeof(double)), 0) << bits;
  }
}

}  // namespace
