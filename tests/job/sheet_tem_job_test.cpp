// Transient soundings over thin sheets through the input driver and the
// dispatcher: a sheet of negligible conductance leaves the layered host's
// transient, a conductive sheet below the loop raises the response, and the
// thread count changes no value.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "job/mcalcfields.hpp"
#include "sheets/varbasicfunsheetmodeling.hpp"
#include "support/closed_forms.hpp"
#include "support/job_folder.hpp"
#include "support/sounding_files.hpp"

namespace {

namespace cf = closed_forms;
namespace snd = test_support::soundings;

constexpr double kRadius = 50.0;
const std::vector<double> kTimes = snd::log_spaced(1e-5, 3e-3, 6);

// Parameters are positive (they are inverted in log): the loop stands at
// x = y = kAt.
constexpr double kAt = 1000.0;

// The central loop's sounding with the loop at (kAt, kAt).
std::string sounding() {
  std::string s = snd::central_loop_tem(kRadius, kTimes);
  const std::string at = snd::num(kAt) + " " + snd::num(kAt) + " 0 ";
  s.replace(s.find("0 0 0 0 0 0"), 11, at + at);
  return s;
}

// A model line of type 10: one layer of resistivity rho under one sheet of
// 4 x 2 cells of conductance cond, 100 m along strike (x), 60 m down dip from
// its upper edge at depth top, centred below the loop, dip 60 degrees.
std::string sheet_model(double rho, double cond, double top = 40.0) {
  std::string s = "1 1 4 2\n";
  for (double v : {cond, kAt, kAt - 15.0, top, 100.0, 60.0, 360.0, 420.0}) s += " " + snd::num(v) + " 0.5\n";
  return s + " " + snd::num(rho) + " 0.5\n";
}

class SheetTemJob : public test_support::JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    MCALCFIELDS::SheetFreqRespReady = false;
    VARBASICFUNSHEETMODELING::SheetJacobianChains = false;
  }
  void TearDown() override {
    MCALCFIELDS::SheetFreqRespReady = false;
    VARBASICFUNSHEETMODELING::FieldChainsFwd.clear();
    JobFolderTest::TearDown();
  }
  // The forward response of a one-sounding job of model type `type`.
  std::vector<double> run(int type, const std::string& model, int threads = 1) {
    put("a.tem", sounding());
    put("job.mod", "Sheet job\n1 0\n1 " + std::to_string(type) + " a.tem\n0\n" + model);
    input();
    test_support::set_threads(threads);
    MCALCFIELDS::SheetFreqRespReady = false;
    return forward(mod_.ParPrior);
  }
};

TEST_F(SheetTemJob, NegligibleSheetGivesTheHostTransient) {
  const std::vector<double> host = run(1, snd::model({100.0}));
  TearDown();
  SetUp();
  const std::vector<double> sheet = run(10, sheet_model(100.0, 1e-6));
  ASSERT_EQ(sheet.size(), kTimes.size());
  for (std::size_t k = 0; k < kTimes.size(); ++k) {
    const double want = cf::loop_dhz(kTimes[k], kRadius, 0.01);
    EXPECT_NEAR(sheet[k] / host[k], 1.0, 2e-3) << kTimes[k];
    EXPECT_NEAR(sheet[k] / want, 1.0, 2e-3) << kTimes[k];
  }
}

// A conductive sheet below the loop: the response rises over the host's
// transient near the plate's time constant (0.3 ms), the early times stay near
// it, and 1, 2 and 4 threads give the
// same values bit for bit.
TEST_F(SheetTemJob, ConductiveSheetRaisesTheLateTimesOnAnyThreads) {
  const std::vector<double> host = run(1, snd::model({100.0}));
  TearDown();
  SetUp();
  const std::vector<double> one = run(10, sheet_model(100.0, 20.0), 1);
  EXPECT_NEAR(one[0] / host[0], 1.0, 0.05);
  EXPECT_GT(one[3] / host[3], 1.5);  // 0.3 ms, near the plate's time constant
  for (int threads : {2, 4}) {
    TearDown();
    SetUp();
    EXPECT_EQ(run(10, sheet_model(100.0, 20.0), threads), one) << threads;
  }
}

}  // namespace
