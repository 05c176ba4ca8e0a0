// Entry of the voxel project input, as the run sequence calls it, the mesh
// readers, and the writers of the voxel result files.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/line_reader.hpp"
#include "voxel/mvoxelclasses.hpp"

namespace MVOXELINPUTOUTPUT {

// Reads the voxel project file and everything it names, in order: the project
// (binding each model's meshes to its model type by position and typing each
// forward mesh), every mesh file by its extension (".vtk" here; ".mod" and
// ".mo2" through the builders from model files), the five set-up steps of the
// model spaces, then, unless NIte is 1000 (the meshes are written and the run
// stops with status 0), the data files through INPUT, the data range and
// line number of every data file and the data terms of the norm counters.
// Logs its counts, files and step times; adds the mesh reading to
// RunTimes.InputOutput and the set-up steps to RunTimes.VoxelInit. `init` is
// always true from the run sequence. Every fault ends the run.
void MVOXELINPUT(const std::string& project_file, bool init);

// The survey line of a data file from its header: the integer between the
// first "LineNo=" (exact case) and the next ";"; 0 without either or when the
// text there is not an integer.
int line_number(std::string_view header);

// Reads the legacy ASCII VTK unstructured grid named by Mesh.FileName into the
// mesh by its kind: a model mesh its points, cells and one point-data array
// per parameter (value, prior, std, NormID, RegionID), with each region's node
// list; a constraint mesh its line cells and one cell-data array per
// constraint value; a forward mesh its points and cells and, in one dimension,
// the OneDModelID and SurfaceCellID of each cell, from which its 1D models,
// their thicknesses, centres and surface points follow. A regular model mesh
// (Connectivity 1) whose header line names more nodes than the file lists
// goes on to MVOXELREADINCOMPLETEMESH. Set before: FileName, NPar (with
// ParNames, LogLin), NRegions and Connectivity of a model mesh,
// Dimensionality, NDataFiles and NExtra of a forward mesh, and NNorms. Every
// fault ends the run naming the file, and the cell or point where one is at fault.
void MVOXELREADMESH(MVOXELCLASSES::VOXELMESH& Mesh);

// Completes a regular model mesh from its header line (Nx, Ny, Nz, Theta,
// Xmin, Ymin, Zmin, DeltaX, DeltaY, the elevation grid file and Nz level
// offsets) and the points of its file, read from `In` positioned at the
// POINTS line: every node (level fastest, then x, then y; turned by Theta
// about (Xmin, Ymin)) at the nearest grid elevation plus its offset, every
// hexahedral cell, and the listed points' data; a node the file does not
// list takes the next listed node's prior as value and prior, its NormID and
// RegionID, and no prior of its own (Std -1). Every listed point must lie on
// a node, in node order.
void MVOXELREADINCOMPLETEMESH(MVOXELCLASSES::MODELVOXELMESH& Mesh, ldio::LineReader& In);

// Fills each region's node list (NNodes, NodeIDs) from the nodes' RegionIDs.
void fill_region_nodes(MVOXELCLASSES::MODELVOXELMESH& Mesh);

// What is wrong with parameter i (1-based) of model-mesh node node_id as read:
// a NormID outside 1..nnorms, a RegionID outside 1..nregions, or, for a
// logarithmic parameter, a prior or starting value not above 0; the text
// after the array's reading message, "" when the parameter is sound.
std::string node_parameter_fault(const MVOXELCLASSES::MODELMESHNODE& node, int i, int node_id, int nnorms,
                                 int nregions, bool log);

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

// Exports of one mesh as column files ("/" header lines, 17-character
// columns) named from its FileName: for a forward mesh the "_INV", "_DAT" and
// "_SYN" files of gate set Moment (every sounding and the mesh's combined gate
// list without it), each row on one line; for a regular model mesh
// (Connectivity 1) the "_INV" file of its node columns; nothing for other
// meshes and 3D forward meshes. Obs, Syn and Std run over all data of the
// inversion (datum i at element i − 1, NData of them); a sounding's data are
// those of its data file's FirstDatum..LastDatum.
void MVOXELWRITELODESTACKEXPORTS(MVOXELCLASSES::VOXELMESH& Mesh, std::span<const double> Syn,
                                 std::span<const double> Obs, std::span<const double> Std, int NData,
                                 std::optional<int> Moment);

// Import descriptions of a forward mesh's exports, one ".ini" file per gate
// set, named Name + "_momentNN.ini"; nothing without gate sets.
void MVOXELWRITEINIFILE(const std::string& Name, const MVOXELCLASSES::FORWARDVOXELMESH& Mesh);

// The mesh files of one iteration, by the settings WriteCompleteMeshes (C),
// WriteExportFiles (E), WriteConstraintMesh (K) and WriteForwardMesh (W):
// 1 plain model meshes, 2 complete model meshes, 3 model-mesh exports, 4
// forward-mesh misfit files, 5 forward meshes, 6 forward-mesh exports with
// their import descriptions, 7 plain and 8 complete constraint meshes, in
// that order. Final marks the final result; n is the iteration number (the
// misfit files need n not 0).
std::vector<int> mesh_file_steps(int C, int E, int K, int W, bool Final, int n);

// The iteration number of a restart's input (the "_Ite" number of the model
// meshes a ".voo" result file names; 0 for a voxel project): the mesh files of
// the run are numbered on from it, so that a restart keeps the files of the run
// it continues. Set by MVOXELINPUT.
extern int IterationOffset;

// The iteration number of a mesh file that this run's names would give it
// (stem + kind + mesh number + "_Ite" + number + ".vtk" or "_Complete.vtk"),
// or -1 for any other name.
int result_mesh_iteration(std::string_view file_name, std::string_view stem);

// stem + kind ("_MVMesh", "_FVMesh", "_CVMesh") + the mesh number + "_Ite" +
// the iteration number + ending; both numbers with at least two digits.
std::string mesh_file_name(std::string_view stem, std::string_view kind, int mesh, int iteration,
                           std::string_view ending);

// Writes the mesh files of the steps of mesh_file_steps for iteration
// Iteration (1000 counts as 0), named from BaseName without its last four
// characters. Each mesh's FileName afterwards names its last ".vtk" or
// "_Complete.vtk" file; around misfit files and exports it is put back. The
// exports of the forward meshes need data: without any (NDataT 0) they are
// skipped, as they are for every mesh from the first whose data are not all
// transient.
void MVOXELWRITEMESHES(const std::string& BaseName, int Iteration, bool Final);

// The voxel block of the ".voo" result file on the open unit: a title, one
// table per section of the voxel project (counts, meshes with the names their
// last mesh files got, norms, interpolations, ranges in use, data files), the
// program stamp and the norms of every saved iteration, the last row with
// the sum of each voxel norm. Norm values are capped at 999.99 (NaN too).
void MVOXELWRITEVOOHEADER(int Unit);

// A file named after a mesh file: `word` inserted before its "_Ite" part and
// the ending replaced ("s_FVMesh01_Ite03.msf" with "_Misfit" and ".vtk" gives
// "s_FVMesh01_Misfit_Ite03.vtk"); a name without "_Ite" takes its last ten
// characters as that part.
std::string companion_name(const std::string& file_name, std::string_view word, std::string_view ending);

// A number in a file name: at least two digits, with a leading zero.
std::string tag_number(int n);

}  // namespace MVOXELINPUTOUTPUT
