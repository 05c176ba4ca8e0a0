// The decisions of the inversion driver: iteration-count plan, set-up settings,
// step judgement, acceptance update, stop overrides, approximate stages and the
// stage machine of two-dimensional HEM runs, Jacobian method and messages.
#include "inversion/eminv_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "driver/orgconvalues.hpp"

namespace {

using eminv::TSTEPACTION;

// A table of requested counts against the plan nite_plan makes of them. The rows sit on both sides
// of each change: 50 and 51 both run 50 iterations, 0 writes forward files but keeps iteration 0
// and the analysis, -1 to -99 give a forward-only run without either, and from -100 down there are
// no iterations and no files, yet iteration 0 and the analysis come back.
TEST(EminvRules, IterationCountPlan) {
  struct Row {
    int nite;
    bool files, only, ite0;
    int iterations;
    bool analysis;
  };
  const Row rows[] = {
      {1, false, false, true, 1, true},     {50, false, false, true, 50, true},
      {51, false, false, true, 50, true},   {0, true, false, true, 0, true},
      {-1, true, true, false, 0, false},    {-5, true, true, false, 0, false},
      {-99, true, true, false, 0, false},   {-100, false, false, true, 0, true},
      {-1000, false, false, true, 0, true},
  };
  for (const Row& r : rows) {
    const eminv::TNITEPLAN p = eminv::nite_plan(r.nite);
    SCOPED_TRACE(r.nite);
    EXPECT_EQ(p.ForwardFiles, r.files);
    EXPECT_EQ(p.ForwardOnly, r.only);
    EXPECT_EQ(p.Iteration0, r.ite0);
    EXPECT_EQ(p.Iterations, r.iterations);
    EXPECT_EQ(p.Analysis, r.analysis);
  }
}

// adjust_run_settings works on the globals of OrgConValues and returns the line to log, which is
// empty as long as the DOI stays on. The test therefore sets the globals, calls it, and checks
// both the returned text and the globals it leaves.
TEST(EminvRules, RunSettingsAdjustments) {
  using namespace OrgConValues;
  // CalcAnalysis has an input column because its starting value differs between rows; DOI always
  // enters as 1 and FDenseCSLow as 3, so those two have only an expected result.
  struct Row {
    int version, dtype;
    bool is2d;
    int nite, outputcov, calc_in;
    int calc_out, doi_out, fdense_out;
    const char* said;  // the line about the DOI turned off
  };
  // Two rows keep a pointer into this string through c_str(), so it must be declared before the
  // table and stay unchanged while the rows are used.
  const std::string cov = "DOI not computed: the matrix file (OutputCov = 1) turns it off";
  const Row rows[] = {
      {15, 10, false, 5, 0, 1, 0, 1, 10, ""},  // legacy DC/IP: no analysis, low density 10
      {15, 7, true, 5, 0, 1, 0, 0, 3,
       "DOI not computed: a version-15 configuration computes no analysis of two-dimensional HEM runs"},
      {15, 7, false, 5, 0, 1, 1, 1, 3, ""},           // a 1D HEM run is left alone
      {16, 10, false, 5, 0, 1, 1, 1, 3, ""},          // a current configuration too
      {16, 1, false, 0, 1, 0, 1, 0, 3, cov.c_str()},  // matrix file without iterations: analysis on, DOI off
      {16, 1, false, 3, 1, 0, 0, 0, 3, cov.c_str()},  // with iterations the analysis stays off
  };
  for (const Row& r : rows) {
    // All inputs are written again for each row, because the call changes them in place: after the
    // first row CalcAnalysis is 0 and FDenseCSLow is 10, which would falsify the next one.
    Version = r.version;
    OutputCov = r.outputcov;
    CalcAnalysis = r.calc_in;
    DOI = 1;
    FDenseCSLow = 3;
    const std::string said = eminv::adjust_run_settings(r.dtype, r.is2d, r.nite);
    SCOPED_TRACE(std::to_string(r.version) + " " + std::to_string(r.dtype));
    EXPECT_EQ(said, r.said);
    EXPECT_EQ(CalcAnalysis, r.calc_out);
    EXPECT_EQ(DOI, r.doi_out);
    EXPECT_EQ(FDenseCSLow, r.fdense_out);
  }
  // These globals outlive the test, so they are set to 0 to keep the last row's values, such as
  // OutputCov = 1, from reaching tests that run later in the same program.
  Version = 0;
  OutputCov = 0;
  CalcAnalysis = 0;
  DOI = 0;
  FDenseCSLow = 0;
}

// The arguments are the current step limit, its minimum and the StepDown decrement, all as
// logarithms of factors: a factor of 1.5 is about 0.405 and a factor of 1 is 0.
TEST(EminvRules, MinimumStep) {
  const double l2 = std::log(2.0), l15 = std::log(1.5);
  EXPECT_TRUE(eminv::at_min_step(l15, l15, l15));
  // The comparison has a relative tolerance: 0.05 % above the minimum still counts as reached, 1 %
  // above does not. Rounding in repeated subtractions of logarithms thus cannot keep a run just
  // above its minimum.
  EXPECT_TRUE(eminv::at_min_step(l15 * 1.0005, l15, l15));
  EXPECT_FALSE(eminv::at_min_step(l15 * 1.01, l15, l15));
  EXPECT_FALSE(eminv::at_min_step(l2, l15, l15));
  // A MinStep factor of 1 (log 0) is reached, not divided by.
  EXPECT_TRUE(eminv::at_min_step(0.0, 0.0, l15));
  EXPECT_FALSE(eminv::at_min_step(l2, 0.0, l15));
  // Below the minimum, and a StepDown factor of 1 or less, count as at the minimum.
  EXPECT_TRUE(eminv::at_min_step(l15, l2, l15));
  // The limit log 2 is well above the minimum log 1.5 here. Subtracting a decrement of 0 would
  // leave it there and a negative one would raise it, so waiting for the minimum would never end.
  EXPECT_TRUE(eminv::at_min_step(l2, l15, 0.0));
  EXPECT_TRUE(eminv::at_min_step(l2, l15, -0.1));
}

// Without a rise, decide_step stops only when the total and the subset change are both below their
// limits, and with EndMinStep = 1 only once the step limit is at its minimum as well. A rise is
// retried with a lower limit; at the minimum it is retried only if steps were accepted before.
TEST(EminvRules, StepDecisionTable) {
  const double maxs = std::log(2.0), mins = std::log(1.2), down = std::log(1.5);
  // Rose is expected separately from the action because a retry has two causes: a total that went
  // up, or EndMinStep asking for smaller steps after a converged decrease.
  struct Row {
    const char* what;
    double trial, cur, rel, subset;
    int endmin, naccepted;
    double maxstep;
    TSTEPACTION action;
    bool rose;
    double maxstep_out;
  };
  // In factors this is 2 / 1.5 = 1.33, or 0.288 as a logarithm. It lies above the minimum log 1.2
  // = 0.182, so std::max in the rows picks it; only the last row, starting 0.01 above the minimum,
  // is really clamped.
  const double lowered = maxs - down;
  const Row rows[] = {
      {"decrease accepted", 1.0, 2.0, 0.5, 0.5, 0, 0, maxs, TSTEPACTION::Accept, false, maxs},
      {"equal totals accepted", 2.0, 2.0, 0.5, 0.5, 0, 0, maxs, TSTEPACTION::Accept, false, maxs},
      {"rise retried", 2.5, 2.0, 0.25, 0.5, 0, 3, maxs, TSTEPACTION::Retry, true, std::max(mins, lowered)},
      {"converged stops", 1.99, 2.0, 0.005, 0.001, 0, 0, maxs, TSTEPACTION::Stop, false, maxs},
      {"total converged, subset not", 1.99, 2.0, 0.005, 0.5, 0, 0, maxs, TSTEPACTION::Accept, false, maxs},
      {"EndMinStep retries above the minimum", 1.99, 2.0, 0.005, 0.001, 1, 2, maxs, TSTEPACTION::Retry, false,
       std::max(mins, lowered)},
      {"EndMinStep stops at the minimum", 1.99, 2.0, 0.005, 0.001, 1, 2, mins, TSTEPACTION::Stop, false,
       mins},
      {"rise at minimum, none accepted: stop", 2.5, 2.0, 0.25, 0.5, 0, 0, mins, TSTEPACTION::Stop, true,
       mins},
      {"rise at minimum after accepted steps: one retry", 2.5, 2.0, 0.25, 0.5, 0, 1, mins, TSTEPACTION::Retry,
       true, mins},
      {"rise just above the minimum clamps to it", 2.5, 2.0, 0.25, 0.5, 0, 0, mins + 0.01, TSTEPACTION::Retry,
       true, mins},
  };
  for (const Row& r : rows) {
    eminv::TSTEPINPUT in;
    in.TrialTotal = r.trial;
    in.CurTotal = r.cur;
    // The relative changes are inputs of their own and are not derived from the totals, which is
    // why the row with equal totals can carry a change of 0.5.
    in.RelChange = r.rel;
    in.SubsetChange = r.subset;
    // Both limits are 0.01, between the converged values of the table (0.005 and 0.001) and the
    // others (0.25 and 0.5).
    in.RelNormChangeD = 0.01;
    in.RelSubsetNormChange = 0.01;
    in.EndMinStep = r.endmin;
    in.NAccepted = r.naccepted;
    in.MaxStep = r.maxstep;
    in.MinStep = mins;
    in.StepDown = down;
    const eminv::TSTEPDECISION d = eminv::decide_step(in);
    SCOPED_TRACE(r.what);
    EXPECT_EQ(d.Action, r.action);
    EXPECT_EQ(d.Rose, r.rose);
    EXPECT_DOUBLE_EQ(d.MaxStep, r.maxstep_out);
  }
}

// A StepDown factor of 1 or less ends a run of rejected trials: one retry after
// accepted steps, then the stop, instead of retrying for ever.
TEST(EminvRules, RetriesEndWithoutStepDown) {
  eminv::TSTEPINPUT in;
  // The trial total stays above the current one in all rounds, so the decisions are about a rise
  // and the convergence limits need no values.
  in.TrialTotal = 3.0;
  in.CurTotal = 2.0;
  in.RelChange = 0.5;
  in.SubsetChange = 0.5;
  in.MaxStep = std::log(2.0);
  in.MinStep = std::log(1.1);
  in.StepDown = 0.0;
  in.NAccepted = 2;
  int retries = 0;
  // The bound keeps the test finite if Stop never comes; retries would then reach 10 and the last
  // expectation would fail.
  for (int k = 0; k < 10; ++k) {
    const eminv::TSTEPDECISION d = eminv::decide_step(in);
    if (d.Action == TSTEPACTION::Stop) break;
    ASSERT_EQ(d.Action, TSTEPACTION::Retry);
    // With nothing to subtract the retry gets the same limit back, although log 2 is far above the
    // minimum log 1.1.
    EXPECT_DOUBLE_EQ(d.MaxStep, in.MaxStep);
    // The caller's part of the rule: a rejected trial clears the count of accepted steps. The
    // first decision sees 2 and retries, the second sees 0 and stops. Without this line the input
    // would never change and neither would the answer.
    in.NAccepted = 0;
    ++retries;
  }
  EXPECT_EQ(retries, 1);
}

// The arguments in order are the accepted count, NStepUp, MaxStep and its increment, DampInit with
// its factor and its cap, and last the relative change with the limit that switches to two-sided
// differences.
TEST(EminvRules, AcceptanceUpdate) {
  const double maxs = std::log(2.0), up = std::log(1.5);
  // Below NStepUp only the counter and the two-sided switch change.
  eminv::TACCEPTUPDATE u = eminv::accept_update(0, 2, maxs, up, 1.0, 2.0, 5.0, 0.02, 0.01);
  EXPECT_EQ(u.NAccepted, 1);
  EXPECT_FALSE(u.DoubleSide);
  EXPECT_FALSE(u.StepUp);
  EXPECT_DOUBLE_EQ(u.MaxStep, maxs);
  EXPECT_DOUBLE_EQ(u.DampInit, 1.0);
  // At NStepUp: MaxStep and DampInit rise, the counter restarts.
  u = eminv::accept_update(1, 2, maxs, up, 1.0, 2.0, 5.0, 0.01, 0.01);
  EXPECT_EQ(u.NAccepted, 0);
  // A change equal to the limit (0.01 against 0.01) already switches to two-sided derivatives;
  // 0.02 above did not.
  EXPECT_TRUE(u.DoubleSide);
  EXPECT_TRUE(u.StepUp);
  EXPECT_FALSE(u.DampCapped);
  // MaxStep is a logarithm, so adding raises the factor from 2 to 2 * 1.5 = 3, while DampInit is a
  // plain number and is multiplied, 1 * 2 = 2.
  EXPECT_DOUBLE_EQ(u.MaxStep, maxs + up);
  EXPECT_DOUBLE_EQ(u.DampInit, 2.0);
  // DampInit capped at MaxDampInit.
  u = eminv::accept_update(1, 2, maxs, up, 3.0, 2.0, 5.0, 0.5, 0.01);
  // 3 * 2 = 6 would pass the cap of 5, so the cap is stored and the flag tells the caller.
  EXPECT_TRUE(u.DampCapped);
  EXPECT_DOUBLE_EQ(u.DampInit, 5.0);
}

// Each row enters with a stop already requested, and stop_overrides either keeps it or withdraws
// it. Parameters still held back are a reason to go on: their release is moved to the current
// iteration, and the other release count moves by the same amount. For altitudes 6 and angles 8 in
// iteration 3 this gives 3 and 8 - 3 = 5; for altitudes 9 and angles 4 in iteration 2, 9 - 2 = 7
// and 2.
TEST(EminvRules, StopOverrides) {
  struct Row {
    const char* what;
    bool full;
    double data;
    int hasalt, hasang, ite, nitealt, niteang;
    bool stop;
    int nitealt_out, niteang_out;
  };
  const Row rows[] = {
      {"full Jacobian stops", true, 5.0, 0, 0, 4, 0, 0, true, 0, 0},
      {"Broyden, misfit above 0.1 goes on", false, 0.2, 0, 0, 4, 0, 0, false, 0, 0},
      // 0.1 in single precision is slightly above 0.1: a misfit of exactly 0.1 stops.
      {"Broyden, misfit 0.1 stops", false, 0.1, 0, 0, 4, 0, 0, true, 0, 0},
      {"Broyden, misfit just above 0.1f goes on", false, 0.10000001, 0, 0, 4, 0, 0, false, 0, 0},
      {"altitudes held: freed next iteration, angles keep their distance", true, 1.0, 1, 0, 3, 6, 8, false, 3,
       5},
      {"after NIteAlt the stop holds", true, 1.0, 1, 0, 7, 6, 8, true, 6, 8},
      {"angles held", true, 1.0, 0, 1, 2, 9, 4, false, 7, 2},
  };
  for (const Row& r : rows) {
    eminv::TSTOPSTATE s{true, 1, r.nitealt, r.niteang};
    eminv::stop_overrides(s, r.full, r.data, r.hasalt, r.hasang, r.ite);
    SCOPED_TRACE(r.what);
    EXPECT_EQ(s.StopIte, r.stop);
    // InvMode has to follow the stop flag: a withdrawn stop clears it to 0, a kept one leaves the
    // 1 it came with.
    EXPECT_EQ(s.InvMode, r.stop ? 1 : 0);
    EXPECT_EQ(s.NIteAlt, r.nitealt_out);
    EXPECT_EQ(s.NIteAng, r.niteang_out);
  }
}

TEST(EminvRules, ApproximateStagesOneDimensional) {
  // Rule 1: the counts and the end for good.
  EXPECT_TRUE(eminv::approx_flags(2, 2, 0, false).Fwd);
  // The counts are inclusive: with a count of 2 the forward response is approximate in iterations
  // 1 and 2 and full from iteration 3.
  EXPECT_FALSE(eminv::approx_flags(3, 2, 0, false).Fwd);
  EXPECT_TRUE(eminv::approx_flags(3, 0, 3, false).Deriv);
  // The last argument ends the approximations for good, so iteration 1 gets neither although both
  // counts would still allow them.
  EXPECT_FALSE(eminv::approx_flags(1, 2, 3, true).Fwd);
  EXPECT_FALSE(eminv::approx_flags(1, 2, 3, true).Deriv);
  EXPECT_FALSE(eminv::approx_flags(1, 0, 0, false).Fwd || eminv::approx_flags(1, 0, 0, false).Deriv);
  // One-dimensional DC/IP runs never use approximate derivatives.
  EXPECT_EQ(eminv::approx_deriv_count(4, 10, false), 0);
  EXPECT_EQ(eminv::approx_deriv_count(4, 10, true), 4);
  EXPECT_EQ(eminv::approx_deriv_count(4, 1, false), 4);
  // Rule 2.
  EXPECT_TRUE(eminv::low_density_jacobian({true, false}, 5, 3, 3, 1));
  EXPECT_FALSE(eminv::low_density_jacobian({true, true}, 1, 3, 4, 1));
  EXPECT_TRUE(eminv::low_density_jacobian({false, false}, 1, 3, 4, 0));
  EXPECT_TRUE(eminv::low_density_jacobian({false, true}, 1, 3, 3, 1));
  // This differs from the line above only in the last argument, which alone turns the low density
  // off when the two values before it are equal (3 and 3).
  EXPECT_FALSE(eminv::low_density_jacobian({false, true}, 1, 3, 3, 0));
  // A stop ends the approximations whenever one is on (approximate forward alone too).
  EXPECT_TRUE(eminv::stop_ends_approximations({true, false}));
  EXPECT_TRUE(eminv::stop_ends_approximations({false, true}));
  EXPECT_FALSE(eminv::stop_ends_approximations({false, false}));
}

// A run starts with hem_stage_start. In each iteration hem_stage_flags then turns the current
// stage into flags, hem_stop_rule handles a stop if there is one, and hem_stage_update closes the
// iteration. Stage 1 approximates the forward response and the derivatives, stage 2 only the
// derivatives, stage 3 nothing.
TEST(EminvRules, HemStageMachine) {
  EXPECT_TRUE(eminv::hem_2d_run(7, true));
  EXPECT_FALSE(eminv::hem_2d_run(7, false));
  EXPECT_FALSE(eminv::hem_2d_run(1, true));

  struct Start {
    int nfor, nder, stage;
    bool fwd, der;
  };
  // The run starts in the first stage whose count is not zero: counts 2 and 3 give stage 1, 0 and
  // 3 give stage 2, and 0 and 0 go straight to stage 3.
  for (const Start& r :
       {Start{2, 3, 1, true, true}, Start{0, 3, 2, false, true}, Start{0, 0, 3, false, false}}) {
    eminv::TSTAGES s;
    const eminv::TAPPROX a = eminv::hem_stage_start(s, r.nfor, r.nder);
    EXPECT_EQ(s.Current, r.stage);
    EXPECT_EQ(s.Prev, 0);
    EXPECT_EQ(a.Fwd, r.fwd);
    EXPECT_EQ(a.Deriv, r.der);
    const eminv::TAPPROX b = eminv::hem_stage_flags(s);  // rule 3 gives the same flags
    EXPECT_EQ(b.Fwd, r.fwd);
    EXPECT_EQ(b.Deriv, r.der);
    EXPECT_EQ(s.Next, r.stage);
  }
  // Rule 3's density: TEM with approximate derivatives, else the 1D value or the densities.
  EXPECT_TRUE(eminv::hem_low_density({false, true}, 1, 3, 3, false));
  // Approximate derivatives alone do not lower the density without TEM data; equal densities of 3
  // and 3 then leave it high, while 3 and 4 on the next line lower it.
  EXPECT_FALSE(eminv::hem_low_density({false, true}, 0, 3, 3, false));
  EXPECT_TRUE(eminv::hem_low_density({false, false}, 0, 3, 4, false));
  EXPECT_TRUE(eminv::hem_low_density({false, false}, 0, 3, 3, true));

  // Rule 7: stops before stage 3 go on; on the same stage twice the stage moves on.
  struct StopRow {
    int cur, prev, next;
    bool stop;
    int next_out;
  };
  const StopRow stops[] = {
      {3, 3, 3, true, 3},   // full stage twice: the run stops
      {3, 2, 3, false, 3},  // first stop right after reaching stage 3 goes on
      {3, 0, 3, false, 3},  // a stop in iteration 1 (no previous stage)
      {1, 1, 1, false, 2},  // same stage: move on
      {2, 1, 2, false, 2},  // a new stage: stays
  };
  for (const StopRow& r : stops) {
    // The members are initialised in the order Current, Next, Prev, whereas the table lists cur,
    // prev, next; the two must not be lined up by position.
    eminv::TSTAGES s{r.cur, r.next, r.prev};
    bool stop = true;
    int invmode = 1;
    eminv::hem_stop_rule(s, stop, invmode);
    EXPECT_EQ(stop, r.stop);
    EXPECT_EQ(s.Next, r.next_out);
    // InvMode is compared only for the stages before 3, where a stop is withdrawn in any case and
    // the mode must be cleared with it.
    if (r.cur < 3) { EXPECT_EQ(invmode, 0); }
  }

  // Rule 9 over a run of NApproxFor 2, NApproxDeriv 4 without stops.
  eminv::TSTAGES s;
  eminv::hem_stage_start(s, 2, 4);
  int stages[6];
  for (int ite = 1; ite <= 6; ++ite) {
    eminv::hem_stage_flags(s);
    // The stage is noted before the update, which moves Current on and keeps the old value in
    // Prev.
    stages[ite - 1] = s.Current;
    eminv::hem_stage_update(s, ite, 2, 4);
    EXPECT_EQ(s.Prev, stages[ite - 1]);
  }
  // Both counts run from iteration 1, so NApproxDeriv = 4 ends stage 2 after iteration 4 and does
  // not grant it four iterations of its own: stage 1 in iterations 1 and 2, stage 2 in 3 and 4,
  // full from 5.
  const int expected[6] = {1, 1, 2, 2, 3, 3};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(stages[k], expected[k]) << "iteration " << k + 1;
  // A stop on the same stage moves to the next one at the end of the iteration.
  eminv::TSTAGES t{1, 1, 1};
  bool stop = true;
  int invmode = 1;
  // The stop rule has to come before the update: it raises Next from 1 to 2, and the update then
  // makes that the current stage although iteration 1 is far below both counts of 5.
  eminv::hem_stop_rule(t, stop, invmode);
  eminv::hem_stage_update(t, 1, 5, 5);
  EXPECT_EQ(t.Current, 2);
}

TEST(EminvRules, JacobianMethod) {
  using eminv::TJACOBIANMETHOD;
  // The starting input leads to Broyden: iteration 3, a last change of 0.2 above the limit 0.05,
  // and a trial total below the current one. A row changes only what it needs, so a different
  // method comes from its own edit.
  auto base = [] {
    eminv::TJACOBIANINPUT in;
    in.DType1 = 2;
    in.Broyden = 1;
    in.Ite = 3;
    in.RelNormChangeB = 0.05;
    in.LastRelChange = 0.2;
    in.TrialTotal = 1.0;
    in.CurTotal = 2.0;
    return in;
  };
  struct Row {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing; one
    // with a capture would not convert.
    void (*edit)(eminv::TJACOBIANINPUT&);
    TJACOBIANMETHOD method;
  };
  // The counts are compared with Ite = 3. For TEM the approximate and full counts add up: 1 + 2 =
  // 3 still takes differences, 1 + 1 = 2 is past. Altitudes with NIteAlt = 2 are freed in
  // iteration 3, the one after the count, and need fresh derivatives. A last change equal to
  // RelNormChangeB (0.05) already counts as slow.
  const Row rows[] = {
      {"Broyden", [](eminv::TJACOBIANINPUT&) {}, TJACOBIANMETHOD::Broyden},
      {"setting off", [](eminv::TJACOBIANINPUT& i) { i.Broyden = 0; }, TJACOBIANMETHOD::Differences},
      {"2D DC adjoint", [](eminv::TJACOBIANINPUT& i) { i.Is2D1 = true, i.DType1 = 3; },
       TJACOBIANMETHOD::Adjoint},
      {"2D SIP adjoint", [](eminv::TJACOBIANINPUT& i) { i.Is2D1 = true, i.DType1 = 13; },
       TJACOBIANMETHOD::Adjoint},
      {"2D TEM is not adjoint", [](eminv::TJACOBIANINPUT& i) { i.Is2D1 = true, i.DType1 = 1; },
       TJACOBIANMETHOD::Broyden},
      {"TEM within the approximate and full counts",
       [](eminv::TJACOBIANINPUT& i) { i.HasTEM = 1, i.NApproxFor = 1, i.NFullDeriv = 2; },
       TJACOBIANMETHOD::Differences},
      {"TEM after them", [](eminv::TJACOBIANINPUT& i) { i.HasTEM = 1, i.NApproxFor = 1, i.NFullDeriv = 1; },
       TJACOBIANMETHOD::Broyden},
      {"within NFullDeriv", [](eminv::TJACOBIANINPUT& i) { i.NFullDeriv = 3; }, TJACOBIANMETHOD::Differences},
      {"type 5 within the counts", [](eminv::TJACOBIANINPUT& i) { i.DType1 = 5, i.NFullDeriv = 3; },
       TJACOBIANMETHOD::Differences},
      {"type 5 past all counts", [](eminv::TJACOBIANINPUT& i) { i.DType1 = 5, i.NFullDeriv = 2; },
       TJACOBIANMETHOD::Broyden},
      {"slow change", [](eminv::TJACOBIANINPUT& i) { i.LastRelChange = 0.05; }, TJACOBIANMETHOD::Differences},
      {"double side", [](eminv::TJACOBIANINPUT& i) { i.DoubleSide = true; }, TJACOBIANMETHOD::Differences},
      {"rise after a Broyden step",
       [](eminv::TJACOBIANINPUT& i) { i.TrialTotal = 3.0, i.FullJacobian = false; },
       TJACOBIANMETHOD::Differences},
      {"rise after a full Jacobian", [](eminv::TJACOBIANINPUT& i) { i.TrialTotal = 3.0; },
       TJACOBIANMETHOD::Broyden},
      {"altitudes freed now", [](eminv::TJACOBIANINPUT& i) { i.HasAltPar = 1, i.NIteAlt = 2; },
       TJACOBIANMETHOD::Differences},
      {"geometry with altitudes freed now", [](eminv::TJACOBIANINPUT& i) { i.HasAngPar = 1, i.NIteAlt = 2; },
       TJACOBIANMETHOD::Differences},
      {"geometry freed now", [](eminv::TJACOBIANINPUT& i) { i.HasAngPar = 1, i.NIteAng = 2, i.NIteAlt = 9; },
       TJACOBIANMETHOD::Differences},
      {"first iteration", [](eminv::TJACOBIANINPUT& i) { i.Ite = 1; }, TJACOBIANMETHOD::BroydenFirstIte},
      {"first iteration, RelNormChangeB 1 forces differences",
       [](eminv::TJACOBIANINPUT& i) { i.Ite = 1, i.RelNormChangeB = 1.0, i.LastRelChange = 1.0; },
       TJACOBIANMETHOD::Differences},
      {"first iteration, altitudes with NIteAlt 0",
       [](eminv::TJACOBIANINPUT& i) { i.Ite = 1, i.HasAltPar = 1, i.NIteAlt = 0; },
       TJACOBIANMETHOD::Differences},
  };
  for (const Row& r : rows) {
    eminv::TJACOBIANINPUT in = base();
    r.edit(in);
    EXPECT_EQ(eminv::choose_jacobian(in), r.method) << r.what;
  }
}

TEST(EminvRules, ForwardMessages) {
  struct Row {
    bool first, approx;
    int hastem, dtype;
    bool is2d;
    const char* text;
    bool advancing;
  };
  // TEM data give the FA wording, two-dimensional types 3 and 10 the resolution wording, and the
  // last row shows that a one-dimensional type 10 run gets the plain text even when the
  // approximate flag is set. The texts are compared exactly, including the capitals that differ
  // between first and later responses.
  const Row rows[] = {
      {true, false, 1, 1, false, "-> Forward response", false},
      {false, false, 1, 1, false, "-> Forward response, new model parameters", false},
      {true, true, 1, 1, false, "-> FA forward response", false},
      {false, true, 1, 1, false, "-> FA Forward response, new model parameters", false},
      {true, true, 0, 10, true, "-> Low Resolution Forward response", true},
      {false, true, 0, 3, true, "-> New model parameters, Low Resolution Forward Response", true},
      {true, false, 0, 3, true, "-> High Resolution Forward response", true},
      {false, false, 0, 10, true, "-> New model parameters, High Resolution Forward Response", true},
      {false, true, 0, 10, false, "-> Forward response, new model parameters", false},
  };
  for (const Row& r : rows) {
    const eminv::TMESSAGE m = eminv::forward_message(r.first, r.approx, r.hastem, r.dtype, r.is2d);
    EXPECT_STREQ(m.Text, r.text);
    EXPECT_EQ(m.Advancing, r.advancing) << r.text;
  }
  // This message puts the new model parameters at the end, unlike the two-dimensional texts of
  // forward_message, which begin with them.
  EXPECT_STREQ(eminv::full_forward_message(3, true).Text,
               "-> High Resolution Forward response, new model parameters");
  EXPECT_FALSE(eminv::full_forward_message(1, false).Advancing);
}

// The logged thread total counts the offload threads: one per device with
// models from two devices on (one device runs on the calling thread).
TEST(EminvRules, ThreadTotalCountsTheOffloadThreads) {
  struct Row {
    int threads, devices, models;
    bool nested;
    int total;
  };
  // Without nesting the total is the larger of the threads and the devices in use, and devices are
  // limited by the models: 3 devices with 2 models count as 2, 4 threads with 3 devices stay 4.
  // With nesting each device thread has its own team, 3 * 4 = 12.
  for (const Row& r : {Row{4, 0, 10, false, 4}, Row{1, 1, 10, false, 1}, Row{1, 3, 5, false, 3},
                       Row{1, 3, 2, false, 2}, Row{4, 3, 5, false, 4}, Row{4, 3, 5, true, 12}})
    EXPECT_EQ(eminv::run_thread_total(r.threads, r.devices, r.models, r.nested), r.total)
        << r.threads << " " << r.devices << " " << r.models << " " << r.nested;
}

}  // namespace
