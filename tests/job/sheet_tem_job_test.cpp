// Transient soundings over thin sheets through the input driver and the
// dispatcher: a sheet of negligible conductance leaves the layered host's
// transient, a conductive sheet below the loop raises the response, and the
// thread count changes no value.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/orgconvalues.hpp"
#include "forward/tem/calctem.hpp"
#include "forward/transforms/cosine_sine.hpp"
#include "forward/transforms/frequency_to_time.hpp"
#include "job/mcalcfields.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "sheets/calctemsheets.hpp"
#include "sheets/initfrequencysheetresponse.hpp"
#include "sheets/initfrequencysheetsampling.hpp"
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
  // The initiation writes its frequency list into the working directory: the
  // job folder while the test runs.
  void SetUp() override {
    JobFolderTest::SetUp();
    MCALCFIELDS::SheetFreqRespReady = false;
    VARBASICFUNSHEETMODELING::SheetJacobianChains = false;
    home_ = std::filesystem::current_path();
    std::filesystem::current_path(path("."));
  }
  void TearDown() override {
    std::filesystem::current_path(home_);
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

 private:
  std::filesystem::path home_;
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

// Variable background: the model of type 1 under the run's sheet block (type
// 1001); a sheet of 1e-6 S adds nothing the plain job does not have.
TEST_F(SheetTemJob, VariableBackgroundWithANegligibleSheetIsThePlainJob) {
  const std::vector<double> plain = run(1, snd::model({100.0}));
  TearDown();
  SetUp();
  std::string block = sheet_model(100.0, 1e-6);
  block = block.substr(0, block.rfind(" 100 0.5\n"));  // the sheet line and parameters alone
  const std::vector<double> sheet = run(1001, block + snd::model({100.0}));
  ASSERT_EQ(sheet.size(), plain.size());
  for (std::size_t k = 0; k < plain.size(); ++k) EXPECT_NEAR(sheet[k] / plain[k], 1.0, 1e-6) << kTimes[k];
}

// A conductive sheet below the loop: the response rises over the host's
// transient near the plate's time constant (0.3 ms), the early times stay near
// it, and 1, 2, 3 and 4 threads give the same values bit for bit.
TEST_F(SheetTemJob, ConductiveSheetRaisesTheLateTimesOnAnyThreads) {
  const std::vector<double> host = run(1, snd::model({100.0}));
  TearDown();
  SetUp();
  const std::vector<double> one = run(10, sheet_model(100.0, 20.0), 1);
  EXPECT_NEAR(one[0] / host[0], 1.0, 0.05);
  EXPECT_GT(one[3] / host[3], 1.5);  // 0.3 ms, near the plate's time constant
  for (int threads : {2, 3, 4}) {
    TearDown();
    SetUp();
    EXPECT_EQ(run(10, sheet_model(100.0, 20.0), threads), one) << threads;
  }
}

// An inversion step that raises a dipping plate into the overburden (here
// written as two layers of 100 ohm-m over 500 ohm-m: the interface at 30 m) is
// limited at the interface in the trial vector itself, so that the vector
// holds the model the forward computes; a step below it is left alone.
TEST_F(SheetTemJob, TrialStepAboveTheInterfaceIsLimitedInTheVector) {
  std::string model = "3 1 4 2\n";
  for (double v : {20.0, kAt, kAt - 15.0, 40.0, 100.0, 60.0, 360.0, 420.0, 100.0, 100.0, 500.0, 10.0, 20.0})
    model += " " + snd::num(v) + " 0.5\n";
  put("a.tem", sounding());
  put("job.mod", "Sheet job\n1 0\n1 10 a.tem\n0\n" + model + " -1 -1\n -1 -1\n");
  input();
  std::vector<double> g = mod_.ParPrior;
  g[3] = 12.5;
  testing::internal::CaptureStdout();
  INITFREQUENCYSHEETRESPONSE::keep_trial_sheets_in_basement(g);
  const std::string out = testing::internal::GetCapturedStdout();
  std::vector<double> want = mod_.ParPrior;
  want[3] = 30;
  EXPECT_EQ(g, want);
  EXPECT_NE(out.find("Sheet # 1 of model # 1: the step to top depth 12.5 m reaches above the first interface "
                     "(depth 30 m): limited at top depth 30 m"),
            std::string::npos)
      << out;
  g[3] = 31;
  want[3] = 31;
  INITFREQUENCYSHEETRESPONSE::keep_trial_sheets_in_basement(g);
  EXPECT_EQ(g, want);
}

// ---- the transform of a cached spectrum ------------------------------------------

// Every component of every data set: i (f/f0)/(1 + i f/f0), f0 = 1 kHz.
std::complex<double> analytic(double f) {
  return std::complex<double>(0, f / 1e3) / std::complex<double>(1, f / 1e3);
}

class SheetTransform : public SheetTemJob {
 protected:
  // A sheet job of one set: waveform `wtype`, the gates with filter sets
  // `filters` (1-based; none when empty: two sets of one low-pass each).
  void load(int wtype, const std::vector<int>& filters) {
    std::string s = "Analytic\n12 3\n0 0 0 0 0 0\n20\n1 1 1\n" + std::to_string(wtype) + " 0\n";
    s += filters.empty() ? "0\n" : "1 0 1.0\n1 1 3e5\n0\n";
    for (std::size_t k = 0; k < kGates.size(); ++k)
      s += snd::num(kGates[k]) + " 1e-3 0.05 0 " + (filters.empty() ? "0" : "1") + "\n";
    put("a.tem", s);
    put("job.mod", "Analytic job\n1 0\n1 10 a.tem\n0\n" + sheet_model(100.0, 1.0));
    input();
    // A file holds one filter set: the second (a 20 kHz low-pass) is added here.
    if (!filters.empty()) {
      MDATA::TFILTERSET& fs = MDATA::Dat.FilterSet[0];
      fs.Filters.push_back(fs.Filters[0]);
      fs.Filters[1].LowPassFreq[0] = 2e4;
      fs.LPFiltersFG.emplace_back();
      fs.HPFiltersFG.emplace_back();
      fs.NFilters = 2;
      const int first = MDATA::Dat.DataSet[0].IDataFirst;
      for (std::size_t k = 0; k < filters.size(); ++k)
        MEMINV::DataTable(first + static_cast<int>(k), 5) = filters[k];
    }
    CSFilterDensity() = OrgConValues::FDenseCSHigh;
    std::vector<VARBASICFUNSHEETMODELING::TFIELDCHAIN>& chains = VARBASICFUNSHEETMODELING::FieldChainsFwd;
    VARBASICFUNSHEETMODELING::TCOUPLINGCHAIN coupling;
    INITFREQUENCYSHEETRESPONSE::INITIATEFREQURESPSHEET(
        1, 1, 1, mod_.NParT, mod_.ParPrior, OrgConValues::FDenseCSHigh, chains, coupling,
        [](double f, int, int, INITFREQUENCYSHEETRESPONSE::TFIELDALLREC& F) {
          for (int c = 1; c <= 6; ++c) F(1, c) = analytic(f);
        });
  }
  std::vector<double> sheet_values() {
    std::vector<double> out(kGates.size(), 0.0);
    int flag = 0;
    CALCFIELDSTEMSHEETS::CALCTEMSHEETS(out, {}, static_cast<int>(out.size()), 0, 1, flag);
    return out;
  }
  // The same gates from the transform of the analytic kernel itself (the set's
  // filters not applied).
  std::vector<double> kernel_values(int mode) {
    const double W = std::pow(10.0, 4.0 / CSFilterDensity());
    double eps = 1e-12;
    int status = 0;
    TRANSCS(
        MDATA::Dat.SetPar(4, 1) / W, MDATA::Dat.SetPar(5, 1) * W,
        [](std::complex<double>& v, double f, int, int, bool&) { v = analytic(f); }, eps, mode,
        CSFilterDensity(), true, false, status);
    std::vector<double> out(kGates.size(), 0.0);
    MCALCFIELDSTEM::GATESFROMTRANSIENT(out, static_cast<int>(out.size()), 1, 1, static_cast<int>(out.size()),
                                       CSFilterDensity(), false);
    return out;
  }
  const std::vector<double> kGates = snd::log_spaced(1e-5, 1e-3, 9);
};

TEST_F(SheetTransform, CachedSpectrumTransformsAsTheKernelStepAndImpulse) {
  const double tau = 1 / (2 * 3.141592653589793 * 1e3);
  for (const int wtype : {0, 1}) {
    SCOPED_TRACE(wtype);
    load(wtype, {});
    const std::vector<double> sheet = sheet_values();
    const std::vector<double> kernel = kernel_values(wtype);
    for (std::size_t k = 0; k < kGates.size(); ++k) {
      const double t = kGates[k];
      // Step: e^(-t/tau); impulse: its time derivative.
      const double exact = wtype == 0 ? std::exp(-t / tau) : -std::exp(-t / tau) / tau;
      // The spline's error in the cached spectrum (refined to 1e-3 of a sample)
      // reaches every time as a part of the spectrum's whole size.
      EXPECT_NEAR(sheet[k], kernel[k], 1e-4 * std::abs(kernel[0])) << t;
      EXPECT_NEAR(kernel[k] / exact, 1.0, 1e-2) << t;
    }
    TearDown();
    SetUp();
  }
}

TEST_F(SheetTransform, RunsOfFilterSetsAndTheRefusedWaveform) {
  // A, A, B, B, A ... : the runs 1-2, 3-4, 5-9 take their own filter's values.
  load(0, {1, 1, 2, 2, 1, 1, 1, 1, 1});
  const std::vector<double> mixed = sheet_values();
  TearDown();
  SetUp();
  load(0, std::vector<int>(9, 1));
  const std::vector<double> a = sheet_values();
  TearDown();
  SetUp();
  load(0, std::vector<int>(9, 2));
  const std::vector<double> b = sheet_values();
  for (std::size_t k = 0; k < mixed.size(); ++k) {
    const double want = (k == 2 || k == 3) ? b[k] : a[k];
    EXPECT_NEAR(mixed[k], want, 1e-12 * std::abs(want)) << k;
  }
  EXPECT_GT(std::abs(a[2] / b[2] - 1), 1e-3);  // the two filters differ there
  MDATA::Dat.SetPar(21, 1) = 4;
  EXPECT_EQ(test_support::fatal_message([&] { sheet_values(); }),
            "Waveform type not implemented. Error in subroutine CalcTEM.");
  // A density without a filter computes nothing: the run ends rather than
  // reading an older transient.
  MDATA::Dat.SetPar(21, 1) = 0;
  CSFilterDensity() = 11;
  EXPECT_EQ(test_support::fatal_message([&] { sheet_values(); }),
            "The cosine/sine transform of data set 1 at density 11 computed nothing (code -3). Error in "
            "subroutine CalcTEMSheets.");
}

}  // namespace
