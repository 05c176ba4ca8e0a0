// Module data of the voxel inversion: the counts of the voxel project, the
// models, norms and interpolations, the model, constraint and forward meshes
// (records in mvoxelclasses.hpp), the descriptor tables of the project file,
// the real mold and the per-parameter and per-datum log/linear flags.
//
// The voxel input sizes the arrays once, from the counts of section %1, and
// never reallocates them; everything is written on one thread outside parallel
// regions. VoxelMode lives in the driver area (run_flags.hpp) and the two
// re-weighting flags in the inversion area (eminv.hpp): lower areas read them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "voxel/mvoxelclasses.hpp"

namespace MVOXELVARIABLES {

// Real mold: the node parameters of all model meshes of all models in grouped
// order (model by model, mesh by mesh, parameter by parameter, node by node;
// element M − 1 is grouped index M, NNodePar entries). Walking M upwards and
// counting the parameters of nodes in use meets the inversion parameters in
// the order 1, 2, 3, ...
struct TMOLD {
  std::vector<int> ModelID;   // voxel model
  std::vector<int> VMeshID;   // position in the model's ModelMeshIDs
  std::vector<int> MVMeshID;  // the model mesh (index into MVMesh)
  std::vector<int> NodeID;    // node of that model mesh
  std::vector<int> ParID;     // slot
  // By inversion parameter n (element n − 1): its grouped index M.
  std::vector<int> GroupedIndex;
};

struct TMSPACE {
  int NNodePar = 0;  // node parameters of all model meshes (entries of the MOld index arrays)
  int NParT = 0;     // inversion parameters (node parameters of nodes in use)
  TMOLD MOld;
  // By inversion index n (element n − 1; NNodePar entries, those beyond NParT
  // spare): the values (linear units; 0 spare) and the parameter-type codes
  // (−1 spare). The LogLin codes are ParLogLin.
  std::vector<double> Value;
  std::vector<int> ParType;
};

// Misfit sums of the last norm evaluation, per norm (element n − 1 is norm n).
struct TVOXELNORMSUMS {
  std::vector<double> Sum;  // sum of the weighted squared residuals of the norm's terms
  std::vector<int> Count;   // terms summed
};

// Counts of the project (section %1); NConstraintMeshes equals NModelMeshes.
extern int NModels;
extern int NModelMeshes;
extern int NConstraintMeshes;
extern int NForwardMeshes;
extern int NNorms;
extern int NInterpolations;
extern int NRanges;

// Descriptor tables of sections %1 to %8 (element k − 1 is section k): "%k"
// and the section's column descriptors, 22 characters each, blank-padded.
extern const std::array<std::vector<std::string>, 8> VoxDescriptors;

extern std::vector<MVOXELCLASSES::VOXELMODEL> VoxelModels;
extern std::vector<MVOXELCLASSES::NORMFUNCTION> VoxelNorms;
extern std::vector<MVOXELCLASSES::INTERPOLATIONFUNCTION> VoxelInterpolations;
extern std::vector<MVOXELCLASSES::MODELVOXELMESH> MVMesh;
extern std::vector<MVOXELCLASSES::CONSTRAINTVOXELMESH> CVMesh;
extern std::vector<MVOXELCLASSES::FORWARDVOXELMESH> FVMesh;
extern TVOXELNORMSUMS VoxelNormSums;
// The constraint and prior part of VoxelNormSums of the last model-side norm:
// every data-side norm starts from it, so a data side run alone (the switch to
// linear data space) counts its data once.
extern TVOXELNORMSUMS VoxelModelNormSums;

extern TMSPACE MSpace;
// LogLin flag (0 logarithmic, 1 linear) of every inversion parameter and of
// every data row (the LogLin code of the datum's data file).
extern std::vector<int> ParLogLin;
extern std::vector<int> DataLogLin;

}  // namespace MVOXELVARIABLES
