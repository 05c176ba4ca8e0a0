// The Metropolis sampler run after a damped inversion: a Markov chain of
// models around the inverted one, each proposal accepted with probability
// min(1, exp(−(χ²_new − χ²_old)/2)) from the total misfit norms (χ² = N·Total²
// over the N norm components), the proposer chosen by MCMCType and refreshed
// from the posterior covariance every MCMCNoUpdateProps proposals; the visited
// models with their data and total misfits go to the ".mcmc" sample file.
//
// Matrices are NPar × NPar, column-major (element (i, j) at i + NPar·j,
// 0-based). Model vectors handed to the proposers are in the inversion's model
// space (natural logarithms where LogModel is 0). A parameter is fixed when its
// a-priori deviation in Mod->StdPar lies in [0, 0.001]: the proposers then do
// not move it directly.
#pragma once

#include <span>

#include "inversion/calcmodelanalysis.hpp"
#include "inversion/mrandom.hpp"
#include "job/mcalcfields.hpp"

namespace MMCMC {

// Proposal = current + (2u − 1)·MCMCStepFactor for each free parameter (u one
// uniform deviate per parameter, drawn for fixed ones too).
void UNIFORMPROPOSER(std::span<double> Proposal, std::span<const double> Model, int NPar,
                     MRANDOM::TUNIFORM& Rng);
// As UNIFORMPROPOSER with the step of parameter i times W(i, i).
void UNIFORMPROPOSER2(std::span<double> Proposal, std::span<const double> Model, std::span<const double> W,
                      int NPar, MRANDOM::TUNIFORM& Rng);
// Proposal = current + MCMCStepFactor·L·g at the free parameters, with the
// weights g(i) = ±0.15915494·exp(−x²/2), x = 3(u − 0.5), each of a random
// sign (a second uniform deviate per parameter), so the proposal is symmetric.
void COVPROPOSER(std::span<double> Proposal, std::span<const double> Model, int NPar,
                 std::span<const double> L, MRANDOM::TUNIFORM& Rng);
// Proposal = current + clamp(MCMCStepFactor·L·z, ±MCMCMaxRelWeight), z a
// standard normal deviate at each free parameter and 0 at the fixed ones.
void COVPROPOSER2(std::span<double> Proposal, std::span<const double> Model, int NPar,
                  std::span<const double> L, MRANDOM::TUNIFORM& Rng);

// The lower Cholesky factor A of the covariance C (C = A·Aᵀ, the upper
// triangle zeroed) by LAPACK dpotrf; false when C is not positive definite
// (A then undefined).
bool CHOLDC(int NPar, std::span<const double> C, std::span<double> A);
// A factor F of the inverse of the normal matrix N (F·Fᵀ = N⁻¹, the posterior
// covariance) as F = L⁻ᵀ from N = L·Lᵀ: upper triangular, so that F·z of a
// standard normal z is a step with the posterior covariance. The normal matrix
// is positive definite wherever the analysis is defined, unlike the band of its
// inverse that the result file prints. False when N is not positive definite.
bool COVFACTOR(int NPar, std::span<const double> N, std::span<double> F);
// The diagonal weights W(j, j) = min(√C(j, j) / min(1e7, min_k √C(k, k)),
// MCMCMaxRelWeight), 0 elsewhere; every weight MCMCMaxRelWeight when a
// variance is 0.
void DIAGMATFAC(int NPar, std::span<const double> C, std::span<double> W);

// Writes the N rows of Buffer (N × RowLength, column-major) to Unit: per row
// 10 blanks, then a blank and the value in ES11.4 per value, at most 200 values
// per line, continuation lines starting with the blank of their first value.
void WRITETOMCMCFILE(int Unit, std::span<const double> Buffer, int N, int RowLength);

// What the chain calls: the per-model forward (null: CALCFIELDS), the
// Jacobian of the proposer refreshes' analysis, and the generator (null: one
// seeded from the clock).
struct TCHAINCALLS {
  MCALCFIELDS::TCALCFIELDSFN Calc = nullptr;
  TMAKEGFN MakeG = MMAKEG::MAKEG;
  MRANDOM::TUNIFORM* Rng = nullptr;
};

// The sampler after the damped inversion. Model: NPar parameters in linear
// units, in/out (returns the last chain state). The chain starts at Model with
// its own misfit: the first proposal passes the Metropolis test like every
// other. The proposers of types 2, 4, 5 and 6 take their factor from the
// normal matrix of each refresh's analysis (COVFACTOR), type 3 its weights
// from the posterior variances. A type-6 burn-in that does not end is fatal
// (after the end lines of the log). Prior and PriorVar: the
// a-priori model and variances in the inversion's model space. Cd: data
// variances, NData + NDepth (depth rows last). RowBlocks (3 blocks) and Ite:
// as the driver passes them to CALCMODELANALYSIS. Fwr: the inversion's
// forward response of Model (NData + NDepth), the chain state's response until
// a proposal is accepted. Writes NEWEXT1(model file, ".mcmc") and the log lines;
// a chain that accepts below 1 % of its proposals says so on the console and
// in the log. The chain of a single model runs on the calling thread alone.
void DOMCMC(std::span<double> Model, std::span<const double> Prior, std::span<const double> PriorVar,
            int NPar, std::span<const double> Cd, int NData, int NDepth, std::span<const int> RowBlocks,
            int Ite, std::span<const double> Fwr, const TCHAINCALLS& Calls = {});

}  // namespace MMCMC
