// Registry entries of the groups General, IO, Inversion, ModelLinLog, DOI, Damping and Parameter.
//
// Each entry at its fixed position; integer defaults and limits are written as
// int literals (32-bit), real ones as double literals, which fixes the kind.
#include <cstdint>
#include <vector>

#include "driver/mparveloinc.hpp"

namespace MPARVELOINC {

void INITCON_GENERAL() {
  using MTCON::CONSTRUCT_ARRAY;
  using MTCON::CONSTRUCT_SINGLE;
  auto C = [](int pos) -> MTCON::TGENERAL_CONVAL& { return AllConAt(pos); };
  // General
  CONSTRUCT_SINGLE(C(183), "Version", 21, "Con file version", GroupGeneral, 20, 21);

  // IO
  CONSTRUCT_SINGLE(C(10), "OutputGen", 0, "0 -> general information to screen, 1 -> to file", GroupIO, 0, 1);
  CONSTRUCT_SINGLE(C(11), "OutputLog", 0, "0 -> overwrite log file, 1 -> append", GroupIO, 0, 1);
  CONSTRUCT_SINGLE(C(43), "OutputCov", 0,
                   "1 -> write Jacobian, roughness and covariance matrices in .emm file, 0 -> don't", GroupIO,
                   0, 1);
  CONSTRUCT_SINGLE(C(44), "EmoWriteIte", 0,
                   "1 -> write emo-type file after each iteration (.ems), 0 -> don't", GroupIO, 0, 1);

  // Inversion
  CONSTRUCT_SINGLE(C(1), "NCPUs", 1, "Number of CPUs used", GroupInversion);
  CONSTRUCT_SINGLE(C(12), "MinApriori", 1e60, "Minimum apriori STD on any parameter", GroupInversion);
  CONSTRUCT_SINGLE(C(13), "MaxStep", 3.0, "Maximum allowed parameter change factor at 1st iteration",
                   GroupInversion);
  CONSTRUCT_SINGLE(C(14), "MinStep", 1.1, "Minimum allowed parameter change factor", GroupInversion);
  CONSTRUCT_SINGLE(C(15), "StepUp", 1.5, "Factor to increase MaxStep", GroupInversion);
  CONSTRUCT_SINGLE(C(16), "StepDown", 2.0, "Factor to decrease MaxStep", GroupInversion);
  CONSTRUCT_SINGLE(C(17), "NStepUp", 2, "Number of iterations before increase MaxStep", GroupInversion);
  CONSTRUCT_SINGLE(C(18), "ReUseG", 1,
                   "1 -> ReUseG from last iteration for analysis, 0 -> recalculate G from final result",
                   GroupInversion, 0, 1);
  CONSTRUCT_SINGLE(C(19), "CalcAnalysis", 1,
                   "0 -> Do not Calculate; 1 -> Calculate coupled analysis only; 2 -> Calculate coupled and "
                   "uncoupled analysis",
                   GroupInversion, 0, 2);
  CONSTRUCT_SINGLE(C(20), "CoupledAnalysisType", -1,
                   "0 -> parallel sparse analysis for the full problem; 1 -> coupled to nearest neighbors; 2 "
                   "-> further coupled to two nearest neighbors; -1-> parallel sparse analysis for the full "
                   "problem (NPar<1000) or coupled to nearest neighbors (NPar>1000)",
                   GroupInversion, -1, 2);
  CONSTRUCT_SINGLE(C(21), "SubsetNormChangeSize", 0.2,
                   "Relative size of model space where the stop criterion must obey RelSubsetNormChange "
                   "regardless of RelNormChangeD or RelNormChange",
                   GroupInversion);
  CONSTRUCT_SINGLE(C(22), "RelSubsetNormChange", 0.2,
                   "Relative change in norm to stop iterations on any subset of size SubsetNormChangeSize",
                   GroupInversion);
  CONSTRUCT_SINGLE(C(29), "RelNormChange", 0.007,
                   "Relative change in norm to stop iterations for single-side derivatives", GroupInversion);
  CONSTRUCT_SINGLE(C(30), "RelNormChangeD", 0.007,
                   "Relative change in norm to stop iterations for double-side derivatives", GroupInversion);
  CONSTRUCT_SINGLE(C(31), "SolverType", -1,
                   "Solver type in SMatsolveAxB. -1 -> auto-selected sparse solver or dense solver for 2D "
                   "DCIP and MRS; 1 -> Dense solver and Dense algebra; 10 -> Pardiso; 11 -> SSOR; 12 -> LU0; "
                   "13 -> LUT; 14 -> BLUT; 15 -> A-Phi solver for 3D TEM",
                   GroupInversion);
  CONSTRUCT_SINGLE(C(76), "NIteAlt", 5,
                   "Number of iterations before inverting for Tx-altitude (model type specific)",
                   GroupInversion);
  CONSTRUCT_SINGLE(C(77), "NIteAng", 7,
                   "Number of iterations before inverting for Tx-Rx-geometry (model type specific)",
                   GroupInversion);
  CONSTRUCT_SINGLE(C(108), "NIteTau", 0,
                   "Number of iterations before inverting for Tau/T2* (model type specific)", GroupInversion,
                   0, 50);
  CONSTRUCT_SINGLE(C(109), "NIteC", 0, "Number of iterations before inverting for C (model type specific)",
                   GroupInversion, 0, 50);
  CONSTRUCT_SINGLE(C(110), "RelNormChangeB", 0.05,
                   "The relative change in norm to change from Broyden to full Jacobian", GroupInversion);
  CONSTRUCT_SINGLE(C(111), "NApproxDeriv", 0,
                   "Number iterations with approximate Jacobian computation (model type specific)",
                   GroupInversion);
  CONSTRUCT_SINGLE(C(112), "NApproxFor", 0,
                   "Number of iterations with approximate forward computation (model type specific)",
                   GroupInversion);
  CONSTRUCT_SINGLE(C(113), "EndFull", 0,
                   "1 -> Always end with full iterations (switch back if approx), 0 -> don't", GroupInversion,
                   0, 1);
  CONSTRUCT_SINGLE(C(114), "EndMinStep", 1, "1 -> Always end with Minimum step size, 0 -> don't",
                   GroupInversion, 0, 1);
  CONSTRUCT_SINGLE(C(170), "GeneralizedMS1stExp", 1.35,
                   "First exponent of the generalized minimum support (IRLSType=1)", GroupInversion);
  CONSTRUCT_SINGLE(C(171), "GeneralizedMS2ndExp", 2.0,
                   "Second exponent of the generalized minimum support (IRLSType=1)", GroupInversion);
  CONSTRUCT_SINGLE(C(184), "Broyden", 0, "1 -> Use Broyden, 0 -> Don't", GroupInversion, 0, 1);
  CONSTRUCT_SINGLE(C(185), "NFullDeriv", 4,
                   "Number of full iterations before switching to Broyden Derivatives (model type specific)",
                   GroupInversion);
  CONSTRUCT_SINGLE(C(186), "IRLSType", 0,
                   "0 -> Standard IRLS reweighting; 1 -> Generalized minimum support reweighting with "
                   "exponents GeneralizedMS1stExp and GeneralizedMS2ndExp",
                   GroupInversion, 0, 1);

  // ModelLinLog
  CONSTRUCT_SINGLE(C(37), "LogModel", 0, "0 -> Inversion in log model space, 1 -> lin", GroupModelLinLog);
  CONSTRUCT_SINGLE(C(38), "LogData", 0, "0 -> Inversion in log data space, 1 -> lin", GroupModelLinLog);
  CONSTRUCT_SINGLE(
      C(39), "LogNeg", 0,
      "0 -> Warn for negative forward data, but continue the inversion; 1 -> Stop when negative forward "
      "data; 2 -> Change to lin space when negative data (used only when working in log data space)",
      GroupModelLinLog);
  CONSTRUCT_SINGLE(C(40), "LogDepth", 0,
                   "0 -> Relative depth constraints, inversion in log space, 1 -> Absolute depth constraints",
                   GroupModelLinLog);
  CONSTRUCT_SINGLE(C(41), "DepthRef", 1,
                   "0 -> Depth-referenced lateral constraints, 1 -> Elevation-referenced lateral constraints",
                   GroupModelLinLog);
  CONSTRUCT_SINGLE(C(42), "AltRef", 0,
                   "0 -> Height referenced Tx-altitudes, 1 -> Elevation referenced Tx-altitudes",
                   GroupModelLinLog);

  // DOI
  CONSTRUCT_SINGLE(C(115), "DOI", 1, "1 -> Calculate Depth of Investigation (DOI), 0 -> Don't", GroupDOI);
  CONSTRUCT_SINGLE(C(116), "DOINLayers", 19, "Number of layers for the DOI calculations", GroupDOI);
  CONSTRUCT_SINGLE(C(117), "DOIDepth1", 2.5, "Thickness of first layer in the DOI calculations", GroupDOI);
  CONSTRUCT_SINGLE(C(118), "DOIDepthN", 220.0, "Depth to last layer boundary in the DOI calculations",
                   GroupDOI);
  CONSTRUCT_SINGLE(C(119), "DOIAbsHigh", 1.5, "High absolute threshold for DOI calculations (Shallow)",
                   GroupDOI);
  CONSTRUCT_SINGLE(C(120), "DOIAbsLow", 0.75, "Low absolute threshold for DOI calculations (Deep)", GroupDOI);
  CONSTRUCT_SINGLE(C(121), "DOIRelHigh", 0.05, "High relative threshold for DOI calculations (Shallow)",
                   GroupDOI);
  CONSTRUCT_SINGLE(C(122), "DOIRelLow", 0.02, "Low relative threshold for DOI calculations (Deep)", GroupDOI);
  CONSTRUCT_SINGLE(C(123), "DOICAAHigh", 2.0,
                   "High CAA (Cumulated Approximate Analysis) threshold for DOI calculations (Shallow)",
                   GroupDOI);
  CONSTRUCT_SINGLE(C(124), "DOICAALow", 5.0,
                   "Low CAA (Cumulated Approximate Analysis) threshold for DOI calculations (Deep)",
                   GroupDOI);

  // Damping
  CONSTRUCT_SINGLE(C(23), "DampInit", 5000.0, "Initial damping, 1st iteration: Max(diagonal)/DampInit",
                   GroupDamping);
  CONSTRUCT_SINGLE(C(24), "MaxDampInit", 1e6, "Maximum DampInit, every iteration", GroupDamping);
  CONSTRUCT_SINGLE(C(25), "DampInitUp", 3.0, "Factor to increase DampInit", GroupDamping);
  CONSTRUCT_SINGLE(C(26), "DampFactor", 3.0, "Factor to increase the damping between each try", GroupDamping);
  CONSTRUCT_SINGLE(C(27), "NMaxDamp", 20, "Max number of damping tries", GroupDamping);
  CONSTRUCT_SINGLE(C(28), "FirstTwoWayDamp", 6, "First damping value, NDamp", GroupDamping);
  CONSTRUCT_SINGLE(C(178), "NoDampConstrOnly", 0,
                   "0 -> damping on all parameters; 1 -> no damping on the parameters driven only by "
                   "constraints (with no Jacobian entries)",
                   GroupDamping, 0, 1);
  CONSTRUCT_SINGLE(C(179), "PartypeDamping", 0,
                   "0 -> same damping value for all partypes; 1 -> different damping for each par type",
                   GroupDamping, 0, 1);

  // Parameter
  CONSTRUCT_SINGLE(C(45), "MinRes", 0.1, "Min resistivity (ohmm) allowed", GroupParameter);
  CONSTRUCT_SINGLE(C(46), "MaxRes", 20000.0, "Max resistivity (ohmm) allowed", GroupParameter);
  CONSTRUCT_SINGLE(C(47), "MinThick", 0.1, "Min thickness (m) allowed", GroupParameter);
  CONSTRUCT_SINGLE(C(48), "MaxThick", 500.0, "Max thickness (m) allowed", GroupParameter);
  CONSTRUCT_SINGLE(C(49), "MinImagSigma", 1e-4,
                   "Min imaginary conductivity (MIC/BIC/TBIC,CAC/CABIC/CATBIC IP models, mS/m) allowed",
                   GroupParameter);
  CONSTRUCT_SINGLE(C(50), "MaxImagSigma", 100.0,
                   "Max imaginary conductivity (MIC/BIC/TBIC,CAC/CABIC/CATBIC IP models, mS/m) allowed",
                   GroupParameter);
  CONSTRUCT_SINGLE(C(51), "MaxM0", 800.0, "Max M0  (RCC/CCC IP models, mV/V) allowed", GroupParameter);
  CONSTRUCT_SINGLE(C(52), "MinM0", 0.1, "Min M0  (RCC/CCC IP models, mV/V) allowed", GroupParameter);
  CONSTRUCT_SINGLE(C(53), "MaxTau", 100.0, "Max Tau (RCC/CCC/MPA/MIC/BIC/TBIC/CCeps IP models, s) allowed",
                   GroupParameter);
  CONSTRUCT_SINGLE(C(54), "MinTau", 0.001, "Min Tau (RCC/CCC/MPA/MIC/BIC/TBIC/CCeps IP models, s) allowed",
                   GroupParameter);
  CONSTRUCT_SINGLE(C(55), "MaxC", 0.6, "Max C   (RCC/CCC/MPA/MIC/BIC/TBIC/CCeps IP models, dimless) allowed",
                   GroupParameter);
  CONSTRUCT_SINGLE(C(56), "MinC", 0.1, "Min C   (RCC/CCC/MPA/MIC/BIC/TBIC/CCeps IP models, dimless) allowed",
                   GroupParameter);
  CONSTRUCT_SINGLE(C(57), "MaxPhi", 200.0, "Max Phi (CPA/Drake/MPA IP models, mrad) allowed", GroupParameter);
  CONSTRUCT_SINGLE(C(58), "MinPhi", 0.01, "Min Phi (CPA/Drake/MPA IP models, mrad) allowed", GroupParameter);
  CONSTRUCT_SINGLE(C(59), "MaxfL", 1.0, "Max fL (Drake IP model, mHz) allowed", GroupParameter);
  CONSTRUCT_SINGLE(C(60), "MinfL", 0.001, "Min fL (Drake IP model, mHz) allowed", GroupParameter);
  CONSTRUCT_SINGLE(C(61), "MinW", 0.01, "Min W   (MRS, m3/m3) allowed", GroupParameter);
  CONSTRUCT_SINGLE(C(62), "MaxW", 1.0, "Max W   (MRS, m3/m3) allowed", GroupParameter);
  CONSTRUCT_SINGLE(C(63), "MinT2Star", 0.005, "Min Tau (MRS, s) allowed", GroupParameter);
  CONSTRUCT_SINGLE(C(64), "MaxT2Star", 1.5, "Max Tau (MRS, s) allowed", GroupParameter);
  CONSTRUCT_SINGLE(C(65), "MinCmrs", 0.3, "Min C   (MRS, dimless) allowed", GroupParameter);
  CONSTRUCT_SINGLE(C(66), "MaxCmrs", 1.0, "Max C   (MRS, dimless) allowed", GroupParameter);
  CONSTRUCT_SINGLE(C(67), "MinShift", 1e-5, "Min Shift (MRS, rad) allowed", GroupParameter);
  CONSTRUCT_SINGLE(C(68), "MaxShift", 6.28, "Max Shift (MRS, rad) allowed", GroupParameter);
  CONSTRUCT_SINGLE(C(69), "MinVel", 10.0, "Min Velocity (SWD) allowed", GroupParameter);
  CONSTRUCT_SINGLE(C(70), "MaxVel", 7500.0, "Max Velocity (SWD) allowed", GroupParameter);
  CONSTRUCT_SINGLE(C(71), "MinDens", 500.0, "Min Density  (SWD) allowed", GroupParameter);
  CONSTRUCT_SINGLE(C(72), "MaxDens", 4000.0, "Max Density  (SWD) allowed", GroupParameter);
  CONSTRUCT_SINGLE(C(73), "MinPois", 0.001, "Min Poisson  (SWD) allowed", GroupParameter);
  CONSTRUCT_SINGLE(C(74), "MaxPois", 0.49, "Max Poisson  (SWD) allowed", GroupParameter);
  CONSTRUCT_SINGLE(C(150), "MaxEps", 10000.0, "Max relative Permittivity (CCeps IP model, dimless) allowed",
                   GroupParameter, 1.0, 1e6);
  CONSTRUCT_SINGLE(C(151), "MinEps", 1.0, "Min relative Permittivity (CCeps IP model, dimless) allowed",
                   GroupParameter, 1.0, 1e6);
  CONSTRUCT_SINGLE(C(174), "MaxTemp", 35.0,
                   "Max temperature (TRES/TBIC/CATBIC DC/IP models, Celsius) allowed", GroupParameter, 0.0,
                   100.0);
  CONSTRUCT_SINGLE(C(175), "MinTemp", 5.0,
                   "Min temperature (TRES/TBIC/CATBIC DC/IP models model, Celsius) allowed", GroupParameter,
                   0.0, 100.0);
  CONSTRUCT_SINGLE(C(176), "RefTemp", 25.0,
                   "Reference temperature (TRES/TBIC/CATBIC DC/IP models, Celsius) for "
                   "conductivity-temperature dependence",
                   GroupParameter, 0.0, 100.0);
  CONSTRUCT_SINGLE(
      C(177), "dSigma/dTemp", 0.0183,
      "Slope for DC conductivity-temperature (TRES/TBIC/CATBIC DC/IP models, S/m/Celsius) dependence",
      GroupParameter, 0.0, 0.1);
  CONSTRUCT_SINGLE(
      C(180), "dSigma2nd/dTemp", 0.0183,
      "Slope for imaginary conductivity-temperature (TBIC/CATBIC IP models, S/m/Celsius) dependence",
      GroupParameter, 0.0, 0.1);
  CONSTRUCT_SINGLE(C(181), "Sigma2ndSurf/Sigma1stSurf", 0.042,
                   "Proportionality between real and imaginary surface conductivity at peak frequency "
                   "(BIC/TBIC/CABIC/CATBIC IP models, dimless)",
                   GroupParameter);
}

}  // namespace MPARVELOINC
