// Reader of the two-dimensional mesh file (".msh") and the ties of the models
// and the two-dimensional data sets to its meshes.
//
// The file holds one or two mesh blocks of free-format numbers (blanks, commas
// or line ends separate them). A block is read item by item, each item
// starting on a new line and running on over the following lines until it
// holds its values; the rest of an item's last line is ignored and blank
// lines are skipped:
//   1          Nx Ny (integers)
//   2..5       ColX, ColY, ColDist, ColAux (Nx reals each)
//   5 + j      the Nx elevations of node row j, j = 1..Ny (row 1 the surface)
//   6 + Ny     NElec (integer)
//   7 + Ny     NElec triples label, column, row (integers; row 0 is the surface)
// The first block is the low-resolution mesh; the second, when it reads
// completely, the high-resolution mesh, else a copy of the first.
#pragma once

#include <string>

// Reads `mesh_file` into MMESH2D::LowResMesh and HighResMesh (MeshFileName
// keeps the name, Mesh is left at HighResMesh), logs "Mesh file" and
// "Configuration file", sets DOINLayers, DOIDepth1 and DOIDepthN from the
// low-resolution mesh, snaps the surface node of every model's column to the
// model elevation, replaces the electrode positions of the data sets of
// two-dimensional models by electrode numbers, counts the quadrupoles (NQuad of both meshes; column 12 of spectral
// IP data), writes the geometric factor of every datum to column 8 and keeps
// LogNeg in MIPSTD::SavedLogNeg. Every problem ends the run (level 1) with a
// message naming it.
void MESHREAD(const std::string& mesh_file);
