// Data and model norms of one model state, and the switch to linear data space.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver/voxel_hooks.hpp"
#include "inversion/memstd.hpp"
#include "inversion/memstd_internal.hpp"
#include "inversion/regularisation_fixture.hpp"

namespace {

double sq(double x) { return x * x; }

using Norms = Regularisation;

TEST_F(Norms, DataNormPerSetAndDepth) {
  add_data_set(3);
  add_data_set(0);  // last row before its first: 0
  add_data_set(2);
  const std::vector<double> obs = {1, 2, 3, 4, 5, 6}, fwd = {2, 2, 5, 4, 2, 4};
  const std::vector<double> cd = {1, 1, 0, 2, 4, 2};  // row 3: no weight, still counted
  MNORM::TNORM n;
  n.Depth = 7.0;
  MEMSTD::NORMDATA(obs, fwd, cd, n, 5, 0, &MDATA::Dat);
  EXPECT_DOUBLE_EQ(n.Data, std::sqrt((1.0 + 0.0 + 0.0 + 0.0 + 9.0 / 4) / 5));
  EXPECT_EQ(n.NData, 5);
  EXPECT_EQ(n.MaxDeviation, 3.0);
  ASSERT_EQ(n.DataSetNorm.size(), 3u);
  EXPECT_DOUBLE_EQ(n.DataSetNorm[0], std::sqrt(1.0 / 3));
  EXPECT_EQ(n.DataSetNorm[1], 0.0);
  EXPECT_DOUBLE_EQ(n.DataSetNorm[2], std::sqrt(9.0 / 4 / 2));
  EXPECT_EQ(n.NDepth, 0);
  EXPECT_EQ(n.Depth, 7.0);  // no depth rows: kept
  MEMSTD::NORMDATA(obs, fwd, cd, n, 5, 1, &MDATA::Dat);
  EXPECT_DOUBLE_EQ(n.Depth, std::sqrt(4.0 / 2));
  EXPECT_EQ(n.NDepth, 1);

  MNORM::TNORM alone;  // without data sets: one entry, the data norm
  MEMSTD::NORMDATA(obs, fwd, cd, alone, 5, 1);
  ASSERT_EQ(alone.DataSetNorm.size(), 1u);
  EXPECT_EQ(alone.DataSetNorm[0], alone.Data);
}

TEST_F(Norms, ModelNormOfTwoModelsByHand) {
  const int n = make_set({{1, 2}, {1, 2}}, 2);  // rho 1-2, thk 3 | rho 4-5, thk 6
  mod_.StdPar = {0.5, 98.0, -1.0, -1.0, 0.1, 0.0};
  const std::vector<double> cm = {0.25, 1.0, -1.0, -1.0, 0.01, -1.0};
  const double e1 = std::exp(1.0) - 1.0;  // variance 1 in log space
  const double eh = std::exp(0.5) - 1.0;  // variance 0.25
  con(1, 0, e1);
  con(4, 0, -1.0);  // no constraint: not counted
  con(1, 1, e1);
  con(3, 1, eh);
  con(2, 1, 0.0);  // no constraint
  const std::vector<double> model = {1.0, 2.5, 3.0, 0.5, 1.5, 2.0};
  const std::vector<double> ref = {1.5, 2.0, 3.0, 1.0, 1.0, 2.5};
  MNORM::TNORM norm;
  MEMSTD::NORMMODEL(model, ref, cm, norm, 0, n, false, 0);
  EXPECT_DOUBLE_EQ(norm.Apriori, std::sqrt((sq(0.5) / 0.25 + sq(0.5) / 0.01) / 2));
  EXPECT_EQ(norm.NApriori, 2);
  EXPECT_EQ(mod_.ID[0].NPriorCon, 1);
  EXPECT_EQ(mod_.ID[1].NPriorCon, 1);
  EXPECT_NEAR(norm.Vertical, 1.5, 1e-12);
  EXPECT_EQ(norm.NVertical, 1);
  EXPECT_NEAR(norm.Horizontal, std::sqrt((sq(0.5) + sq(1.0) / 0.25) / 2), 1e-12);
  EXPECT_EQ(norm.NHorizontal, 2);

  // Differences against those of the reference: the reference itself gives 0.
  MEMSTD::NORMMODEL(ref, ref, cm, norm, 0, n, true, 0);
  EXPECT_EQ(norm.Vertical, 0.0);
  EXPECT_EQ(norm.Horizontal, 0.0);
  EXPECT_EQ(norm.NVertical, 1);
  EXPECT_EQ(norm.NHorizontal, 2);
  EXPECT_EQ(norm.Apriori, 0.0);

  // Prior focusing with the L2 penalty under IRLSType 1: the normal-equation
  // weight 1.0005 of a quadratic penalty's difference quotient, the penalty weight 1.
  ASSERT_TRUE(MTMODID::MTMODIDFOCUSINIT(mod_.ID[0], 0));
  mod_.ID[0].FocusPrior = true;
  MEMSTD::NORMMODEL(model, ref, cm, norm, 0, n, false, 1);
  EXPECT_NEAR(norm.Apriori, std::sqrt((sq(0.5) / 0.25 / 1.0005 + sq(0.5) / 0.01) / 2), 1e-12);
  mod_.ID[0].FocusPrior = false;

  mod_.NSModel = 1;  // no laterals
  MEMSTD::NORMMODEL(model, ref, cm, norm, 0, n, false, 0);
  EXPECT_EQ(norm.Horizontal, 0.0);
  EXPECT_EQ(norm.NHorizontal, 0);
}

TEST_F(Norms, VerticalWalkOfTheFixedTablesFollowsTheDescriptors) {
  for (int type : {2, 8}) {
    MTMODID::TMODIDEXTENDED id;
    ASSERT_TRUE(MTMODID::MTMODIDINIT(id, type));
    EXPECT_EQ(MEMSTD::detail::vertical_walk(id), std::make_pair(id.NExtra, id.NParSec + 1)) << type;
  }
  // A one-layer model moves the walk by its own parameters only.
  const int n = make_set({{8, 1}, {8, 3}}, 1);  // 6 parameters, then extras 7-11, rho 12-14, thk 15-16
  con(12, 0, std::exp(1.0) - 1.0);
  con(15, 0, std::exp(1.0) - 1.0);
  con(6, 0, std::exp(1.0) - 1.0);  // the one-layer model's resistivity: no pair
  std::vector<double> model(n, 0.0);
  model[11] = 2.0;
  model[14] = 3.0;
  const std::vector<double> cm(n, -1.0);
  MNORM::TNORM norm;
  MEMSTD::NORMMODEL(model, model, cm, norm, 0, n, false, 0);
  EXPECT_EQ(norm.NVertical, 2);
  EXPECT_NEAR(norm.Vertical, std::sqrt((4.0 + 9.0) / 2), 1e-12);
}

TEST_F(Norms, SwitchToLinearDataSpace) {
  add_data_set(2);
  work_arrays(2);
  NIte = 1;
  std::vector<double> obs = {std::log(100.0), std::log(50.0)};
  MEMINV::DataTable(1, 2) = 100.0;
  MEMINV::DataTable(2, 2) = 50.0;
  MEMINV::DataTable(1, 3) = 0.1;
  MEMINV::DataTable(2, 3) = 0.1;
  const std::vector<double> fwd = {90.0, 50.0};
  std::vector<double> cd(2, 0.0);
  MNORM::TNORM norm;
  norm.Data = 3.0;
  norm.NData = 2;
  int logneg = -1;
  MEMSTD::SWITCHTOLINSPACE(obs, fwd, cd, norm, 2, 0, 1, 0, logneg, 1, 0, MDATA::Dat);
  EXPECT_EQ(logneg, 1);
  EXPECT_NEAR(obs[0], 100.0, 1e-9);
  EXPECT_NEAR(cd[0], 100.0, 1e-12);
  EXPECT_EQ(log_text(), "");  // Renorm 0 prints nothing
  MEMSTD::SWITCHTOLINSPACE(obs, fwd, cd, norm, 2, 0, 1, 0, logneg, 0, 1, MDATA::Dat);
  const std::string log = log_text();
  const auto a = log.find("-> Log Data Space"), b = log.find("    3.0000"), c = log.find("-> Lin Data Space"),
             d = log.find("    0.7071");
  EXPECT_TRUE(a < b && b < c && c < d && d != std::string::npos) << log;
  EXPECT_NEAR(norm.Data, std::sqrt(0.5), 1e-12);
  EXPECT_EQ(fatal_message(
                [&] { MEMSTD::SWITCHTOLINSPACE(obs, fwd, cd, norm, 2, 0, 0, 0, logneg, 1, 1, MDATA::Dat); }),
            "LogData must be 1. Fatal ERROR in subroutine SwitchToLinSpace.");
}

}  // namespace

namespace {

// Calls of the voxel engine's entries, in order.
std::vector<std::string> voxel_calls;

TEST_F(Norms, VoxelModeHandsEveryJobToTheVoxelEngine) {
  const TVOXELHOOKS saved = VoxelHooks;
  voxel_calls.clear();
  VoxelHooks.MVOXELMAKEB = [] { voxel_calls.push_back("B"); };
  VoxelHooks.MVOXELMAKEDATACOV = [](std::span<double> Cd) {
    voxel_calls.push_back("Cd" + std::to_string(Cd.size()));
  };
  VoxelHooks.MVOXELMAKEPARCOV = [](std::span<double> Cm) {
    voxel_calls.push_back("Cm" + std::to_string(Cm.size()));
  };
  VoxelHooks.MVOXELNORMDATA = [](std::span<const double>, std::span<const double>, std::span<const double>,
                                 MNORM::TNORM&, int NData, int NDepth) {
    voxel_calls.push_back("Data" + std::to_string(NData) + std::to_string(NDepth));
  };
  // The model norm sees the linear model in the meshes.
  VoxelHooks.MVOXELLOGEXP = [](std::span<double> v, int mode, int&) {
    for (double& x : v) x = mode == 1 ? std::exp(x) : std::log(x);
  };
  VoxelHooks.MVOXELUPDATEMODELMESHES = [](std::span<const double> p, int flag) {
    voxel_calls.push_back("Mesh" + std::to_string(flag) + "=" + std::to_string(std::lround(p[0])));
  };
  VoxelHooks.MVOXELNORMMODEL = [](MNORM::TNORM&) { voxel_calls.push_back("Model"); };
  MVOXELVARIABLES::VoxelMode = true;
  std::vector<double> v(3, std::log(5.0));
  MNORM::TNORM norm;
  MEMSTD::MAKEB(v, 3, 0);
  MEMSTD::MAKEDATACOV(v, 2, 0, 0);
  MEMSTD::MAKEPARCOV(v, v, 3, 0, 0);
  MEMSTD::NORMDATA(v, v, v, norm, 2, 1);
  MEMSTD::NORMMODEL(v, v, v, norm, 0, 3, false, 0);
  EXPECT_EQ(voxel_calls, (std::vector<std::string>{"B", "Cd2", "Cm3", "Data21", "Mesh1=5", "Model"}));
  EXPECT_EQ(v[0], std::log(5.0));  // the caller's vector is untouched
  VoxelHooks = saved;
}

}  // namespace
