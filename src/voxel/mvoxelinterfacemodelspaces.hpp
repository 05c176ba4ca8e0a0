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

// Ties every forward cell and surface cell to the model-mesh nodes it draws
// each parameter from: the nearest node, or the nodes of the region's advanced
// interpolation with its search box, weighted by the interpolation and
// normalised to sum 1. Parameters of a cell without a model mesh of their own
// (and consecutive surface-cell parameters on one mesh) share the lists of
// the parameter before. Marks the model-mesh nodes and cells in use (with the
// rectangle of every 3D forward mesh) and counts them. One parallel loop per
// mesh and parameter at the team size in force; the result does not depend
// on it. Ends the run when a cell finds no node of its model mesh or the
// search cannot answer.
void MVOXELCONNECTFORWARDTOMODELMESH();

}  // namespace MVOXELINTERFACEMODELSPACES
