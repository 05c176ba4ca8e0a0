// The damped, regularised Gauss-Newton inversion driver: the first forward
// response of the a-priori model, the forward-only modes of the iteration
// count, the iterations with their step control, Jacobian choice and
// approximate stages, and the final analysis with the result files.
//
// NIte (the model file's iteration count, run_flags.hpp):
//   1 ..         iterations (at most 50), analysis, ".emo" (and ".emm")
//   0            forward-data files, analysis of the a-priori model, ".emo"
//   -1 .. -99    forward-data files only
//   -100 and less  analysis of the a-priori model and ".emo", no data files
//
// Each iteration: one Jacobian (adjoint for two-dimensional sections, Broyden
// update, one- or two-sided differences), then damped steps limited by
// MaxStep (a logarithm): a trial whose total norm does not rise is accepted,
// one that rises is retried from the same model with MaxStep lowered by
// StepDown and continued damping. The run stops when the total and the
// data-only subset changes fall below RelNormChangeD and RelSubsetNormChange
// (with EndMinStep only at the minimum step), when a trial fails at the
// minimum step, or after 50 iterations. The ".ite" file gets one line per
// iteration (OutputGen != 0); the total it shows never rises except on the last
// line of a run that stopped on a rejected trial (the rejected total).
//
// Everything runs on the main thread between the parallel regions of the
// forward response, the Jacobian and the solvers; the run state lives in one
// record for the call, module data are the shared ones of the areas below.
#pragma once

#include "job/mcalcfields.hpp"

// Runs the whole job on Mod and Dat with the current settings (SolverType <= 99).
void EMINV();

// EMINV with Calc computing each model's data in place of MCALCFIELDS::
// CALCFIELDS, for the forward responses and the difference Jacobian (tests and
// benchmarks pass a toy forward).
void EMINV(MCALCFIELDS::TCALCFIELDSFN Calc);

namespace MVOXELVARIABLES {

// Some active prior (constraint) of the voxel model space uses a re-weighted
// norm: Cm is rebuilt at every step ("B" at every iteration). Set by the voxel
// input.
extern bool VoxelReweightedPriors;
extern bool VoxelReweightedConstraints;

}  // namespace MVOXELVARIABLES
