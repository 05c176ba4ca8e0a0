// Two-dimensional IP and DC modelling on the finite-element mesh: the
// procedures on the mesh records of model/mmesh2d.hpp, the layered models of a
// section put on the mesh (Cr2Mod), and each thread's finite-element input.
//
// Numbering (1-based, as the messages and the finite-element record give it):
// node columns 1..Nx, node rows 1..Ny (row 1 the surface, depths positive
// downward); element column c lies between node columns c and c + 1, element
// row r between node rows r and r + 1; interior row k = 1..Ny - 2 is node row
// k + 1. A model's column is cut into NCells horizontal cells; cell b of model
// m is the global cell (m - 1) * NCells + b, cell 1 at the surface.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "electrical/cr2.hpp"

namespace MMESH2D {
struct TMESH2D;
}

namespace MIP2D {

// Sets MinDist of the mesh MMESH2D::Mesh points to: the smallest map distance
// (ColX, ColY) between columns that are neighbours in storage order. A mesh of
// fewer than two columns ends the run ("Mesh must have at least two node
// columns. Mesh file: " and MMESH2D::MeshFileName).
void MIPMINMESHDIST();

// The message that refuses a mesh of fewer than two node columns.
std::string few_columns_message();

// The models of the section on the mesh, rebuilt by every MIPMESHUPDATE. The
// arrays are 0-based vectors of the 1-based entries below (NModels models).
struct TCR2MOD {
  // Thick[(b - 1) * NModels + (m - 1)]: thickness of cell b < NCells of model m (m).
  std::vector<double> Thick;
  // elevation[(m - 1) * NCells + b - 1]: elevation of the bottom of cell b of
  // model m (m); the entries b = NCells are not set.
  std::vector<double> elevation;
  // LayIndex[(m - 1) * NCells + b - 1]: the model layer (1..NLay) of cell b of model m.
  std::vector<int> LayIndex;
  // LowIndex, UpIndex[(m - 1) * NLay + l - 1]: first and last global cell of layer l of model m.
  std::vector<int> LowIndex;
  std::vector<int> UpIndex;
  // BoundNodes[b - 1]: the nodes (1-based node numbers) moved onto layer
  // boundary b = (m - 1) (NLay - 1) + l, the bottom of layer l of model m.
  std::vector<std::vector<int>> BoundNodes;
  int NCells = 0;   // cells per model column
  int NModels = 0;  // models of the section (for the layout of Thick)

  double thick(int m, int b) const {
    return Thick[static_cast<std::size_t>(b - 1) * static_cast<std::size_t>(NModels) +
                 static_cast<std::size_t>(m - 1)];
  }
};

// The one instance, shared by all threads (written by MIPMESHUPDATE only).
extern TCR2MOD Cr2Mod;

// The model (1-based) that owns each element column c = 1..Nx - 1 of mesh m,
// at owner[c - 1]: column c passes to model k + 1 when both
// sx (ColX(c) - X(k + 1)) >= -0.01 MinDist and sy (ColY(c) - Y(k + 1)) >= -0.01 MinDist,
// sx, sy the signs (+1 for no step) of the map step from model k to model
// k + 1; model 1 also owns the columns before its own, the last model the rest.
std::vector<int> column_owners(const MMESH2D::TMESH2D& m);

// Puts the models of the model set (their parameters, all models one after
// another, in ModelVector) on the mesh MMESH2D::Mesh points to: moves nodes of
// every column vertically onto the layer boundaries of the column's model
// (Mesh->y, rebuilt from NodeDepth), cuts the model columns into cells with
// four cell-boundary rows around every layer boundary and fills Cr2Mod. All
// models must share model 1's layering and have no extra parameters. With
// mIPNCloseModels -1 it lists Cr2Mod and the moved depths on the log.
// Fatal (level 1), each ending " Error in mIPmeshUpload.":
//   "Model" I4 " owns no column of the mesh.";
//   "Models" I4 " and" I4 " stand on one column of the mesh (column" I5 ")."
//   (neighbouring models nearest to one node column);
//   "Layer boundary" I4 " of model" I4 " lies below the mesh." (no column of
//   the model reaches it above the bottom row);
//   "Layer elevation " I4 " of model " I4 " is too close to the last elevation
//   of the mesh. Either a deeper mesh either a shallower model are needed.";
//   "Cr2Mod%Thick(I,J).le.0.d0) for model I =" I4 " and layer J =" I4 ".".
void MIPMESHUPDATE(std::span<const double> ModelVector, int NModelVector);

// The global cell ((m - 1) NCells + b) of every element of `in` (e = 1..NElem
// at e - 1), by column owner m and the walk down the column: an element whose
// top node t lies less than 0.01 times the height of the element above (0 in
// row 1) above the bottom of cell b, or below it, belongs to a deeper cell.
// Reads Cr2Mod and the model positions; in.NodeZ holds the moved depths.
std::vector<int> element_cells(const CR2::TCR2INPUT& in, const std::vector<int>& owners);

// The calling thread's finite-element input.
CR2::TCR2INPUT& Cr2Input();

// Builds the calling thread's input from Mesh (after MIPMESHUPDATE), the
// quadrupoles of the data and Cr2Mod: nodes, elements, electrodes, the
// quadrupole table, profile pointers, distances, wavenumbers, then MIPJACOBINIT.
// Quadrupoles: when the first data set is spectral IP, rows 1..NDataT in
// order, a new quadrupole where column 12 rises from the row before; else the
// DC rows (first datum .. column 9 of it minus 1) of every set with data, in
// order, at most Mesh->NQuad. Electrodes A, M, N, B from columns 4..7.
void MIPINITCR2INPUT();
void MIPINITCR2INPUT(CR2::TCR2INPUT& in);
// ElemCell of the input: element_cells with column_owners of Mesh.
void MIPJACOBINIT();
void MIPJACOBINIT(CR2::TCR2INPUT& in);

// ElemLogSigma of the input at Freq (Hz, 0 for DC): the principal complex
// logarithm of the conductivity of the model layer (Cr2Mod.LayIndex) of each
// element's cell. Uses CellWork (one value per global cell) as work; reads
// ElemCell (MIPJACOBINIT).
void MIPMOD2MESH(double Freq);
void MIPMOD2MESH(double Freq, CR2::TCR2INPUT& in);

// Frees every array of the calling thread's input and its solver handle; the
// scalars stay.
void MIPDESTROYCR2INPUT();
void MIPDESTROYCR2INPUT(CR2::TCR2INPUT& in);

}  // namespace MIP2D
