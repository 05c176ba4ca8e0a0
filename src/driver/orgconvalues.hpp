// The plain setting variables: one module variable per setting, named as the
// setting and of its kind, filled once per run from the registry by
// MCONIO::INITORGCONVALUES (or, for a legacy configuration file, by READCONFILE).
// Most of the program reads its settings here.
//
// Each variable holds the setting's value at the time of the copy; later changes
// of the registry do not reach it (code that changes a setting afterwards writes
// the variable itself). Meaning and unit of each variable are those of the help
// text of its registry entry (the trailing number is its position in AllCon).
// Transformed forms: MaxStep, MinStep, StepUp and StepDown hold natural
// logarithms of the configured factors; SigRefFAI holds conductivities;
// ChangedNorm is a table of (old, new) rows.
//
// The 40 settings without a variable here (MinImagSigma, MaxImagSigma, DOINCM,
// positions 143 to 169 and 172 to 181) are read from the registry by their users.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace OrgConValues {

// General
inline std::int32_t Version = 0;  // 183

// IO
inline std::int32_t OutputGen = 0;    // 10
inline std::int32_t OutputLog = 0;    // 11
inline std::int32_t OutputCov = 0;    // 43
inline std::int32_t EmoWriteIte = 0;  // 44

// Inversion
inline std::int32_t NCPUs = 0;                // 1
inline double MinApriori = 0.0;               // 12
inline double MaxStep = 0.0;                  // 13: natural logarithm of the configured factor
inline double MinStep = 0.0;                  // 14: natural logarithm of the configured factor
inline double StepUp = 0.0;                   // 15: natural logarithm of the configured factor
inline double StepDown = 0.0;                 // 16: natural logarithm of the configured factor
inline std::int32_t NStepUp = 0;              // 17
inline std::int32_t ReUseG = 0;               // 18
inline std::int32_t CalcAnalysis = 0;         // 19
inline std::int32_t CoupledAnalysisType = 0;  // 20
inline double SubsetNormChangeSize = 0.0;     // 21
inline double RelSubsetNormChange = 0.0;      // 22
inline double RelNormChange = 0.0;            // 29
inline double RelNormChangeD = 0.0;           // 30
inline std::int32_t SolverType = 0;           // 31
inline std::int32_t NIteAlt = 0;              // 76
inline std::int32_t NIteAng = 0;              // 77
inline std::int32_t NIteTau = 0;              // 108
inline std::int32_t NIteC = 0;                // 109
inline double RelNormChangeB = 0.0;           // 110
inline std::int32_t NApproxDeriv = 0;         // 111
inline std::int32_t NApproxFor = 0;           // 112
inline std::int32_t EndFull = 0;              // 113
inline std::int32_t EndMinStep = 0;           // 114
inline double GeneralizedMS1stExp = 0.0;      // 170
inline double GeneralizedMS2ndExp = 0.0;      // 171
inline std::int32_t Broyden = 0;              // 184
inline std::int32_t NFullDeriv = 0;           // 185
inline std::int32_t IRLSType = 0;             // 186

// ModelLinLog
inline std::int32_t LogModel = 0;  // 37
inline std::int32_t LogData = 0;   // 38
inline std::int32_t LogNeg = 0;    // 39
inline std::int32_t LogDepth = 0;  // 40
inline std::int32_t DepthRef = 0;  // 41
inline std::int32_t AltRef = 0;    // 42

// DOI
inline std::int32_t DOI = 0;         // 115
inline std::int32_t DOINLayers = 0;  // 116
inline double DOIDepth1 = 0.0;       // 117
inline double DOIDepthN = 0.0;       // 118
inline double DOIAbsHigh = 0.0;      // 119
inline double DOIAbsLow = 0.0;       // 120
inline double DOIRelHigh = 0.0;      // 121
inline double DOIRelLow = 0.0;       // 122
inline double DOICAAHigh = 0.0;      // 123
inline double DOICAALow = 0.0;       // 124

// Damping
inline double DampInit = 0.0;             // 23
inline double MaxDampInit = 0.0;          // 24
inline double DampInitUp = 0.0;           // 25
inline double DampFactor = 0.0;           // 26
inline std::int32_t NMaxDamp = 0;         // 27
inline std::int32_t FirstTwoWayDamp = 0;  // 28

// Parameter
inline double MinRes = 0.0;     // 45
inline double MaxRes = 0.0;     // 46
inline double MinThick = 0.0;   // 47
inline double MaxThick = 0.0;   // 48
inline double MaxM0 = 0.0;      // 51
inline double MinM0 = 0.0;      // 52
inline double MaxTau = 0.0;     // 53
inline double MinTau = 0.0;     // 54
inline double MaxC = 0.0;       // 55
inline double MinC = 0.0;       // 56
inline double MaxPhi = 0.0;     // 57
inline double MinPhi = 0.0;     // 58
inline double MaxfL = 0.0;      // 59
inline double MinfL = 0.0;      // 60
inline double MinW = 0.0;       // 61
inline double MaxW = 0.0;       // 62
inline double MinT2Star = 0.0;  // 63
inline double MaxT2Star = 0.0;  // 64
inline double MinCmrs = 0.0;    // 65
inline double MaxCmrs = 0.0;    // 66
inline double MinShift = 0.0;   // 67
inline double MaxShift = 0.0;   // 68
inline double MinVel = 0.0;     // 69
inline double MaxVel = 0.0;     // 70
inline double MinDens = 0.0;    // 71
inline double MaxDens = 0.0;    // 72
inline double MinPois = 0.0;    // 73
inline double MaxPois = 0.0;    // 74

// Forward
inline std::int32_t FDenseCSLow = 0;   // 33
inline std::int32_t FDenseCSHigh = 0;  // 34
inline std::int32_t FDenseJLow = 0;    // 35
inline std::int32_t FDenseJHigh = 0;   // 36
inline std::int32_t AddNoise2Scr = 0;  // 75

// FAI
inline double cFAI = 0.0;             // 103
inline double alphaFAI = 0.0;         // 104
inline std::int32_t nbTxZFAIcon = 0;  // 105
inline std::int32_t nbSigRefFAI = 0;  // 106
// 107: reference conductivities (S/m), reciprocals of the configured resistivities;
// SigRefFAI.size() == nbSigRefFAI after the copy
inline std::vector<double> SigRefFAI;

// 2DDCIP
inline std::int32_t EmoWriteFilterWaveInfo = 0;  // 32
inline std::int32_t LowerDecade = 0;             // 78
inline std::int32_t UpperDecade = 0;             // 79
inline std::int32_t AutoExtend = 0;              // 80
inline std::int32_t LowResPPD = 0;               // 81
inline std::int32_t HighResPPD = 0;              // 82
inline std::int32_t LowResNCM = 0;               // 83
inline std::int32_t HighResNCM = 0;              // 84
inline std::int32_t LowResMinRelChange = 0;      // 86
inline std::int32_t HighResMinRelChange = 0;     // 87
inline double LowResIPFactor = 0.0;              // 88
inline double HighResIPFactor = 0.0;             // 182
inline std::int32_t ApproxCPAtrans = 0;          // 187

// SWD
inline std::int32_t SWDMethod = 0;  // 89
inline double SWDSearchStep = 0.0;  // 90

// MRS
inline double MinDepth = 0.0;            // 91
inline double MaxRelDepth = 0.0;         // 92
inline double MinXDisc = 0.0;            // 93
inline double MaxXDisc = 0.0;            // 94
inline double ZDiscSwitch = 0.0;         // 95
inline std::int32_t NDecShallow = 0;     // 96
inline std::int32_t NDecDeep = 0;        // 97
inline std::int32_t NSampInShallow = 0;  // 98
inline std::int32_t NSampInDeep = 0;     // 99
inline std::int32_t NMinLay = 0;         // 100
inline std::int32_t PrintKernels = 0;    // 101
inline std::int32_t ThetaqNo = 0;        // 102

// 2DHEM
inline std::int32_t MaxSizeFwr = 0;        // 139
inline std::int32_t MaxSizeDer = 0;        // 140
inline std::int32_t NJacobianOffDiag = 0;  // 141
inline std::int32_t Overlap = 0;           // 142

// Voxel
inline std::int32_t NExcludedNorms = 0;         // 125
inline std::int32_t NChangedNorms = 0;          // 126
inline std::vector<std::int32_t> ExcludedNorm;  // 127: norm indexes to exclude (-), one per configured value
// 128: rows (old, new) of norm indexes to change (-); ChangedNorm[r][0] is replaced by ChangedNorm[r][1]
inline std::vector<std::array<std::int32_t, 2>> ChangedNorm;
inline std::int32_t WriteCompleteMeshes = 0;  // 129
inline std::int32_t WriteExportFiles = 0;     // 130
inline std::int32_t WriteConstraintMesh = 0;  // 131
inline std::int32_t WriteForwardMesh = 0;     // 132
inline double VoxelDummyValue = 0.0;          // 133

// MCMC
inline std::int32_t MCMCType = 0;           // 134
inline double MCMCStepFactor = 0.0;         // 135
inline double MCMCMaxRelWeight = 0.0;       // 136
inline std::int32_t MCMCNoUpdateProps = 0;  // 137
inline std::int32_t MCMCNoProps = 0;        // 138

// AdvancedParallelization
inline std::int32_t AffinityMode = 0;    // 2
inline std::int32_t UseNested = 0;       // 3
inline std::int32_t NCPUOuter = 0;       // 4
inline std::int32_t NUMAdistribute = 0;  // 5
inline std::int32_t NXeonPhis = 0;       // 6
inline std::int32_t NCPUXeon = 0;        // 7
inline std::int32_t NCPUsLow = 0;        // 8
inline std::int32_t StartThread = 0;     // 9

}  // namespace OrgConValues
