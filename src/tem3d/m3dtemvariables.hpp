// The records of the 3D transient problems: one problem per rectilinear grid of
// a 3D forward mesh, with its tensor mesh, sparse operators, transmitters and
// their receivers, time axes and field histories, and its copy of the solver
// settings.
//
// Conventions: the electric field lives on the mesh edges, the magnetic field on
// the faces (EFieldOnEdges); conductivities in S/m; times in s after the
// transmitter switch-off; every transmitter carries 1 A; coordinates in the
// grid's own (rotated and shifted) frame, m. Counts, face, edge and cell numbers
// follow MFWPROBLEMDESCRIPTOR (1-based at the interface; vectors below are
// 0-based, number n at element n - 1).
//
// Life cycle: the grid set-up fills a problem once (mesh, operators, sizes of
// the two mass vectors, settings, NewOrdering true; a grid of a tiling that
// serves no model keeps its operators and mass vectors empty and never gets a
// transmitter), the transmitter set-up once after the data are read; forward and derivative runs then rewrite only
// SigmaEdges, MuInvFaces, E, RxResp, NewOrdering and Perm. Nothing is freed
// before the end of the run. The records are shared, not thread-private; no two
// 3D solves run at once.
#pragma once

#include <array>
#include <vector>

#include "sparse/msmat.hpp"
#include "tem3d/mfwproblemdescriptor.hpp"

namespace M3DTEMVARIABLES {

// The eleven sparse operators of one grid (all real, finalised, sorted).
struct T3DTEMOPERATORS {
  MSMAT::TSPARSEMATCONTAINER Curl;           // NFaces x NEdges, FaceArea^-1 C EdgeLength (1/m)
  MSMAT::TSPARSEMATCONTAINER CurlT;          // NEdges x NFaces, the transpose of Curl
  MSMAT::TSPARSEMATCONTAINER Div;            // NCells x NFaces, CellVolume^-1 D FaceArea (1/m)
  MSMAT::TSPARSEMATCONTAINER Grad;           // NEdges x NNodes, EdgeLength^-1 G (1/m)
  MSMAT::TSPARSEMATCONTAINER GradT;          // NNodes x NEdges, the transpose of Grad
  MSMAT::TSPARSEMATCONTAINER CellVolume;     // NCells diagonal, dx dy dz (m^3)
  MSMAT::TSPARSEMATCONTAINER FaceArea;       // NFaces diagonal (m^2)
  MSMAT::TSPARSEMATCONTAINER EdgeLength;     // NEdges diagonal (m)
  MSMAT::TSPARSEMATCONTAINER AveNodeToCell;  // NCells x NNodes, 1/8 per corner (-)
  MSMAT::TSPARSEMATCONTAINER AveFaceToCell;  // NCells x NFaces, 1/2 per face, rows sum to 3 (-)
  MSMAT::TSPARSEMATCONTAINER AveEdgeToCell;  // NCells x NEdges, 1/4 per edge, rows sum to 3 (-)
};

// One transmitter of a grid with the receiver points that record it.
struct T3DTEMTX {
  std::vector<std::array<double, 3>> Wire;      // corner points x, y, z of the wire (m)
  std::vector<double> StaticH;                  // NFaces static field of 1 A (A/m)
  std::vector<std::vector<double>> RxResp;      // per receiver point the computed data of its set
  std::vector<std::array<double, 4>> RxPoints;  // per receiver point x, y, z (m), component 1/2/3
  std::vector<int> RxDataSet;                   // per receiver point its data set (1-based)
  // Electric field on the edges, one contiguous column per time level: column 1
  // the initial field, column s + 1 the field at time s of the axis in use; ECols
  // = max(NTimes, NTimesDeriv) + 1 columns (V/m).
  std::vector<double> E;
  int ECols = 0;
  // Internal fields of the last stepping: the inner stages of its two-stage
  // steps and the states at the sub-step ends between user times (one column
  // each, in step order, NEdges values; see M3DTEMRESP) (V/m).
  std::vector<double> EStage;
  std::vector<double> Times;                       // forward time axis, increasing (s)
  std::vector<double> TimesDeriv;                  // time axis of the derivative runs (s)
  MSMAT::TSPARSEMATCONTAINER InterpolationMatrix;  // NRx x NFaces, "InterpolationMatrix"

  // Column s (1-based) of E, NEdges values.
  double* Ecol(int s, int nedges) { return E.data() + static_cast<std::size_t>(s - 1) * nedges; }
  const double* Ecol(int s, int nedges) const { return E.data() + static_cast<std::size_t>(s - 1) * nedges; }
};

// One 3D grid.
struct T3DTEMPROBLEM {
  MFWPROBLEMDESCRIPTOR::TFWPROBLEMDESCRIPTOR MeshDesc;  // the grid's tensor mesh, Ordering 2
  std::vector<T3DTEMTX> Tx;                             // the distinct transmitters of its data
  int FirstCell = 0;                                    // first cell in the forward-cell vector (1-based)
  int LastCell = 0;                                     // last cell (1-based)
  std::vector<int> DataSets;                            // data sets computed on the grid (1-based)
  T3DTEMOPERATORS Ops;
  std::vector<double> SigmaEdges;  // NEdges, AveEdgeToCell^T (CellVolume sigma) (S m^2)
  std::vector<double> MuInvFaces;  // NFaces, AveFaceToCell^T (CellVolume / mu0) (m^3 / (H/m))
  int SolverType = 15;             // linear-solver code; 10 the direct sparse solver (-)
  int Verbose = 0;                 // verbosity of the solver settings (-)
  int NRHS = 1;                    // right-hand sides handed to the solver settings (-)
  double AbsTol = 0.0;             // absolute tolerance of the iterative solves (-)
  double RelTol = 0.0;             // relative tolerance of the iterative solves (-)
  double DerivRelTol = 0.0;        // relative tolerance of the adjoint solves (-)
  int BlockOverlap = 0;            // overlapping rows of the block preconditioner (-)
  int EntriesForSplit = 0;         // row-entry count that allows a block split (-)
  int Reorder = 0;                 // > 0: reverse Cuthill-McKee ordering of the preconditioner (-)
  bool NewOrdering = false;        // Perm must be computed at the next preconditioner set-up
  std::vector<int> Perm;           // reverse Cuthill-McKee permutation of the preconditioner system
};

// The electric field on edges, the magnetic field on faces.
inline constexpr bool EFieldOnEdges = true;

// The problems of the 3D forward mesh, one per grid.
extern std::vector<T3DTEMPROBLEM> Grids3DTEM;

// Inversion parameters to forward cells of all grids ("conversionmat").
extern MSMAT::TSPARSEMATCONTAINER ConversionMat;

// Copies the eight solver settings of the grid set-up from the registry
// ("Solver3DType", "Solver3DVerbose", "Solver3DAbsTol", "Solver3DRelTol",
// "Solver3DDerivRelTol", "Solver3DBlockOverlap", "Solver3DEntriesForSplit",
// "Solver3DReorder") into the problem, once per grid.
void copy_solver_settings(T3DTEMPROBLEM& p);

// The settings read at each use and by the transmitter set-up, current values.
int steps_per_decade();        // "Solver3DNStepsPrDec"
int steps_per_decade_deriv();  // "Solver3DNStepsPrDecDeriv"
double jacobi_limit();         // "Solver3DJacobiLimit"
double air_resistivity();      // "3DAirResistivity" (ohm m)

}  // namespace M3DTEMVARIABLES
