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
  std::vector<double> ColX;                    // map x of each node column's surface node
  std::vector<double> ColY;                    // map y of each node column's surface node
  model_arrays::ColMajor<double, 2> NodeElev;  // Nx × Ny node elevations (row 1 the surface)
  int Nx = 0;                                  // number of node columns
  double MinDist = 0.0;                        // smallest map distance of neighbouring columns
};

// The first mesh block of the mesh file, and the second (or a copy of the first).
inline TMESH2D LowResMesh;
inline TMESH2D HighResMesh;
// The mesh in use; the mesh reader and the 2D forward point it at one of the two.
inline TMESH2D* Mesh = nullptr;
// Name of the mesh file the meshes were read from (for messages).
inline std::string MeshFileName;

}  // namespace MMESH2D
