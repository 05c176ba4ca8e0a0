// The link between the inversion's flat parameter vector and the model-mesh
// nodes of the voxel model space.
#pragma once

#include <span>

#include "sparse/msmat.hpp"

namespace MVOXELINTERFACEMODELSPACES {

// Writes the parameter vector Values (NParT entries, inversion order, linear
// units) into the real mold's Value vector and into the node parameters: the
// n-th parameter of a node in use, walking the real mold in grouped order,
// takes Values[n − 1], into Value for Mode 1 and into SavedValue for Mode 0.
// Nodes not in use are skipped and keep their values. Any other Mode ends the
// run at the first node in use. Serial: no parallel region may read the
// records meanwhile.
void MVOXELUPDATEMODELMESHES(std::span<const double> Values, int Mode);

// The analysis values of the inversion parameters (A[n − 1] for parameter n,
// in the order of MVOXELUPDATEMODELMESHES) into the CAna (coupled) or UCAna
// (Uncoupled) of their node parameters, which the result meshes write.
void MVOXELSAVEANALYSIS(std::span<const double> A, bool Uncoupled);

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

// Builds the real mold MSpace: every node parameter of every model mesh gets a
// place in grouped order (the parameters of the nodes attached to one node of
// the reference mesh, the first mesh of the first model, stand before that
// node's own), and the node parameters of nodes in use are numbered as the
// inversion parameters in that order (MOldID the inversion index, −1 for a
// node not in use). Raises LogModel to 1 when an inversion parameter is
// linear. With `Conversion`, fills it in coordinate form ("conversionmat",
// rows the cells of the 3D forward mesh, columns the inversion parameters,
// entries the interpolation weights of the cells at or below z = 0); the
// caller finalises it. Ends the run on an inconsistent numbering, a node of an
// unstructured reference without a voxel sounding, or two 3D forward meshes.
void MVOXELINITREALMOLD(MSMAT::TSPARSEMATCONTAINER* Conversion = nullptr);

// Checks every cell of every constraint mesh: its model meshes, nodes,
// parameters and norms exist, its first end lies on its own model mesh, and
// its two end points lie within 0.1 of the nodes it joins (horizontally only
// when the constraint mesh's own model mesh was completed from its grid).
// Ends the run naming the first faulty cell; changes nothing.
void MVOXELCHECKCONSTRAINTMESHES();

// Prepares priors and constraints: excluded and changed norms on unconnected
// nodes, inactive terms set to Std −1, active constraint values and cells
// marked, per-norm counts with the smallest and largest deviation, the
// re-weighting flags, the edge levels of unconnected nodes linked to connected
// ones, the per-mesh node counts, and VoxelDummyValue on nodes not in use.
// Writes "NConnectedNodes MOld & MVMesh" and the counts to standard output.
void MVOXELNORMCOUNTERS();

// Builds the virtual mold of every forward mesh: the parameter vector of one
// layered model per 1D model (extra parameters, layer parameters by parameter,
// thicknesses, which are fixed), its model set with the mesh's model type, and
// one data set in Dat per data file (numbered across the meshes, data file j
// computed by virtual model j). Points Mod at forward mesh 1's mold. Ends the
// run for a project without forward meshes or a data file naming no 1D model.
void MVOXELINITVIRTUALMOLD();

// Copies the forward-cell values into the virtual molds of the 1D meshes.
void MVOXELUPDATEVIRTUALMOLD();

// Interpolates every forward-cell parameter from its connected model-mesh
// nodes: the weighted sum, or 10^(weighted sum of log10) for a logarithmic
// parameter (1 and 0 without connections). Reads the connections from each
// mesh's flat copy (FORWARDVOXELMESH::Flat, made by MVOXELINITVIRTUALMOLD or
// here on first use): after changing connections, run flatten_connections.
void MVOXELUPDATEFORWARDMESHES();

// The 3D and the layered forward responses MVOXELFORWARDRESP calls.
using TFORWARD3DFN = void (*)(std::span<double> Fwr, std::span<const double> Par, bool Approximate);
using TFORWARD1DFN = void (*)(std::span<double> Fwr, std::span<const double> Model, int NDataT, int NPar,
                              int& Aux, bool Approximate);

// Forward data of the voxel model Model (NParT inversion parameters) into Fwr:
// the model meshes, forward cells and virtual molds updated, then each forward
// mesh computed in turn, a 3D mesh from the real mold's values (timed into
// RunTimes.ForwardDeriv, its " - computation time: " F8.2 " s" line logged), a 1D mesh by the
// layered forward response of its virtual mold with VoxelMode off (restored on
// every exit). First goes in to every 1D mesh's ForwardFlag and comes back from
// forward mesh 1's.
void MVOXELFORWARDRESP(std::span<double> Fwr, std::span<const double> Model, int NDataT, int NPar, int& First,
                       bool Approximate, TFORWARD3DFN Forward3D = nullptr, TFORWARD1DFN Forward1D = nullptr);

}  // namespace MVOXELINTERFACEMODELSPACES
