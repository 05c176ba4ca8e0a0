// The check of the whole configuration after it is read: settings the program
// cannot use end the run naming the setting, its value and what it must be;
// values outside a setting's limits are noted, left unused and reported.
#include "driver/orgconvalues.hpp"
#include "driver/readconfile.hpp"
#include "settings_fixture.hpp"

namespace {

// Every test here writes settings text to a file, reads it through the program's own reader and
// then looks at what the check or the report says about it. The reader, the check and the report
// share global state: the file name in ConFile, the stored settings and the notes in UnusedValues.
// TearDown therefore clears the name and the notes before the base fixture cleans up. A refused
// setting comes back from check() as the text of the fatal exit, while a value outside its limits
// gives no error and shows only in the notes and the log.
struct SettingsCheck : SettingsTest {
  void TearDown() override {
    ConFile.clear();
    MCONIO::UnusedValues.clear();
    SettingsTest::TearDown();
  }
  // Reads `lines` as a key = value file; the message of CHECKCONFILE, or "<no error>".
  std::string check(const std::string& lines) {
    ConFile = write_file("run.con", "[TerrasondSettings]\n" + lines).string();
    // The defaults must be put back before each read, since a case sets only one or two settings.
    // Without this, MinRes = 1000 from one row would still stand in the next, which sets MaxRes =
    // 0.05 alone and expects the default MinRes = 0.1 in its message.
    MPARVELOINC::INITCON();
    READCONFILE();
    // Only the check runs inside fatal_message, so the text returned comes from CHECKCONFILE and
    // not from the reader.
    return fatal_message([] { CHECKCONFILE(); });
  }
  std::string suffix() const { return " Configuration file: " + ConFile; }
};

// Settings a row leaves out keep their defaults, and some messages quote them, such as
// BFGSLinesearchSigma = 0.9. MaxRes = -5 breaks two rules, being negative and below MinRes = 0.1;
// the expected text fixes that the sign is tested first. 1e400 is too large for a double and
// arrives as Infinity. The index in BFGSLinesearchTau(2) counts from 1, and that row needs no
// SolverType = 101: finite values are demanded whatever the run.
TEST_F(SettingsCheck, SettingsTheRunCannotUseAreRefusedByName) {
  const std::string log = ": the inversion takes the parameter in its logarithm.";
  struct Case {
    const char* lines;
    std::string message;
  } cases[] = {
      {"MaxStep = nan\n", "The setting MaxStep = NaN must be a finite number."},
      {"DampInit = 1e400\n", "The setting DampInit = Infinity must be a finite number."},
      {"MaxRes = -inf\n", "The setting MaxRes = -Infinity must be a finite number."},
      {"BFGSLinesearchTau = 3 nan 0.5\n", "The setting BFGSLinesearchTau(2) = NaN must be a finite number."},
      {"MinRes = 1000\nMaxRes = 10\n", "The setting MinRes = 1000 must be smaller than MaxRes = 10."},
      {"MaxRes = 0.05\n", "The setting MinRes = 0.1 must be smaller than MaxRes = 0.05."},
      {"MinThick = 5\nMaxThick = 5\n", "The setting MinThick = 5 must be smaller than MaxThick = 5."},
      {"MinTemp = 50\nMaxTemp = 40\n", "The setting MinTemp = 50 must be smaller than MaxTemp = 40."},
      {"MaxRes = -5\n", "The setting MaxRes = -5 must be larger than 0" + log},
      {"MinVel = 0\n", "The setting MinVel = 0 must be larger than 0" + log},
      {"MaxStep = 0\n", "The setting MaxStep = 0 must be larger than 0."},
      {"DampFactor = -3\n", "The setting DampFactor = -3 must be larger than 0."},
      {"RelNormChange = -0.001\n", "The setting RelNormChange = -0.001 must not be negative."},
      {"Solver3DDerivRelTol = -1e-6\n", "The setting Solver3DDerivRelTol = -1e-06 must not be negative."},
      {"Solver3DType = 12\n",
       "The setting Solver3DType = 12 must be 10 (direct sparse solver) or 15 (iterative A-Phi solver)."},
      {"SolverType = 101\nBFGSLinesearchDelta = 0.95\n",
       "The setting BFGSLinesearchDelta = 0.95 must be smaller than BFGSLinesearchSigma = 0.9."},
      {"SolverType = 101\nBFGSLinesearchSigma = 2\n",
       "The setting BFGSLinesearchSigma = 2 must be smaller than 1."},
      {"SolverType = 101\nBFGSLinesearchDelta = 0\n",
       "The setting BFGSLinesearchDelta = 0 must be larger than 0."},
      {"SolverType = 101\nBFGSTolObjective = -1\n",
       "The setting BFGSTolObjective = -1 must not be negative."},
      {"MCMCType = 1\nMCMCStepFactor = -1\n", "The setting MCMCStepFactor = -1 must be larger than 0."},
      {"MCMCType = 2\nMCMCMaxRelWeight = 0\n", "The setting MCMCMaxRelWeight = 0 must be larger than 0."},
      {"MCMCType = 1\nMCMCNoProps = 1\n",
       "The setting MCMCNoProps = 1 must be at least 2 when MCMCType is not 0."},
  };
  for (const Case& c : cases) {
    const std::string message = check(c.lines);
    EXPECT_EQ(message, c.message + suffix()) << c.lines;
  }
}

// The edge of each check runs, and the settings of a quasi-Newton run or a
// sampler are free while that run is not asked for.
TEST_F(SettingsCheck, EdgesAndSettingsOfRunsNotAskedForPass) {
  // Zero passes where the rule is "not negative", and 1e-300 where it is "larger than 0".
  // BFGSLinesearchDelta = 0.95 with Sigma = 2 passes only because SolverType = 101 is absent. In
  // the last row nan is harmless, unlike for MaxStep: it falls outside the setting's limits, so it
  // is never stored and the check sees the default.
  for (const char* lines : {
           "RelNormChange = 0\nRelNormChangeD = 0\nSolver3DRelTol = 0\nBFGSTolModel = 0\n",
           "MinRes = 9.999\nMaxRes = 10\nMinPois = 1e-300\nMaxStep = 1e-300\n",
           "MinTemp = 0\nMaxTemp = 1e-9\n",
           "Solver3DType = 10\n",
           "SolverType = 101\nBFGSLinesearchDelta = 1e-9\nBFGSLinesearchSigma = 0.999999\n",
           "BFGSLinesearchDelta = 0.95\nBFGSLinesearchSigma = 2\n",
           "MCMCNoProps = 1\nMCMCStepFactor = 0\n",
           "MCMCType = 1\nMCMCNoProps = 2\nMCMCStepFactor = 1e-12\n",
           "ReUseG = 7\nSolver3DJacobiLimit = nan\n",
       })
    EXPECT_EQ(check(lines), "<no error>") << lines;
}

TEST_F(SettingsCheck, ValuesOutsideTheLimitsAreNotedAndReported) {
  // A later line inside the limits clears the note of an earlier one.
  EXPECT_EQ(check("ReUseG = 7\nSolver3DJacobiLimit = nan\n3DAirResistivity = 1e20\nOutputCov = 3\n"
                  "OutputCov = 1\nNCPUs = 3\n"),
            "<no error>");
  EXPECT_EQ(int_at(18), 1);
  // The notes are keyed by the setting's position and hold the value as the program prints it, so
  // 1e20 in the file becomes 1e+20. OutputCov is missing because its second line was accepted.
  EXPECT_EQ(MCONIO::UnusedValues, (std::map<int, std::string>{{18, "7"}, {162, "NaN"}, {173, "1e+20"}}));
  const auto log = dir / "run.log";
  const int saved = MERROR::LogUnit;
  // The unit is opened before LogUnit is redirected, so a failed open leaves the test with the
  // global unchanged.
  ASSERT_TRUE(units::open(31, log.string()));
  MERROR::LogUnit = 31;
  report_unused_settings();
  MERROR::LogUnit = saved;
  // Closing the unit completes the file before lines_of reads it.
  units::close(31);
  const std::string tail = " Configuration file: " + ConFile;
  EXPECT_EQ(
      lines_of(log),
      (std::vector<std::string>{
          "-> WARNING: the setting ReUseG = 7 lies outside its limits 0 .. 1 and is not used; the run "
          "uses 1." +
              tail,
          "-> WARNING: the setting Solver3DJacobiLimit = NaN lies outside its limits 0 .. 10 and is not "
          "used; the run uses 0.01." +
              tail,
          "-> WARNING: the setting 3DAirResistivity = 1e+20 lies outside its limits 1000 .. 1e+14 and is "
          "not used; the run uses 1e+07." +
              tail,
      }));

  // The legacy reader notes its values too (line 15: ReUseG); the next file read starts afresh.
  std::vector<std::string> legacy = lines_of(std::filesystem::path(TEST_DATA_DIR) / "legacy15.con");
  legacy[14] = "7";
  std::string text;
  for (const std::string& l : legacy) text += l + "\n";
  // check() would put the section line first, so the legacy text is written directly. Nothing here
  // empties UnusedValues, so the notes for 162 and 173 can only disappear if READCONFILE drops
  // them itself.
  ConFile = write_file("old.con", text).string();
  READCONFILE();
  EXPECT_EQ(MCONIO::UnusedValues, (std::map<int, std::string>{{18, "7"}}));
  EXPECT_EQ(OrgConValues::ReUseG, 1);
}

}  // namespace
