// The voxel steps of the damped inversion: variances, constraint matrix,
// bounds, log/linear transform, misfit norms and the row split.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "driver/merror.hpp"
#include "driver/run_flags.hpp"
#include "inversion/memstd.hpp"
#include "inversion/mnorm.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "sparse/msmat.hpp"
#include "sparse/msolver.hpp"
#include "sparse/msolver_internal.hpp"
#include "support/fatal_message.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelnorms.hpp"
#include "voxel/mvoxelsteps.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace {

namespace MV = MVOXELVARIABLES;
namespace MVC = MVOXELCLASSES;
namespace MI = MVOXELINTERFACEMODELSPACES;
using test_support::fatal_message;

// Norm of type `type` (1 L2) numbered by its position.
void add_norm(int type) {
  MVC::NORMFUNCTION n;
  n.NormType = type;
  ASSERT_TRUE(MVC::MVOXELNORMINIT(n));
  MV::VoxelNorms.push_back(std::move(n));
  MV::VoxelNorms.back().NormID = MV::NNorms = static_cast<int>(MV::VoxelNorms.size());
}

struct Steps : testing::Test {
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    MV::MVMesh.clear();
    MV::CVMesh.clear();
    MV::FVMesh.clear();
    MV::VoxelModels.clear();
    MV::VoxelNorms.clear();
    MV::VoxelNormSums = MV::VoxelModelNormSums = {};
    MV::MSpace = {};
    MV::ParLogLin.clear();
    MV::DataLogLin.clear();
    MV::NNorms = 0;
    MDATA::Dat = {};
    MEMINV::DataTable.clear();
    MEMINV::FwrData.clear();
    NIte = 10;
    MSMAT::SMATDESTROY(MEMSTD::B);
  }
  // One model mesh of n nodes with one parameter of code `loglin`; node i carries
  // inversion parameter i with value values[i-1] (all nodes in one region).
  static void parameters(const std::vector<double>& values, int loglin) {
    MVC::MODELVOXELMESH m;
    m.NPar = 1;
    m.NNodes = static_cast<int>(values.size());
    MVC::allocate_parameter_lists(m, 1);
    (*m.LogLin)[0] = loglin;
    m.Regions.resize(1);
    m.Regions[0].Bounds.resize(1);
    for (std::size_t i = 0; i < values.size(); ++i) {
      MVC::MODELMESHNODE node;
      node.InUse = true;
      node.Par.resize(1);
      node.Par[0].MOldID = static_cast<int>(i) + 1;
      node.Par[0].Value = values[i];
      m.Nodes.push_back(node);
      m.Regions[0].NodeIDs.push_back(static_cast<int>(i) + 1);
    }
    MV::MVMesh.push_back(std::move(m));
    MV::MSpace.NParT = static_cast<int>(values.size());
    MV::MSpace.Value = values;
    MV::ParLogLin.assign(values.size(), loglin);
    MV::CVMesh.resize(1);
  }
  // A constraint (norm 1, type `type`, Std `std`) between the nodes q and r.
  static void constrain(int q, int r, double std = 0.1, int type = 1, int norm = 1) {
    MVC::CONSTRAINTCELL c;
    c.InUse = true;
    c.ModelMeshID1 = c.ModelMeshID2 = 1;
    c.NodeID1 = q;
    c.NodeID2 = r;
    MVC::CONSTRVALUE v;
    v.NormID = norm;
    v.ConstrType = type;
    v.ParID1 = v.ParID2 = 1;
    v.Std = std;
    c.Values.push_back(v);
    MV::CVMesh[0].Cells.push_back(c);
  }
  // Data sets of the given sizes, observed obs and responses fwd over all rows.
  static void data(const std::vector<int>& sizes, const std::vector<double>& obs,
                   const std::vector<double>& fwd, double std) {
    MDATA::Dat.DataSet.resize(sizes.size());
    int row = 1;
    for (std::size_t s = 0; s < sizes.size(); ++s) {
      MDATA::Dat.DataSet[s].IDataFirst = row;
      row += sizes[s];
      MDATA::Dat.DataSet[s].IDataLast = row - 1;
    }
    MDATA::Dat.NDataT = MDATA::Dat.NDS = row - 1;
    MDATA::Dat.NDS = static_cast<int>(sizes.size());
    MEMINV::DataTable.assign({row - 1, MEMINV::kNDataCols});
    for (int i = 1; i < row; ++i) {
      MEMINV::DataTable(i, 2) = obs[static_cast<std::size_t>(i - 1)];
      MEMINV::DataTable(i, 3) = std;
    }
    MEMINV::FwrData = fwd;
  }
  // A forward mesh of `files` data files (norm, LogLin, 1D model) and n1d 1D models.
  static void forward_mesh(const std::vector<std::array<int, 3>>& files, int n1d = 1) {
    MVC::FORWARDVOXELMESH f;
    for (const auto& [norm, loglin, sub] : files) {
      MVC::DATAFILES d;
      d.NormID = norm;
      d.LogLin = loglin;
      d.ForwardMeshSubID = sub;
      f.DataFiles.push_back(d);
    }
    f.NDataFiles = static_cast<int>(files.size());
    f.OneDModels.resize(static_cast<std::size_t>(n1d));
    MV::FVMesh.push_back(std::move(f));
  }
  static double b(int row, int col) {  // 1-based
    int pos = -1;
    return MSMAT::SMATGETVALUE_REAL(MEMSTD::B, row - 1, col - 1, pos);
  }
};

TEST_F(Steps, DataVariancesFollowTheFilesNormsAndTheRunKind) {
  add_norm(1);
  add_norm(1);
  // Mesh 1: files of sets 1, 2; mesh 2: sets 3 (norm 2, log) and 4.
  forward_mesh({{{1, 1, 1}, {1, 1, 1}}});
  forward_mesh({{{2, 0, 1}, {1, 1, 1}}});
  data({1, 1, 2, 1}, {100, 100, 100, 100, 100}, {90, 90, 90, 90, 90}, 0.05);
  std::vector<double> cd(7, -5.0);  // two rows behind the data
  MI::MVOXELMAKEDATACOV(cd);
  EXPECT_DOUBLE_EQ(cd[0], 25.0);  // (0.05 * observed)^2 in an inversion
  EXPECT_DOUBLE_EQ(cd[2], std::log(1.05) * std::log(1.05));
  EXPECT_DOUBLE_EQ(cd[3], std::log(1.05) * std::log(1.05));
  EXPECT_DOUBLE_EQ(cd[4], 25.0);
  EXPECT_EQ(cd[5], -5.0);
  EXPECT_EQ(MV::DataLogLin, (std::vector<int>{1, 1, 0, 0, 1, 0, 0}));
  std::vector<int> sets;
  for (const auto& f : MV::FVMesh)
    for (const auto& d : f.DataFiles) sets.push_back(d.DataSetIndex);
  EXPECT_EQ(sets, (std::vector<int>{1, 2, 3, 4}));

  NIte = 0;  // forward only: the response first
  std::vector<double> longer(9, 0.0);
  MI::MVOXELMAKEDATACOV(longer);
  EXPECT_DOUBLE_EQ(longer[0], 20.25);
  EXPECT_EQ(MV::DataLogLin.size(), 7u);
}

TEST_F(Steps, PriorVariancesOrMinusOne) {
  add_norm(1);
  parameters({10, 20, 30, 40}, 0);
  auto& nodes = MV::MVMesh[0].Nodes;
  nodes[0].Par[0].Std = 0.1;
  nodes[0].Par[0].NormID = 1;
  nodes[1].Par[0].Std = 0.0;
  nodes[2].Par[0].Std = -1.0;
  nodes[3].Par[0].MOldID = -1;  // not in use
  std::vector<double> cm(4, 7.0);
  MI::MVOXELMAKEPARCOV(cm);
  EXPECT_DOUBLE_EQ(cm[0], std::log(1.1) * std::log(1.1));
  EXPECT_EQ(cm[1], -1.0);
  EXPECT_EQ(cm[2], -1.0);
  EXPECT_EQ(cm[3], 7.0);
}

TEST_F(Steps, ConstraintMatrixOfOnePairAndItsSpecialCases) {
  add_norm(1);
  parameters({1, 2, 10, 4, 5, 6, 20, 8}, 1);
  constrain(3, 7);
  MI::MVOXELMAKEB();
  const double w = 1.0 / ((0.1 * 10) * (0.1 * 10));  // L2, deviation relative to the first value
  EXPECT_DOUBLE_EQ(b(3, 3), w);
  EXPECT_DOUBLE_EQ(b(7, 7), w);
  EXPECT_DOUBLE_EQ(b(3, 7), -w);
  EXPECT_DOUBLE_EQ(b(7, 3), -w);
  EXPECT_EQ(MEMSTD::B.nnz, 4);  // exactly these entries

  constrain(3, 7);          // a second value on the pair adds
  constrain(5, 5);          // q = r cancels
  constrain(1, 2, 0.1, 2);  // another type: explicit zeros
  constrain(2, 4, -1.0);    // inactive: nothing
  constrain(2, 6);          // in a cell not in use: nothing
  MV::CVMesh[0].Cells.back().InUse = false;
  MI::MVOXELMAKEB();
  EXPECT_DOUBLE_EQ(b(3, 3), 2 * w);
  EXPECT_DOUBLE_EQ(b(3, 7), -2 * w);
  EXPECT_EQ(b(5, 5), 0.0);
  int pos = -1;
  for (auto [r, c] : std::vector<std::array<int, 2>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}) {
    EXPECT_EQ(MSMAT::SMATGETVALUE_REAL(MEMSTD::B, r, c, pos), 0.0);
    EXPECT_GE(pos, 0);
  }
  for (auto [r, c] : std::vector<std::array<int, 2>>{{1, 3}, {1, 5}}) {
    MSMAT::SMATGETVALUE_REAL(MEMSTD::B, r, c, pos);
    EXPECT_EQ(pos, -1);
  }
}

TEST_F(Steps, ConstraintMatrixIsTheWeightedIncidenceProduct) {
  // Random constraints against C^T diag(w) C of the dense incidence matrix.
  add_norm(1);
  const int n = 12, m = 40;
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> value(1.0, 100.0), dev(0.01, 0.5);
  std::vector<double> v(n);
  for (double& x : v) x = value(gen);
  parameters(v, 1);
  std::vector<double> dense(n * n, 0.0);
  for (int k = 0; k < m; ++k) {
    const int q = int(gen() % n) + 1, r = int(gen() % n) + 1;
    const double s = dev(gen);
    constrain(q, r, s);
    const double w = 1.0 / ((s * v[q - 1]) * (s * v[q - 1]));
    const int c[2] = {q - 1, r - 1};
    const double sign[2] = {1.0, -1.0};
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) dense[c[i] + n * c[j]] += sign[i] * sign[j] * w;
  }
  MI::MVOXELMAKEB();
  for (int i = 1; i <= n; ++i) {
    double rowsum = 0.0, scale = 0.0;
    for (int j = 1; j <= n; ++j) {
      // Sums of a few weights: a relative 1e-13 covers any order of addition.
      EXPECT_NEAR(b(i, j), dense[(i - 1) + n * (j - 1)], 1e-13 * std::fabs(b(i, i)) + 1e-300)
          << i << ' ' << j;
      rowsum += b(i, j);
      scale += std::fabs(b(i, j));
    }
    EXPECT_NEAR(rowsum, 0.0, 1e-14 * scale);
  }
}

TEST_F(Steps, ChainOfEqualWeightsHasTheLaplacianSpectrum) {
  // A chain of n nodes: B v_k = 2w(1 - cos(k pi / n)) v_k with v_k(i) = cos(k pi (i - 1/2) / n).
  add_norm(1);
  const int n = 9;
  parameters(std::vector<double>(n, 1.0), 1);
  for (int i = 1; i < n; ++i) constrain(i, i + 1, 0.5);
  MI::MVOXELMAKEB();
  const double w = 4.0;
  for (int k = 0; k < n; ++k) {
    const double lambda = 2 * w * (1 - std::cos(k * M_PI / n));
    for (int i = 1; i <= n; ++i) {
      double bv = 0.0;
      for (int j = 1; j <= n; ++j) bv += b(i, j) * std::cos(k * M_PI * (j - 0.5) / n);
      EXPECT_NEAR(bv, lambda * std::cos(k * M_PI * (i - 0.5) / n), 1e-12) << k << ' ' << i;
    }
  }
}

TEST_F(Steps, BoundsClampByRegionInOrderWithDescriptorDefaults) {
  parameters({0.5, 1000, 50, 5, 7}, 1);
  auto& mesh = MV::MVMesh[0];
  mesh.Regions[0].NodeIDs = {1, 2, 3};
  mesh.Regions[0].Bounds[0] = {false, false, 0, 1.0, 100.0};
  mesh.Regions.resize(3);
  mesh.Regions[1].NodeIDs = {4};
  mesh.Regions[1].Bounds = {{false, false, 0, 1.0, 10.0}};
  mesh.Regions[2].NodeIDs = {4};
  mesh.Regions[2].Bounds = {{false, false, 0, 20.0, 30.0}};
  MV::VoxelModels.resize(1);
  MV::VoxelModels[0].LayParTable = {{1, 1}};
  MV::VoxelModels[0].ExtraParTable = {{0, 1}};  // carried by no mesh: passed over
  MV::VoxelModels[0].ID.LayPar.resize(1);
  MV::VoxelModels[0].ID.ExtraPar.resize(1);
  MV::VoxelModels[0].ID.LayPar[0].MinValue = 2.0;
  MV::VoxelModels[0].ID.LayPar[0].MaxValue = 3.0;

  std::vector<double> x = MV::MSpace.Value;
  MI::MVOXELCHECKPARBOUNDS(x);
  EXPECT_EQ(x, (std::vector<double>{1, 100, 50, 20, 7}));  // node 5 lies in no region

  // lo > hi gives hi; a default bound takes the descriptor's limit.
  mesh.Regions[0].Bounds[0] = {false, false, 0, 10.0, 5.0};
  mesh.Regions[1].Bounds[0] = {true, false, 0, -9.0, 10.0};
  mesh.Regions.resize(2);
  mesh.Nodes[2].Par[0].MOldID = -1;  // not inverted: untouched
  x = {0.5, 1000, 50, 1, 7};
  MI::MVOXELCHECKPARBOUNDS(x);
  EXPECT_EQ(x, (std::vector<double>{5, 5, 50, 2, 7}));
}

TEST_F(Steps, LogExpOfParametersAndData) {
  MERROR::LogUnit = 6;
  parameters({1, 1, 1}, 0);
  MDATA::Dat.NDataT = 5;
  std::vector<double> v = {2, -3, 0};
  int neg = 0;
  testing::internal::CaptureStdout();
  MI::MVOXELLOGEXP(v, 0, neg);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(v, (std::vector<double>{std::log(2.0), std::log(3.0), -46.051701891615394}));
  EXPECT_NE(
      out.find("-> WARNING: negative forward data (66.67%)! Data changed of sign before log conversion."),
      std::string::npos);
  std::vector<double> all = {-1, -2, -3};
  testing::internal::CaptureStdout();
  MI::MVOXELLOGEXP(all, 0, neg);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("(99.99%)"), std::string::npos);

  // Mode 1 clamps the exponent; the round trip reproduces positive values.
  std::vector<double> big = {400, 1, -1};
  MI::MVOXELLOGEXP(big, 1, neg);
  EXPECT_EQ(big[0], 1.9424263952412558e130);
  std::vector<double> r = {0.3, 7.0, 1e5}, r0 = r;
  MI::MVOXELLOGEXP(r, 0, neg);
  MI::MVOXELLOGEXP(r, 1, neg);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], r0[i], 4e-16 * r0[i]);

  // Linear parameters are left alone; LogNeg -1 leaves the vector.
  MV::ParLogLin = {1, 0, 1};
  std::vector<double> lin = {-2, 5, 3};
  MI::MVOXELLOGEXP(lin, 0, neg);
  EXPECT_EQ(lin, (std::vector<double>{-2, std::log(5.0), 3}));
  neg = -1;
  MI::MVOXELLOGEXP(lin, 0, neg);
  EXPECT_EQ(lin[1], std::log(5.0));

  // Data: LogNeg 2 keeps the datum linear and asks for the switch.
  MV::DataLogLin = {0, 0, 0, 0, 1};
  std::vector<double> d = {1, 2, -3, 4, -5};
  neg = 2;
  testing::internal::CaptureStdout();
  MI::MVOXELLOGEXP(d, 0, neg);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                "-> WARNING: negative forward data (20.00%)! LogLin automatically switched to 1."),
            std::string::npos);
  EXPECT_EQ(d, (std::vector<double>{0, std::log(2.0), -3, std::log(4.0), -5}));
  EXPECT_EQ(MV::DataLogLin, (std::vector<int>{0, 0, 1, 0, 1}));
  EXPECT_EQ(neg, -1);
}

TEST_F(Steps, LogExpFatalMessages) {
  parameters({1, 1, 1}, 0);
  MDATA::Dat.NDataT = 5;
  std::vector<double> v = {1, -1, 2};
  int neg = 1;
  EXPECT_EQ(fatal_message([&] { MI::MVOXELLOGEXP(v, 0, neg); }),
            "Can not take log to negative data. Change log/lin settings in the .vox file. Fatal ERROR in "
            "subroutine mVoxelLogExp.");
  EXPECT_EQ(fatal_message([&] { MI::MVOXELLOGEXP(v, 2, neg); }),
            "Wrong setting of Mode. Fatal ERROR in subroutine mVoxelLogExp.");
  std::vector<double> four(4, 1.0);
  EXPECT_EQ(fatal_message([&] { MI::MVOXELLOGEXP(four, 0, neg); }),
            "Wrong number of elements in the input array. Fatal ERROR in subroutine mVoxelLogExp.");
}

TEST_F(Steps, LogExpChoosesDataWhenBothCountsAgree) {
  parameters({1, 1, 1}, 0);
  data({3}, {5, 6, 7}, {5, 6, 7}, 0.05);
  MV::DataLogLin = {1, 1, 1};  // data linear, parameters logarithmic
  std::vector<double> d = {5, 6, 7}, p = {2, 3, 4};
  int neg = 1;
  testing::internal::CaptureStdout();
  MI::MVOXELLOGEXP(d, 0, neg);
  MI::MVOXELLOGEXP(p, 0, neg);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("-> WARNING: NDataT=NParT in logExp"),
            std::string::npos);
  EXPECT_EQ(d, (std::vector<double>{5, 6, 7}));
  EXPECT_EQ(p, (std::vector<double>{std::log(2.0), std::log(3.0), std::log(4.0)}));
}

TEST_F(Steps, LogExpIsTheSameAtOneAndFourThreads) {
  const int n = 5000;
  std::vector<double> v(n);
  for (int i = 0; i < n; ++i) v[i] = (i % 7 == 0 ? -1.0 : 1.0) * (0.5 + i);
  parameters(v, 0);
  for (int i = 0; i < n; i += 3) MV::ParLogLin[i] = 1;
  const std::vector<int> codes = MV::ParLogLin;
  std::vector<std::vector<double>> out;
  std::vector<std::vector<int>> logs;
  const int previous = omp_get_max_threads();
  for (int threads : {1, 4}) {
    omp_set_num_threads(threads);
    std::vector<double> x = v;
    int neg = 2;
    MV::ParLogLin = codes;
    testing::internal::CaptureStdout();
    MI::MVOXELLOGEXP(x, 0, neg);
    testing::internal::GetCapturedStdout();
    out.push_back(x);
    logs.push_back(MV::ParLogLin);
  }
  omp_set_num_threads(previous);
  EXPECT_EQ(out[0], out[1]);
  EXPECT_EQ(logs[0], logs[1]);
}

// Helper of the model-norm test: nodes 10, 20, 30 (30 not in use), one
// active constraint 1-2, one inactive and one to the unused node.
void reset_mesh(int loglin);

TEST_F(Steps, ModelNormOfConstraintsAndPriors) {
  add_norm(1);
  add_norm(1);
  add_norm(1);  // used by no term
  for (int loglin : {1, 0}) {
    reset_mesh(loglin);
    MNORM::TNORM norm;
    MVOXELNORMS::MVOXELNORMMODEL(norm);
    const double w = MVC::MVOXELCONSTRAINT(MV::CVMesh[0].Cells[0].Values[0], 10, 20, MV::VoxelNorms[0],
                                           loglin);
    const double d = loglin == 1 ? 100.0 : 0.48045301391820094;
    EXPECT_EQ(norm.NVertical, 1);
    EXPECT_NEAR(norm.Vertical, std::sqrt(d * w), 1e-15 * std::sqrt(d * w));
    EXPECT_EQ(norm.NApriori, 0);
    EXPECT_EQ(norm.Apriori, 0.0);
    EXPECT_EQ(MV::VoxelNormSums.Count, (std::vector<int>{1, 0, 0}));
  }
}

TEST_F(Steps, TotalNormIsTheRmsOverAllTerms) {
  add_norm(1);
  add_norm(1);
  add_norm(1);
  parameters({10, 20, 40}, 1);
  constrain(1, 2, 0.1, 1, 1);
  constrain(2, 3, 0.2, 1, 2);
  auto& p = MV::MVMesh[0].Nodes[2].Par[0];
  p.Std = 0.3;
  p.NormID = 2;
  p.Prior = 30;
  // Two files of one 1D model (norms 1 and 2), a 1D model without data.
  forward_mesh({{{1, 1, 1}, {2, 1, 1}}}, 2);
  data({2, 1}, {100, 50, 10}, {90, 55, 12}, 0.05);
  std::vector<double> cd(3);
  MI::MVOXELMAKEDATACOV(cd);
  MNORM::TNORM norm;
  MVOXELNORMS::MVOXELNORMMODEL(norm);
  MVOXELNORMS::MVOXELNORMDATA(std::span<const double>(&MEMINV::DataTable(1, 2), 3), MEMINV::FwrData, cd, norm,
                              3, 0);
  MNORM::CALCTOTALNORM(norm);

  // The terms computed here.
  const double c1 = 100.0 / (1.0 * 1.0), c2 = 400.0 / (4.0 * 4.0), pr = 100.0 / (12.0 * 12.0);
  const double d1 = 100.0 / 25.0, d2 = 25.0 / 6.25, d3 = 4.0 / 0.25;
  const double total = std::sqrt((c1 + c2 + pr + d1 + d2 + d3) / 6);
  EXPECT_NEAR(norm.Total, total, 1e-14 * total);
  EXPECT_NEAR(norm.Data, std::sqrt((d1 + d2 + d3) / 3), 1e-14);
  EXPECT_EQ(norm.NData, 3);
  EXPECT_EQ(norm.DataSetNorm.size(), 2u);  // grown to the two files
  EXPECT_NEAR(norm.DataSetNorm[1], std::sqrt(d3), 1e-14);
  const auto& m = MV::FVMesh[0].OneDModels;
  EXPECT_EQ(m[0].NData, 3);
  EXPECT_NEAR(m[0].Misfit, std::sqrt((d1 + d2 + d3) / 3), 1e-14);
  EXPECT_EQ(m[1].NData, 0);
  EXPECT_EQ(m[1].Misfit, 0.0);
  // Norm 2 serves a constraint, the prior and a file: one value over its terms.
  EXPECT_EQ(MV::VoxelNormSums.Count, (std::vector<int>{3, 3, 0}));
  EXPECT_NEAR(MV::VoxelNormSums.Sum[1], std::sqrt((c2 + pr + d3) / 3), 1e-14);
  EXPECT_EQ(MV::VoxelNormSums.Sum[2], 0.0);

  // The data side alone (the switch to linear data space) counts its data once.
  const auto before = MV::VoxelNormSums;
  MVOXELNORMS::MVOXELNORMDATA(std::span<const double>(&MEMINV::DataTable(1, 2), 3), MEMINV::FwrData, cd, norm,
                              3, 0);
  EXPECT_EQ(MV::VoxelNormSums.Count, before.Count);
  EXPECT_EQ(MV::VoxelNormSums.Sum, before.Sum);
}

TEST_F(Steps, BlockSplitByColumnsAndTheEqualSplit) {
  // 10 columns of 20 nodes, two parameters per node, all in use.
  MVC::MODELVOXELMESH m;
  m.Connectivity = 1;
  m.Nz = 20;
  m.NPar = 2;
  m.NNodes = m.NNodesInUse = 200;
  m.Nodes.resize(200);
  for (int i = 0; i < 200; ++i) {
    m.Nodes[i].Par.resize(2);
    m.Nodes[i].Par[0].MOldID = 2 * i + 1;
    m.Nodes[i].Par[1].MOldID = 2 * i + 2;
  }
  MV::MVMesh.push_back(m);
  MV::MSpace.NParT = 400;
  const auto e = [](int k) { return 2 * ((k - 1) * 20 + 1); };  // 1-based e(k)
  using Table = std::vector<std::array<int, 2>>;
  Table t;
  MI::MVOXELBLOCKSPLITTER(400, 1, -1, t);
  EXPECT_EQ(t, (Table{{0, 399}}));
  MI::MVOXELBLOCKSPLITTER(400, 4, -1, t);
  EXPECT_EQ(t, (Table{{0, e(3) - 1}, {e(3), e(6) - 1}, {e(6), e(9) - 1}, {e(9), 399}}));
  // A column whose first node is not in use moves the cut.
  MV::MVMesh[0].Nodes[40].Par[1].MOldID = -1;
  MV::MVMesh[0].NNodesInUse = 180;
  MI::MVOXELBLOCKSPLITTER(400, 4, -1, t);
  EXPECT_EQ(t[0], (std::array<int, 2>{0, e(4) - 1}));
  MV::MVMesh[0].Nodes[40].Par[1].MOldID = e(3);
  MV::MVMesh[0].NNodesInUse = 200;

  // Fewer cuts than blocks, fewer nodes in use than blocks: covering tables.
  for (int in_use : {200, 3}) {
    MV::MVMesh[0].NNodesInUse = in_use;
    MI::MVOXELBLOCKSPLITTER(400, 8, -1, t);
    ASSERT_EQ(t.size(), 8u);
    EXPECT_EQ(t.front()[0], 0);
    MSOLVER::detail::check_blocks_cover(400, t);
  }
  EXPECT_EQ(t[0], (std::array<int, 2>{0, 399}));

  // Another row count, or a first mesh that is no grid: the equal split.
  Table core;
  MSOLVER::equal_row_blocks(10, 3, 2, core);
  MI::MVOXELBLOCKSPLITTER(10, 3, 2, t);
  EXPECT_EQ(t, core);
  EXPECT_EQ(t, (Table{{0, 3}, {4, 7}, {8, 9}}));
  MV::MVMesh[0].Connectivity = 0;
  MI::MVOXELBLOCKSPLITTER(400, 3, -1, t);
  EXPECT_EQ(t, (Table{{0, 132}, {133, 265}, {266, 399}}));
  MI::MVOXELBLOCKSPLITTER(400, 1, -1, t);
  EXPECT_EQ(t, (Table{{0, 399}}));
}

void reset_mesh(int loglin) {
  MV::MVMesh.clear();
  MV::CVMesh.clear();
  Steps::parameters({10, 20, 30}, loglin);
  MV::MVMesh[0].Nodes[2].Par[0].MOldID = -1;
  Steps::constrain(1, 2, 0.1);
  Steps::constrain(1, 2, 0.0);
  Steps::constrain(1, 3, 0.1);
}

}  // namespace
