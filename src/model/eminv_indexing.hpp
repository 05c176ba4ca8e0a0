// Positions and kinds of the parameters in the global parameter vector.
//
// The models' parameter vectors follow each other in model order; model i
// starts at IdxFirst = Mod->ID[i-1].ParOffset. Within a model: extra parameters,
// then the layer parameters block by block (block b holds layers 1..NLay), then
// the NLay - 1 thicknesses. The legacy model types 1..10, 51 and 52 have the
// fixed layouts below (S = IdxFirst, N = NLay; type 9 only in GETINDEX); every
// other type is laid out by its descriptor.
//
//   type      layout (ParType codes: 1 resistivity/velocity, 2 thickness,
//             3 Tx altitude, 4 Rx angle, 5 permittivity, 6 density, 7 Poisson,
//             8/9 Tx-Rx angle/distance, 10/11 pitch/roll, 13 shift, 14 bias,
//             101 sheet parameters)
//   1, 2, 4   1: S..S+N-1            2: S+N..
//   3         1: S   6: S+N   7: S+2N   2: S+3N..
//   5         3: S   1: S+1   2: S+N+1..   101: S+2N.. (thin sheets, when modelled)
//   6         3: S   4: S+1   1: S+2   2: S+N+2..
//   7         3: S   1: S+1   5: S+N+1   2: S+2N+1..
//   8         3: S  8: S+1  9: S+2  10: S+3  11: S+4  1: S+5  2: S+N+5..
//   9         1: S (two blocks)   2: S+2N..
//   10        101: S..S+7 (one sheet)   1: S+8   2: S+N+8..
//   51, 52    3: S   13 (51) / 14 (52): S+1   1: S+2   2: S+N+2..
//
// Pure functions of their arguments, Mod (descriptor types) and SheetModelling:
// callable from any thread. Every failure ends the run through the fatal exit
// with " Fatal ERROR in subroutine GetIndex." (GetParType.) appended.
#pragma once

namespace eminv {
inline constexpr int kParSheet = 101;  // ParType of the thin-sheet parameters
}

// Global (Local 0) or in-model (Local 1, the model's first parameter = 1)
// position of the first parameter of kind ParType of model ModelNo (which
// starts at IdxFirst, has NLay layers and model-type code ModelType); the value
// of layer l of that kind is at the result + l - 1. ModelNo is read only for the
// descriptor types. Every code that GETPARTYPE reports for a type is accepted.
int GETINDEX(int IdxFirst, int NLay, int ModelType, int ParType, int Local, int ModelNo);

// ParType of the parameter at global position Idx of that model.
int GETPARTYPE(int Idx, int IdxFirst, int NLay, int ModelType, int ModelNo);

// Number of posterior-analysis values of model ModelNo (its parameter count
// plus three per layer boundary), or with ModelNo = 0 of all models of Mod.
int NANALYSISPAR(int ModelNo);

// Length of the analysis vector of a run of NPar inversion parameters: one
// value per parameter in voxel mode (voxel parameters belong to no layered
// model), NANALYSISPAR(0) otherwise.
int NANALYSISVALUES(int NPar);
