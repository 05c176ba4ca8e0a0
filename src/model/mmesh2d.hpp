// Structured two-dimensional finite-element mesh of a vertical section under
// a profile, and the module records of the low- and high-resolution meshes.
// The mesh reader fills them at start-up, after the data files; the 2D
// forward, the result files and the depth of investigation read them.
//
// Arrays keep the 1-based column numbers of the mesh file: column j of the
// per-column vectors is element j − 1, node (column j, row r) of NodeElev is
// NodeElev(j, r), row 1 the surface, rows going downward.
#pragma once

#include <string>
#include <vector>

#include "model/colmajor.hpp"

namespace MMESH2D {

struct TMESH2D {
  std::vector<double> ColX;     // map x of each node column's surface node
  std::vector<double> ColY;     // map y of each node column's surface node
  std::vector<double> ColDist;  // x along the section of each column (electrode positions refer to it)
  std::vector<double> ColAux;   // fourth value per column of the mesh file (kept, unused)
  model_arrays::ColMajor<double, 2> NodeElev;  // Nx × Ny node elevations (row 1 the surface)
  // Per node n = (column − 1)·Ny + row (1-based, element n − 1):
  std::vector<double> NodeDist;   // x along the section (ColDist of the node's column)
  std::vector<double> y;          // node depth moved onto the layer boundaries of the models
  std::vector<double> NodeDepth;  // depth below the reference, −NodeElev (positive downward)
  // Per electrode e = 1..NElec in file order (element e − 1):
  std::vector<int> ElecLabel;  // first integer of the electrode's entry (kept, unused)
  std::vector<int> ElecCol;    // column 1..Nx of the electrode's node
  std::vector<int> ElecRow;    // row 1..Ny of the electrode's node
  std::vector<int> ElecNode;   // node number of the electrode
  int NQuad = 0;               // quadrupoles of the 2D data
  int Nx = 0;                  // number of node columns
  int Ny = 0;                  // number of node rows
  int NNode = 0;               // Nx · Ny
  int NElem = 0;               // (Nx − 1)(Ny − 1) quadrilateral elements
  int NElec = 0;               // number of electrodes
  int NRows = 0;               // a second copy of Ny
  double MinDist = 0.0;        // smallest map distance of neighbouring columns
};

// The first mesh block of the mesh file, and the second (or a copy of the first).
inline TMESH2D LowResMesh;
inline TMESH2D HighResMesh;
// The mesh in use; the mesh reader and the 2D forward point it at one of the two.
inline TMESH2D* Mesh = nullptr;
// Name of the mesh file the meshes were read from (for messages).
inline std::string MeshFileName;

}  // namespace MMESH2D
