// The rectilinear tensor mesh of a 3D grid and the numbering of its nodes,
// cells, faces and edges.
//
// Indices at this interface are 1-based: (i, j, k) node or cell indices along x,
// y, z and the direction (1 = x, 2 = y, 3 = z), and the linear indices of faces,
// edges, cells and nodes. The operators, the wire field and the receiver
// interpolation compute with these formulas; the vectors they index are 0-based
// (linear index n at element n - 1).
//
// Ordering 2 (XYZ, the only one the 3D transient code uses): faces and edges in
// three direction blocks (x, then y, then z), x index fastest inside a block:
//   x-faces  Nx(Ny-1)(Nz-1)  i + Nx(j-1) + Nx(Ny-1)(k-1)
//   y-faces  (Nx-1)Ny(Nz-1)  i + (Nx-1)(j-1) + (Nx-1)Ny(k-1)
//   z-faces  (Nx-1)(Ny-1)Nz  i + (Nx-1)(j-1) + (Nx-1)(Ny-1)(k-1)
//   x-edges  (Nx-1)Ny Nz     i + (Nx-1)(j-1) + (Nx-1)Ny(k-1)
//   y-edges  Nx(Ny-1)Nz      i + Nx(j-1) + Nx(Ny-1)(k-1)
//   z-edges  Nx Ny(Nz-1)     i + Nx(j-1) + Nx Ny(k-1)
// Component 3 numbers the inner faces (not on the outer planes of their
// direction); only the index-from-(i, j, k) conversion offers it.
// Ordering 1 (node ordering): one entry per node (Dimension 1) or per node and
// component (Dimension 3, the component fastest), z index fastest, then y, x.
// Cells: i + (Nx-1)(j-1) + (Nx-1)(Ny-1)(k-1); nodes i + Nx(j-1) + Nx Ny(k-1).
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace MFWPROBLEMDESCRIPTOR {

struct TFWPROBLEMDESCRIPTOR {
  std::string Name;                         // mesh name, empty unless given (at most 256 characters)
  int Nx = 0, Ny = 0, Nz = 0;               // node planes along x, y, z (-)
  int Dimension = 1;                        // components per node in ordering 1; 3 for ordering 2 (-)
  std::vector<double> dx, dy, dz;           // cell widths, max(N - 1, 0) each (m)
  std::vector<double> InvDx, InvDy, InvDz;  // reciprocal widths (1/m)
  std::vector<double> x, y, z;              // node coordinates in the grid's frame (m)
  int Ordering = 1;                         // 1 node ordering, 2 XYZ ordering (-)
};

// Builds a fresh descriptor from the first Nx, Ny, Nz coordinates (not checked
// to increase; a repeated coordinate gives a zero width and an infinite
// reciprocal). Dimension 1 when absent, Ordering 1 when absent. Fatal: a
// Dimension other than 1 or 3 ("Dimension has to be 1 or 3 in
// mFWProblemDescriptorCreate"); Dimension 1 with Ordering 2 ("Only XYZ ordering
// (order=2) for the 3D case.").
void MFWPROBLEMDESCRIPTORCREATE(TFWPROBLEMDESCRIPTOR& desc, int Nx, int Ny, int Nz, std::span<const double> x,
                                std::span<const double> y, std::span<const double> z,
                                std::optional<int> Dimension = std::nullopt,
                                std::optional<std::string_view> Name = std::nullopt,
                                std::optional<int> Ordering = std::nullopt);

// Nz(Ny(Nx-1) + Nx(Ny-1)) + Nx Ny(Nz-1).
int MFWPROBLEMDESCRIPTORGETNOEDGES(const TFWPROBLEMDESCRIPTOR& desc);
// (Ny(Nx-1) + Nx(Ny-1))(Nz-1) + (Nx-1)(Ny-1)Nz.
int MFWPROBLEMDESCRIPTORGETNOFACES(const TFWPROBLEMDESCRIPTOR& desc);

// (i, j, k, direction) of a linear index; Component 1 faces, 2 edges (ordering 2).
// Ordering 1 with Dimension 1 leaves ijkd[3] unchanged; other orderings leave
// ijkd unchanged. Fatal: "index out of range in
// mFWProblemDescriptorGetijkFromIndexFW", "Only dimension = 3 for Ordering = 2
// (XYZ ordered)", "Component has to 1 or 2 for ordering = 2.".
void MFWPROBLEMDESCRIPTORGETIJKFROMINDEXFW(const TFWPROBLEMDESCRIPTOR& desc, int Index,
                                           std::array<int, 4>& ijkd, int Component = 1);

// Linear index of (i, j, k, direction); Component 1 faces, 2 edges, 3 inner faces
// (ordering 2, no range check on i, j, k; direction 1 x block, 2 y block, other z
// block). Other orderings leave Index unchanged. Fatal: "i out of limits in
// mFWProblemDescriptorGetIndexFromijkFW" (and j, k, dir; ordering 1), "Only
// dimension = 3 for Ordering = 2 (XYZ ordered)", "Component has to be 1, 2 or 3 in
// mFWProblemDescriptorGetIndexFromijkFW".
void MFWPROBLEMDESCRIPTORGETINDEXFROMIJKFW(const TFWPROBLEMDESCRIPTOR& desc, int& Index,
                                           const std::array<int, 4>& ijkd, int Component = 1);

// Per axis the cell index i with x(i) <= p < x(i+1): 0 below x(1), N above
// x(N), N - 1 on the last node plane, 1 when N <= 2 and p inside.
void LOCATEGRIDCELLINMESH(const TFWPROBLEMDESCRIPTOR& desc, const std::array<double, 3>& point,
                          std::array<int, 3>& ijk);

// Plain N1 x N2 x N3 box, first index fastest: Index = i + N1(j-1) + N1 N2(k-1)
// (N3 does not enter).
void CONVERTINDEXTOIJK(int Index, int N1, int N2, int N3, std::array<int, 3>& ijk);
void CONVERTIJKTOINDEX(int& Index, int N1, int N2, int N3, const std::array<int, 3>& ijk);

}  // namespace MFWPROBLEMDESCRIPTOR
