// The settings registry: every tunable value of the program as a named entry
// with a default, an optional range, a group and a help text.
//
// AllCon holds the 187 settings at fixed positions 1..187 (stored 0-based:
// position p is AllCon[p-1]; use AllConAt(p)). Positions never move: other areas
// read entries by position, or by name through AllConByName / the MCONIO
// look-ups. OldCon keeps three obsolete names that configuration files may still
// carry (accepted and ignored). ConGroups lists the 18 groups; an entry's `group`
// is the 1-based number of its record, and `printpos` orders the groups in the
// default configuration file.
//
// Built once per run by INITCON on the main thread before any parallel region;
// afterwards only read (also from parallel regions).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "driver/mtcon.hpp"

namespace MPARVELOINC {

inline constexpr int kNumGroups = 18;  // records of ConGroups
inline constexpr int kNumCon = 187;    // entries of AllCon
inline constexpr int kNumOldCon = 3;   // entries of OldCon

struct TCONGROUP {
  std::string name;  // group name, at most 50 characters, no trailing blanks
  int printpos = 0;  // place of the group in the default configuration file, 1..18
};

// Group numbers (the `group` of an entry).
enum Group : int {
  GroupIO = 1,
  GroupInversion = 2,
  GroupModelLinLog = 3,
  GroupDOI = 4,
  GroupDamping = 5,
  GroupParameter = 6,
  GroupForward = 7,
  GroupFAI = 8,
  Group2DDCIP = 9,
  GroupSWD = 10,
  GroupMRS = 11,
  Group2DHEM = 12,
  Group3DTEMSolver = 13,
  GroupVoxel = 14,
  GroupMCMC = 15,
  GroupBFGS = 16,
  GroupAdvancedParallelization = 17,
  GroupGeneral = 18,
};

extern std::array<TCONGROUP, kNumGroups> ConGroups;  // group g is ConGroups[g-1]
extern std::vector<MTCON::TGENERAL_CONVAL> OldCon;   // 3 obsolete entries, OldCon[k-1]
extern std::vector<MTCON::TGENERAL_CONVAL> AllCon;   // 187 settings, position p at AllCon[p-1]

// Builds ConGroups, OldCon and AllCon with every default (discarding any earlier
// contents and current values).
void INITCON();

// Entry at 1-based position `pos` (1..187); asserted in debug builds.
MTCON::TGENERAL_CONVAL& AllConAt(int pos);

// 1-based position of the setting named `name` (compared without regard to case
// and trailing blanks; leading blanks count), or 0 when there is none.
int AllConPosition(std::string_view name);

// The entry named `name` as above, or nullptr.
MTCON::TGENERAL_CONVAL* AllConByName(std::string_view name);

// Fixed positions of the entries that other areas read by position.
namespace Pos {
inline constexpr int NCPUs = 1;
inline constexpr int MinImagSigma = 49;
inline constexpr int MaxImagSigma = 50;
inline constexpr int DOINCM = 85;
inline constexpr int SigRefFAI = 107;
inline constexpr int ExcludedNorm = 127;
inline constexpr int ChangedNorm = 128;
inline constexpr int BFGSCorrTerms = 143;
inline constexpr int BFGSLinesearchTau = 149;
inline constexpr int Solver3DType = 152;
inline constexpr int Solver3DVerbose = 153;
inline constexpr int Solver3DAbsTol = 154;
inline constexpr int Solver3DRelTol = 155;
inline constexpr int Solver3DDerivAbsTol = 156;
inline constexpr int Solver3DDerivRelTol = 157;
inline constexpr int Solver3DBlockOverlap = 158;
inline constexpr int Solver3DEntriesForSplit = 159;
inline constexpr int Solver3DNStepsPrDec = 160;
inline constexpr int Solver3DReorder = 161;
inline constexpr int Solver3DJacobiLimit = 162;
inline constexpr int SRConvCoarsestSampling = 163;
inline constexpr int SRConvNSamplingSteps = 164;
inline constexpr int SRConvRefinementLimit = 165;
inline constexpr int TDFiltConvCoarsestSamp = 166;
inline constexpr int TDFiltConvNSamplingSteps = 167;
inline constexpr int TDFiltConvRefineLimit = 168;
inline constexpr int Solver3DNStepsPrDecDeriv = 169;
inline constexpr int BFGSUseAdjointState = 172;
inline constexpr int AirResistivity3D = 173;  // "3DAirResistivity"
inline constexpr int RefTemp = 176;
inline constexpr int dSigma_dTemp = 177;  // "dSigma/dTemp"
inline constexpr int NoDampConstrOnly = 178;
inline constexpr int PartypeDamping = 179;
inline constexpr int dSigma2nd_dTemp = 180;            // "dSigma2nd/dTemp"
inline constexpr int Sigma2ndSurf_Sigma1stSurf = 181;  // "Sigma2ndSurf/Sigma1stSurf"
inline constexpr int Version = 183;
}  // namespace Pos

// Builders of the entry table, one per set of groups (used by INITCON).
void INITCON_GENERAL();  // groups General, IO, Inversion, ModelLinLog, DOI, Damping, Parameter
void INITCON_METHODS();  // groups Forward .. AdvancedParallelization

}  // namespace MPARVELOINC
