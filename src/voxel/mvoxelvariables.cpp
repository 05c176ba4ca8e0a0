// Module data of the voxel inversion.
#include "voxel/mvoxelvariables.hpp"

namespace MVOXELVARIABLES {

namespace {

std::vector<std::string> padded(std::initializer_list<const char*> items) {
  std::vector<std::string> out;
  for (const char* s : items) {
    std::string t(s);
    // Pads short names and would cut longer ones; the longest in the tables,
    // "InterpolationSettings", has 21 characters and fits. A comparison with an entry must allow
    // for the trailing blanks.
    t.resize(22, ' ');
    out.push_back(t);
  }
  return out;
}

}  // namespace

int NModels = 0;
int NModelMeshes = 0;
int NConstraintMeshes = 0;
int NForwardMeshes = 0;
int NNorms = 0;
int NInterpolations = 0;
int NRanges = 0;

// "#Itarations" as the project files spell it.
const std::array<std::vector<std::string>, 8> VoxDescriptors = {
    padded({"%1", "#Models", "#ModelMeshes", "#Interpolations", "#Norms", "#Ranges", "#ForwardMeshes",
            "#Itarations"}),
    padded({"%2", "ModelMeshID", "ModelID", "#Regions", "Connectivity", "ModelType", "#Parameters",
            "ParTypes", "LogLin", "RangeIDs", "InterpolationIDs", "RegionSettings", "ModelMeshName"}),
    padded({"%3", "ForwardMeshID", "Dimensionality", "ModelType", "ConnectedModelID", "#DataFiles",
            "ForwardMeshName"}),
    padded({"%4", "ConstraintMeshID", "ConstraintMeshName"}),
    padded({"%5", "NormID", "NormType", "NormSettings", "NormName"}),
    padded({"%6", "InterpolationID", "InterpolationType", "InterpolationSettings", "InterpolationName"}),
    padded({"%7", "RangeID", "MinValue", "MaxValue"}),
    padded({"%8", "ForwardMeshID", "ForwardMeshSubID", "DataType", "NormID", "LogLin", "DataFileName"}),
};

std::vector<MVOXELCLASSES::VOXELMODEL> VoxelModels;
std::vector<MVOXELCLASSES::NORMFUNCTION> VoxelNorms;
std::vector<MVOXELCLASSES::INTERPOLATIONFUNCTION> VoxelInterpolations;
// Mesh, node and slot numbers kept in the records count from 1, so mesh m is element m − 1.
// Reordering the elements would break those references.
std::vector<MVOXELCLASSES::MODELVOXELMESH> MVMesh;
std::vector<MVOXELCLASSES::CONSTRAINTVOXELMESH> CVMesh;
std::vector<MVOXELCLASSES::FORWARDVOXELMESH> FVMesh;
TVOXELNORMSUMS VoxelNormSums;
TVOXELNORMSUMS VoxelModelNormSums;

TMSPACE MSpace;
// MVOXELLOGEXP ends the run when this holds fewer codes than the NParT values of a parameter
// vector.
std::vector<int> ParLogLin;
// Not constant during a run: MVOXELLOGEXP with LogNeg 2 sets the code of a non-positive datum to
// 1, so a later Mode 1 call leaves that element alone. An empty vector is sized on first use by
// MVOXELMAKEDATACOV or MVOXELLOGEXP.
std::vector<int> DataLogLin;

}  // namespace MVOXELVARIABLES
