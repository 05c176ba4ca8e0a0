// The Metropolis sampler: its generator, normal deviates, proposal matrices and
// proposers, the sample file, and chains on a linear-Gaussian problem whose
// posterior is known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/orgconvalues.hpp"
#include "driver/run_flags.hpp"
#include "driver/units.hpp"
#include "inversion/calcmodelanalysis.hpp"
#include "inversion/minvers_analysis.hpp"
#include "inversion/mmcmc.hpp"
#include "inversion/mrandom.hpp"
#include "inversion/msaveoutput.hpp"
#include "inversion/posterior_fixture.hpp"
#include "numerics/blas_lapack.hpp"
#include "support/fatal_message.hpp"
#include "support/log_file.hpp"
#include "support/threads.hpp"

namespace {

namespace O = OrgConValues;
namespace fs = std::filesystem;

TEST(McmcGenerator, SeededValuesAndNormalMoments) {
  MRANDOM::TUNIFORM a(1, 1), b(1, 1);
  EXPECT_EQ(a.next_z(), 2147482884);
  EXPECT_EQ(a.next_z(), 2092764894);
  EXPECT_EQ(a.next_z(), 1390461064);
  EXPECT_EQ(b.uniform(), 0.9999996838159734);
  EXPECT_EQ(b.uniform(), 0.9745196331451502);
  EXPECT_EQ(b.uniform(), 0.6474839146417253);

  MRANDOM::TUNIFORM g(20261219, 77);
  constexpr int kN = 1000000;
  double s = 0, s2 = 0;
  for (int i = 0; i < kN; ++i) {
    const double x = MRANDOM::RANDOM_NORMAL(g);
    s += x;
    s2 += x * x;
  }
  const double mean = s / kN, var = s2 / kN - mean * mean;
  EXPECT_NEAR(mean, 0.0, 0.005);  // 5 standard errors
  EXPECT_NEAR(var, 1.0, 0.01);    // 7 standard errors
}

TEST(McmcMatrices, CholeskyAndRelativeWeights) {
  std::vector<double> a(1);
  EXPECT_TRUE(MMCMC::CHOLDC(1, std::vector<double>{4.0}, a));
  EXPECT_EQ(a[0], 2.0);
  std::vector<double> l(4);
  EXPECT_TRUE(MMCMC::CHOLDC(2, std::vector<double>{4, 2, 2, 3}, l));
  EXPECT_DOUBLE_EQ(l[0], 2.0);
  EXPECT_DOUBLE_EQ(l[1], 1.0);
  EXPECT_EQ(l[2], 0.0);
  EXPECT_DOUBLE_EQ(l[3], std::sqrt(2.0));
  EXPECT_FALSE(MMCMC::CHOLDC(2, std::vector<double>{1, 2, 2, 1}, l));
  EXPECT_FALSE(MMCMC::CHOLDC(1, std::vector<double>{0.0}, a));

  O::MCMCMaxRelWeight = 5.0;
  struct Case {
    std::vector<double> var, weights;
  } cases[] = {{{4, 16, 400}, {1, 2, 5}}, {{4, 0, 9}, {5, 5, 5}}, {{1e16, 4e14, 1e18}, {5, 2, 5}}};
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.var.size());
    std::vector<double> C(n * n, 0.3), W(n * n, -1.0);
    for (int j = 0; j < n; ++j) C[j * (n + 1)] = c.var[j];
    MMCMC::DIAGMATFAC(n, C, W);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        EXPECT_DOUBLE_EQ(W[i + n * j], i == j ? c.weights[i] : 0.0) << i << " " << j;
  }
}

// Laterally coupled models: a normal matrix whose inverse's band (what the
// analysis stores) is not positive definite. The factor of the whole inverse
// comes from the normal matrix: F·Fᵀ = N⁻¹, F upper triangular.
TEST(McmcMatrices, CovarianceFactorFromTheNormalMatrixWhereTheBandFails) {
  const int n = 5;
  std::vector<double> N(n * n, 0.0);
  for (int i = 0; i < n; ++i) {
    N[i * (n + 1)] = 1.0;
    if (i + 1 < n) N[i + 1 + n * i] = N[i + n * (i + 1)] = -0.48;
  }
  std::vector<double> C = N, work(n * n);
  int info = 0, nn = n;
  dpotrf_("L", &nn, C.data(), &nn, &info, 1);
  ASSERT_EQ(info, 0);
  dpotri_("L", &nn, C.data(), &nn, &info, 1);
  ASSERT_EQ(info, 0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < j; ++i) C[i + n * j] = C[j + n * i];
  std::vector<double> band(n * n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = std::max(0, j - 1); i <= std::min(n - 1, j + 1); ++i) band[i + n * j] = C[i + n * j];
  EXPECT_FALSE(MMCMC::CHOLDC(n, band, work));

  std::vector<double> F(n * n, -1.0);
  ASSERT_TRUE(MMCMC::COVFACTOR(n, N, F));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      if (i > j) { EXPECT_EQ(F[i + n * j], 0.0) << i << " " << j; }
      double ff = 0.0;
      for (int k = 0; k < n; ++k) ff += F[i + n * k] * F[j + n * k];
      EXPECT_NEAR(ff, C[i + n * j], 1e-12 * C[0]) << i << " " << j;
    }
  EXPECT_FALSE(MMCMC::COVFACTOR(2, std::vector<double>{1, 2, 2, 1}, F));
}

TEST(McmcFile, RowsOfUpTo200ValuesPerLine) {
  const fs::path dir = make_scratch_dir("mcmc_file");
  const int unit = 41;
  ASSERT_TRUE(units::open(unit, (dir / "rows.mcmc").string()));
  // Two rows of three values (column-major), then one row of 201.
  MMCMC::WRITETOMCMCFILE(unit, std::vector<double>{12.5, -0.00123, 3e10, 7, 0.85, 1.0}, 2, 3);
  std::vector<double> wide(201);
  for (int j = 0; j < 201; ++j) wide[j] = j + 1;
  MMCMC::WRITETOMCMCFILE(unit, wide, 1, 201);
  ASSERT_TRUE(units::close(unit));
  const std::vector<std::string> lines = test_support::lines(slurp(dir / "rows.mcmc"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "            1.2500E+01  3.0000E+10  8.5000E-01");
  EXPECT_EQ(lines[1], "           -1.2300E-03  7.0000E+00  1.0000E+00");
  EXPECT_EQ(lines[2].size(), 10u + 200u * 12u);
  EXPECT_EQ(lines[2].substr(0, 22), "            1.0000E+00");
  EXPECT_EQ(lines[3], "  2.0100E+02");
  fs::remove_all(dir);
}

// The linear-Gaussian problem: one model of type 1 with 2 layers (ρ1, ρ2, h1),
// d = G·m, observed (20.2, 23.7, 13.1, 17.75) with relative STD 0.05, prior
// (12, 18, 6) with relative STD 0.2, linear data and model spaces.
constexpr double kG[4][3] = {{1, 0.5, 0}, {0.3, 1, 0.2}, {0, 0.4, 1}, {0.5, 0.5, 0.5}};
constexpr double kObs[4] = {20.2, 23.7, 13.1, 17.75};
constexpr double kPrior[3] = {12, 18, 6};
constexpr double kMean[3] = {11.0385, 18.8215, 5.6853}, kStd[3] = {1.0944, 1.2487, 0.7043};

void linear_forward(std::span<double> Fwr, std::span<const double> x, int&, int, int, int, int, int, int&,
                    bool, bool, bool) {
  for (std::size_t j = 0; j < Fwr.size(); ++j) Fwr[j] = kG[j][0] * x[0] + kG[j][1] * x[1] + kG[j][2] * x[2];
}

void exact_makeg(MMAKEG::TDENSEJACOBIAN, std::span<const double>, std::span<const double>, std::span<double>,
                 std::span<const double>, int, int, int, int, bool, int NRows, int NPar, bool&, bool, bool,
                 int, bool&) {
  std::vector<double> g(static_cast<std::size_t>(NRows) * NPar);
  for (int r = 0; r < NRows; ++r)
    for (int c = 0; c < NPar; ++c) g[r + NRows * c] = kG[r][c];
  MSMAT::SMATTOSPARSE(MMAKEG::G, g.data(), NRows, NPar, NRows, false, "G");
}

struct Chain : Posterior {
  fs::path dir;
  std::vector<double> Cd, Cm, Prior, Model, Fwr;
  std::vector<int> blocks{1, 4, 5, 4, 5, 4};

  void SetUp() override {
    Posterior::SetUp();
    MERROR::install_throwing_handler();
    models({{1, 2, 4}}, 0);
    MDATA::Dat.SetModel(1, 1) = 1;
    MDATA::Dat.SetModel(2, 1) = 1;
    build();
    set_B(reference_B({}));
    couple();
    work_arrays(4);
    for (int p = 0; p < 3; ++p) {
      mod_.ParPrior[p] = kPrior[p];
      mod_.StdPar[p] = 0.2;
    }
    Cd.resize(4);
    for (int i = 0; i < 4; ++i) {
      MEMINV::DataTable(i + 1, 2) = kObs[i];
      MEMINV::DataTable(i + 1, 3) = 0.05;
      Cd[i] = std::pow(0.05 * kObs[i], 2);
    }
    Prior.assign(kPrior, kPrior + 3);
    Cm.resize(3);
    for (int p = 0; p < 3; ++p) Cm[p] = std::pow(0.2 * kPrior[p], 2);
    Model.assign(kMean, kMean + 3);
    Fwr.assign(4, 0.0);
    int n = 4, flag = 1;
    linear_forward(Fwr, Model, n, 3, 1, 1, 1, -1, flag, false, false, false);
    NIte = 10;  // the data variances from the observed values
    O::LogData = O::LogModel = 1;
    O::LogDepth = O::DepthRef = O::AltRef = O::ReUseG = 0;
    O::CalcAnalysis = 1;
    O::CoupledAnalysisType = 0;
    O::MCMCStepFactor = 1.0;
    O::MCMCMaxRelWeight = 5.0;
    O::MCMCNoUpdateProps = 1000;
    O::MCMCNoProps = 10000;
    dir = make_scratch_dir("mcmc_chain");
    mod_.ModelFile = (dir / "job.mod").string();
    mod_.ModelFile.resize(256, ' ');
  }
  void TearDown() override {
    O::CalcAnalysis = O::OutputCov = O::CoupledAnalysisType = O::ReUseG = 0;
    O::MCMCType = 0;
    NIte = 0;
    MSAVEOUTPUT::AnaC.reset();
    MSAVEOUTPUT::AnaUC.reset();
    MSMAT::SMATDESTROY(MINVERS::spNormal);
    fs::remove_all(dir);
    MERROR::set_test_handler(nullptr);
    Posterior::TearDown();
  }

  // Runs a chain of `type` from `start` with seeds (s1, s2); the rows of the
  // sample file.
  std::vector<std::vector<double>> run(int type, int props, std::uint64_t s1 = 1234, std::uint64_t s2 = 5678,
                                       MMCMC::TCHAINCALLS calls = {}) {
    O::MCMCType = type;
    O::MCMCNoProps = props;
    MRANDOM::TUNIFORM rng(s1, s2);
    if (calls.Calc == nullptr) calls.Calc = linear_forward;
    calls.MakeG = exact_makeg;
    if (calls.Rng == nullptr) calls.Rng = &rng;
    MMCMC::DOMCMC(Model, Prior, Cm, 3, Cd, 4, 0, blocks, 1, Fwr, calls);
    std::vector<std::vector<double>> rows;
    std::istringstream in(slurp(dir / "job.mcmc"));
    for (std::string l; std::getline(in, l);) {
      std::istringstream w(l);
      std::vector<double> v;
      for (double x; w >> x;) v.push_back(x);
      rows.push_back(v);
    }
    return rows;
  }
  std::string sample_text() const { return slurp(dir / "job.mcmc"); }
};

// Started at the posterior mean, step factor 1. The covariance proposer of
// type 2 steps by about a tenth of a posterior deviation (its weights lie
// within ±0.16), so its chain decorrelates a hundred times slower than the
// others and runs three times as long for the same accuracy.
TEST_F(Chain, LinearGaussianPosteriorMoments) {
  for (int type : {1, 2, 4}) {
    SCOPED_TRACE(type);
    Model.assign(kMean, kMean + 3);
    const int props = type == 2 ? 300000 : 100000;
    const auto rows = run(type, props);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(props - 1));
    for (const auto& r : rows) ASSERT_EQ(r.size(), 5u) << sample_text().substr(0, 300);
    for (int p = 0; p < 3; ++p) {
      double s = 0, s2 = 0;
      for (const auto& r : rows) {
        s += r[p];
        s2 += r[p] * r[p];
      }
      const double mean = s / rows.size(), sd = std::sqrt(s2 / rows.size() - mean * mean);
      EXPECT_NEAR(mean, kMean[p], 0.15 * kStd[p]) << p;
      EXPECT_NEAR(sd, kStd[p], 0.05 * kStd[p]) << p;
    }
  }
}

TEST_F(Chain, SampleFileAndLogLines) {
  auto rows = run(1, 10000);
  EXPECT_EQ(rows.size(), 9999u);
  EXPECT_EQ(rows[0].size(), 5u);
  std::string log = log_text();
  EXPECT_NE(log.find("-> Starting MCMC analysis\n"), std::string::npos);
  EXPECT_NE(log.find("   No proposals    9900\n      Accept rate"), std::string::npos) << log;
  EXPECT_NE(log.find("   MCMC analysis done\n      Accepted proposes  :"), std::string::npos);
  EXPECT_EQ(log.find("Updating proposer"), std::string::npos);

  // One proposal asked for: none made, an empty file, the rate 0.00.
  rows = run(1, 1);
  EXPECT_TRUE(rows.empty());
  EXPECT_TRUE(sample_text().empty());
  EXPECT_NE(log_text().find("   MCMC analysis done\n      Accepted proposes  :      0.00 %\n\n"),
            std::string::npos);
}

TEST_F(Chain, BurnInEndsAtOnceOrNever) {
  // Deviations a hundred times larger: every norm is far below 1.5.
  for (double& c : Cd) c *= 1e4;
  for (double& c : Cm) c *= 1e4;
  run(6, 50);
  std::string log = log_text();
  EXPECT_NE(log.find("   Done burn-in after       1 iterations\n"), std::string::npos) << log;
  EXPECT_NE(log.find("   Burn in took       0 iterations\n"), std::string::npos);
  EXPECT_EQ(O::MCMCStepFactor, 1.0);

  // Data deviations a thousand times smaller: the norm never falls below 1.5,
  // the chain samples nothing and the run ends on it.
  for (double& c : Cd) c *= 1e-10;
  O::MCMCStepFactor = 0.1;
  EXPECT_EQ(test_support::fatal_message([&] { run(6, 50); }),
            "Burn in was not completed within 10000 iterations and execution stopped");
  EXPECT_TRUE(sample_text().empty());
  log = log_text();
  EXPECT_NE(log.find("   No proposals during burnIn    100\n      OldNorm%Total = "), std::string::npos);
  EXPECT_NE(log.find("   No proposals during burnIn  10000\n"), std::string::npos);
  EXPECT_EQ(log.find("   No proposals during burnIn  10100"), std::string::npos);
  EXPECT_NE(log.find("   Burn in was not completed within 10000 iterations and execution stopped\n"),
            std::string::npos);
  EXPECT_EQ(O::MCMCStepFactor, 1.0);
}

// A forward that ignores the model and no priors: every norm equals the
// chain's starting norm, so every proposal passes without a draw (only the
// proposer's draws advance the generator); out of bounds, a proposal fails,
// the first one too.
void constant_forward(std::span<double> Fwr, std::span<const double>, int&, int, int, int, int, int, int&,
                      bool, bool, bool) {
  std::fill(Fwr.begin(), Fwr.end(), 16.0);
}

TEST_F(Chain, EqualNormsPassWithoutADrawAndOutOfBoundsProposalsNever) {
  for (int p = 0; p < 3; ++p) mod_.StdPar[p] = -1.0;
  std::fill(Cm.begin(), Cm.end(), -1.0);
  MRANDOM::TUNIFORM rng(99, 98), ref(99, 98);
  MMCMC::TCHAINCALLS calls;
  calls.Calc = constant_forward;
  calls.Rng = &rng;
  O::MCMCStepFactor = 0.1;  // small steps: no proposal meets a bound
  const auto rows = run(1, 500, 0, 0, calls);
  ASSERT_EQ(rows.size(), 499u);
  for (int i = 0; i < 499 * 3; ++i) ref.uniform();  // three proposer draws per proposal
  EXPECT_EQ(rng.next_z(), ref.next_z());
  EXPECT_NE(log_text().find("Accepted proposes  :    100.00 %"), std::string::npos);

  // A step far beyond the bounds: every proposal is refused, so every row is
  // the starting model.
  O::MCMCStepFactor = 1e6;
  Model.assign(kMean, kMean + 3);
  const auto far = run(1, 20, 0, 0, calls);
  ASSERT_EQ(far.size(), 19u);
  for (const auto& r : far)
    for (int p = 0; p < 3; ++p) EXPECT_NEAR(r[p], kMean[p], 1e-4 * kMean[p]) << p;
  EXPECT_NE(log_text().find("Accepted proposes  :      0.00 %"), std::string::npos);
}

TEST_F(Chain, FixedParametersStayAndThreadsDoNotMatter) {
  mod_.StdPar = {0.001, 0.001, 0.001};
  std::vector<double> L = {1, 0.2, 0.1, 0, 1, 0.3, 0, 0, 1}, W = {2, 0, 0, 0, 3, 0, 0, 0, 4}, out(3);
  MRANDOM::TUNIFORM g(5, 6);
  const std::vector<double> m = {1.5, 2.5, 3.5};
  MMCMC::UNIFORMPROPOSER(out, m, 3, g);
  EXPECT_EQ(out, m);
  MMCMC::UNIFORMPROPOSER2(out, m, W, 3, g);
  EXPECT_EQ(out, m);
  MMCMC::COVPROPOSER(out, m, 3, L, g);
  EXPECT_EQ(out, m);
  MMCMC::COVPROPOSER2(out, m, 3, L, g);
  EXPECT_EQ(out, m);
  // −1 is free; a large step factor cuts the correlated steps at the bound.
  mod_.StdPar = {0.001, -1.0, 0.5};
  O::MCMCStepFactor = 1e6;
  MMCMC::UNIFORMPROPOSER(out, m, 3, g);
  EXPECT_EQ(out[0], m[0]);
  EXPECT_NE(out[1], m[1]);
  MMCMC::COVPROPOSER2(out, m, 3, L, g);
  EXPECT_EQ(std::abs(out[1] - m[1]), 5.0);
  EXPECT_EQ(std::abs(out[2] - m[2]), 5.0);

  mod_.StdPar = {0.2, 0.2, 0.2};
  O::MCMCStepFactor = 1.0;
  test_support::set_threads(1);
  Model.assign(kMean, kMean + 3);
  run(1, 300);
  const std::string one = sample_text();
  test_support::set_threads(4);
  Model.assign(kMean, kMean + 3);
  run(1, 300);
  EXPECT_EQ(sample_text(), one);
  test_support::set_threads(1);
}

}  // namespace
