// The decisions of the damped Gauss-Newton driver as pure functions of the run
// state they read.
#include "inversion/eminv_rules.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "driver/orgconvalues.hpp"
#include "model/mdata.hpp"

namespace eminv {

namespace {

bool section_dc(int DType1, bool Is2D1) {
  return Is2D1 && (DType1 == MDATA::kDTypeDC || DType1 == MDATA::kDTypeDCIP);
}

}  // namespace

TNITEPLAN nite_plan(int NIte) {
  TNITEPLAN p;
  if (NIte >= 1) {
    p.Iteration0 = p.Analysis = true;
    p.Iterations = std::min(NIte, kMaxIterations);
  } else if (NIte == 0) {
    p.ForwardFiles = p.Iteration0 = p.Analysis = true;
  } else if (NIte >= -99) {
    p.ForwardFiles = p.ForwardOnly = true;
  } else {
    p.Iteration0 = p.Analysis = true;
  }
  return p;
}

// Works directly on the shared settings, so it has to run before DOI, CalcAnalysis or FDenseCSLow
// is read for this run. The returned text is empty unless DOI was 1 on entry and one of the rules
// below turned it off.
std::string adjust_run_settings(int DType1, bool Is2D1, int NIte) {
  using namespace OrgConValues;
  const bool doi = DOI == 1;
  std::string reason;
  if (Version == 15) {
    if (DType1 == MDATA::kDTypeDCIP) {
      CalcAnalysis = 0;
      FDenseCSLow = 10;
    }
    if (DType1 == MDATA::kDTypeHEM && Is2D1) {
      CalcAnalysis = 0;
      DOI = 0;
      reason = "a version-15 configuration computes no analysis of two-dimensional HEM runs";
    }
  }
  if (OutputCov != 0) {
    DOI = 0;
    if (reason.empty())
      reason = "the matrix file (OutputCov = " + std::to_string(OutputCov) + ") turns it off";
    // Runs after the version-15 rules and can undo their CalcAnalysis = 0: with NIte = 0 and
    // OutputCov = 1 the analysis is switched back on, while with NIte = 5 it stays off.
    if (CalcAnalysis == 0 && NIte <= 0) CalcAnalysis = 1;
  }
  return doi && DOI == 0 ? "DOI not computed: " + reason : std::string();
}

bool at_min_step(double MaxStep, double MinStep, double StepDown) {
  if (MaxStep <= MinStep) return true;
  // The tolerance is relative to MinStep: with MinStep = 0.01, a MaxStep within 0.00001 above it
  // already counts as the minimum, so rounding cannot cause a pointless extra retry.
  if (MaxStep - MinStep < 0.001 * std::abs(MinStep)) return true;
  return !(MaxStep - StepDown < MaxStep);  // a retry would not lower it
}

// Convergence is tested before the rise, so a converged trial stops the run even if its total
// rose. When EndMinStep is set and the step is not yet minimal, a converged trial is retried with
// a smaller step instead.
TSTEPDECISION decide_step(const TSTEPINPUT& in) {
  TSTEPDECISION d;
  d.MaxStep = in.MaxStep;
  d.Rose = in.TrialTotal > in.CurTotal;
  const bool converged = in.SubsetChange <= in.RelSubsetNormChange && in.RelChange <= in.RelNormChangeD;
  const bool at_min = at_min_step(in.MaxStep, in.MinStep, in.StepDown);
  if (converged && (in.EndMinStep == 0 || at_min)) {
    d.Action = TSTEPACTION::Stop;
  } else if (!d.Rose && !converged) {
    // At the minimum step only an unconverged trial that rose gets past this branch. It ends the
    // run when NAccepted is 0; otherwise it is retried.
    d.Action = TSTEPACTION::Accept;
  } else if (at_min && in.NAccepted == 0) {
    d.Action = TSTEPACTION::Stop;
  } else {
    d.Action = TSTEPACTION::Retry;
    // With MinStep = 0.1, StepDown = 0.3 and MaxStep = 0.5, the retries use 0.2 and then 0.1, held
    // at the minimum.
    d.MaxStep = std::max(in.MinStep, in.MaxStep - in.StepDown);
    // A StepDown factor of 1 or less must not raise MaxStep either.
    d.MaxStep = std::min(d.MaxStep, in.MaxStep);
  }
  return d;
}

TACCEPTUPDATE accept_update(int NAccepted, int NStepUp, double MaxStep, double StepUp, double DampInit,
                            double DampInitUp, double MaxDampInit, double RelChange, double RelNormChange) {
  TACCEPTUPDATE u;
  u.NAccepted = NAccepted + 1;
  u.DoubleSide = RelChange <= RelNormChange;
  u.MaxStep = MaxStep;
  u.DampInit = DampInit;
  // With NStepUp = 3, two acceptances only count up; the third raises MaxStep and DampInit and
  // restarts the count at 0. MaxStep is a logarithm, so adding StepUp multiplies the allowed step.
  if (u.NAccepted >= NStepUp) {
    u.StepUp = true;
    u.MaxStep = MaxStep + StepUp;
    if (DampInit * DampInitUp > MaxDampInit) {
      u.DampInit = MaxDampInit;
      u.DampCapped = true;
    } else {
      u.DampInit = DampInit * DampInitUp;
    }
    u.NAccepted = 0;
  }
  return u;
}

void stop_overrides(TSTOPSTATE& s, bool FullJacobian, double TrialData, int HasAltPar, int HasAngPar,
                    int Ite) {
  // A data misfit above about 0.1 is not accepted as final while the Jacobian was not a full one,
  // so the stop is withdrawn.
  if (!FullJacobian && TrialData > double(0.1f)) {
    s.StopIte = false;
    s.InvMode = 0;
  }
  // The held parameters are freed from the next iteration on; the other count
  // keeps its distance in iterations.
  auto go_on_freeing = [&](int& held, int& other) {
    s.StopIte = false;
    s.InvMode = 0;
    const int d = held - Ite;
    held = Ite;
    other -= d;
  };
  // With Ite = 4, NIteAlt = 10 and NIteAng = 15, this gives 4 and 9. The next test reads the
  // shifted counts, so the order of the two matters.
  if (HasAltPar == 1 && Ite <= s.NIteAlt) go_on_freeing(s.NIteAlt, s.NIteAng);
  if (HasAngPar == 1 && Ite <= s.NIteAng) go_on_freeing(s.NIteAng, s.NIteAlt);
}

TAPPROX approx_flags(int Ite, int NApproxFor, int NApproxDeriv, bool ApproxEnded) {
  TAPPROX a;
  a.Fwd = Ite <= NApproxFor && !ApproxEnded;
  a.Deriv = Ite <= NApproxDeriv && !ApproxEnded;
  return a;
}

int approx_deriv_count(int NApproxDeriv, int DType1, bool Is2D1) {
  return DType1 == MDATA::kDTypeDCIP && !Is2D1 ? 0 : NApproxDeriv;
}

bool low_density_jacobian(TAPPROX a, int DType1, int FDenseCSLow, int FDenseCSHigh, int HasTEM) {
  if (a.Fwd) return DType1 == 5;
  return FDenseCSLow != FDenseCSHigh || (a.Deriv && HasTEM == 1);
}

bool hem_2d_run(int DType1, bool Is2D1) { return DType1 == MDATA::kDTypeHEM && Is2D1; }

TAPPROX hem_stage_start(TSTAGES& s, int NApproxFor, int NApproxDeriv) {
  TAPPROX a;
  if (NApproxFor > 0) {
    s.Current = 1;
    a.Fwd = a.Deriv = true;
  } else if (NApproxDeriv > 0) {
    s.Current = 2;
    a.Deriv = true;
  } else {
    s.Current = 3;
  }
  // No stage has the number 0, so the first iteration can never look like a second one in the same
  // stage.
  s.Prev = 0;
  return a;
}

// Sets Next to the current stage, meaning stay. Call it before hem_stop_rule, which may raise
// Next, and hem_stage_update, which reads it; calling it in between would erase the requested
// advance.
TAPPROX hem_stage_flags(TSTAGES& s) {
  TAPPROX a;
  if (s.Current == 1) {
    a.Fwd = a.Deriv = true;
    s.Next = 1;
  } else if (s.Current == 2) {
    a.Deriv = true;
    s.Next = 2;
  } else {
    s.Next = 3;
  }
  return a;
}

bool hem_low_density(TAPPROX a, int HasTEM, int FDenseCSLow, int FDenseCSHigh, bool LowDens1D) {
  if (a.Deriv && HasTEM == 1) return true;
  return FDenseCSLow != FDenseCSHigh || LowDens1D;
}

// A stop in stage 1 or 2 is turned into a move to the next stage, once two iterations in a row
// were in the same stage. Stage 3 assigns StopIte either way, so call this only when a stop is
// pending.
void hem_stop_rule(TSTAGES& s, bool& StopIte, int& InvMode) {
  if (s.Current >= 3) {
    StopIte = s.Prev == 3;
    return;
  }
  StopIte = false;
  InvMode = 0;
  if (s.Current == s.Prev) s.Next = s.Current + 1;
}

void hem_stage_update(TSTAGES& s, int Ite, int NApproxFor, int NApproxDeriv) {
  s.Prev = s.Current;
  if (s.Current < s.Next) {
    s.Current = s.Next;
    return;
  }
  // Both tests run in turn, so one call can skip stage 2: with both counts at 3, iteration 3 goes
  // from stage 1 to stage 3. An advance requested through Next moves one stage only.
  if (s.Current == 1 && Ite >= NApproxFor) s.Current = 2;
  if (s.Current == 2 && Ite >= NApproxDeriv) s.Current = 3;
}

bool stop_ends_approximations(TAPPROX a) { return a.Deriv || a.Fwd; }

TJACOBIANMETHOD choose_jacobian(const TJACOBIANINPUT& in) {
  const int t = in.DType1;
  if (in.Is2D1 &&
      (t == MDATA::kDTypeDC || t == MDATA::kDTypeHEM || t == MDATA::kDTypeDCIP || t == MDATA::kDTypeSIP))
    return TJACOBIANMETHOD::Adjoint;
  if (in.Broyden != 1) return TJACOBIANMETHOD::Differences;
  const int s = in.NApproxDeriv + in.NApproxFor + in.NFullDeriv;
  // With all three counts at 1, type 5 or TEM runs use differences through iteration 3, other
  // types only through iteration 1.
  if (in.Ite <= s && (t == 5 || in.HasTEM == 1)) return TJACOBIANMETHOD::Differences;
  if (in.Ite <= in.NFullDeriv && t != 5) return TJACOBIANMETHOD::Differences;
  // Broyden only corrects the previous Jacobian, so slow progress, a rejected trial without a full
  // Jacobian, or parameters freed in the iteration before call for fresh differences.
  if (in.RelNormChangeB >= in.LastRelChange || in.DoubleSide ||
      (in.TrialTotal > in.CurTotal && !in.FullJacobian) || (in.HasAltPar == 1 && in.Ite == in.NIteAlt + 1) ||
      (in.HasAngPar == 1 && (in.Ite == in.NIteAng + 1 || in.Ite == in.NIteAlt + 1)))
    return TJACOBIANMETHOD::Differences;
  if (in.Ite == 1) return TJACOBIANMETHOD::BroydenFirstIte;
  return TJACOBIANMETHOD::Broyden;
}

TMESSAGE forward_message(bool First, bool ApproxFwd, int HasTEM, int DType1, bool Is2D1) {
  if (ApproxFwd && HasTEM == 1)
    return {First ? "-> FA forward response" : "-> FA Forward response, new model parameters", false};
  if (section_dc(DType1, Is2D1)) {
    if (ApproxFwd)
      return {First ? "-> Low Resolution Forward response"
                    : "-> New model parameters, Low Resolution Forward Response",
              true};
    return {First ? "-> High Resolution Forward response"
                  : "-> New model parameters, High Resolution Forward Response",
            true};
  }
  return {First ? "-> Forward response" : "-> Forward response, new model parameters", false};
}

TMESSAGE full_forward_message(int DType1, bool Is2D1) {
  if (section_dc(DType1, Is2D1)) return {"-> High Resolution Forward response, new model parameters", true};
  return {"-> Forward response, new model parameters", false};
}

// With 8 threads, NXeonPhis = 2 and 5 models, nested regions need 16 threads and unnested ones 8.
// NXeonPhis below 2 adds nothing.
int run_thread_total(int threads, int NXeonPhis, int NModels, bool nested) {
  const int devices = NXeonPhis >= 2 ? std::max(1, std::min(NXeonPhis, NModels)) : 0;
  return std::max(threads, devices * (nested ? threads : 1));
}

}  // namespace eminv
