// The objective and gradient of the quasi-Newton inversion on a real transient
// sounding: the gradient against central differences of the objective, the
// clamping of a model beyond its bounds, and the fast forward switch of an
// objective call without its iteration.
#include "inversion/mbfgsinv.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/orgconvalues.hpp"
#include "forward/tem/fast_approx_tem.hpp"
#include "inversion/mlbfgs.hpp"
#include "inversion/mmakeg.hpp"
#include "model/meminv.hpp"
#include "sparse/msmat.hpp"
#include "support/job_folder.hpp"

namespace {

namespace O = OrgConValues;

class QuasiNewtonObjective : public test_support::JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    MBFGSINV::reset_for_tests();
    MLBFGS::reset_for_tests();
  }
  void TearDown() override {
    MSMAT::SMATDESTROY(MMAKEG::G);
    MBFGSINV::reset_for_tests();
    MLBFGS::reset_for_tests();
    FASTAPPROXTEM::FAITable = FASTAPPROXTEM::TFAITABLE{};
    JobFolderTest::TearDown();
  }
  // Sounding 1 of the laterally constrained example alone, a three-layer model
  // with priors on every parameter and vertical constraints.
  // std1 and std5 are the a-priori deviations of the first resistivity and the
  // last thickness.
  void sounding1(const std::string& std1 = "0.5", const std::string& std5 = "0.5") {
    std::ifstream in(std::filesystem::path(TERRASOND_SOURCE_DIR) / "examples" / "tem-lci" / "sounding1.tem");
    std::stringstream text;
    text << in.rdbuf();
    put("sounding1.tem", text.str());
    put("job.mod", "Sounding 1\n1 1\n1 1 sounding1.tem\n10\n3 0 0 0\n 80 " + std1 +
                       " 1.5\n 20 0.5 1.5\n 200 0.5\n 25 0.5 1.5\n 35 " + std5 + "\n -1 -1\n -1 -1\n");
    input();
  }
  // Soundings 1 and 2 as models of type 5 (transmitter altitude first) 10 m
  // apart in elevation, each altitude with a prior.
  void two_with_altitudes() {
    for (const char* f : {"sounding1.tem", "sounding2.tem"}) {
      std::ifstream in(std::filesystem::path(TERRASOND_SOURCE_DIR) / "examples" / "tem-lci" / f);
      std::stringstream text;
      text << in.rdbuf();
      put(f, text.str());
    }
    const std::string model =
        " 2 0.5 1.5\n 80 0.5 1.5\n 20 0.5 1.5\n 200 0.5\n 25 0.5 1.5\n 35 0.5\n -1 -1\n -1 -1\n";
    put("job.mod", "Two soundings\n2 1\n1 5 sounding1.tem\n2 5 sounding2.tem\n10\n3 0 0 0\n" + model +
                       "3 50 0 10\n" + model);
    input();
  }
};

// Central differences of J (step 1e-4 in ln m) at x0 against the gradient there.
std::vector<double> gradient_and_differences(const std::vector<double>& x0, std::vector<double>& fd) {
  std::vector<double> x = x0;
  MBFGSINV::BFGSFORWARDINTERFACE(x, 5);
  std::vector<double> g(x0.size());
  MBFGSINV::BFGSGRADIENTINTERFACE(1.0, x, g, 5);
  EXPECT_FALSE(MMAKEG::G.Transposed);
  const double h = 1e-4;
  fd.assign(x0.size(), 0.0);
  for (std::size_t i = 0; i < x0.size(); ++i) {
    std::vector<double> xp = x0, xm = x0;
    xp[i] += h;
    xm[i] -= h;
    fd[i] = (MBFGSINV::BFGSFORWARDINTERFACE(xp, 5) - MBFGSINV::BFGSFORWARDINTERFACE(xm, 5)) / (2 * h);
  }
  return g;
}

// Observed data set to the response of x0: the data term and its first
// derivative vanish there, and J near x0 is the prior and constraint terms.
// Returns the gradient at x0 and the central differences of J in fd.
std::vector<double> model_terms_only(const std::vector<double>& x0, std::vector<double>& fd) {
  std::vector<double> x = x0;
  MBFGSINV::BFGSFORWARDINTERFACE(x, 5);
  for (int i = 1; i <= MBFGSINV::State().DataCount; ++i)
    MEMINV::DataTable(i, 2) = MEMINV::FwrData[static_cast<std::size_t>(i - 1)];
  return gradient_and_differences(x0, fd);
}

const std::vector<double> kAway{std::log(120.0), std::log(12.0), std::log(250.0), std::log(18.0),
                                std::log(45.0)};

TEST_F(QuasiNewtonObjective, GradientOfTheModelTermsIsExact) {
  O::LogModel = 0;
  // A prior of 1 % (variance ln(1.01)^2 = 1e-4) counts in the norm and so in the gradient.
  sounding1("0.01");
  std::vector<double> x = MBFGSINV::prepare_objective();
  ASSERT_EQ(x.size(), 5u);
  std::vector<double> fd;
  const std::vector<double> g = model_terms_only(kAway, fd);
  const auto& s = MBFGSINV::State();
  EXPECT_GT(s.BFGSNorm->NApriori, 0);
  EXPECT_GT(s.BFGSNorm->NVertical, 0);
  for (std::size_t i = 0; i < g.size(); ++i)
    // The vanished data term still curves J by h^2 sum G^2 / Cd between the
    // difference points: 1e-4 relative, where a wrong factor is 10 % or more.
    EXPECT_NEAR(g[i], fd[i], 1e-4 * std::abs(fd[i])) << "parameter " << i + 1;
}

TEST_F(QuasiNewtonObjective, GradientOfTheModelTermsWithElevationReferencedAltitudes) {
  O::LogModel = 0;
  O::AltRef = 1;
  two_with_altitudes();
  std::vector<double> x = MBFGSINV::prepare_objective();
  ASSERT_EQ(x.size(), 12u);
  std::vector<double> away = x;
  for (std::size_t i = 0; i < away.size(); ++i) away[i] += 0.05 * (1.0 + double(i % 3));
  std::vector<double> fd;
  const std::vector<double> g = model_terms_only(away, fd);
  // The altitude of the higher model is compared with its prior shifted by the
  // 10 m of elevation: its terms carry d ln(m + 10) / d ln m.
  for (std::size_t i = 0; i < g.size(); ++i)
    EXPECT_NEAR(g[i], fd[i], 1e-4 * std::abs(fd[i])) << "parameter " << i + 1;
  EXPECT_NE(g[6], 0.0);
}

TEST_F(QuasiNewtonObjective, FixedParameterDoesNotMove) {
  sounding1("0.5", "0.001");
  MBFGSINV::prepare_objective();
  std::vector<double> x = kAway, g(5);
  MBFGSINV::BFGSFORWARDINTERFACE(x, 5);
  MBFGSINV::BFGSGRADIENTINTERFACE(1.0, x, g, 5);
  EXPECT_EQ(g[4], 0.0);
  for (int i = 0; i < 4; ++i) EXPECT_NE(g[static_cast<std::size_t>(i)], 0.0);
}

TEST_F(QuasiNewtonObjective, GradientWithTheDataTerm) {
  O::LogModel = 0;
  sounding1();
  MBFGSINV::prepare_objective();
  std::vector<double> fd;
  const std::vector<double> g = gradient_and_differences(kAway, fd);
  // The data term comes from the Jacobian's one-sided differences (2 % steps):
  // about 1 % from the derivative, while a wrong factor or chain rule is a
  // factor of two or more.
  for (std::size_t i = 0; i < g.size(); ++i) EXPECT_NEAR(g[i] / fd[i], 1.0, 0.04) << "parameter " << i + 1;
}

TEST_F(QuasiNewtonObjective, ClampedModelAndFastForwardWithoutIteration) {
  sounding1();
  std::vector<double> x = MBFGSINV::prepare_objective();
  // A first resistivity far above MaxRes comes back at the bound, with J of the bound.
  std::vector<double> beyond = x;
  beyond[0] = std::log(1e9);
  const double Jb = MBFGSINV::BFGSFORWARDINTERFACE(beyond, 5);
  EXPECT_NEAR(std::exp(beyond[0]), O::MaxRes, 1e-9 * O::MaxRes);
  std::vector<double> at = beyond;
  EXPECT_EQ(MBFGSINV::BFGSFORWARDINTERFACE(at, 5), Jb);

  // With NApproxFor 2 an objective call without its iteration counts as 0 and
  // turns the fast forward on; one of iteration 2 does not (this in-loop
  // sounding takes the ordinary transform either way).
  O::NApproxFor = 2;
  MBFGSINV::State().FastForward = false;
  MBFGSINV::BFGSFORWARDINTERFACE(x, 2);
  EXPECT_FALSE(MBFGSINV::State().FastForward);
  MBFGSINV::BFGSFORWARDINTERFACE(x, std::nullopt);
  EXPECT_TRUE(MBFGSINV::State().FastForward);
}

}  // namespace
