// Set-up of a 3D transient grid: the geometry matrices and the scaled curl,
// divergence and gradient of its tensor mesh.
//
// All operators come from Kronecker products of one-dimensional sparse matrices
// written z (x) (y (x) x), so that the x index runs fastest, as in the face, edge,
// cell and node numbering of MFWPROBLEMDESCRIPTOR (ordering 2); no loop runs over
// three-dimensional indices. Topological matrices carry +1 and -1 only:
//   C (NFaces x NEdges): the circulation of an edge field around each face in
//     the right-hand sense of the face normal;
//   D (NCells x NFaces): -1 on the lower, +1 on the upper face per direction;
//   G (NEdges x NNodes): -1 at the start node, +1 at the end node of an edge.
// C G = 0 and D C = 0 exactly. The scaled operators: Curl = FaceArea^-1 C
// EdgeLength, Div = CellVolume^-1 D FaceArea, Grad = EdgeLength^-1 G, with CurlT
// and GradT their exact transposes.
// Only a descriptor with Ordering 2 gets matrices; any other leaves them empty.
//
// Sources and receivers (a transmitter carries 1 A; fields in the grid frame):
//   the static field of a closed wire loop, StaticH = Curl A, from the vector
//   potential A/mu0 = (1/4 pi) sum over the segments of int dl / |r - r'| at the
//   edge midpoints (A along each edge);
//   the interpolation of a face field to receiver points, trilinear on the
//   staggered grid of face centres, without extrapolation.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "sparse/msmat.hpp"
#include "tem3d/m3dtemvariables.hpp"
#include "tem3d/mfwproblemdescriptor.hpp"

namespace M3DTEMSETUP {

// Resets all eleven operators and fills CellVolume, FaceArea, EdgeLength and the
// three averages to cells.
void M3DTEMMAKEGEOMETRYMATRICES(const MFWPROBLEMDESCRIPTOR::TFWPROBLEMDESCRIPTOR& desc,
                                M3DTEMVARIABLES::T3DTEMOPERATORS& ops);

// The whole operator record: the geometry matrices, then Curl, CurlT, Div, Grad,
// GradT.
void M3DTEMINITIALIZEOPERATORS(const MFWPROBLEMDESCRIPTOR::TFWPROBLEMDESCRIPTOR& desc,
                               M3DTEMVARIABLES::T3DTEMOPERATORS& ops);

// The topological curl C, divergence D and gradient G (each output reset first).
void M3DTEMMAKECURLEDGEFIELDSMAT(const MFWPROBLEMDESCRIPTOR::TFWPROBLEMDESCRIPTOR& desc,
                                 MSMAT::TSPARSEMATCONTAINER& C);
void M3DTEMMAKEDIVFACEFIELDSMAT(const MFWPROBLEMDESCRIPTOR::TFWPROBLEMDESCRIPTOR& desc,
                                MSMAT::TSPARSEMATCONTAINER& D);
void M3DTEMMAKEGRADPHIMAT(const MFWPROBLEMDESCRIPTOR::TFWPROBLEMDESCRIPTOR& desc,
                          MSMAT::TSPARSEMATCONTAINER& G);

// Edge values of the vector potential over mu0 of one straight segment from
// `start` to `end` carrying 1 A: (1/4 pi) V (a/|a| . edge direction), V =
// int ds'/|P - r(s')| at the edge midpoint P. Off the segment's line V =
// asinh(s1/rho) - asinh(s2/rho) (s1, s2 along the line from the start and the
// end, rho the distance from the line; stable for both signs); on the line (rho^2
// < 1e-10) V = 0 between the ends and |ln(|s1|/|s2|)| outside them. A zero-length
// segment gives zeros. Every entry of `values` (NEdges) is written.
void M3DTEMVECTORPOTENTIALFROMLINESEGMENT(const MFWPROBLEMDESCRIPTOR::TFWPROBLEMDESCRIPTOR& desc,
                                          const std::array<double, 3>& start,
                                          const std::array<double, 3>& end, std::span<double> values);

// StaticH (NFaces, A/m for 1 A) = Curl A of the closed loop through the corners
// of Wire (the last corner joined to the first; zero-length segments skipped, so
// a repeated first corner changes nothing; no corners give zero). Fatal for
// Ordering 1: "only ordering == 2 is allowed".
void M3DTEMSTATICHFROMLINES(const MFWPROBLEMDESCRIPTOR::TFWPROBLEMDESCRIPTOR& desc,
                            M3DTEMVARIABLES::T3DTEMOPERATORS& ops,
                            const std::vector<std::array<double, 3>>& Wire, std::span<double> StaticH);

// InterpolationMatrix (NRx x NFaces, "InterpolationMatrix", finalised): row r the
// trilinear weights of the faces of component code(r) (1 x, 2 y, 3 z; column 4 of
// RxPoints truncated) around point r: along the face normal between the node
// planes of the point's cell, along the other axes between the centre of the
// point's cell and that of its nearer neighbour. Where that neighbour does not
// exist (a point in the outer half of a first or last cell) the own cell takes
// weight 1 along that axis. Stencil faces outside the mesh are dropped. Points on
// the outer node planes are inside. Fatal: a point outside the mesh ("Point is
// outside the forward mesh. No extrapolation!"); a code outside 1..3 ("Receiver
// component must be 1, 2 or 3 (x, y, z): point " I6 " has " I6).
void M3DTEMMAKEINTERPOLATIONMATRIX(const MFWPROBLEMDESCRIPTOR::TFWPROBLEMDESCRIPTOR& desc,
                                   const std::vector<std::array<double, 4>>& RxPoints,
                                   MSMAT::TSPARSEMATCONTAINER& InterpolationMatrix);

// Forward-cell conductivities (S/m) of the parameters m (resistivities, ohm m):
// cells = 1 / (C m), a cell that no parameter reaches (value exactly 0) taking
// the current "3DAirResistivity". cells has C's row count.
void M3DTEMMAPMODELTOFWR(std::span<const double> m, std::span<double> cells, MSMAT::TSPARSEMATCONTAINER& C);

// mOut = C^T cellIn (C's column count).
void M3DTEMMAPDJDMTOMODEL(std::span<const double> cellIn, std::span<double> mOut,
                          MSMAT::TSPARSEMATCONTAINER& C);

}  // namespace M3DTEMSETUP
