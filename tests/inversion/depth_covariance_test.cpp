// Depth-constraint pseudo-data and the data and a-priori variance vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "inversion/memstd.hpp"
#include "inversion/regularisation_fixture.hpp"
#include "model/meminv.hpp"

namespace {

double sq(double x) { return x * x; }

struct DepthRows : Regularisation {
  // Two type-1 models of three layers, thicknesses 10, 20 and 15, 15 (depths
  // 10, 30 and 15, 30 at boundaries 1, 2 and 3, 4), behind 20 data.
  std::vector<double> model;
  void SetUp() override {
    Regularisation::SetUp();
    make_set({{1, 3}, {1, 3}}, 2);
    model = {100, 100, 100, 10, 20, 100, 100, 100, 15, 15};
    add_data_set(20);
    work_arrays(20);
    for (int i = 1; i <= 20; ++i) MEMINV::DataTable(i, 3) = 0.05;
    mod_.DepthPrior[1] = 30.0;
    mod_.StdDepth[1] = 0.1;
    depth_con(1, 1, 0.2);
    depth_con(3, 1, 0.3);  // the last model's boundary: no partner, no row
  }
  void TearDown() override {
    OrgConValues::DepthRef = 0;
    Regularisation::TearDown();
  }
};

TEST_F(DepthRows, PriorAndLateralRowsInLogDepthSpace) {
  EXPECT_EQ(MMODEL::CALCSNDEPTH(mod_), 1);
  MEMSTD::ADDDEPTHCON2DATA(0, 0);
  ASSERT_GE(MEMINV::NMaxData, 22);  // the work arrays grew for the two rows
  EXPECT_EQ(MEMINV::DataTable(21, 2), 30.0);
  EXPECT_EQ(MEMINV::DataTable(21, 3), 0.1);
  EXPECT_EQ(MEMINV::DataTable(22, 2), 1.0);
  EXPECT_EQ(MEMINV::DataTable(22, 3), 0.2);
  std::vector<double> resp(23, -7.0);
  MEMSTD::ADDDEPTHCON2RESP(resp, model, 0, 0);
  EXPECT_EQ(resp[19], -7.0);
  EXPECT_EQ(resp[20], 30.0);
  EXPECT_DOUBLE_EQ(resp[21], 10.0 / 15.0);
  EXPECT_EQ(resp[22], -7.0);

  std::vector<double> cd(22, -5.0);
  MEMSTD::MAKEDATACOV(cd, 22, 0, 0);
  EXPECT_NEAR(cd[0], 0.0023804, 1e-7);
  EXPECT_NEAR(cd[20], 0.0090840304, 1e-10);
  EXPECT_NEAR(cd[21], 0.03324115, 1e-8);
}

TEST_F(DepthRows, ElevationReferencedAbsoluteDepths) {
  mod_.XYZ[1].ZBelowTop = 5.0;  // model 2 lies 5 m below the highest surface
  mod_.DepthPrior[0] = 12.0;    // prior depth without deviation: used by the lateral row only
  mod_.DepthPrior[3] = 28.0;
  mod_.StdDepth[3] = 0.2;
  MEMSTD::ADDDEPTHCON2DATA(1, 1);
  std::vector<double> resp(23, 0.0);
  MEMSTD::ADDDEPTHCON2RESP(resp, model, 1, 1);
  const double obs[] = {30.0, 33.0, 0.0}, dev[] = {0.1, 0.2, 0.2 * 12.0}, fwd[] = {30.0, 35.0, 10.0 - 20.0};
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(MEMINV::DataTable(21 + r, 2), obs[r]) << r;
    EXPECT_DOUBLE_EQ(MEMINV::DataTable(21 + r, 3), dev[r]) << r;
    EXPECT_EQ(resp[20 + r], fwd[r]) << r;
  }
  // A run without iterations: the lateral row's absolute deviation is its
  // standard deviation, whatever the response.
  NIte = 0;
  std::vector<double> cd(23, 0.0);
  MEMSTD::MAKEDATACOV(cd, 23, 0, 1);
  EXPECT_DOUBLE_EQ(cd[20], sq(0.1 * 30.0));
  EXPECT_DOUBLE_EQ(cd[21], sq(0.2 * 28.0));
  EXPECT_DOUBLE_EQ(cd[22], sq(2.4));
}

TEST_F(DepthRows, LateralRowWithoutPositiveDeviationEndsTheSetUp) {
  EXPECT_EQ(
      fatal_message([] { MEMSTD::ADDDEPTHCON2DATA(1, 0); }),
      "Lateral depth constraint of model 1, boundary 1 has no positive deviation. Fatal ERROR in subroutine "
      "AddDepthCon2Data.");
}

TEST_F(DepthRows, ListedEntryThatTheLookupCannotFind) {
  // A corrupted table: row 1 holds the columns 2, 1, 0 but is marked sorted,
  // so the bisection misses column 0 (lateral 1) that the row listing reports.
  MSMAT::SMATCREATE(mod_.SDepthSP, 4, 3, "SDepthSP");
  for (int k = 1; k <= 3; ++k) depth_con(1, k, 0.1 * k);
  MSMAT::SMATFINALIZE(mod_.SDepthSP);
  MSMAT::SMATSORTCOLINDICES(mod_.SDepthSP);
  std::swap(mod_.SDepthSP.ColIdx[0], mod_.SDepthSP.ColIdx[2]);
  EXPECT_EQ(fatal_message([] { MEMSTD::ADDDEPTHCON2DATA(0, 0); }), "Matrix inconsistency error in emSTD");
}

TEST_F(Regularisation, BoundaryDepthsSkipOneLayerModels) {
  make_set({{1, 2}, {1, 1}, {5, 3}}, 0);  // thk 3 | rho 4 | alt 5, rho 6-8, thk 9-10
  const std::vector<double> m = {1, 1, 4, 1, 0, 1, 1, 1, 2, 3};
  std::vector<double> depths(3, 0.0);
  MEMSTD::CALCDEPTHS(m, depths, 3);
  EXPECT_EQ(depths, (std::vector<double>{4, 2, 5}));
  std::vector<double> resp(2, 9.0);  // no prior depth, no laterals: nothing written
  MEMSTD::ADDDEPTHCON2RESP(resp, m, 0, 0);
  EXPECT_EQ(resp, (std::vector<double>{9.0, 9.0}));
}

TEST_F(Regularisation, DataVariances) {
  make_set({{1, 2}}, 0);
  add_data_set(2);
  work_arrays(2);
  MEMINV::DataTable(1, 2) = 200.0;
  MEMINV::DataTable(1, 3) = 0.05;
  MEMINV::DataTable(2, 2) = 10.0;
  MEMINV::DataTable(2, 3) = 0.0;
  MEMINV::FwrData[0] = 300.0;
  std::vector<double> cd(2);
  MEMSTD::MAKEDATACOV(cd, 2, 0, 7);  // no depth rows: LogDepth is not read
  EXPECT_NEAR(cd[0], sq(std::log(1.05)), 1e-15);
  EXPECT_EQ(cd[1], 0.0);
  NIte = 1;
  MEMSTD::MAKEDATACOV(cd, 2, 1, 0);
  EXPECT_DOUBLE_EQ(cd[0], 100.0);
  NIte = 0;  // without iterations the computed value scales the deviation
  MEMSTD::MAKEDATACOV(cd, 2, 1, 0);
  EXPECT_DOUBLE_EQ(cd[0], 225.0);
  EXPECT_EQ(fatal_message([&] { MEMSTD::MAKEDATACOV(cd, 2, 2, 0); }),
            "LogLin must be 0 or 1.Error in subroutine MakeCov");
  mod_.StdDepth[0] = 0.1;
  mod_.DepthPrior[0] = 5.0;
  EXPECT_EQ(fatal_message([&] { MEMSTD::MAKEDATACOV(cd, 2, 0, 2); }),
            "DLogLin must be 0 or 1.Error in subroutine MakeCov");
}

TEST_F(Regularisation, PriorVariancesAndHeldTimeConstants) {
  const int n = make_set({{111, 2}}, 0);  // rho 1-2, M0 3-4, tau 5-6, C 7-8, thk 9
  mod_.StdPar.assign(n, 0.1);
  mod_.StdPar[1] = -1.0;
  mod_.ParPrior.assign(n, 50.0);
  OrgConValues::NIteTau = 2;
  OrgConValues::NIteC = -1;
  const std::vector<double> model(n, 70.0);
  std::vector<double> cm(n);
  MEMSTD::MAKEPARCOV(cm, model, n, 0, 0);
  EXPECT_NEAR(cm[0], 0.0090840304, 1e-10);
  EXPECT_EQ(cm[1], -1.0);
  EXPECT_NEAR(cm[4], sq(std::log(1.001)), 1e-18);
  EXPECT_NEAR(cm[6], sq(std::log(1.1)), 1e-15);
  EXPECT_TRUE(mod_.TauHeld);
  EXPECT_FALSE(mod_.CHeld);
  MEMSTD::MAKEPARCOV(cm, model, n, 0, 3);  // past NIteTau: its own deviation
  EXPECT_NEAR(cm[4], sq(std::log(1.1)), 1e-15);
  EXPECT_FALSE(mod_.TauHeld);
  MEMSTD::MAKEPARCOV(cm, model, n, 1, 3);
  EXPECT_DOUBLE_EQ(cm[0], 25.0);
  EXPECT_EQ(cm[1], -1.0);

  // Prior focusing divides by the weight of the model's deviation from the prior.
  ASSERT_TRUE(MTMODID::MTMODIDFOCUSINIT(mod_.ID[0], 3));
  mod_.ID[0].FocusPrior = true;
  MEMSTD::MAKEPARCOV(cm, model, n, 0, 3);
  const double v = sq(std::log(1.1));
  EXPECT_DOUBLE_EQ(cm[0], v / MTMODID::MTMODIDFOCW(mod_.ID[0], 50.0, 70.0, 1, v, 0));
  EXPECT_NE(cm[0], v);

  EXPECT_EQ(fatal_message([&] { MEMSTD::MAKEPARCOV(cm, model, n, 2, 0); }), "Error in subroutine MakeParCov");
  EXPECT_NE(log_text().find("LogLin must be 0 or 1\n"), std::string::npos);
  OrgConValues::NIteTau = 0;
  OrgConValues::NIteC = 0;
}

}  // namespace

namespace {

TEST_F(Regularisation, TwoDimensionalDCIPRunScalesTheDataVariances) {
  make_set({{121, 1}}, 0);
  add_data_set(2, MDATA::kDTypeDCIP);
  work_arrays(2);
  MEMINV::DataTable(1, 1) = 0.0;   // DC datum
  MEMINV::DataTable(2, 1) = 1e-3;  // IP gate
  MEMINV::DataTable(1, 3) = MEMINV::DataTable(2, 3) = 0.1;
  MIPSTD::IPFactor = {1.0, 3.0, 1.0, 1.0};
  std::vector<double> cd(2);
  MEMSTD::MAKEDATACOV(cd, 2, 0, 0);
  const double v = std::log(1.1) * std::log(1.1);
  EXPECT_NEAR(cd[0], v, 1e-15);
  EXPECT_NEAR(cd[1], 9.0 * v, 1e-15);
  MNORM::TNORMDCIP norm;  // the data norm of a DC/IP record is split by the masks
  const std::vector<double> obs = {1.0, 1.0}, fwd = {1.0, 2.0};
  MEMSTD::NORMDATA(obs, fwd, cd, norm, 2, 0, &MDATA::Dat);
  EXPECT_EQ(norm.NDataDC, 1);
  EXPECT_EQ(norm.NDataIP, 1);
  EXPECT_NEAR(norm.DataIP, std::sqrt(1.0 / v), 1e-9);
}

}  // namespace
