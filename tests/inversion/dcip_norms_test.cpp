// DC/IP weighting of variances and the DC and IP parts of the misfit norms.
#include "inversion/mipstd_norms.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "electrical/mipstd.hpp"
#include "inversion/regularisation_fixture.hpp"
#include "model/meminv.hpp"

namespace {

using DcIp = Regularisation;

double sq(double x) { return x * x; }

TEST_F(DcIp, DataVariancesAndTheDataNorm) {
  MEMINV::NMaxData = 4;
  MEMINV::MEMINVINITMEMORY();
  const double gate[] = {0.0, 5e-11, 2e-10, 1e-3};  // DC, DC, IP, IP
  for (int d = 1; d <= 4; ++d) MEMINV::DataTable(d, 1) = gate[d - 1];
  MIPSTD::IPFactor = {1.0, 5.0, 1.0, 1.0};
  std::vector<double> cd = {1, 2, 3, 0, 7};  // four data and one depth row
  MIPSTD::MIPRESCALECD(cd, 4, 5);
  EXPECT_EQ(cd, (std::vector<double>{1, 2, 75, 0, 7}));
  EXPECT_EQ(MIPSTD::DCOnes, (std::vector<int>{1, 1, 0, 0}));
  EXPECT_EQ(MIPSTD::IPOnes, (std::vector<int>{0, 0, 1, 1}));

  // With the scaled variances the factors cancel; a zero variance adds nothing
  // but its datum still counts.
  const std::vector<double> obs = {1, 2, 3, 4}, fwd = {2, 4, 2, 9};
  MNORM::TNORMDCIP n;
  MIPSTD::MIPNORMDATA(obs, fwd, cd, n, 4);
  const double sdc = 1.0 / 1 + 4.0 / 2, sip = 1.0 / 3;
  EXPECT_EQ(n.NDataDC, 2);
  EXPECT_EQ(n.NDataIP, 2);
  EXPECT_DOUBLE_EQ(n.DataDC, std::sqrt(sdc / 2));
  EXPECT_DOUBLE_EQ(n.DataIP, std::sqrt(sip / 2));
  EXPECT_DOUBLE_EQ(n.Data, std::sqrt((sdc + sip) / 4));
}

TEST_F(DcIp, PriorDeviationsAndVariancesByParameterKind) {
  make_models({{111, 2}, {111, 1}});  // rho 1-2, IP 3-8, thickness 9 | rho 10, IP 11-13
  mod_.StdPar.assign(13, 0.1);
  MIPSTD::IPOff = true;
  MIPSTD::MIPFIXIPPARAMETERS(13);
  const std::vector<int> ip = {3, 4, 5, 6, 7, 8, 11, 12, 13};
  for (int e = 1; e <= 13; ++e) {
    const bool is_ip = std::find(ip.begin(), ip.end(), e) != ip.end();
    EXPECT_EQ(mod_.StdPar[e - 1], is_ip ? 0.001 : 0.1) << e;
  }
  MIPSTD::IPOff = false;  // a later call restores the saved deviations
  MIPSTD::MIPFIXIPPARAMETERS(13);
  EXPECT_EQ(mod_.StdPar, std::vector<double>(13, 0.1));

  MIPSTD::IPFactor = {1.0, 1.0, 3.0, 5.0};
  std::vector<double> cm(13, 1.0);
  MIPSTD::MIPRESCALECM(cm);
  for (int e = 1; e <= 13; ++e) {
    const bool is_ip = std::find(ip.begin(), ip.end(), e) != ip.end();
    EXPECT_EQ(cm[e - 1], is_ip ? 25.0 : 9.0) << e;
  }
}

TEST_F(DcIp, ModelNormSplitsPriorVerticalAndLateralTerms) {
  make_models({{111, 2}, {111, 2}});  // model 1: rho 1-2, M0 3-4, tau 5-6, C 7-8, thk 9; model 2: 10-18
  mod_.NSModel = 2;
  mod_.ParPrior.assign(18, 10.0);
  mod_.StdPar.assign(18, -1.0);
  mod_.StdPar[0] = 0.1;   // rho 1: DC
  mod_.StdPar[2] = 0.2;   // M0 of layer 1: IP
  mod_.StdPar[8] = 0.05;  // thickness: DC
  mod_.StdPar[4] = 99.0;  // no prior
  MSMAT::SMATCREATE(mod_.SModelSP, 18, 3, "SModelSP");
  mod_.SModelSP.ZeroBased = true;
  int st = 0;
  MSMAT::SMATADD_REAL(mod_.SModelSP, 0.1, 0, 0, st);  // rho 1 - rho 2: DC
  MSMAT::SMATADD_REAL(mod_.SModelSP, 0.3, 1, 0, st);  // rho 2 - M0 1: across blocks, none
  MSMAT::SMATADD_REAL(mod_.SModelSP, 0.2, 2, 0, st);  // M0 1 - M0 2: IP
  MSMAT::SMATADD_REAL(mod_.SModelSP, 0.2, 8, 0, st);  // thickness - next model: none
  MSMAT::SMATADD_REAL(mod_.SModelSP, 0.5, 0, 1, st);  // rho 1 of models 1 and 2: DC
  MSMAT::SMATADD_REAL(mod_.SModelSP, 0.4, 4, 1, st);  // tau 1: IP
  MSMAT::SMATADD_REAL(mod_.SModelSP, 0.3, 8, 1, st);  // thickness: DC
  MSMAT::SMATADD_REAL(mod_.SModelSP, 0.5, 1, 2, st);  // partner past the last model: none
  MSMAT::SMATFINALIZE(mod_.SModelSP);

  std::vector<double> m(18), pr(18), cm(18);
  for (int i = 0; i < 18; ++i) {
    m[i] = std::log(2.0 + i);
    pr[i] = std::log(3.0 + 0.5 * i);
    cm[i] = 0.01 * (i + 1);
  }
  MIPSTD::IPFactor = {1.0, 1.0, 1.0, 2.0};
  MNORM::TNORMDCIP n;
  MIPSTD::MIPNORMMODEL(m, pr, cm, n, 0, false, 0);

  auto M = [&](int i) { return m[i - 1]; };
  auto P = [&](int i) { return pr[i - 1]; };
  auto C = [&](int i) { return cm[i - 1]; };
  auto v = [](double s) { return sq(std::log(1.0 + s)); };
  EXPECT_EQ(n.NAprioriDC, 2);
  EXPECT_DOUBLE_EQ(n.AprioriDC, std::sqrt((sq(P(1) - M(1)) / C(1) + sq(P(9) - M(9)) / C(9)) / 2));
  EXPECT_EQ(n.NAprioriIP, 1);
  EXPECT_DOUBLE_EQ(n.AprioriIP, std::sqrt(sq(P(3) - M(3)) / (C(3) / 4)));
  EXPECT_EQ(n.NVerticalDC, 1);
  EXPECT_DOUBLE_EQ(n.VerticalDC, std::sqrt(sq(M(1) - M(2)) / v(0.1)));
  EXPECT_EQ(n.NVerticalIP, 1);
  EXPECT_DOUBLE_EQ(n.VerticalIP, std::sqrt(sq(M(3) - M(4)) / v(0.2)));
  EXPECT_EQ(n.NHorizontalDC, 2);
  EXPECT_DOUBLE_EQ(n.HorizontalDC, std::sqrt((sq(M(1) - M(10)) / v(0.5) + sq(M(9) - M(18)) / v(0.3)) / 2));
  EXPECT_EQ(n.NHorizontalIP, 1);
  EXPECT_DOUBLE_EQ(n.HorizontalIP, std::sqrt(sq(M(5) - M(14)) / v(0.4)));

  // Differences relative to the prior: a model equal to its prior has no misfit.
  MIPSTD::MIPNORMMODEL(pr, pr, cm, n, 0, true, 0);
  EXPECT_EQ(n.VerticalDC, 0.0);
  EXPECT_EQ(n.HorizontalIP, 0.0);
  EXPECT_EQ(n.AprioriDC, 0.0);
  EXPECT_EQ(n.NHorizontalDC, 2);
}

}  // namespace
