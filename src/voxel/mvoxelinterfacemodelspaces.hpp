// The link between the inversion's flat parameter vector and the model-mesh
// nodes of the voxel model space.
#pragma once

#include <span>

namespace MVOXELINTERFACEMODELSPACES {

// Writes the parameter vector Values (NParT entries, inversion order, linear
// units) into the real mold's Value vector and into the node parameters: the
// n-th parameter of a node in use, walking the real mold in grouped order,
// takes Values[n − 1], into Value for Mode 1 and into SavedValue for Mode 0.
// Nodes not in use are skipped and keep their values. Any other Mode ends the
// run at the first node in use. Serial: no parallel region may read the
// records meanwhile.
void MVOXELUPDATEMODELMESHES(std::span<const double> Values, int Mode);

}  // namespace MVOXELINTERFACEMODELSPACES
