// Analysis values of a final model from its posterior covariance.
#include "inversion/memstd_analysis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "driver/run_flags.hpp"
#include "inversion/posterior_covariance.hpp"
#include "model/eminv_indexing.hpp"
#include "model/model_fixture.hpp"

namespace {

struct Analysis : ModelSetTest {
  // spMCov of n parameters from (row, column, value) entries, 1-based, mirrored.
  void set_cov(int n, std::initializer_list<std::tuple<int, int, double>> entries) {
    MSMAT::SMATCREATE(spMCov, n, n, "spMCov");
    int status = 0;
    for (auto [r, c, v] : entries) {
      MSMAT::SMATADD_REAL(spMCov, v, r - 1, c - 1, status);
      if (r != c) MSMAT::SMATADD_REAL(spMCov, v, c - 1, r - 1, status);
    }
    MSMAT::SMATFINALIZE(spMCov);
  }
  std::vector<double> run(const std::vector<double>& par, int loglin) {
    std::vector<double> a(static_cast<std::size_t>(NANALYSISPAR(0)), 99.0);
    MEMSTD::CALMODELANA(a, par, loglin, static_cast<int>(a.size()));
    return a;
  }
  void TearDown() override {
    MSMAT::SMATDESTROY(spMCov);
    ModelSetTest::TearDown();
  }
};

TEST_F(Analysis, ParameterFiguresInBothSpaces) {
  make_models({{1, 1}, {1, 1}, {1, 1}, {1, 1}});
  set_cov(4, {{1, 1, 2.0}, {2, 2, 6.0}, {4, 4, -1.0}});  // parameter 3: nothing stored
  const std::vector<double> m = {10, 10, 10, 10};
  const std::vector<double> lg = run(m, 0);
  EXPECT_DOUBLE_EQ(lg[0], 3.1132503787829275);
  EXPECT_EQ(lg[1], -1.0);  // 10.58 is above 10
  EXPECT_EQ(lg[2], 0.0);
  EXPECT_EQ(lg[3], -1.0);  // a negative variance counts as 1000
  const std::vector<double> ln = run(m, 1);
  EXPECT_DOUBLE_EQ(ln[0], std::sqrt(2.0) / 10);
  EXPECT_EQ(ln[2], 0.0);
  EXPECT_DOUBLE_EQ(ln[3], 3.162277660168379);
  EXPECT_EQ(run({0, 10, 10, 10}, 1)[0], -1.0);  // zero parameter: infinite figure
}

TEST_F(Analysis, DepthsProductsAndQuotientsOfALayeredModel) {
  make_models({{1, 1}, {1, 4}});  // a one-layer model first: the next follows directly
  // model 2: rho at 2..5, thicknesses at 6..8; a full thickness covariance
  const double C[3][3] = {{0.04, 0.01, 0.005}, {0.01, 0.09, 0.02}, {0.005, 0.02, 0.16}};
  set_cov(8, {{1, 1, 0.5},
              {2, 2, 0.01},
              {3, 3, 0.02},
              {4, 4, 0.03},
              {5, 5, 0.04},
              {6, 6, C[0][0]},
              {7, 7, C[1][1]},
              {8, 8, C[2][2]},
              {6, 7, C[0][1]},
              {6, 8, C[0][2]},
              {7, 8, C[1][2]},
              {2, 6, 0.002},
              {3, 7, 0.003},
              {4, 8, -0.001}});
  const std::vector<double> m = {100, 100, 50, 20, 200, 10, 20, 30};
  ASSERT_EQ(NANALYSISPAR(0), 1 + 16);

  auto depth_var = [&](int k, const double* w) {
    double v = 0;
    for (int i = 0; i < k; ++i)
      for (int j = 0; j < k; ++j) v += C[i][j] * w[i] * w[j];
    return v;
  };
  auto e1 = [](double v) { return std::exp(std::sqrt(v)) - 1.0; };
  const double thk[3] = {10, 20, 30}, ones[3] = {1, 1, 1};

  const std::vector<double> lg = run(m, 0);
  EXPECT_DOUBLE_EQ(lg[1], e1(0.01));
  EXPECT_DOUBLE_EQ(lg[7], e1(0.16));
  EXPECT_DOUBLE_EQ(lg[8], lg[5]);  // boundary 1: the first thickness's figure
  EXPECT_DOUBLE_EQ(lg[9], std::sqrt(depth_var(2, thk)) / 30);
  EXPECT_DOUBLE_EQ(lg[10], std::sqrt(depth_var(3, thk)) / 60);
  const double rho[3] = {0.01, 0.02, 0.03}, cross[3] = {0.002, 0.003, -0.001};
  for (int k = 0; k < 3; ++k) {
    EXPECT_DOUBLE_EQ(lg[11 + k], e1(rho[k] + C[k][k] + 2 * cross[k])) << k;
    EXPECT_DOUBLE_EQ(lg[14 + k], e1(rho[k] + C[k][k] - 2 * cross[k])) << k;
  }

  const std::vector<double> ln = run(m, 1);
  EXPECT_DOUBLE_EQ(ln[9], std::sqrt(depth_var(2, ones)) / 30);
  EXPECT_DOUBLE_EQ(ln[10], std::sqrt(depth_var(3, ones)) / 60);
  for (int k = 11; k < 17; ++k) EXPECT_EQ(ln[k], -1.0);  // no products or quotients in linear space
}

// A voxel run's parameters belong to no layered model (the model set is a
// forward mesh's): one figure per row of spMCov, whatever the model set.
TEST_F(Analysis, OneFigurePerVoxelParameter) {
  make_models({{1, 4}});  // 7 parameters, 16 values of the layered layout
  set_cov(3, {{1, 1, 0.25}, {2, 2, 4.0}, {3, 3, -1.0}, {1, 2, 0.1}});
  MVOXELVARIABLES::VoxelMode = true;
  std::vector<double> a(3, 99.0);
  const std::vector<double> m = {10, 20, 30};
  MEMSTD::CALMODELANA(a, m, 0, 3);
  EXPECT_DOUBLE_EQ(a[0], std::exp(0.5) - 1.0);
  EXPECT_DOUBLE_EQ(a[1], std::exp(2.0) - 1.0);
  EXPECT_EQ(a[2], -1.0);  // a negative variance counts as 1000
  MEMSTD::CALMODELANA(a, m, 1, 3);
  EXPECT_DOUBLE_EQ(a[0], 0.5 / 10);
  EXPECT_DOUBLE_EQ(a[1], 2.0 / 20);
  EXPECT_DOUBLE_EQ(a[2], std::sqrt(1000.0) / 30);
  EXPECT_EQ(NANALYSISVALUES(3), 3);
  std::vector<double> b(4);
  EXPECT_EQ(fatal_message([&] { MEMSTD::CALMODELANA(b, m, 0, 4); }),
            "Fatal Error: Array dimensions wrong in subroutine CalModelAna.");
  MVOXELVARIABLES::VoxelMode = false;
  EXPECT_EQ(NANALYSISVALUES(3), 16);
}

TEST_F(Analysis, Failures) {
  make_models({{1, 2}});
  set_cov(3, {});
  std::vector<double> a(4), m = {1, 1, 1};
  EXPECT_EQ(fatal_message([&] { MEMSTD::CALMODELANA(a, m, 2, 4); }),
            "LogLin must be 0 or 1. Error in subroutine CalModelAna");
  EXPECT_EQ(fatal_message([&] { MEMSTD::CALMODELANA(a, m, 0, 4); }),
            "Fatal Error: Array dimensions wrong in subroutine CalModelAna.");
  std::vector<double> b(6);
  EXPECT_EQ(fatal_message([&] { MEMSTD::CALMODELANA(b, m, 0, 5); }),
            "Fatal Error: Array dimensions wrong in subroutine CalModelAna.");
}

}  // namespace
