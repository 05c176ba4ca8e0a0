// Two-dimensional IP and DC modelling on the finite-element mesh: the
// procedures on the mesh records of model/mmesh2d.hpp.
#pragma once

#include <string>

namespace MIP2D {

// Sets MinDist of the mesh MMESH2D::Mesh points to: the smallest map distance
// (ColX, ColY) between columns that are neighbours in storage order. A mesh of
// fewer than two columns ends the run ("Mesh must have at least two node
// columns. Mesh file: " and MMESH2D::MeshFileName).
void MIPMINMESHDIST();

// The message that refuses a mesh of fewer than two node columns.
std::string few_columns_message();

}  // namespace MIP2D
