// The decisions of the damped Gauss-Newton driver as pure functions of the
// run state they read: what the iteration count asks for, the settings the
// driver adjusts at set-up, the judgement of a trial step, the update after an
// accepted step, the overrides of a stop, the approximate stages with the
// stage machine of two-dimensional HEM runs, the Jacobian method and the
// forward messages. The driver (eminv.cpp) applies their results and writes
// the messages; nothing here touches module data except adjust_run_settings.
//
// Step settings (MaxStep, MinStep, StepUp, StepDown) are natural logarithms of
// the configured factors throughout. Norm totals are the dimensionless RMS
// totals of MNORM::TNORM.
#pragma once

#include <string>

namespace eminv {

// Hard limit on the number of iterations of one run.
inline constexpr int kMaxIterations = 50;

// ---- set-up ----------------------------------------------------------------

// What a run with iteration count NIte does.
struct TNITEPLAN {
  bool ForwardFiles = false;  // forward-data files after the first forward response
  bool ForwardOnly = false;   // the run ends after those files
  bool Iteration0 = false;    // covariances, iteration-0 norms and store
  int Iterations = 0;         // iterations to run (at most kMaxIterations)
  bool Analysis = false;      // final analysis and result file
};
// 1..: iterations; 0: files, analysis; -1..-99: files only; -100 and less:
// analysis without files.
TNITEPLAN nite_plan(int NIte);

// The last adjustments of the settings before the run, on OrgConValues:
// a version-15 configuration turns the analysis off for DC/IP runs (and sets
// FDenseCSLow 10) and for two-dimensional HEM runs (with DOI); a matrix file
// request (OutputCov != 0) turns DOI off and, without iterations, the
// analysis on. DType1 and Is2D1: data type of data set 1, Is2D of model 1.
// Returns the line saying why, where a DOI asked for is turned off (else "").
std::string adjust_run_settings(int DType1, bool Is2D1, int NIte);

// ---- the step loop ---------------------------------------------------------

// MaxStep has reached MinStep: within 0.001 |MinStep| above it, at or below it,
// or a retry could not lower it (a StepDown factor of 1 or less).
bool at_min_step(double MaxStep, double MinStep, double StepDown);

enum class TSTEPACTION {
  Accept,  // take the trial model
  Retry,   // same Jacobian and model, smaller MaxStep, continued damping
  Stop,    // end the step loop and the run (the trial is judged afterwards)
};

struct TSTEPINPUT {
  double TrialTotal = 0.0;           // Total of the trial norm
  double CurTotal = 0.0;             // Total of the current norm
  double RelChange = 0.0;            // relative total change of the trial (CALCRELNORM)
  double SubsetChange = 0.0;         // data-only subset change (CALCSUBSETNORM)
  double RelNormChangeD = 0.0;       // stop threshold of RelChange
  double RelSubsetNormChange = 0.0;  // stop threshold of SubsetChange
  int EndMinStep = 0;                // 1: a converged run stops only at the minimum step
  int NAccepted = 0;                 // accepted steps since MaxStep last changed
  double MaxStep = 0.0, MinStep = 0.0, StepDown = 0.0;
};

struct TSTEPDECISION {
  TSTEPACTION Action = TSTEPACTION::Accept;
  double MaxStep = 0.0;  // MaxStep after the decision (lowered by a retry)
  bool Rose = false;     // the trial total is above the current one (retry message)
};

// A trial whose total does not rise is accepted unless the run has converged;
// a converged run stops (with EndMinStep only at the minimum step, else it
// retries); a risen trial is retried with MaxStep lowered by StepDown (not below
// MinStep), and stops at the minimum step once no step was accepted since
// MaxStep last changed.
TSTEPDECISION decide_step(const TSTEPINPUT& in);

struct TACCEPTUPDATE {
  int NAccepted = 0;
  bool DoubleSide = false;  // next finite-difference Jacobian double-sided
  bool StepUp = false;      // MaxStep (and DampInit) were raised
  bool DampCapped = false;  // DampInit was set to MaxDampInit
  double MaxStep = 0.0;
  double DampInit = 0.0;
};

// After an accepted step: one more accepted step; the next Jacobian is
// double-sided when the relative change is at most RelNormChange; every NStepUp
// accepted steps MaxStep grows by StepUp and DampInit by the factor DampInitUp,
// capped at MaxDampInit.
TACCEPTUPDATE accept_update(int NAccepted, int NStepUp, double MaxStep, double StepUp, double DampInit,
                            double DampInitUp, double MaxDampInit, double RelChange, double RelNormChange);

// The state a stop may change.
struct TSTOPSTATE {
  bool StopIte = false;
  int InvMode = 0;
  int NIteAlt = 0;
  int NIteAng = 0;
};

// The overrides of a stop, in order: after a Broyden Jacobian a data misfit
// above 0.1 (single precision) goes on; a stop at or before NIteAlt with
// altitude parameters (NIteAng with geometry parameters) goes on with the
// altitudes (angles) freed from the next iteration, the other count keeping its
// distance.
void stop_overrides(TSTOPSTATE& s, bool FullJacobian, double TrialData, int HasAltPar, int HasAngPar,
                    int Ite);

// ---- approximate stages ------------------------------------------------------

struct TAPPROX {
  bool Fwd = false;    // approximate forward responses
  bool Deriv = false;  // approximate derivatives
};

// Rule of every iteration: approximations for Ite <= NApproxFor (forward) and
// Ite <= NApproxDeriv (derivatives) until they were ended for good.
TAPPROX approx_flags(int Ite, int NApproxFor, int NApproxDeriv, bool ApproxEnded);

// NApproxDeriv as a run uses it: 0 for one-dimensional DC/IP runs.
int approx_deriv_count(int NApproxDeriv, int DType1, bool Is2D1);

// The derivatives may use the low filter densities.
bool low_density_jacobian(TAPPROX a, int DType1, int FDenseCSLow, int FDenseCSHigh, int HasTEM);

// Stage machine of two-dimensional HEM runs: 1 approximate forward and
// derivatives, 2 approximate derivatives, 3 full.
struct TSTAGES {
  int Current = 0;
  int Next = 0;
  int Prev = 0;  // 0 before the end of the first iteration
};

// The run is a two-dimensional HEM run.
bool hem_2d_run(int DType1, bool Is2D1);

// Start at the first forward: stage 1 with NApproxFor > 0, else 2 with
// NApproxDeriv > 0, else 3; the flags of that stage.
TAPPROX hem_stage_start(TSTAGES& s, int NApproxFor, int NApproxDeriv);

// Flags of the current stage for this iteration (sets Next to that stage, or 3).
TAPPROX hem_stage_flags(TSTAGES& s);

// LowDensJac of a two-dimensional HEM iteration: approximate derivatives of a
// run with TEM data, else differing densities or the one-dimensional rule's
// value LowDens1D.
bool hem_low_density(TAPPROX a, int HasTEM, int FDenseCSLow, int FDenseCSHigh, bool LowDens1D);

// A stop of a two-dimensional HEM run: from stage 3 the run stops only when the
// previous stage was 3 as well; before it, the run goes on, and on the same
// stage as before it moves on to the next one.
void hem_stop_rule(TSTAGES& s, bool& StopIte, int& InvMode);

// End of an iteration that did not stop: the stage moves to Next, or after
// NApproxFor (NApproxDeriv) iterations from 1 to 2 (from 2 to 3).
void hem_stage_update(TSTAGES& s, int Ite, int NApproxFor, int NApproxDeriv);

// A stop ends the approximations (for good) when some approximation is on.
bool stop_ends_approximations(TAPPROX a);

// ---- Jacobian method and messages -------------------------------------------

enum class TJACOBIANMETHOD {
  Adjoint,          // adjoint assembly of a two-dimensional section
  Broyden,          // rank-one update from the stores at Ite - 2
  Differences,      // one- or two-sided finite differences
  BroydenFirstIte,  // a Broyden update would be needed in iteration 1 (fatal)
};

struct TJACOBIANINPUT {
  bool Is2D1 = false;
  int DType1 = 0;
  int Broyden = 0;  // the setting
  int Ite = 1;
  int NApproxDeriv = 0, NApproxFor = 0, NFullDeriv = 0;
  int HasTEM = 0, HasAltPar = 0, HasAngPar = 0;
  int NIteAlt = 0, NIteAng = 0;
  double RelNormChangeB = 0.0;
  double LastRelChange = 1.0;  // relative change of the last trial
  bool DoubleSide = false;
  bool FullJacobian = true;  // the last Jacobian was computed in full
  double TrialTotal = 0.0, CurTotal = 0.0;
};

TJACOBIANMETHOD choose_jacobian(const TJACOBIANINPUT& in);

// A progress line of a forward response: its text and whether it ends the line
// (the non-advancing ones are completed by the forward's timing text).
struct TMESSAGE {
  const char* Text = "";
  bool Advancing = false;
};
// First: the first forward response of the run, else a trial's.
TMESSAGE forward_message(bool First, bool ApproxFwd, int HasTEM, int DType1, bool Is2D1);
// The full forward response that ends an approximate forward stage.
TMESSAGE full_forward_message(int DType1, bool Is2D1);

// The threads a run starts at most, for its log line: `threads` in the full
// regions, and under NXeonPhis of 2 or more one offload thread per device with
// models (at most NModels), each running its regions on `threads` threads
// when nested regions get their own (UseNested), else on one.
int run_thread_total(int threads, int NXeonPhis, int NModels, bool nested);

}  // namespace eminv
