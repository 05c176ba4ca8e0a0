// Registry entries of the groups Forward, FAI, 2DDCIP, SWD, MRS, 2DHEM, 3DTEMSolver, Voxel, MCMC, BFGS and AdvancedParallelization.
//
// Each entry at its fixed position; integer defaults and limits are written as
// int literals (32-bit), real ones as double literals, which fixes the kind.
#include <cstdint>
#include <vector>

#include "driver/mparveloinc.hpp"

namespace MPARVELOINC {

void INITCON_METHODS() {
  using MTCON::CONSTRUCT_ARRAY;
  using MTCON::CONSTRUCT_SINGLE;
  auto C = [](int pos) -> MTCON::TGENERAL_CONVAL& { return AllConAt(pos); };
  // Forward
  CONSTRUCT_SINGLE(C(33), "FDenseCSLow", 10, "Low filter density for the cos-sine filter", GroupForward);
  CONSTRUCT_SINGLE(C(34), "FDenseCSHigh", 14, "High filter density for the cos-sine filter", GroupForward);
  CONSTRUCT_SINGLE(C(35), "FDenseJLow", 6, "Low filter density for the J_1-J1 filter", GroupForward);
  CONSTRUCT_SINGLE(C(36), "FDenseJHigh", 10, "High filter density for the J_1-J1 filter", GroupForward);
  CONSTRUCT_SINGLE(C(75), "AddNoise2Scr", 0, "1 -> Add Gaussian noise to the forward data files, 0 -> Don't",
                   GroupForward);
  CONSTRUCT_SINGLE(C(163), "SRConvCoarsestSampling", 6,
                   "The coarsest temporal sampling used for the system response convolution", GroupForward, 1,
                   100);
  CONSTRUCT_SINGLE(C(164), "SRConvNSamplingSteps", 4,
                   "Refinement samplings steps used for the system response convolution. Finest sampling is "
                   "2^SRConvNSamplingSteps*SRConvCoarsestSampling",
                   GroupForward, 1, 10);
  CONSTRUCT_SINGLE(C(165), "SRConvRefinementLimit", 0.1,
                   "Refinelimit which determines when to calculate more points. If a straight line approx. "
                   "is more than SRConvRefinementLimit off, refinement is performed",
                   GroupForward, 1e-10, 1.0);
  CONSTRUCT_SINGLE(C(166), "TDFiltConvCoarsestSamp", 12,
                   "The coarsest temporal sampling used for the time domain filter convolution", GroupForward,
                   1, 100);
  CONSTRUCT_SINGLE(C(167), "TDFiltConvNSamplingSteps", 2,
                   "Refinement samplings steps used for the time domain filter convolution. Finest sampling "
                   "is 2^TDFiltConvNSamplingSteps*TDFiltConvCoarsestSamp",
                   GroupForward, 1, 10);
  CONSTRUCT_SINGLE(C(168), "TDFiltConvRefineLimit", 0.01,
                   "Refinement limit for time domain filter convolution", GroupForward, 1e-10, 1.0);

  // FAI
  CONSTRUCT_SINGLE(C(103), "cFAI", 0.75, "", GroupFAI);
  CONSTRUCT_SINGLE(C(104), "alphaFAI", 0.45, "", GroupFAI);
  CONSTRUCT_SINGLE(C(105), "nbTxZFAIcon", 100, "Number of different transmitter altitudes", GroupFAI);
  CONSTRUCT_SINGLE(C(106), "nbSigRefFAI", 8, "Number of reference conductivities", GroupFAI);
  CONSTRUCT_ARRAY(C(107), "SigRefFAI",
                  std::vector<double>{0.1, 1.0, 10.0, 100.0, 1000.0, 2000.0, 5000.0, 10000.0},
                  "Reference resistivities", GroupFAI);

  // 2DDCIP
  CONSTRUCT_SINGLE(
      C(32), "EmoWriteFilterWaveInfo", 0,
      "0 -> Do not write filter and waveform info in the .emo file (Lodestack standard); 1 -> Write info",
      Group2DDCIP);
  CONSTRUCT_SINGLE(C(78), "LowerDecade", -8,
                   "Lower decade for the allocation of the Frequency Domain 2D DCIP Kernels", Group2DDCIP);
  CONSTRUCT_SINGLE(C(79), "UpperDecade", 4,
                   "Upper decade for the allocation of the Frequency Domain 2D DCIP Kernels", Group2DDCIP);
  CONSTRUCT_SINGLE(C(80), "AutoExtend", 1,
                   "0 -> Stop the inversion when the frequency range is exceeded; 1 -> Warn and extend range "
                   "at next iteration; 2 -> Warn but keep the range",
                   Group2DDCIP);
  CONSTRUCT_SINGLE(
      C(81), "LowResPPD", 1,
      "Number of points per decade for kernel splining in low resolution mode (NIte <= NApproxFor)",
      Group2DDCIP);
  CONSTRUCT_SINGLE(
      C(82), "HighResPPD", 5,
      "Number of points per decade for kernel splining in high resolution mode (NIte > NApproxDeriv)",
      Group2DDCIP);
  CONSTRUCT_SINGLE(
      C(83), "LowResNCM", 15,
      "Number of models close to the data one for the computation of the 2D Jacobian in low resolution mode",
      Group2DDCIP);
  CONSTRUCT_SINGLE(
      C(84), "HighResNCM", 15,
      "Number of models close to the data one for the computation of the 2D Jacobian in high resolution mode",
      Group2DDCIP);
  CONSTRUCT_SINGLE(C(85), "DOINCM", 100,
                   "Number of models close to the data one for the computation of the 2D Jacobian for DOI",
                   Group2DDCIP);
  CONSTRUCT_SINGLE(C(86), "LowResMinRelChange", 1,
                   "1 -> the minimum between DC total misfit and IP total misfit is considered as stopping "
                   "criterion (in low resolution mode); 0 -> the global total mifit is used instead",
                   Group2DDCIP);
  CONSTRUCT_SINGLE(C(87), "HighResMinRelChange", 1,
                   "1 -> the minimum between DC total misfit and IP total misfit is considered as stopping "
                   "criterion (in high resolution mode); 0 -> the global total mifit is used instead",
                   Group2DDCIP);
  CONSTRUCT_SINGLE(
      C(88), "LowResIPFactor", 101.0,
      "Multiplying scaling factor for IP data/model STDs, in low resolution mode (it weights the DC versus "
      "IP Jacobian/Constraints). When IPFactor>100, the IP Jacobian computation is turned off",
      Group2DDCIP);
  CONSTRUCT_SINGLE(
      C(182), "HighResIPFactor", 1.0,
      "Multiplying scaling factor for IP data/model STDs, in high resolution mode (it weights the DC versus "
      "IP Jacobian/Constraints). When IPFactor>100, the IP Jacobian computation is turned off",
      Group2DDCIP);
  CONSTRUCT_SINGLE(C(187), "ApproxCPAtrans", 1,
                   "0 -> Full time transform of CPA-type forward/derivative; 1 -> Approximate (faster) time "
                   "transform of CPA-type forward/derivative",
                   Group2DDCIP, 0, 1);

  // SWD
  CONSTRUCT_SINGLE(C(89), "SWDMethod", 0, "0 -> All layers solid; 1 -> Liquid top layer", GroupSWD);
  CONSTRUCT_SINGLE(C(90), "SWDSearchStep", 2e-5, "Max step in wavenumber search for SWD forward calculations",
                   GroupSWD);

  // MRS
  CONSTRUCT_SINGLE(C(91), "MinDepth", 0.01, "Min Z discretization limit, expressed as depth value (m)",
                   GroupMRS);
  CONSTRUCT_SINGLE(C(92), "MaxRelDepth", 5.0,
                   "Max Z discretization limit, expressed as # of loop side length", GroupMRS);
  CONSTRUCT_SINGLE(C(93), "MinXDisc", 0.025,
                   "Min horiz discretization limit, expressed as fraction of loop side length", GroupMRS);
  CONSTRUCT_SINGLE(C(94), "MaxXDisc", 100.0,
                   "Max horiz discretization limit, expressed as fraction of loop side length", GroupMRS);
  CONSTRUCT_SINGLE(C(95), "ZDiscSwitch", 0.2,
                   "Depth (m) at which z discretization (number of samples) is changed. Expressed as "
                   "fraction of loop side length",
                   GroupMRS);
  CONSTRUCT_SINGLE(C(96), "NDecShallow", 5,
                   "Number of points per decade for the Z discretization (Shallow setting)", GroupMRS);
  CONSTRUCT_SINGLE(C(97), "NDecDeep", 20,
                   "Number of points per decade for the Z discretization (Deep setting)", GroupMRS);
  CONSTRUCT_SINGLE(C(98), "NSampInShallow", 32,
                   "Horizontal discretization, number of discretization points between wire and the center "
                   "(to the next wire), shallow discretization",
                   GroupMRS);
  CONSTRUCT_SINGLE(C(99), "NSampInDeep", 22,
                   "Horizontal discretization, number of discretization points between wire and the center "
                   "(to the next wire), deep discretization",
                   GroupMRS);
  CONSTRUCT_SINGLE(C(100), "NMinLay", 0, "Minimum number of discretization points in each layer", GroupMRS);
  CONSTRUCT_SINGLE(C(101), "PrintKernels", 0,
                   "1 -> Print out XYZ discretization, magnetic fields, tip angles, 3D/1D/integrated "
                   "kernels, 0 -> don't print",
                   GroupMRS);
  CONSTRUCT_SINGLE(C(102), "ThetaqNo", 10, "q number for which tip angle is printed.", GroupMRS);

  // 2DHEM
  CONSTRUCT_SINGLE(C(139), "MaxSizeFwr", 48, "Max number of models for forward sectioning", Group2DHEM);
  CONSTRUCT_SINGLE(C(140), "MaxSizeDer", 36, "Max number of models for derivative sectioning", Group2DHEM);
  CONSTRUCT_SINGLE(C(141), "NJacobianOffDiag", 0,
                   "Number of neighbour soundings included in the Jacobian matrix", Group2DHEM);
  CONSTRUCT_SINGLE(C(142), "Overlap", 0, "Number of soundings to overlap", Group2DHEM);

  // 3DTEMSolver
  CONSTRUCT_SINGLE(C(152), "Solver3DType", 15,
                   "Solver used for the 3D forward problem (see SolverType for allowed values)",
                   Group3DTEMSolver);
  CONSTRUCT_SINGLE(C(153), "Solver3DVerbose", 0, "Verbosity for the 3D solver", Group3DTEMSolver);
  CONSTRUCT_SINGLE(C(154), "Solver3DAbsTol", 1e-9, "Absolute tolerance for the 3D TEM forward solver",
                   Group3DTEMSolver);
  CONSTRUCT_SINGLE(C(155), "Solver3DRelTol", 1e-12, "Relative tolerance for the 3D TEM forward solver",
                   Group3DTEMSolver);
  CONSTRUCT_SINGLE(C(156), "Solver3DDerivAbsTol", 1e-6,
                   "Absolute tolerance for the 3D TEM forward solver for derivatives", Group3DTEMSolver);
  CONSTRUCT_SINGLE(C(157), "Solver3DDerivRelTol", 1e-6,
                   "Relative tolerance for the 3D TEM forward solver for derivatives", Group3DTEMSolver);
  CONSTRUCT_SINGLE(C(158), "Solver3DBlockOverlap", 1000,
                   "Number of overlapping rows in the parallelized preconditioner", Group3DTEMSolver);
  CONSTRUCT_SINGLE(C(159), "Solver3DEntriesForSplit", 9,
                   "Number of entries in a row to allow for splitting matrix", Group3DTEMSolver);
  CONSTRUCT_SINGLE(C(160), "Solver3DNStepsPrDec", 15,
                   "Number of steps per decade in forward solve. NStepsPrDec<0: logspaced steps, "
                   "NStepsPrDec>0: linear spaced",
                   Group3DTEMSolver);
  CONSTRUCT_SINGLE(C(161), "Solver3DReorder", 1, "0 -> No reorder. 1 -> RCM orders the preconditioner",
                   Group3DTEMSolver);
  CONSTRUCT_SINGLE(C(162), "Solver3DJacobiLimit", 0.01,
                   "Sets the limits for which entries that are included in the Jacobian matrix",
                   Group3DTEMSolver, 0.0, 10.0);
  CONSTRUCT_SINGLE(C(169), "Solver3DNStepsPrDecDeriv", 5,
                   "Number of steps per decade in forward solve for derivative calculation. NStepsPrDec<0: "
                   "logspaced steps, NStepsPrDec>0: linear spaced",
                   Group3DTEMSolver);
  CONSTRUCT_SINGLE(C(173), "3DAirResistivity", 1e7,
                   "Sets the conductivity used for the air in the 3D TEM modelling", Group3DTEMSolver, 1000.0,
                   1e14);

  // Voxel
  CONSTRUCT_SINGLE(C(125), "NExcludedNorms", 0,
                   "Number of norms to be excluded for un-connected nodes (i.e. model nodes not connected to "
                   "any forward node)",
                   GroupVoxel);
  CONSTRUCT_SINGLE(C(126), "NChangedNorms", 0,
                   "Number of norms to be changed for un-connected nodes (i.e. model nodes not connected to "
                   "any forward node)",
                   GroupVoxel);
  CONSTRUCT_ARRAY(C(127), "ExcludedNorm", std::vector<std::int32_t>{0},
                  "Norm indexes to be excluded, one number for each NExcludedNorms", GroupVoxel);
  CONSTRUCT_ARRAY(C(128), "ChangedNorm", std::vector<std::int32_t>{0, 0},
                  "Norm indexes to be changed, (:,1)=old, (:,2)=new, for each NChangedNorms", GroupVoxel);
  CONSTRUCT_SINGLE(C(129), "WriteCompleteMeshes", 0,
                   "1 -> Write model/constraint meshes including nodes far from flight lines, 0 -> Don't "
                   "include far nodes",
                   GroupVoxel);
  CONSTRUCT_SINGLE(C(130), "WriteExportFiles", 0,
                   "1 -> Export model, forward model and data (Lodestack compatible format), 0 -> Don't",
                   GroupVoxel);
  CONSTRUCT_SINGLE(C(131), "WriteConstraintMesh", 0, "1 -> Write constraint mesh, 0 -> Don't", GroupVoxel);
  CONSTRUCT_SINGLE(C(132), "WriteForwardMesh", 0, "1 -> Write forward mesh, 0 -> Don't", GroupVoxel);
  CONSTRUCT_SINGLE(C(133), "VoxelDummyValue", 9999.9,
                   "Dummy value for un-connected nodes in the lodestack-style mesh export", GroupVoxel);

  // MCMC
  CONSTRUCT_SINGLE(
      C(134), "MCMCType", 0,
      "0 -> No MCMC; 1 -> MCMC with uniform proposer; 2 -> MCMC with sensitivity matrix-based proposer",
      GroupMCMC);
  CONSTRUCT_SINGLE(C(135), "MCMCStepFactor", 0.1,
                   "Factor for scaling the step length of the model perturbation. Should be tuned to give an "
                   "acceptance rate around 20-30%",
                   GroupMCMC);
  CONSTRUCT_SINGLE(C(136), "MCMCMaxRelWeight", 5.0,
                   "Maximum relative weight to in proposing steps for uncertain parameters. (i.e. N times "
                   "larger than the best determined)",
                   GroupMCMC);
  CONSTRUCT_SINGLE(
      C(137), "MCMCNoUpdateProps", 1000,
      "Number of steps between updating the sensitivity matrix in the proposer. Used only for MCMCType=2",
      GroupMCMC);
  CONSTRUCT_SINGLE(C(138), "MCMCNoProps", 10000, "Number of proposes to run for", GroupMCMC);

  // BFGS
  CONSTRUCT_SINGLE(C(143), "BFGSCorrTerms", 20, "Number of derivatives stored in the BFGS routine",
                   GroupBFGS);
  CONSTRUCT_SINGLE(C(144), "BFGSInitStepLength", 1.0, "Initial step length used in the BFGS", GroupBFGS);
  CONSTRUCT_SINGLE(C(145), "BFGSTolModel", 1e-4, "Tolerance of model vector in BFGS", GroupBFGS);
  CONSTRUCT_SINGLE(C(146), "BFGSTolObjective", 1e-4, "Tolerance of objective function in BFGS", GroupBFGS);
  CONSTRUCT_SINGLE(C(147), "BFGSLinesearchDelta", 0.01, "Line search parameter for Wolfe conditions",
                   GroupBFGS);
  CONSTRUCT_SINGLE(C(148), "BFGSLinesearchSigma", 0.9, "Line search parameter for Wolfe conditions",
                   GroupBFGS);
  CONSTRUCT_ARRAY(C(149), "BFGSLinesearchTau", std::vector<double>{3.0, 0.1, 0.5},
                  "Line search parameter for Wolfe conditions - step lengths", GroupBFGS);
  CONSTRUCT_SINGLE(C(172), "BFGSUseAdjointState", 0,
                   "1 -> Uses the adjoint state method for calculating the derivative of the objective "
                   "function; 0 -> Uses the Jacobian",
                   GroupBFGS);

  // AdvancedParallelization
  CONSTRUCT_SINGLE(C(2), "AffinityMode", 0,
                   "Mode of threads binding to cores_ 0 -> Shared mode; 1-> Dedicated mode; 2 -> Manual mode",
                   GroupAdvancedParallelization);
  CONSTRUCT_SINGLE(C(3), "UseNested", 0,
                   "1 ->  nested parallelization, typically only used for NUMA architechture",
                   GroupAdvancedParallelization, 0, 1);
  CONSTRUCT_SINGLE(C(4), "NCPUOuter", -99,
                   "Number of CPUs to use in outer parallelization, if set to 0 or negative numbers, it get "
                   "set automatically in InitOpenMP",
                   GroupAdvancedParallelization);
  CONSTRUCT_SINGLE(C(5), "NUMAdistribute", 1,
                   "1 -> Distribute across different NUMA nodes; 0-> Keep on NUMA node until full",
                   GroupAdvancedParallelization, 0, 1);
  CONSTRUCT_SINGLE(C(6), "NXeonPhis", 0, "The number of XeonPhis available", GroupAdvancedParallelization);
  CONSTRUCT_SINGLE(C(7), "NCPUXeon", 0,
                   "If we have XeonPhis we specify the number of threads we wish to use on each XeonPhi",
                   GroupAdvancedParallelization);
  CONSTRUCT_SINGLE(C(8), "NCPUsLow", 1,
                   "Some regions of code are memory bandwidth limited in order to not oversaturate these "
                   "regions we have a lower limit of CPUs to use in these regions",
                   GroupAdvancedParallelization);
  CONSTRUCT_SINGLE(C(9), "StartThread", -1,
                   "Thread to start the parallelization from; -1 -> it selects a random one",
                   GroupAdvancedParallelization);
}

}  // namespace MPARVELOINC
