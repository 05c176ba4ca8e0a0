#include "voxel/mvoxelvariables.hpp"

namespace MVOXELVARIABLES {

std::vector<MODELVOXELMESH> MVMesh;
std::vector<VOXELMODEL> VoxelModels;
std::vector<FORWARDVOXELMESH> FVMesh;
int NForwardMeshes = 0;
TMSPACE MSpace;
std::vector<int> ParLogLin;
std::vector<int> DataLogLin;

}  // namespace MVOXELVARIABLES
