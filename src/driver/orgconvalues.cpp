// Copy of the settings registry into the plain setting variables.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/orgconvalues.hpp"

namespace MCONIO {

// Runs in three stages that depend on their order: scalars are copied first, then the step factors
// are transformed in place, and last the three list settings are unpacked. The list stage relies
// on nbSigRefFAI having been read already. The registry is only read, except for entry 106, which
// may be lowered.
void INITORGCONVALUES() {
  using namespace OrgConValues;
  // The reference return type must stay: an entry owns its elements through unique_ptr and cannot
  // be copied, which a plain `auto` return would attempt.
  auto C = [](int pos) -> const MTCON::TGENERAL_CONVAL& { return MPARVELOINC::AllConAt(pos); };

  // Scalar settings, each into the variable of its name.
  MTCON::SETVALUES(NCPUs, C(1));
  // The type of the variable selects the reader, so an integer variable paired with a real entry
  // stops the run. Two settings of the same kind with swapped positions would go unnoticed, so
  // number and variable must be changed together.
  MTCON::SETVALUES(AffinityMode, C(2));
  MTCON::SETVALUES(UseNested, C(3));
  MTCON::SETVALUES(NCPUOuter, C(4));
  MTCON::SETVALUES(NUMAdistribute, C(5));
  MTCON::SETVALUES(NXeonPhis, C(6));
  MTCON::SETVALUES(NCPUXeon, C(7));
  MTCON::SETVALUES(NCPUsLow, C(8));
  MTCON::SETVALUES(StartThread, C(9));
  MTCON::SETVALUES(OutputGen, C(10));
  MTCON::SETVALUES(OutputLog, C(11));
  MTCON::SETVALUES(MinApriori, C(12));
  MTCON::SETVALUES(MaxStep, C(13));
  MTCON::SETVALUES(MinStep, C(14));
  MTCON::SETVALUES(StepUp, C(15));
  MTCON::SETVALUES(StepDown, C(16));
  MTCON::SETVALUES(NStepUp, C(17));
  MTCON::SETVALUES(ReUseG, C(18));
  MTCON::SETVALUES(CalcAnalysis, C(19));
  MTCON::SETVALUES(CoupledAnalysisType, C(20));
  MTCON::SETVALUES(SubsetNormChangeSize, C(21));
  MTCON::SETVALUES(RelSubsetNormChange, C(22));
  MTCON::SETVALUES(DampInit, C(23));
  MTCON::SETVALUES(MaxDampInit, C(24));
  MTCON::SETVALUES(DampInitUp, C(25));
  MTCON::SETVALUES(DampFactor, C(26));
  MTCON::SETVALUES(NMaxDamp, C(27));
  MTCON::SETVALUES(FirstTwoWayDamp, C(28));
  MTCON::SETVALUES(RelNormChange, C(29));
  MTCON::SETVALUES(RelNormChangeD, C(30));
  MTCON::SETVALUES(SolverType, C(31));
  MTCON::SETVALUES(EmoWriteFilterWaveInfo, C(32));
  MTCON::SETVALUES(FDenseCSLow, C(33));
  MTCON::SETVALUES(FDenseCSHigh, C(34));
  MTCON::SETVALUES(FDenseJLow, C(35));
  MTCON::SETVALUES(FDenseJHigh, C(36));
  MTCON::SETVALUES(LogModel, C(37));
  MTCON::SETVALUES(LogData, C(38));
  MTCON::SETVALUES(LogNeg, C(39));
  MTCON::SETVALUES(LogDepth, C(40));
  MTCON::SETVALUES(DepthRef, C(41));
  MTCON::SETVALUES(AltRef, C(42));
  MTCON::SETVALUES(OutputCov, C(43));
  MTCON::SETVALUES(EmoWriteIte, C(44));
  MTCON::SETVALUES(MinRes, C(45));
  MTCON::SETVALUES(MaxRes, C(46));
  MTCON::SETVALUES(MinThick, C(47));
  MTCON::SETVALUES(MaxThick, C(48));
  // Positions 49 and 50 are left out, as they have no plain variable. In the pairs from here to 60
  // the maximum comes first; from 61 on it is mostly the minimum, so the numbers cannot be filled
  // in by pattern.
  MTCON::SETVALUES(MaxM0, C(51));
  MTCON::SETVALUES(MinM0, C(52));
  MTCON::SETVALUES(MaxTau, C(53));
  MTCON::SETVALUES(MinTau, C(54));
  MTCON::SETVALUES(MaxC, C(55));
  MTCON::SETVALUES(MinC, C(56));
  MTCON::SETVALUES(MaxPhi, C(57));
  MTCON::SETVALUES(MinPhi, C(58));
  MTCON::SETVALUES(MaxfL, C(59));
  MTCON::SETVALUES(MinfL, C(60));
  MTCON::SETVALUES(MinW, C(61));
  MTCON::SETVALUES(MaxW, C(62));
  MTCON::SETVALUES(MinT2Star, C(63));
  MTCON::SETVALUES(MaxT2Star, C(64));
  MTCON::SETVALUES(MinCmrs, C(65));
  MTCON::SETVALUES(MaxCmrs, C(66));
  MTCON::SETVALUES(MinShift, C(67));
  MTCON::SETVALUES(MaxShift, C(68));
  MTCON::SETVALUES(MinVel, C(69));
  MTCON::SETVALUES(MaxVel, C(70));
  MTCON::SETVALUES(MinDens, C(71));
  MTCON::SETVALUES(MaxDens, C(72));
  MTCON::SETVALUES(MinPois, C(73));
  MTCON::SETVALUES(MaxPois, C(74));
  MTCON::SETVALUES(AddNoise2Scr, C(75));
  MTCON::SETVALUES(NIteAlt, C(76));
  MTCON::SETVALUES(NIteAng, C(77));
  MTCON::SETVALUES(LowerDecade, C(78));
  MTCON::SETVALUES(UpperDecade, C(79));
  MTCON::SETVALUES(AutoExtend, C(80));
  MTCON::SETVALUES(LowResPPD, C(81));
  MTCON::SETVALUES(HighResPPD, C(82));
  MTCON::SETVALUES(LowResNCM, C(83));
  MTCON::SETVALUES(HighResNCM, C(84));
  // Position 85 is skipped for the same reason.
  MTCON::SETVALUES(LowResMinRelChange, C(86));
  MTCON::SETVALUES(HighResMinRelChange, C(87));
  MTCON::SETVALUES(LowResIPFactor, C(88));
  MTCON::SETVALUES(SWDMethod, C(89));
  MTCON::SETVALUES(SWDSearchStep, C(90));
  MTCON::SETVALUES(MinDepth, C(91));
  MTCON::SETVALUES(MaxRelDepth, C(92));
  MTCON::SETVALUES(MinXDisc, C(93));
  MTCON::SETVALUES(MaxXDisc, C(94));
  MTCON::SETVALUES(ZDiscSwitch, C(95));
  MTCON::SETVALUES(NDecShallow, C(96));
  MTCON::SETVALUES(NDecDeep, C(97));
  MTCON::SETVALUES(NSampInShallow, C(98));
  MTCON::SETVALUES(NSampInDeep, C(99));
  MTCON::SETVALUES(NMinLay, C(100));
  MTCON::SETVALUES(PrintKernels, C(101));
  MTCON::SETVALUES(ThetaqNo, C(102));
  MTCON::SETVALUES(cFAI, C(103));
  MTCON::SETVALUES(alphaFAI, C(104));
  MTCON::SETVALUES(nbTxZFAIcon, C(105));
  // This count is provisional: it may be lowered below, once the number of configured
  // resistivities is known. Position 107, the list itself, is not a scalar and is read there.
  MTCON::SETVALUES(nbSigRefFAI, C(106));
  MTCON::SETVALUES(NIteTau, C(108));
  MTCON::SETVALUES(NIteC, C(109));
  MTCON::SETVALUES(RelNormChangeB, C(110));
  MTCON::SETVALUES(NApproxDeriv, C(111));
  MTCON::SETVALUES(NApproxFor, C(112));
  MTCON::SETVALUES(EndFull, C(113));
  MTCON::SETVALUES(EndMinStep, C(114));
  MTCON::SETVALUES(DOI, C(115));
  MTCON::SETVALUES(DOINLayers, C(116));
  MTCON::SETVALUES(DOIDepth1, C(117));
  MTCON::SETVALUES(DOIDepthN, C(118));
  MTCON::SETVALUES(DOIAbsHigh, C(119));
  MTCON::SETVALUES(DOIAbsLow, C(120));
  MTCON::SETVALUES(DOIRelHigh, C(121));
  MTCON::SETVALUES(DOIRelLow, C(122));
  MTCON::SETVALUES(DOICAAHigh, C(123));
  MTCON::SETVALUES(DOICAALow, C(124));
  // Both counts are copied as they stand; the lists at 127 and 128 take their lengths from the
  // registry values further down.
  MTCON::SETVALUES(NExcludedNorms, C(125));
  MTCON::SETVALUES(NChangedNorms, C(126));
  MTCON::SETVALUES(WriteCompleteMeshes, C(129));
  MTCON::SETVALUES(WriteExportFiles, C(130));
  MTCON::SETVALUES(WriteConstraintMesh, C(131));
  MTCON::SETVALUES(WriteForwardMesh, C(132));
  MTCON::SETVALUES(VoxelDummyValue, C(133));
  MTCON::SETVALUES(MCMCType, C(134));
  MTCON::SETVALUES(MCMCStepFactor, C(135));
  MTCON::SETVALUES(MCMCMaxRelWeight, C(136));
  MTCON::SETVALUES(MCMCNoUpdateProps, C(137));
  MTCON::SETVALUES(MCMCNoProps, C(138));
  MTCON::SETVALUES(MaxSizeFwr, C(139));
  MTCON::SETVALUES(MaxSizeDer, C(140));
  MTCON::SETVALUES(NJacobianOffDiag, C(141));
  MTCON::SETVALUES(Overlap, C(142));
  // The numbering jumps from 142 to 170 here and from 171 to 182 below; the settings in between
  // are read directly from the registry by their users.
  MTCON::SETVALUES(GeneralizedMS1stExp, C(170));
  MTCON::SETVALUES(GeneralizedMS2ndExp, C(171));
  MTCON::SETVALUES(HighResIPFactor, C(182));
  MTCON::SETVALUES(Version, C(183));
  MTCON::SETVALUES(Broyden, C(184));
  MTCON::SETVALUES(NFullDeriv, C(185));
  MTCON::SETVALUES(IRLSType, C(186));
  MTCON::SETVALUES(ApproxCPAtrans, C(187));

  // The step factors are used as natural logarithms.
  MaxStep = std::log(MaxStep);
  // The logarithm overwrites the factor, so it must be taken once per copy. A repeated call of
  // this routine starts from the configured factor again, because the scalar copy above has just
  // refreshed the variable.
  MinStep = std::log(MinStep);
  // In logarithms, multiplying by a factor becomes an addition: a factor of 2 is stored as about
  // 0.693, a factor of 1 as 0, and a factor of 0.5 as about -0.693.
  StepUp = std::log(StepUp);
  StepDown = std::log(StepDown);

  // Reference resistivities (ohm-m) to conductivities (S/m). nbSigRefFAI of
  // them are used; when the setting holds fewer values, the count is lowered to
  // the number given (in the registry too, so that the settings echo shows the
  // count in use) and no element is left without a value.
  {
    // A fresh vector is needed because SETVALUES_ARRAY only grows its target; starting empty, its
    // size afterwards is exactly the number of configured values.
    std::vector<double> work;
    MTCON::SETVALUES_ARRAY(work, C(MPARVELOINC::Pos::SigRefFAI));
    // With a count of 5 and three resistivities, the count becomes 3; with a count of 2 it stays 2
    // and the third value is not used.
    if (nbSigRefFAI > static_cast<std::int32_t>(work.size())) {
      nbSigRefFAI = static_cast<std::int32_t>(work.size());
      MTCON::SET(MPARVELOINC::AllConAt(106), nbSigRefFAI);
    }
    // The lowered count keeps the end iterator within `work`, and the lower bound of 0 keeps a
    // negative count from placing it before the beginning; such a count gives an empty list.
    SigRefFAI.assign(work.begin(), work.begin() + std::max<std::int32_t>(nbSigRefFAI, 0));
    // A resistivity of 100 ohm-m becomes 0.01 S/m.
    for (double& x : SigRefFAI) x = 1.0 / x;
  }

  // Norm indexes of the voxel model spaces: as many as the setting holds.
  ExcludedNorm.clear();
  // Without the clear above, a second call with a shorter list would leave old indexes at the end,
  // since the vector is never shrunk by the copy.
  MTCON::SETVALUES_ARRAY(ExcludedNorm, C(MPARVELOINC::Pos::ExcludedNorm));

  // ChangedNorm: values 1..m are the old indexes, m+1..2m the new ones
  // (m = n/2; a last odd value is dropped).
  {
    std::vector<std::int32_t> work;
    MTCON::SETVALUES_ARRAY(work, C(MPARVELOINC::Pos::ChangedNorm));
    // Integer division drops the odd value: five values give m = 2.
    const std::size_t m = work.size() / 2;
    ChangedNorm.assign(m, {0, 0});
    // The values 1, 2, 3, 7, 8, 9 give m = 3 and the rows (1, 7), (2, 8) and (3, 9). The largest
    // index read is 2m - 1, which lies within `work` for even and odd lengths.
    for (std::size_t r = 0; r < m; ++r) ChangedNorm[r] = {work[r], work[m + r]};
  }
}

}  // namespace MCONIO
