// Entry of the voxel project reader, as the run sequence calls it, and the
// writers of the voxel result files.
//
// This file holds the least the run sequence needs (the test that the project
// file opens); the voxel readers replace its body with the sections "%1" to
// "%8", the mesh, model and data files and the set-up of the model spaces.
#pragma once

#include <string>

#include "voxel/mvoxelclasses.hpp"

namespace MVOXELINPUTOUTPUT {

// Reads the voxel project file and everything it names; `init` is always true
// from the run sequence. Adds its times to RunTimes.InputOutput and VoxelInit.
// A file that cannot be opened stops the run ("Error opening file " + name).
void MVOXELINPUT(const std::string& project_file, bool init);

// Writes `Mesh` with its current values as a legacy ASCII VTK unstructured
// grid named by its FileName. A model mesh writes, with Complete, every node
// and cell, otherwise the nodes in use or at a vertex of a cell in use and the
// cells in use, and stores in each node its point number (OutIndex, 0 when
// not written); a constraint mesh writes every node and, without Complete,
// the cells in use. A forward mesh whose FileName ends in ".vtk" writes that
// file and the "_ExtraPar" file of its surface cells; one ending in ".msf"
// writes instead the "_Misfit" file of its sounding positions and, with more
// than one gate set, a "_MomentNN_Misfit" file per gate set (a 3D forward
// mesh has no soundings and writes none). Every file replaces an older one
// only when written whole; a file that cannot be written ends the run naming
// FileName. Component names follow each array as a METADATA block; values
// that are not finite are written as -1.
void MVOXELWRITEMESH(MVOXELCLASSES::VOXELMESH& Mesh, bool Complete);

// Prior misfit of a model-node parameter under its prior norm (element
// NormID − 1 of VoxelNorms): the squared difference of Value and Prior (of
// their natural logarithms for LogLin 0) times the prior's weight; -1 when
// the parameter has no prior (Std not above 0).
double prior_misfit(const MVOXELCLASSES::MODELPARVALUE& Par, int LogLin);

}  // namespace MVOXELINPUTOUTPUT
