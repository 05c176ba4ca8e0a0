// The 3D forward mesh of a voxel inversion: a model file whose header names a
// ".3df" grid template becomes tiled tensor grids of the 3D transient solver
// (Grids3DTEM), and, once the data files are read, every grid gets its distinct
// transmitter loops with their receivers, static fields, receiver interpolation,
// time axes and field stores.
//
// Survey frame: a point p of a model or data file becomes R (p - c) + c in the
// frame of the grids, R the right-handed rotation by SurveyTheta about z and
// c = (SurveyX0, SurveyY0, 0); heights do not change. With SurveyTheta 0 the
// positions are taken unchanged.
//
// Grid numbering: grid g = ix NGridsY + iy + 1 (y fastest); nodes and cells of a
// grid x fastest, then y, then z; the forward-mesh nodes are all grid nodes,
// grid after grid, then one node per model; the forward cells grid after grid,
// grid g owning FirstCell..LastCell. Numbers at this interface are 1-based; the
// vectors are 0-based (number n at element n - 1).
//
// Everything runs on the main thread during the voxel set-up. One 3D forward
// mesh per run: Grids3DTEM and ModelPos hold that mesh.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "voxel/mvoxelclasses.hpp"

namespace MVOXEL3DINTERFACE {

// Survey frame of the 3D forward mesh read last (degrees, m).
extern double SurveyTheta;
extern double SurveyX0;
extern double SurveyY0;
// Position of every model of that mesh in the survey frame (x, y, z; m).
extern std::vector<std::array<double, 3>> ModelPos;

// p in the survey frame of angle theta (degrees) about (x0, y0): p unchanged for
// theta 0.
std::array<double, 3> survey_frame(const std::array<double, 3>& p, double theta, double x0, double y0);

// ---------------------------------------------------------------- tiling

// The models of a model file as the tiling sees them: positions in the survey
// frame, whether inside the survey rectangle, and their data files First..Last
// (1-based; none when Last < First).
struct TMODELS3D {
  std::vector<std::array<double, 3>> Pos;
  std::vector<bool> Inside;
  std::vector<int> FirstFile, LastFile;
};

// The core of node list t: from the first node of the leftmost pair of equal
// adjacent cell widths (exact comparison) to the last node of the rightmost
// pair; without a pair lo = double(1e20f) and hi = -double(1e20f).
void core_extent(std::span<const double> t, double& lo, double& hi);

// Data-file lines First..Last of each model from the model numbers of the
// lines: a model starts at every line whose number exceeds the one before.
void model_file_ranges(std::span<const int> FileModelNo, std::vector<int>& First, std::vector<int>& Last);

enum class TILINGFAULT { None, NoModelInside, TooManyGrids };

// The grids laid over the survey: copies of one template centred on a lattice.
struct TTILING {
  TILINGFAULT Fault = TILINGFAULT::None;
  std::vector<double> X, Y, Z;  // the template's node lists as written, relative to the grid's centre (m)
  // Horizontal core of the template (core_extent of X and of Y).
  double CoreX0 = 0.0, CoreX1 = 0.0, CoreY0 = 0.0, CoreY1 = 0.0;
  int NGridsX = 0, NGridsY = 0;
  std::vector<std::array<double, 3>> Centres;  // per grid: centre x, y and elevation (m)
  std::vector<int> ModelGrid;                  // per model: its grid (nearest centre, lower number on a tie)
  std::vector<std::vector<int>> Files;         // per grid: its data files, ascending
  std::vector<char> Served;                    // per grid: some model is nearest to it (it gets operators)
  int NServed = 0;                             // grids with Served set
};

// Tiles the survey: core widths from the template, grid counts from the extent
// of the models inside the rectangle, centres on a regular lattice over that
// extent, every model (inside or not) to its nearest grid, each grid's
// elevation the mean elevation of its models (of all models when none is
// nearest to it), each grid's files those of its models, and the grids that
// some model is nearest to marked Served. Fault NoModelInside
// without a model inside; TooManyGrids when a grid count does not fit 32 bits.
// The template lists must increase strictly and hold at least two nodes.
// The z list is taken as written (z = 0 the ground, at the grid's elevation).
// before_allocation (when given) is called with the grid count before the
// lattice is allocated (the memory check of the reader). A tiling whose grid
// nodes would not fit 32 bits is TooManyGrids before any allocation.
TTILING tile_survey(std::span<const double> xt, std::span<const double> yt, std::span<const double> zt,
                    const TMODELS3D& models, const std::function<void(std::int64_t)>& before_allocation = {});

// Bytes the tiled mesh of ng grids of n1 x n2 x n3 nodes takes at least: the
// forward-mesh nodes and cells of all ng grids and the operators and mass
// vectors of the nserved grids that get them (without the solver's factor and
// the field stores).
double tiled_mesh_bytes(std::int64_t ng, std::int64_t nserved, std::int64_t n1, std::int64_t n2,
                        std::int64_t n3);

// Bytes one thread's solve of a grid of `nodes` nodes holds for the 3D solver
// `solver_type` (Solver3DType), for its (about 3 nodes) edge unknowns: the
// direct solvers' factor (10, 20; a conservative fit of runs of 17^3 to 33^3
// nodes, whose factors took 4.4 to 12.2 KB a node, rising as the cube root of
// the node count: 460 bytes times that root a node), the dense matrix (1), or
// the iterative solvers' work vectors and preconditioner (16 vectors of the
// edge unknowns).
double grid_solver_bytes(double nodes, int solver_type);

// Bytes of a grid's stored field history: per transmitter its ecols columns of
// nedges values, and as many again for the stages of the two-stage steps.
double field_history_bytes(std::int64_t nedges, std::span<const int> ecols);

// Node count of the tiled mesh (grid nodes and one node per model) and whether
// it fits a 32-bit node number.
std::int64_t tiled_node_count(const TTILING& t, std::size_t nmodels);

// Writes the grids into the forward mesh (NGrids3D, NPar 1, NNodes, NCells,
// Nodes, Cells with their vertices, centres and OutsideCore, Grids3D, the
// ForwardMeshSubID of every data file) and allocates Grids3DTEM with FirstCell,
// LastCell and DataSets (data-file numbers of the mesh) of every grid.
void build_grids(MVOXELCLASSES::FORWARDVOXELMESH& fm, const TTILING& t, const TMODELS3D& models);

// ---------------------------------------------------------------- entries

// Reads the model file FileName of a forward mesh of dimensionality 3 and its
// ".3df" template, tiles the survey, and gives every grid of Grids3DTEM its
// descriptor (named by the path) and solver settings, and every grid that
// serves a model its operators and field vectors (a grid no model is nearest
// to holds no data: it keeps its cells in the forward mesh, but nothing is
// solved on it); the models become vertex cells (SurfaceCells) and the data
// files of models outside the survey rectangle leave the mesh. The memory of
// the mesh is checked before the lattice is allocated, that of the mesh and
// the served grids' operators before the mesh is built. Logs "Settings up "
// I4 " 3D TEM grids". Every failure ends the run with a message ending in
// " Error in subroutine mVoxelModFileAsForwardMesh".
void MVOXELREADMODFILEAS3DFORWARDMESH(MVOXELCLASSES::FORWARDVOXELMESH& fm);

// One data set's transmitter while a grid's transmitters are collected.
struct TXCONT {
  std::vector<std::array<double, 3>> Pts;  // wire vertices x, y, z in the survey frame (m)
  bool IsFirst = false;                    // the first data set of the grid with this wire
  int TxNo = 0;                            // its transmitter (1-based)
  int NSets = 0;                           // on the first element: data sets sharing the wire
};

// Releases Pts.
void DESTROYTXCONT(TXCONT& c);

// Same vertex count and every coordinate equal, in order (exact: NaN never
// equal, +0 equal to -0; two empty wires equal).
bool TXEQUAL(const TXCONT& a, const TXCONT& b);

// Gives every grid of the 3D forward mesh its distinct transmitters: wire,
// static field, receivers (data sets of its data files, in the grid's order),
// interpolation matrix, time axes (shared by the grid with SolverType 10) and
// the field store E (edges x (max(Times, TimesDeriv) + 1) columns). Logs
// "Grid no. " 1X I4 ": Number of unique transmitters: " 1X I4 per grid. Ends the run
// for a data set without a wire, for x and y receivers in a turned frame, for a
// data file without a data set, for a waveform type (not 0, 1, 3, 4) or a
// high-pass filter of its data that the step-off road cannot take (naming the
// file) and for an empty time axis.
void MVOXELSETUP3DGRIDSTRUCTURES();

// The time axis of the 3D solves (s), strictly increasing, from before TMin/10
// (at most 1e-7 with CapStart) to at least TMax 10^(1/96): NStepsPrDec > 0
// equal steps inside each decade, built as running sums (a first block that
// ends off a power of ten is followed by the rest of its decade in steps no
// longer than that decade's, so no stretch is left unsampled); < 0 |NStepsPrDec|
// points per decade in log10 t. Empty for NStepsPrDec 0, TMin not positive,
// TMax not positive, or a count below 1 or beyond 32 bits. Times is replaced.
void MVOXELSETUP3DTIMESTEPS(double TMin, double TMax, int NStepsPrDec, std::vector<double>& Times,
                            bool CapStart = true);

}  // namespace MVOXEL3DINTERFACE
